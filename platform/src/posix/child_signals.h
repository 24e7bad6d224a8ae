// Between the break signal handling (console.cpp) and a companion run as a
// child (process.cpp): the child that the break and hang-up signals are
// passed on to while it runs.
#pragma once

#include <sys/types.h>

namespace platform::detail {

// Installs the break and hang-up signal handling (as KeyboardBegin does).
void InstallBreakHandling();
// The child whose process group the signals are passed on to; 0: none.
// Clears what was noted of an earlier child.
void SetSignalledChild(pid_t pid);
// The first signal passed on to the child (0: none yet), and when
// (MonotonicMs()).
int ChildSignal();
long long ChildSignalledMs();

}  // namespace platform::detail
