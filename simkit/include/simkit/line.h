// The stand-ins' end of the line, shared by the stand-in recorder and the
// stand-in variometer (library vrn_simkit): the master of a
// pseudo-terminal (whose slave the stand-in keeps open itself, so one
// program run after another can use it) or a real serial device, the
// transcript, the noise a receiver at the wrong speed hears, and the
// sleep to an absolute deadline that pacing uses.
#pragma once

#include <signal.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace simkit {

class Line {
 public:
  Line() = default;
  ~Line();
  Line(const Line&) = delete;
  Line& operator=(const Line&) = delete;

  // Opens the device when one is named, else a pseudo-terminal (path its
  // slave's name) and, when link is not empty, a symbolic link to the
  // slave under that name (replacing an older link, never anything else).
  // Close() removes the link again.
  bool Open(const std::string& device, const std::string& link, std::string& path, std::string& error);

  // Opens a pseudo-terminal; slavePath is the slave's name. The stand-in
  // never changes the slave's settings: the program under test does.
  bool OpenPty(std::string& slavePath, std::string& error);
  // Opens a serial device, raw 8N1 at 4800 bit/s, for exclusive use.
  bool OpenDevice(const std::string& path, std::string& error);
  void Close();

  int Fd() const { return fd_; }
  bool IsPty() const { return pty_; }

  // What the far side has set: its speed and whether it is in raw use
  // (echo off). On a device the speed is our own and it always counts raw.
  struct State {
    std::uint32_t speed = 0;
    bool raw = false;
    bool ok = false;
  };
  State Sample() const;

  // The recorder changes its own speed. On a device the port follows
  // (after queued output has left); a pty has no speed of its own.
  void SetOwnSpeed(std::uint32_t speed);

  // Non-blocking read: the count, 0 when nothing is there, -1 when the
  // line is gone.
  long Read(std::uint8_t* data, std::size_t n);
  // Writes all bytes, waiting up to timeoutMs for room. False when the
  // line stayed blocked or is gone.
  bool Write(const std::uint8_t* data, std::size_t n, int timeoutMs);
  // On a pty no longer in raw use: lifts the exclusive-use flag that the
  // last program set, which our own open slave would otherwise keep alive.
  void ReleaseExclusive();

 private:
  int fd_ = -1;
  int slave_ = -1;
  bool pty_ = false;
  bool savedValid_ = false;
  unsigned char saved_[256] = {};  // the device's termios before we opened it
  std::string link_;               // the symbolic link made by Open(), if any
};

// The transcript (--transcript FILE): one line-buffered line per event,
// "<kind> <ms> <rest>". Without a file every line goes nowhere.
class Transcript {
 public:
  Transcript() = default;
  ~Transcript();
  Transcript(const Transcript&) = delete;
  Transcript& operator=(const Transcript&) = delete;

  // Creates the file; false (with error) when it cannot be written.
  bool Open(const std::string& path, std::string& error);
  void Write(const char* kind, std::uint32_t ms, const std::string& rest);

 private:
  std::FILE* file_ = nullptr;
};

// What a receiver at lineSpeed makes of bytes sent at speed: about
// m * lineSpeed / speed bytes of noise per m bytes sent, from a fixed
// seed, with the one byte the peer must never mistake for a real one
// (forbidden) replaced.
class LineNoise {
 public:
  LineNoise(std::uint8_t forbidden, std::uint8_t replacement) : forbidden_(forbidden), replacement_(replacement) {}
  std::vector<std::uint8_t> Garble(std::size_t m, std::uint32_t speed, std::uint32_t lineSpeed);

 private:
  std::uint8_t forbidden_, replacement_;
  std::uint64_t carry_ = 0;
  std::uint32_t noise_ = 12345;
};

// Sleeps until ns on the monotonic clock; a signal cuts the sleep short
// only once stop is set.
void SleepUntil(std::int64_t ns, const volatile sig_atomic_t& stop);

}  // namespace simkit
