// Serial ports on Win32: COM1..COM255 as comm devices.
//
// COMn is $VRN_COMn when set ("COM7" is taken as \\.\COM7, so ports above
// COM9 work too; "\\.\COM12" as it stands), else \\.\COMn. The device is
// opened with share mode 0 (exclusive use) for overlapped I/O and set
// through a DCB (any speed the driver takes). A read takes what the driver
// has queued (ClearCommError says how much); a wait for more is a
// WaitCommEvent(EV_RXCHAR) with the time left, which sleeps in the driver.
// No wait outlasts its time: a pending WaitCommEvent is ended by a change
// of the event mask (then a cancel), a read or write still pending at its
// time by a cancel, each of these waited for with a bound; an operation
// that ends by none of them leaves the device gone. The overlapped records
// and the buffers of the transfers belong to the device, so that an
// operation that ends late writes into nothing that has gone.
// Its DCB and timeouts are put back when it is closed, and at an emergency
// exit, after the farewell set by SetSerialFarewell() has been said.
//
// The emergency exit runs on the console control handler's thread while
// the main thread may be in the middle of a read, a write or a wait on the
// device: the farewell first ends what is pending (the event mask cleared,
// every operation on the handle cancelled), and from then on the main
// thread's next call on the device sleeps until the process ends, so that
// nothing of its own reaches the line after the farewell.
//
// A device that has gone (a USB adapter unplugged: ERROR_BAD_COMMAND,
// ERROR_OPERATION_ABORTED, ERROR_ACCESS_DENIED, ERROR_DEVICE_NOT_CONNECTED
// and the like) is remembered as gone and every later read returns at once.
// A driver that refuses the modem-line calls (Wine on a pseudo-terminal:
// ERROR_NOT_SUPPORTED) is a device without modem lines, as a pseudo-
// terminal is on POSIX.
#include "platform/serial.h"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <string>

#include "../console_host.h"
#include "../farewell_host.h"
#include "platform/clock.h"
#include "comm_wait.h"
#include "platform/console.h"
#include "text.h"

