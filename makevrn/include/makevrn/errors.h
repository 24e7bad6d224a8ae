// ERRORS: the fatal-error report of MAKE-VRN.
#pragma once

#include <string_view>

namespace makevrn {

// "\n\n", the message, "\n\n" on standard error; ends the program with code.
[[noreturn]] void Fatal(const char* mess, int code);
// The same, with a line of detail after the message ("  " + detail).
[[noreturn]] void Fatal(const char* mess, int code, std::string_view detail);

}  // namespace makevrn
