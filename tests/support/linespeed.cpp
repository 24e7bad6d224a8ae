// No <termios.h> here: the kernel's termbits define the same names.
#include "linespeed.h"

#if defined(__linux__)
#include <asm/termbits.h>
#include <sys/ioctl.h>
#endif

namespace testsupport {

KernelLineSpeed LineSpeedOf(int fd) {
  KernelLineSpeed s;
#if defined(__linux__) && defined(TCGETS2)
  termios2 t{};
  if (::ioctl(fd, TCGETS2, &t) != 0) return s;
  s.known = true;
  s.asNumber = (t.c_cflag & CBAUD) == BOTHER;
  s.out = t.c_ospeed;
  s.in = t.c_ispeed;
#else
  (void)fd;
#endif
  return s;
}

bool SetLineSpeedAsNumber(int fd, std::uint32_t bps) {
#if defined(__linux__) && defined(TCGETS2)
  termios2 t{};
  if (::ioctl(fd, TCGETS2, &t) != 0) return false;
  t.c_cflag &= ~static_cast<tcflag_t>(CBAUD | (CBAUD << IBSHIFT));
  t.c_cflag |= BOTHER | (BOTHER << IBSHIFT);
  t.c_ospeed = t.c_ispeed = bps;
  return ::ioctl(fd, TCSETS2, &t) == 0;
#else
  (void)fd;
  (void)bps;
  return false;
#endif
}

}  // namespace testsupport
