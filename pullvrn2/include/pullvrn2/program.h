// PULLVRN2's run: command line, start-up, the main loop of the screen, the
// unattended run, the debug file and the exit code.
#pragma once

#include <string>
#include <vector>

#include "pullvrn2/transfer.h"

namespace pullvrn2 {

class Link;

// The unattended run's reporter: prints nothing, remembers failures.
class QuietReporter : public Reporter {
 public:
  void Status(const std::string&) override {}
  void Progress(int, int) override {}
  void TransferResult(Result code) override {
    if (code < 0) failed_ = true;
  }
  bool failed() const { return failed_; }

 private:
  bool failed_ = false;
};

// The unattended run on an open link: every log not yet on disk (every
// log with -o). The exit code: 16 when the instrument could not be
// identified or listed or is not a 740, a file could not be created, or
// any transfer failed; else 0. A device that has gone ends the run at
// once; after a transfer that failed because the instrument stopped
// answering, one ping decides whether the next log is tried.
int RunQuiet(const Settings& settings, Link& link, bool (*interrupted)());

// The whole program; the exit code.
int Main(const std::vector<std::string>& args);

}  // namespace pullvrn2
