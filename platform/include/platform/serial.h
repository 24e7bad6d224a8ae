// Serial ports: COM1..COM255 as termios devices.
//
// COMn is the device named by the environment variable VRN_COMn; when that
// is not set, the n-th USB serial adapter of the adapter folder
// (VRN_SERIAL_BY_ID, by default /dev/serial/by-id), and where there are
// fewer adapters, the fixed port VRN_SERIAL_FIXED followed by n-1 (by
// default /dev/ttyS(n-1)). A device is opened O_RDWR | O_NOCTTY |
// O_NONBLOCK, for exclusive use (an exclusive non-blocking flock, which
// holds for root too, and TIOCEXCL), raw, CLOCAL | CREAD, 8N1 and no flow
// control; its previous settings are restored when it is closed. A device
// another program of the suite holds is refused with EBUSY.
//
// A device that goes away is "gone", a result of its own and never a
// timeout: a USB adapter pulled out, the other end of a pseudo-terminal
// closed, or any of EIO, ENXIO, ENODEV (and EPIPE, EBADF) from a read,
// write or setting, POLLHUP, POLLERR or POLLNVAL from a wait, or a read of
// 0 bytes after the wait said readable. From then on Gone() is true, every
// Read() returns 0 at once, Write() and WriteSome() send nothing, and no
// call waits (no timeout is waited out, no loop spins). Only Open() (of the
// same path, once the device is back) clears it. A Windows implementation
// reports the same way (ERROR_DEVICE_REMOVED, ERROR_BAD_COMMAND,
// ERROR_OPERATION_ABORTED, ERROR_ACCESS_DENIED on a handle that worked).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// Where the USB serial adapters plugged in are listed, under names that
// stay put, and the fixed ports' prefix, unless VRN_SERIAL_BY_ID and
// VRN_SERIAL_FIXED name others.
inline constexpr const char* kSerialAdapterFolder = "/dev/serial/by-id";
inline constexpr const char* kSerialFixedPrefix = "/dev/ttyS";
// The highest COM number.
inline constexpr int kComPortMax = 255;

// The adapter folder and the fixed ports' prefix in force.
std::string SerialAdapterFolder();
std::string SerialFixedPrefix();

// Where COMn's device comes from.
enum class ComSource {
  None,     // no such COM number
  Named,    // VRN_COMn
  Adapter,  // the n-th USB serial adapter
  Fixed,    // the fixed port: fewer adapters than n (POSIX)
  System,   // the system's own COMn (Windows: \\.\COMn)
};

struct ComDevice {
  std::string path;  // empty for ComSource::None
  ComSource source = ComSource::None;
  int adapters = 0;  // USB serial adapters found (when the folder was read)
};

// COMn (n = 1..255): $VRN_COMn when set and not empty, else the n-th entry
// of the adapter folder in name order (byte order; names beginning with
// "." do not count), else the fixed prefix followed by n-1. Nothing for
// any other n. The second form takes the folder and the prefix from the
// caller; the first from SerialAdapterFolder() and SerialFixedPrefix().
ComDevice ResolveComPort(int n);
ComDevice ResolveComPort(int n, const std::string& adapterFolder, const std::string& fixedPrefix);
// The path of ResolveComPort(n); the second form with the fixed prefix in
// force.
std::string ComDevicePath(int n);
std::string ComDevicePath(int n, const std::string& adapterFolder);

// The COM numbers that are there, in number order: those a VRN_COMn names
// and, on POSIX, one for each USB serial adapter (COM1..COMk for k
// adapters), on Windows the COM ports the system lists.
std::vector<int> PresentComPorts();

// A device that would not open, and what the pilot can do about it.
struct PortFailure {
  int com = 1;        // COM number
  std::string path;   // the device tried
  int error = 0;      // errno of the open
  std::string group;  // the device's group (POSIX), when known
};
enum class SerialHost { Linux, OtherPosix, Windows };
// One line (no line end), e.g. "Cannot open COM1 (/dev/ttyUSB0): Permission
// denied - the user must be in the device's group dialout (sudo adduser
// $USER dialout), then log in again". The first form for the running host.
std::string PortFailureText(const PortFailure& failure);
std::string PortFailureText(const PortFailure& failure, SerialHost host);
// "COM1: no USB serial adapter found; trying the fixed port /dev/ttyS0", for
// a COM number that fell back to its fixed port (ComSource::Fixed).
std::string FixedPortText(int com, const ComDevice& device);
// The group that owns the device (POSIX), empty when unknown or on Windows.
std::string DeviceGroup(const std::string& path);

enum class Parity { None, Odd, Even, Mark, Space };

struct LineSettings {
  std::uint32_t speed = 4800;  // bits per second
  int dataBits = 8;            // 5..8
  Parity parity = Parity::None;
  int stopBits = 1;            // 1 or 2
  bool hardwareFlow = false;   // RTS/CTS
  bool softwareFlow = false;   // XON/XOFF
};

// Line errors and breaks received, as the driver counts them from its
// start (TIOCGICOUNT); counts wrap.
struct LineErrorCounts {
  std::uint32_t frame = 0;          // framing errors
  std::uint32_t overrun = 0;        // characters lost in the UART
  std::uint32_t parity = 0;         // parity errors
  std::uint32_t brk = 0;            // breaks received
  std::uint32_t bufferOverrun = 0;  // characters lost for want of room in the kernel's buffer
};

