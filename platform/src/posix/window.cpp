// The terminal window's size and its changes (SIGWINCH) on POSIX.
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "platform/console.h"

namespace platform {
namespace {

volatile sig_atomic_t g_resized = 0;
bool g_watching = false;

void OnWindowChange(int) { g_resized = 1; }

}  // namespace

std::optional<WindowSize> TerminalSize() {
  if (::isatty(STDOUT_FILENO) != 1) return std::nullopt;
  winsize w{};
  if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &w) != 0 || w.ws_col == 0 || w.ws_row == 0) return std::nullopt;
  return WindowSize{w.ws_col, w.ws_row};
}

void WatchWindowSize() {
  if (g_watching) return;
  g_watching = true;
  struct sigaction sa {};
  sa.sa_handler = OnWindowChange;
  // Calls under way go on (a wait on the device or the keyboard ends
  // early at the most, and looks again).
  sa.sa_flags = SA_RESTART;
  sigemptyset(&sa.sa_mask);
  ::sigaction(SIGWINCH, &sa, nullptr);
}

bool WindowResized() {
  if (g_resized == 0) return false;
  g_resized = 0;
  return true;
}

}  // namespace platform
