// vario-sim: a stand-in Kestrane 740 variometer.
//
//   vario-sim [options]
//
// Opens a pseudo-terminal (posix_openpt), keeps the slave open itself so
// that PULLVRN2 can run against it again and again, prints the one line
// "VRN_COM1=/dev/pts/N" on standard output and serves until SIGINT or
// SIGTERM; then it removes its --link and exits 0. SIGUSR1 pulls the
// instrument out (it hears and sends nothing, the pseudo-terminal stays) and,
// sent again, plugs it in (4800 bit/s, command mode, the list cut to
// --replug-logs); SIGUSR2 drops the last log of the list.
//
// Before each reply it reads the speed that the program under test has set
// on the slave (tcgetattr through the master) and sends at the line's real
// rate, 10 bit times per byte, on absolute deadlines; while the line's speed
// differs from the instrument's own, what it sends arrives garbled and what
// it hears is noise. An abort byte (0x1B) that arrives while a reply is on
// its way ends that reply. It never changes the slave's settings, and it
// ignores input while the slave is not in raw use (echo on), so its own
// replies echoed back by a line left in cooked mode are never taken as
// commands.
//
// Options and faults: vario-sim --help (UsageText in src/options.cpp).
//
// Transcript (--transcript FILE), one line per event, line-buffered:
//   RX <ms> <baud> <command>   a command received (C-escaped), <baud> the
//                              line speed the bytes came at
//   TX <ms> <baud> <nbytes>    a reply begins on the line at <ms>, sent at
//                              the instrument's speed <baud>
//   SPEED <ms> <baud>          the instrument's own speed changed
//   NOTE <ms> <text>           faults applied, garbled bytes, anything else
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "recorder-sim/line.h"
#include "vario-sim/options.h"
#include "vario-sim/vario.h"

namespace {

volatile sig_atomic_t g_stop = 0;
volatile sig_atomic_t g_toggle = 0;  // SIGUSR1 count not yet handled
volatile sig_atomic_t g_drop = 0;    // SIGUSR2 count not yet handled
int g_pipe[2] = {-1, -1};

void Wake() {
  if (g_pipe[1] >= 0) {
    const char c = 1;
    const ssize_t ignored = write(g_pipe[1], &c, 1);
    (void)ignored;
  }
}

void OnSignal(int sig) {
  if (sig == SIGUSR1)
    g_toggle = g_toggle + 1;
  else if (sig == SIGUSR2)
    g_drop = g_drop + 1;
  else
    g_stop = 1;
  Wake();
}

// Writes a file whole under a temporary name, synced, then renamed.
bool WriteWhole(const std::string& path, const std::string& bytes) {
  const std::string temp = path + ".tmp";
  const int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW, 0644);
  if (fd < 0) return false;
  std::size_t done = 0;
  bool ok = true;
  while (ok && done < bytes.size()) {
    const ssize_t w = write(fd, bytes.data() + done, bytes.size() - done);
    if (w < 0 && errno == EINTR) continue;
    ok = w > 0;
    if (ok) done += static_cast<std::size_t>(w);
  }
  ok = ok && fsync(fd) == 0;
  ok = close(fd) == 0 && ok;
  ok = ok && rename(temp.c_str(), path.c_str()) == 0;
  if (!ok) unlink(temp.c_str());
  return ok;
}

class Server {
 public:
  Server(const variosim::ProgramOptions& o, std::shared_ptr<const variosim::Holdings> holdings)
      : options_(o), vario_(std::move(holdings), o.faults), start_(platform::MonotonicNs()) {}

  bool Open(std::string& error) {
    if (!options_.transcript.empty() && !transcript_.Open(options_.transcript, error)) return false;
    if (!line_.Open(options_.device, options_.link, path_, error)) return false;
    lastSpeed_ = line_.Sample().speed;
    return true;
  }

  const std::string& Path() const { return path_; }

  void Shutdown() { line_.Close(); }

