// How PULL-VRN tells the pilot what happens: the one way out for the
// link, the log directory and the transfer. Messages (each with its code),
// plain text, the status line after the current line, the progress of a
// transfer and the check for an interruption from the keyboard. The run
// flow picks the console reporter, or the quiet one for -q.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "common/options.h"

namespace pullvrn {

// What a message says of the run. The first one that is not Info is the
// run's first error, which decides its exit code.
enum class Code : std::int16_t {
  Info = 0,
  NoLogs = 1,               // "No logs are available for transfer"
  NoneTransferred = 2,      // "No logs transferred"
  Communication = 3,        // no connection, a failed transfer, a kept file
  PathNotFound = 4,         // the -d path
  FileError = 5,            // a log file that could not be opened or written
  Interrupted = 6,          // "Program interrupted"
  CompanionNotStarted = 7,  // MAKE-VRN could not be started
  Usage = 8,                // a word of the command line that would be ignored
};

// What the status line shows of a transfer's progress: the percentage of
// the steps and, while the log data come in, the kilobytes received of the
// total and the time left, e.g. "57% 23.0/40.3 KB, 0:14 left". Short
// enough to stay on the transfer line of an 80-column screen.
struct ProgressFigures {
  std::int32_t counter = 0;
  std::int32_t total = 0;
  std::int32_t bytes = -1;       // -1: no log data download figures
  std::int32_t bytesTotal = 0;
  std::int64_t elapsedMs = 0;    // since the log data download began
};
std::string ProgressText(const ProgressFigures& figures);

class Reporter {
 public:
  virtual ~Reporter() = default;
  // A message line: "\n  " and the text.
  virtual void Message(Code code, std::string_view text) = 0;
  // Text as it stands (the log list, the recorder's identification).
  virtual void Text(std::string_view text) = 0;
  // The status line: a text that stands after the current line until the
  // next replaces it; one that ends in a control character (the final
  // word, "complete\n") stays and ends the line.
  virtual void Status(std::string_view text) = 0;
  // What the status line shows stays there as part of the line.
  virtual void KeepStatus() = 0;
  // A status text stands that a final word should end.
  virtual bool StatusPending() const = 0;
  virtual void Progress(const ProgressFigures& figures) = 0;
  // Waits up to tenths x 100 ms for a key (0: only a key already typed)
  // and takes it: true when it is Escape (or a Ctrl-C).
  virtual bool EscapeTyped(int tenths) = 0;
  // Trouble with a port (one that would not open, a fallback to a fixed
  // port): a whole line on the error stream. Nothing by default.
  virtual void PortTrouble(std::string_view line) { (void)line; }
};

// The keys typed at the console, in order.
class Keyboard {
 public:
  bool EscapeTyped(int tenths);

 private:
  common::KeyQueue queue_{common::KeySource{&KeyWait, &GetKey}};
  static bool KeyWait(int timeoutMs);
  static int GetKey();
};

// Standard output. On a terminal the status line is erased and rewritten
// in place; redirected to a file or a pipe only its final words are
// written, so the output is plain lines.
class ConsoleReporter : public Reporter {
 public:
  void Message(Code code, std::string_view text) override;
  void Text(std::string_view text) override;
  void Status(std::string_view text) override;
  void KeepStatus() override;
  bool StatusPending() const override;
  void Progress(const ProgressFigures& figures) override;
  bool EscapeTyped(int tenths) override { return keyboard_.EscapeTyped(tenths); }
  void PortTrouble(std::string_view line) override;

 private:
  common::StatusLine status_{stdout};
  Keyboard keyboard_;
};

// Nothing on the screen; Escape still interrupts.
class QuietReporter : public Reporter {
 public:
  void Message(Code, std::string_view) override {}
  void Text(std::string_view) override {}
  void Status(std::string_view) override {}
  void KeepStatus() override {}
  bool StatusPending() const override { return false; }
  void Progress(const ProgressFigures&) override {}
  bool EscapeTyped(int tenths) override { return keyboard_.EscapeTyped(tenths); }
  void PortTrouble(std::string_view) override {}

 private:
  Keyboard keyboard_;
};

}  // namespace pullvrn
