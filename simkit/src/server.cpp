// The serving side both stand-ins share (see server.h).
#include "simkit/server.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "platform/clock.h"
#include "simkit/bytes.h"

namespace simkit {

// Written by the signal handler and read by the main code, hence volatile sig_atomic_t. g_stop is
// a flag; the others count, and Run takes one off g_hangup for each signal it deals with.
volatile sig_atomic_t g_stop = 0;
volatile sig_atomic_t g_user1 = 0;
volatile sig_atomic_t g_user2 = 0;
volatile sig_atomic_t g_hangup = 0;

namespace {

// The handler writes a byte here and the poll calls watch the read end, so a signal that lands
// just before poll still wakes it.
int g_pipe[2] = {-1, -1};

void OnSignal(int sig) {
  if (sig == SIGUSR1)
    g_user1 = g_user1 + 1;
  else if (sig == SIGUSR2)
    g_user2 = g_user2 + 1;
  else if (sig == SIGHUP)
    g_hangup = g_hangup + 1;
  else
    g_stop = 1;
  if (g_pipe[1] >= 0) {
    const char c = 1;
    const ssize_t ignored = write(g_pipe[1], &c, 1);
    (void)ignored;
  }
}

void DrainWakeups() {
  char drain[16];
  // The read end is non-blocking, so an empty pipe does not hold this up. Bytes beyond 16 make the
  // next poll return at once and are drained then.
  const ssize_t ignored = read(g_pipe[0], drain, sizeof drain);
  (void)ignored;
}

}  // namespace

// Must succeed before the server runs, since its waits watch this pipe. The pipe is made before
// the handlers are installed, so the first signal already finds it.
bool CatchSignals(bool userSignals) {
  if (pipe(g_pipe) != 0) return false;
  fcntl(g_pipe[0], F_SETFL, fcntl(g_pipe[0], F_GETFL) | O_NONBLOCK);
  struct sigaction sa;
  std::memset(&sa, 0, sizeof sa);
  sa.sa_handler = OnSignal;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
  // Without userSignals, SIGUSR1 and SIGUSR2 are left as they were.
  if (userSignals) {
    sigaction(SIGUSR1, &sa, nullptr);
    sigaction(SIGUSR2, &sa, nullptr);
  }
  sigaction(SIGHUP, &sa, nullptr);
  // A write to a closed pipe then fails with an error instead of ending the process.
  signal(SIGPIPE, SIG_IGN);
  return true;
}

Server::Settings Server::Settings::Of(const CommonOptions& options, int slowMs, const char* who) {
  Settings s;
  s.device = options.device;
  s.link = options.link;
  s.transcript = options.transcript;
  s.pace = options.pace;
  s.slowMs = slowMs;
  s.who = who;
  return s;
}

Server::Server(Settings settings, LineNoise noise)
    : settings_(std::move(settings)), start_(platform::MonotonicNs()), noise_(noise) {}

bool Server::Open(std::string& error) {
  if (!settings_.transcript.empty() && !transcript_.Open(settings_.transcript, error)) return false;
  if (!line_.Open(settings_.device, settings_.link, path_, error)) return false;
  // The base for the first Process call, which compares it with the speed seen after the read.
  lastSpeed_ = line_.Sample().speed;
  return true;
}

void Server::Run() {
  std::vector<std::uint8_t> buf(512);
  int notRaw = 0;
  bool ignoring = false;
  while (!g_stop && !hungUp_) {
    while (g_hangup > 0) {
      // Each hangup flips the state: the first pulls the adapter out, the next plugs it in. Pulled
      // this way, it has no replug time and waits for another hangup.
      g_hangup = g_hangup - 1;
      if (!pulled_ && (settings_.link.empty() || !settings_.device.empty())) continue;  // nothing to pull
      if (pulled_)
        PlugIn();
      else
        Pull(-1);
    }
    if (pulled_) {
      WhilePulled();
      continue;
    }
    OwnSignals();
    if (!pending_.empty()) {
      // Bytes that came in while a reply was on its way.
      std::vector<std::uint8_t> bytes(pending_.begin(), pending_.end());
      // Emptied before Process, which may put the unread rest back into pending_.
      pending_.clear();
      Process(bytes.data(), bytes.size(), platform::MonotonicNs(), pendingSpeed_);
      continue;
    }
    struct pollfd fds[2] = {{line_.Fd(), POLLIN, 0}, {g_pipe[0], POLLIN, 0}};
    // The limit of 250 ms keeps Idle and the look at the line's settings going when no input
    // comes.
    const int r = poll(fds, 2, 250);
    if (g_stop) break;
    if (r < 0) continue;
    if ((fds[1].revents & POLLIN) != 0) DrainWakeups();
    std::vector<Event> events;
    if ((fds[0].revents & POLLIN) == 0) {
      // With the other end closed, poll returns at once each time; the 50 ms pause keeps the loop
      // from spinning.
      if ((fds[0].revents & (POLLHUP | POLLERR)) != 0) SleepUntil(platform::MonotonicNs() + 50000000LL, g_stop);
      Idle(Ms(platform::MonotonicNs()), events);
      Handle(events, lastSpeed_);
      const simkit::Line::State st = line_.Sample();
      lastSpeed_ = st.speed;
      notRaw = st.raw ? 0 : notRaw + 1;
      // Two quiet rounds in a row without raw use are needed before exclusive mode is released;
      // one raw look starts the count again.
      if (notRaw >= 2) line_.ReleaseExclusive();
      continue;
    }
    const long n = line_.Read(buf.data(), buf.size());
    if (n < 0) {
      Note("line gone");
      SleepUntil(platform::MonotonicNs() + 100000000LL, g_stop);
      continue;
    }
    if (n == 0) {
      SleepUntil(platform::MonotonicNs() + 20000000LL, g_stop);
      continue;
    }
    const std::int64_t readNs = platform::MonotonicNs();
    const simkit::Line::State after = line_.Sample();
    if (!after.raw) {
      // Noted once for a run of ignored reads; the next accepted read arms the note again.
      if (!ignoring) Note("input ignored while the line is not in raw use (echo on)");
      ignoring = true;
      lastSpeed_ = after.speed;
      continue;
    }
    ignoring = false;
    Process(buf.data(), static_cast<std::size_t>(n), readNs, after.speed);
    Idle(Ms(platform::MonotonicNs()), events);
    Handle(events, lastSpeed_);
  }
}

void Server::Note(const std::string& text) { Line("NOTE", platform::MonotonicNs(), text); }

// The bytes of one read. A change of the line's speed between our last
// look and now is placed after the command that made the stand-in change
// speed (the program under test follows it), else before all of these
// bytes.
void Server::Process(const std::uint8_t* data, std::size_t n, std::int64_t readNs, std::uint32_t nowSpeed) {
  const std::uint32_t before = lastSpeed_;
  std::size_t split = 0;
  if (before != nowSpeed && Speed() == before) split = BytesToSpeedChange(data, n, Ms(readNs));
  // Set before the loop because a reply sent from within it stores a newer speed in lastSpeed_,
  // which must not be overwritten.
  lastSpeed_ = nowSpeed;
  std::size_t garbled = 0;
  std::vector<Event> events;
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint32_t speed = i < split ? before : nowSpeed;
    if (settings_.pace && speed > 0 && line_.IsPty()) {
      const std::int64_t byteNs = 10000000000LL / speed;
      // A pseudo-terminal delivers bytes at once, so their time on a real line is added up. At
      // 4800 a byte takes 2083333 ns, so ten bytes read together end about 20.8 ms after the read.
      // Transmit does not start a reply before that.
      rxArrival_ = (rxArrival_ > readNs ? rxArrival_ : readNs) + byteNs;
    }
    // The pseudo-terminal passes bytes intact at any setting, so a speed mismatch has to be acted
    // out here. Speed() is asked for each byte, as a command just received may have changed it.
    if (line_.IsPty() && speed != Speed()) {
      ++garbled;
      continue;
    }
    if (garbled > 0) {
      // A run of garbled bytes is reported as one count, and before the next good byte is
      // received, so the order on the line is kept.
      Garbled(garbled, Ms(readNs), events);
      Handle(events, speed);
      garbled = 0;
    }
    Receive(data[i], Ms(readNs), events);
    Handle(events, speed, readNs);
    if (hungUp_ || pulled_ || g_stop) return;
    if (!pending_.empty()) {
      // A reply was cut short or bytes came in meanwhile: the rest of
      // this read goes first, in order.
      pending_.insert(pending_.begin(), data + i + 1, data + n);
      return;
    }
  }
  if (garbled > 0) {
    Garbled(garbled, Ms(readNs), events);
    Handle(events, nowSpeed);
  }
}

