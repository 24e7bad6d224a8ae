// Starting a companion program, in place of the running one or as a child.
//
// The companion is looked for beside the running executable, then in the
// absolute directories of PATH. The current directory is never searched,
// neither by an empty PATH entry (which POSIX reads as ".") nor by a
// relative one, so a program lying in the working directory is not run by
// accident.
#include "platform/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>

#ifdef __APPLE__
#include <mach-o/dyld.h>
#endif

#include "child_signals.h"
#include "platform/clock.h"
#include "platform/console.h"

namespace platform {
namespace {

bool IsExecutableFile(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

std::vector<char*> ArgumentVector(const std::string& argv0, const std::vector<std::string>& args) {
  std::vector<char*> argv;
  argv.reserve(args.size() + 2);
  argv.push_back(const_cast<char*>(argv0.c_str()));
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  return argv;
}

std::string Join(const std::string& dir, const std::string& name) {
  if (dir.empty()) return name;
  return dir.back() == '/' ? dir + name : dir + "/" + name;
}

bool IsRegularFile(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Why a companion was not found: a file of its name where it is looked
// for that may not be executed (EACCES), or none at all (ENOENT).
int NotFoundReason(const std::string& name) {
  if (name.empty()) return ENOENT;
  if (name.find('/') != std::string::npos) return IsRegularFile(name) ? EACCES : ENOENT;
  std::string own = ExecutableDirectory();
  if (!own.empty() && IsRegularFile(Join(own, name))) return EACCES;
  const char* path = std::getenv("PATH");
  std::string_view rest = path ? path : "";
  while (path) {
    std::size_t colon = rest.find(':');
    std::string dir(rest.substr(0, colon));
    if (!dir.empty() && dir[0] == '/' && IsRegularFile(Join(dir, name))) return EACCES;
    if (colon == std::string_view::npos) break;
    rest.remove_prefix(colon + 1);
  }
  return ENOENT;
}

// Writes what is waiting on the relay pipe to standard output; false at its
// end (or an error).
bool RelayAvailable(int fd) {
  char buf[4096];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
    if (n <= 0) return false;
    for (ssize_t off = 0; off < n;) {
      ssize_t w = ::write(STDOUT_FILENO, buf + off, static_cast<std::size_t>(n - off));
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) break;
      off += w;
    }
  }
}

// How often the wait for a child looks whether it has ended.
constexpr int kChildLookMs = 100;

// Waits until the child has ended, relaying its output (relay >= 0,
// non-blocking) as it comes. A child not ended kChildGraceMs after a signal
// was passed on to it is killed with its process group. False when
// waitpid() fails (error set).
bool WaitForChild(pid_t pid, int relay, int& status, int& error) {
  bool killed = false;
  for (;;) {
    const pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid) break;
    if (done < 0 && errno != EINTR) {
      error = errno;
      return false;
    }
    int wait = kChildLookMs;
    if (!killed && detail::ChildSignal() != 0) {
      const long long left = detail::ChildSignalledMs() + kChildGraceMs - MonotonicMs();
      if (left <= 0) {
        ::kill(-pid, SIGKILL);
        killed = true;
      } else if (left < wait) {
        wait = static_cast<int>(left);
      }
    }
    pollfd fds[1] = {{relay, POLLIN, 0}};
    // A signal ends the poll early (EINTR); nothing to do but look again.
    if (::poll(fds, relay >= 0 ? 1 : 0, wait) > 0 && !RelayAvailable(relay)) {
      ::close(relay);
      relay = -1;
    }
  }
  // What the child wrote before it ended; a process it left behind that
  // still holds the pipe is not waited for.
  if (relay >= 0) {
    RelayAvailable(relay);
    ::close(relay);
  }
  return true;
}

}  // namespace

std::string ExecutableDirectory() {
  std::string exe;
#ifdef __APPLE__
  char buf[PATH_MAX];
  std::uint32_t size = sizeof buf;
  if (::_NSGetExecutablePath(buf, &size) == 0) {
    char real[PATH_MAX];
    exe = ::realpath(buf, real) ? real : buf;
  }
#else
  char buf[PATH_MAX];
  ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n > 0) exe.assign(buf, static_cast<std::size_t>(n));
#endif
  std::size_t cut = exe.rfind('/');
  if (cut == std::string::npos) return std::string();
  return cut == 0 ? std::string("/") : exe.substr(0, cut);
}

