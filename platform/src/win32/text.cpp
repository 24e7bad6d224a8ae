/*
 * Converts names between UTF-8 and UTF-16, brings host paths into a form the wide calls accept,
 * maps Win32 error codes to errno values and text, and recognizes device names from their spelling
 * alone. A host path goes through Wide first and, once long, through GetFullPathNameW and then
 * LongPathForm; that order matters because a prefixed path is no longer normalized. No state is
 * kept between calls.
 */
#include "text.h"

#include <cctype>
#include <cerrno>
#include <cstring>

namespace platform::win32 {

std::wstring Wide(std::string_view text) {
  if (text.empty()) return std::wstring();
  // This first call only measures. The length is passed explicitly, so the view needs no
  // terminator and none is counted; with flags 0, malformed UTF-8 is replaced instead of failing
  // the call.
  const int n = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(n > 0 ? n : 0), L'\0');
  if (n > 0) ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
  return out;
}

std::string Narrow(std::wstring_view text) {
  if (text.empty()) return std::string();
  const int n =
      ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(n > 0 ? n : 0), '\0');
  if (n > 0)
    ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n, nullptr, nullptr);
  return out;
}

std::wstring LongPathForm(std::wstring_view path) {
  std::wstring full(path);
  const auto sep = [](wchar_t c) { return c == L'\\' || c == L'/'; };
  if (full.size() >= 4 && sep(full[0]) && sep(full[1]) && (full[2] == L'?' || full[2] == L'.') && sep(full[3]))
    return full;
  // "C:name" has no separator after the colon: it is relative to the drive's current folder, so it
  // gets no prefix.
  const bool drive = full.size() >= 3 && full[1] == L':' && sep(full[2]);
  const bool unc = full.size() >= 3 && sep(full[0]) && sep(full[1]) && !sep(full[2]);
  if (!drive && !unc) return full;
  // The \\?\ form takes "\" only.
  for (wchar_t& c : full)
    if (c == L'/') c = L'\\';
  return drive ? L"\\\\?\\" + full : L"\\\\?\\UNC\\" + full.substr(2);
}

std::wstring HostWide(std::string_view hostPath) {
  std::wstring wide = Wide(hostPath);
  // The limit counts UTF-16 units, not UTF-8 bytes: 260 - 12 = 248, so 247 units still pass
  // unchanged.
  if (wide.size() < kLongPath) return wide;
  // The \\?\ form is taken literally: "/", "." and ".." are resolved first.
  const DWORD n = ::GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
  if (n == 0) return wide;
  std::wstring full(n, L'\0');
  const DWORD got = ::GetFullPathNameW(wide.c_str(), n, full.data(), nullptr);
  // The measured n includes the terminator, but a successful second call returns the length
  // without it, so got must be below n. Otherwise the path outgrew the buffer, and the unprefixed
  // path is returned.
  if (got == 0 || got >= n) return wide;
  full.resize(got);
  return LongPathForm(full);
}

bool IsInUse(DWORD error) { return error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION; }

std::string ReasonFor(DWORD error) {
  // Tested before ErrnoFor, which would turn both codes into EBUSY and lose the more specific
  // text.
  if (IsInUse(error)) return kInUseText;
  return std::strerror(ErrnoFor(error));
}

int ErrnoFor(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_PATHNAME:
      return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_WRITE_PROTECT:
      return EACCES;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_BUSY:
      return EBUSY;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return EEXIST;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return ENOSPC;
    case ERROR_DIRECTORY:
      return ENOTDIR;
    case ERROR_FILENAME_EXCED_RANGE:
      return ENAMETOOLONG;
    case ERROR_TOO_MANY_OPEN_FILES:
      return EMFILE;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      return ENOMEM;
    case ERROR_INVALID_NAME:
    case ERROR_INVALID_PARAMETER:
      return EINVAL;
    case ERROR_BAD_EXE_FORMAT:
      return ENOEXEC;
    default:
      // Unlisted codes, 0 included, end up here, so a result has meaning only after a failed call.
      return EIO;
  }
}

bool IsDeviceName(std::string_view path) {
  if (path.size() >= 4 && (path[0] == '\\' || path[0] == '/') && (path[1] == '\\' || path[1] == '/') &&
      (path[2] == '.' || path[2] == '?') && (path[3] == '\\' || path[3] == '/')) {
    // \\.\ is the device namespace; \\?\ only with a drive or UNC after it.
    if (path[2] == '.') return true;
    // A drive or UNC path still goes through the name test below, so \\?\C:\NUL counts as a device
    // too.
    std::string_view rest = path.substr(4);
    if (!(rest.size() >= 2 && rest[1] == ':') && !(rest.size() >= 4 && (rest.substr(0, 4) == "UNC\\")))
      return true;
  }
  // The colon also separates, so "C:NUL" is tested as "NUL".
  std::size_t cut = path.find_last_of("\\/:");
  std::string_view name = cut == std::string_view::npos ? path : path.substr(cut + 1);
  // Windows drops an extension and trailing dots and spaces from device names.
  std::size_t dot = name.find('.');
  // Cuts at the first dot, not the last: "nul.tar.gz" leaves "nul".
  std::string_view base = name.substr(0, dot);
  while (!base.empty() && (base.back() == ' ' || base.back() == '.')) base.remove_suffix(1);
  std::string upper;
  for (char c : base) upper += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (upper == "CON" || upper == "PRN" || upper == "AUX" || upper == "NUL" || upper == "CONIN$" ||
      upper == "CONOUT$" || upper == "CLOCK$")
    return true;
  if (upper.size() >= 4 && (upper.compare(0, 3, "COM") == 0 || upper.compare(0, 3, "LPT") == 0)) {
    // "COM1" leaves "1" and matches; "COM10" leaves "10" and "COM" plus a letter leaves that
    // letter, so neither does.
    const std::string_view digit = std::string_view(upper).substr(3);
    // COM1..COM9 and the superscript digits ¹ ² ³ (UTF-8 C2 B9, C2 B2, C2 B3).
    if (digit.size() == 1 && digit[0] >= '1' && digit[0] <= '9') return true;
    if (digit == "\xC2\xB9" || digit == "\xC2\xB2" || digit == "\xC2\xB3") return true;
  }
  return false;
}

}  // namespace platform::win32
