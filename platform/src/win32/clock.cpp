// The host's monotonic clock from QueryPerformanceCounter, and the sleep
// (the PC clocks on top of them are in ../clock.cpp).
#include "platform/clock.h"

#include <windows.h>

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

void SleepMs(std::uint32_t ms) {
  if (ms == 0) return;
  // Sleep() may return early by up to a timer period: sleep the rest too.
  const std::int64_t end = MonotonicMs() + ms;
  for (std::int64_t left = ms; left > 0; left = end - MonotonicMs()) ::Sleep(static_cast<DWORD>(left));
}

}  // namespace platform
