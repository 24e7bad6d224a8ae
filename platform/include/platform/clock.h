// The PC clocks on a monotonic host clock. Every wait sleeps.
#pragma once

#include <cstdint>

namespace platform {

// The host's monotonic clock from an origin of its own: for deadlines,
// timeouts and pacing, never for a time of day.
std::int64_t MonotonicNs();
std::int64_t MonotonicMs();

// Milliseconds since the program started (the run-time library's clock).
std::uint32_t Millis();

// BIOS tick count: ticks of 54.9254 ms (18.2065 per second) since start.
std::uint32_t BiosTicks();
inline constexpr double kMsPerTick = 65536.0 / 1193.18;  // 54.9254 ms

// Sleeps for ms milliseconds (0 returns at once).
void SleepMs(std::uint32_t ms);

// Sleeps until the BIOS tick changes or a key is pressed, whichever first.
void WaitTickOrKey();

}  // namespace platform