namespace platform {
namespace {

using win32::ErrnoFor;
using win32::Wide;

// Longest time Write() waits without any progress (flow control held off,
// a stuck adapter), and Close() for queued output before restoring.
constexpr DWORD kWriteStallMs = 5000;
constexpr int kCloseDrainMs = 2000;
// Longest single wait for a received byte before looking again.
constexpr long long kWaitSliceMs = 100;
// Longest wait for each step that ends a pending operation.
constexpr DWORD kEndWaitMs = 200;
// Largest read or write handed to the driver at once.
constexpr DWORD kChunk = 65536;
// Speeds asked for as numbers: the drivers take any speed their divisors
// can make; the highest asked for is that of the POSIX side.
constexpr std::uint32_t kMaxSpeed = 4000000;

bool DeviceGoneError(DWORD e) {
  switch (e) {
    case ERROR_BAD_COMMAND:
    case ERROR_OPERATION_ABORTED:
    case ERROR_ACCESS_DENIED:
    case ERROR_DEVICE_NOT_CONNECTED:
    case ERROR_DEVICE_REMOVED:
    case ERROR_GEN_FAILURE:
    case ERROR_INVALID_HANDLE:
    case ERROR_FILE_NOT_FOUND:
    case ERROR_BROKEN_PIPE:
    case ERROR_HANDLE_EOF:
    case ERROR_IO_DEVICE:
    case ERROR_NOT_READY:
    case ERROR_BAD_UNIT:
      return true;
    default:
      return false;
  }
}

// Open devices and their old settings, for the emergency exit.
constexpr int kMaxOpen = 8;
struct OpenSlot {
  std::atomic<HANDLE> handle{INVALID_HANDLE_VALUE};
  std::atomic<bool> gone{false};
  DCB dcb{};
  COMMTIMEOUTS timeouts{};
};
OpenSlot g_open[kMaxOpen];
bool g_cleanupRegistered = false;

void RestoreAllDevices() {
  for (OpenSlot& s : g_open) {
    HANDLE h = s.handle.load();
    if (h != INVALID_HANDLE_VALUE && !s.gone.load()) {
      ::SetCommState(h, &s.dcb);
      ::SetCommTimeouts(h, &s.timeouts);
    }
  }
}

// The farewell of an emergency exit (its steps in farewell.cpp).
using FarewellSlot = farewell::Slot;
HANDLE g_farewellEvent = nullptr;  // the farewell's overlapped writes', made at the first open
OVERLAPPED g_farewellOv{};
bool g_farewellStuck = false;  // a farewell write never ended: no more of them

// A sleep of up to ms, never past the deadline.
void SleepUntil(long long ms, long long deadline) {
  const long long now = MonotonicMs();
  if (ms > deadline - now) ms = deadline - now;
  if (ms > 0) ::Sleep(static_cast<DWORD>(ms));
}

// The bytes of a step written, waited for until the deadline; a write
// still pending then is cancelled, and waited for with a bound. False
// when they did not all go.
bool WriteBounded(HANDLE h, const FarewellSlot& step, long long deadline) {
  g_farewellOv = OVERLAPPED{};
  g_farewellOv.hEvent = g_farewellEvent;
  const DWORD n = static_cast<DWORD>(step.length);
  if (!::WriteFile(h, step.bytes, n, nullptr, &g_farewellOv) && ::GetLastError() != ERROR_IO_PENDING) return false;
  const long long left = deadline - MonotonicMs();
  if (::WaitForSingleObject(g_farewellEvent, left > 0 ? static_cast<DWORD>(left) : 0) != WAIT_OBJECT_0) {
    ::CancelIoEx(h, &g_farewellOv);
    // The process ends next: a write that ends by no means is left, and
    // its record is used no more.
    if (::WaitForSingleObject(g_farewellEvent, 100) != WAIT_OBJECT_0) {
      g_farewellStuck = true;
      return false;
    }
  }
  DWORD wrote = 0;
  return ::GetOverlappedResult(h, &g_farewellOv, &wrote, FALSE) && wrote == n;
}

// One step's bytes onto the line at its speed and out of the queue, then
// its pause. False when the device is gone or the deadline passed.
bool SayStep(HANDLE h, const FarewellSlot& step, long long deadline) {
  DCB dcb{};
  dcb.DCBlength = sizeof dcb;
  if (!::GetCommState(h, &dcb)) return false;
  if (step.speed != 0 && dcb.BaudRate != step.speed) {
    dcb.BaudRate = step.speed;
    if (!::SetCommState(h, &dcb)) return false;
  }
  if (step.length > 0 && !WriteBounded(h, step, deadline)) return false;
  // Until the queue is empty where the driver tells, else for as long as
  // the bytes take at the line's speed.
  DWORD errors = 0;
  COMSTAT st{};
  const bool queueKnown = ::ClearCommError(h, &errors, &st) != 0;
  if (queueKnown) {
    while (st.cbOutQue > 0 && MonotonicMs() < deadline) {
      SleepUntil(2, deadline);
      if (!::ClearCommError(h, &errors, &st)) break;
    }
  }
  // An empty queue still leaves the UART's transmit buffer (16 bytes) to go
  // out at this speed before the next step, or the restore, may change it.
  if (dcb.BaudRate > 0) {
    const long long bytes = queueKnown ? std::min<long long>(static_cast<long long>(step.length), 16)
                                       : static_cast<long long>(step.length);
    SleepUntil(bytes * 10 * 1000 / dcb.BaudRate + 1, deadline);
  }
  SleepUntil(step.pauseMs, deadline);
  return MonotonicMs() < deadline;
}

// The farewell on every open device, at an emergency exit only, before the
// devices' settings are put back. What the main thread has pending on a
// device is ended first; a device that is gone is skipped.
void SayFarewell() {
  if (!console::EndingAtOnce()) return;
  const int steps = farewell::StepCount();
  if (steps <= 0 || g_farewellEvent == nullptr) return;
  const long long deadline = MonotonicMs() + kFarewellMs;
  for (OpenSlot& s : g_open) {
    HANDLE h = s.handle.load();
    if (g_farewellStuck) return;
    if (h == INVALID_HANDLE_VALUE || s.gone.load()) continue;
    DWORD errors = 0;
    COMSTAT st{};
    if (!::ClearCommError(h, &errors, &st)) continue;  // gone
    ::SetCommMask(h, 0);      // ends a pending WaitCommEvent
    ::CancelIoEx(h, nullptr);  // and a pending read or write, of any thread
    for (int i = 0; i < steps && i < static_cast<int>(kFarewellSteps); ++i)
      if (!SayStep(h, farewell::Step(i), deadline)) break;
  }
}

void ListOpen(HANDLE h, const DCB& dcb, const COMMTIMEOUTS& timeouts) {
  if (!g_cleanupRegistered) {
    g_cleanupRegistered = true;
    g_farewellEvent = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    AtEmergencyExit(SayFarewell);
    AtEmergencyExit(RestoreAllDevices);
  }
  for (OpenSlot& s : g_open) {
    if (s.handle.load() == INVALID_HANDLE_VALUE) {
      s.dcb = dcb;
      s.timeouts = timeouts;
      s.gone = false;
      s.handle = h;
      return;
    }
  }
}

void UnlistOpen(HANDLE h) {
  for (OpenSlot& s : g_open)
    if (s.handle.load() == h) s.handle = INVALID_HANDLE_VALUE;
}

void ListGone(HANDLE h) {
  for (OpenSlot& s : g_open)
    if (s.handle.load() == h) s.gone = true;
}

// At an emergency exit the control handler's thread has the devices: the
// main thread's next call on one sleeps until the process ends.
void StayOffWhileEndingAtOnce() {
  if (console::EndingAtOnce())
    for (;;) ::Sleep(INFINITE);
}

BYTE ParityCode(Parity p) {
  switch (p) {
    case Parity::Odd: return ODDPARITY;
    case Parity::Even: return EVENPARITY;
    case Parity::Mark: return MARKPARITY;
    case Parity::Space: return SPACEPARITY;
    default: return NOPARITY;
  }
}

Parity ParityOf(BYTE code) {
  switch (code) {
    case ODDPARITY: return Parity::Odd;
    case EVENPARITY: return Parity::Even;
    case MARKPARITY: return Parity::Mark;
    case SPACEPARITY: return Parity::Space;
    default: return Parity::None;
  }
}

class CommDevice final : public SerialDevice {
 public:
  ~CommDevice() override {
    Close();
    // Closing the device ended what was still pending; let it settle.
    if (ioPending_ && io_ != nullptr) ::WaitForSingleObject(io_, kEndWaitMs);
    if (waitPending_ && wait_ != nullptr) ::WaitForSingleObject(wait_, kEndWaitMs);
    if (io_ != nullptr) ::CloseHandle(io_);
    if (wait_ != nullptr) ::CloseHandle(wait_);
  }

