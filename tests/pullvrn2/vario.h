// Test helpers for PULLVRN2: the stand-in variometer on a pseudo-terminal,
// and a real terminal (tmux, 80x25) to run the program in and read its
// screen from.
#pragma once

#include <string>
#include <vector>

#include "run.h"

namespace pullvrn2test {

// build/bin/vario-sim with the given options (and --transcript into a
// file of its own); the device from its "VRN_COM1=..." line. Stopped with
// SIGTERM at the end of its scope.
class VarioSim {
 public:
  explicit VarioSim(const std::vector<std::string>& options);
  ~VarioSim();
  VarioSim(const VarioSim&) = delete;
  VarioSim& operator=(const VarioSim&) = delete;

  bool ok() const { return !device_.empty(); }
  const std::string& device() const { return device_; }
  std::string Transcript() const;
  // Lines of the transcript that begin with "RX" and hold the text.
  int Commands(const std::string& containing) const;
  void Signal(int signal) const;
  int Stop();

 private:
  int pid_ = -1;
  int exitCode_ = -1;
  testsupport::TempDir dir_;
  std::string device_;
  std::string transcriptPath_;
};

// A tmux server of its own with one 80x25 window running a command (a
// /bin/sh command line); after it ends the shell prints "[exit N]" and
// waits, so that the terminal's state can still be read.
class Terminal {
 public:
  Terminal(const std::string& command, const std::string& cwd);
  ~Terminal();
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;

  // Keys as tmux names them ("Up", "Down", "Enter", "Escape", "x").
  void Keys(const std::vector<std::string>& keys) const;
  // The 25 rows, trailing blanks removed; Row(1) is the top row.
  std::vector<std::string> Screen() const;
  std::string Row(int row) const;
  // Waits until the screen holds the text (true) or timeoutMs passed.
  bool WaitFor(const std::string& text, int timeoutMs = 20000) const;
  // Waits until the program has ended; its exit status, or -1.
  int WaitExit(int timeoutMs = 20000) const;
  bool CursorVisible() const;

 private:
  std::string Tmux(const std::string& args) const;
  std::string socket_;
};

bool TmuxAvailable();
// Single-quoted for /bin/sh.
std::string Quote(const std::string& text);

}  // namespace pullvrn2test