  // Serves until a signal or a hang-up fault.
  void Run() {
    std::vector<std::uint8_t> buf(512);
    int notRaw = 0;
    bool ignoring = false;
    while (!g_stop && !hungUp_) {
      Signals();
      if (!pending_.empty()) {
        // Bytes that came in while a reply was on its way.
        std::vector<std::uint8_t> bytes(pending_.begin(), pending_.end());
        pending_.clear();
        Process(bytes.data(), bytes.size(), platform::MonotonicNs(), pendingSpeed_);
        continue;
      }
      struct pollfd fds[2] = {{line_.Fd(), POLLIN, 0}, {g_pipe[0], POLLIN, 0}};
      const int r = poll(fds, 2, 250);
      if (g_stop) break;
      if (r < 0) continue;
      if ((fds[1].revents & POLLIN) != 0) {
        char drain[16];
        const ssize_t ignored = read(g_pipe[0], drain, sizeof drain);
        (void)ignored;
      }
      if ((fds[0].revents & POLLIN) == 0) {
        if ((fds[0].revents & (POLLHUP | POLLERR)) != 0) recsim::SleepUntil(platform::MonotonicNs() + 50000000LL, g_stop);
        const recsim::Line::State st = line_.Sample();
        lastSpeed_ = st.speed;
        notRaw = st.raw ? 0 : notRaw + 1;
        if (notRaw >= 2) line_.ReleaseExclusive();
        continue;
      }
      const long n = line_.Read(buf.data(), buf.size());
      if (n < 0) {
        Note("line gone");
        recsim::SleepUntil(platform::MonotonicNs() + 100000000LL, g_stop);
        continue;
      }
      if (n == 0) {
        recsim::SleepUntil(platform::MonotonicNs() + 20000000LL, g_stop);
        continue;
      }
      const std::int64_t readNs = platform::MonotonicNs();
      const recsim::Line::State after = line_.Sample();
      if (!after.raw) {
        if (!ignoring) Note("input ignored while the line is not in raw use (echo on)");
        ignoring = true;
        lastSpeed_ = after.speed;
        continue;
      }
      ignoring = false;
      Process(buf.data(), static_cast<std::size_t>(n), readNs, after.speed);
    }
  }

 private:
  std::uint32_t Ms(std::int64_t ns) const { return static_cast<std::uint32_t>((ns - start_) / 1000000LL); }

  void Line(const char* kind, std::int64_t ns, const std::string& rest) { transcript_.Write(kind, Ms(ns), rest); }
  void Note(const std::string& text) { Line("NOTE", platform::MonotonicNs(), text); }

  // Pulling out, plugging in and the shorter list, as the signals asked.
  void Signals() {
    std::vector<recsim::Event> events;
    while (g_toggle > 0) {
      g_toggle = g_toggle - 1;
      const bool unplug = !vario_.Unplugged();
      if (!unplug && options_.replugLogs >= 0) vario_.CutList(static_cast<std::size_t>(options_.replugLogs), events);
      vario_.SetUnplugged(unplug, events);
    }
    while (g_drop > 0) {
      g_drop = g_drop - 1;
      if (vario_.ListSize() > 0) vario_.CutList(vario_.ListSize() - 1, events);
    }
    Handle(events, lastSpeed_);
  }

  // The bytes of one read. A change of the line's speed between our last
  // look and now is placed after the command that made the instrument
  // change speed (the program under test follows it), else before all of
  // these bytes.
  void Process(const std::uint8_t* data, std::size_t n, std::int64_t readNs, std::uint32_t nowSpeed) {
    const std::uint32_t before = lastSpeed_;
    std::size_t split = 0;
    if (before != nowSpeed && vario_.Speed() == before) {
      variosim::Vario trial = vario_;
      std::vector<recsim::Event> scratch;
      for (std::size_t i = 0; i < n; ++i) {
        trial.Receive(data[i], scratch);
        scratch.clear();
        if (trial.Speed() != before) {
          split = i + 1;
          break;
        }
      }
    }
    lastSpeed_ = nowSpeed;
    std::size_t garbled = 0;
    std::vector<recsim::Event> events;
    for (std::size_t i = 0; i < n; ++i) {
      const std::uint32_t speed = i < split ? before : nowSpeed;
      if (options_.pace && speed > 0 && line_.IsPty()) {
        const std::int64_t byteNs = 10000000000LL / speed;
        rxArrival_ = (rxArrival_ > readNs ? rxArrival_ : readNs) + byteNs;
      }
      if (line_.IsPty() && speed != vario_.Speed()) {
        ++garbled;
        continue;
      }
      if (garbled > 0) {
        vario_.Garbled(garbled, events);
        Handle(events, speed);
        garbled = 0;
      }
      vario_.Receive(data[i], events);
      Handle(events, speed, readNs);
      if (hungUp_ || g_stop) return;
      if (!pending_.empty()) {
        // A reply was cut short or bytes came in meanwhile: the rest of
        // this read goes first, in order.
        pending_.insert(pending_.begin(), data + i + 1, data + n);
        return;
      }
    }
    if (garbled > 0) {
      vario_.Garbled(garbled, events);
      Handle(events, nowSpeed);
    }
  }

