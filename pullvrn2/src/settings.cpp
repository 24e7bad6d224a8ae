#include "pullvrn2/settings.h"

#include "platform/console.h"

namespace pullvrn2 {
namespace {

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Both separators end a directory on the host, so neither gets a second one.
bool EndsInSeparator(std::string_view text) {
  return !text.empty() && (text.back() == '\\' || text.back() == '/');
}

}  // namespace

int PortNumber(std::string_view text) {
  if (text.empty() || text.size() > 3 || text[0] == '0') return 0;
  int n = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return 0;
    n = n * 10 + (c - '0');
  }
  return n <= kPortMax ? n : 0;
}

int LibraryPortIndex(int com) { return com >= 1 && com <= 4 ? com - 1 : 0; }

CommandLine ParseCommandLine(const std::vector<std::string>& args) {
  CommandLine cl;
  Settings& s = cl.settings;
  for (const std::string& arg : args) {
    if (arg.empty() || (arg[0] != '-' && arg[0] != '/')) {
      cl.action = CommandLine::Action::Error;
      cl.error = "Bad switch on the command line.\n\n";
      return cl;
    }
    const char letter = arg.size() > 1 ? Lower(arg[1]) : '\0';
    const std::string rest = arg.size() > 2 ? arg.substr(2) : std::string();
    switch (letter) {
      case '?':
        s.help = true;
        s.noArg = false;
        cl.action = CommandLine::Action::Help;
        return cl;
      case 'b':
        s.noArg = false;
        break;
      case 'd':
        s.path = rest;
        s.noArg = false;
        break;
      case 'n':
        s.name = rest;
        s.noArg = false;
        break;
      case 'o':
        s.over = true;
        break;
      case 'p':
        if (const int n = PortNumber(rest); n != 0) {
          s.comNumber = n;
          s.portIndex = LibraryPortIndex(n);
          s.com = "COM" + rest + ":";
        } else {
          cl.action = CommandLine::Action::Error;
          cl.error = "Unknown Port: " + rest + "\n\n";
          return cl;
        }
        s.noArg = false;
        break;
      case 'q':
        s.quiet = true;
        s.noArg = false;
        break;
      case 'v':
        s.ver = true;
        s.noArg = false;
        break;
      case 'x':
        if (arg.size() > 2 && arg[2] == 'd') s.debug = true;
        break;
      default:
        cl.action = CommandLine::Action::Error;
        cl.error = "Unknown switch: " + arg + "\n\n";
        return cl;
    }
  }
  // An empty output path is the current folder, as no path is.
  if (s.path.empty()) s.path = ".";
  if (!EndsInSeparator(s.path)) s.path += '\\';
  return cl;
}

std::string VersionLine() { return std::string("PULLVRN2.EXE Version:") + kVersion + "\n"; }

std::string HelpText() {
  return "This program transfers flight log files from the Kestrane\n"
         "740 Direct Digital Variometer.\n\n"
         "PULLVRN2 is started by typing the following at the command prompt\n"
         "PULLVRN2 <-arg1> <-arg2> ....\n\n"
         "Arguments (separated by spaces) may be appended to the PULLVRN2 command.\n"
         "Each begins with a hyphen and a character. Valid arguments are:\n"
         "\t-?\t- Display help text\n"
         "\t-dxxxx\t- OutputPath\n"
         "\t-pn   \t- Com Port 1-COM1 2-COM2... (default:COM1)\n"
         "\t-o    \t- Overwrite existing files\n"
         "\t-nxxxx\t- Name of output file (default: IGC-standard name)\n"
         "\t-q\t- Quiet mode - all text display is suppressed\n"
         "\t-v\t- Show Version Information only\n";
}

std::string VersionExitText() { return "\n\n-v switch used. Exiting Program!\n\n"; }

std::string PortLine(const Settings& settings) {
  return "Using " + settings.com + "   Path for output files:" + platform::Printable(settings.path) + "\n";
}

}  // namespace pullvrn2
