/*
 * Turns the argument words into settings plus an action, and builds the texts printed around them.
 * ParseCommandLine reads the words from left to right and stops at the first one that is in error
 * or asks for help or --version. For a word that is not a switch, or a refused port, it calls
 * WordLine, which looks at the neighbouring words to tell whether a value was split from its
 * switch by a blank. The text functions keep no state and return strings for the caller to print.
 */
#include "pullvrn2/settings.h"

#include "platform/console.h"
#include "platform/usage.h"

namespace pullvrn2 {
namespace {

// Changes only A to Z, whatever the locale, and passes other bytes through, so a negative char is
// harmless here.
char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Both separators end a directory on the host, so neither gets a second one.
bool EndsInSeparator(std::string_view text) {
  return !text.empty() && (text.back() == '\\' || text.back() == '/');
}

// A lone "-" counts as a switch too, and so does a path that starts with "/".
bool IsSwitch(std::string_view word) { return !word.empty() && (word[0] == '-' || word[0] == '/'); }

// What the value of a switch is, for the switches that take one.
const char* ValueName(char letter) {
  switch (letter) {
    case 'd': return "folder";
    case 'n': return "name";
    case 'p': return "port";
    default: return nullptr;
  }
}

// A switch that takes a value, given without one.
const char* EmptyValueSwitch(std::string_view word) {
  return IsSwitch(word) && word.size() == 2 ? ValueName(Lower(word[1])) : nullptr;
}

}  // namespace

// Returns 0 for text that is not a port, which is unambiguous because a leading zero is refused:
// "12" gives 1, then 12, while "0", "01" and "1x" give 0. The limit of three characters keeps the
// sum below 1000, so it cannot overflow.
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


// Explains a split value from either side. For "-p 3" the parser stops at "-p", and the next word
// is taken as the lost value. For "-d flights" it accepts "-d" with an empty value and stops at
// "flights", so the word before is checked. Empty when there is nothing to add.
std::string WordLine(const std::vector<std::string>& args, std::size_t at) {
  if (at >= args.size()) return {};
  const std::string& word = args[at];
  if (IsSwitch(word)) {
    // A value switch alone that the next word would have been the value of.
    const char* what = EmptyValueSwitch(word);
    if (what == nullptr || at + 1 >= args.size() || IsSwitch(args[at + 1])) return {};
    return platform::BlankValueText(word, what, args[at + 1]) + "\n\n";
  }
  if (at > 0) {
    if (const char* what = EmptyValueSwitch(args[at - 1]))
      return platform::BlankValueText(args[at - 1], what, word) + "\n\n";
  }
  return "Not a switch: \"" + platform::Printable(word) + "\" (each argument begins with - or /, as in -dflights)\n\n";
}

CommandLine ParseCommandLine(const std::vector<std::string>& args) {
  CommandLine cl;
  Settings& s = cl.settings;
  for (std::size_t at = 0; at < args.size(); ++at) {
    const std::string& arg = args[at];
    if (arg.empty() || (arg[0] != '-' && arg[0] != '/')) {
      cl.action = CommandLine::Action::Error;
      cl.error = "Bad switch on the command line.\n\n";
      cl.word = WordLine(args, at);
      return cl;
    }
    // The switches both worlds know, beside the program's own.
    if (arg == "--help") {
      // Must be tested before the letters: the second character is a hyphen, which the switch
      // below would reject as unknown.
      cl.action = CommandLine::Action::LongHelp;
      return cl;
    }
    if (arg == "--version") {
      cl.action = CommandLine::Action::Version;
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
      case 'h':
        cl.action = CommandLine::Action::LongHelp;
        return cl;
      case 'd':
        // A repeated switch replaces the earlier value, so the last one wins.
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
          // For "-p12" this gives number 12, index 0 (outside 1 to 4) and "COM12:".
          s.comNumber = n;
          s.portIndex = LibraryPortIndex(n);
          s.com = "COM" + rest + ":";
        } else {
          cl.action = CommandLine::Action::Error;
          cl.error = "Unknown Port: " + rest + "\n\n";
          cl.word = WordLine(args, at);
          return cl;
        }
        s.noArg = false;
        break;
      case 'q':
        s.quiet = true;
        s.noArg = false;
        break;
      case 'v':
        // Unlike --version, this only sets a flag and parsing goes on, so a later bad word still
        // ends in an error.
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
  // File names are appended directly to the path, so it must end in a separator: "logs" becomes
  // "logs\", and no path becomes ".\". The early returns above skip this step.
  if (!EndsInSeparator(s.path)) s.path += '\\';
  return cl;
}

std::string VersionLine() { return std::string("PULLVRN2.EXE Version:") + kVersion + "\n"; }

// LongHelpText begins with this text, so a change here shows in both.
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

std::string LongHelpText() {
  return HelpText() + "\n" + platform::HostPortHelp("PULLVRN2") +
         "The screen needs a window of at least 80 columns and 22 rows.\n" + platform::HostManualHelp("PULLVRN2");
}

std::string VersionExitText() { return "\n\n-v switch used. Exiting Program!\n\n"; }

std::string PortLine(const Settings& settings) {
  return "Using " + settings.com + "   Path for output files:" + platform::Printable(settings.path) + "\n";
}

}  // namespace pullvrn2
