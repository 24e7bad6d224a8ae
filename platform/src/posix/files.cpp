#include "platform/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#if defined(__linux__)
#include <linux/io_uring.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#endif

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstring>
#include <ctime>
#include <new>

#include "platform/clock.h"
#include "../files_host.h"
#include "platform/console.h"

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

std::string Joined(const std::string& dir, const std::string& name) {
  return dir.empty() ? name : (dir == "/" ? "/" + name : dir + "/" + name);
}

// Every entry's name in a folder (the current directory for ""); false
// when it cannot be read.
bool ReadFolder(const std::string& dir, std::vector<std::string>& names) {
  DIR* d = ::opendir(dir.empty() ? "." : dir.c_str());
  if (!d) return false;
  names.clear();
  while (dirent* e = ::readdir(d)) names.emplace_back(e->d_name);
  ::closedir(d);
  return true;
}

// The entry of 'dir' whose name equals 'name': the one of that exact name
// when it exists, else the upper-cased name when that exists, else the
// case-blind match that sorts first, else 'name' itself. Only the last
// step reads the folder: with 'folders' once a run, its listing kept.
std::string ResolveComponent(FolderCache* folders, const std::string& dir, const std::string& name) {
  if (name == "." || name == ".." || Exists(Joined(dir, name))) return name;
  std::string upper = name;
  for (char& c : upper)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  // Of the case-blind matches the upper-cased one sorts first.
  if (upper != name && Exists(Joined(dir, upper))) return upper;
  if (folders != nullptr) {
    if (!folders->Holds(dir.empty() ? "." : dir)) {
      std::vector<std::string> names;
      if (!ReadFolder(dir, names)) return name;
      folders->Keep(dir.empty() ? "." : dir, names);
    }
    std::string match = folders->Match(dir.empty() ? "." : dir, name);
    return match.empty() ? name : match;
  }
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

// What a status says stands there, for messages: "a FIFO", ... (only for
// things that are not regular files).
const char* KindText(mode_t mode) {
  if (S_ISDIR(mode)) return "a directory";
  if (S_ISLNK(mode)) return "a symbolic link";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
  if (S_ISSOCK(mode)) return "a socket";
  return "not a file";
}

std::string NotRegularText(mode_t mode) { return std::string(KindText(mode)) + ", not a regular file"; }

// Whether a regular file or nothing stands at the host path (the entry
// itself: a symbolic link is not followed). reason says what else is there.
bool MayReplace(const std::string& host, std::string& reason) {
  struct stat st {};
  if (::lstat(host.c_str(), &st) != 0 || S_ISREG(st.st_mode)) return true;
  reason = NotRegularText(st.st_mode);
  return false;
}

std::string Host(FolderCache* folders, std::string_view dosPath) {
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
    std::string resolved = ResolveComponent(folders, out, name);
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

}  // namespace

std::string HostPath(std::string_view dosPath) { return Host(nullptr, dosPath); }
std::string HostPath(FolderCache& folders, std::string_view dosPath) { return Host(&folders, dosPath); }

namespace {

PathType Stat(FolderCache* folders, std::string_view dosPath) {
  std::string host = Host(folders, dosPath);
  if (host.empty()) host = ".";
  struct stat st {};
  if (::stat(host.c_str(), &st) != 0) return PathType::None;
  if (S_ISDIR(st.st_mode)) return PathType::Directory;
  return PathType::File;
}

std::FILE* Open(FolderCache* folders, std::string_view dosPath, const char* mode, OpenFailure* failure) {
  OpenFailure local;
  OpenFailure& why = failure != nullptr ? *failure : local;
  why = OpenFailure{};
  auto fail = [&why](int error, const char* reason = nullptr) -> std::FILE* {
    why.error = error;
    why.notRegular = reason != nullptr;
    why.reason = reason != nullptr ? reason : std::strerror(error);
    errno = error;
    return nullptr;
  };
  auto refuse = [&](mode_t kind) {
    const std::string text = NotRegularText(kind);
    return fail(S_ISDIR(kind) ? EISDIR : EINVAL, text.c_str());
  };
  std::string host = Host(folders, dosPath);
  if (host.empty()) return fail(ENOENT);
  if (mode == nullptr) return fail(EINVAL);
  const bool update = std::strchr(mode, '+') != nullptr;
  int flags = O_NOCTTY | O_CLOEXEC | O_NONBLOCK | (update ? O_RDWR : 0);
  bool truncate = false;
  switch (mode[0]) {
    case 'r': flags |= update ? 0 : O_RDONLY; break;
    case 'w': flags |= (update ? 0 : O_WRONLY) | O_CREAT; truncate = true; break;
    case 'a': flags |= (update ? 0 : O_WRONLY) | O_CREAT | O_APPEND; break;
    default: return fail(EINVAL);
  }
  // Non-blocking, so that a FIFO or a device cannot hold the open; the
  // truncation waits until the file is known to be a regular one.
  int fd = ::open(host.c_str(), flags, 0666);
  struct stat st {};
  if (fd < 0) {
    const int error = errno;
    if (::stat(host.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) return refuse(st.st_mode);
    return fail(error);
  }
  if ((flags & O_CREAT) != 0 && folders != nullptr) folders->Added(host);
  if (::fstat(fd, &st) != 0) {
    const int error = errno;
    ::close(fd);
    return fail(error);
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    return refuse(st.st_mode);
  }
  const int status = ::fcntl(fd, F_GETFL);
  if (status < 0 || ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK) != 0 || (truncate && ::ftruncate(fd, 0) != 0)) {
    const int error = errno;
    ::close(fd);
    return fail(error);
  }
  const char stdioMode[4] = {mode[0], update ? '+' : 'b', update ? 'b' : '\0', '\0'};
  std::FILE* f = ::fdopen(fd, stdioMode);
  if (f == nullptr) {
    const int error = errno;
    ::close(fd);
    return fail(error);
  }
  return f;
}

long long Size(FolderCache* folders, std::string_view dosPath) {
  std::string host = Host(folders, dosPath);
  struct stat st {};
  if (host.empty() || ::stat(host.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
  return static_cast<long long>(st.st_size);
}

bool Remove(FolderCache* folders, std::string_view dosPath) {
  std::string host = Host(folders, dosPath);
  if (host.empty() || ::unlink(host.c_str()) != 0) return false;
  if (folders != nullptr) folders->Removed(host);
  return true;
}

bool Rename(FolderCache* folders, std::string_view from, std::string_view to, std::string& reason) {
  std::string a = Host(folders, from), b = Host(folders, to);
  if (a.empty() || b.empty()) {
    errno = ENOENT;
    reason = std::strerror(errno);
    return false;
  }
  if (!MayReplace(b, reason)) {
    errno = EEXIST;
    return false;
  }
  if (std::rename(a.c_str(), b.c_str()) != 0) {
    reason = std::strerror(errno);
    return false;
  }
  if (folders != nullptr) {
    folders->Removed(a);
    folders->Added(b);
  }
  return true;
}

std::vector<std::string> Find(FolderCache* folders, std::string_view dosPattern) {
  std::string_view p = dosPattern;
  if (p.size() >= 2 && p[1] == ':' && std::isalpha(static_cast<unsigned char>(p[0])))
    p.remove_prefix(2);
  std::size_t cut = p.find_last_of("\\/");
  std::string_view dirPart = cut == std::string_view::npos ? std::string_view() : p.substr(0, cut + 1);
  std::string_view namePart = cut == std::string_view::npos ? p : p.substr(cut + 1);

  std::vector<std::string> found;
  if (namePart.empty()) return found;
  std::string dir = Host(folders, dirPart);
  if (dir.empty()) dir = ".";
  std::vector<std::string> names;
  if (!ReadFolder(dir, names)) return found;
  if (folders != nullptr) folders->Keep(dir, names);
  for (const std::string& entry : names) {
    if (entry.empty() || entry[0] == '.') continue;
    if (!WildcardMatch(namePart, entry)) continue;
    std::string full = dir + (dir.back() == '/' ? "" : "/") + entry;
    struct stat st {};
    if (::stat(full.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    found.push_back(entry);
  }
  std::sort(found.begin(), found.end());
  return found;
}

}  // namespace

PathType StatPath(std::string_view dosPath) { return Stat(nullptr, dosPath); }
PathType StatPath(FolderCache& folders, std::string_view dosPath) { return Stat(&folders, dosPath); }

std::FILE* OpenFile(std::string_view dosPath, const char* mode, OpenFailure* failure) {
  return Open(nullptr, dosPath, mode, failure);
}
std::FILE* OpenFile(FolderCache& folders, std::string_view dosPath, const char* mode, OpenFailure* failure) {
  return Open(&folders, dosPath, mode, failure);
}

long long FileSize(std::string_view dosPath) { return Size(nullptr, dosPath); }
long long FileSize(FolderCache& folders, std::string_view dosPath) { return Size(&folders, dosPath); }

bool RemoveFile(std::string_view dosPath) { return Remove(nullptr, dosPath); }
bool RemoveFile(FolderCache& folders, std::string_view dosPath) { return Remove(&folders, dosPath); }

bool RenameFile(std::string_view from, std::string_view to, std::string& reason) {
  return Rename(nullptr, from, to, reason);
}
bool RenameFile(FolderCache& folders, std::string_view from, std::string_view to, std::string& reason) {
  return Rename(&folders, from, to, reason);
}

std::vector<std::string> FindFiles(std::string_view dosPattern) { return Find(nullptr, dosPattern); }
std::vector<std::string> FindFiles(FolderCache& folders, std::string_view dosPattern) {
  return Find(&folders, dosPattern);
}

void RemoveHostPathNow(const char* hostPath) {
  if (hostPath && hostPath[0] != '\0') ::unlink(hostPath);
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

// ---- Replacement files -----------------------------------------------------

namespace {

using files::ForgetTemp;
using files::RememberTemp;
using files::RemoveTemporariesNow;

const int kEndSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// Holds the ending signals back while a temporary file is created,
// renamed or removed, so that the slots always say what is on disk.
class SignalsHeld {
 public:
  SignalsHeld() {
    sigset_t set;
    sigemptyset(&set);
    for (int sig : kEndSignals) sigaddset(&set, sig);
    ::sigprocmask(SIG_BLOCK, &set, &old_);
  }
  ~SignalsHeld() { ::sigprocmask(SIG_SETMASK, &old_, nullptr); }
  SignalsHeld(const SignalsHeld&) = delete;
  SignalsHeld& operator=(const SignalsHeld&) = delete;

 private:
  sigset_t old_;
};

void OnEndSignal(int sig) {
  RemoveTemporariesNow();
  struct sigaction sa {};
  sa.sa_handler = SIG_DFL;
  sigemptyset(&sa.sa_mask);
  ::sigaction(sig, &sa, nullptr);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, sig);
  ::sigprocmask(SIG_UNBLOCK, &set, nullptr);
  ::raise(sig);
}

std::string TempSuffix(int attempt) {
  return files::TempSuffix(attempt, static_cast<unsigned long long>(::getpid()),
                           static_cast<unsigned long long>(::time(nullptr)));
}

void SyncDirectoryOf(const std::string& host) {
  const std::size_t cut = host.find_last_of('/');
  const std::string dir = cut == std::string::npos ? "." : (cut == 0 ? "/" : host.substr(0, cut));
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);  // not every file system syncs folders; the rename stands either way
  ::close(fd);
}

}  // namespace

// Nothing runs beside the main flow but the signal handlers: no lock.
void files::RemoveTemporariesNow() { RemoveTempsNow(); }

#if defined(__linux__)
// A sync of the file's data that the system runs while the program goes on
// (an io_uring of one request at a time). Made only where the system
// offers it; everything else is as without it.
struct ReplacementFile::BackgroundSync {
  int ring = -1;
  io_uring_params params{};
  void* sq = MAP_FAILED;
  void* cq = MAP_FAILED;
  void* sqes = MAP_FAILED;
  std::size_t sqSize = 0, cqSize = 0, sqesSize = 0;
  bool running = false;

  // Null where the system has none (asked again at the next step: one
  // refused call every 4 MiB).
  static BackgroundSync* Start() {
    auto* b = new (std::nothrow) BackgroundSync;
    if (b == nullptr) return nullptr;
    b->ring = static_cast<int>(::syscall(__NR_io_uring_setup, 2u, &b->params));
    if (b->ring >= 0) {
      const io_uring_params& p = b->params;
      b->sqSize = p.sq_off.array + p.sq_entries * sizeof(unsigned);
      b->cqSize = p.cq_off.cqes + p.cq_entries * sizeof(io_uring_cqe);
      b->sqesSize = p.sq_entries * sizeof(io_uring_sqe);
      b->sq = ::mmap(nullptr, b->sqSize, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_POPULATE, b->ring, IORING_OFF_SQ_RING);
      b->cq = ::mmap(nullptr, b->cqSize, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_POPULATE, b->ring, IORING_OFF_CQ_RING);
      b->sqes = ::mmap(nullptr, b->sqesSize, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_POPULATE, b->ring, IORING_OFF_SQES);
      if (b->sq != MAP_FAILED && b->cq != MAP_FAILED && b->sqes != MAP_FAILED) return b;
    }
    delete b;
    return nullptr;
  }
  ~BackgroundSync() {
    if (sqes != MAP_FAILED) ::munmap(sqes, sqesSize);
    if (cq != MAP_FAILED) ::munmap(cq, cqSize);
    if (sq != MAP_FAILED) ::munmap(sq, sqSize);
    if (ring >= 0) ::close(ring);
  }
  unsigned* Sq(std::uint32_t offset) const { return reinterpret_cast<unsigned*>(static_cast<char*>(sq) + offset); }
  unsigned* Cq(std::uint32_t offset) const { return reinterpret_cast<unsigned*>(static_cast<char*>(cq) + offset); }

  // Starts syncing the data of fd; false when the system refused.
  bool Submit(int fd) {
    const unsigned tail = *Sq(params.sq_off.tail);
    const unsigned i = tail & *Sq(params.sq_off.ring_mask);
    io_uring_sqe& e = static_cast<io_uring_sqe*>(sqes)[i];
    std::memset(&e, 0, sizeof e);
    e.opcode = IORING_OP_FSYNC;
    e.fd = fd;
    e.fsync_flags = IORING_FSYNC_DATASYNC;
    Sq(params.sq_off.array)[i] = i;
    __atomic_store_n(Sq(params.sq_off.tail), tail + 1, __ATOMIC_RELEASE);
    long entered = -1;
    do {
      entered = ::syscall(__NR_io_uring_enter, ring, 1u, 0u, 0u, nullptr, 0);
    } while (entered < 0 && errno == EINTR);
    running = entered == 1;
    if (!running) __atomic_store_n(Sq(params.sq_off.tail), tail, __ATOMIC_RELEASE);  // not taken
    return running;
  }
  // Whether the running sync has ended (waiting for that when wait),
  // with its result (0 or -errno); false while it runs or cannot be
  // waited for.
  bool Ended(bool wait, int& result) {
    for (;;) {
      const unsigned head = *Cq(params.cq_off.head);
      if (__atomic_load_n(Cq(params.cq_off.tail), __ATOMIC_ACQUIRE) != head) {
        const auto* cqes = reinterpret_cast<const io_uring_cqe*>(static_cast<char*>(cq) + params.cq_off.cqes);
        result = cqes[head & *Cq(params.cq_off.ring_mask)].res;
        __atomic_store_n(Cq(params.cq_off.head), head + 1, __ATOMIC_RELEASE);
        running = false;
        return true;
      }
      if (!wait) return false;
      // Sleeps until the sync ends.
      if (::syscall(__NR_io_uring_enter, ring, 0u, 1u, IORING_ENTER_GETEVENTS, nullptr, 0) < 0 && errno != EINTR)
        return false;
    }
  }
};
#endif

void ReplacementFile::EndBackgroundSync() {
#if defined(__linux__)
  if (background_ == nullptr) return;
  int result = 0;
  if (background_->running && background_->Ended(true, result) && result < 0 && error_ == 0) error_ = -result;
  // One that cannot be waited for ends with the ring (closing it cancels
  // or finishes it); the sync at Commit() comes after either way.
  delete background_;
  background_ = nullptr;
#endif
}

bool ReplacementFile::Create(std::string_view dosPath, std::string& reason) {
  Discard();
  folders_ = nullptr;
  error_ = 0;
  final_ = HostPath(dosPath);
  return CreateTemporary(reason);
}

bool ReplacementFile::Create(FolderCache& folders, std::string_view dosPath, std::string& reason) {
  Discard();
  folders_ = &folders;
  error_ = 0;
  final_ = HostPath(folders, dosPath);
  return CreateTemporary(reason);
}

bool ReplacementFile::CreateTemporary(std::string& reason) {
  if (final_.empty() || final_.back() == '/') {
    reason = std::strerror(ENOENT);
    return false;
  }
  if (!MayReplace(final_, reason)) return false;
  const std::size_t cut = final_.find_last_of('/');
  const std::string dir = cut == std::string::npos ? "" : final_.substr(0, cut + 1);
  const std::string base = cut == std::string::npos ? final_ : final_.substr(cut + 1);
  int fd = -1;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    const std::string temp = dir + "." + base + "." + TempSuffix(attempt);
    SignalsHeld held;
    fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0666);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      reason = std::strerror(errno);
      return false;
    }
    slot_ = RememberTemp(temp);
    if (slot_ < 0) {
      ::close(fd);
      ::unlink(temp.c_str());
      reason = std::strerror(ENFILE);
      return false;
    }
    temp_ = temp;
    if (folders_ != nullptr) folders_->Added(temp_);
  }
  if (fd < 0) {
    reason = std::strerror(EEXIST);
    return false;
  }
  file_ = ::fdopen(fd, "wb");
  written_ = started_ = 0;
  if (file_ == nullptr) {
    reason = std::strerror(errno);
    ::close(fd);
    Discard();
    return false;
  }
  return true;
}

void ReplacementFile::WriteBack() {
#if defined(__linux__)
  // The disk starts on what is there while the rest is made and, where the
  // system can sync in the background, what is there is synced meanwhile
  // (the disk's cache emptied too): the sync at Commit() then waits for the
  // last piece only. Asking is all it is; a refusal changes nothing. A
  // background sync that fails fails Commit(), since the sync there may no
  // longer see that error.
  if (std::fflush(file_) == 0) {
    const int fd = ::fileno(file_);
    ::sync_file_range(fd, static_cast<off_t>(started_), static_cast<off_t>(written_ - started_), SYNC_FILE_RANGE_WRITE);
    if (background_ == nullptr) background_ = BackgroundSync::Start();
    int result = 0;
    if (background_ != nullptr && background_->running && background_->Ended(false, result) && result < 0)
      error_ = -result;
    if (background_ != nullptr && !background_->running && error_ == 0) background_->Submit(fd);
  }
#endif
}

bool ReplacementFile::Commit(std::string& reason) {
  if (file_ == nullptr) {
    reason = std::strerror(EBADF);
    Discard();
    return false;
  }
  if (std::fflush(file_) != 0 && error_ == 0) error_ = errno;
  EndBackgroundSync();
  if (error_ == 0 && ::fsync(::fileno(file_)) != 0) error_ = errno;
  if (std::fclose(file_) != 0 && error_ == 0) error_ = errno;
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
  {
    SignalsHeld held;
    if (std::rename(temp_.c_str(), final_.c_str()) != 0) {
      reason = std::strerror(errno);
      ::unlink(temp_.c_str());
      if (folders_ != nullptr) folders_->Removed(temp_);
      ForgetTemp(slot_);
      slot_ = -1;
      temp_.clear();
      return false;
    }
    if (folders_ != nullptr) {
      folders_->Removed(temp_);
      folders_->Added(final_);
    }
    ForgetTemp(slot_);
    slot_ = -1;
    temp_.clear();
  }
  SyncDirectoryOf(final_);
  return true;
}

void ReplacementFile::Discard() {
  EndBackgroundSync();
  if (file_ != nullptr) {
    std::fclose(file_);
    file_ = nullptr;
  }
  if (!temp_.empty()) {
    SignalsHeld held;
    ::unlink(temp_.c_str());
    if (folders_ != nullptr) folders_->Removed(temp_);
    ForgetTemp(slot_);
    slot_ = -1;
    temp_.clear();
  }
}

// A file-size limit (ulimit -f) is met as a full disk is: the write fails
// (EFBIG) and the program ends its way, cleanly, instead of being killed
// by SIGXFSZ with a temporary file left behind. Set up when the program
// starts, for every program that writes through this library.
const bool g_fileSizeSignalIgnored = [] {
  struct sigaction sa {};
  sa.sa_handler = SIG_IGN;
  sigemptyset(&sa.sa_mask);
  return ::sigaction(SIGXFSZ, &sa, nullptr) == 0;
}();

void EndOnSignalsRemovingTemporaries() {
  for (int sig : kEndSignals) {
    struct sigaction old {};
    if (::sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
    struct sigaction sa {};
    sa.sa_handler = OnEndSignal;
    sigemptyset(&sa.sa_mask);
    for (int other : kEndSignals) sigaddset(&sa.sa_mask, other);
    ::sigaction(sig, &sa, nullptr);
  }
}

int RememberForRemoval(std::string_view dosPath) {
  const std::string host = HostPath(dosPath);
  SignalsHeld held;
  return RememberTemp(host);
}

int RememberForRemoval(FolderCache& folders, std::string_view dosPath) {
  const std::string host = HostPath(folders, dosPath);
  SignalsHeld held;
  return RememberTemp(host);
}

void ForgetForRemoval(int slot) {
  SignalsHeld held;
  ForgetTemp(slot);
}

namespace {

std::FILE* CreateFresh(FolderCache* folders, std::string_view dosPath, std::string& reason) {
  std::string host = Host(folders, dosPath);
  if (host.empty()) {
    errno = ENOENT;
    reason = std::strerror(errno);
    return nullptr;
  }
  const int flags = O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC;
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
    if (error == EEXIST && ::lstat(host.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
      if (S_ISLNK(st.st_mode)) error = ELOOP;
      if (S_ISDIR(st.st_mode)) error = EISDIR;
      reason = NotRegularText(st.st_mode);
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
  if (folders != nullptr) {
    struct stat st {};
    if (f != nullptr)
      folders->Added(host);
    else if (::lstat(host.c_str(), &st) != 0)
      folders->Removed(host);  // a stale file was removed and none made
  }
  return f;
}

}  // namespace

std::FILE* CreateFreshFile(std::string_view dosPath, std::string& reason) { return CreateFresh(nullptr, dosPath, reason); }
std::FILE* CreateFreshFile(FolderCache& folders, std::string_view dosPath, std::string& reason) {
  return CreateFresh(&folders, dosPath, reason);
}

}  // namespace platform
