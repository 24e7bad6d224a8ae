// The files' part that is the same on every host: the table of temporary
// files the emergency exit removes, their names, and what ReplacementFile
// and RenameFile() do without a host call of their own.
#include "platform/files.h"

#include <cerrno>
#include <cstdio>
#include <csignal>
#include <cstring>
#include <utility>

#include "files_host.h"
#include "platform/clock.h"
#include "platform/console.h"

namespace platform {
namespace files {
namespace {

// The temporary files open now, by host path, for the cleanups that run
// in a signal handler, on the control handler's thread or at exit():
// fixed storage and plain flags only.
constexpr int kTempSlots = 8;
char g_tempPaths[kTempSlots][kHostPathMax + 1];
volatile std::sig_atomic_t g_tempUsed[kTempSlots];
bool g_tempCleanupRegistered = false;

}  // namespace

int RememberTemp(const std::string& host) {
  if (!g_tempCleanupRegistered) {
    g_tempCleanupRegistered = true;
    AtEmergencyExit(&RemoveTemporariesNow);  // also runs at exit()
  }
  if (host.size() > kHostPathMax) return -1;
  for (int i = 0; i < kTempSlots; ++i) {
    if (!g_tempUsed[i]) {
      std::memcpy(g_tempPaths[i], host.c_str(), host.size() + 1);
      g_tempUsed[i] = 1;
      return i;
    }
  }
  return -1;
}

void ForgetTemp(int slot) {
  if (slot >= 0 && slot < kTempSlots) g_tempUsed[slot] = 0;
}

void RemoveTempsNow() {
  for (int i = 0; i < kTempSlots; ++i) {
    if (g_tempUsed[i]) {
      RemoveHostPathNow(g_tempPaths[i]);
      g_tempUsed[i] = 0;
    }
  }
}

std::string TempSuffix(int attempt, unsigned long long process, unsigned long long clock) {
  constexpr char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  const auto tick = static_cast<unsigned long long>(MonotonicNs()) + static_cast<unsigned long long>(attempt);
  unsigned long long v = process * 2654435761ULL + tick * 40503ULL + clock;
  std::string out;
  for (int i = 0; i < 6; ++i) {
    out += kChars[v % 36];
    v /= 36;
  }
  return out;
}

}  // namespace files

// ---- Folder listings ---------------------------------------------------------

namespace {

// One spelling per folder: "." components and repeated or trailing "/"
// dropped, the current directory as ".".
std::string FolderKey(std::string_view folder) {
  std::string key;
  const bool absolute = !folder.empty() && folder[0] == '/';
  std::size_t i = 0;
  while (i < folder.size()) {
    while (i < folder.size() && folder[i] == '/') ++i;
    const std::size_t start = i;
    while (i < folder.size() && folder[i] != '/') ++i;
    const std::string_view part = folder.substr(start, i - start);
    if (part.empty() || part == ".") continue;
    if (!key.empty()) key += '/';
    key += part;
  }
  if (absolute) return "/" + key;
  return key.empty() ? "." : key;
}

std::string Folded(std::string_view name) {
  std::string out(name);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// The folder and the name of a path's last component ("" for a path
// ending in "/").
std::pair<std::string_view, std::string_view> SplitLast(std::string_view path) {
  const std::size_t cut = path.find_last_of('/');
  if (cut == std::string_view::npos) return {std::string_view(), path};
  return {path.substr(0, cut == 0 ? 1 : cut), path.substr(cut + 1)};
}

}  // namespace

bool FolderCache::Holds(std::string_view folder) const { return folders_.find(FolderKey(folder)) != folders_.end(); }

void FolderCache::Keep(std::string_view folder, const std::vector<std::string>& names) {
  ++reads_;
  Listing& listing = folders_[FolderKey(folder)];
  listing.clear();
  for (const std::string& name : names) listing[Folded(name)].insert(name);
}

std::string FolderCache::Match(std::string_view folder, std::string_view name) const {
  const auto kept = folders_.find(FolderKey(folder));
  if (kept == folders_.end()) return std::string();
  const auto entries = kept->second.find(Folded(name));
  if (entries == kept->second.end() || entries->second.empty()) return std::string();
  return *entries->second.begin();
}

void FolderCache::Added(std::string_view path) {
  const auto [folder, name] = SplitLast(path);
  if (name.empty() || name == "." || name == "..") return;
  const auto kept = folders_.find(FolderKey(folder));
  if (kept != folders_.end()) kept->second[Folded(name)].insert(std::string(name));
}

void FolderCache::Removed(std::string_view path) {
  const auto [folder, name] = SplitLast(path);
  const auto kept = folders_.find(FolderKey(folder));
  if (kept == folders_.end()) return;
  const auto entries = kept->second.find(Folded(name));
  if (entries == kept->second.end()) return;
  entries->second.erase(std::string(name));
  if (entries->second.empty()) kept->second.erase(entries);
}

bool RenameFile(std::string_view from, std::string_view to) {
  std::string reason;
  return RenameFile(from, to, reason);
}

ReplacementFile::~ReplacementFile() { Discard(); }

void ReplacementFile::Write(const void* data, std::size_t n) {
  if (n == 0 || error_ != 0) return;
  if (file_ == nullptr) {
    error_ = EBADF;
    return;
  }
  errno = 0;
  if (std::fwrite(data, 1, n, file_) != n) {
    error_ = errno != 0 ? errno : EIO;
    return;
  }
  written_ += n;
  if (written_ - started_ >= kWriteBackStep) {
    WriteBack();
    started_ = written_;
  }
}

bool ReplacementFile::Flush() {
  if (error_ != 0) return false;
  if (file_ == nullptr) {
    error_ = EBADF;
    return false;
  }
  errno = 0;
  if (std::fflush(file_) != 0) error_ = errno != 0 ? errno : EIO;
  return error_ == 0;
}

}  // namespace platform
