// Test helpers for runs against the stand-in recorder: start recorder-sim
// on a pseudo-terminal and stop it again, and run a program whose standard
// input stays open so that keys can be typed at chosen moments.
#pragma once

#include <string>
#include <vector>

#include "run.h"
#include "standin.h"

namespace testsupport {

// The stand-in recorder (standin.h); runs of PULL-VRN against it may take
// up to 2 minutes.
class RecorderSim : public StandIn {
 public:
  explicit RecorderSim(const std::vector<std::string>& options) : StandIn("recorder-sim", options, 120000) {}
};

// A key typed once the program's standard output holds 'after' (from the
// previous key's moment on), then 'delayMs' later; with 'signal' set, that
// signal is sent to the program instead.
struct TimedKey {
  std::string after;
  std::string bytes;
  int delayMs = 0;
  int signal = 0;
};

// As Run(), with standard input a pipe that stays open until the program
// ends (options.input is ignored) and the keys written at their moments.
RunResult RunWithKeys(const std::vector<std::string>& argv, const RunOptions& options,
                      const std::vector<TimedKey>& keys);

// Count of the lines of a transcript that begin with prefix ("RX", "TX").
int CountLines(const std::string& transcript, const std::string& prefix, const std::string& containing = "");

}  // namespace testsupport
