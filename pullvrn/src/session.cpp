// PULL-VRN's run state: option parsing, messages, the interruption check
// and the progress.
#include "pullvrn/session.h"

#include "common/common.h"
#include "logformat/decimal.h"
#include "platform/clock.h"

namespace pullvrn {
namespace {

// Option values are read as the DOS run-time library read them.
long DecimalValue(std::string_view text) {
  return static_cast<long>(logformat::ReadDecimal(text, logformat::DecimalRule::Options));
}

// The log directory of a "-D" value: blanks at its end dropped, upper-cased
// when shown (NormaliseDirectory), a relative one below the current
// directory.
std::string LogDirectoryOf(std::string dir, std::string_view currentDirectory, bool shown) {
  // As NormaliseDirectory, without the upper-casing for the folder as typed.
  auto normalise = [shown](std::string& path) {
    if (shown) {
      common::NormaliseDirectory(path);
      return;
    }
    while (path.size() > 1 && path.back() == ' ') path.pop_back();
    if (!path.empty() && path.back() != '\\') path += '\\';
  };
  normalise(dir);
  if (!dir.empty() && !(dir.size() > 1 && dir[1] == ':')) {
    std::string base(currentDirectory);
    normalise(base);
    if (dir[0] == '\\') {
      // Replaces everything after a drive prefix; the host has none.
      if (base.size() >= 2 && base[1] == ':')
        dir = base.substr(0, 2) + dir;
    } else {
      dir = base + dir;
    }
  }
  return dir;
}

}  // namespace

Settings ParseOptions(std::string_view options, std::string_view currentDirectory) {
  return ParseOptions(options, options, currentDirectory);
}

Settings ParseOptions(std::string_view options, std::string_view typed, std::string_view currentDirectory) {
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
      st.portNumber = static_cast<std::int16_t>(port < 1 ? 1 : (port > kPortMax ? kPortMax : port));
    }
  }
  if (common::OptionValue(value, options, "-D")) {
    st.logDirectory = LogDirectoryOf(value, currentDirectory, true);
    common::TypedOptionValue(value, options, typed, "-D");
    st.logFolder = LogDirectoryOf(value, currentDirectory, false);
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

void Report(Session& s, Reporter& reporter, Code code, std::string_view text) {
  if (code != Code::Info) {
    const bool first = s.firstError == Code::Info;
    if (first) s.firstError = code;
    // A failure stops the run where it stands, also one after a failed log
    // that the run went on from (ListAndTransfer).
    if (first || s.abortLevel == 0) s.abortLevel = static_cast<std::int16_t>(code);
  }
  reporter.Message(code, text);
}

void Interrupt(Session& s, Reporter& reporter) {
  if (reporter.StatusPending()) reporter.Status("interrupted\n");
  Report(s, reporter, Code::Interrupted, "Program interrupted");
  s.abortLevel = 2;
}

bool CheckInterrupt(Session& s, Reporter& reporter, int tenths) {
  if (!reporter.EscapeTyped(tenths)) return false;
  Interrupt(s, reporter);
  return true;
}

void StepProgress(Session& s, Reporter& reporter) {
  Progress& p = s.progress;
  ++p.counter;
  if (p.counter > p.total) p.total = p.counter;
  ProgressFigures figures;
  figures.counter = p.counter;
  figures.total = p.total;
  figures.bytes = p.bytes;
  figures.bytesTotal = p.bytesTotal;
  figures.elapsedMs = static_cast<std::int64_t>(platform::Millis() - p.startMs);
  reporter.Progress(figures);
}

}  // namespace pullvrn
