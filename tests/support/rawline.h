// Test helper: the far end of a stand-in's line, held as a program under
// test would hold it: raw, 8N1, at 4800 bit/s until Speed() says
// otherwise; its old settings come back at the end of its scope.
#pragma once

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <string>

#include "platform/termios_speed.h"

namespace testsupport {

class RawLine {
 public:
  explicit RawLine(const std::string& path) {
    fd_ = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd_ < 0) return;
    ::tcgetattr(fd_, &saved_);
    struct termios t = saved_;
    ::cfmakeraw(&t);
    t.c_cflag |= CLOCAL | CREAD;
    ::tcsetattr(fd_, TCSANOW, &t);
    Speed(4800);
  }
  ~RawLine() {
    if (fd_ >= 0) {
      ::tcsetattr(fd_, TCSANOW, &saved_);
      ::close(fd_);
    }
  }
  RawLine(const RawLine&) = delete;
  RawLine& operator=(const RawLine&) = delete;

  bool ok() const { return fd_ >= 0; }
  int fd() const { return fd_; }
  // A termios speed in bit/s; one with no termios code sets 4800.
  void Speed(int bps) {
    struct termios t;
    ::tcgetattr(fd_, &t);
    speed_t s = B4800;
    platform::SpeedCode(static_cast<std::uint32_t>(bps), s);
    ::cfsetispeed(&t, s);
    ::cfsetospeed(&t, s);
    ::tcsetattr(fd_, TCSANOW, &t);
  }

 protected:
  int fd_ = -1;

 private:
  struct termios saved_ {};
};

}  // namespace testsupport
