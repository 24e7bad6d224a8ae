// Between the files' shared part (files.cpp) and the host's own
// (posix/files.cpp, win32/files.cpp): the table of temporary files that
// the emergency exit and exit() remove, and their names.
#pragma once

#include <string>

namespace platform::files {

// ---- Given by the shared part ----------------------------------------------

// A free slot of the table for the host path, or -1 (none free, or the
// path too long). The caller holds the host's guard of the table (the
// ending signals held back, or its lock). The first call registers
// RemoveTemporariesNow() with AtEmergencyExit() (it also runs at exit()).
int RememberTemp(const std::string& host);
// Frees the slot (-1: none); the caller holds the guard.
void ForgetTemp(int slot);
// Removes every file in the table with RemoveHostPathNow() and frees its
// slot; takes no lock (async-signal-safe).
void RemoveTempsNow();

// Six letters and digits for a temporary name, from the attempt, the
// monotonic clock, the process's number and a second clock of the host's,
// so that they differ from call to call and process to process.
std::string TempSuffix(int attempt, unsigned long long process, unsigned long long clock);

// ---- Given by the host ------------------------------------------------------

// RemoveTempsNow() under the host's guard where the cleanups may run
// beside the main flow (Win32: the control handler's thread).
void RemoveTemporariesNow();

}  // namespace platform::files
