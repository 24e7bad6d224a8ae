// Files and paths: DOS paths as the programs write them, mapped onto the host.
//
// Both "\" and "/" separate components; a drive prefix ("A:") is dropped.
// Each existing component is resolved case-insensitively when no entry of
// that exact name exists (the name as written wins, then its upper-cased
// form, otherwise the case-blind match that sorts first). Components that
// do not exist keep the name as written, so created files and directories
// get the name as written.
//
// A name that exists as written costs no folder read. For the names that do
// not, the calls that take a FolderCache read each folder once and keep its
// listing for the run; the calls without one read the folder every time.
#pragma once

#include <cstddef>
#include <cstdio>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// The host's own path limit; DOS-era length limits are sized to it.
inline constexpr std::size_t kHostPathMax = 4096;

// The listings of the folders that the case-blind lookups of one run had to
// read, kept for the run. The program holds one for its run and passes it to
// the calls below that take it; what the program creates, renames and
// removes through those calls keeps the listings up to date. What another
// program changes meanwhile in a folder already read is not seen by the
// case-blind match (a name that exists as written still is, and replacement
// files are still created exclusively and renamed over the final name). On
// Windows, whose file system is case-blind itself, nothing is read or kept.
class FolderCache {
 public:
  FolderCache() = default;
  FolderCache(const FolderCache&) = delete;
  FolderCache& operator=(const FolderCache&) = delete;

  // How many folder listings were read for this cache (lookups and searches).
  std::size_t Reads() const { return reads_; }

  // ---- For the host's part of the files (host paths, "/" separators) ----
  // Whether the listing of the folder is kept.
  bool Holds(std::string_view folder) const;
  // Keeps the listing (every entry's name) of a folder just read, in place
  // of any kept before.
  void Keep(std::string_view folder, const std::vector<std::string>& names);
  // The entry of a kept folder that equals name case-blind and sorts
  // first in byte order; "" when there is none.
  std::string Match(std::string_view folder, std::string_view name) const;
  // The program made or removed the entry at this path: the listing of its
  // folder, when one is kept, follows.
  void Added(std::string_view path);
  void Removed(std::string_view path);

 private:
  // Per folder (in one spelling: FolderKey()): the names by their
  // lower-cased form, each with its entries in byte order.
  using Listing = std::map<std::string, std::set<std::string>, std::less<>>;
  std::map<std::string, Listing, std::less<>> folders_;
  std::size_t reads_ = 0;
};

// Host path for a DOS path ("" stays "", meaning the current directory).
std::string HostPath(std::string_view dosPath);
std::string HostPath(FolderCache& folders, std::string_view dosPath);

enum class PathType { None, File, Directory };

// What a DOS path names on the host (follows symbolic links).
PathType StatPath(std::string_view dosPath);
PathType StatPath(FolderCache& folders, std::string_view dosPath);

// Why OpenFile() failed.
struct OpenFailure {
  int error = 0;            // the errno value (EISDIR for a folder, EINVAL for another non-file)
  bool notRegular = false;  // something other than a regular file stands at the path
  std::string reason;       // "a FIFO, not a regular file", or the system's text for error
  bool inUse = false;       // another program holds the file (Windows: a sharing violation or
                            // a lock); reason is then kInUseReason
};

// The reason given for a file that another program holds open (Windows).
inline constexpr const char* kInUseReason = "in use by another program";

// Whether the file at the DOS path, when there is one, can be replaced now:
// on Windows, false with reason "in use by another program" while another
// program holds it open (the file is opened for deletion and writing
// without sharing and closed again, never changed). POSIX has no
// mandatory locks: true there, what stands at the path is checked when
// it is replaced. True when nothing is there.
bool CheckReplaceable(std::string_view dosPath, std::string& reason);

// Cuts the regular file at the DOS path to length bytes (length no more
// than its size). False when it cannot be cut; errno says why.
bool TruncateFile(std::string_view dosPath, long long length);

// Opens the host path as fopen() would (mode "rb", "wb", "r+b", "w+b",
// "ab", "a+b"), but only a regular file: a folder, a FIFO, a device or a
// socket is refused without blocking on it and without changing it (the
// path is opened non-blocking, checked, and only then made blocking and,
// for "w", truncated). Symbolic links are followed. On failure errno is
// set and 'failure', when given, says why.
std::FILE* OpenFile(std::string_view dosPath, const char* mode, OpenFailure* failure = nullptr);
std::FILE* OpenFile(FolderCache& folders, std::string_view dosPath, const char* mode, OpenFailure* failure = nullptr);

// Size of an existing file in bytes, or -1.
long long FileSize(std::string_view dosPath);
long long FileSize(FolderCache& folders, std::string_view dosPath);

bool RemoveFile(std::string_view dosPath);
bool RemoveFile(FolderCache& folders, std::string_view dosPath);

// Removes a file by its HOST path (as HostPath() gave it) with unlink()
// alone: async-signal-safe, for emergency-exit cleanups.
void RemoveHostPathNow(const char* hostPath);

