// ERRORS: the fatal-error report of MAKE-VRN.
#pragma once

namespace makevrn {

// "\n\n", the message, "\n\n" on standard error; ends the program with code.
[[noreturn]] void Fatal(const char* mess, int code);

}  // namespace makevrn