std::string FindCompanion(const std::string& name) {
  if (name.empty()) return std::string();
  // A name with a directory part is taken as it stands.
  if (name.find('/') != std::string::npos) return IsExecutableFile(name) ? name : std::string();

  std::string own = ExecutableDirectory();
  if (!own.empty() && IsExecutableFile(Join(own, name))) return Join(own, name);

  const char* path = std::getenv("PATH");
  if (!path) return std::string();
  std::string_view rest = path;
  while (true) {
    std::size_t colon = rest.find(':');
    std::string dir(rest.substr(0, colon));
    if (!dir.empty() && dir[0] == '/' && IsExecutableFile(Join(dir, name))) return Join(dir, name);
    if (colon == std::string_view::npos) break;
    rest.remove_prefix(colon + 1);
  }
  return std::string();
}

void ExecCompanion(const std::string& name, const std::string& argv0,
                   const std::vector<std::string>& args) {
  std::string path = FindCompanion(name);
  if (path.empty()) {
    errno = ENOENT;
    return;
  }
  std::vector<char*> argv = ArgumentVector(argv0, args);
  // Text still in the stdio buffers would be lost with this process image,
  // and the companion must find the terminal as the user had it.
  KeyboardEnd();
  std::fflush(nullptr);
  ::execv(path.c_str(), argv.data());
}

ChildResult RunCompanion(const std::string& name, const std::string& argv0,
                         const std::vector<std::string>& args, ChildOutput output) {
  ChildResult result;
  std::string path = FindCompanion(name);
  if (path.empty()) {
    result.error = NotFoundReason(name);
    return result;
  }
  std::vector<char*> argv = ArgumentVector(argv0, args);
  // The signals must be caught to be passed on, also in a program that
  // never used the keyboard.
  detail::InstallBreakHandling();
  KeyboardEnd();
  std::fflush(nullptr);
  // The child reports a failed exec through this pipe; a successful exec
  // closes it unwritten.
  int report[2];
  if (::pipe(report) != 0) {
    result.error = errno;
    return result;
  }
  for (int fd : report) ::fcntl(fd, F_SETFD, FD_CLOEXEC);
  int relay[2] = {-1, -1};
  if (output == ChildOutput::Relayed) {
    if (::pipe(relay) != 0) {
      result.error = errno;
      ::close(report[0]);
      ::close(report[1]);
      return result;
    }
    ::fcntl(relay[0], F_SETFD, FD_CLOEXEC);
  }
  // A signal from the fork on waits until the child is known to be passed on.
  sigset_t held, before;
  sigemptyset(&held);
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE}) sigaddset(&held, sig);
  ::sigprocmask(SIG_BLOCK, &held, &before);
  pid_t pid = ::fork();
  if (pid < 0) {
    result.error = errno;
    ::sigprocmask(SIG_SETMASK, &before, nullptr);
    for (int fd : {report[0], report[1], relay[0], relay[1]})
      if (fd >= 0) ::close(fd);
    return result;
  }
  if (pid == 0) {
    // Only async-signal-safe calls from here to the exec.
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE}) ::sigaction(sig, &dfl, nullptr);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::setpgid(0, 0);
    ::close(report[0]);
    if (relay[1] >= 0) {
      ::dup2(relay[1], STDOUT_FILENO);
      ::close(relay[1]);
    }
    ::execv(path.c_str(), argv.data());
    int e = errno;
    ssize_t ignored = ::write(report[1], &e, sizeof e);
    (void)ignored;
    ::_exit(127);
  }
  // Its own process group, so that a signal passed on reaches everything
  // it started; set on both sides, whichever runs first.
  ::setpgid(pid, pid);
  detail::SetSignalledChild(pid);
  ::sigprocmask(SIG_SETMASK, &before, nullptr);
  ::close(report[1]);
  if (relay[1] >= 0) ::close(relay[1]);
  int execError = 0;
  ssize_t got;
  do {
    got = ::read(report[0], &execError, sizeof execError);
  } while (got < 0 && errno == EINTR);
  ::close(report[0]);
  if (relay[0] >= 0) ::fcntl(relay[0], F_SETFL, ::fcntl(relay[0], F_GETFL) | O_NONBLOCK);
  int status = 0;
  const bool waited = WaitForChild(pid, relay[0], status, result.error);
  result.passedOn = detail::ChildSignal();
  detail::SetSignalledChild(0);
  if (!waited) return result;
  if (got == static_cast<ssize_t>(sizeof execError)) {
    result.error = execError;
    return result;
  }
  result.started = true;
  if (WIFEXITED(status)) {
    result.exitCode = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    result.signal = WTERMSIG(status);
  }
  return result;
}

}  // namespace platform
