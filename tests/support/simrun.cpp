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
    ExecChild(argv);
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
  RunOptions o = options;
  o.input.reset();
  std::size_t next = 0;        // next key
  std::size_t searchFrom = 0;  // output position after the previous trigger
  long long triggeredAt = -1;  // ms of the next key's trigger
  return Run(argv, o, [&](const RunResult& sofar, long long now, const RunControl& control) {
    if (next >= keys.size()) return;
    if (triggeredAt < 0) {
      std::size_t at = sofar.out.find(keys[next].after, searchFrom);
      if (at == std::string::npos) return;
      triggeredAt = now;
      searchFrom = at + keys[next].after.size();
    }
    if (now - triggeredAt < keys[next].delayMs) return;
    const std::string& b = keys[next].bytes;
    if (keys[next].signal != 0)
      ::kill(control.pid, keys[next].signal);
    else if (!b.empty() && ::write(control.stdinFd, b.data(), b.size()) < 0) {
      // The program has gone; its result tells.
    }
    ++next;
    triggeredAt = -1;
  });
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
