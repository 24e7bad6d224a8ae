// TOIGC: program entry, command line, help text and the per-file loop.
#include "makevrn/toigc.h"

#include <cstdio>
#include <optional>
#include <set>
#include <string>

#include "logformat/decimal.h"
#include "logformat/reader.h"
#include "makevrn/flight.h"
#include "makevrn/header.h"
#include "makevrn/igc.h"
#include "platform/console.h"
#include "platform/textout.h"
#include "platform/files.h"
#include "platform/usage.h"

namespace makevrn {

namespace {

// Settings texts are sized for host paths.
std::string Setting(std::string_view text) {
  return std::string(text.substr(0, platform::kHostPathMax - 1));
}

// What the value of each switch that takes one is, for the refusal of a
// value typed after a blank; nullptr for the others.
const char* ValueName(char key) {
  switch (key) {
    case 'd': return "folder";
    case 'm': return "mode";
    case 'n': return "name";
    case 's': return "source";
    default: return nullptr;
  }
}

}  // namespace

std::optional<std::string> BlankValueRefusal(const std::vector<std::string>& args) {
  for (std::size_t i = 0; i + 1 < args.size(); ++i) {
    const std::string& arg = args[i];
    if (!arg.empty() && arg[0] == '?') return std::nullopt;  // the help: nothing after it is read
    if (arg.size() != 2 || arg[0] != '-') continue;
    const char* what = ValueName(arg[1]);
    const std::string& next = args[i + 1];
    // "-d" alone (last, or before another switch) stays the current folder.
    if (what != nullptr && !next.empty() && next[0] != '-' && next[0] != '?')
      return platform::BlankValueText(arg, what, next);
  }
  return std::nullopt;
}

Status ParseCommand(const std::vector<std::string>& args, Settings& s) {
  s.SourceFile.clear();
  s.OutputPath.clear();
  s.Mode = 2;
  if (std::optional<std::string> refusal = BlankValueRefusal(args)) return Fatal{FatalError::kBlankValue, *refusal};
  for (const std::string& arg : args) {
    if (arg == "--version") {
      s.Version = true;
      return {};
    }
    if (arg == "--help" || arg == "-h") {
      s.Mode = 99;
      s.LongHelp = true;
      return {};
    }
    if (arg.size() >= 2 && arg[0] == '-' && arg[1] == '?') {
      // The help lists -? as its own switch.
      s.Mode = 99;
      return {};
    }
    if (!arg.empty() && arg[0] == '-') {
      char key = arg.size() > 1 ? arg[1] : '\0';
      std::string_view value = arg.size() > 2 ? std::string_view(arg).substr(2) : std::string_view();
      switch (key) {
        case 'd':
          s.OutputPath = Setting(value);
          if (!s.OutputPath.empty()) MakePath(s.OutputPath);  // an empty -d: current directory
          break;
        case 'm':
          s.Mode = static_cast<std::int16_t>(logformat::ReadDecimal(value, logformat::DecimalRule::Converter));
          break;
        case 'n':
          s.OutFile = Setting(value);
          break;
        case 'q':
          s.QuietMode = true;
          break;
        case 's':
          s.SourceFile = Setting(value);
          break;
        case 't':
          break;
        default:
          return Fatal{FatalError::kUnknownSwitch, platform::Printable(arg)};
      }
      continue;
    }
    if (!arg.empty() && arg[0] == '?') {
      s.Mode = 99;
      return {};
    }
    if (s.SourceFile.empty()) {
      s.SourceFile = Setting(arg);
    } else if (!s.OutputPath.empty()) {
      return Fatal{FatalError::kTooManyArguments, {}};
    } else {
      s.OutputPath = Setting(arg);
      MakePath(s.OutputPath);
    }
  }
  return {};
}

std::string HelpText() {
  return "This program translates flight log files from ZOR proprietary\n"
         "format to IGC compatible format.\n\n"
         "MAKE-VRN is started by typing the following at the command prompt\n"
         "MAKE-VRN <srcpath> <OutputPath>\n\n"
         "SrcPath    - The path and name of the input file(s) (required)\n"
         "OutputPath - path of output files (default: current directory)\n\n"
         "Additional arguments (separated by spaces) may be appended to the\n"
         "MAKE-VRN command.\n"
         "Each begins with a hyphen and a character. Valid arguments are:\n"
         "\t-?\t- Display help text\n"
         "\t-dxxxx\t- Alternate way of specifying OutputPath\n"
         "\t-nxxxx\t- Name of output file (default: IGC-standard name)\n"
         "\t\t   Note: do not use this argument when using wildcards.\n"
         "\t-q\t- Quiet mode - all text display is suppressed\n"
         "\t-sxxxx\t- Alternate way of specifying SrcPath\n";
}

std::string LongHelpText() { return HelpText() + "\n" + platform::HostManualHelp("MAKE-VRN"); }

void ShowHelp(bool longHelp) {
  std::fputs((longHelp ? LongHelpText() : HelpText()).c_str(), stdout);
  std::fflush(stdout);
}

int ExitCode(RunEnd end) { return end == RunEnd::kDone ? 0 : 2; }

Result<RunEnd> MakeIGC(const Settings& s) {
  if (s.SourceFile.empty()) return Fatal{FatalError::kNoSourceFile, {}};
  std::string zorPath = GetPath(s.SourceFile);
  bool quiet = s.QuietMode;
  if (!quiet) {
    platform::PrintText(stderr, "  Path for ZOR files: %s\n", platform::Printable(zorPath).c_str());
    platform::PrintText(stderr, "  Path for IGC files: %s\n", platform::Printable(s.OutputPath).c_str());
    platform::WriteText(stderr, "\n\n");
  }
  // The folders read for this run's lookups, kept for it: a new IGC name
  // costs no read of the output folder per file.
  platform::FolderCache folders;
  std::vector<std::string> found = platform::FindFiles(folders, s.SourceFile);
  if (found.empty()) {
    if (!quiet) platform::PrintText(stderr, "  No files like %s found!\n", platform::Printable(s.SourceFile).c_str());
    return RunEnd::kSomeNotConverted;
  }
  RunEnd end = RunEnd::kDone;
  Flight flight;
  // The files this run wrote, by host path: none is overwritten by a later
  // log of the same IGC name (two flights of one day, a wildcard with -n).
  std::set<std::string> written;
  for (const std::string& name : found) {
    std::string zorFile = zorPath + name;
    std::string shown = platform::Printable(name);
    // Open until its IGC file is written: the log is read while writing.
    logformat::ByteReader log;
    platform::OpenFailure why;
    Load load = log.Open(folders, zorFile, &why) ? flight.Read(log, zorFile) : Load::kNotALogFile;
    if (load == Load::kOutOfMemory) return Fatal{FatalError::kOutOfMemory, {}};
    if (load == Load::kBadAuxiliary && !quiet) std::fputs("Barfed on aux    \n", stdout);
    bool valid = load == Load::kLoaded;
    if (valid) {
      const std::string igcName = flight.OutputName(s.OutFile);
      if (written.count(platform::HostPath(folders, s.OutputPath + igcName)) != 0) {
        if (!quiet)
          platform::PrintText(stderr, "  Skipped %s : %s already written in this run\n", shown.c_str(),
                       platform::Printable(igcName).c_str());
        end = RunEnd::kSomeNotConverted;
      } else {
        if (!quiet) {
          platform::PrintText(stderr, "  Translating: %13s to  ", shown.c_str());
          platform::PrintText(stderr, " %13s\n", platform::Printable(igcName).c_str());
        }
        Result<LogRead> write = flight.ToIGC(log, folders, s.OutputPath, s.OutFile);
        if (write.Failed()) return write.Error();
        valid = write.Value() == LogRead::kWhole;
        if (valid) written.insert(platform::HostPath(folders, s.OutputPath + igcName));
      }
      flight.Blow();
    }
    if (!valid) {
      // A log that another program holds is not called broken.
      if (!quiet && why.inUse)
        platform::PrintText(stderr, "  %13s is %s.\n", shown.c_str(), why.reason.c_str());
      else if (!quiet)
        platform::PrintText(stderr, "  %13s is not a valid ZOR file.\n", shown.c_str());
      end = RunEnd::kSomeNotConverted;
    }
  }
  return end;
}

// Whether the command line asks for quiet mode, as ParseCommand will read
// it: a "-q" switch before any "?" argument.
bool WantsQuiet(const std::vector<std::string>& args) {
  for (const std::string& a : args) {
    if (!a.empty() && a[0] == '?') return false;
    if (a == "--version" || a == "--help" || a == "-h" || a.starts_with("-?")) return false;
    if (a.size() >= 2 && a[0] == '-' && a[1] == 'q') return true;
  }
  return false;
}

Result<RunEnd> RunMakeVrn(int argc, char** argv) {
  // A signal takes the unfinished IGC file with it, never an older one.
  platform::EndOnSignalsRemovingTemporaries();
  Settings s;
  s.OutFile.clear();
  s.QuietMode = false;
  const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  // The screen is cleared first, before the command line can fail; a quiet
  // run (as PULL-VRN starts it) leaves the screen alone.
  if (!WantsQuiet(args)) platform::ClearScreen();
  if (args.empty()) {
    s.Mode = 99;
  } else if (Status parsed = ParseCommand(args, s); parsed.Failed()) {
    return parsed.Error();
  }
  if (s.Version) {
    std::fprintf(stdout, "%s\n", VersionNo);
    std::fflush(stdout);
    return RunEnd::kDone;
  }
  if (!s.QuietMode) platform::PrintText(stderr, "%s\n\n", VersionNo);
  switch (s.Mode) {
    case 2: return MakeIGC(s);
    case 99: ShowHelp(s.LongHelp); return RunEnd::kDone;
    default: return Fatal{FatalError::kUnsupportedMode, {}};
  }
}

}  // namespace makevrn
