// Serial ports as termios devices.
//
// A device is locked (flock, exclusive, non-blocking) as it is opened, so
// that no second program of the suite, root's included, sends on it.
// Every wait is one poll() on the device with the time left; a device that
// has gone away (EIO, ENXIO, ENODEV, POLLHUP, POLLERR, POLLNVAL, a 0-byte
// read after poll said readable) is remembered as gone and every later
// read, write and wait returns at once.
// Open devices are also listed in fixed storage so that an emergency exit
// (a second Ctrl-C) puts their old settings back.
#include "platform/serial.h"

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#ifdef __linux__
#include <linux/serial.h>
#endif

#include "platform/clock.h"
#include "platform/console.h"
#include "platform/termios_speed.h"
#include "../console_host.h"
#include "../farewell_host.h"
#include "line_speed.h"

namespace platform {
namespace {

struct SpeedEntry {
  std::uint32_t bps;
  speed_t code;
};

constexpr SpeedEntry kSpeeds[] = {
    {50, B50},         {75, B75},         {110, B110},       {134, B134},       {150, B150},
    {200, B200},       {300, B300},       {600, B600},       {1200, B1200},     {1800, B1800},
    {2400, B2400},     {4800, B4800},     {9600, B9600},     {19200, B19200},   {38400, B38400},
    {57600, B57600},   {115200, B115200},
#ifdef B230400
    {230400, B230400},
#endif
#ifdef B460800
    {460800, B460800},
#endif
#ifdef B500000
    {500000, B500000},
#endif
#ifdef B576000
    {576000, B576000},
#endif
#ifdef B921600
    {921600, B921600},
#endif
#ifdef B1000000
    {1000000, B1000000},
#endif
};

}  // namespace

bool SpeedCode(std::uint32_t bps, speed_t& code) {
  for (const SpeedEntry& e : kSpeeds) {
    if (e.bps == bps) {
      code = e.code;
      return true;
    }
  }
  return false;
}

std::uint32_t SpeedBps(speed_t code) {
  for (const SpeedEntry& e : kSpeeds)
    if (e.code == code) return e.bps;
  return 0;
}

namespace {

bool DeviceGoneError(int e) { return e == EIO || e == ENXIO || e == ENODEV || e == EPIPE || e == EBADF; }

// Longest time Write() waits for room in the output queue without any
// progress (hardware flow control held off, a stuck adapter).
constexpr int kWriteStallMs = 5000;
// Longest time Close() waits for queued output before restoring settings.
constexpr int kCloseDrainMs = 2000;

// The highest speed asked for as a number where the host can do that: the
// highest termios constant Linux has (B4000000).
constexpr std::uint32_t kMaxExactSpeed = 4000000;

// The device's settings as they were before the open: its termios and,
// when its speed was set as a number (no termios constant), that speed,
// which the termios alone does not carry.
struct SavedLine {
  termios t{};
  std::uint32_t exactSpeed = 0;  // 0: the termios speed code says it all
};

void RestoreLine(int fd, const SavedLine& saved) {
  ::tcsetattr(fd, TCSANOW, &saved.t);
  if (saved.exactSpeed != 0) line_speed::SetExact(fd, saved.exactSpeed);
}

// Open devices and their old settings, for the emergency exit.
constexpr int kMaxOpen = 8;
struct OpenSlot {
  volatile sig_atomic_t fd = -1;
  SavedLine saved;
};
OpenSlot g_open[kMaxOpen];
bool g_cleanupRegistered = false;

void RestoreAllDevices() {
  for (OpenSlot& s : g_open) {
    int fd = s.fd;
    if (fd >= 0) RestoreLine(fd, s.saved);
  }
}

// The farewell of an emergency exit (its steps in farewell.cpp).
using FarewellSlot = farewell::Slot;

// Async-signal-safe: a sleep of up to ms, never past the deadline.
void SleepUntil(long long ms, long long deadline) {
  const long long now = MonotonicMs();
  if (ms > deadline - now) ms = deadline - now;
  if (ms <= 0) return;
  const timespec t{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
  ::nanosleep(&t, nullptr);
}

// Async-signal-safe: one step's bytes onto the line and out of the queue.
// False when the device is gone or the deadline passed.
bool SayStep(int fd, const FarewellSlot& step, long long deadline) {
  termios t{};
  if (::tcgetattr(fd, &t) != 0) return false;
  speed_t code{};
  if (step.speed != 0 && SpeedCode(step.speed, code) && cfgetospeed(&t) != code) {
    ::cfsetospeed(&t, code);
    ::cfsetispeed(&t, code);
    if (::tcsetattr(fd, TCSANOW, &t) != 0) return false;
  }
  const std::uint32_t bps = SpeedBps(cfgetospeed(&t));
  std::size_t sent = 0;
  while (sent < step.length) {
    const long long left = deadline - MonotonicMs();
    if (left <= 0) return false;
    pollfd p{fd, POLLOUT, 0};
    const int r = ::poll(&p, 1, static_cast<int>(left));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0 || (p.revents & (POLLHUP | POLLERR | POLLNVAL))) return false;
    const ssize_t w = ::write(fd, step.bytes + sent, step.length - sent);
    if (w < 0 && (errno == EAGAIN || errno == EINTR)) continue;
    if (w <= 0) return false;
    sent += static_cast<std::size_t>(w);
  }
  // Until the queue is empty where the driver tells, else for as long as
  // the bytes take at the line's speed.
  int queued = 0;
  if (::ioctl(fd, TIOCOUTQ, &queued) == 0) {
    while (queued > 0 && MonotonicMs() < deadline) {
      SleepUntil(2, deadline);
      if (::ioctl(fd, TIOCOUTQ, &queued) != 0) break;
    }
  } else if (bps > 0) {
    SleepUntil(static_cast<long long>(step.length) * 10 * 1000 / bps + 1, deadline);
  }
  SleepUntil(step.pauseMs, deadline);
  return MonotonicMs() < deadline;
}

// Async-signal-safe: the farewell on every open device, at an emergency
// exit only, before the devices' settings are put back.
void SayFarewell() {
  if (!console::EndingAtOnce()) return;
  const int steps = farewell::StepCount();
  if (steps <= 0) return;
  const long long deadline = MonotonicMs() + kFarewellMs;
  for (OpenSlot& s : g_open) {
    const int fd = s.fd;
    if (fd < 0) continue;
    for (int i = 0; i < steps && i < static_cast<int>(kFarewellSteps); ++i)
      if (!SayStep(fd, farewell::Step(i), deadline)) break;
  }
}

void ListOpen(int fd, const SavedLine& saved) {
  if (!g_cleanupRegistered) {
    g_cleanupRegistered = true;
    AtEmergencyExit(SayFarewell);
    AtEmergencyExit(RestoreAllDevices);
  }

  for (OpenSlot& s : g_open) {
    if (s.fd < 0) {
      s.saved = saved;
      s.fd = fd;
      return;
    }
  }
}

void UnlistOpen(int fd) {
  for (OpenSlot& s : g_open)
    if (s.fd == fd) s.fd = -1;
}

class TermiosDevice final : public SerialDevice {
 public:
  ~TermiosDevice() override { Close(); }

