// Test helper: the far end of a stand-in's line, held as a program under
// test would hold it: raw, 8N1, at 4800 bit/s until Speed() says
// otherwise; its old settings come back at the end of its scope.
#pragma once

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <string>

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
  // 57600 or 9600 bit/s; any other number sets 4800.
  void Speed(int bps) {
    struct termios t;
    ::tcgetattr(fd_, &t);
    const speed_t s = bps == 57600 ? B57600 : bps == 9600 ? B9600 : B4800;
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
