// Files and paths on Win32: native paths (drive letters, "\" and "/",
// case-blind names), wide-character calls throughout, regular files only.
//
// A device name (NUL, COM1, CON, ... or a \\.\ path) is refused before
// anything is opened, so no file request ever reaches a device; a folder
// or a reparse point (a symbolic link, a junction) where a file is written
// is refused and left alone. Files are opened through CreateFileW and
// handed to stdio through the C run-time's descriptors. Names are UTF-8
// here and UTF-16 for the system; a long path takes the \\?\ form
// (text.h: HostWide). A file that another program holds open is named as
// such: "in use by another program".
#include "platform/files.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/clock.h"
#include "../files_host.h"
#include "platform/console.h"
#include "text.h"

namespace platform {
namespace {

using win32::ErrnoFor;
using win32::HostWide;
using win32::IsDeviceName;
using win32::IsInUse;
using win32::Narrow;
using win32::ReasonFor;
using win32::Wide;

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// What stands at the host path, the entry itself (a reparse point is not
// followed); INVALID_FILE_ATTRIBUTES when nothing does.
DWORD EntryAttributes(const std::string& host) { return ::GetFileAttributesW(HostWide(host).c_str()); }

const char* KindText(DWORD attributes) {
  if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) return "a symbolic link";
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) return "a directory";
  if (attributes & FILE_ATTRIBUTE_DEVICE) return "a device";
  return "not a file";
}

constexpr const char* kDeviceText = "a device, not a regular file";

std::string NotRegularText(DWORD attributes) { return std::string(KindText(attributes)) + ", not a regular file"; }

bool IsPlainFile(DWORD attributes) {
  return (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE)) == 0;
}

// Whether a regular file or nothing stands at the host path. reason says
// what else is there.
bool MayReplace(const std::string& host, std::string& reason) {
  if (IsDeviceName(host)) {
    reason = kDeviceText;
    return false;
  }
  const DWORD a = EntryAttributes(host);
  if (a == INVALID_FILE_ATTRIBUTES || IsPlainFile(a)) return true;
  reason = NotRegularText(a);
  return false;
}

// Sets errno from the thread's last Win32 error and returns it.
int LastErrno() {
  const int e = ErrnoFor(::GetLastError());
  errno = e;
  return e;
}

// A stdio stream on a Win32 handle; the handle is closed on failure.
std::FILE* StreamOn(HANDLE h, int flags, const char* mode) {
  const int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(h), flags | _O_BINARY);
  if (fd < 0) {
    ::CloseHandle(h);
    errno = EMFILE;
    return nullptr;
  }
  std::FILE* f = ::_fdopen(fd, mode);
  if (f == nullptr) {
    const int e = errno;
    ::_close(fd);
    errno = e;
  }
  return f;
}

HANDLE HandleOf(std::FILE* file) { return reinterpret_cast<HANDLE>(::_get_osfhandle(::_fileno(file))); }

// Whether another program holds the regular file at the host path open:
// opened for deletion and writing without sharing, and closed at once.
// error is the system's answer (0: it could be opened, or nothing is there).
DWORD HeldError(const std::string& host) {
  HANDLE h = ::CreateFileW(HostWide(host).c_str(), DELETE | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                           FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h != INVALID_HANDLE_VALUE) {
    ::CloseHandle(h);
    return 0;
  }
  const DWORD e = ::GetLastError();
  return e == ERROR_FILE_NOT_FOUND || e == ERROR_PATH_NOT_FOUND ? 0 : e;
}

// Why moving a file onto the host path 'target' failed with 'error': the
// system answers "access denied" where another program holds the target.
std::string MoveFailure(DWORD error, const std::string& target) {
  if (error == ERROR_ACCESS_DENIED && IsInUse(HeldError(target))) return win32::kInUseText;
  return ReasonFor(error);
}

}  // namespace

std::string HostPath(std::string_view dosPath) {
  std::string out(dosPath);
  std::replace(out.begin(), out.end(), '/', '\\');
  return out;
}