  int Open(const std::string& path) override {
    Close();
    gone_ = false;
    if (path.empty()) return ENOENT;
    int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return errno;
    // Exclusive use, for root too (TIOCEXCL does not stop root): a port
    // another program of the suite holds is in use, and nothing of it has
    // been touched yet. The lock goes with the descriptor.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      const int e = errno == EWOULDBLOCK || errno == EAGAIN ? EBUSY : errno;
      ::close(fd);
      return e;
    }
    SavedLine savedLine;
    termios& saved = savedLine.t;
    if (::tcgetattr(fd, &saved) != 0) {
      int e = errno;
      ::close(fd);
      return e;
    }
    if (::ioctl(fd, TIOCEXCL) != 0) {
      int e = errno;
      ::close(fd);
      return e;
    }
    std::uint32_t out = 0, in = 0;
    if (line_speed::IsExact(fd) && line_speed::Get(fd, out, in)) savedLine.exactSpeed = out;
    fd_ = fd;
    saved_ = savedLine;
    ListOpen(fd_, saved_);
    termios t = saved;
    ::cfmakeraw(&t);
    if (keepLine_) {
      // Raw, but with the character frame the device had (cfmakeraw sets 8N).
      tcflag_t frame = CSIZE | PARENB | PARODD | CSTOPB;
#ifdef CMSPAR
      frame |= CMSPAR;
#endif
      t.c_cflag = (t.c_cflag & ~frame) | (saved.c_cflag & frame);
    }
    t.c_cflag |= CLOCAL | CREAD;
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    errno = 0;
    if (::tcsetattr(fd_, TCSANOW, &t) != 0 || (!keepLine_ && !Configure(LineSettings{}))) {
      int e = errno != 0 ? errno : EINVAL;
      Close();
      return e;
    }
    return 0;
  }