  int Open(const std::string& path) override {
    Close();
    gone_ = false;
    if (path.empty()) return ENOENT;
    if (io_ == nullptr) io_ = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (wait_ == nullptr) wait_ = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (io_ == nullptr || wait_ == nullptr) return ENOMEM;
    HANDLE h = ::CreateFileW(Wide(path).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                             FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OVERLAPPED, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
      const DWORD e = ::GetLastError();
      // Share mode 0: a port in use by another program is refused so.
      return e == ERROR_ACCESS_DENIED || e == ERROR_SHARING_VIOLATION ? EBUSY : ErrnoFor(e);
    }
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    COMMTIMEOUTS timeouts{};
    if (::GetFileType(h) != FILE_TYPE_CHAR || !::GetCommState(h, &dcb) || !::GetCommTimeouts(h, &timeouts)) {
      ::CloseHandle(h);
      return ENOTTY;  // not a serial port
    }
    h_ = h;
    ioPending_ = false;
    waitPending_ = false;
    if (buffer_.size() < kChunk) buffer_.resize(kChunk);
    saved_ = dcb;
    savedTimeouts_ = timeouts;
    ListOpen(h_, saved_, savedTimeouts_);
    counts_ = LineErrorCounts{};
    dtr_ = true;
    rts_ = true;
    timeoutsSet_ = false;
    // Raw: binary, no error replacement, no abort on errors, no flow
    // control unless asked for; DTR and RTS raised as a POSIX open does.
    dcb.fBinary = TRUE;
    dcb.fOutxCtsFlow = FALSE;
    dcb.fOutxDsrFlow = FALSE;
    dcb.fDtrControl = DTR_CONTROL_ENABLE;
    dcb.fDsrSensitivity = FALSE;
    dcb.fOutX = FALSE;
    dcb.fInX = FALSE;
    dcb.fErrorChar = FALSE;
    dcb.fNull = FALSE;
    dcb.fRtsControl = RTS_CONTROL_ENABLE;
    dcb.fAbortOnError = FALSE;
    if (!::SetCommState(h_, &dcb) || (!keepLine_ && !Configure(LineSettings{}))) {
      const DWORD e = ::GetLastError();
      Close();
      return e != 0 ? ErrnoFor(e) : EINVAL;
    }
    ::SetupComm(h_, 4096, 4096);
    ::SetCommMask(h_, EV_RXCHAR);
    if (!SetWriteStall(kWriteStallMs)) {
      Close();
      return EIO;
    }
    return 0;
  }

