#include "platform/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstring>

namespace platform {
namespace {

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

bool EqualNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  }
  return true;
}

bool Exists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

// The entry of 'dir' whose name equals 'name': the exact one when it
// exists, else the case-blind match that sorts first, else 'name' itself.
std::string ResolveComponent(const std::string& dir, const std::string& name) {
  std::string probe = dir.empty() ? name : (dir == "/" ? "/" + name : dir + "/" + name);
  if (name == "." || name == ".." || Exists(probe)) return name;
  DIR* d = ::opendir(dir.empty() ? "." : dir.c_str());
  if (!d) return name;
  std::string best;
  bool found = false;
  while (dirent* e = ::readdir(d)) {
    std::string_view entry(e->d_name);
    if (EqualNoCase(entry, name) && (!found || entry < best)) {
      best = std::string(entry);
      found = true;
    }
  }
  ::closedir(d);
  return found ? best : name;
}

}  // namespace

std::string HostPath(std::string_view dosPath) {
  std::string_view p = dosPath;
  if (p.size() >= 2 && p[1] == ':' && std::isalpha(static_cast<unsigned char>(p[0])))
    p.remove_prefix(2);
  if (p.empty()) return std::string();

  std::string out;
  bool absolute = IsSeparator(p[0]);
  if (absolute) out = "/";
  std::size_t i = 0;
  bool first = true;
  while (i < p.size()) {
    while (i < p.size() && IsSeparator(p[i])) ++i;
    std::size_t start = i;
    while (i < p.size() && !IsSeparator(p[i])) ++i;
    if (start == i) break;
    std::string name(p.substr(start, i - start));
    std::string resolved = ResolveComponent(out, name);
    if (!first || absolute) {
      if (!out.empty() && out.back() != '/') out += '/';
    }
    out += resolved;
    first = false;
  }
  // A trailing separator keeps its meaning (a directory).
  if (IsSeparator(p.back()) && !out.empty() && out.back() != '/') out += '/';
  return out;
}

PathType StatPath(std::string_view dosPath) {
  std::string host = HostPath(dosPath);
  if (host.empty()) host = ".";
  struct stat st {};
  if (::stat(host.c_str(), &st) != 0) return PathType::None;
  if (S_ISDIR(st.st_mode)) return PathType::Directory;
  return PathType::File;
}

std::FILE* OpenFile(std::string_view dosPath, const char* mode) {
  std::string host = HostPath(dosPath);
  if (host.empty()) {
    errno = ENOENT;
    return nullptr;
  }
  std::FILE* f = std::fopen(host.c_str(), mode);
  // A directory is no file, as on DOS (the host would open it for reading).
  struct stat st {};
  if (f && ::fstat(::fileno(f), &st) == 0 && S_ISDIR(st.st_mode)) {
    std::fclose(f);
    errno = EISDIR;
    return nullptr;
  }
  return f;
}