// Carries out the events in the order given, so a speed change listed before a reply applies
// before it is sent. After a hangup or a pull the rest is dropped. The vector is emptied either
// way, ready for reuse.
void Server::Handle(std::vector<Event>& events, std::uint32_t lineSpeed, std::int64_t whenNs) {
  for (Event& e : events) {
    if (hungUp_ || pulled_) break;
    switch (e.kind) {
      case Event::Kind::Command:
        // A received command is stamped with the time of its read, not of its handling; whenNs 0
        // means now.
        Line("RX", whenNs != 0 ? whenNs : platform::MonotonicNs(), std::to_string(lineSpeed) + " " + Escape(e.text));
        break;
      case Event::Kind::Note:
        Note(e.text);
        break;
      case Event::Kind::Speed:
        Line("SPEED", platform::MonotonicNs(), std::to_string(e.speed));
        line_.SetOwnSpeed(e.speed);
        break;
      case Event::Kind::Send:
        Transmit(e.bytes);
        break;
      case Event::Kind::Hangup:
        Shutdown();
        hungUp_ = true;
        break;
      case Event::Kind::Pull:
        Pull(e.replugMs);
        break;
    }
  }
  events.clear();
}

void Server::Pull(int replugMs) {
  line_.Close();
  pulled_ = true;
  // Input from before the pull must not be answered after the adapter is back.
  pending_.clear();
  // A negative replugMs sets no time, and 0 in replugAt_ means that only a hangup signal plugs the
  // adapter in again.
  replugAt_ = replugMs >= 0 ? platform::MonotonicNs() + static_cast<std::int64_t>(replugMs) * 1000000LL : 0;
  Note("the adapter is pulled out: " + path_ + " closed" + (settings_.link.empty() ? "" : ", " + settings_.link + " removed"));
}