  void Close() override {
    if (h_ == INVALID_HANDLE_VALUE) return;
    StayOffWhileEndingAtOnce();
    if (!gone_) DrainBounded(kCloseDrainMs);
    ::SetCommState(h_, &saved_);
    ::SetCommTimeouts(h_, &savedTimeouts_);
    UnlistOpen(h_);
    ::CloseHandle(h_);
    h_ = INVALID_HANDLE_VALUE;
  }

  bool IsOpen() const override { return h_ != INVALID_HANDLE_VALUE; }

  bool Configure(const LineSettings& s) override {
    if (h_ == INVALID_HANDLE_VALUE) return false;
    StayOffWhileEndingAtOnce();
    if (!SpeedSupported(s.speed)) return false;
    if (s.dataBits < 5 || s.dataBits > 8 || (s.stopBits != 1 && s.stopBits != 2)) return false;
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    if (!::GetCommState(h_, &dcb)) return Failed();
    if (dcb.BaudRate != s.speed) DrainOutput();
    dcb.BaudRate = s.speed;
    dcb.ByteSize = static_cast<BYTE>(s.dataBits);
    dcb.Parity = ParityCode(s.parity);
    dcb.fParity = s.parity != Parity::None;
    dcb.StopBits = s.stopBits == 2 ? TWOSTOPBITS : ONESTOPBIT;
    dcb.fOutxCtsFlow = s.hardwareFlow;
    dcb.fRtsControl = s.hardwareFlow ? RTS_CONTROL_HANDSHAKE : (rts_ ? RTS_CONTROL_ENABLE : RTS_CONTROL_DISABLE);
    dcb.fDtrControl = dtr_ ? DTR_CONTROL_ENABLE : DTR_CONTROL_DISABLE;
    dcb.fOutX = s.softwareFlow;
    dcb.fInX = s.softwareFlow;
    dcb.XonChar = 0x11;
    dcb.XoffChar = 0x13;
    dcb.XonLim = 512;
    dcb.XoffLim = 512;
    if (!::SetCommState(h_, &dcb)) return Failed();
    // The driver may take part of it: check the speed and the frame.
    DCB check{};
    check.DCBlength = sizeof check;
    if (!::GetCommState(h_, &check)) return Failed();
    if (check.BaudRate != s.speed || check.ByteSize != dcb.ByteSize || check.Parity != dcb.Parity ||
        check.StopBits != dcb.StopBits)
      return false;
    speed_ = s.speed;
    timeoutsSet_ = false;  // the write timeouts follow the speed
    return true;
  }

  bool Write(const std::uint8_t* data, std::size_t n) override {
    if (h_ == INVALID_HANDLE_VALUE || gone_) return false;
    while (n > 0) {
      const DWORD chunk = static_cast<DWORD>(n > kChunk ? kChunk : n);
      DWORD wrote = 0;
      if (!SetWriteStall(kWriteStallMs) || !Transfer(true, const_cast<std::uint8_t*>(data), chunk, wrote)) return false;
      if (wrote == 0) return false;  // no progress within the stall limit
      data += wrote;
      n -= wrote;
    }
    return true;
  }