  void Close() override {
    if (fd_ < 0) return;
    if (!gone_) DrainBounded(kCloseDrainMs);
    RestoreLine(fd_, saved_);
    ::ioctl(fd_, TIOCNXCL);
    UnlistOpen(fd_);
    ::close(fd_);
    fd_ = -1;
  }

  bool IsOpen() const override { return fd_ >= 0; }

  bool Configure(const LineSettings& s) override {
    if (fd_ < 0 || gone_) return false;
    // A speed with a termios constant goes through termios; any other the
    // host takes (Linux) is set as a number once the rest is in place.
    speed_t speed{};
    const bool exact = !SpeedCode(s.speed, speed);
    if (exact && !SpeedSupported(s.speed)) return false;
    if (s.dataBits < 5 || s.dataBits > 8 || (s.stopBits != 1 && s.stopBits != 2)) return false;
    termios t{};
    if (::tcgetattr(fd_, &t) != 0) {
      if (DeviceGoneError(errno)) gone_ = true;
      return false;
    }
    if (exact ? !ExactSpeedIs(s.speed) : (::cfgetospeed(&t) != speed || ::cfgetispeed(&t) != speed)) DrainOutput();

    t.c_cflag &= static_cast<tcflag_t>(~(CSIZE | PARENB | PARODD | CSTOPB));
#ifdef CMSPAR
    t.c_cflag &= static_cast<tcflag_t>(~CMSPAR);
#endif
#ifdef CRTSCTS
    t.c_cflag &= static_cast<tcflag_t>(~CRTSCTS);
#endif
    t.c_iflag &= static_cast<tcflag_t>(~(IXON | IXOFF | IXANY));
    switch (s.dataBits) {
      case 5: t.c_cflag |= CS5; break;
      case 6: t.c_cflag |= CS6; break;
      case 7: t.c_cflag |= CS7; break;
      default: t.c_cflag |= CS8; break;
    }
    switch (s.parity) {
      case Parity::None: break;
      case Parity::Odd: t.c_cflag |= PARENB | PARODD; break;
      case Parity::Even: t.c_cflag |= PARENB; break;
#ifdef CMSPAR
      case Parity::Mark: t.c_cflag |= PARENB | PARODD | CMSPAR; break;
      case Parity::Space: t.c_cflag |= PARENB | CMSPAR; break;
#else
      case Parity::Mark:
      case Parity::Space: return false;
#endif
    }
    if (s.stopBits == 2) t.c_cflag |= CSTOPB;
    if (s.hardwareFlow) {
#ifdef CRTSCTS
      t.c_cflag |= CRTSCTS;
#else
      return false;
#endif
    }
    if (s.softwareFlow) t.c_iflag |= IXON | IXOFF;
    t.c_cflag |= CLOCAL | CREAD;
    if (!exact && (::cfsetispeed(&t, speed) != 0 || ::cfsetospeed(&t, speed) != 0)) return false;
    if (::tcsetattr(fd_, TCSANOW, &t) != 0 || (exact && !line_speed::SetExact(fd_, s.speed))) {
      if (DeviceGoneError(errno)) gone_ = true;
      return false;
    }
    // tcsetattr succeeds when any part was taken: check that the speed and
    // the character frame were (a pty, for one, drops mark and space parity;
    // a driver may round a speed asked for as a number).
    termios check{};
    tcflag_t frame = CSIZE | PARENB | PARODD | CSTOPB;
#ifdef CMSPAR
    frame |= CMSPAR;
#endif
    if (::tcgetattr(fd_, &check) != 0 || (check.c_cflag & frame) != (t.c_cflag & frame)) return false;
    return exact ? ExactSpeedIs(s.speed) : ::cfgetospeed(&check) == speed && ::cfgetispeed(&check) == speed;
  }

