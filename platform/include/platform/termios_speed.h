// Line speeds as termios codes: the one table that the serial code and the
// stand-ins' lines share. Only code that drives termios itself includes it.
#pragma once

#include <termios.h>

#include <cstdint>

namespace platform {

// The termios code for bits per second (50 ... 115200, and the higher ones
// the host has); false, and code untouched, when there is none.
bool SpeedCode(std::uint32_t bps, speed_t& code);

// Bits per second for a termios code; 0 when it is none of the table's.
std::uint32_t SpeedBps(speed_t code);

}  // namespace platform
