// Test helper: a line's speed as the kernel keeps it, in bits per second
// (TCGETS2), whether or not a termios constant exists for it. Works on the
// master of a pseudo-terminal pair, which shows the slave's settings.
#pragma once

#include <cstdint>

namespace testsupport {

struct KernelLineSpeed {
  bool known = false;        // the kernel told (Linux)
  bool asNumber = false;     // set as a number (BOTHER), not a termios code
  std::uint32_t out = 0, in = 0;
};

KernelLineSpeed LineSpeedOf(int fd);
// Sets both directions to bps as a number (BOTHER); false where it cannot.
bool SetLineSpeedAsNumber(int fd, std::uint32_t bps);

}  // namespace testsupport
