// Test helpers for runs against the stand-in recorder: start recorder-sim
// on a pseudo-terminal and stop it again, and run a program whose standard
// input stays open so that keys can be typed at chosen moments.
#pragma once

#include <string>
#include <vector>

#include "run.h"

namespace testsupport {

// build/bin/recorder-sim with the given options (and --transcript into a
// file of its own). The device path comes from its "VRN_COM1=..." line.
// Stopped with SIGTERM at the end of its scope.
class RecorderSim {
 public:
  explicit RecorderSim(const std::vector<std::string>& options);
  ~RecorderSim();
  RecorderSim(const RecorderSim&) = delete;
  RecorderSim& operator=(const RecorderSim&) = delete;

  bool ok() const { return !device_.empty(); }
  // The slave's path, for VRN_COM1.
  const std::string& device() const { return device_; }
  // The transcript so far.
  std::string Transcript() const;
  // Environment for a run of PULL-VRN against this stand-in.
  RunOptions Options(const std::string& cwd) const;
  // SIGTERM and wait; the exit status (128 + signal when killed).
  int Stop();
  // Everything the stand-in wrote to its standard error.
  std::string Errors() const;

 private:
  int pid_ = -1;
  int exitCode_ = -1;
  TempDir dir_;
  std::string device_;
  std::string transcriptPath_;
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
