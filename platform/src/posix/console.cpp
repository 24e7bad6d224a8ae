// Console and keyboard on a POSIX terminal (or a pipe on standard input).
//
// Keys are read from standard input with poll(), decoded by DecodeKey()
// into DOS codes and queued; an extended key queues 0 and its scan code.
// Ctrl-C, SIGTERM and SIGHUP are turned into one Escape key through a
// self-pipe that wakes the poll; a second one leaves at once through
// EmergencyExit(). A hang-up also sends what is still written to a terminal
// to /dev/null: that terminal has gone. While a companion runs as a child,
// each of these signals is passed on to it.
#include "platform/console.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <string>

#include "child_signals.h"
#include "platform/clock.h"
#include "platform/keydecode.h"

namespace platform {
namespace {

constexpr int kEscapeWaitMs = 50;  // an ESC with nothing after it this long is Escape
constexpr int kMaxCleanups = 8;
constexpr int kEmergencyExitCode = 16;

// State that the signal handlers touch: plain flags and fixed storage only.
termios g_savedTerm{};
volatile sig_atomic_t g_termChanged = 0;  // stdin is in keyboard mode; g_savedTerm holds the old mode
volatile sig_atomic_t g_cursorHidden = 0;
volatile sig_atomic_t g_breakSignals = 0;  // SIGINT/SIGTERM since the last ClearBreak()
volatile sig_atomic_t g_breakKey = 0;      // an Escape waits to be read
int g_wakeRead = -1, g_wakeWrite = -1;     // self-pipe: a signal wakes KeyWait()
volatile sig_atomic_t g_hungUp = 0;        // SIGHUP came: the terminal is gone
volatile sig_atomic_t g_stdoutTerminal = 0, g_stderrTerminal = 0;  // as found at the start
// The child that the signals are passed on to, the first signal passed on
// and when (MonotonicMs()).
std::atomic<pid_t> g_child{0};
std::atomic<int> g_childSignal{0};
std::atomic<long long> g_childSignalledMs{0};

std::atomic<void (*)()> g_breakHook{nullptr};  // run at each break signal
std::atomic<void (*)()> g_cleanups[kMaxCleanups];
std::atomic<int> g_cleanupCount{0};
std::atomic<bool> g_cleanupsRan{false};
// The DOS critical-error flag, raised from the handler that stands in for
// the DOS one (it may run inside a disk request, as a signal would).
volatile sig_atomic_t g_criticalError = 0;

// State of the main flow only.
bool g_handlersInstalled = false;
bool g_atexitRegistered = false;
bool g_inputEnded = false;      // end of input seen: stdin is never polled again
bool g_inExtended = false;      // the last GetCh() returned 0; its scan code is next
long long g_lastByteMs = 0;     // when the last bytes came in
std::string g_raw;              // bytes read but not yet decoded
std::deque<int> g_keys;         // decoded codes waiting for GetCh()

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

// Async-signal-safe: runs each registered cleanup once per process.
void RunCleanups() {
  if (g_cleanupsRan.exchange(true)) return;
  int n = g_cleanupCount.load();
  if (n > kMaxCleanups) n = kMaxCleanups;
  for (int i = 0; i < n; ++i) {
    void (*f)() = g_cleanups[i].load();
    if (f) f();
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

[[noreturn]] void EmergencyExit() {
  RestoreTerminal();
  RunCleanups();
  ::_exit(kEmergencyExitCode);
}

void OnBreakSignal(int sig) {
  int saved = errno;
  PassOnToChild(sig);
  if (sig == SIGHUP && !g_hungUp) {
    g_hungUp = 1;
    SilenceTerminal();
  }
  if (g_breakSignals > 0) EmergencyExit();
  g_breakSignals = 1;
  g_breakKey = 1;
  if (void (*hook)() = g_breakHook.load()) hook();
  if (g_wakeWrite >= 0) {
    ssize_t ignored = ::write(g_wakeWrite, "!", 1);
    (void)ignored;
  }
  errno = saved;
}

void OnQuitSignal(int) { EmergencyExit(); }

void AtExit() {
  std::fflush(stdout);
  RestoreTerminal();
  RunCleanups();
}

void RegisterAtExit() {
  if (g_atexitRegistered) return;
  g_atexitRegistered = true;
  std::atexit(AtExit);
}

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
  ::sigaction(SIGINT, &sa, nullptr);
  ::sigaction(SIGTERM, &sa, nullptr);
  // A hang-up ends the run as SIGTERM does (the instrument is released),
  // writing nothing more to the terminal that has gone.
  ::sigaction(SIGHUP, &sa, nullptr);
  // A quit leaves at once, the terminal restored.
  sa.sa_handler = OnQuitSignal;
  ::sigaction(SIGQUIT, &sa, nullptr);
}

bool KeyReady() { return g_inExtended || g_breakKey || !g_keys.empty(); }

// Decodes the finished keys in g_raw; 'complete' resolves a pending prefix.
void Pump(bool complete) {
  while (!g_raw.empty()) {
    DecodedKey k = DecodeKey(g_raw, complete);
    if (k.kind == DecodedKey::Kind::Incomplete || k.used == 0) break;
    if (k.kind == DecodedKey::Kind::Key) {
      g_keys.push_back(k.code);
    } else if (k.kind == DecodedKey::Kind::Extended) {
      g_keys.push_back(0);
      g_keys.push_back(k.code);
    }
    g_raw.erase(0, k.used);
  }
}

void ReadInput() {
  char buf[256];
  ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
  if (n > 0) {
    g_raw.append(buf, static_cast<std::size_t>(n));
    g_lastByteMs = MonotonicMs();
  } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
    g_inputEnded = true;
  }
}

void DrainWakePipe() {
  char buf[16];
  while (g_wakeRead >= 0 && ::read(g_wakeRead, buf, sizeof buf) > 0) {
  }
}

}  // namespace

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

void KeyboardEnd() {
  std::fflush(stdout);
  RestoreTerminal();
}

bool KeyWait(int timeoutMs) {
  const long long start = MonotonicMs();
  bool polled = false;  // even a wait of 0 looks once at what has arrived
  for (;;) {
    Pump(false);
    if (KeyReady()) return true;
    long long now = MonotonicMs();
    if (!g_raw.empty() && (g_inputEnded || now - g_lastByteMs >= kEscapeWaitMs)) {
      Pump(true);
      continue;
    }
    long long left = timeoutMs < 0 ? -1 : start + timeoutMs - now;
    if (timeoutMs >= 0 && left <= 0) {
      if (polled) return false;
      left = 0;
    }
    // No key can come any more; waiting for ever would hang.
    if (g_inputEnded && timeoutMs < 0) return false;
    long long wait = left;
    if (!g_raw.empty()) {
      long long escape = g_lastByteMs + kEscapeWaitMs - now;
      if (wait < 0 || escape < wait) wait = escape;
    }
    pollfd fds[2] = {{g_inputEnded ? -1 : STDIN_FILENO, POLLIN, 0}, {g_wakeRead, POLLIN, 0}};
    int r = ::poll(fds, 2, static_cast<int>(wait));
    polled = true;
    if (r < 0) {
      if (errno == EINTR) continue;
      return KeyReady();
    }
    if (fds[1].revents & POLLIN) DrainWakePipe();
    if (fds[0].revents & POLLNVAL)
      g_inputEnded = true;
    else if (fds[0].revents & (POLLIN | POLLHUP | POLLERR))
      ReadInput();
  }
}

int GetCh() {
  if (g_inExtended) {
    g_inExtended = false;
    if (!g_keys.empty()) {
      int scanCode = g_keys.front();
      g_keys.pop_front();
      return scanCode;
    }
  }
  if (!KeyReady()) {
    KeyWait(0);
    // An ESC just read may start a sequence: give it its time to finish.
    if (!KeyReady() && !g_raw.empty()) KeyWait(kEscapeWaitMs + 1);
  }
  if (g_breakKey) {
    g_breakKey = 0;
    return 27;
  }
  if (g_keys.empty()) return -1;
  int code = g_keys.front();
  g_keys.pop_front();
  g_inExtended = code == 0;
  return code;
}

bool BreakRequested() { return g_breakSignals > 0; }

void ClearBreak() {
  g_breakKey = 0;
  g_breakSignals = 0;
}

void SetCriticalError(bool raised) { g_criticalError = raised ? 1 : 0; }

bool CriticalErrorRaised() { return g_criticalError != 0; }

BreakHook SetBreakHook(BreakHook hook) {
  InstallHandlers();
  return g_breakHook.exchange(hook);
}

void AtEmergencyExit(void (*cleanup)()) {
  if (!cleanup) return;
  int i = g_cleanupCount.load();
  if (i >= kMaxCleanups) return;
  g_cleanups[i].store(cleanup);
  g_cleanupCount.store(i + 1);
  RegisterAtExit();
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