long long FileSize(std::string_view dosPath) {
  std::string host = HostPath(dosPath);
  struct stat st {};
  if (host.empty() || ::stat(host.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
  return static_cast<long long>(st.st_size);
}

bool RemoveFile(std::string_view dosPath) {
  std::string host = HostPath(dosPath);
  return !host.empty() && ::unlink(host.c_str()) == 0;
}

void RemoveHostPathNow(const char* hostPath) {
  if (hostPath && hostPath[0] != '\0') ::unlink(hostPath);
}

bool RenameFile(std::string_view from, std::string_view to) {
  std::string a = HostPath(from), b = HostPath(to);
  return !a.empty() && !b.empty() && std::rename(a.c_str(), b.c_str()) == 0;
}

bool SyncFile(std::FILE* file) {
  if (!file) return false;
  if (std::fflush(file) != 0) return false;
  return ::fsync(::fileno(file)) == 0;
}

std::string CurrentDirectory() {
  char buf[PATH_MAX];
  if (!::getcwd(buf, sizeof buf)) return "\\";
  std::string out(buf);
  std::replace(out.begin(), out.end(), '/', '\\');
  return out;
}

namespace {

// Iterative match with backtracking to the last "*".
bool PlainWildcardMatch(std::string_view pattern, std::string_view name) {
  std::size_t p = 0, n = 0, star = std::string_view::npos, mark = 0;
  auto same = [](char a, char b) {
    return std::tolower(static_cast<unsigned char>(a)) ==
           std::tolower(static_cast<unsigned char>(b));
  };
  while (n < name.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || (pattern[p] != '*' && same(pattern[p], name[n])))) {
      ++p;
      ++n;
    } else if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      mark = n;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      n = ++mark;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

}  // namespace

bool WildcardMatch(std::string_view pattern, std::string_view name) {
  if (PlainWildcardMatch(pattern, name)) return true;
  // As on DOS, an extension of ".*" also takes names without any extension:
  // "*.*" finds every file, "LOG.*" finds "LOG" too.
  if (pattern.size() >= 2 && pattern.substr(pattern.size() - 2) == ".*" &&
      name.find('.') == std::string_view::npos)
    return PlainWildcardMatch(pattern.substr(0, pattern.size() - 2), name);
  return false;
}

std::vector<std::string> FindFiles(std::string_view dosPattern) {
  std::string_view p = dosPattern;
  if (p.size() >= 2 && p[1] == ':' && std::isalpha(static_cast<unsigned char>(p[0])))
    p.remove_prefix(2);
  std::size_t cut = p.find_last_of("\\/");
  std::string_view dirPart = cut == std::string_view::npos ? std::string_view() : p.substr(0, cut + 1);
  std::string_view namePart = cut == std::string_view::npos ? p : p.substr(cut + 1);

  std::vector<std::string> found;
  if (namePart.empty()) return found;
  std::string dir = HostPath(dirPart);
  if (dir.empty()) dir = ".";
  DIR* d = ::opendir(dir.c_str());
  if (!d) return found;
  while (dirent* e = ::readdir(d)) {
    std::string_view entry(e->d_name);
    if (entry.empty() || entry[0] == '.') continue;
    if (!WildcardMatch(namePart, entry)) continue;
    std::string full = dir + (dir.back() == '/' ? "" : "/") + std::string(entry);
    struct stat st {};
    if (::stat(full.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    found.emplace_back(entry);
  }
  ::closedir(d);
  std::sort(found.begin(), found.end());
  return found;
}

TextFile::~TextFile() { Close(); }

bool TextFile::Create(std::string_view dosPath) {
  Close();
  failed_ = false;
  file_ = OpenFile(dosPath, "wb");
  // A file that could not be created makes Close() report the failure.
  failed_ = file_ == nullptr;
  return file_ != nullptr;
}

void TextFile::Write(std::string_view text) {
  if (!file_) {
    if (!text.empty()) failed_ = true;
    return;
  }
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t nl = text.find('\n', start);
    std::size_t end = nl == std::string_view::npos ? text.size() : nl;
    if (end > start && std::fwrite(text.data() + start, 1, end - start, file_) != end - start)
      failed_ = true;
    if (nl == std::string_view::npos) break;
    if (std::fwrite("\r\n", 1, 2, file_) != 2) failed_ = true;
    start = nl + 1;
  }
}

bool TextFile::Close() {
  if (!file_) return !failed_;
  if (std::fclose(file_) != 0) failed_ = true;
  file_ = nullptr;
  return !failed_;
}

std::FILE* CreateFreshFile(std::string_view dosPath, std::string& reason) {
  std::string host = HostPath(dosPath);
  if (host.empty()) {
    errno = ENOENT;
    reason = std::strerror(errno);
    return nullptr;
  }
  const int flags = O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
  int fd = ::open(host.c_str(), flags, 0666);
  if (fd < 0 && errno == EEXIST) {
    struct stat st {};
    if (::lstat(host.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
      // A stale file of an earlier run: replaced, never written through.
      if (::unlink(host.c_str()) == 0 || errno == ENOENT) fd = ::open(host.c_str(), flags, 0666);
    }
  }
  if (fd < 0) {
    int error = errno;
    struct stat st {};
    if (error == EEXIST && ::lstat(host.c_str(), &st) == 0) {
      if (S_ISLNK(st.st_mode)) {
        error = ELOOP;
        reason = "a symbolic link is in its place";
      } else if (S_ISDIR(st.st_mode)) {
        error = EISDIR;
        reason = "a folder is in its place";
      } else if (S_ISFIFO(st.st_mode)) {
        reason = "a FIFO is in its place";
      } else if (!S_ISREG(st.st_mode)) {
        reason = "something other than a regular file is in its place";
      } else {
        reason = std::strerror(error);
      }
    } else {
      reason = std::strerror(error);
    }
    errno = error;
    return nullptr;
  }
  std::FILE* f = ::fdopen(fd, "w+b");
  if (!f) {
    int error = errno;
    ::close(fd);
    ::unlink(host.c_str());
    errno = error;
    reason = std::strerror(error);
  }
  return f;
}

}  // namespace platform
