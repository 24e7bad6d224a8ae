// Files and paths: DOS paths as the programs write them, mapped onto the host.
//
// Both "\" and "/" separate components; a drive prefix ("A:") is dropped.
// Each existing component is resolved case-insensitively when no entry of
// that exact name exists (an exact match wins, otherwise the case-blind
// match that sorts first). Components that do not exist keep the name as
// written, so created files and directories get the name as written.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// The host's own path limit; DOS-era length limits are sized to it.
inline constexpr std::size_t kHostPathMax = 4096;

// Host path for a DOS path ("" stays "", meaning the current directory).
std::string HostPath(std::string_view dosPath);

enum class PathType { None, File, Directory };

// What a DOS path names on the host (follows symbolic links).
PathType StatPath(std::string_view dosPath);

// fopen() of the host path; mode as for fopen ("rb", "wb", "r+b", ...).
std::FILE* OpenFile(std::string_view dosPath, const char* mode);

// Size of an existing file in bytes, or -1.
long long FileSize(std::string_view dosPath);

bool RemoveFile(std::string_view dosPath);

// Removes a file by its HOST path (as HostPath() gave it) with unlink()
// alone: async-signal-safe, for emergency-exit cleanups.
void RemoveHostPathNow(const char* hostPath);

// One rename(): the file at 'to' stays whole until 'from' takes its place.
bool RenameFile(std::string_view from, std::string_view to);

// Flushes stdio buffers and the file's data to the disk (fflush + fsync).
bool SyncFile(std::FILE* file);

// The current directory in DOS form: "\" separators, no drive prefix,
// for example "\HOME\PILOT" for /home/pilot (case as on the host).
std::string CurrentDirectory();

// Directory search: the names (no directory part) of the regular files in
// the directory of 'dosPattern' whose names match its last component, with
// "*" and "?" matched case-insensitively. Names that begin with "." are
// hidden and not found. Sorted in name order (byte order) so runs repeat.
std::vector<std::string> FindFiles(std::string_view dosPattern);

// Case-insensitive wildcard match of one name against a pattern ("*" any
// run of characters, "?" exactly one). As on DOS, a pattern ending in ".*"
// also matches names without an extension ("*.*" matches every name).
bool WildcardMatch(std::string_view pattern, std::string_view name);

// A text file written as DOS text mode did: every "\n" becomes CR LF.
class TextFile {
 public:
  TextFile() = default;
  ~TextFile();
  TextFile(const TextFile&) = delete;
  TextFile& operator=(const TextFile&) = delete;

  // Creates or truncates the file. False when it cannot be created.
  bool Create(std::string_view dosPath);
  void Write(std::string_view text);
  // Flushes and closes; false when the file could not be created, or any
  // write or the close failed.
  bool Close();
  bool IsOpen() const { return file_ != nullptr; }

 private:
  std::FILE* file_ = nullptr;
  bool failed_ = false;
};

// Creates the file anew for reading and writing ("w+b"), with O_EXCL and
// O_NOFOLLOW: nothing already there is opened or written through. A regular
// file of that name (one left behind by an earlier run) is removed first;
// anything else there (a symbolic link, a FIFO, a folder, a device) is left
// alone and the call fails. On failure: nullptr, errno set, and reason says
// why in words.
std::FILE* CreateFreshFile(std::string_view dosPath, std::string& reason);

}  // namespace platform