// Modem lines as TIOCMGET reports them.
struct ModemLines {
  bool dtr = false, rts = false, cts = false, dsr = false, dcd = false, ri = false;
};

// The seam between the serial code and the device. TermiosDevice is the
// real one; tests put a recording double in its place.
class SerialDevice {
 public:
  virtual ~SerialDevice() = default;

  // 0 on success, else the errno value that explains the failure.
  virtual int Open(const std::string& path) = 0;
  virtual void Close() = 0;
  virtual bool IsOpen() const = 0;

  // Applies the settings; a speed change first waits until queued output
  // has left (tcdrain). False when the device refuses them or does not
  // take the speed and character frame as asked (a pty keeps only 8N1).
  // Any speed SpeedSupported() accepts may be asked for.
  virtual bool Configure(const LineSettings& settings) = 0;

  // Writes all bytes (waiting for room as needed). False when the device
  // is gone.
  virtual bool Write(const std::uint8_t* data, std::size_t n) = 0;
  // Waits until everything written has left the port (tcdrain).
  virtual void DrainOutput() = 0;

  // Waits up to timeoutMs for at least one byte and reads what is there,
  // up to n bytes. Returns the count, 0 on timeout or when the device is
  // gone (then Gone() is true, and the call returned at once: Gone() tells
  // the two apart). A signal does not cut the wait short: a
  // break request (Ctrl-C, SIGTERM) is answered where the program looks
  // for Escape, so bytes already on their way are still received whole.
  virtual std::size_t Read(std::uint8_t* data, std::size_t n, int timeoutMs) = 0;
  // Discards all input received so far (tcflush + non-blocking reads).
  virtual void DiscardInput() = 0;
  // The device has gone away (see the top of this file); false while it
  // is there and while it is closed.
  virtual bool Gone() const = 0;

  // Modem control; false where the device has no such lines (a pty).
  virtual bool SetDtr(bool on) = 0;
  virtual bool SetRts(bool on) = 0;
  virtual bool GetModemLines(ModemLines& lines) = 0;
  virtual bool SetBreak(bool on) = 0;
  // UART type as TIOCGSERIAL reports it (PORT_16550A, ...), or -1.
  virtual int UartType() = 0;

  // --- For the serial library (defaults keep simpler devices working) ---
  // Opens like Open() (raw, exclusive) but keeps the device's speed and
  // character frame as they are.
  virtual int OpenKeepingLine(const std::string& path) { return Open(path); }
  // The speed and character frame in effect; false when unknown.
  virtual bool CurrentSettings(LineSettings& settings) {
    (void)settings;
    return false;
  }
  // Writes what the output queue takes now, without waiting; the count.
  virtual std::size_t WriteSome(const std::uint8_t* data, std::size_t n) { return Write(data, n) ? n : 0; }
  // Bytes received and not read yet / written and not sent yet; -1 when
  // the device cannot tell.
  virtual int InputQueued() { return -1; }
  virtual int OutputQueued() { return -1; }
  // The UART's internal loopback (TIOCM_LOOP); false where the driver
  // has none.
  virtual bool SetLoopback(bool on) {
    (void)on;
    return false;
  }
  // The driver's counts of line errors and breaks received. False where
  // the driver keeps none (a pseudo-terminal, some USB adapters): nothing
  // is known then, and nothing has failed. One ioctl; not meant for every
  // read.
  virtual bool ReadLineErrorCounts(LineErrorCounts& counts) {
    (void)counts;
    return false;
  }
};

std::unique_ptr<SerialDevice> MakeTermiosDevice();

// Results of ReadByte besides a byte 0..255.
inline constexpr int kReadTimeout = -1;  // nothing came within the time
inline constexpr int kReadGone = -2;     // the device is gone (returned at once)

// Reads one byte within timeoutMs: the byte, kReadTimeout or kReadGone.
int ReadByte(SerialDevice& device, int timeoutMs);

// The device can be asked for this speed in bits per second: one of the
// termios constants (50 ... 115200, and the higher ones the host has) or,
// on Linux, any speed from 1 to 4000000 bit/s, which is set as a number
// (termios2, BOTHER). A driver that cannot make a speed closely enough
// still refuses it (Configure checks what it took); a pseudo-terminal
// takes any.
bool SpeedSupported(std::uint32_t speed);

// What the instrument on each open device is told when the program ends at
// once (a second Ctrl-C or SIGTERM, SIGQUIT): the steps in order, each at
// a line speed (0: the line's speed as it is), its bytes, and a pause
// after them once they have left. All of it within kFarewellMs; a device
// that is gone is skipped at once. Nothing is said at a normal end, where
// the program releases the instrument itself. Process-wide, like the
// break state: each program talks to one instrument. Up to
// kFarewellSteps steps of up to kFarewellBytes bytes; more is cut.
struct FarewellStep {
  std::uint32_t speed = 0;
  std::string_view bytes;
  int pauseMs = 0;
};
inline constexpr std::size_t kFarewellSteps = 4;
inline constexpr std::size_t kFarewellBytes = 16;
inline constexpr int kFarewellMs = 1000;
void SetSerialFarewell(std::span<const FarewellStep> steps);

}  // namespace platform