void Server::PlugIn() {
  std::string error;
  if (!line_.Open(settings_.device, settings_.link, path_, error)) {
    Note("cannot plug in again: " + error);
    replugAt_ = platform::MonotonicNs() + 1000000000LL;  // tried again in a second
    return;
  }
  pulled_ = false;
  replugAt_ = 0;
  // These deadlines belong to the old connection; at zero they hold back no reply.
  rxArrival_ = lineFree_ = 0;
  lastSpeed_ = line_.Sample().speed;
  Note("the adapter is plugged in again: " + path_ + (settings_.link.empty() ? "" : " as " + settings_.link));
  std::vector<Event> events;
  PoweredOn(events);
  Handle(events, lastSpeed_);
}

void Server::WhilePulled() {
  int waitMs = 250;
  if (replugAt_ != 0) {
    const std::int64_t left = replugAt_ - platform::MonotonicNs();
    if (left <= 0) {
      PlugIn();
      return;
    }
    // Rounded up so that poll does not wake just short of the time: with 3.4 ms left it waits 4.
    if (left / 1000000LL < waitMs) waitMs = static_cast<int>(left / 1000000LL) + 1;
  }
  // Only the wake-up pipe is watched, since the line is closed.
  struct pollfd wake = {g_pipe[0], POLLIN, 0};
  if (poll(&wake, 1, waitMs) > 0) DrainWakeups();
}

// Input while a reply is on its way: kept for later, in order. True when
// it holds the abort byte heard at the stand-in's speed.
bool Server::Listen(std::uint32_t speed) {
  std::uint8_t buf[512];
  const long n = line_.Read(buf, sizeof buf);
  if (n <= 0) return false;
  const simkit::Line::State st = line_.Sample();
  // Without raw use the bytes are dropped, as Run does with its own reads.
  if (!st.raw) return false;
  bool abort = false;
  for (long i = 0; i < n; ++i) {
    pending_.push_back(buf[i]);
    // The abort byte also stays in pending_ and is processed later as input. A negative abortByte
    // matches no byte.
    if (buf[i] == settings_.abortByte && (!line_.IsPty() || st.speed == speed)) abort = true;
  }
  pendingSpeed_ = st.speed;
  return abort;
}

