// PULL-VRN's run state: the settings, the recorder, the log table and the
// running transfer, held by one Session that the run flow creates and hands
// to the code that uses it; option parsing; the messages and checks that
// change the run state as they report.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>
#include <string_view>
#include <vector>

#include "common/headertexts.h"
#include "common/recorder.h"
#include "pullvrn/reporter.h"
#include "pullvrn/templog.h"

namespace pullvrn {

inline constexpr const char* kProgramName = "PULL-VRN";
inline constexpr double kProgramVersion = 1.04;
inline constexpr const char* kProgramTitle = "Data Transfer";
inline constexpr const char* kCompanionName = "MAKE-VRN";

inline constexpr std::size_t kReplySize = 5000;     // shared reply buffer
inline constexpr std::size_t kSecuritySize = 128;   // security block buffer
inline constexpr int kMaxLogs = 16;                 // log table entries
inline constexpr std::size_t kIgcNameMax = 12;

// The highest COM number -p takes (a higher one gives this).
inline constexpr int kPortMax = 255;

// Display levels.
inline constexpr int kDisplayQuiet = 0;
inline constexpr int kDisplayHelp = 998;            // help with introduction
inline constexpr int kDisplayHelpShort = 999;       // help without it
inline constexpr int kDisplayClosingLimit = 900;    // closing messages below this

// Settings of the run, set once by ParseOptions.
struct Settings {
  std::int16_t displayLevel = 0;
  std::int16_t portNumber = 1;  // COM1..COM255
  bool scanAllPorts = false;
  bool overwrite = false;
  std::int16_t maximumLogs = 0;
  std::string logDirectory;     // empty or ending in "\", upper-cased: shown
  // The same folder as the user typed it (and the current directory as the
  // host names it): where the log files are looked up and made, and what
  // MAKE-VRN is given.
  std::string logFolder;
  std::string igcName = "IGC";  // empty: no IGC file
  bool longHelp = false;        // --help, -h: the help and the lines about the host
  bool version = false;         // --version: the banner line only
};

// A word of the command line (as typed, argv[1..]) that the run would
// ignore: the line that refuses it, naming the word and its right form
// ("-d takes its folder without a blank: -dflights"). Words that count:
// switches (-q, -p, -d, -o, -n), DISP words, and a first word that is a
// number (the log count). None when the command line asks for help.
std::optional<std::string> StrayWord(const std::vector<std::string>& args);

// Parses an option string as BuildOptionString made it. currentDirectory
// is the current directory in DOS form (platform::CurrentDirectory()).
Settings ParseOptions(std::string_view options, std::string_view currentDirectory);
// The same, with the option string as typed (common::BuildTypedOptionString())
// for logFolder.
Settings ParseOptions(std::string_view options, std::string_view typed, std::string_view currentDirectory);

// How far the transfer of a log got, in the order of its steps.
enum class State : std::int16_t {
  NotOpened = -1,  // its file could not be made, or it is empty
  NotStarted = 0,
  Prepared = 1,
  LogRequested = 2,
  LogReceived = 3,
  ConfRequested = 4,
  DeclRequested = 5,
  SecurityRequested = 6,
  StatusRequested = 7,
  NavRequested = 8,
  AllReceived = 9,
  Complete = 10,
  Failed = 99,
};

// What the log's file name stands for on disk.
enum class NameStatus : std::int16_t {
  Free = 0,     // nothing there
  UsedUp = 1,   // every name of the day holds another log
  ThisLog = 2,  // a file there holds this very log
  Kept = 3,     // a file there holds this log, kept incomplete by a failed transfer
};

// One log of the recorder's directory.
struct LogEntry {
  char fileName[16] = {};       // without the directory
  char label[8] = {};           // "Log #n"
  char dateText[10] = {};
  char recordText[16] = {};
  std::int16_t number = 0;      // 1..16, also the bulk data area
  NameStatus nameStatus = NameStatus::Free;
  State state = State::NotStarted;
  std::int32_t startTime = 0;   // seconds since 1970 UTC
  std::int32_t lengthValue = 0;
  std::int32_t countedRecords = -1;
};

// The current recorder: its configuration and status as read at the
// identification.
struct RecorderRecord {
  char idText[5] = {};
  std::int16_t voltage = 0;     // tenths of a volt, 0: no reading
  common::RecorderFields fields;
};

// The running transfer attempt.
struct TransferState {
  TempLogFile file;
  std::int32_t fileLength = 0;
  std::int32_t logDataLength = 0;
  std::int32_t signedLength = 0;
  std::int32_t confOffset = 0;
  std::uint8_t confTimezone = 0;     // configuration block bytes 47 and 48
  std::uint8_t confClass = 0;        // as the file's section holds them
  common::HeaderTexts headerTexts;   // the header's pilot and aircraft, of
  bool headerTextsRead = false;      // the configuration section read
  std::string sectionLengths;
  std::string navpointLayout;
  bool navpointLayoutKnown = false;
  std::string repeatText;            // ">>" and raw block numbers
  std::uint8_t security[kSecuritySize] = {};
};

// The progress the status line shows.
struct Progress {
  std::int32_t counter = 0;
  std::int32_t total = 0;
  // The log data download: bytes received of the announced total (-1:
  // none under way in this attempt) and when it began (platform::Millis).
  std::int32_t bytes = -1;
  std::int32_t bytesTotal = 0;
  std::uint32_t startMs = 0;
};

struct Session {
  Settings settings;
  Code firstError = Code::Info;
  std::int16_t abortLevel = 0;       // 0: going on; 2: interrupted; else stopping
  int logsInRecorder = 0;
  int logsTransferred = 0;
  std::vector<int> transferredLogs;  // indices into logs, in the order completed
  std::vector<int> portsTried;       // -pANY: the COM numbers probed, in order
  bool fixedPortSaid = false;        // a fallback to a fixed port was told

  Progress progress;
  RecorderRecord recorder;
  std::uint16_t attemptCounter = 0;  // also the retry pause count
  int bulkArea = 0;                  // data area of the running bulk download
  bool ignoreKeys = false;           // while the connection is being ended

  LogEntry logs[kMaxLogs];
  int current = -1;                  // index of the log being transferred
  // The log folder's listing, read at most once for the run's lookups of
  // names that do not exist as written; the run's own files keep it up to
  // date. Declared before the transfer, whose file uses it to its end.
  platform::FolderCache folders;
  TransferState transfer;
  std::uint8_t reply[kReplySize] = {};
};

// The message through the reporter; the first code that is not Info
// becomes the run's first error and its abort level; a later one becomes
// the abort level when the run was going on.
void Report(Session& s, Reporter& reporter, Code code, std::string_view text);
// What an Escape does: the status line ends in "interrupted", "Program
// interrupted" is reported and the run stops (abort level 2).
void Interrupt(Session& s, Reporter& reporter);
// Waits up to tenths x 100 ms for a key; true when Escape interrupted the run.
bool CheckInterrupt(Session& s, Reporter& reporter, int tenths);
// Counter + 1 and the percentage on the status line.
void StepProgress(Session& s, Reporter& reporter);

}  // namespace pullvrn
