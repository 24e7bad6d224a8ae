// Test helpers for PULLVRN2: what the stand-in variometer was asked, and a
// real terminal (tmux, 80x25) to run the program in and read its screen.
#pragma once

#include <string>
#include <vector>

#include "run.h"
#include "variorun.h"

namespace pullvrn2test {

// Lines of the stand-in's transcript that begin with "RX" (commands it
// received) and hold the text.
int Commands(const testsupport::VarioSim& sim, const std::string& containing);

// A tmux server of its own with one 80x25 window running a command (a
// /bin/sh command line); after it ends the shell prints "[exit N]" and
// waits, so that the terminal's state can still be read.
class Terminal {
 public:
  Terminal(const std::string& command, const std::string& cwd);
  // The same in a window of that many columns and rows.
  Terminal(const std::string& command, const std::string& cwd, int columns, int rows);
  ~Terminal();
  // Makes the window that size, as a pilot drags its corner.
  void Resize(int columns, int rows) const;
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
  // Sends a signal to the program the shell started.
  void SignalProgram(int signal) const;

 private:
  std::string Tmux(const std::string& args) const;
  std::string socket_;
};

bool TmuxAvailable();
// Single-quoted for /bin/sh.
std::string Quote(const std::string& text);

}  // namespace pullvrn2test