  void DrainOutput() override {
    if (h_ == INVALID_HANDLE_VALUE || gone_) return;
    // FlushFileBuffers waits for the output without a bound of its own
    // (flow control held off, a stuck driver): it is asked only once the
    // queue has emptied within the stall limit and the line's time for
    // what is queued, and then only waits for the last bytes to leave.
    COMSTAT st{};
    if (!Errors(&st)) return;
    const long long lineMs = speed_ > 0 ? static_cast<long long>(st.cbOutQue) * 10000 / speed_ + 1 : 0;
    DrainBounded(static_cast<int>(kWriteStallMs + lineMs));
    COMSTAT after{};
    if (Errors(&after) && after.cbOutQue == 0 && !::FlushFileBuffers(h_)) Failed();
  }

  std::size_t Read(std::uint8_t* data, std::size_t n, int timeoutMs) override {
    if (h_ == INVALID_HANDLE_VALUE || gone_ || n == 0) return 0;
    const long long deadline = MonotonicMs() + (timeoutMs > 0 ? timeoutMs : 0);
    const DWORD ask = static_cast<DWORD>(n > kChunk ? kChunk : n);
    for (;;) {
      // What has arrived, as the driver counts it: a read of no more than
      // that returns at once everywhere (Wine keeps a read of an empty
      // queue pending whatever the timeouts say).
      COMSTAT st{};
      if (!Errors(&st)) return 0;
      if (st.cbInQue > 0) {
        DWORD got = 0;
        if (!Transfer(false, data, ask < st.cbInQue ? ask : st.cbInQue, got)) return 0;
        if (got > 0) return got;
      }
      const long long left = deadline - MonotonicMs();
      if (left <= 0) return 0;
      // Sleeps until a byte comes (EV_RXCHAR) or the time is up, at most a
      // slice at a time, so that a driver that misses an event costs a
      // slice, never the whole wait.
      if (!WaitForInput(static_cast<DWORD>(left < kWaitSliceMs ? left : kWaitSliceMs))) return 0;
    }
  }

  void DiscardInput() override {
    if (h_ == INVALID_HANDLE_VALUE || gone_) return;
    if (!::PurgeComm(h_, PURGE_RXCLEAR)) Failed();
    // Bytes that were on their way into the queue; bounded in case the
    // other end never stops sending.
    std::uint8_t buf[256];
    for (std::size_t total = 0; total < (1u << 20) && !gone_;) {
      const std::size_t got = Read(buf, sizeof buf, 0);
      if (got == 0) break;
      total += got;
    }
  }

  bool Gone() const override { return gone_; }

  bool SetDtr(bool on) override {
    if (!Escape(on ? SETDTR : CLRDTR)) return false;
    dtr_ = on;
    return true;
  }

  bool SetRts(bool on) override {
    if (!Escape(on ? SETRTS : CLRRTS)) return false;
    rts_ = on;
    return true;
  }

  bool GetModemLines(ModemLines& lines) override {
    DWORD status = 0;
    if (h_ == INVALID_HANDLE_VALUE || !::GetCommModemStatus(h_, &status)) {
      if (h_ != INVALID_HANDLE_VALUE) Failed();
      return false;
    }
    lines.dtr = dtr_;
    lines.rts = rts_;
    lines.cts = (status & MS_CTS_ON) != 0;
    lines.dsr = (status & MS_DSR_ON) != 0;
    lines.dcd = (status & MS_RLSD_ON) != 0;
    lines.ri = (status & MS_RING_ON) != 0;
    return true;
  }

  bool SetBreak(bool on) override {
    if (h_ == INVALID_HANDLE_VALUE) return false;
    StayOffWhileEndingAtOnce();
    if (on ? ::SetCommBreak(h_) : ::ClearCommBreak(h_)) return true;
    return Failed();
  }

  int UartType() override { return -1; }  // Windows does not say

  int OpenKeepingLine(const std::string& path) override {
    keepLine_ = true;
    const int result = Open(path);
    keepLine_ = false;
    if (result == 0) {
      DCB dcb{};
      dcb.DCBlength = sizeof dcb;
      if (::GetCommState(h_, &dcb)) speed_ = dcb.BaudRate;
    }
    return result;
  }

