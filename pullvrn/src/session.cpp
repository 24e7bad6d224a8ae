// PULL-VRN's run state: option parsing, messages, the interruption check
// and the progress.
#include "pullvrn/session.h"

#include "common/common.h"
#include "logformat/decimal.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/usage.h"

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
    // The shown form goes through NormaliseDirectory; the other keeps the letters as typed and
    // only loses end blanks and gains a closing backslash.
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

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// What the value of a switch is, by its key letter; nullptr for -q.
const char* ValueName(char key) {
  switch (key) {
    case 'D': return "folder";
    case 'N': return "name";
    case 'O': return "value";
    case 'P': return "port";
    default: return nullptr;
  }
}

// Tells whether a word has a meaning in its place. It expects upper case, and a leading digit
// counts only for the first word, the log count.
bool Counts(std::string_view upper, bool first) {
  if (upper.starts_with("DISP")) return true;
  if (upper.size() >= 2 && upper[0] == '-' && std::string_view("QPDON").find(upper[1]) != std::string_view::npos)
    return true;
  return first && !upper.empty() && IsDigit(upper[0]);
}

}  // namespace

// Returns the message for the first word that has no meaning, or nothing when the command line can
// be run.
std::optional<std::string> StrayWord(const std::vector<std::string>& args) {
  // A request for help or the version wins over stray words anywhere on the line, so this pass
  // over all words comes first.
  for (const std::string& a : args) {
    const std::string upper = common::UpperAscii(a);
    if (a.find('?') != std::string::npos || upper == "-H" || upper == "--HELP" || upper == "--VERSION")
      return std::nullopt;
  }
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& word = args[i];
    const std::string upper = common::UpperAscii(word);
    if (Counts(upper, i == 0)) continue;
    // Catches a value split from its switch by a blank: in "-p 2" the word "2" doesn't count, and
    // the word before it is a bare "-P", so the message names a port.
    if (i > 0) {
      const std::string before = common::UpperAscii(args[i - 1]);
      if (before.size() == 2 && before[0] == '-')
        if (const char* what = ValueName(before[1])) return platform::BlankValueText(args[i - 1], what, word);
      if (before == "DISP" || before == "DISP=") return platform::BlankValueText(args[i - 1], "level", word);
    }
    if (!word.empty() && word[0] == '-')
      return "Unknown switch: " + platform::Printable(word) + " (PULL-VRN -? lists the switches)";
    if (!word.empty() && IsDigit(word[0])) {
      // A digit word gets here only from the second place on. After "3", a "5" is a second count;
      // "-p2 3" instead gets the proposal "PULL-VRN 3 -p2".
      if (Counts(common::UpperAscii(args[0]), true) && IsDigit(args[0][0]))
        return "Only the first word is the log count: " + platform::Printable(word);
      std::string form = "PULL-VRN " + platform::Printable(word);
      for (std::size_t j = 0; j < args.size(); ++j)
        if (j != i) form += " " + platform::Printable(args[j]);
      return "The log count comes first: " + form;
    }
    return "Not an argument: \"" + platform::Printable(word) + "\" (arguments begin with a hyphen, as in -dflights)";
  }
  return std::nullopt;
}

// Without a separate typed string, the log folder is taken from the same text as the other
// options.
Settings ParseOptions(std::string_view options, std::string_view currentDirectory) {
  return ParseOptions(options, options, currentDirectory);
}

Settings ParseOptions(std::string_view options, std::string_view typed, std::string_view currentDirectory) {
  Settings st;
  st.portNumber = 1;
  st.maximumLogs = 0;
  st.igcName = "IGC";
  st.displayLevel = 0;
  // Tested before the single "?", which would match here too. Each help or version return leaves
  // the remaining options unread.
  if (options.find("??") != std::string_view::npos) {
    st.displayLevel = kDisplayHelpShort;
    return st;
  }
  if (options.find('?') != std::string_view::npos) {
    st.displayLevel = kDisplayHelp;
    return st;
  }
  // The switches both worlds know.
  if (options.find("/--HELP/") != std::string_view::npos || options.find("/-H/") != std::string_view::npos) {
    st.displayLevel = kDisplayHelp;
    st.longHelp = true;
    return st;
  }
  if (options.find("/--VERSION/") != std::string_view::npos) {
    st.version = true;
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
  // Read after DISP, so -Q wins over any display level given there.
  if (common::OptionValue(value, options, "-Q")) st.displayLevel = 0;
  long maximum = 0;
  if (common::OptionValue(value, options, "LOG/")) maximum = DecimalValue(value);
  // Limited before the cast, since 40000 would not fit 16 bits and would turn negative. No count,
  // or one below 1, means one log.
  st.maximumLogs = static_cast<std::int16_t>(maximum < 1 ? 1 : (maximum > 32767 ? 32767 : maximum));
  if (common::OptionValue(value, options, "-P")) {
    if (value == "ANY") {
      st.scanAllPorts = true;
    } else {
      std::string_view v = value;
      // Both "-P3" and "-PCOM3" leave "3" to be read; the number is then kept within 1 to
      // kPortMax.
      if (v.substr(0, 3) == "COM") v.remove_prefix(3);
      long port = DecimalValue(v);
      st.portNumber = static_cast<std::int16_t>(port < 1 ? 1 : (port > kPortMax ? kPortMax : port));
    }
  }
  if (common::OptionValue(value, options, "-D")) {
    st.logDirectory = LogDirectoryOf(value, currentDirectory, true);
    // Refills value with the folder as typed, so logDirectory has to be built before this.
    // logDirectory is for display, while logFolder is what file paths are built from.
    common::TypedOptionValue(value, options, typed, "-D");
    st.logFolder = LogDirectoryOf(value, currentDirectory, false);
  }
  if (common::OptionValue(value, options, "-O"))
    st.overwrite = !(!value.empty() && (value[0] == '0' || value[0] == 'N'));
  // An empty value leaves igcName empty, and HandOver then starts no conversion.
  if (common::OptionValue(value, options, "-N")) {
    char name[kIgcNameMax + 1];
    common::CopyText(name, value.c_str(), kIgcNameMax);
    st.igcName = name;
  }
  return st;
}

// Info only shows its text. Any other code is also recorded: firstError keeps the first failure of
// the run, from which the exit code comes, and later ones don't replace it.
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
  // Set after Report so that it replaces whatever level stood there, also one left by an earlier
  // failure; firstError still names that earlier failure.
  s.abortLevel = 2;
}

// On true the interruption is already reported and recorded, so the caller only has to stop.
bool CheckInterrupt(Session& s, Reporter& reporter, int tenths) {
  if (!reporter.EscapeTyped(tenths)) return false;
  Interrupt(s, reporter);
  return true;
}

void StepProgress(Session& s, Reporter& reporter) {
  Progress& p = s.progress;
  ++p.counter;
  // The total grows with the counter, so the share shown can't pass 100%: an eleventh step of ten
  // makes it 11 of 11.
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
