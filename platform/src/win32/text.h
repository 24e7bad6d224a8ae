// Helpers of the Win32 implementation: narrow (the ANSI code page, as the
// programs' arguments come) and wide text, and Win32 errors as errno values.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

namespace platform::win32 {

std::wstring Wide(std::string_view text);
std::string Narrow(std::wstring_view text);

// The errno value for a Win32 error code (ENOENT, EACCES, EEXIST, ...).
int ErrnoFor(DWORD error);

// A name Windows takes as a device wherever it stands (CON, PRN, AUX, NUL,
// COM1..COM9, LPT1..LPT9, CONIN$, CONOUT$, with or without an extension or
// trailing dots and spaces), or a path in the device namespace ("\\.\",
// "\\?\GLOBALROOT"): never a file.
bool IsDeviceName(std::string_view path);

}  // namespace platform::win32