  bool CurrentSettings(LineSettings& s) override {
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    if (h_ == INVALID_HANDLE_VALUE || !::GetCommState(h_, &dcb)) return false;
    s.speed = dcb.BaudRate;
    s.dataBits = dcb.ByteSize;
    s.parity = dcb.fParity || dcb.Parity != NOPARITY ? ParityOf(dcb.Parity) : Parity::None;
    s.stopBits = dcb.StopBits == TWOSTOPBITS ? 2 : 1;
    s.hardwareFlow = dcb.fOutxCtsFlow != 0;
    s.softwareFlow = dcb.fOutX != 0;
    return true;
  }

  std::size_t WriteSome(const std::uint8_t* data, std::size_t n) override {
    if (h_ == INVALID_HANDLE_VALUE || gone_ || n == 0) return 0;
    // What the driver takes within a moment.
    DWORD wrote = 0;
    if (!SetWriteStall(20) ||
        !Transfer(true, const_cast<std::uint8_t*>(data), static_cast<DWORD>(n > kChunk ? kChunk : n), wrote))
      return 0;
    return wrote;
  }

  int InputQueued() override {
    COMSTAT st{};
    return Errors(&st) ? static_cast<int>(st.cbInQue) : -1;
  }

  int OutputQueued() override {
    COMSTAT st{};
    return Errors(&st) ? static_cast<int>(st.cbOutQue) : -1;
  }

  bool ReadLineErrorCounts(LineErrorCounts& counts) override {
    COMSTAT st{};
    if (!Errors(&st)) return false;
    counts = counts_;
    return true;
  }

 private:
  // Notes a failed call: a device that has gone is remembered as gone.
  // Always false, for the callers' returns.
  bool Failed() {
    if (DeviceGoneError(::GetLastError())) MarkGone();
    return false;
  }

  void MarkGone() {
    gone_ = true;
    if (h_ != INVALID_HANDLE_VALUE) ListGone(h_);
  }

  // ClearCommError: the queue sizes, and the line errors and breaks since
  // the last call added to the counts (Windows reports that they happened,
  // not how often: each call counts one of each kind it reports).
  bool Errors(COMSTAT* st) {
    if (h_ == INVALID_HANDLE_VALUE || gone_) return false;
    DWORD errors = 0;
    if (!::ClearCommError(h_, &errors, st)) return Failed();
    if (errors & CE_FRAME) ++counts_.frame;
    if (errors & CE_OVERRUN) ++counts_.overrun;
    if (errors & CE_RXPARITY) ++counts_.parity;
    if (errors & CE_BREAK) ++counts_.brk;
    if (errors & CE_RXOVER) ++counts_.bufferOverrun;
    return true;
  }

  bool Escape(DWORD function) {
    if (h_ == INVALID_HANDLE_VALUE) return false;
    StayOffWhileEndingAtOnce();
    if (::EscapeCommFunction(h_, function)) return true;
    // ERROR_NOT_SUPPORTED: no modem lines here (Wine on a pseudo-terminal).
    return Failed();
  }

  // One overlapped read or write, waited for: reads return at once with
  // what has arrived; writes take up to the stall limit plus the line's
  // time for the bytes. The bytes go through the device's own buffer. A
  // read still pending after a slice, or a write after its time, is
  // cancelled; one that does not end then leaves the device gone. False
  // when it failed (a device gone is noted).
  bool Transfer(bool write, std::uint8_t* data, DWORD n, DWORD& done) {
    done = 0;
    StayOffWhileEndingAtOnce();
    if (ioPending_ || n > buffer_.size()) return false;
    if (write) std::copy(data, data + n, buffer_.begin());
    ioOv_ = OVERLAPPED{};
    ioOv_.hEvent = io_;
    const BOOL ok = write ? ::WriteFile(h_, buffer_.data(), n, nullptr, &ioOv_)
                          : ::ReadFile(h_, buffer_.data(), n, nullptr, &ioOv_);
    if (!ok && ::GetLastError() != ERROR_IO_PENDING) return Failed();
    // A read asks only for bytes already there; should it still wait,
    // what came within a slice is taken.
    const DWORD limit = write ? kWriteStallMs + (speed_ > 0 ? n * 10000 / speed_ + 1 : 0) + kEndWaitMs
                              : static_cast<DWORD>(kWaitSliceMs);
    if (::WaitForSingleObject(io_, limit) != WAIT_OBJECT_0) {
      ::CancelIoEx(h_, &ioOv_);
      if (::WaitForSingleObject(io_, kEndWaitMs) != WAIT_OBJECT_0) {
        ioPending_ = true;  // the record and the buffer stay the device's
        MarkGone();
        return false;
      }
    }
    const BOOL finished = ::GetOverlappedResult(h_, &ioOv_, &done, FALSE);
    if (!write && done > 0) std::copy(buffer_.begin(), buffer_.begin() + done, data);
    if (!finished) {
      if (::GetLastError() == ERROR_OPERATION_ABORTED) return true;  // cancelled here
      return Failed();
    }
    return true;
  }

