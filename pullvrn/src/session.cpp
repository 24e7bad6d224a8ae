// PULL-VRN's run flow: options, banner and help, messages, the interruption
// check, progress, the closing messages and the hand-over to MAKE-VRN.
#include "pullvrn/session.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "common/common.h"
#include "platform/platform.h"
#include "pullvrn/directory.h"
#include "pullvrn/link.h"
#include "pullvrn/port.h"
#include "pullvrn/transfer.h"

namespace pullvrn {
namespace {

Session g_session;

// Decimal value as the DOS run-time library read it: leading blanks, a
// sign, digits up to the first other character.
long DecimalValue(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  long value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    if (value < 100000000L) value = value * 10 + (text[i] - '0');
  }
  return negative ? -value : value;
}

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

// Initialise: banner, help, log directory and port. Non-zero ends the run.
int Initialise() {
  Session& s = S();
  common::InstallCriticalErrorHandler();
  s.abortLevel = 0;
  s.settings = ParseOptions(s.optionString, platform::CurrentDirectory());
  s.recorder = RecorderRecord{};
  common::ResetLogTimeZone();
  if (s.settings.displayLevel != kDisplayQuiet) {
    platform::ClearScreen();
    std::fputs(BannerText().c_str(), stdout);
  } else {
    common::ShowStatus("NODISP");
  }
  if (s.settings.displayLevel >= kDisplayHelp) {
    std::fputs(HelpText(s.settings.displayLevel).c_str(), stdout);
    std::fflush(stdout);
    return 1;
  }
  if (!s.settings.logDirectory.empty()) {
    Report(0, "Path for log files: " + platform::Printable(s.settings.logDirectory) + "\n");
    if (common::PathKind(s.settings.logDirectory) != 2) {
      Report(4, "Specified path was not found");
      return 2;
    }
  }
  if (s.settings.scanAllPorts) {
    for (int port = 1; port <= 4; ++port) {
      s.settings.portNumber = static_cast<std::int16_t>(port);
      ConfigurePort(port);
      if (Probe() > 0) break;
      s.settings.portNumber = 1;
    }
  }
  ConfigurePort(s.settings.portNumber);
  return 0;
}

// One line per log of the run: its file and what the two checks say of it.
void ShowSummary() {
  Session& s = S();
  std::vector<std::uint8_t> work(kReplySize);
  for (int i : s.transferredLogs) {
    const std::string path = s.settings.logDirectory + s.logs[i].fileName;
    const int data = common::LogDataCheck(path, work.data(), work.size());
    const int security = common::LogSecurityCheck(path, work.data(), work.size());
    Report(0, LogSummary(platform::Printable(s.logs[i].fileName), platform::FileSize(path), data, security));
  }
}

void Finish() {
  Session& s = S();
  DiscardTempFile();
  if (s.firstError == 0 && s.settings.displayLevel < kDisplayClosingLimit) {
    if (s.logsInRecorder <= 0)
      Report(1, "No logs are available for transfer");
    else if (s.logsTransferred == 0)
      Report(2, "No logs transferred");
  }
  if (s.settings.displayLevel < kDisplayClosingLimit && s.settings.displayLevel != kDisplayQuiet) {
    ShowSummary();
    std::fputs("\n", stdout);
  }
  std::fflush(stdout);
  ReleasePort();
}

// MAKE-VRN as a child for each log of the run in turn, with the device
// and the terminal released. Returns the run's exit status.
int HandOver() {
  Session& s = S();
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
      Report(kCodeCompanionNotStarted,
             std::string("Unable to start ") + kCompanionName + ": " + std::strerror(r.error));
      if (s.settings.displayLevel != kDisplayQuiet) std::fputs("\n", stdout);
      break;
    }
    conversions.push_back(ConversionResult(r.signal != 0, r.exitCode));
    // Ctrl-C during a conversion reaches MAKE-VRN and this program alike:
    // the logs still waiting are left unconverted.
    if (!breakBefore && platform::BreakRequested() && n + 1 < count) {
      Report(6, "Program interrupted");
      if (s.settings.displayLevel != kDisplayQuiet) std::fputs("\n", stdout);
      break;
    }
  }
  std::fflush(stdout);
  return RunExitCode(ExitCode(s.firstError), conversions);
}

}  // namespace

Session& S() { return g_session; }

void WriteTemp(const std::uint8_t* data, std::size_t n) {
  Session& s = g_session;
  if (!s.tempFile || n == 0) return;
  if (std::fwrite(data, 1, n, s.tempFile) != n) NoteTempFailure();
}

void NoteTempFailure() {
  if (g_session.tempWriteError == 0) g_session.tempWriteError = errno != 0 ? errno : EIO;
}

void ResetSession() {
  if (g_session.tempFile) std::fclose(g_session.tempFile);
  g_session.~Session();
  new (&g_session) Session();
}

