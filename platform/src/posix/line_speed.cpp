// termios2 speeds on Linux; elsewhere nothing beyond the termios table.
// No <termios.h> here (see line_speed.h).
#include "line_speed.h"

#if defined(__linux__)
#include <asm/termbits.h>
#include <sys/ioctl.h>
#endif

namespace platform::line_speed {

#if defined(__linux__) && defined(BOTHER) && defined(TCGETS2)

bool AnySpeed() { return true; }

bool SetExact(int fd, std::uint32_t bps) {
  termios2 t{};
  if (::ioctl(fd, TCGETS2, &t) != 0) return false;
  t.c_cflag &= ~static_cast<tcflag_t>(CBAUD);
  t.c_cflag |= BOTHER;
  // Input speed bits 0 (B0): the input speed is the output speed.
  t.c_cflag &= ~static_cast<tcflag_t>(CBAUD << IBSHIFT);
  t.c_ospeed = bps;
  t.c_ispeed = bps;
  return ::ioctl(fd, TCSETS2, &t) == 0;
}

bool Get(int fd, std::uint32_t& out, std::uint32_t& in) {
  termios2 t{};
  if (::ioctl(fd, TCGETS2, &t) != 0) return false;
  out = t.c_ospeed;
  in = t.c_ispeed;
  return true;
}

bool IsExact(int fd) {
  termios2 t{};
  return ::ioctl(fd, TCGETS2, &t) == 0 && (t.c_cflag & CBAUD) == BOTHER;
}

#else

bool AnySpeed() { return false; }
bool SetExact(int, std::uint32_t) { return false; }
bool Get(int, std::uint32_t&, std::uint32_t&) { return false; }
bool IsExact(int) { return false; }

#endif

}  // namespace platform::line_speed
