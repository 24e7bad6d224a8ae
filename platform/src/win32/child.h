// The child that the emergency exit ends on Win32 (process.cpp keeps it,
// console.cpp's EndChildNow() ends it).
#pragma once

namespace platform::win32 {

// Ends the running companion, when there is one, and its job (whatever it
// started in turn): a moment for it to end by itself (the console's
// events reached it too), then the job terminated and the end waited for
// with a bound. For the control handler's thread.
void EndChildAtOnce();

}  // namespace platform::win32
