#include "platform/clock.h"

#include <poll.h>
#include <time.h>

#include <cerrno>

#include "platform/console.h"

namespace platform {

std::int64_t MonotonicNs() {
  timespec ts{};
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1000000000LL + static_cast<std::int64_t>(ts.tv_nsec);
}

std::int64_t MonotonicMs() { return MonotonicNs() / 1000000LL; }

namespace {

std::uint64_t NowNs() { return static_cast<std::uint64_t>(MonotonicNs()); }

// The start of the program's time; taken at static initialisation, or at
// the first use if a clock is read from another static initialiser first.
std::uint64_t Start() {
  static const std::uint64_t start = NowNs();
  return start;
}
[[maybe_unused]] const std::uint64_t g_startTaken = Start();

constexpr double kNsPerTick = kMsPerTick * 1e6;

}  // namespace

std::uint32_t Millis() { return static_cast<std::uint32_t>((NowNs() - Start()) / 1000000ull); }

std::uint32_t BiosTicks() {
  return static_cast<std::uint32_t>(static_cast<double>(NowNs() - Start()) / kNsPerTick);
}

void SleepMs(std::uint32_t ms) {
  if (ms == 0) return;
  timespec req{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
  while (::nanosleep(&req, &req) != 0 && errno == EINTR) {
  }
}

void WaitTickOrKey() {
  double elapsed = static_cast<double>(NowNs() - Start());
  double next = (static_cast<double>(static_cast<std::uint32_t>(elapsed / kNsPerTick)) + 1.0) * kNsPerTick;
  int ms = static_cast<int>((next - elapsed) / 1e6) + 1;
  KeyWait(ms < 1 ? 1 : ms);
}

}  // namespace platform
