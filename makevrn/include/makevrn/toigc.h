// TOIGC: MAKE-VRN's command line, help text and per-file loop.
#pragma once

#include <string>
#include <vector>

namespace makevrn {

struct Settings {
  std::string SourceFile;
  std::string OutputPath;
  std::string OutFile;
  int Mode = 2;         // 2 convert, 99 help
  bool QuietMode = false;
};

// Reads the arguments (without the program name) into settings. Unknown
// switches and a third plain argument are fatal.
void ParseCommand(const std::vector<std::string>& args, Settings& settings);

// The help text, as written to standard output.
std::string HelpText();
void ShowHelp();

// Converts every file matching SourceFile; the exit status of the run:
// 0 all converted, 2 nothing matched, a file was not valid, or a log was
// skipped because its IGC file had already been written in this run.
int MakeIGC(const Settings& settings);

// The whole program; returns the exit status.
int RunMakeVrn(int argc, char** argv);

}  // namespace makevrn