  // Waits up to ms for the driver to report a byte received. False when
  // the device has gone.
  bool WaitForInput(DWORD ms) {
    StayOffWhileEndingAtOnce();
    if (waitPending_) return false;  // an earlier wait never ended (gone)
    waitOv_ = OVERLAPPED{};
    waitOv_.hEvent = wait_;
    waitEvents_ = 0;
    if (::WaitCommEvent(h_, &waitEvents_, &waitOv_)) return !gone_;
    if (::GetLastError() != ERROR_IO_PENDING) {
      Failed();
      // A driver without the event: sleep the slice instead.
      if (!gone_) ::Sleep(ms);
      return !gone_;
    }
    const win32::WaitEnd end = win32::BoundedWait(
        wait_, ms, kEndWaitMs,
        win32::WaitEnders{[this] { ::SetCommMask(h_, 0); }, [this] { ::CancelIoEx(h_, &waitOv_); }});
    if (end != win32::WaitEnd::Signalled) ::SetCommMask(h_, EV_RXCHAR);
    if (end == win32::WaitEnd::Stuck) {
      // A driver that ends its wait by no means cannot be used.
      waitPending_ = true;
      MarkGone();
      return false;
    }
    DWORD ignored = 0;
    if (!::GetOverlappedResult(h_, &waitOv_, &ignored, FALSE) && ::GetLastError() != ERROR_OPERATION_ABORTED)
      Failed();
    return !gone_;
  }

  bool SetWriteStall(DWORD stallMs) {
    if (timeoutsSet_ && stallMs == lastStall_) return true;
    COMMTIMEOUTS t{};
    t.ReadIntervalTimeout = MAXDWORD;  // reads return at once with what there is
    t.ReadTotalTimeoutMultiplier = 0;
    t.ReadTotalTimeoutConstant = 0;
    t.WriteTotalTimeoutMultiplier = speed_ > 0 ? 10000 / speed_ + 1 : 1;
    t.WriteTotalTimeoutConstant = stallMs;
    if (!::SetCommTimeouts(h_, &t)) return Failed();
    timeoutsSet_ = true;
    lastStall_ = stallMs;
    return true;
  }

  // Waits, sleeping, until the output queue is empty or maxMs has passed.
  void DrainBounded(int maxMs) {
    const long long deadline = MonotonicMs() + maxMs;
    for (;;) {
      COMSTAT st{};
      if (!Errors(&st) || st.cbOutQue == 0 || MonotonicMs() >= deadline) return;
      ::Sleep(5);
    }
  }

