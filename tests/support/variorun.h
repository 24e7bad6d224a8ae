// Test helper for runs against the stand-in 740 variometer: start vario-sim
// on a pseudo-terminal, signal it (SIGUSR1 pulls it out and plugs it in,
// SIGUSR2 drops the last log) and stop it again.
#pragma once

#include <string>
#include <vector>

#include "run.h"

namespace testsupport {

// build/bin/vario-sim with the given options (and --transcript into a file
// of its own). The device path comes from its "VRN_COM1=..." line. Stopped
// with SIGTERM at the end of its scope.
class VarioSim {
 public:
  explicit VarioSim(const std::vector<std::string>& options);
  ~VarioSim();
  VarioSim(const VarioSim&) = delete;
  VarioSim& operator=(const VarioSim&) = delete;

  bool ok() const { return !device_.empty(); }
  // The slave's path, for VRN_COM1.
  const std::string& device() const { return device_; }
  // The transcript so far.
  std::string Transcript() const;
  // Environment for a run of PULLVRN2 against this stand-in.
  RunOptions Options(const std::string& cwd) const;
  // Sends a signal (SIGUSR1, SIGUSR2) and waits until the transcript shows
  // the stand-in took it (a new NOTE line), at most about 2 s.
  void Signal(int signal);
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

}  // namespace testsupport
