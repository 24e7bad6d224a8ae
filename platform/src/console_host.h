// Between the console's shared part (console.cpp: the key queue, the wait
// for a key, the break state and the emergency exit) and the host's own
// (posix/console.cpp, win32/console.cpp: the terminal or console, the
// signals or control events, the input handles).
#pragma once

#include <cstddef>

namespace platform::console {

// ---- Given by the host ------------------------------------------------------

// Puts the terminal or console back as it was found (mode, cursor). Runs
// from a signal handler too on POSIX: async-signal-safe there.
void RestoreConsole();
// Installs the break handling (signals, control handler); once.
void InstallHandlers();
// Ends the process at once with the code, running nothing more.
[[noreturn]] void EndAtOnce(int code);
// Wakes a WaitForKeys() that sleeps (called where a break arrives).
void WakeKeyWait();
// Sets up what keys are read from; runs before every wait for keys.
void PrepareKeys();
// Takes, without waiting, what has arrived from where keys come from and
// hands it on through KeyBytesArrived(), QueueKey() or KeyInputEnded().
void FetchKeys();
// Sleeps up to ms milliseconds (below 0: without limit) until keys may
// have arrived or WakeKeyWait() was called, taking what came. False when
// the wait itself failed and no key can be waited for.
bool WaitForKeys(long long ms);

// The child that signals are passed on to (a conversion), and its
// process group, ended before the program ends at once: asked to end, then
// killed when it has not ended within a moment. Async-signal-safe.
void EndChildNow();

// ---- Given by the shared part ----------------------------------------------

// Bytes from a terminal or a pipe, decoded into keys as they complete.
void KeyBytesArrived(const char* data, std::size_t n);
// A decoded key (an extended key: QueueKey(0), then its scan code).
void QueueKey(int code);
// No key can come any more (end of input, or input that cannot be read).
void KeyInputEnded();
bool KeyInputHasEnded();
// A Ctrl-C, Ctrl-Break or ending signal: the first is an Escape key and
// runs the break hook, a second leaves at once through EmergencyExit().
void BreakArrived();
// Ends the running child and its process group, restores the console,
// runs the cleanups and ends with code 16.
[[noreturn]] void EmergencyExit();
// True once EmergencyExit() has begun: cleanups that run only when the
// program ends at once (not at a normal exit) look here.
bool EndingAtOnce();
// The restore and the cleanups registered with atexit(); once.
void RegisterAtExit();

}  // namespace platform::console
