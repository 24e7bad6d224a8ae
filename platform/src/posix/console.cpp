// Console and keyboard on a POSIX terminal (or a pipe on standard input);
// the key queue, the break state and the cleanups are in ../console.cpp.
//
// Keys are read from standard input with poll() and handed to the shared
// key queue, which decodes them into DOS codes.
// Ctrl-C, SIGTERM and SIGHUP are turned into one Escape key through a
// self-pipe that wakes the poll; a second one leaves at once through
// EmergencyExit(). A hang-up also sends what is still written to a terminal
// to /dev/null: that terminal has gone. While a companion runs as a child,
// each of these signals is passed on to it.
#include "platform/console.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <signal.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>

#include "../console_host.h"
#include "child_signals.h"
#include "platform/clock.h"

namespace platform {
namespace console {
namespace {

// State that the signal handlers touch: plain flags and fixed storage only.
termios g_savedTerm{};
volatile sig_atomic_t g_termChanged = 0;  // stdin is in keyboard mode; g_savedTerm holds the old mode
volatile sig_atomic_t g_cursorHidden = 0;
int g_wakeRead = -1, g_wakeWrite = -1;     // self-pipe: a signal wakes KeyWait()
volatile sig_atomic_t g_hungUp = 0;        // SIGHUP came: the terminal is gone
volatile sig_atomic_t g_stdoutTerminal = 0, g_stderrTerminal = 0;  // as found at the start
// The child that the signals are passed on to, the first signal passed on
// and when (MonotonicMs()).
std::atomic<pid_t> g_child{0};
std::atomic<int> g_childSignal{0};
std::atomic<long long> g_childSignalledMs{0};

// State of the main flow only.
bool g_handlersInstalled = false;

void WriteAll(int fd, const char* data, std::size_t n) {
  while (n > 0) {
    ssize_t w = ::write(fd, data, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return;
    data += w;
    n -= static_cast<std::size_t>(w);
  }
}

// Async-signal-safe: puts the terminal back as it was found.
void RestoreTerminal() {
  if (g_termChanged) {
    ::tcsetattr(STDIN_FILENO, TCSANOW, &g_savedTerm);
    g_termChanged = 0;
  }
  if (g_cursorHidden) {
    if (::isatty(STDOUT_FILENO) == 1) WriteAll(STDOUT_FILENO, "\x1b[?25h", 6);
    g_cursorHidden = 0;
  }
}

// Async-signal-safe: the signal goes on to the running child's process group.
void PassOnToChild(int sig) {
  const pid_t child = g_child.load();
  if (child <= 0) return;
  ::kill(-child, sig);
  if (g_childSignal.load() == 0) {
    g_childSignalledMs.store(MonotonicMs());
    g_childSignal.store(sig);
  }
}

// Async-signal-safe: standard output and error that were a terminal write
// to /dev/null from now on.
void SilenceTerminal() {
  const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (null < 0) return;
  if (g_stdoutTerminal) ::dup2(null, STDOUT_FILENO);
  if (g_stderrTerminal) ::dup2(null, STDERR_FILENO);
  ::close(null);
}

void OnBreakSignal(int sig) {
  int saved = errno;
  PassOnToChild(sig);
  if (sig == SIGHUP && !g_hungUp) {
    g_hungUp = 1;
    SilenceTerminal();
  }
  BreakArrived();
  errno = saved;
}

void OnQuitSignal(int) { EmergencyExit(); }

// SIGPIPE: an output stream whose reader has gone. The write that raised
// it fails with EPIPE; the stream writes to /dev/null from now on, and the
// run ends as on a hang-up (once: later writes raise nothing more).
volatile sig_atomic_t g_pipeBroken = 0;

void OnPipeSignal(int) {
  int saved = errno;
  const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (null >= 0) {
    for (int fd : {STDOUT_FILENO, STDERR_FILENO}) {
      pollfd p{fd, POLLOUT, 0};
      if (::poll(&p, 1, 0) == 1 && (p.revents & (POLLERR | POLLHUP))) ::dup2(null, fd);
    }
    ::close(null);
  }
  if (!g_pipeBroken) {
    g_pipeBroken = 1;
    PassOnToChild(SIGHUP);
    BreakArrived();
  }
  errno = saved;
}

void ReadInput() {
  char buf[256];
  ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
  if (n > 0)
    KeyBytesArrived(buf, static_cast<std::size_t>(n));
  else if (n == 0 || (errno != EINTR && errno != EAGAIN))
    KeyInputEnded();
}

void DrainWakePipe() {
  char buf[16];
  while (g_wakeRead >= 0 && ::read(g_wakeRead, buf, sizeof buf) > 0) {
  }
}

}  // namespace

void InstallHandlers() {
  if (g_handlersInstalled) return;
  g_handlersInstalled = true;
  g_stdoutTerminal = ::isatty(STDOUT_FILENO) == 1;
  g_stderrTerminal = ::isatty(STDERR_FILENO) == 1;
  int fds[2];
  if (::pipe(fds) == 0) {
    for (int fd : fds) {
      ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
      ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    }
    g_wakeRead = fds[0];
    g_wakeWrite = fds[1];
  }
  struct sigaction sa {};
  sa.sa_handler = OnBreakSignal;
  sa.sa_flags = SA_RESTART;
  sigemptyset(&sa.sa_mask);
  sigaddset(&sa.sa_mask, SIGINT);
  sigaddset(&sa.sa_mask, SIGTERM);
  sigaddset(&sa.sa_mask, SIGHUP);
  sigaddset(&sa.sa_mask, SIGQUIT);
  sigaddset(&sa.sa_mask, SIGPIPE);
  ::sigaction(SIGINT, &sa, nullptr);
  ::sigaction(SIGTERM, &sa, nullptr);
  // A hang-up ends the run as SIGTERM does (the instrument is released),
  // writing nothing more to the terminal that has gone.
  ::sigaction(SIGHUP, &sa, nullptr);
  // A quit leaves at once, the terminal restored.
  sa.sa_handler = OnQuitSignal;
  ::sigaction(SIGQUIT, &sa, nullptr);
  // A closed output stream never ends the program by its signal.
  sa.sa_handler = OnPipeSignal;
  ::sigaction(SIGPIPE, &sa, nullptr);
}

void RestoreConsole() { RestoreTerminal(); }

void EndChildNow() {
  const pid_t child = g_child.load();
  if (child <= 0) return;
  ::kill(-child, SIGTERM);
  // A moment to remove its temporary file; then the whole group goes.
  constexpr long kEndWaitMs = 300;
  const long long until = MonotonicMs() + kEndWaitMs;
  int status = 0;
  const timespec slice{0, 10 * 1000 * 1000};
  pid_t ended = 0;
  while ((ended = ::waitpid(child, &status, WNOHANG)) == 0 && MonotonicMs() < until) ::nanosleep(&slice, nullptr);
  ::kill(-child, SIGKILL);
  // Reaped here, so that it has gone when the program has.
  const long long reapUntil = MonotonicMs() + 200;
  while (ended == 0 && (ended = ::waitpid(child, &status, WNOHANG)) == 0 && MonotonicMs() < reapUntil)
    ::nanosleep(&slice, nullptr);
  g_child.store(0);
}

[[noreturn]] void EndAtOnce(int code) { ::_exit(code); }

void WakeKeyWait() {
  if (g_wakeWrite >= 0) {
    ssize_t ignored = ::write(g_wakeWrite, "!", 1);
    (void)ignored;
  }
}

void PrepareKeys() {}

void FetchKeys() {}

bool WaitForKeys(long long ms) {
  pollfd fds[2] = {{KeyInputHasEnded() ? -1 : STDIN_FILENO, POLLIN, 0}, {g_wakeRead, POLLIN, 0}};
  int r = ::poll(fds, 2, static_cast<int>(ms));
  if (r < 0) return errno == EINTR;
  if (fds[1].revents & POLLIN) DrainWakePipe();
  if (fds[0].revents & POLLNVAL)
    KeyInputEnded();
  else if (fds[0].revents & (POLLIN | POLLHUP | POLLERR))
    ReadInput();
  return true;
}

}  // namespace console

using namespace console;

bool StdoutIsTerminal() { return ::isatty(STDOUT_FILENO) == 1; }

void ClearScreen() {
  if (!StdoutIsTerminal()) return;
  std::fputs("\x1b[2J\x1b[H", stdout);
  std::fflush(stdout);
}

void GotoXY(int column, int row) {
  if (!StdoutIsTerminal()) return;
  std::printf("\x1b[%d;%dH", row, column);
}

void HideCursor() {
  if (!StdoutIsTerminal()) return;
  std::fputs("\x1b[?25l", stdout);
  g_cursorHidden = 1;
  RegisterAtExit();
}

void ShowCursor() {
  if (!StdoutIsTerminal()) return;
  std::fputs("\x1b[?25h", stdout);
  g_cursorHidden = 0;
}

void KeyboardBegin() {
  InstallHandlers();
  RegisterAtExit();
  if (g_termChanged || ::isatty(STDIN_FILENO) != 1) return;
  termios t{};
  if (::tcgetattr(STDIN_FILENO, &t) != 0) return;
  g_savedTerm = t;
  t.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
  if (::tcsetattr(STDIN_FILENO, TCSANOW, &t) == 0) g_termChanged = 1;
}

void TeletypeWrite(std::string_view text) {
  if (g_hungUp) return;  // no terminal to write to
  const int tty = ::open("/dev/tty", O_WRONLY | O_NOCTTY | O_CLOEXEC);
  std::fflush(stdout);
  WriteAll(tty >= 0 ? tty : STDERR_FILENO, text.data(), text.size());
  if (tty >= 0) ::close(tty);
}

namespace detail {

void InstallBreakHandling() {
  InstallHandlers();
  RegisterAtExit();
}

void SetSignalledChild(pid_t pid) {
  g_child.store(0);
  g_childSignal.store(0);
  g_childSignalledMs.store(0);
  g_child.store(pid);
}

int ChildSignal() { return g_childSignal.load(); }
long long ChildSignalledMs() { return g_childSignalledMs.load(); }

}  // namespace detail
}  // namespace platform
