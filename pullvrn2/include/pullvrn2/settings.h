// PULLVRN2's settings and command line, the help, version and header texts.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace pullvrn2 {

inline constexpr const char* kVersion = "1.0.2";

// One record for the whole run, filled by the command line.
struct Settings {
  bool noArg = true;        // no switch but -o and -x: automatic transfer on connection
  std::string com = "COM1:";
  int comNumber = 1;        // COM1 ... COM255
  int portIndex = 0;        // the serial library's port: 0 = COM1 ... 3 = COM4, 0 above COM4
  std::string path = ".";   // output directory, ends in a separator after parsing
  std::string name;         // -n: given output file name
  bool quiet = false;
  bool over = false;
  bool ver = false;
  bool help = false;
  bool debug = false;
};

// What the command line asks for.
struct CommandLine {
  // Help: -? (exit code 4); LongHelp: --help, -h, the help and the lines
  // about the host (exit code 0); Version: --version (exit code 0).
  enum class Action { Run, Help, LongHelp, Version, Error };
  Action action = Action::Run;
  Settings settings;
  std::string error;  // for Error: the text for the error stream
  std::string word;   // for Error: the line after it that names the word, or empty
};

// The highest COM number -p takes.
inline constexpr int kPortMax = 255;

// The COM number that the text after -p names: 1..255 written in decimal
// without a leading zero; 0 for anything else.
int PortNumber(std::string_view text);
// The serial library's port for COMn: COM1..COM4 are its ports 0..3; a
// higher COM number is opened through port 0, whose device is then COMn's.
int LibraryPortIndex(int com);

// The line that names the word at args[at] where the command line stopped
// and shows its right form: a value typed after a blank
// ("-d takes its folder without a blank: -dflights"), or a word that is no
// switch. Empty when there is nothing more to say.
std::string WordLine(const std::vector<std::string>& args, std::size_t at);

// Reads the arguments (without the program name) from left to right; -?
// stops at once, an error stops at the offending argument.
CommandLine ParseCommandLine(const std::vector<std::string>& args);

// "PULLVRN2.EXE Version:1.0.2\n"
std::string VersionLine();
// The help text after the version line.
std::string HelpText();
// The help text and the lines about the host (--help, -h).
std::string LongHelpText();
// "\n\n-v switch used. Exiting Program!\n\n"
std::string VersionExitText();
// "Using COM1:   Path for output files:.\\n"
std::string PortLine(const Settings& settings);

}  // namespace pullvrn2