PathType StatPath(std::string_view dosPath) {
  std::string host = HostPath(dosPath);
  if (host.empty()) host = ".";
  if (IsDeviceName(host)) return PathType::File;
  const DWORD a = EntryAttributes(host);
  if (a == INVALID_FILE_ATTRIBUTES) return PathType::None;
  return (a & FILE_ATTRIBUTE_DIRECTORY) ? PathType::Directory : PathType::File;
}

std::FILE* OpenFile(std::string_view dosPath, const char* mode, OpenFailure* failure) {
  OpenFailure local;
  OpenFailure& why = failure != nullptr ? *failure : local;
  why = OpenFailure{};
  auto fail = [&why](int error, const std::string& reason = std::string()) -> std::FILE* {
    why.error = error;
    why.notRegular = !reason.empty();
    why.reason = !reason.empty() ? reason : std::string(std::strerror(error));
    errno = error;
    return nullptr;
  };
  const std::string host = HostPath(dosPath);
  if (host.empty()) return fail(ENOENT);
  if (mode == nullptr) return fail(EINVAL);
  if (IsDeviceName(host)) return fail(EINVAL, kDeviceText);
  const bool update = std::strchr(mode, '+') != nullptr;
  DWORD access = 0, disposition = 0;
  int flags = 0;
  bool truncate = false;
  switch (mode[0]) {
    case 'r':
      access = GENERIC_READ | (update ? GENERIC_WRITE : 0);
      disposition = OPEN_EXISTING;
      flags = update ? _O_RDWR : _O_RDONLY;
      break;
    case 'w':
      access = GENERIC_WRITE | (update ? GENERIC_READ : 0);
      disposition = OPEN_ALWAYS;
      flags = update ? _O_RDWR : _O_WRONLY;
      truncate = true;
      break;
    case 'a':
      access = GENERIC_WRITE | (update ? GENERIC_READ : 0);
      disposition = OPEN_ALWAYS;
      flags = (update ? _O_RDWR : _O_WRONLY) | _O_APPEND;
      break;
    default: return fail(EINVAL);
  }
  const bool writes = mode[0] != 'r' || update;
  const DWORD before = EntryAttributes(host);
  if (before != INVALID_FILE_ATTRIBUTES) {
    if (before & FILE_ATTRIBUTE_DIRECTORY) return fail(EISDIR, NotRegularText(before));
    // A file is read through a link as on POSIX, but never written through one.
    if (writes && !IsPlainFile(before)) return fail(EINVAL, NotRegularText(before));
  }
  HANDLE h = ::CreateFileW(HostWide(host).c_str(), access, kShareAll, nullptr, disposition,
                           FILE_ATTRIBUTE_NORMAL | (writes ? FILE_FLAG_OPEN_REPARSE_POINT : 0), nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    const DWORD e = ::GetLastError();
    why.inUse = IsInUse(e);
    fail(ErrnoFor(e));
    why.reason = ReasonFor(e);
    return nullptr;
  }
  // Looked at again on the open file: something may have taken the name.
  BY_HANDLE_FILE_INFORMATION info{};
  if (::GetFileType(h) != FILE_TYPE_DISK || !::GetFileInformationByHandle(h, &info) ||
      (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ||
      (writes && (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT))) {
    const DWORD a = ::GetFileType(h) != FILE_TYPE_DISK ? FILE_ATTRIBUTE_DEVICE : info.dwFileAttributes;
    ::CloseHandle(h);
    return fail((a & FILE_ATTRIBUTE_DIRECTORY) ? EISDIR : EINVAL, NotRegularText(a));
  }
  if (truncate && (!::SetFilePointerEx(h, LARGE_INTEGER{}, nullptr, FILE_BEGIN) || !::SetEndOfFile(h))) {
    const int e = LastErrno();
    ::CloseHandle(h);
    return fail(e);
  }
  const char stdioMode[4] = {mode[0], update ? '+' : 'b', update ? 'b' : '\0', '\0'};
  std::FILE* f = StreamOn(h, flags, stdioMode);
  if (f == nullptr) return fail(errno);
  return f;
}

long long FileSize(std::string_view dosPath) {
  const std::string host = HostPath(dosPath);
  if (host.empty() || IsDeviceName(host)) return -1;
  HANDLE h = ::CreateFileW(HostWide(host).c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                           FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return -1;
  BY_HANDLE_FILE_INFORMATION info{};
  long long size = -1;
  if (::GetFileType(h) == FILE_TYPE_DISK && ::GetFileInformationByHandle(h, &info) &&
      !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
    size = static_cast<long long>((static_cast<unsigned long long>(info.nFileSizeHigh) << 32) | info.nFileSizeLow);
  ::CloseHandle(h);
  return size;
}

bool RemoveFile(std::string_view dosPath) {
  const std::string host = HostPath(dosPath);
  return !host.empty() && !IsDeviceName(host) && ::DeleteFileW(HostWide(host).c_str()) != 0;
}

void RemoveHostPathNow(const char* hostPath) {
  if (hostPath && hostPath[0] != '\0') ::DeleteFileW(HostWide(hostPath).c_str());
}

bool RenameFile(std::string_view from, std::string_view to, std::string& reason) {
  const std::string a = HostPath(from), b = HostPath(to);
  if (a.empty() || b.empty()) {
    errno = ENOENT;
    reason = std::strerror(errno);
    return false;
  }
  if (!MayReplace(b, reason)) {
    errno = EEXIST;
    return false;
  }
  if (::MoveFileExW(HostWide(a).c_str(), HostWide(b).c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    return true;
  const DWORD e = ::GetLastError();
  reason = MoveFailure(e, b);
  errno = ErrnoFor(e);
  return false;
}

bool SyncFile(std::FILE* file) {
  if (!file) return false;
  if (std::fflush(file) != 0) return false;
  return ::FlushFileBuffers(HandleOf(file)) != 0;
}

std::string CurrentDirectory() {
  const DWORD n = ::GetCurrentDirectoryW(0, nullptr);
  if (n == 0) return "\\";
  std::wstring buf(n, L'\0');
  const DWORD got = ::GetCurrentDirectoryW(n, buf.data());
  if (got == 0 || got >= n) return "\\";
  buf.resize(got);
  return HostPath(Narrow(buf));
}

std::vector<std::string> FindFiles(std::string_view dosPattern) {
  std::string_view p = dosPattern;
  const std::size_t cut = p.find_last_of("\\/:");
  std::string_view dirPart = cut == std::string_view::npos ? std::string_view() : p.substr(0, cut + 1);
  std::string_view namePart = cut == std::string_view::npos ? p : p.substr(cut + 1);

  std::vector<std::string> found;
  if (namePart.empty()) return found;
  // Every entry, matched here: the system's own matching also takes the
  // 8.3 short names ("*.ZOR" would find "A.ZORX" by its short name).
  const std::string search = HostPath(dirPart) + "*";
  WIN32_FIND_DATAW data{};
  HANDLE h = ::FindFirstFileExW(HostWide(search).c_str(), FindExInfoBasic, &data, FindExSearchNameMatch, nullptr, 0);
  if (h == INVALID_HANDLE_VALUE) return found;
  do {
    const std::string entry = Narrow(data.cFileName);
    if (entry.empty() || entry[0] == '.') continue;
    // As a DOS search for normal files: no folders, devices or links, and
    // no hidden or system files.
    if (!IsPlainFile(data.dwFileAttributes) ||
        (data.dwFileAttributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM)))
      continue;
    if (IsDeviceName(entry) || !WildcardMatch(namePart, entry)) continue;
    found.push_back(entry);
  } while (::FindNextFileW(h, &data));
  ::FindClose(h);
  std::sort(found.begin(), found.end());
  return found;
}

// ---- Replacement files -----------------------------------------------------

namespace {

using files::ForgetTemp;
using files::RememberTemp;
using files::RemoveTemporariesNow;

// The table of temporary files is also read by the cleanups that run on
// the console's control handler's thread: the main flow holds this lock
// while it creates, renames or removes one, so that the table always says
// what is on disk.
SRWLOCK g_tempLock = SRWLOCK_INIT;

class TempsHeld {
 public:
  TempsHeld() { ::AcquireSRWLockExclusive(&g_tempLock); }
  ~TempsHeld() { ::ReleaseSRWLockExclusive(&g_tempLock); }
  TempsHeld(const TempsHeld&) = delete;
  TempsHeld& operator=(const TempsHeld&) = delete;
};

// Ctrl-C, Ctrl-Break, the console closed, log-off or shut-down: the
// temporary files go, and the next handler (the system's) ends the program.
BOOL WINAPI OnEndEvent(DWORD) {
  RemoveTemporariesNow();
  return FALSE;
}

std::string TempSuffix(int attempt) {
  return files::TempSuffix(attempt, static_cast<unsigned long long>(::GetCurrentProcessId()),
                           static_cast<unsigned long long>(::GetTickCount64()));
}

}  // namespace

void files::RemoveTemporariesNow() {
  TempsHeld held;
  RemoveTempsNow();
}

bool ReplacementFile::Create(std::string_view dosPath, std::string& reason) {
  Discard();
  error_ = 0;
  final_ = HostPath(dosPath);
  if (final_.empty() || IsSeparator(final_.back()) || final_.back() == ':') {
    reason = std::strerror(ENOENT);
    return false;
  }
  if (!MayReplace(final_, reason)) return false;
  // A file that another program holds could not be replaced at the end:
  // said now, before anything is written.
  if (const DWORD held = HeldError(final_); IsInUse(held)) {
    reason = ReasonFor(held);
    return false;
  }
  const std::size_t cut = final_.find_last_of("\\:");
  const std::string dir = cut == std::string::npos ? "" : final_.substr(0, cut + 1);
  const std::string base = cut == std::string::npos ? final_ : final_.substr(cut + 1);
  HANDLE h = INVALID_HANDLE_VALUE;
  for (int attempt = 0; attempt < 100 && h == INVALID_HANDLE_VALUE; ++attempt) {
    const std::string temp = dir + "." + base + "." + TempSuffix(attempt);
    TempsHeld held;
    // CREATE_NEW: only a file that this call makes is ever written.
    h = ::CreateFileW(HostWide(temp).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                      FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
      const DWORD e = ::GetLastError();
      if (e == ERROR_FILE_EXISTS || e == ERROR_ALREADY_EXISTS) continue;
      reason = ReasonFor(e);
      return false;
    }
    slot_ = RememberTemp(temp);
    if (slot_ < 0) {
      ::CloseHandle(h);
      ::DeleteFileW(HostWide(temp).c_str());
      reason = std::strerror(ENFILE);
      return false;
    }
    temp_ = temp;
  }
  if (h == INVALID_HANDLE_VALUE) {
    reason = std::strerror(EEXIST);
    return false;
  }
  file_ = StreamOn(h, _O_WRONLY, "wb");
  if (file_ == nullptr) {
    reason = std::strerror(errno);
    Discard();
    return false;
  }
  return true;
}

// The system writes the file out as it sees fit; Commit() flushes it.
void ReplacementFile::WriteBack() {}

bool ReplacementFile::Commit(std::string& reason) {
  if (file_ == nullptr) {
    reason = std::strerror(EBADF);
    Discard();
    return false;
  }
  if (std::fflush(file_) != 0 && error_ == 0) error_ = errno != 0 ? errno : EIO;
  if (error_ == 0 && !::FlushFileBuffers(HandleOf(file_))) error_ = ErrnoFor(::GetLastError());
  if (std::fclose(file_) != 0 && error_ == 0) error_ = errno != 0 ? errno : EIO;
  file_ = nullptr;
  if (error_ != 0) {
    reason = std::strerror(error_);
    Discard();
    return false;
  }
  // Looked at again: something may have taken the name meanwhile.
  if (!MayReplace(final_, reason)) {
    Discard();
    return false;
  }
  TempsHeld held;
  const std::wstring temp = HostWide(temp_);
  const bool moved =
      ::MoveFileExW(temp.c_str(), HostWide(final_).c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
  if (!moved) {
    reason = MoveFailure(::GetLastError(), final_);
    ::DeleteFileW(temp.c_str());
  }
  ForgetTemp(slot_);
  slot_ = -1;
  temp_.clear();
  return moved;
}

void ReplacementFile::Discard() {
  if (file_ != nullptr) {
    std::fclose(file_);
    file_ = nullptr;
  }
  if (!temp_.empty()) {
    TempsHeld held;
    ::DeleteFileW(HostWide(temp_).c_str());
    ForgetTemp(slot_);
    slot_ = -1;
    temp_.clear();
  }
}

bool TruncateFile(std::string_view dosPath, long long length) {
  const std::string host = HostPath(dosPath);
  if (host.empty() || IsDeviceName(host) || length < 0) {
    errno = host.empty() ? ENOENT : EINVAL;
    return false;
  }
  // Through the wide calls: std::filesystem takes a narrow name in the ANSI
  // code page.
  HANDLE h = ::CreateFileW(HostWide(host).c_str(), GENERIC_WRITE, kShareAll, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    LastErrno();
    return false;
  }
  BY_HANDLE_FILE_INFORMATION info{};
  LARGE_INTEGER at{};
  at.QuadPart = length;
  const bool plain = ::GetFileType(h) == FILE_TYPE_DISK && ::GetFileInformationByHandle(h, &info) &&
                     IsPlainFile(info.dwFileAttributes);
  const bool cut = plain && ::SetFilePointerEx(h, at, nullptr, FILE_BEGIN) && ::SetEndOfFile(h);
  if (!plain)
    errno = EINVAL;
  else if (!cut)
    LastErrno();
  ::CloseHandle(h);
  return cut;
}

bool CheckReplaceable(std::string_view dosPath, std::string& reason) {
  const std::string host = HostPath(dosPath);
  if (host.empty()) return true;
  // What is not a regular file is refused where it would be replaced.
  if (std::string notFile; !MayReplace(host, notFile) || EntryAttributes(host) == INVALID_FILE_ATTRIBUTES) return true;
  const DWORD held = HeldError(host);
  if (held == 0) return true;
  reason = ReasonFor(held);
  return false;
}

void EndOnSignalsRemovingTemporaries() { ::SetConsoleCtrlHandler(OnEndEvent, TRUE); }

int RememberForRemoval(std::string_view dosPath) {
  const std::string host = HostPath(dosPath);
  TempsHeld held;
  return RememberTemp(host);
}

void ForgetForRemoval(int slot) {
  TempsHeld held;
  ForgetTemp(slot);
}

std::FILE* CreateFreshFile(std::string_view dosPath, std::string& reason) {
  const std::string host = HostPath(dosPath);
  if (host.empty()) {
    errno = ENOENT;
    reason = std::strerror(errno);
    return nullptr;
  }
  if (IsDeviceName(host)) {
    errno = EINVAL;
    reason = kDeviceText;
    return nullptr;
  }
  const std::wstring wide = HostWide(host);
  auto create = [&wide] {
    return ::CreateFileW(wide.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                         CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  };
  HANDLE h = create();
  DWORD error = h == INVALID_HANDLE_VALUE ? ::GetLastError() : 0;
  const bool exists = error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS;
  DWORD a = exists ? EntryAttributes(host) : INVALID_FILE_ATTRIBUTES;
  if (exists && a != INVALID_FILE_ATTRIBUTES && IsPlainFile(a)) {
    // A stale file of an earlier run: replaced, never written through.
    if (::DeleteFileW(wide.c_str()) || ::GetLastError() == ERROR_FILE_NOT_FOUND) {
      h = create();
      error = h == INVALID_HANDLE_VALUE ? ::GetLastError() : 0;
    } else {
      error = ::GetLastError();  // another program may hold it
    }
  }
  if (h == INVALID_HANDLE_VALUE) {
    int e = ErrnoFor(error);
    a = EntryAttributes(host);
    if (e == EEXIST && a != INVALID_FILE_ATTRIBUTES && !IsPlainFile(a)) {
      if (a & FILE_ATTRIBUTE_REPARSE_POINT)
        e = ELOOP;
      else if (a & FILE_ATTRIBUTE_DIRECTORY)
        e = EISDIR;
      reason = NotRegularText(a);
    } else {
      reason = ReasonFor(error);
    }
    errno = e;
    return nullptr;
  }
  std::FILE* f = StreamOn(h, _O_RDWR, "w+b");
  if (!f) {
    const int e = errno;
    ::DeleteFileW(wide.c_str());
    errno = e;
    reason = std::strerror(e);
  }
  return f;
}

}  // namespace platform
