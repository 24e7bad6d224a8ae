// The console's part that is the same on every host: the queue of DOS key
// codes (bytes decoded by DecodeKey(); an extended key queues 0 and its
// scan code), the wait for a key with the Escape timing, the break state,
// the critical-error flag and the cleanups of the emergency exit. What
// the host does (the terminal or console, its signals or control events,
// reading and waiting) is in posix/ or win32/ through console_host.h.
#include "platform/console.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <string>

#include "console_host.h"
#include "platform/clock.h"
#include "platform/keydecode.h"

namespace platform {
namespace console {
namespace {

constexpr int kEscapeWaitMs = 50;  // an ESC with nothing after it this long is Escape
constexpr int kMaxCleanups = 8;
constexpr int kEmergencyExitCode = 16;

// State that the signal handlers (POSIX) or the control handler's thread
// (Win32) touch: lock-free atomics and fixed storage only.
std::atomic<int> g_breakSignals{0};   // breaks since the last ClearBreak()
std::atomic<bool> g_breakKey{false};  // an Escape waits to be read
std::atomic<void (*)()> g_breakHook{nullptr};  // run at each break
std::atomic<void (*)()> g_cleanups[kMaxCleanups];
std::atomic<int> g_cleanupCount{0};
std::atomic<bool> g_cleanupsRan{false};
std::atomic<bool> g_endingAtOnce{false};
// The DOS critical-error flag, raised from the handler that stands in for
// the DOS one (it may run inside a disk request, as a signal would).
std::atomic<bool> g_criticalError{false};

// State of the main flow only.
bool g_atexitRegistered = false;
bool g_inputEnded = false;   // no key can come any more
bool g_inExtended = false;   // the last GetCh() returned 0; its scan code is next
long long g_lastByteMs = 0;  // when the last bytes came in
std::string g_raw;           // bytes read but not yet decoded
std::deque<int> g_keys;      // decoded codes waiting for GetCh()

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

void AtExit() {
  std::fflush(stdout);
  RestoreConsole();
  RunCleanups();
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

}  // namespace

void KeyBytesArrived(const char* data, std::size_t n) {
  if (n == 0) return;
  g_raw.append(data, n);
  g_lastByteMs = MonotonicMs();
}

void QueueKey(int code) { g_keys.push_back(code); }

void KeyInputEnded() { g_inputEnded = true; }

bool KeyInputHasEnded() { return g_inputEnded; }

void BreakArrived() {
  if (g_breakSignals.load() > 0) EmergencyExit();
  g_breakSignals = 1;
  g_breakKey = true;
  if (void (*hook)() = g_breakHook.load()) hook();
  WakeKeyWait();
}

[[noreturn]] void EmergencyExit() {
  g_endingAtOnce = true;
  // No child outlives the run, and nothing it would still write lands.
  EndChildNow();
  RestoreConsole();
  RunCleanups();
  EndAtOnce(kEmergencyExitCode);
}

bool EndingAtOnce() { return g_endingAtOnce.load(); }

void RegisterAtExit() {
  if (g_atexitRegistered) return;
  g_atexitRegistered = true;
  std::atexit(AtExit);
}

}  // namespace console

using namespace console;

void KeyboardEnd() {
  std::fflush(stdout);
  RestoreConsole();
}

bool KeyWait(int timeoutMs) {
  PrepareKeys();
  const long long start = MonotonicMs();
  bool polled = false;  // even a wait of 0 looks once at what has arrived
  for (;;) {
    FetchKeys();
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
    const bool waited = WaitForKeys(wait);
    polled = true;
    if (!waited) return KeyReady();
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
  if (g_breakKey.exchange(false)) return 27;
  if (g_keys.empty()) return -1;
  int code = g_keys.front();
  g_keys.pop_front();
  g_inExtended = code == 0;
  return code;
}

bool BreakRequested() { return g_breakSignals.load() > 0; }

void ClearBreak() {
  g_breakKey = false;
  g_breakSignals = 0;
}

void SetCriticalError(bool raised) { g_criticalError = raised; }

bool CriticalErrorRaised() { return g_criticalError.load(); }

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

}  // namespace platform
