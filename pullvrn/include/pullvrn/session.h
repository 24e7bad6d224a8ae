// PULL-VRN's run: settings, run state, option parsing, messages, the
// interruption check, progress and the exit code, and the run flow.
//
// The program holds one Session for the whole run (fixed-size buffers for
// the recorder's replies, the security block and the log table); every
// module of PULL-VRN reads and changes it through S().
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace pullvrn {

inline constexpr const char* kProgramName = "PULL-VRN";
inline constexpr double kProgramVersion = 1.04;
inline constexpr const char* kProgramTitle = "Data Transfer";
inline constexpr const char* kCompanionName = "MAKE-VRN";

inline constexpr std::size_t kReplySize = 5000;     // shared reply buffer
inline constexpr std::size_t kSecuritySize = 128;   // security block buffer
inline constexpr int kMaxLogs = 16;                 // log table entries
inline constexpr std::size_t kIgcNameMax = 12;

// Display levels.
inline constexpr int kDisplayQuiet = 0;
inline constexpr int kDisplayHelp = 998;            // help with introduction
inline constexpr int kDisplayHelpShort = 999;       // help without it
inline constexpr int kDisplayClosingLimit = 900;    // closing messages below this

// Settings of the run, set once by ParseOptions.
struct Settings {
  std::int16_t displayLevel = 0;
  std::int16_t portNumber = 1;
  bool scanAllPorts = false;
  bool overwrite = false;
  std::int16_t maximumLogs = 0;
  std::string logDirectory;     // empty or ending in "\"
  std::string igcName = "IGC";  // empty: no IGC file
};

// Parses an option string as BuildOptionString made it. currentDirectory
// is the current directory in DOS form (platform::CurrentDirectory()).
Settings ParseOptions(std::string_view options, std::string_view currentDirectory);

// One log of the recorder's directory.
struct LogEntry {
  char fileName[16] = {};       // without the directory
  char label[8] = {};           // "Log #n"
  char dateText[10] = {};
  char recordText[16] = {};
  std::int16_t number = 0;      // 1..16, also the bulk data area
  std::int16_t nameStatus = 0;  // 0 free, 2 holds this log, 1 names used up
  std::int16_t state = 0;       // -1 empty, 0 available, 1..10 progress, 99 failed
  std::int32_t startTime = 0;   // seconds since 1970 UTC
  std::int32_t lengthValue = 0;
  std::int32_t countedRecords = -1;
};

// The current recorder.
struct RecorderRecord {
  char idText[5] = {};
  std::int32_t serialNumber = -1;
  std::int16_t voltage = 0;     // tenths of a volt, 0: no reading
};

struct Session {
  Settings settings;
  std::string optionString;
  std::int16_t firstError = 0;
  std::int16_t abortLevel = 0;
  int logsInRecorder = 0;
  int logsTransferred = 0;
  int lastTransferred = -1;     // index into logs, -1: none
  std::vector<int> transferredLogs;  // indices into logs, in the order completed

  std::int32_t progressCounter = 0;
  std::int32_t progressTotal = 0;
  // The log data download: bytes received of the announced total (-1:
  // none under way in this attempt) and when it began (platform::Millis).
  std::int32_t progressBytes = -1;
  std::int32_t progressBytesTotal = 0;
  std::uint32_t progressStartMs = 0;

  RecorderRecord recorder;
  std::uint16_t attemptCounter = 0;  // also the retry pause count
  int bulkArea = 0;                  // data area of the running bulk download
  bool ignoreKeys = false;           // while the connection is being ended

  LogEntry logs[kMaxLogs];
  int current = -1;                  // index of the log being transferred

  // The running transfer attempt.
  std::FILE* tempFile = nullptr;
  std::string tempName;              // DOS path of the .TMP file
  int tempWriteError = 0;            // errno of the first failed write, 0 while all went well
  std::int32_t fileLength = 0;
  std::int32_t logDataLength = 0;
  std::int32_t signedLength = 0;
  std::int32_t confOffset = 0;
  std::uint8_t confTimezone = 0;     // configuration block bytes 47 and 48
  std::uint8_t confClass = 0;        // as the file's section holds them
  std::string sectionLengths;
  std::string navpointLayout;
  bool navpointLayoutKnown = false;
  std::string repeatText;            // ">>" and raw block numbers
  std::uint8_t security[kSecuritySize] = {};
  std::uint8_t reply[kReplySize] = {};
};

// Writes to the open temporary file at its current position; a short write
// is remembered in tempWriteError, so the attempt cannot pass as complete.
void WriteTemp(const std::uint8_t* data, std::size_t n);
// Remembers a failed operation on the temporary file (its errno) unless an
// earlier one is remembered already.
void NoteTempFailure();

Session& S();
void ResetSession();

// Message line "\n  text" (when not quiet); a positive code is the first
// error code and abort level if none was set before. Returns 0.
int Report(int code, std::string_view text);
// Waits up to tenths x 100 ms for a key; Escape interrupts the run (2).
int CheckInterrupt(int tenths);
// What CheckInterrupt does on Escape (also used by the exchanges).
int Interrupted();
// Counter + 1 and the percentage on the status line.
void StepProgress();
// 0 -> 0; 1, 2 -> 4; anything else -> 16.
int ExitCode(int code);

// Message code of a companion that could not be started (exit code 16).
inline constexpr int kCodeCompanionNotStarted = 7;

// What the status line shows of a transfer's progress: the percentage of
// the steps and, while the log data come in, the kilobytes received of the
// total and the time left, e.g. "57% 23.0/40.3 KB, 0:14 left". Short
// enough to stay on the transfer line of an 80-column screen.
struct ProgressFigures {
  std::int32_t counter = 0;
  std::int32_t total = 0;
  std::int32_t bytes = -1;       // -1: no log data download figures
  std::int32_t bytesTotal = 0;
  std::int64_t elapsedMs = 0;    // since the log data download began
};
std::string ProgressText(const ProgressFigures& figures);

// The closing line of one log: file name, size and the two checks of the
// finished file (LogDataCheck and LogSecurityCheck results), e.g.
// "7CPQ13J1.ZOR: 41398 bytes, data integrity check: pass, security check: pass".
std::string LogSummary(std::string_view fileName, long long size, int dataCheck, int securityCheck);

// The IGC name for the index-th (0-based) of count conversions of a run:
// the name itself for the first (and for the standard name "IGC"), then
// "-2", "-3", ... before its extension: MYFLIGHT.IGC, MYFLIGHT-2.IGC.
std::string IgcNameFor(std::string_view igcName, int index, int count);

// How a conversion ended, as the run counts it: 0 or 2 as MAKE-VRN gave
// them; anything else (1, another code, ended by a signal) as 1.
int ConversionResult(bool bySignal, int exitCode);

// The run's exit status: its own (ExitCode of the first error) when that
// is not 0, else the worst of the conversions, in the order 1, 2, 0.
int RunExitCode(int ownExitCode, const std::vector<int>& conversions);

// The help lines, in order, as printed (level 998 prints the introduction
// first).
std::string HelpText(int displayLevel);
// "PULL-VRN Version 1.04    Data Transfer\n"
std::string BannerText();

// The arguments for MAKE-VRN, empty ones left out.
std::vector<std::string> CompanionArguments(const Settings& settings, std::string_view fileName);

// The whole run; returns the exit code.
int Main(int argc, char** argv);

// Closes and deletes any temporary log file of the run.
void DiscardTempFile();

}  // namespace pullvrn
