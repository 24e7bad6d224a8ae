// PULL-VRN's run flow: the session, the reporter, the port and the link
// made and handed on; banner and help, the closing messages and the
// hand-over to MAKE-VRN.
#include "pullvrn/run.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>

#include "common/common.h"
#include "platform/platform.h"
#include "platform/usage.h"
#include "pullvrn/directory.h"
#include "pullvrn/link.h"
#include "pullvrn/port.h"
#include "pullvrn/transfer.h"

namespace pullvrn {
namespace {

const char* const kIntroduction[] = {
    "\n  This is the Kestrane data transfer program, which",
    "\n  transfers flight log data from a ZOR flight recorder to a computer file.\n",
    "\n  To transfer data, connect the flight recorder to the computer using a",
    "\n  standard serial cable, and ensure that the flight recorder is turned on.",
    "\n  Typing the PULL-VRN command starts the data transfer.\n",
};

const char* const kHelp[] = {
    "\n  Arguments (separated by spaces) may be appended to the PULL-VRN command.",
    "\n  Each begins with a hyphen and a character.  Valid arguments are:",
    "\n    -?       -  Display help text",
    "\n    -o       -  Overwrite flight logs that already exist as PC files",
    "\n                 (by default, log files that exist are not overwritten)",
    "\n    -pn      -  Designates the COM port to be used",
    "\n                 (n is a number from 1 to 4, default is 1)",
    "\n    -pANY    -  Check for a connection on any COM port",
    "\n    -dxxxx   -  xxxx is the path to which log files are written",
    "\n                 (by default, log files are written to the current directory)",
    "\n    -q       -  Quiet mode - all text display is suppressed",
    "\n    -nxxxx   -  xxxx is the name of the resulting IGC-format file",
    "\n                 (by default, the IGC-standard filename is used)",
    "\n    -n       -  Suppresses production of any IGC-format file",
};

// Selects a port. A fallback to a fixed port (no USB serial adapter for
// it) is said before anything of it, once a run; a device that would not
// open is said once.
void SelectPort(Link& link, int number) {
  Session& s = link.session();
  std::optional<PortRefusal> refusal = link.port().Select(number);
  const platform::ComDevice& device = link.port().SelectedDevice();
  if (device.source == platform::ComSource::Fixed && !s.fixedPortSaid) {
    s.fixedPortSaid = true;
    link.reporter().PortTrouble(platform::FixedPortText(number, device));
  }
  if (refusal) link.reporter().PortTrouble(RefusalText(*refusal));
}

// Banner, help, log directory and port: false when the run ends here.
bool Initialise(Link& link) {
  Session& s = link.session();
  Reporter& reporter = link.reporter();
  if (s.settings.displayLevel != kDisplayQuiet) {
    platform::ClearScreen();
    reporter.Text(BannerText());
  }
  if (s.settings.displayLevel >= kDisplayHelp) {
    reporter.Text(HelpText(s.settings.displayLevel));
    if (s.settings.longHelp) reporter.Text(HostHelpText());
    return false;
  }
  if (!s.settings.logDirectory.empty()) {
    link.Report(Code::Info, "Path for log files: " + platform::Printable(s.settings.logDirectory) + "\n");
    if (common::PathKind(s.settings.logFolder) != 2) {
      link.Report(Code::PathNotFound, "Specified path was not found");
      return false;
    }
  }
  if (s.settings.scanAllPorts) {
    for (int port : ScanOrder(platform::PresentComPorts())) {
      s.settings.portNumber = static_cast<std::int16_t>(port);
      s.portsTried.push_back(port);
      SelectPort(link, port);
      if (link.Probe()) break;
      s.settings.portNumber = 1;
    }
  }
  SelectPort(link, s.settings.portNumber);
  return true;
}

// One line per log of the run: its file and what the two checks say of it.
void ShowSummary(Link& link) {
  Session& s = link.session();
  std::vector<std::uint8_t> work(kReplySize);
  for (int i : s.transferredLogs) {
    const std::string path = s.settings.logFolder + s.logs[i].fileName;
    const common::CheckResult data = common::CheckLogData(s.folders, path, work);
    const common::CheckResult security = common::CheckLogSecurity(s.folders, path, work);
    link.Report(Code::Info, LogSummary(platform::Printable(s.logs[i].fileName), platform::FileSize(s.folders, path),
                                       data, security));
  }
}

void Finish(Link& link) {
  Session& s = link.session();
  s.transfer.file.Discard();
  // The cause of a failure on a device that went away, named once.
  if (link.port().Gone()) link.Report(Code::Communication, link.port().GoneText());
  if (s.firstError == Code::Info && s.settings.displayLevel < kDisplayClosingLimit) {
    if (s.logsInRecorder <= 0)
      link.Report(Code::NoLogs, "No logs are available for transfer");
    else if (s.logsTransferred == 0)
      link.Report(Code::NoneTransferred, "No logs transferred");
  }
  if (s.settings.displayLevel < kDisplayClosingLimit && s.settings.displayLevel != kDisplayQuiet) {
    ShowSummary(link);
    link.reporter().Text("\n");
  }
  std::fflush(stdout);
  link.port().Release();
}

// MAKE-VRN as a child for each log of the run in turn, with the device
// and the terminal released. Returns the run's exit status.
int HandOver(Session& s, Reporter& reporter) {
  const int own = ExitCode(s.firstError);
  if (s.settings.igcName.empty() || s.transferredLogs.empty()) return own;
  std::vector<int> conversions;
  const int count = static_cast<int>(s.transferredLogs.size());
  for (int n = 0; n < count; ++n) {
    Settings settings = s.settings;
    settings.igcName = IgcNameFor(s.settings.igcName, n, count);
    std::vector<std::string> args =
        CompanionArguments(settings, s.logs[s.transferredLogs[static_cast<std::size_t>(n)]].fileName);
    std::fflush(stdout);
    const bool breakBefore = platform::BreakRequested();
    // MAKE-VRN's output comes through ours: it then leaves the screen as
    // it stands (it clears it only when its output is a terminal), so the
    // transfer, the summary and each conversion before stay readable.
    platform::ChildResult r =
        platform::RunCompanion(kCompanionName, " ", args, platform::ChildOutput::Relayed);
    if (!r.started) {
      // The log files stay; only their IGC files are missing.
      Report(s, reporter, Code::CompanionNotStarted,
             std::string("Unable to start ") + kCompanionName + ": " + std::strerror(r.error));
      reporter.Text("\n");
      break;
    }
    conversions.push_back(ConversionResult(r.signal != 0, r.exitCode));
    if (r.signal != 0) {
      reporter.Message(Code::Info, ConversionSignalText(r.signal));
      reporter.Text("\n");
    }
    // A break or hang-up during a conversion was passed on to MAKE-VRN
    // (which removes its own temporary file); the logs still waiting are
    // left unconverted and the run ends as interrupted.
    if (r.passedOn != 0 || (!breakBefore && platform::BreakRequested())) {
      Report(s, reporter, Code::Interrupted, "Program interrupted");
      reporter.Text("\n");
      break;
    }
  }
  std::fflush(stdout);
  return RunExitCode(ExitCode(s.firstError), conversions);
}

}  // namespace

std::string LogSummary(std::string_view fileName, long long size, common::CheckResult dataCheck,
                       common::CheckResult securityCheck) {
  auto result = [](common::CheckResult r) {
    if (r == common::CheckResult::Pass) return "pass";
    return r == common::CheckResult::CannotOpen ? "not readable" : "FAIL";
  };
  std::string text(fileName);
  text += ": " + (size >= 0 ? std::to_string(size) + " bytes" : std::string("size unknown"));
  text += std::string(", data integrity check: ") + result(dataCheck);
  text += std::string(", security check: ") + result(securityCheck);
  return text;
}

std::string IgcNameFor(std::string_view igcName, int index, int count) {
  std::string name(igcName);
  if (index <= 0 || count <= 1 || name == "IGC") return name;
  // The extension begins at the last "." of the last path component.
  std::size_t dot = name.rfind('.');
  std::size_t separator = name.find_last_of("\\/");
  if (dot == std::string::npos || (separator != std::string::npos && dot < separator)) dot = name.size();
  return name.substr(0, dot) + "-" + std::to_string(index + 1) + name.substr(dot);
}

std::string ConversionSignalText(int signal) {
  return std::string(kCompanionName) + " was ended by signal " + std::to_string(signal);
}

int ConversionResult(bool bySignal, int exitCode) {
  if (!bySignal && (exitCode == 0 || exitCode == 2)) return exitCode;
  return 1;
}

int RunExitCode(int ownExitCode, const std::vector<int>& conversions) {
  if (ownExitCode != 0) return ownExitCode;
  int worst = 0;
  for (int c : conversions) {
    if (c == 1) return 1;
    if (c == 2) worst = 2;
  }
  return worst;
}

int ExitCode(Code code) {
  if (code == Code::Info) return 0;
  if (code == Code::NoLogs || code == Code::NoneTransferred) return 4;
  return 16;
}

std::string BannerText() {
  char text[96];
  std::snprintf(text, sizeof text, "%s Version %.2f    %s\n", kProgramName, kProgramVersion,
                kProgramTitle);
  return text;
}

std::string HelpText(int displayLevel) {
  std::string text;
  if (displayLevel == kDisplayHelp)
    for (const char* line : kIntroduction) text += line;
  for (const char* line : kHelp) text += line;
  return text + "\n";  // the prompt that follows starts on a line of its own
}

std::string HostHelpText() {
  return "\n"
         "The first word, when it is a number, is how many logs to transfer\n"
         "(PULL-VRN 3 -p2: up to three logs from COM2; the default is one).\n" +
         platform::HostPortHelp("PULL-VRN") + platform::HostManualHelp("PULL-VRN");
}

std::vector<int> ScanOrder(const std::vector<int>& present) {
  std::vector<int> order{1, 2, 3, 4};
  std::vector<int> more;
  for (int n : present)
    if (n > 4 && n <= kPortMax) more.push_back(n);
  std::sort(more.begin(), more.end());
  more.erase(std::unique(more.begin(), more.end()), more.end());
  order.insert(order.end(), more.begin(), more.end());
  return order;
}

std::vector<std::string> CompanionArguments(const Settings& settings, std::string_view fileName) {
  std::vector<std::string> args;
  // The log folder as typed, so that MAKE-VRN finds the very folder this
  // program wrote into.
  args.push_back("-s" + settings.logFolder + std::string(fileName));
  if (settings.igcName != "IGC") args.push_back("-n" + settings.igcName);
  if (!settings.logFolder.empty()) args.push_back("-d" + settings.logFolder);
  if (settings.displayLevel == kDisplayQuiet) args.push_back("-q ");
  return args;
}

int Main(int argc, char** argv) {
  const std::string options = common::BuildOptionString(common::kPullPrefix, argc, argv);
  auto session = std::make_unique<Session>();
  Session& s = *session;
  s.settings = ParseOptions(options, common::BuildTypedOptionString(common::kPullPrefix, argc, argv),
                            platform::CurrentDirectory());
  ConsoleReporter console;
  if (s.settings.version) {
    console.Text(BannerText());
    return 0;
  }
  // A word the run would ignore ends it before anything is opened; the
  // refusal is shown also with -q, as the command line it belongs to was
  // not understood.
  const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  if (std::optional<std::string> refusal = StrayWord(args)) {
    console.Message(Code::Usage, *refusal);
    console.Text("\n");
    return ExitCode(Code::Usage);
  }
  platform::KeyboardBegin();
  common::InstallCriticalErrorHandler();
  QuietReporter quiet;
  Reporter& reporter = s.settings.displayLevel == kDisplayQuiet ? static_cast<Reporter&>(quiet) : console;
  Port port;
  Link link(s, port, reporter);
  if (Initialise(link) && link.Connect() != Connection::Failed) ListAndTransfer(link);
  Finish(link);
  return HandOver(s, reporter);
}

}  // namespace pullvrn
