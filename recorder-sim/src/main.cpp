// recorder-sim: a stand-in Kestrane flight recorder.
//
//   recorder-sim [options]
//
// Opens a pseudo-terminal (posix_openpt), keeps the slave open itself so
// that PULL-VRN can run against it again and again, prints the one line
// "VRN_COM1=/dev/pts/N" on standard output and serves until SIGINT or
// SIGTERM; then it removes its --link and exits 0.
//
// Before each reply it reads the speed that the program under test has set
// on the slave (tcgetattr through the master) and sends at the line's real
// rate, 10 bit times per byte, on absolute deadlines; while the line's speed
// differs from the recorder's own, what the recorder sends arrives garbled
// and what it hears is noise. It never changes the slave's settings, and it
// ignores input while the slave is not in raw use (echo on), so its own
// replies echoed back by a line left in cooked mode are never taken as
// commands.
//
// Options (recorder-sim --help prints the same list):
//   --link PATH, --device DEV, --no-pace, --transcript FILE, --bulk-timeout MS
//   --seed N, --logs N, --fixes N, --interval S (0: per log), --igc FILE...,
//   --same-day, --extra-records N, --empty-log K
//   --serial N, --pilot TEXT, --aircraft TEXT, --flags N, --datum N,
//   --class N, --utc-offset Q, --intervals FAST,SLOW, --units N,
//   --firmware N, --hardware N, --voltage A,B, --version TEXT,
//   --navpoints N, --navpoint-length N, --site TEXT, --declare N
//   --fault silent | no-upload | bad-sum | echo:CMD | check:CMD | noreply:CMD:N |
//           bulk-corrupt:AREA:BLOCK:N | bulk-silence:AREA:BLOCK |
//           hangup:AREA:BLOCK | bulk-empty:AREA | bulk-short:AREA:N |
//           dir-claim:N | slow:MS
//
// Transcript (--transcript FILE), one line per event, line-buffered:
//   RX <ms> <baud> <command>   a command received (C-escaped), <baud> the
//                              line speed the bytes came at
//   TX <ms> <baud> <nbytes>    a reply or block begins on the line at <ms>,
//                              sent at the recorder's speed <baud>
//   SPEED <ms> <baud>          the recorder's own speed changed
//   NOTE <ms> <text>           faults applied, garbled bytes, anything else
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "recorder-sim/line.h"
#include "recorder-sim/options.h"
#include "recorder-sim/recorder.h"

namespace {

volatile sig_atomic_t g_stop = 0;
int g_pipe[2] = {-1, -1};

void OnSignal(int) {
  g_stop = 1;
  if (g_pipe[1] >= 0) {
    const char c = 1;
    const ssize_t ignored = write(g_pipe[1], &c, 1);
    (void)ignored;
  }
}

class Server {
 public:
  Server(const recsim::ProgramOptions& o, std::shared_ptr<const recsim::Memory> memory)
      : options_(o), recorder_(std::move(memory), o.faults, o.bulkTimeoutMs), start_(platform::MonotonicNs()) {}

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
      struct pollfd fds[2] = {{line_.Fd(), POLLIN, 0}, {g_pipe[0], POLLIN, 0}};
      const int r = poll(fds, 2, 250);
      if (g_stop) break;
      if (r < 0) continue;
      std::vector<recsim::Event> events;
      if ((fds[0].revents & POLLIN) == 0) {
        if ((fds[0].revents & (POLLHUP | POLLERR)) != 0) recsim::SleepUntil(platform::MonotonicNs() + 50000000LL, g_stop);
        recorder_.Idle(Ms(platform::MonotonicNs()), events);
        Handle(events, lastSpeed_);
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
      recorder_.Idle(Ms(platform::MonotonicNs()), events);
      Handle(events, lastSpeed_);
    }
  }

 private:
  std::uint32_t Ms(std::int64_t ns) const { return static_cast<std::uint32_t>((ns - start_) / 1000000LL); }

  void Line(const char* kind, std::int64_t ns, const std::string& rest) { transcript_.Write(kind, Ms(ns), rest); }
  void Note(const std::string& text) { Line("NOTE", platform::MonotonicNs(), text); }

