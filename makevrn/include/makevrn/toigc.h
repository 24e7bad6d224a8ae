// TOIGC: MAKE-VRN's command line, help text and per-file loop.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "makevrn/errors.h"

namespace makevrn {

struct Settings {
  std::string SourceFile;
  std::string OutputPath;
  std::string OutFile;
  int Mode = 2;         // 2 convert, 99 help
  bool QuietMode = false;
  bool LongHelp = false;  // --help, -h: the help and the lines about the host
  bool Version = false;   // --version: the version line only
};

// A switch that takes a value given alone while the next word would be its
// value ("-d OUT"): the line that refuses it, naming the word and the right
// form. None for "-d" last or before another switch, and nothing after a
// "?" argument is looked at.
std::optional<std::string> BlankValueRefusal(const std::vector<std::string>& args);

// Reads the arguments (without the program name) into settings. Unknown
// switches and a third plain argument are fatal.
Status ParseCommand(const std::vector<std::string>& args, Settings& settings);

// The help text, as written to standard output; the long help adds the
// lines about the host.
std::string HelpText();
std::string LongHelpText();
void ShowHelp(bool longHelp = false);

// How a run that met no fatal error ended.
enum class RunEnd {
  kDone,              // every matched file converted, or the help shown
  kSomeNotConverted,  // nothing matched, a file was not a valid log file,
                      // or a log was skipped because its IGC file had
                      // already been written in this run
};

// The exit status of a run that ended so: 0 or 2.
int ExitCode(RunEnd end);

// Converts every file matching SourceFile.
Result<RunEnd> MakeIGC(const Settings& settings);

// The whole program but the exit: main() reports a fatal error and maps
// the result to the exit status.
Result<RunEnd> RunMakeVrn(int argc, char** argv);

}  // namespace makevrn
