// The stand-in's end of the line (see line.h).
#include "line.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

static_assert(sizeof(struct termios) <= 256, "termios save area too small");

namespace recsim {

namespace {

struct SpeedEntry {
  speed_t code;
  std::uint32_t bps;
};
const SpeedEntry kSpeeds[] = {
    {B50, 50},       {B75, 75},       {B110, 110},     {B134, 134},       {B150, 150},
    {B200, 200},     {B300, 300},     {B600, 600},     {B1200, 1200},     {B1800, 1800},
    {B2400, 2400},   {B4800, 4800},   {B9600, 9600},   {B19200, 19200},   {B38400, 38400},
    {B57600, 57600}, {B115200, 115200}, {B230400, 230400},
};

// A speed outside the table is reported as 0.
std::uint32_t Bps(speed_t code) {
  for (const auto& e : kSpeeds)
    if (e.code == code) return e.bps;
  return 0;
}

// An unlisted rate falls back to 4800, the speed OpenDevice starts with.
speed_t Code(std::uint32_t bps) {
  for (const auto& e : kSpeeds)
    if (e.bps == bps) return e.code;
  return B4800;
}

}  // namespace

Line::~Line() { Close(); }

bool Line::OpenPty(std::string& slavePath, std::string& error) {
  fd_ = posix_openpt(O_RDWR | O_NOCTTY);
  // The slave cannot be opened until grantpt and unlockpt have succeeded. On failure fd_ stays set
  // and Close releases it.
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
  fcntl(fd_, F_SETFL, fcntl(fd_, F_GETFL) | O_NONBLOCK);
  pty_ = true;
  return true;
}

bool Line::OpenDevice(const std::string& path, std::string& error) {
  fd_ = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  if (fd_ < 0) {
    error = "cannot open " + path + ": " + std::strerror(errno);
    return false;
  }
  // Further opens of the device are refused while it is in use; Close lifts this again.
  ioctl(fd_, TIOCEXCL);
  struct termios t;
  if (tcgetattr(fd_, &t) != 0) {
    error = path + " is not a serial device";
    return false;
  }
  // Must be copied before the changes below, or Close would restore our settings instead of the
  // earlier ones.
  std::memcpy(saved_, &t, sizeof t);
  savedValid_ = true;
  cfmakeraw(&t);
  // CLOCAL ignores the modem control lines, so a three-wire cable works; CREAD turns the receiver
  // on.
  t.c_cflag |= CLOCAL | CREAD;
  t.c_cflag &= ~static_cast<tcflag_t>(CSTOPB | PARENB | CRTSCTS);
  // With software flow control on, the data bytes 0x11 and 0x13 could be taken as start and stop
  // signals.
  t.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
  cfsetispeed(&t, B4800);
  cfsetospeed(&t, B4800);
  if (tcsetattr(fd_, TCSANOW, &t) != 0) {
    error = "cannot set up " + path;
    return false;
  }
  // Drops bytes queued before the new settings took effect.
  tcflush(fd_, TCIOFLUSH);
  pty_ = false;
  return true;
}

void Line::Close() {
  if (fd_ >= 0) {
    // Restoring needs the open descriptor, so it comes before close(). Setting the descriptors to
    // -1 lets the destructor run after an explicit Close.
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
}

// On a pseudo-terminal, tcgetattr on the master shows the settings made on the slave, which is how
// the other program's speed is seen. A real device counts as raw because OpenDevice made it so.
Line::State Line::Sample() const {
  State s;
  struct termios t;
  if (fd_ < 0 || tcgetattr(fd_, &t) != 0) return s;
  s.ok = true;
  s.speed = Bps(cfgetospeed(&t));
  s.raw = !pty_ || (t.c_lflag & ECHO) == 0;
  return s;
}

void Line::SetOwnSpeed(std::uint32_t speed) {
  if (pty_ || fd_ < 0) return;
  // Bytes already queued must leave at the old speed before it changes.
  tcdrain(fd_);
  struct termios t;
  if (tcgetattr(fd_, &t) != 0) return;
  cfsetispeed(&t, Code(speed));
  cfsetospeed(&t, Code(speed));
  tcsetattr(fd_, TCSANOW, &t);
}

// Returns the bytes read, 0 when there is nothing at present, and -1 at end of file or on a real
// error.
long Line::Read(std::uint8_t* data, std::size_t n) {
  const ssize_t r = read(fd_, data, n);
  if (r > 0) return static_cast<long>(r);
  if (r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return 0;
  if (r < 0 && errno == EIO && pty_) return 0;  // no one has the slave open just now
  return -1;
}

// Handles partial writes by going on from done. The timeout applies to each wait, not the whole
// call, and a false result may mean that some bytes were sent.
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

// A program that took the slave with TIOCEXCL would leave the flag behind, since our open slave_
// keeps the terminal alive; the next run could then fail to open it.
void Line::ReleaseExclusive() {
  if (!pty_ || slave_ < 0) return;
#ifdef TIOCGEXCL
  int excl = 0;
  if (ioctl(slave_, TIOCGEXCL, &excl) == 0 && excl != 0) ioctl(slave_, TIOCNXCL);
#else
  ioctl(slave_, TIOCNXCL);
#endif
}

}  // namespace recsim
