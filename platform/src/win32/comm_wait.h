// The bounded end of an overlapped serial wait on Win32.
//
// A WaitCommEvent that is still pending when its time is up must end
// before its OVERLAPPED may be reused, but neither way of ending it is
// sure: a change of the event mask (SetCommMask(h, 0), the documented way)
// ends it on Windows and under Wine, CancelIoEx fails under Wine on a real
// tty (ERROR_NOT_FOUND), and a driver may ignore both. So every step is
// waited for with a bound, and a wait that ends by none of them is
// reported as stuck (the caller then gives the device up) instead of being
// waited for without end.
#pragma once

#include <windows.h>

#include <functional>

namespace platform::win32 {

enum class WaitEnd {
  Signalled,  // the event came within the time
  Ended,      // the time was up, and the pending wait has ended
  Stuck,      // the time was up, and the wait did not end within its bounds
};

struct WaitEnders {
  std::function<void()> byMask;  // SetCommMask(h, 0)
  std::function<void()> cancel;  // CancelIoEx(h, &ov)
};

// Waits up to ms for the event; then ends the wait by the mask, and when
// that does not end it within endMs, by a cancel, again for at most endMs.
// Never takes longer than ms + 2 * endMs.
WaitEnd BoundedWait(HANDLE event, DWORD ms, DWORD endMs, const WaitEnders& enders);

}  // namespace platform::win32
