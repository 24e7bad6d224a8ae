// The host's monotonic clock and the sleep on POSIX (the PC clocks on top
// of them are in ../clock.cpp).
#include "platform/clock.h"

#include <time.h>

#include <cerrno>

namespace platform {

std::int64_t MonotonicNs() {
  timespec ts{};
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1000000000LL + static_cast<std::int64_t>(ts.tv_nsec);
}

void SleepMs(std::uint32_t ms) {
  if (ms == 0) return;
  timespec req{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
  while (::nanosleep(&req, &req) != 0 && errno == EINTR) {
  }
}

}  // namespace platform