Settings ParseOptions(std::string_view options, std::string_view currentDirectory) {
  Settings st;
  st.portNumber = 1;
  st.maximumLogs = 0;
  st.igcName = "IGC";
  st.displayLevel = 0;
  if (options.find("??") != std::string_view::npos) {
    st.displayLevel = kDisplayHelpShort;
    return st;
  }
  if (options.find('?') != std::string_view::npos) {
    st.displayLevel = kDisplayHelp;
    return st;
  }
  st.displayLevel = 1;
  std::string value;
  if (common::OptionValue(value, options, "DISP")) {
    if (!value.empty() && (value[0] == 'N' || value[0] == 'F'))
      st.displayLevel = 0;
    else
      st.displayLevel = static_cast<std::int16_t>(DecimalValue(value));
  }
  if (common::OptionValue(value, options, "-Q")) st.displayLevel = 0;
  long maximum = 0;
  if (common::OptionValue(value, options, "LOG/")) maximum = DecimalValue(value);
  st.maximumLogs = static_cast<std::int16_t>(maximum < 1 ? 1 : (maximum > 32767 ? 32767 : maximum));
  if (common::OptionValue(value, options, "-P")) {
    if (value == "ANY") {
      st.scanAllPorts = true;
    } else {
      std::string_view v = value;
      if (v.substr(0, 3) == "COM") v.remove_prefix(3);
      long port = DecimalValue(v);
      st.portNumber = static_cast<std::int16_t>(port < 1 ? 1 : (port > 4 ? 4 : port));
    }
  }
  if (common::OptionValue(value, options, "-D")) {
    std::string dir = value;
    common::NormaliseDirectory(dir);
    if (!dir.empty() && !(dir.size() > 1 && dir[1] == ':')) {
      std::string base(currentDirectory);
      common::NormaliseDirectory(base);
      if (dir[0] == '\\') {
        // Replaces everything after a drive prefix; the host has none.
        if (base.size() >= 2 && base[1] == ':')
          dir = base.substr(0, 2) + dir;
      } else {
        dir = base + dir;
      }
    }
    st.logDirectory = dir;
  }
  if (common::OptionValue(value, options, "-O"))
    st.overwrite = !(!value.empty() && (value[0] == '0' || value[0] == 'N'));
  if (common::OptionValue(value, options, "-N")) {
    char name[kIgcNameMax + 1];
    common::CopyText(name, value.c_str(), kIgcNameMax);
    st.igcName = name;
  }
  return st;
}

int Report(int code, std::string_view text) {
  Session& s = S();
  if (code > 0 && s.firstError == 0) {
    s.firstError = static_cast<std::int16_t>(code);
    s.abortLevel = static_cast<std::int16_t>(code);
  }
  if (s.settings.displayLevel != kDisplayQuiet) {
    std::fputs("\n  ", stdout);
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
  }
  return 0;
}

int Interrupted() {
  if (common::ShowStatus("") > 0) common::ShowStatus("interrupted\n");
  Report(6, "Program interrupted");
  S().abortLevel = 2;
  return 2;
}

int CheckInterrupt(int tenths) {
  std::int16_t key = common::ReadKey(static_cast<std::int16_t>(tenths));
  if (key == 27) return Interrupted();
  return 0;
}

void StepProgress() {
  Session& s = S();
  ++s.progressCounter;
  if (s.progressCounter > s.progressTotal) s.progressTotal = s.progressCounter;
  ProgressFigures figures;
  figures.counter = s.progressCounter;
  figures.total = s.progressTotal;
  figures.bytes = s.progressBytes;
  figures.bytesTotal = s.progressBytesTotal;
  figures.elapsedMs = static_cast<std::int64_t>(platform::Millis() - s.progressStartMs);
  common::ShowStatus(ProgressText(figures));
}

std::string ProgressText(const ProgressFigures& p) {
  char text[96];
  const double share = p.total > 0 ? static_cast<double>(p.counter) / static_cast<double>(p.total) : 0.0;
  std::snprintf(text, sizeof text, "%.0f%%", share * 100.0);
  std::string out = text;
  if (p.bytes < 0 || p.bytesTotal <= 0) return out;
  const std::int32_t bytes = p.bytes < p.bytesTotal ? p.bytes : p.bytesTotal;
  const double kb = bytes / 1024.0, totalKb = p.bytesTotal / 1024.0;
  // Tenths of a kilobyte while they tell something, whole ones beyond.
  if (p.bytesTotal < 100 * 1024)
    std::snprintf(text, sizeof text, " %.1f/%.1f KB", kb, totalKb);
  else
    std::snprintf(text, sizeof text, " %.0f/%.0f KB", kb, totalKb);
  out += text;
  if (bytes > 0 && bytes < p.bytesTotal && p.elapsedMs > 0) {
    // At the rate so far, rounded up to the next second.
    const std::int64_t leftMs = p.elapsedMs * (p.bytesTotal - bytes) / bytes;
    const std::int64_t seconds = (leftMs + 999) / 1000;
    std::snprintf(text, sizeof text, ", %lld:%02lld left", static_cast<long long>(seconds / 60),
                  static_cast<long long>(seconds % 60));
    out += text;
  }
  return out;
}

std::string LogSummary(std::string_view fileName, long long size, int dataCheck, int securityCheck) {
  auto result = [](int r) {
    if (r == 1) return "pass";
    return r == -1 ? "not readable" : "FAIL";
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

int ExitCode(int code) {
  if (code == 0) return 0;
  if (code == 1 || code == 2) return 4;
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
  return text;
}

std::vector<std::string> CompanionArguments(const Settings& settings, std::string_view fileName) {
  std::vector<std::string> args;
  args.push_back("-s" + settings.logDirectory + std::string(fileName));
  if (settings.igcName != "IGC") args.push_back("-n" + settings.igcName);
  if (!settings.logDirectory.empty()) args.push_back("-d" + settings.logDirectory);
  if (settings.displayLevel == kDisplayQuiet) args.push_back("-q ");
  return args;
}

int Main(int argc, char** argv) {
  Session& s = S();
  platform::KeyboardBegin();
  s.optionString = common::BuildOptionString(common::kPullPrefix, argc, argv);
  if (Initialise() == 0) {
    if (Connect() != 0) ListAndTransfer();
  }
  Finish();
  return HandOver();
}

}  // namespace pullvrn
