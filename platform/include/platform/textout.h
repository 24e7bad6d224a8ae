// Text that a program shows on standard output or standard error. Text is
// UTF-8 inside the programs: a Windows console takes it as UTF-16 through
// WriteConsoleW (so any character shows as itself, whatever the console's
// code page); redirected output and POSIX get the bytes unchanged.
#pragma once

#include <cstdio>
#include <string_view>

namespace platform {

// Writes text to stream (stdout or stderr), after what stdio holds for it.
void WriteText(std::FILE* stream, std::string_view text);

// printf() into WriteText().
#if defined(__GNUC__)
__attribute__((format(printf, 2, 3)))
#endif
void PrintText(std::FILE* stream, const char* format, ...);

}  // namespace platform