  void Handle(std::vector<recsim::Event>& events, std::uint32_t lineSpeed, std::int64_t whenNs = 0) {
    for (recsim::Event& e : events) {
      if (hungUp_) break;
      switch (e.kind) {
        case recsim::Event::Kind::Command:
          Line("RX", whenNs != 0 ? whenNs : platform::MonotonicNs(), std::to_string(lineSpeed) + " " + recsim::Escape(e.text));
          break;
        case recsim::Event::Kind::Note:
          Note(e.text);
          break;
        case recsim::Event::Kind::Speed:
          Line("SPEED", platform::MonotonicNs(), std::to_string(e.speed));
          line_.SetOwnSpeed(e.speed);
          break;
        case recsim::Event::Kind::Send:
          Transmit(e.bytes);
          break;
        case recsim::Event::Kind::Hangup:
          Shutdown();
          hungUp_ = true;
          break;
      }
    }
    events.clear();
  }

  // Input while a reply is on its way: kept for later, in order. True when
  // it holds the abort byte heard at the instrument's speed.
  bool Listen(std::uint32_t speed) {
    std::uint8_t buf[512];
    const long n = line_.Read(buf, sizeof buf);
    if (n <= 0) return false;
    const recsim::Line::State st = line_.Sample();
    if (!st.raw) return false;
    bool abort = false;
    for (long i = 0; i < n; ++i) {
      pending_.push_back(buf[i]);
      if (buf[i] == variosim::kAbort && (!line_.IsPty() || st.speed == speed)) abort = true;
    }
    pendingSpeed_ = st.speed;
    return abort;
  }

  // Sends a reply at the instrument's speed: each byte leaves when its ten
  // bit times are over (absolute deadlines, at most one wake-up per
  // millisecond), after the command's own bytes have arrived and the
  // previous reply has left. Bytes sent while the line is set to another
  // speed arrive garbled. An abort byte heard meanwhile ends the reply.
  void Transmit(const std::vector<std::uint8_t>& bytes) {
    const std::uint32_t speed = vario_.Speed();
    const bool pace = options_.pace && line_.IsPty();
    const std::int64_t now = platform::MonotonicNs();
    std::int64_t startNs = now;
    if (pace) {
      if (rxArrival_ > startNs) startNs = rxArrival_;
      if (lineFree_ > startNs) startNs = lineFree_;
    }
    const std::int64_t byteNs =
        (pace ? 10000000000LL / speed : 0) + static_cast<std::int64_t>(options_.faults.slowMs) * 1000000LL;
    if (bytes.size() > 1) Line("TX", startNs, std::to_string(speed) + " " + std::to_string(bytes.size()));
    const std::size_t n = bytes.size();
    std::size_t k = 0;
    std::int64_t lastWrite = 0;
    bool noted = false;
    while (k < n && !g_stop) {
      const std::int64_t t = platform::MonotonicNs();
      std::size_t due = n;
      if (byteNs > 0) {
        const std::int64_t elapsed = t - startNs;
        due = elapsed <= 0 ? 0 : static_cast<std::size_t>(elapsed / byteNs);
        if (due > n) due = n;
      }
      if (due > k) {
        const recsim::Line::State st = line_.Sample();
        lastSpeed_ = st.speed;
        if (!st.raw) {
          Note("the line left raw use: rest of the reply dropped");
          break;
        }
        bool ok;
        if (line_.IsPty() && st.speed != speed) {
          if (!noted)
            Note("garbled output: the line is at " + std::to_string(st.speed) + ", the instrument at " +
                 std::to_string(speed));
          noted = true;
          const std::vector<std::uint8_t> noise = noise_.Garble(due - k, speed, st.speed);
          ok = noise.empty() || line_.Write(noise.data(), noise.size(), 2000);
        } else {
          ok = line_.Write(bytes.data() + k, due - k, 2000);
        }
        if (!ok) {
          Note("the line does not take bytes: rest of the reply dropped");
          break;
        }
        k = due;
        lastWrite = t;
      }
      if (k < n) {
        std::int64_t next = startNs + static_cast<std::int64_t>(k + 1) * byteNs;
        if (next < lastWrite + 1000000LL) next = lastWrite + 1000000LL;
        if (WaitUntil(next, speed)) {
          Note("abort: reply stopped after " + std::to_string(k) + " of " + std::to_string(n) + " bytes");
          break;
        }
        if (g_toggle > 0 || g_drop > 0) {
          Signals();
          if (vario_.Unplugged()) {
            Note("unplugged: rest of the reply dropped");
            break;
          }
        }
      }
    }
    const std::int64_t end = startNs + static_cast<std::int64_t>(k) * byteNs;
    lineFree_ = end > platform::MonotonicNs() ? end : platform::MonotonicNs();
    if (!pace) lineFree_ = 0;
  }

