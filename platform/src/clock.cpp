// The PC clocks on the host's monotonic clock (MonotonicNs(), the host's
// own): the program's milliseconds, the BIOS ticks and the wait for the
// next tick. Every wait sleeps.
#include "platform/clock.h"

#include "platform/console.h"

namespace platform {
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

std::int64_t MonotonicMs() { return MonotonicNs() / 1000000LL; }

std::uint32_t Millis() { return static_cast<std::uint32_t>((NowNs() - Start()) / 1000000ull); }

std::uint32_t BiosTicks() {
  return static_cast<std::uint32_t>(static_cast<double>(NowNs() - Start()) / kNsPerTick);
}

void WaitTickOrKey() {
  double elapsed = static_cast<double>(NowNs() - Start());
  double next = (static_cast<double>(static_cast<std::uint32_t>(elapsed / kNsPerTick)) + 1.0) * kNsPerTick;
  int ms = static_cast<int>((next - elapsed) / 1e6) + 1;
  KeyWait(ms < 1 ? 1 : ms);
}

}  // namespace platform
