// Test helper: one of the stand-ins (recorder-sim, vario-sim) started on a
// pseudo-terminal for a test and stopped again. RecorderSim (simrun.h) and
// VarioSim (variorun.h) are this with their program named.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "run.h"

namespace testsupport {

// build/bin/<program> with the given options (and --transcript into a file
// of its own). The device path comes from its "VRN_COM1=..." line. Stopped
// with SIGTERM at the end of its scope.
class StandIn {
 public:
  StandIn(const std::string& program, const std::vector<std::string>& options, int runTimeoutMs);
  ~StandIn();
  StandIn(const StandIn&) = delete;
  StandIn& operator=(const StandIn&) = delete;

  bool ok() const { return !device_.empty(); }
  // The slave's path, for VRN_COM1.
  const std::string& device() const { return device_; }
  // The transcript so far.
  std::string Transcript() const;
  // Environment for a run of the program under test against this stand-in.
  RunOptions Options(const std::string& cwd) const;
  // Sends a signal (SIGUSR1, SIGUSR2) and waits until the transcript shows
  // the stand-in took it (a new NOTE line), at most about 2 s.
  void Signal(int signal);
  // SIGTERM and wait; the exit status (128 + signal when killed).
  int Stop();
  // Everything the stand-in wrote to its standard error.
  std::string Errors() const;
  // Milliseconds from the first NOTE line holding the text until now, at
  // least as long as really passed (the stand-in's clock starts after the
  // fork); -1 when there is no such line.
  long long MsSinceNote(const std::string& containing) const;

 private:
  std::chrono::steady_clock::time_point forked_;
  int pid_ = -1;
  int exitCode_ = -1;
  int runTimeoutMs_;
  TempDir dir_;
  std::string device_;
  std::string transcriptPath_;
};

}  // namespace testsupport