// Sends a reply at the stand-in's speed: each byte leaves when its ten bit
// times are over (absolute deadlines, at most one wake-up per millisecond
// but for the last byte), after the command's own bytes have arrived and the
// previous reply has left. Bytes sent while the line is set to another
// speed arrive garbled. With an abort byte, one heard meanwhile ends the
// reply; without, input waits until the reply has left.
void Server::Transmit(const std::vector<std::uint8_t>& bytes) {
  const std::uint32_t speed = Speed();
  const bool pace = settings_.pace && line_.IsPty();
  const std::int64_t now = platform::MonotonicNs();
  std::int64_t startNs = now;
  if (pace) {
    if (rxArrival_ > startNs) startNs = rxArrival_;
    if (lineFree_ > startNs) startNs = lineFree_;
  }
  // Ten bits a byte: 2083333 ns at 4800, and with slowMs 5 it is 7083333 ns. Without pacing and
  // slowMs this is 0, and the whole reply is due at once.
  const std::int64_t byteNs =
      (pace ? 10000000000LL / speed : 0) + static_cast<std::int64_t>(settings_.slowMs) * 1000000LL;
  if (bytes.size() >= settings_.listFrom)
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
      // Counts from the start instead of adding up sleeps, so a late wake-up is made good: 5 ms
      // into a reply at 4800, two bytes are due however many wake-ups there were.
      due = elapsed <= 0 ? 0 : static_cast<std::size_t>(elapsed / byteNs);
      if (due > n) due = n;
    }
    if (due > k) {
      // Looked at before each write, since the program under test may change speed or leave raw
      // use in the middle of a reply.
      const simkit::Line::State st = line_.Sample();
      lastSpeed_ = st.speed;
      if (!st.raw) {
        Note("the line left raw use: rest of the reply dropped");
        break;
      }
      bool ok;
      if (line_.IsPty() && st.speed != speed) {
        if (!noted)
          Note("garbled output: the line is at " + std::to_string(st.speed) + ", " + settings_.who + " at " +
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
      // At most one wake-up a millisecond, but the last byte leaves when
      // its time is over: the reply ends on time, as on the line.
      const std::int64_t last = startNs + static_cast<std::int64_t>(n) * byteNs;
      // At 57600 a byte takes 173611 ns, so five or six go out per wake-up. Capping at last keeps
      // the end of the reply from being put off by this.
      if (next < lastWrite + 1000000LL) next = std::min<std::int64_t>(lastWrite + 1000000LL, last);
      if (settings_.abortByte < 0) {
        SleepUntil(next, g_stop);
      } else if (WaitUntil(next, speed)) {
        Note("abort: reply stopped after " + std::to_string(k) + " of " + std::to_string(n) + " bytes");
        break;
      }
      if (ReplyCut()) break;
    }
  }
  // For a reply cut after 10 of 100 bytes, the setting decides whether the line is free after 10
  // byte times or only after the full 100.
  const std::size_t counted = settings_.cutReplyFreesLine ? k : n;
  const std::int64_t end = startNs + static_cast<std::int64_t>(counted) * byteNs;
  lineFree_ = end > platform::MonotonicNs() ? end : platform::MonotonicNs();
  if (!pace) lineFree_ = 0;
}

// Sleeps until ns or until input arrives; true when an abort byte came.
bool Server::WaitUntil(std::int64_t ns, std::uint32_t speed) {
  for (;;) {
    const std::int64_t left = ns - platform::MonotonicNs();
    if (left <= 0 || g_stop) return false;
    // poll counts in whole milliseconds and would spin with a wait of 0, so the last stretch is
    // slept to the exact time. Input arriving in it is left for a later read.
    if (left < 1000000LL) {
      SleepUntil(ns, g_stop);
      return false;
    }
    struct pollfd fds[2] = {{line_.Fd(), POLLIN, 0}, {g_pipe[0], POLLIN, 0}};
    const int r = poll(fds, 2, static_cast<int>(left / 1000000LL));
    if (r <= 0) continue;
    if ((fds[1].revents & POLLIN) != 0) {
      DrainWakeups();
      // A signal ends the wait before ns. Transmit works out the due bytes again, so nothing
      // leaves too early.
      return false;
    }
    if ((fds[0].revents & POLLIN) != 0) {
      if (Listen(speed)) return true;
    } else if ((fds[0].revents & (POLLHUP | POLLERR)) != 0) {
      // The hangup state would make poll return at once, so the remaining time is slept through.
      SleepUntil(ns, g_stop);
      return false;
    }
  }
}

int Serve(const char* program, Server& server) {
  std::string error;
  if (!server.Open(error)) {
    std::fprintf(stderr, "%s: %s\n", program, error.c_str());
    server.Shutdown();
    return 1;
  }
  // The line tells a calling script which port to open. It is flushed before Run because output to
  // a pipe would otherwise stay in the buffer while the server runs.
  std::printf("VRN_COM1=%s\n", server.Path().c_str());
  std::fflush(stdout);
  server.Run();
  server.Shutdown();
  return 0;
}

}  // namespace simkit
