// The PC clocks from QueryPerformanceCounter; waits sleep (Sleep, or a wait
// on the keyboard).
#include "platform/clock.h"

#include <windows.h>

#include "platform/console.h"

namespace platform {
namespace {

std::int64_t Frequency() {
  static const std::int64_t frequency = [] {
    LARGE_INTEGER f{};
    ::QueryPerformanceFrequency(&f);
    return f.QuadPart > 0 ? static_cast<std::int64_t>(f.QuadPart) : 1;
  }();
  return frequency;
}

}  // namespace

std::int64_t MonotonicNs() {
  LARGE_INTEGER c{};
  ::QueryPerformanceCounter(&c);
  const std::int64_t f = Frequency();
  const std::int64_t count = c.QuadPart;
  // Whole seconds and the rest apart, so that the product cannot overflow.
  return count / f * 1000000000LL + count % f * 1000000000LL / f;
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
  // Sleep() may return early by up to a timer period: sleep the rest too.
  const std::int64_t end = MonotonicMs() + ms;
  for (std::int64_t left = ms; left > 0; left = end - MonotonicMs()) ::Sleep(static_cast<DWORD>(left));
}

void WaitTickOrKey() {
  double elapsed = static_cast<double>(NowNs() - Start());
  double next = (static_cast<double>(static_cast<std::uint32_t>(elapsed / kNsPerTick)) + 1.0) * kNsPerTick;
  int ms = static_cast<int>((next - elapsed) / 1e6) + 1;
  KeyWait(ms < 1 ? 1 : ms);
}

}  // namespace platform
