#include "standin.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <stdexcept>

#include "simrun.h"

namespace testsupport {
namespace {

using Clock = std::chrono::steady_clock;

long long MsSince(Clock::time_point t) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count();
}

}  // namespace

StandIn::StandIn(const std::string& program, const std::vector<std::string>& options, int runTimeoutMs)
    : runTimeoutMs_(runTimeoutMs) {
  transcriptPath_ = dir_ / "transcript.txt";
  std::vector<std::string> argv{Program(program), "--transcript", transcriptPath_};
  argv.insert(argv.end(), options.begin(), options.end());
  int outPipe[2];
  if (::pipe(outPipe) != 0) throw std::runtime_error("pipe failed");
  const std::string errPath = dir_ / "stderr.txt";
  forked_ = Clock::now();
  pid_ = ::fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    ::setpgid(0, 0);
    const int devnull = ::open("/dev/null", O_RDONLY);
    ::dup2(devnull, 0);
    ::dup2(outPipe[1], 1);
    const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (err >= 0) ::dup2(err, 2);
    ::close(outPipe[0]);
    ::close(outPipe[1]);
    ExecChild(argv);
  }
  ::close(outPipe[1]);
  // The first line names the device.
  std::string line;
  const auto start = Clock::now();
  // The 200 ms poll lets the 10 s limit be checked even while the child prints nothing; end of
  // file ends the loop early.
  while (line.find('\n') == std::string::npos && MsSince(start) < 10000) {
    pollfd p{outPipe[0], POLLIN, 0};
    if (::poll(&p, 1, 200) <= 0) continue;
    char buf[256];
    const ssize_t n = ::read(outPipe[0], buf, sizeof buf);
    if (n <= 0) break;
    line.append(buf, static_cast<std::size_t>(n));
  }
  ::close(outPipe[0]);
  const std::string key = "VRN_COM1=";
  const std::size_t at = line.find(key);
  // A path counts only when its newline has arrived too. "VRN_COM1=/dev/pts/5\n" gives at 0 and
  // end 19, so 19 - 0 - 9 = 10 characters are taken.
  const std::size_t end = line.find('\n', at == std::string::npos ? 0 : at);
  if (at != std::string::npos && end != std::string::npos)
    device_ = line.substr(at + key.size(), end - at - key.size());
}

// The body runs before the members are destroyed, so the child is gone before dir_ is.
StandIn::~StandIn() { Stop(); }

void StandIn::Signal(int signal) {
  if (pid_ <= 0) return;
  // Counted before the signal is sent; a NOTE written at once would otherwise be part of the old
  // count.
  const int before = CountLines(Transcript(), "NOTE");
  ::kill(pid_, signal);
  const auto start = Clock::now();
  while (CountLines(Transcript(), "NOTE") == before && MsSince(start) < 2000) ::usleep(10000);
}

int StandIn::Stop() {
  if (pid_ <= 0) return exitCode_;
  ::kill(pid_, SIGTERM);
  int status = 0;
  const auto start = Clock::now();
  for (;;) {
    const pid_t r = ::waitpid(pid_, &status, WNOHANG);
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
  // A child that outlasts the 5 s and gets SIGKILL gives 128 + 9 = 137.
  exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return exitCode_;
}

std::string StandIn::Transcript() const { return ReadFile(transcriptPath_); }
std::string StandIn::Errors() const { return ReadFile(dir_ / "stderr.txt"); }

long long StandIn::MsSinceNote(const std::string& containing) const {
  const std::string text = Transcript();
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(at, end - at);
    at = end + 1;
    if (line.rfind("NOTE ", 0) != 0 || line.find(containing) == std::string::npos) continue;
    const long long noteMs = std::stoll(line.substr(5));
    // A fork 5000 ms ago and a note stamped 1200 give 3800.
    return MsSince(forked_) - noteMs;
  }
  return -1;
}

RunOptions StandIn::Options(const std::string& cwd) const {
  RunOptions o;
  o.cwd = cwd;
  o.env["VRN_COM1"] = device_;
  o.timeoutMs = runTimeoutMs_;
  return o;
}

}  // namespace testsupport
