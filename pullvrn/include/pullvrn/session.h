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

  std::int32_t progressCounter = 0;
  std::int32_t progressTotal = 0;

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

// The help lines, in order, as printed (level 998 prints the introduction
// first).
std::string HelpText(int displayLevel);
// "PULL-VRN Version 1.04    Data Transfer\n"
std::string BannerText();

// The arguments for MAKE-VRN, empty ones left out.
std::vector<std::string> CompanionArguments(const Settings& settings, std::string_view fileName);

// The whole run; returns the exit code (MAKE-VRN takes over on success).
int Main(int argc, char** argv);

// Closes and deletes any temporary log file of the run.
void DiscardTempFile();

}  // namespace pullvrn
