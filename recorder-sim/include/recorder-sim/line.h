// The stand-in's end of the line: the master of a pseudo-terminal (whose
// slave the stand-in keeps open itself, so one program run after another
// can use it) or a real serial device.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace recsim {

class Line {
 public:
  Line() = default;
  ~Line();
  Line(const Line&) = delete;
  Line& operator=(const Line&) = delete;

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
};

}  // namespace recsim
