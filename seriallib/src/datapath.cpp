// The data path: bytes and blocks in and out, push-back, counts, flushes,
// kick, flow control, line and modem status, and the wait for the
// transmitter to empty.
#include <algorithm>
#include <cerrno>

#include "internal.h"
#include "platform/clock.h"

namespace seriallib {

using namespace detail;

namespace {

constexpr int kMaxBlock = 32767;         // counts beyond a 16-bit result
constexpr int kFlowMinRing = 128;        // smallest receive ring for flow control
constexpr std::uint16_t kFlowLow = 32;   // RTS rises again at this many waiting bytes

}  // namespace

// ---------------------------------------------------------------------------
// Data path.

std::int16_t SerialGetByte(SerialLibrary& lib, int port, int ticks) {
  State& s = lib.state();
  if (std::int16_t e = CheckEnabled(s, port)) return e;
  Port& p = s.ports[port];
  // Bit 0x100 marks a held byte, so a pushed-back zero (0x100) differs from none (0). It is
  // returned before the ring or the device is looked at.
  if (p.pushedBack & 0x100) {
    std::int16_t b = static_cast<std::int16_t>(p.pushedBack & 0xFF);
    p.pushedBack = 0;
    return b;
  }
  // Ticks are counted as changes of the tick word, so the first may be a partial one: with ticks =
  // 2 the wait lasts between one and two tick lengths.
  std::uint16_t noted = TickWord();
  for (;;) {
    // The device is asked only when the ring has run dry: a reply read
    // byte by byte then costs one device read per arrival, not per byte.
    if (Empty(p.rx)) Receive(s, p, 0);
    // Tested before the byte is taken out: a ring holding exactly LowWater bytes already raises
    // RTS. The kMcrRts test keeps rtsRaises to real changes of the line.
    if (FlowOnRx(p) && Count(p.rx) <= p.rx.LowWater && !(p.mcr & kMcrRts)) {
      SetLines(p, static_cast<std::uint8_t>(p.mcr | kMcrRts));
      ++s.rtsRaises;
    }
    if (!Empty(p.rx)) {
      std::uint8_t b = p.rx.Buffer[p.rx.Head];
      Advance(p.rx.Head, p.rx);
      return b;
    }
    // A device that has gone brings nothing more: no timeout is waited out.
    if (BreakFlag(s) != 0 || ticks <= 0 || p.device->Gone()) return kSerialTimeout;
    std::uint16_t now = TickWord();
    if (now != noted) {
      // One change counts as one tick, however far the tick word moved. The loop then looks at the
      // ring again before it can time out.
      --ticks;
      noted = now;
      Kick(s, p);
      continue;
    }
    WaitForInput(s, p);
  }
}

// Each byte is asked for with zero ticks, so the call takes what is there, a pushed-back byte
// first, and never waits for more. A null buffer or a count of zero or less gives 0.
std::int16_t SerialGetBlock(SerialLibrary& lib, int port, std::uint8_t* buffer, int count) {
  State& s = lib.state();
  if (std::int16_t e = CheckEnabled(s, port)) return e;
  int n = 0;
  const int limit = buffer == nullptr ? 0 : std::min(count, kMaxBlock);
  while (n < limit) {
    std::int16_t b = SerialGetByte(lib, port, 0);
    if (b < 0) break;
    buffer[n++] = static_cast<std::uint8_t>(b);
  }
  return static_cast<std::int16_t>(n);
}

std::int16_t SerialPutByte(SerialLibrary& lib, int port, int byte) {
  State& s = lib.state();
  if (std::int16_t e = CheckEnabled(s, port)) return e;
  Port& p = s.ports[port];
  // A full ring gets one more try after the kick; the call does not wait for room, and a refused
  // byte is not stored.
  if (Full(p.tx)) {
    Kick(s, p);  // the device may have room again
    if (Full(p.tx)) return kSerialTxFull;
  }
  p.tx.Buffer[p.tx.Tail] = static_cast<std::uint8_t>(byte & 0xFF);
  Advance(p.tx.Tail, p.tx);
  Pump(s, p);  // holds the byte back itself while flow control sees CTS low
  return kSerialNoError;
}

std::int16_t SerialPutBlock(SerialLibrary& lib, int port, const std::uint8_t* buffer, int count) {
  State& s = lib.state();
  if (std::int16_t e = CheckEnabled(s, port)) return e;
  int n = 0;
  // The first byte refused ends the loop and is not counted, so a caller can go on from buffer +
  // n. A count of 40000 is cut to 32767 to fit the result.
  const int limit = buffer == nullptr ? 0 : std::min(count, kMaxBlock);
  while (n < limit && SerialPutByte(lib, port, buffer[n]) == 0) ++n;
  return static_cast<std::int16_t>(n);
}

std::int16_t SerialPushBack(SerialLibrary& lib, int port, int byte) {
  State& s = lib.state();
  if (std::int16_t e = CheckEnabled(s, port)) return e;
  // There is one place for a pushed-back byte: a second call before the next read replaces the
  // first. Byte 0x41 is kept as 0x141.
  s.ports[port].pushedBack = static_cast<std::uint16_t>(0x100 | (byte & 0xFF));
  return kSerialNoError;
}

std::int16_t SerialRxCount(SerialLibrary& lib, int port) {
  State& s = lib.state();
  if (std::int16_t e = CheckEnabled(s, port)) return e;
  Port& p = s.ports[port];
  // Brings in what the device holds before counting. A pushed-back byte is not part of the count.
  Receive(s, p, 0);
  return static_cast<std::int16_t>(Count(p.rx));
}

std::int16_t SerialTxCount(SerialLibrary& lib, int port) {
  State& s = lib.state();
  if (std::int16_t e = CheckEnabled(s, port)) return e;
  Port& p = s.ports[port];
  Kick(s, p);
  return static_cast<std::int16_t>(Count(p.tx));
}

std::int16_t SerialRxFlush(SerialLibrary& lib, int port) {
  State& s = lib.state();
  if (std::int16_t e = CheckEnabled(s, port)) return e;
  Port& p = s.ports[port];
  // The device's input goes as well as the ring; otherwise the next Receive would bring the old
  // bytes in.
  p.device->DiscardInput();
  p.rx.Head = p.rx.Tail = 0;
  p.pushedBack = 0;
  ClearBreakFlag(s);
  return kSerialNoError;
}

std::int16_t SerialTxFlush(SerialLibrary& lib, int port) {
  State& s = lib.state();
  if (std::int16_t e = CheckEnabled(s, port)) return e;
  Port& p = s.ports[port];
  // Drops only what is still in the ring; bytes already handed to the device are not recalled
  // here.
  p.tx.Head = p.tx.Tail = 0;
  p.ier = kIerRx;
  ClearBreakFlag(s);
  return kSerialNoError;
}

std::int16_t SerialKick(SerialLibrary& lib, int port) {
  State& s = lib.state();
  if (std::int16_t e = CheckEnabled(s, port)) return e;
  Kick(s, s.ports[port]);
  return kSerialNoError;
}

std::int16_t SerialFlowControl(SerialLibrary& lib, int port, int value) {
  State& s = lib.state();
  if (std::int16_t e = CheckEnabled(s, port)) return e;
  Port& p = s.ports[port];
  if (value < 0) {
    p.rx.LowWater = p.rx.HighWater = p.tx.LowWater = p.tx.HighWater = 0;
  } else {
    // Checked before anything is changed, so a refused call leaves the earlier flow setting whole.
    if (p.rx.Size < kFlowMinRing) return kSerialBadBufferSize;
    p.rx.LowWater = kFlowLow;
    // A ring of 128 gets marks at 32 and 96, which leaves a gap between them and 32 bytes of
    // headroom above.
    p.rx.HighWater = static_cast<std::uint16_t>(p.rx.Size - kFlowLow);
    p.tx.LowWater = p.tx.HighWater = 0xFFFF;
  }
  p.flow = I16(value);
  p.ctsStalled = false;
  return kSerialNoError;
}

std::int16_t SerialLineStatus(SerialLibrary& lib, int port) {
  State& s = lib.state();
  if (std::int16_t e = CheckEnabled(s, port)) return e;
  Port& p = s.ports[port];
  Pump(s, p);
  std::uint8_t status = static_cast<std::uint8_t>(LineStatusNow(p) | p.rx.LineStatus);
  // Cleared only after LineStatusNow, which also records errors in the ring; cleared earlier, the
  // same error would be reported again by the next call.
  p.rx.LineStatus = 0;
  return status;
}

std::int16_t SerialModemStatus(SerialLibrary& lib, int port, int mask) {
  State& s = lib.state();
  if (std::int16_t e = CheckEnabled(s, port)) return e;
  // The result is the masked bit itself, not 1: DCD up gives 128 and CTS up gives 16.
  return static_cast<std::int16_t>(ModemStatus(s.ports[port]) & mask & 0xFF);
}

std::int16_t SerialDcd(SerialLibrary& lib, int port) { return SerialModemStatus(lib, port, kMsrDcd); }
std::int16_t SerialRi(SerialLibrary& lib, int port) { return SerialModemStatus(lib, port, kMsrRi); }
std::int16_t SerialDsr(SerialLibrary& lib, int port) { return SerialModemStatus(lib, port, kMsrDsr); }
std::int16_t SerialCts(SerialLibrary& lib, int port) { return SerialModemStatus(lib, port, kMsrCts); }

std::int16_t SerialPortStatus(SerialLibrary& lib, int port) {
  State& s = lib.state();
  if (std::int16_t e = CheckEnabled(s, port)) return e;
  Port& p = s.ports[port];
  if (!p.device->Gone()) Receive(s, p, 0);  // a loss shows at the next look at the device
  return p.device->Gone() ? kSerialPortGone : kSerialPortPresent;
}

SerialOpenFailure SerialOpenFailureOf(SerialLibrary& lib, int port) {
  State& s = lib.state();
  // Asks only that the port exists, since a port whose open failed is not enabled and CheckEnabled
  // would hide the reason.
  if (!Exists(s, port)) return SerialOpenFailure{std::string(), ENODEV};
  const Port& p = s.ports[port];
  return SerialOpenFailure{p.openPath, p.openError};
}

std::int16_t SerialRxInterruptOnly(SerialLibrary& lib, int port) {
  State& s = lib.state();
  if (std::int16_t e = CheckEnabled(s, port)) return e;
  s.ports[port].ier = kIerRx;
  return kSerialNoError;
}

std::int16_t SerialWaitTxEmpty(SerialLibrary& lib, int port) {
  State& s = lib.state();
  if (std::int16_t e = CheckEnabled(s, port)) return e;
  Port& p = s.ports[port];
  for (;;) {
    // Pumping comes before the test, so a ring that empties in this pass ends the wait without
    // another sleep.
    Pump(s, p);
    if (Empty(p.tx)) break;
    // Ctrl-C or a device gone ends a wait that could otherwise never end.
    if (BreakFlag(s) != 0 || p.device->Gone()) return kSerialTimeout;
    platform::SleepMs(static_cast<std::uint32_t>(WaitSliceMs(p)));
  }
  // An empty ring only means the device has taken the bytes, so its own output is drained too. The
  // timeout return above skips this and leaves the unsent bytes in the ring.
  p.device->DrainOutput();
  return kSerialNoError;
}

const SerialRing* SerialRingOf(SerialLibrary& lib, int port, bool transmit) {
  // Only the table bounds are checked, so a closed port gives its ring too. The pointer leads into
  // the library's own table and must not outlive it.
  if (port < 0 || port >= kMaxPorts) return nullptr;
  Port& p = lib.state().ports[port];
  return transmit ? &p.tx : &p.rx;
}

}  // namespace seriallib
