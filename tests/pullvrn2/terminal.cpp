/*
 * Runs a program in a private tmux server and handles it as a user would, by keys, window size and
 * what the screen shows. Terminal's methods go through Tmux, which adds the socket name and hands
 * a command line to Capture. Nothing reports changes by itself, so WaitFor and WaitExit poll fresh
 * copies of the screen until a text appears or time runs out.
 */
#include "terminal.h"

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <thread>

namespace pullvrn2test {
namespace {

using Clock = std::chrono::steady_clock;

long long MsSince(Clock::time_point t) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count();
}

// A command that can't be started gives the same empty string as one that prints nothing; the exit
// status is dropped.
std::string Capture(const std::string& command) {
  std::string out;
  FILE* p = ::popen(command.c_str(), "r");
  if (!p) return out;
  char buf[4096];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  ::pclose(p);
  return out;
}

}  // namespace

// Nothing is special inside single quotes, so a quote in the text has to close them, add an
// escaped quote and open them again: it's becomes 'it'\''s'.
std::string Quote(const std::string& text) {
  std::string q = "'";
  for (char c : text) {
    if (c == '\'')
      q += "'\\''";
    else
      q += c;
  }
  return q + "'";
}

int Commands(const testsupport::VarioSim& sim, const std::string& containing) {
  std::istringstream in(sim.Transcript());
  std::string line;
  int n = 0;
  while (std::getline(in, line))
    if (line.rfind("RX", 0) == 0 && line.find(containing) != std::string::npos) ++n;
  return n;
}

bool TmuxAvailable() { return ::system("tmux -V >/dev/null 2>&1") == 0; }

Terminal::Terminal(const std::string& command, const std::string& cwd) : Terminal(command, cwd, 80, 25) {}

Terminal::Terminal(const std::string& command, const std::string& cwd, int columns, int rows) {
  static int serial = 0;
  // The process id keeps test programs running side by side apart, the counter the terminals
  // within one of them.
  socket_ = "pullvrn2-" + std::to_string(::getpid()) + "-" + std::to_string(++serial);
  // The shell stays after the program, so that the terminal's state at its
  // end (the cursor) can still be read, and prints its exit status.
  Tmux("-f /dev/null new-session -d -x " + std::to_string(columns) + " -y " + std::to_string(rows) + " -c " +
       Quote(cwd) + " " +
       Quote(command + "; echo \"[exit $?]\"; sleep 120"));
}

Terminal::~Terminal() { Tmux("kill-server"); }

// Returns without waiting for the program to redraw; follow it with WaitFor before reading rows.
void Terminal::Resize(int columns, int rows) const {
  Tmux("resize-window -x " + std::to_string(columns) + " -y " + std::to_string(rows));
}

// The arguments reach /bin/sh as they stand, so callers must Quote free text. Errors are
// discarded, and a failed call usually shows only as empty output.
std::string Terminal::Tmux(const std::string& args) const {
  return Capture("tmux -L " + socket_ + " " + args + " 2>/dev/null");
}

void Terminal::Keys(const std::vector<std::string>& keys) const {
  for (const std::string& k : keys) {
    Tmux("send-keys " + Quote(k));
    // One key at a time, as fingers type them.
    std::this_thread::sleep_for(std::chrono::milliseconds(120));
  }
}

std::vector<std::string> Terminal::Screen() const {
  std::istringstream in(Tmux("capture-pane -p"));
  std::vector<std::string> rows;
  std::string line;
  while (std::getline(in, line)) {
    while (!line.empty() && line.back() == ' ') line.pop_back();
    rows.push_back(line);
  }
  // A window of 14 rows gives empty rows 15 to 25, and a taller one is cut. Row may therefore
  // index 1 to 25 even when tmux returned nothing.
  rows.resize(25);
  return rows;
}

std::string Terminal::Row(int row) const { return Screen()[static_cast<std::size_t>(row - 1)]; }

bool Terminal::WaitFor(const std::string& text, int timeoutMs) const {
  const auto start = Clock::now();
  for (;;) {
    // Rows are searched one by one, so a text wrapped over two rows is not found. The screen is
    // read at least once, whatever the timeout.
    for (const std::string& r : Screen())
      if (r.find(text) != std::string::npos) return true;
    if (MsSince(start) > timeoutMs) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

int Terminal::WaitExit(int timeoutMs) const {
  const auto start = Clock::now();
  for (;;) {
    for (const std::string& r : Screen()) {
      const std::size_t at = r.find("[exit ");
      // Skips the six characters of "[exit "; atoi then stops at the bracket, so "[exit 3]" gives
      // 3.
      if (at != std::string::npos) return std::atoi(r.c_str() + at + 6);
    }
    if (MsSince(start) > timeoutMs) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

void Terminal::SignalProgram(int signal) const {
  // The pane's process is the shell, so the program is looked up as its child. Call this while the
  // program runs: afterwards the shell's child is the sleep.
  const std::string shell = Tmux("display-message -p '#{pane_pid}'");
  const int pid = std::atoi(Capture("pgrep -P " + std::to_string(std::atoi(shell.c_str()))).c_str());
  // A pid of 0 would send the signal to the test's own process group.
  if (pid > 0) ::kill(pid, signal);
}

bool Terminal::CursorVisible() const { return Tmux("display-message -p '#{cursor_flag}'").rfind("1", 0) == 0; }

}  // namespace pullvrn2test