  // Sleeps until ns or until input arrives; true when an abort byte came.
  bool WaitUntil(std::int64_t ns, std::uint32_t speed) {
    for (;;) {
      const std::int64_t left = ns - platform::MonotonicNs();
      if (left <= 0 || g_stop) return false;
      if (left < 1000000LL) {
        recsim::SleepUntil(ns, g_stop);
        return false;
      }
      struct pollfd fds[2] = {{line_.Fd(), POLLIN, 0}, {g_pipe[0], POLLIN, 0}};
      const int r = poll(fds, 2, static_cast<int>(left / 1000000LL));
      if (r <= 0) continue;
      if ((fds[1].revents & POLLIN) != 0) {
        char drain[16];
        const ssize_t ignored = read(g_pipe[0], drain, sizeof drain);
        (void)ignored;
        return false;
      }
      if ((fds[0].revents & POLLIN) != 0) {
        if (Listen(speed)) return true;
      } else if ((fds[0].revents & (POLLHUP | POLLERR)) != 0) {
        recsim::SleepUntil(ns, g_stop);
        return false;
      }
    }
  }

  const variosim::ProgramOptions& options_;
  variosim::Vario vario_;
  recsim::Line line_;
  std::int64_t start_;
  recsim::Transcript transcript_;
  std::string path_;
  bool hungUp_ = false;
  std::uint32_t lastSpeed_ = 0;
  std::int64_t rxArrival_ = 0, lineFree_ = 0;
  recsim::LineNoise noise_{variosim::kLineTest, 0xD5};
  std::deque<std::uint8_t> pending_;
  std::uint32_t pendingSpeed_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
  variosim::ProgramOptions options;
  std::string error;
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (!variosim::ParseOptions(args, options, error)) {
    std::fprintf(stderr, "vario-sim: %s\n(vario-sim --help lists the options)\n", error.c_str());
    return 2;
  }
  if (options.help) {
    std::fputs(variosim::UsageText(), stdout);
    return 0;
  }
  std::shared_ptr<variosim::Holdings> holdings;
  if (!variosim::BuildHoldings(options, holdings, error)) {
    std::fprintf(stderr, "vario-sim: %s\n", error.c_str());
    return 2;
  }
  if (!options.exportDir.empty()) {
    for (std::size_t i = 0; i < holdings->logs.size(); ++i) {
      char name[40];
      std::snprintf(name, sizeof name, "/log%02zu.igc", i + 1);
      const variosim::VarioLog& log = holdings->logs[i];
      if (!WriteWhole(options.exportDir + name, log.text + log.signature)) {
        std::fprintf(stderr, "vario-sim: cannot write %s%s\n", options.exportDir.c_str(), name);
        return 1;
      }
    }
  }
  if (pipe(g_pipe) != 0) return 1;
  fcntl(g_pipe[0], F_SETFL, fcntl(g_pipe[0], F_GETFL) | O_NONBLOCK);
  struct sigaction sa;
  std::memset(&sa, 0, sizeof sa);
  sa.sa_handler = OnSignal;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
  sigaction(SIGUSR1, &sa, nullptr);
  sigaction(SIGUSR2, &sa, nullptr);
  signal(SIGPIPE, SIG_IGN);
  signal(SIGHUP, SIG_IGN);

  Server server(options, holdings);
  if (!server.Open(error)) {
    std::fprintf(stderr, "vario-sim: %s\n", error.c_str());
    server.Shutdown();
    return 1;
  }
  std::printf("VRN_COM1=%s\n", server.Path().c_str());
  std::fflush(stdout);
  server.Run();
  server.Shutdown();
  return 0;
}
