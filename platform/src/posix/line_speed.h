// Speeds that have no termios constant (Linux: termios2 with BOTHER).
//
// Kept apart from <termios.h>: the kernel's termbits that these need
// define the same names differently, so they live in a translation unit
// of their own (line_speed.cpp) behind these plain declarations.
#pragma once

#include <cstdint>

namespace platform::line_speed {

// Whether the host can ask for any speed in bits per second, not only
// those of the termios table.
bool AnySpeed();

// Sets the line's output speed to exactly bps, the input speed following
// it. Only the speed changes. False when the device refuses (errno set).
// Safe in a signal handler (two ioctls).
bool SetExact(int fd, std::uint32_t bps);

// The line's output and input speed in bits per second as the driver
// keeps them. False when it cannot tell.
bool Get(int fd, std::uint32_t& out, std::uint32_t& in);

// Whether the line's speed is set as a number rather than a termios code
// (the kernel's BOTHER), so that restoring its termios alone loses it.
bool IsExact(int fd);

}  // namespace platform::line_speed
