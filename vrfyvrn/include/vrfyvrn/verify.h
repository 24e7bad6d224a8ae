// VRFY-VRN's report on one log file: the banner, the openings, the report
// lines and its own form of the data integrity and security checks. The
// program's main only clears the screen and prints RunText().
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "logformat/reader.h"

namespace vrfyvrn {

inline constexpr double kVersion = 1.04;
// The most of the configuration and the status block that is read (the
// header buffer of the program): longer blocks are read only as far.
inline constexpr std::size_t kHeaderBuffer = 1032;

// The log file name from the option string: the first argument ("FID//")
// when it names an existing file or folder, else the key "LOG" ("LOG=name"
// or "LOGname"), else the first argument. Empty when none is given.
std::string LogFileName(std::string_view options);

// The log file as the command line names it: 'name' upper-cased as the
// option string gives it (shown in the report and the messages), 'typed'
// the same as the user typed it (the path that is opened: the name as
// typed is found without any folder read, a case-blind search follows only
// when it does not exist as typed).
struct LogFileArgument {
  std::string name;
  std::string typed;
};
// LogFileName() of the option string and its typed form
// (common::BuildTypedOptionString()), lookups through folders.
LogFileArgument LogFileOf(std::string_view options, std::string_view typed, platform::FolderCache& folders);

// What the command line (argv[1..], as typed) asks for besides a report.
enum class Request { Report, Help, LongHelp, Version };
// --help and -h: LongHelp; --version: Version; -? (when no file has that
// name): Help; anything else: Report.
Request RequestOf(const std::vector<std::string>& args);

// A word that the report would ignore: the line that refuses it, naming
// the word and its right form. The first word and LOG words count (the
// first word stays beside a LOG word, which is tried first); a LOG word
// without its name before another word is refused as a name typed after
// a blank ("LOG= takes its file name without a blank: LOG=a.zor").
std::optional<std::string> StrayWord(const std::vector<std::string>& args);

// The help text (after the banner and the rule).
std::string HelpText(bool longHelp);

// The report on an open log (after the opening "\n"), name as given. The
// log is read once from its start: header, security block, the signed
// data for both checks in one pass, then the configuration and status
// blocks, which lie at the end of the signed data.
std::string Report(logformat::ByteReader& log, std::string_view name);

// Everything the program prints for these arguments (argv[1..]), from the
// banner to the closing rule. The screen clearing is the caller's.
std::string RunText(int argc, const char* const* argv);
// The same, the lookups through the caller's folder listings.
std::string RunText(int argc, const char* const* argv, platform::FolderCache& folders);

}  // namespace vrfyvrn