  bool Write(const std::uint8_t* data, std::size_t n) override {
    if (fd_ < 0 || gone_) return false;
    long long lastProgress = MonotonicMs();
    while (n > 0) {
      ssize_t w = ::write(fd_, data, n);
      if (w > 0) {
        data += w;
        n -= static_cast<std::size_t>(w);
        lastProgress = MonotonicMs();
        continue;
      }
      if (w < 0 && errno == EINTR) continue;
      if (w < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
        if (DeviceGoneError(errno)) gone_ = true;
        return false;
      }
      // The output queue is full: sleep until there is room.
      long long left = lastProgress + kWriteStallMs - MonotonicMs();
      if (left <= 0) return false;
      pollfd p{fd_, POLLOUT, 0};
      int r = ::poll(&p, 1, static_cast<int>(left));
      if (r < 0 && errno != EINTR) return false;
      if (r > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL))) {
        gone_ = true;
        return false;
      }
    }
    return true;
  }

  void DrainOutput() override {
    if (fd_ < 0 || gone_) return;
    while (::tcdrain(fd_) != 0 && errno == EINTR && !BreakRequested()) {
    }
  }

  std::size_t Read(std::uint8_t* data, std::size_t n, int timeoutMs) override {
    if (fd_ < 0 || gone_ || n == 0) return 0;
    const long long deadline = MonotonicMs() + (timeoutMs > 0 ? timeoutMs : 0);
    for (;;) {
      long long left = deadline - MonotonicMs();
      if (left < 0) left = 0;
      pollfd p{fd_, POLLIN, 0};
      int r = ::poll(&p, 1, static_cast<int>(left));
      if (r < 0) {
        // A signal (a break request included) does not end the wait.
        if (errno == EINTR && left > 0) continue;
        return 0;
      }
      if (r == 0) return 0;
      if (p.revents & POLLIN) {
        ssize_t got = ::read(fd_, data, n);
        if (got > 0) return static_cast<std::size_t>(got);
        if (got == 0 || DeviceGoneError(errno)) {
          gone_ = true;
          return 0;
        }
        if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) return 0;
        if (left == 0) return 0;
        continue;
      }
      if (p.revents & (POLLHUP | POLLERR | POLLNVAL)) {
        gone_ = true;
        return 0;
      }
      if (left == 0) return 0;
    }
  }

  void DiscardInput() override {
    if (fd_ < 0 || gone_) return;
    ::tcflush(fd_, TCIFLUSH);
    // Bytes that were on their way into the queue; bounded in case the
    // other end never stops sending.
    std::uint8_t buf[256];
    for (std::size_t total = 0; total < (1u << 20);) {
      ssize_t got = ::read(fd_, buf, sizeof buf);
      if (got > 0) {
        total += static_cast<std::size_t>(got);
        continue;
      }
      if (got < 0 && errno == EINTR) continue;
      if (got == 0 || (got < 0 && DeviceGoneError(errno))) gone_ = true;
      break;
    }
  }

  bool Gone() const override { return gone_; }

  bool SetDtr(bool on) override { return SetModemBit(TIOCM_DTR, on); }
  bool SetRts(bool on) override { return SetModemBit(TIOCM_RTS, on); }

  bool GetModemLines(ModemLines& lines) override {
    int bits = 0;
    if (fd_ < 0 || ::ioctl(fd_, TIOCMGET, &bits) != 0) return false;
    lines.dtr = (bits & TIOCM_DTR) != 0;
    lines.rts = (bits & TIOCM_RTS) != 0;
    lines.cts = (bits & TIOCM_CTS) != 0;
    lines.dsr = (bits & TIOCM_DSR) != 0;
    lines.dcd = (bits & TIOCM_CAR) != 0;
    lines.ri = (bits & TIOCM_RNG) != 0;
    return true;
  }

  bool SetBreak(bool on) override { return fd_ >= 0 && ::ioctl(fd_, on ? TIOCSBRK : TIOCCBRK) == 0; }

  int OpenKeepingLine(const std::string& path) override {
    keepLine_ = true;
    int result = Open(path);
    keepLine_ = false;
    return result;
  }

  bool CurrentSettings(LineSettings& s) override {
    termios t{};
    if (fd_ < 0 || ::tcgetattr(fd_, &t) != 0) return false;
    s.speed = SpeedBps(::cfgetospeed(&t));
    std::uint32_t out = 0, in = 0;
    if (s.speed == 0 && line_speed::Get(fd_, out, in)) s.speed = out;  // set as a number
    switch (t.c_cflag & CSIZE) {
      case CS5: s.dataBits = 5; break;
      case CS6: s.dataBits = 6; break;
      case CS7: s.dataBits = 7; break;
      default: s.dataBits = 8; break;
    }
    s.stopBits = (t.c_cflag & CSTOPB) ? 2 : 1;
    s.parity = Parity::None;
    if (t.c_cflag & PARENB) {
      bool odd = (t.c_cflag & PARODD) != 0;
      s.parity = odd ? Parity::Odd : Parity::Even;
#ifdef CMSPAR
      if (t.c_cflag & CMSPAR) s.parity = odd ? Parity::Mark : Parity::Space;
#endif
    }
#ifdef CRTSCTS
    s.hardwareFlow = (t.c_cflag & CRTSCTS) != 0;
#endif
    s.softwareFlow = (t.c_iflag & IXON) != 0;
    return true;
  }

  std::size_t WriteSome(const std::uint8_t* data, std::size_t n) override {
    if (fd_ < 0 || gone_ || n == 0) return 0;
    for (;;) {
      ssize_t w = ::write(fd_, data, n);
      if (w >= 0) return static_cast<std::size_t>(w);
      if (errno == EINTR) continue;
      if (DeviceGoneError(errno)) gone_ = true;
      return 0;
    }
  }

  int InputQueued() override {
    int n = 0;
    if (fd_ < 0 || ::ioctl(fd_, FIONREAD, &n) != 0) return -1;
    return n;
  }

  bool SetLoopback(bool on) override {
#ifdef TIOCM_LOOP
    return SetModemBit(TIOCM_LOOP, on);
#else
    (void)on;
    return false;
#endif
  }

  int OutputQueued() override {
#ifdef TIOCOUTQ
    int n = 0;
    if (fd_ >= 0 && ::ioctl(fd_, TIOCOUTQ, &n) == 0) return n;
#endif
    return -1;
  }

  bool ReadLineErrorCounts(LineErrorCounts& counts) override {
#if defined(__linux__) && defined(TIOCGICOUNT)
    // A pseudo-terminal answers ENOTTY or EINVAL: no counts, no failure.
    serial_icounter_struct ic{};
    if (fd_ < 0 || ::ioctl(fd_, TIOCGICOUNT, &ic) != 0) return false;
    counts.frame = static_cast<std::uint32_t>(ic.frame);
    counts.overrun = static_cast<std::uint32_t>(ic.overrun);
    counts.parity = static_cast<std::uint32_t>(ic.parity);
    counts.brk = static_cast<std::uint32_t>(ic.brk);
    counts.bufferOverrun = static_cast<std::uint32_t>(ic.buf_overrun);
    return true;
#else
    (void)counts;
    return false;
#endif
  }

  int UartType() override {
#if defined(__linux__) && defined(TIOCGSERIAL)
    serial_struct ss{};
    if (fd_ >= 0 && ::ioctl(fd_, TIOCGSERIAL, &ss) == 0) return ss.type;
#endif
    return -1;
  }

 private:
  // Both directions run at bps as the driver keeps it.
  bool ExactSpeedIs(std::uint32_t bps) const {
    std::uint32_t out = 0, in = 0;
    return line_speed::Get(fd_, out, in) && out == bps && in == bps;
  }

  bool SetModemBit(int bit, bool on) {
    if (fd_ < 0) return false;
    return ::ioctl(fd_, on ? TIOCMBIS : TIOCMBIC, &bit) == 0;
  }

  // Waits, sleeping, until the output queue is empty or maxMs has passed.
  void DrainBounded(int maxMs) {
#ifdef TIOCOUTQ
    const long long deadline = MonotonicMs() + maxMs;
    for (;;) {
      int queued = 0;
      if (::ioctl(fd_, TIOCOUTQ, &queued) != 0 || queued <= 0 || MonotonicMs() >= deadline) return;
      timespec ts{0, 5 * 1000000L};
      ::nanosleep(&ts, nullptr);
    }
#else
    (void)maxMs;
    DrainOutput();
#endif
  }

  int fd_ = -1;
  SavedLine saved_;
  bool gone_ = false;
  bool keepLine_ = false;  // Open() leaves speed and frame as they are
};

}  // namespace