// One rename(): the file at 'to' stays whole until 'from' takes its place.
// Only a regular file at 'to' is replaced: a symbolic link, a folder, a
// FIFO or a device there is left alone and the rename fails.
bool RenameFile(std::string_view from, std::string_view to);
// The same, with the reason in words when it fails ("a FIFO, not a regular
// file", or the system's text).
bool RenameFile(std::string_view from, std::string_view to, std::string& reason);
bool RenameFile(FolderCache& folders, std::string_view from, std::string_view to, std::string& reason);

// Flushes stdio buffers and the file's data to the disk (fflush + fsync).
bool SyncFile(std::FILE* file);

// The current directory in DOS form: "\" separators, no drive prefix,
// for example "\HOME\PILOT" for /home/pilot (case as on the host).
std::string CurrentDirectory();

// Directory search: the names (no directory part) of the regular files in
// the directory of 'dosPattern' whose names match its last component, with
// "*" and "?" matched case-insensitively. Names that begin with "." are
// hidden and not found. Sorted in name order (byte order) so runs repeat.
// With a FolderCache the listing read is kept for the lookups that follow.
std::vector<std::string> FindFiles(std::string_view dosPattern);
std::vector<std::string> FindFiles(FolderCache& folders, std::string_view dosPattern);

// Case-insensitive wildcard match of one name against a pattern ("*" any
// run of characters, "?" exactly one). As on DOS, a pattern ending in ".*"
// also matches names without an extension ("*.*" matches every name).
bool WildcardMatch(std::string_view pattern, std::string_view name);

// A file that takes its final name only once it is whole. It is written
// under a temporary name in the same folder (hidden: "." + name + "." and
// six characters), flushed to the disk and renamed over the final name in
// one step, so an older file of that name stays as it was until then.
// What stands at the final name must be a regular file or nothing: a
// symbolic link, a folder, a FIFO or a device there is refused, neither
// written through nor removed. The temporary file is removed when the
// file is discarded or fails, by the destructor, at exit() and by the
// handlers of EndOnSignalsRemovingTemporaries().
class ReplacementFile {
 public:
  ReplacementFile() = default;
  ~ReplacementFile();
  ReplacementFile(const ReplacementFile&) = delete;
  ReplacementFile& operator=(const ReplacementFile&) = delete;

  // Creates the temporary file for dosPath. False, with the reason, when
  // the final name may not be replaced or the file cannot be created.
  bool Create(std::string_view dosPath, std::string& reason);
  // The same, the final name looked up through the cache, which then
  // follows the temporary file and the rename.
  bool Create(FolderCache& folders, std::string_view dosPath, std::string& reason);
  // Appends bytes; the first failure is kept for Commit().
  void Write(const void* data, std::size_t n);
  // Hands what was written so far to the system, so that a full disk shows
  // at the write it refused. False when that or an earlier write failed
  // (kept for Commit() as well).
  bool Flush();
  // Flushes, syncs and closes the file and renames it over the final
  // name. False, with the reason, when any of it failed; the temporary
  // file is then gone and the final name untouched.
  bool Commit(std::string& reason);
  // Closes and removes the temporary file.
  void Discard();
  bool IsOpen() const { return file_ != nullptr; }

 private:
  // Every this many bytes the system is asked to start writing them out
  // and, where it can do that in the background, to sync what is there.
  static constexpr std::uint64_t kWriteBackStep = std::uint64_t{4} << 20;
  struct BackgroundSync;  // where the system has one
  // Create()'s step after the final name is known (final_).
  bool CreateTemporary(std::string& reason);
  // The host's part of Write() every kWriteBackStep bytes: what was
  // written since started_ is handed on towards the disk.
  void WriteBack();
  // Waits for the background sync, if one is running, and ends it; its
  // failure is kept.
  void EndBackgroundSync();
  std::FILE* file_ = nullptr;
  std::string temp_, final_;
  FolderCache* folders_ = nullptr;
  int slot_ = -1;
  int error_ = 0;
  std::uint64_t written_ = 0, started_ = 0;
  BackgroundSync* background_ = nullptr;
};

// For programs that do not take Ctrl-C as a key: SIGINT, SIGTERM, SIGHUP
// and SIGQUIT remove the temporary files of the ReplacementFile objects
// still open and then end the program as the signal does by default (a
// signal ignored when the program started stays ignored).
void EndOnSignalsRemovingTemporaries();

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

// A file the program removes itself unless it is finished (a temporary
// file it renames into place): its host path is kept where the emergency
// exit (a second Ctrl-C) and exit() remove it, until it is forgotten.
// Returns the slot, -1 when none is free or the path is too long.
int RememberForRemoval(std::string_view dosPath);
int RememberForRemoval(FolderCache& folders, std::string_view dosPath);
void ForgetForRemoval(int slot);

// Creates the file anew for reading and writing ("w+b"), with O_EXCL and
// O_NOFOLLOW: nothing already there is opened or written through. A regular
// file of that name (one left behind by an earlier run) is removed first;
// anything else there (a symbolic link, a FIFO, a folder, a device) is left
// alone and the call fails. On failure: nullptr, errno set, and reason says
// why in words.
std::FILE* CreateFreshFile(std::string_view dosPath, std::string& reason);
std::FILE* CreateFreshFile(FolderCache& folders, std::string_view dosPath, std::string& reason);

}  // namespace platform
