#include "run.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>

extern char** environ;

namespace testsupport {

std::string Program(const std::string& name) { return std::string(VRN_BIN_DIR) + "/" + name; }

void PullVrnWithCompanion(const std::string& bin, const std::string& companion) {
  namespace fs = std::filesystem;
  fs::copy_file(Program("PULL-VRN"), fs::path(bin) / "PULL-VRN");
  fs::permissions(fs::path(bin) / "PULL-VRN", fs::perms::owner_all);
  WriteFile((fs::path(bin) / "MAKE-VRN").string(), companion);
  fs::permissions(fs::path(bin) / "MAKE-VRN", fs::perms::owner_all);
}

void ExecChild(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  if (!argv.empty()) ::execv(args[0], args.data());
  ::_exit(127);
}

RunResult Run(const std::vector<std::string>& argv, const RunOptions& options) {
  return Run(argv, options, RunTicker());
}

RunResult Run(const std::vector<std::string>& argv, const RunOptions& options, const RunTicker& ticker) {
  RunResult result;
  int outPipe[2], errPipe[2], inPipe[2];
  if (::pipe(outPipe) != 0 || ::pipe(errPipe) != 0 || ::pipe(inPipe) != 0)
    throw std::runtime_error("pipe failed");

  std::string terminalName;
  if (options.terminal) {
    // The screen: the master's end takes the place of the output pipe.
    int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) throw std::runtime_error("no pseudo-terminal");
    terminalName = ::ptsname(master);
    ::close(outPipe[0]);
    outPipe[0] = master;
  }

  pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    ::setpgid(0, 0);
    if (options.input || ticker) {
      ::dup2(inPipe[0], 0);
    } else {
      int devnull = ::open("/dev/null", O_RDONLY);
      ::dup2(devnull, 0);
    }
    if (options.terminal) {
      int screen = ::open(terminalName.c_str(), O_RDWR | O_NOCTTY);
      termios t{};
      if (screen < 0 || ::tcgetattr(screen, &t) != 0) ::_exit(126);
      t.c_oflag &= static_cast<tcflag_t>(~OPOST);
      ::tcsetattr(screen, TCSANOW, &t);
      ::dup2(screen, outPipe[1]);
      ::close(screen);
    }
    ::dup2(outPipe[1], 1);
    ::dup2(errPipe[1], 2);
    for (int fd : {outPipe[0], outPipe[1], errPipe[0], errPipe[1], inPipe[0], inPipe[1]}) ::close(fd);
    if (!options.cwd.empty() && ::chdir(options.cwd.c_str()) != 0) ::_exit(126);
    if (options.fileSizeLimit >= 0) {
      // SIGXFSZ as a pilot's shell leaves it: the program itself must take
      // the limit as a write error rather than be killed by it.
      ::signal(SIGXFSZ, SIG_DFL);
      rlimit limit{};
      ::getrlimit(RLIMIT_FSIZE, &limit);
      limit.rlim_cur = static_cast<rlim_t>(options.fileSizeLimit);
      if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(126);
    }
    // No program under test opens a fixed device of the machine (the
    // first serial port may be its console): the adapter folder and the
    // fixed ports point nowhere unless the test names its own.
    ::setenv("VRN_SERIAL_BY_ID", "/nonexistent/vrn-test/serial-by-id", 1);
    ::setenv("VRN_SERIAL_FIXED", "/nonexistent/vrn-test/ttyS", 1);
    for (const auto& [k, v] : options.env) {
      if (v == "\x01")
        ::unsetenv(k.c_str());
      else
        ::setenv(k.c_str(), v.c_str(), 1);
    }
    ExecChild(argv);
  }
  ::close(outPipe[1]);
  ::close(errPipe[1]);
  ::close(inPipe[0]);
  ::signal(SIGPIPE, SIG_IGN);
  if (options.input) {
    // Small inputs fit the pipe; timed keys go through a ticker.
    const std::string& in = *options.input;
    std::size_t off = 0;
    while (off < in.size()) {
      ssize_t w = ::write(inPipe[1], in.data() + off, in.size() - off);
      if (w <= 0) break;
      off += static_cast<std::size_t>(w);
    }
  }
  int stdinFd = inPipe[1];
  if (!ticker) {
    ::close(stdinFd);
    stdinFd = -1;
  }

  const auto start = std::chrono::steady_clock::now();
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(options.timeoutMs);
  pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
  int open = 2;
  char buf[65536];
  while (open > 0) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    if (left <= 0) {
      result.timedOut = true;
      ::kill(-pid, SIGKILL);
      break;
    }
    if (ticker) {
      auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
      ticker(result, elapsed, RunControl{stdinFd, pid});
    }
    const long long tick = options.tickMs > 0 ? options.tickMs : 1;
    int r = ::poll(fds, 2, static_cast<int>(ticker && left > tick ? tick : left));
    if (r < 0 && errno == EINTR) continue;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
      if (n > 0) {
        (i == 0 ? result.out : result.err).append(buf, static_cast<std::size_t>(n));
      } else {
        ::close(fds[i].fd);
        fds[i].fd = -1;
        --open;
      }
    }
  }
  for (auto& f : fds)
    if (f.fd >= 0) ::close(f.fd);
  if (stdinFd >= 0) ::close(stdinFd);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status))
    result.exitCode = WEXITSTATUS(status);
  else if (WIFSIGNALED(status))
    result.exitCode = 128 + WTERMSIG(status);
  return result;
}

TempDir::TempDir() {
  const char* base = std::getenv("TMPDIR");
  std::string tmpl = std::string(base && *base ? base : "/tmp") + "/vrn-test-XXXXXX";
  std::vector<char> buf(tmpl.begin(), tmpl.end());
  buf.push_back('\0');
  if (!::mkdtemp(buf.data())) throw std::runtime_error("mkdtemp failed");
  path_ = buf.data();
}

bool FileExists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

std::string SharedFlightsDir() { return std::string(VRN_SHARED_DIR) + "/flights"; }

bool ToolsRequired() {
  const char* v = std::getenv("VRN_REQUIRE_TOOLS");
  return v && std::string(v) == "1";
}

}  // namespace testsupport