  HANDLE h_ = INVALID_HANDLE_VALUE;
  DCB saved_{};
  COMMTIMEOUTS savedTimeouts_{};
  LineErrorCounts counts_{};
  std::uint32_t speed_ = 0;
  bool gone_ = false;
  bool keepLine_ = false;  // Open() leaves speed and frame as they are
  bool dtr_ = true, rts_ = true;
  bool timeoutsSet_ = false;
  DWORD lastStall_ = 0;
  HANDLE io_ = nullptr;    // the overlapped reads' and writes' event
  HANDLE wait_ = nullptr;  // WaitCommEvent's
  OVERLAPPED ioOv_{};
  OVERLAPPED waitOv_{};
  DWORD waitEvents_ = 0;
  std::vector<std::uint8_t> buffer_;  // the bytes of the read or write under way
  bool ioPending_ = false;            // a read or write that never ended
  bool waitPending_ = false;          // a WaitCommEvent that never ended
};

}  // namespace

namespace win32 {

WaitEnd BoundedWait(HANDLE event, DWORD ms, DWORD endMs, const WaitEnders& enders) {
  if (::WaitForSingleObject(event, ms) == WAIT_OBJECT_0) return WaitEnd::Signalled;
  if (enders.byMask) enders.byMask();
  if (::WaitForSingleObject(event, endMs) == WAIT_OBJECT_0) return WaitEnd::Ended;
  if (enders.cancel) enders.cancel();
  if (::WaitForSingleObject(event, endMs) == WAIT_OBJECT_0) return WaitEnd::Ended;
  return WaitEnd::Stuck;
}

}  // namespace win32

namespace {

const char* NamedPort(int n) {
  const std::string var = "VRN_COM" + std::to_string(n);
  const char* value = std::getenv(var.c_str());
  return value && *value ? value : nullptr;
}

// "COMk" with k a number 1..255: k, else 0.
int ComNumber(const std::string& name) {
  if (name.size() < 4 || name.size() > 6) return 0;
  if ((name[0] != 'C' && name[0] != 'c') || (name[1] != 'O' && name[1] != 'o') || (name[2] != 'M' && name[2] != 'm'))
    return 0;
  if (name.find_first_not_of("0123456789", 3) != std::string::npos || name[3] == '0') return 0;
  const int n = std::atoi(name.c_str() + 3);
  return n >= 1 && n <= kComPortMax ? n : 0;
}

}  // namespace

// The adapter folder and the fixed ports are POSIX notions: on Windows
// every adapter has its COM number (the Device Manager shows it).
std::string SerialAdapterFolder() { return std::string(); }
std::string SerialFixedPrefix() { return std::string(); }

ComDevice ResolveComPort(int n, const std::string&, const std::string&) {
  ComDevice d;
  if (n < 1 || n > kComPortMax) return d;
  const char* named = NamedPort(n);
  std::string name = named ? named : "COM" + std::to_string(n);
  d.source = named ? ComSource::Named : ComSource::System;
  // A bare COMk is opened in the device namespace, where COM10 and above
  // are found too.
  if (name.size() > 3 && (name[0] == 'C' || name[0] == 'c') && (name[1] == 'O' || name[1] == 'o') &&
      (name[2] == 'M' || name[2] == 'm') && name.find_first_not_of("0123456789", 3) == std::string::npos)
    name = "\\\\.\\" + name;
  d.path = name;
  return d;
}

ComDevice ResolveComPort(int n) { return ResolveComPort(n, std::string(), std::string()); }

std::string ComDevicePath(int n) { return ResolveComPort(n).path; }

std::string ComDevicePath(int n, const std::string&) { return ResolveComPort(n).path; }

std::vector<int> PresentComPorts() {
  std::vector<bool> present(kComPortMax + 1, false);
  // The DOS device names the system has: COM1, COM7, ...
  std::vector<wchar_t> names(1 << 16);
  const DWORD got = ::QueryDosDeviceW(nullptr, names.data(), static_cast<DWORD>(names.size()));
  for (DWORD i = 0; i < got && names[i] != 0;) {
    const std::wstring name(names.data() + i);
    if (const int n = ComNumber(win32::Narrow(name))) present[static_cast<std::size_t>(n)] = true;
    i += static_cast<DWORD>(name.size()) + 1;
  }
  std::vector<int> ports;
  for (int n = 1; n <= kComPortMax; ++n)
    if (present[static_cast<std::size_t>(n)] || NamedPort(n) != nullptr) ports.push_back(n);
  return ports;
}

std::string DeviceGroup(const std::string&) { return std::string(); }

std::unique_ptr<SerialDevice> MakeTermiosDevice() { return std::make_unique<CommDevice>(); }

bool SpeedSupported(std::uint32_t speed) { return speed >= 1 && speed <= kMaxSpeed; }

}  // namespace platform