std::string SerialAdapterFolder() {
  const char* value = std::getenv("VRN_SERIAL_BY_ID");
  return value && *value ? value : kSerialAdapterFolder;
}

std::string SerialFixedPrefix() {
  const char* value = std::getenv("VRN_SERIAL_FIXED");
  return value && *value ? value : kSerialFixedPrefix;
}

namespace {

// The adapters plugged in, in name order, so that a port keeps its
// adapter from run to run.
std::vector<std::string> Adapters(const std::string& adapterFolder) {
  std::vector<std::string> adapters;
  if (DIR* dir = ::opendir(adapterFolder.c_str())) {
    while (const dirent* entry = ::readdir(dir)) {
      if (entry->d_name[0] != '.') adapters.emplace_back(entry->d_name);
    }
    ::closedir(dir);
  }
  std::sort(adapters.begin(), adapters.end());
  return adapters;
}

const char* NamedPort(int n) {
  const std::string var = "VRN_COM" + std::to_string(n);
  const char* value = std::getenv(var.c_str());
  return value && *value ? value : nullptr;
}

}  // namespace

ComDevice ResolveComPort(int n, const std::string& adapterFolder, const std::string& fixedPrefix) {
  ComDevice d;
  if (n < 1 || n > kComPortMax) return d;
  if (const char* named = NamedPort(n)) {
    d.path = named;
    d.source = ComSource::Named;
    return d;
  }
  const std::vector<std::string> adapters = Adapters(adapterFolder);
  d.adapters = static_cast<int>(adapters.size());
  if (static_cast<std::size_t>(n) <= adapters.size()) {
    std::string folder = adapterFolder;
    if (!folder.empty() && folder.back() != '/') folder += '/';
    d.path = folder + adapters[static_cast<std::size_t>(n - 1)];
    d.source = ComSource::Adapter;
    return d;
  }
  d.path = fixedPrefix + std::to_string(n - 1);
  d.source = ComSource::Fixed;
  return d;
}

