#include "simrun.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace testsupport {
namespace {

using Clock = std::chrono::steady_clock;

long long MsSince(Clock::time_point t) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count();
}

}  // namespace

RecorderSim::RecorderSim(const std::vector<std::string>& options) {
  transcriptPath_ = dir_ / "transcript.txt";
  std::vector<std::string> argv{Program("recorder-sim"), "--transcript", transcriptPath_};
  argv.insert(argv.end(), options.begin(), options.end());
  int outPipe[2];
  if (::pipe(outPipe) != 0) throw std::runtime_error("pipe failed");
  std::string errPath = dir_ / "stderr.txt";
  pid_ = ::fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    ::setpgid(0, 0);
    int devnull = ::open("/dev/null", O_RDONLY);
    ::dup2(devnull, 0);
    ::dup2(outPipe[1], 1);
    int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (err >= 0) ::dup2(err, 2);
    ::close(outPipe[0]);
    ::close(outPipe[1]);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    ::execv(args[0], args.data());
    ::_exit(127);
  }
  ::close(outPipe[1]);
  // The first line names the device.
  std::string line;
  auto start = Clock::now();
  while (line.find('\n') == std::string::npos && MsSince(start) < 10000) {
    pollfd p{outPipe[0], POLLIN, 0};
    if (::poll(&p, 1, 200) <= 0) continue;
    char buf[256];
    ssize_t n = ::read(outPipe[0], buf, sizeof buf);
    if (n <= 0) break;
    line.append(buf, static_cast<std::size_t>(n));
  }
  ::close(outPipe[0]);
  const std::string key = "VRN_COM1=";
  std::size_t at = line.find(key);
  std::size_t end = line.find('\n', at == std::string::npos ? 0 : at);
  if (at != std::string::npos && end != std::string::npos) device_ = line.substr(at + key.size(), end - at - key.size());
}

RecorderSim::~RecorderSim() { Stop(); }

int RecorderSim::Stop() {
  if (pid_ <= 0) return exitCode_;
  ::kill(pid_, SIGTERM);
  int status = 0;
  auto start = Clock::now();
  for (;;) {
    pid_t r = ::waitpid(pid_, &status, WNOHANG);
    if (r == pid_) break;
    if (r < 0 && errno != EINTR) break;
    if (MsSince(start) > 5000) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, &status, 0);
      break;
    }
    ::usleep(10000);
  }
  pid_ = -1;
  exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return exitCode_;
}

std::string RecorderSim::Transcript() const { return ReadFile(transcriptPath_); }
std::string RecorderSim::Errors() const { return ReadFile(dir_ / "stderr.txt"); }

RunOptions RecorderSim::Options(const std::string& cwd) const {
  RunOptions o;
  o.cwd = cwd;
  o.env["VRN_COM1"] = device_;
  o.timeoutMs = 120000;
  return o;
}

RunResult RunWithKeys(const std::vector<std::string>& argv, const RunOptions& options,
                      const std::vector<TimedKey>& keys) {
  RunResult result;
  int outPipe[2], errPipe[2], inPipe[2];
  if (::pipe(outPipe) != 0 || ::pipe(errPipe) != 0 || ::pipe(inPipe) != 0) throw std::runtime_error("pipe failed");
  pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    ::setpgid(0, 0);
    ::dup2(inPipe[0], 0);
    ::dup2(outPipe[1], 1);
    ::dup2(errPipe[1], 2);
    for (int fd : {outPipe[0], outPipe[1], errPipe[0], errPipe[1], inPipe[0], inPipe[1]}) ::close(fd);
    if (!options.cwd.empty() && ::chdir(options.cwd.c_str()) != 0) ::_exit(126);
    for (const auto& [k, v] : options.env) {
      if (v == "\x01")
        ::unsetenv(k.c_str());
      else
        ::setenv(k.c_str(), v.c_str(), 1);
    }
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    ::execv(args[0], args.data());
    ::_exit(127);
  }
  ::close(outPipe[1]);
  ::close(errPipe[1]);
  ::close(inPipe[0]);
  ::signal(SIGPIPE, SIG_IGN);
  int in = inPipe[1];

  auto start = Clock::now();
  std::size_t next = 0;          // next key
  std::size_t searchFrom = 0;    // output position after the previous trigger
  long long triggeredAt = -1;    // ms of the next key's trigger
  pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
  int open = 2;
  char buf[65536];
  while (open > 0) {
    long long now = MsSince(start);
    if (now > options.timeoutMs) {
      result.timedOut = true;
      ::kill(-pid, SIGKILL);
      break;
    }
    if (next < keys.size() && triggeredAt < 0) {
      std::size_t at = result.out.find(keys[next].after, searchFrom);
      if (at != std::string::npos) {
        triggeredAt = now;
        searchFrom = at + keys[next].after.size();
      }
    }
    if (next < keys.size() && triggeredAt >= 0 && now - triggeredAt >= keys[next].delayMs) {
      const std::string& b = keys[next].bytes;
      if (keys[next].signal != 0)
        ::kill(pid, keys[next].signal);
      else if (in >= 0 && !b.empty() && ::write(in, b.data(), b.size()) < 0) {
      }
      ++next;
      triggeredAt = -1;
    }
    int wait = 50;
    int r = ::poll(fds, 2, wait);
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
  if (in >= 0) ::close(in);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status))
    result.exitCode = WEXITSTATUS(status);
  else if (WIFSIGNALED(status))
    result.exitCode = 128 + WTERMSIG(status);
  return result;
}

int CountLines(const std::string& transcript, const std::string& prefix, const std::string& containing) {
  std::istringstream s(transcript);
  std::string line;
  int n = 0;
  while (std::getline(s, line))
    if (line.rfind(prefix, 0) == 0 && (containing.empty() || line.find(containing) != std::string::npos)) ++n;
  return n;
}

}  // namespace testsupport
