// The stand-ins' end of the line (see line.h).
#include "simkit/line.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/termios_speed.h"

// OpenDevice and Close copy the settings to and from saved_ as plain bytes, so a host with a
// larger struct must fail to build.
static_assert(sizeof(struct termios) <= 256, "termios save area too small");

namespace simkit {

namespace {

// The recorder's own speed as a termios code (4800 bit/s for one the
// host does not have).
speed_t Code(std::uint32_t bps) {
  speed_t code = B4800;
  platform::SpeedCode(bps, code);
  return code;
}

}  // namespace

Line::~Line() { Close(); }

// With a device name the link is not used and path is that name. Without one a pseudo-terminal is
// made, and path is the slave name that the program under test opens.
bool Line::Open(const std::string& device, const std::string& link, std::string& path, std::string& error) {
  if (!device.empty()) {
    if (!OpenDevice(device, error)) return false;
    path = device;
    return true;
  }
  if (!OpenPty(path, error)) return false;
  if (link.empty()) return true;
  struct stat st;
  // lstat looks at the link itself, so a link left pointing at a vanished terminal is found and
  // replaced, while a plain file or directory is refused.
  if (lstat(link.c_str(), &st) == 0) {
    if (!S_ISLNK(st.st_mode)) {
      error = link + " exists and is not a symbolic link";
      return false;
    }
    unlink(link.c_str());
  }
  if (symlink(path.c_str(), link.c_str()) != 0) {
    error = "cannot link " + link + ": " + std::strerror(errno);
    return false;
  }
  // Set only once the link is made, so that Close removes no link that this object did not create.
  link_ = link;
  return true;
}

bool Line::OpenPty(std::string& slavePath, std::string& error) {
  fd_ = posix_openpt(O_RDWR | O_NOCTTY);
  if (fd_ < 0 || grantpt(fd_) != 0 || unlockpt(fd_) != 0) {
    error = std::string("cannot open a pseudo-terminal: ") + std::strerror(errno);
    return false;
  }
  const char* name = ptsname(fd_);
  if (name == nullptr) {
    error = "no slave name";
    return false;
  }
  slavePath = name;
  // Our own descriptor of the slave keeps the pair alive between runs of
  // the program under test; nothing is ever read from it.
  slave_ = open(name, O_RDWR | O_NOCTTY | O_NONBLOCK);
  if (slave_ < 0) {
    error = std::string("cannot open ") + name + ": " + std::strerror(errno);
    return false;
  }
  // Read relies on this to return 0 when nothing is there, and Write to wait in poll with its own
  // timeout.
  fcntl(fd_, F_SETFL, fcntl(fd_, F_GETFL) | O_NONBLOCK);
  pty_ = true;
  return true;
}

bool Line::OpenDevice(const std::string& path, std::string& error) {
  // O_NONBLOCK keeps open from waiting for a carrier, and O_NOCTTY keeps the port from becoming
  // the controlling terminal.
  fd_ = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  if (fd_ < 0) {
    error = "cannot open " + path + ": " + std::strerror(errno);
    return false;
  }
  ioctl(fd_, TIOCEXCL);
  struct termios t;
  if (tcgetattr(fd_, &t) != 0) {
    error = path + " is not a serial device";
    return false;
  }
  // Taken before the first change, so that Close can give the port back with its former settings.
  std::memcpy(saved_, &t, sizeof t);
  savedValid_ = true;
  cfmakeraw(&t);
  t.c_cflag |= CLOCAL | CREAD;
  // With cfmakeraw's eight data bits this makes 8N1: ten bit times a byte, counting start and stop
  // bits.
  t.c_cflag &= ~static_cast<tcflag_t>(CSTOPB | PARENB | CRTSCTS);
  t.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
  cfsetispeed(&t, B4800);
  cfsetospeed(&t, B4800);
  if (tcsetattr(fd_, TCSANOW, &t) != 0) {
    error = "cannot set up " + path;
    return false;
  }
  // Drops what was received or queued under the former settings.
  tcflush(fd_, TCIOFLUSH);
  pty_ = false;
  return true;
}

// May be called again, as the destructor does after an earlier Close: descriptors go back to -1
// and link_ is emptied, so a second call finds nothing to do.
void Line::Close() {
  if (fd_ >= 0) {
    // The settings go back through the descriptor, so this must come before close.
    if (!pty_ && savedValid_) {
      struct termios t;
      std::memcpy(&t, saved_, sizeof t);
      tcsetattr(fd_, TCSANOW, &t);
      ioctl(fd_, TIOCNXCL);
    }
    close(fd_);
    fd_ = -1;
  }
  if (slave_ >= 0) {
    close(slave_);
    slave_ = -1;
  }
  if (!link_.empty()) unlink(link_.c_str());
  link_.clear();
}

// On a pseudo-terminal the master sees the settings that the program set on the slave, so its
// speed and echo can be read here. There, echo off counts as raw use; a real port always counts as
// raw. If the settings cannot be read, the default State is returned.
Line::State Line::Sample() const {
  State s;
  struct termios t;
  if (fd_ < 0 || tcgetattr(fd_, &t) != 0) return s;
  s.ok = true;
  s.speed = platform::SpeedBps(cfgetospeed(&t));
  s.raw = !pty_ || (t.c_lflag & ECHO) == 0;
  return s;
}

void Line::SetOwnSpeed(std::uint32_t speed) {
  if (pty_ || fd_ < 0) return;
  // Bytes still queued must leave at the old speed before the new one is set. On a pseudo-terminal
  // the speed is the other program's, so nothing is changed.
  tcdrain(fd_);
  struct termios t;
  if (tcgetattr(fd_, &t) != 0) return;
  cfsetispeed(&t, Code(speed));
  cfsetospeed(&t, Code(speed));
  tcsetattr(fd_, TCSANOW, &t);
}

// Returns the count read, 0 when there is nothing for now, and -1 when the line has ended or
// failed.
long Line::Read(std::uint8_t* data, std::size_t n) {
  const ssize_t r = read(fd_, data, n);
  if (r > 0) return static_cast<long>(r);
  if (r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return 0;
  if (r < 0 && errno == EIO && pty_) return 0;  // no one has the slave open just now
  return -1;
}

// timeoutMs limits each wait for room, not the whole call. After false, part of the data may
// already have gone out.
bool Line::Write(const std::uint8_t* data, std::size_t n, int timeoutMs) {
  std::size_t done = 0;
  while (done < n) {
    const ssize_t w = write(fd_, data + done, n - done);
    if (w > 0) {
      done += static_cast<std::size_t>(w);
      continue;
    }
    if (w < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) return false;
    struct pollfd p = {fd_, POLLOUT, 0};
    const int r = poll(&p, 1, timeoutMs);
    if (r == 0) return false;
    if (r < 0 && errno != EINTR) return false;
  }
  return true;
}

// Exclusive mode set by the program under test would outlast its close, because slave_ keeps the
// terminal open, and could block the next run's open. It is cleared through slave_.
void Line::ReleaseExclusive() {
  if (!pty_ || slave_ < 0) return;
#ifdef TIOCGEXCL
  int excl = 0;
  if (ioctl(slave_, TIOCGEXCL, &excl) == 0 && excl != 0) ioctl(slave_, TIOCNXCL);
#else
  ioctl(slave_, TIOCNXCL);
#endif
}

Transcript::~Transcript() {
  if (file_ != nullptr) std::fclose(file_);
}

bool Transcript::Open(const std::string& path, std::string& error) {
  file_ = std::fopen(path.c_str(), "w");
  if (file_ == nullptr) {
    error = "cannot write " + path;
    return false;
  }
  std::setvbuf(file_, nullptr, _IOLBF, 0);
  return true;
}

void Transcript::Write(const char* kind, std::uint32_t ms, const std::string& rest) {
  if (file_ == nullptr) return;
  std::fprintf(file_, "%s %u %s\n", kind, ms, rest.c_str());
}

std::vector<std::uint8_t> LineNoise::Garble(std::size_t m, std::uint32_t speed, std::uint32_t lineSpeed) {
  // Works out how many bytes fit at lineSpeed into the time of m bytes at speed, and carries the
  // remainder over. At speed 9600 and lineSpeed 4800 one byte gives none and the next gives one;
  // at 4800 and 9600 three bytes give six.
  carry_ += static_cast<std::uint64_t>(m) * lineSpeed;
  const std::uint64_t count = speed == 0 ? 0 : carry_ / speed;
  if (speed != 0) carry_ %= speed;
  std::vector<std::uint8_t> out;
  for (std::uint64_t i = 0; i < count && i < 65536; ++i) {
    // A linear congruential generator: the same starting noise_ and the same calls give the same
    // bytes. Bits 16 to 23 are used, as the low bits repeat quickly.
    noise_ = noise_ * 1103515245u + 12345u;
    auto b = static_cast<std::uint8_t>(noise_ >> 16 & 0xFF);
    if (b == forbidden_) b = replacement_;
    out.push_back(b);
  }
  return out;
}

void SleepUntil(std::int64_t ns, const volatile sig_atomic_t& stop) {
  struct timespec ts;
  ts.tv_sec = static_cast<time_t>(ns / 1000000000LL);
  ts.tv_nsec = static_cast<long>(ns % 1000000000LL);
  // The deadline is absolute, so a sleep broken by a signal resumes without drift. Only a set stop
  // ends it early.
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR && !stop) {
  }
}

}  // namespace simkit