ComDevice ResolveComPort(int n) { return ResolveComPort(n, SerialAdapterFolder(), SerialFixedPrefix()); }

std::string ComDevicePath(int n) { return ResolveComPort(n).path; }

std::string ComDevicePath(int n, const std::string& adapterFolder) {
  return ResolveComPort(n, adapterFolder, SerialFixedPrefix()).path;
}

std::vector<int> PresentComPorts() {
  const int adapters = static_cast<int>(Adapters(SerialAdapterFolder()).size());
  std::vector<int> ports;
  for (int n = 1; n <= kComPortMax; ++n)
    if (n <= adapters || NamedPort(n) != nullptr) ports.push_back(n);
  return ports;
}

std::string DeviceGroup(const std::string& path) {
  struct stat st {};
  if (path.empty() || ::stat(path.c_str(), &st) != 0) return std::string();
  const group* g = ::getgrgid(st.st_gid);
  return g && g->gr_name ? g->gr_name : std::string();
}

std::unique_ptr<SerialDevice> MakeTermiosDevice() { return std::make_unique<TermiosDevice>(); }

bool SpeedSupported(std::uint32_t speed) {
  speed_t code{};
  if (SpeedCode(speed, code)) return true;
  return line_speed::AnySpeed() && speed >= 1 && speed <= kMaxExactSpeed;
}

}  // namespace platform
