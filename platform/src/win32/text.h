// Helpers of the Win32 implementation: narrow text (UTF-8, as the programs
// hold every name and text inside) and wide text (UTF-16, as the system
// takes names), paths in the form the system takes past MAX_PATH, and
// Win32 errors as errno values and reasons.
#pragma once

#include <windows.h>

#include "platform/files.h"

#include <string>
#include <string_view>

namespace platform::win32 {

std::wstring Wide(std::string_view text);
std::string Narrow(std::wstring_view text);

// A host path as the wide calls take it: as it stands while it is short;
// past the length at which a folder can no longer be made (MAX_PATH less
// an 8.3 name) its full path in the \\?\ form, which the system takes
// at any length.
std::wstring HostWide(std::string_view hostPath);

// The \\?\ form of a full path ("C:\A\B" -> "\\?\C:\A\B",
// "\\SERVER\SHARE\A" -> "\\?\UNC\SERVER\SHARE\A"); a path already in
// that form or in the device namespace, or one that is not full, stays
// as it is.
std::wstring LongPathForm(std::wstring_view fullPath);

// Paths at least this long take the \\?\ form.
inline constexpr std::size_t kLongPath = MAX_PATH - 12;

// The errno value for a Win32 error code (ENOENT, EACCES, EEXIST, ...).
int ErrnoFor(DWORD error);

// Whether a Win32 error says that another program holds the file open
// (a sharing violation or a lock).
bool IsInUse(DWORD error);

// The text that says why a file request failed: kInUseText for a file
// that another program holds, else the text of its errno value.
std::string ReasonFor(DWORD error);
inline constexpr const char* kInUseText = platform::kInUseReason;

// A name Windows takes as a device wherever it stands (CON, PRN, AUX, NUL,
// COM1..COM9, LPT1..LPT9, CONIN$, CONOUT$, with or without an extension or
// trailing dots and spaces), or a path in the device namespace ("\\.\",
// "\\?\GLOBALROOT"): never a file.
bool IsDeviceName(std::string_view path);

}  // namespace platform::win32