  // The bytes of one read. A change of the line's speed between our last
  // look and now is placed after the command that made the recorder change
  // speed (the program under test follows the recorder), else before all
  // of these bytes.
  void Process(const std::uint8_t* data, std::size_t n, std::int64_t readNs, std::uint32_t nowSpeed) {
    const std::uint32_t before = lastSpeed_;
    std::size_t split = 0;
    if (before != nowSpeed && recorder_.Speed() == before) {
      recsim::Recorder trial = recorder_;
      std::vector<recsim::Event> scratch;
      for (std::size_t i = 0; i < n; ++i) {
        trial.Receive(data[i], Ms(readNs), scratch);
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
      if (line_.IsPty() && speed != recorder_.Speed()) {
        ++garbled;
        continue;
      }
      if (garbled > 0) {
        recorder_.Garbled(garbled, Ms(readNs), events);
        Handle(events, speed);
        garbled = 0;
      }
      recorder_.Receive(data[i], Ms(readNs), events);
      Handle(events, speed, readNs);
      if (hungUp_ || g_stop) return;
    }
    if (garbled > 0) {
      recorder_.Garbled(garbled, Ms(readNs), events);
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

  // Sends a reply at the recorder's speed: each byte leaves when its ten
  // bit times are over (absolute deadlines, at most one wake-up per
  // millisecond), after the command's own bytes have arrived and the
  // previous reply has left. Bytes sent while the line is set to another
  // speed arrive garbled.
  void Transmit(const std::vector<std::uint8_t>& bytes) {
    const std::uint32_t speed = recorder_.Speed();
    const bool pace = options_.pace && line_.IsPty();
    const std::int64_t now = platform::MonotonicNs();
    std::int64_t startNs = now;
    if (pace) {
      if (rxArrival_ > startNs) startNs = rxArrival_;
      if (lineFree_ > startNs) startNs = lineFree_;
    }
    const std::int64_t byteNs =
        (pace ? 10000000000LL / speed : 0) + static_cast<std::int64_t>(options_.faults.slowMs) * 1000000LL;
    Line("TX", startNs, std::to_string(speed) + " " + std::to_string(bytes.size()));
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
          if (!noted) Note("garbled output: the line is at " + std::to_string(st.speed) + ", the recorder at " +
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
        recsim::SleepUntil(next, g_stop);
      }
    }
    lineFree_ = startNs + static_cast<std::int64_t>(n) * byteNs;
  }

  const recsim::ProgramOptions& options_;
  recsim::Recorder recorder_;
  recsim::Line line_;
  std::int64_t start_;
  recsim::Transcript transcript_;
  std::string path_;
  bool hungUp_ = false;
  std::uint32_t lastSpeed_ = 0;
  std::int64_t rxArrival_ = 0, lineFree_ = 0;
  recsim::LineNoise noise_{'>', 0xBE};
};

}  // namespace

int main(int argc, char** argv) {
  recsim::ProgramOptions options;
  std::string error;
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (!recsim::ParseOptions(args, options, error)) {
    std::fprintf(stderr, "recorder-sim: %s\n(recorder-sim --help lists the options)\n", error.c_str());
    return 2;
  }
  if (options.help) {
    std::fputs(recsim::UsageText(), stdout);
    return 0;
  }
  std::shared_ptr<recsim::Memory> memory;
  if (!recsim::BuildMemory(options, memory, error)) {
    std::fprintf(stderr, "recorder-sim: %s\n", error.c_str());
    return 2;
  }
  if (pipe(g_pipe) != 0) return 1;
  struct sigaction sa;
  std::memset(&sa, 0, sizeof sa);
  sa.sa_handler = OnSignal;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
  signal(SIGPIPE, SIG_IGN);
  signal(SIGHUP, SIG_IGN);

  Server server(options, memory);
  if (!server.Open(error)) {
    std::fprintf(stderr, "recorder-sim: %s\n", error.c_str());
    server.Shutdown();
    return 1;
  }
  std::printf("VRN_COM1=%s\n", server.Path().c_str());
  std::fflush(stdout);
  server.Run();
  server.Shutdown();
  return 0;
}
