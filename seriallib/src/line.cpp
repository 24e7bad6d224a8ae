// The line settings and the modem lines: speeds of divisors, the character
// frame, DTR and RTS, modem status, and the line status with the errors the
// driver counted.
#include "internal.h"

namespace seriallib {

using namespace detail;

namespace {

platform::LineSettings SettingsOf(std::uint8_t lcr, std::uint32_t bps) {
  platform::LineSettings s;
  s.speed = bps;
  s.dataBits = 5 + (lcr & 0x03);
  s.stopBits = (lcr & 0x04) ? 2 : 1;
  if (lcr & 0x08) {
    bool even = (lcr & 0x10) != 0, stick = (lcr & 0x20) != 0;
    s.parity = stick ? (even ? platform::Parity::Space : platform::Parity::Mark)
                     : (even ? platform::Parity::Even : platform::Parity::Odd);
  }
  return s;
}

// Line errors and breaks the driver counted since the last reading, as
// line status bits (overrun 0x02 for characters lost in the UART or in the
// kernel's buffer, parity 0x04, framing 0x08, break 0x10); the reading
// becomes the new baseline, so each is reported once, as a UART's line
// status register clears them when read. One ioctl, only when the line
// status is asked for.
std::uint8_t NewLineErrors(Port& p) {
  platform::LineErrorCounts now;
  if (!p.errorCountsKnown || !p.device->ReadLineErrorCounts(now)) return 0;
  const platform::LineErrorCounts& was = p.errorCounts;
  // The counts wrap; one that went back (a driver reset) is no error.
  auto grew = [](std::uint32_t after, std::uint32_t before) {
    std::uint32_t d = after - before;
    return d != 0 && d < 0x80000000u;
  };
  std::uint8_t bits = 0;
  if (grew(now.overrun, was.overrun) || grew(now.bufferOverrun, was.bufferOverrun)) bits |= kLsrOverrun;
  if (grew(now.parity, was.parity)) bits |= kLsrParity;
  if (grew(now.frame, was.frame)) bits |= kLsrFraming;
  if (grew(now.brk, was.brk)) bits |= kLsrBreak;
  p.errorCounts = now;
  return bits;
}

}  // namespace

namespace detail {

// ----- Line settings -----

// Bit/s of a divisor, to the nearest whole bit/s (115200 / 7 runs at
// 16457); a UART driver derives the same divisor from it again.
std::uint32_t SpeedOfDivisor(std::uint16_t divisor) {
  std::uint32_t d = divisor == 0 ? 65536u : divisor;  // the divisor latch reads 0 as 65536
  return (115200u + d / 2) / d;
}

// Applies the port's speed and line settings. False when the device does
// not take the speed.
bool ApplyLine(Port& p) {
  if (p.bps == 0) return true;  // speed unknown: leave the line alone
  if (p.device->Configure(SettingsOf(p.lineSettings, p.bps))) return true;
  // A device may refuse part of the character frame (a pseudo-terminal has
  // no mark or space parity); what matters here is the speed.
  platform::LineSettings now;
  return p.device->CurrentSettings(now) && now.speed == p.bps;
}

// ----- Modem lines -----

void SetLines(Port& p, std::uint8_t mcr) {
  bool dtr = (mcr & kMcrDtr) != 0, rts = (mcr & kMcrRts) != 0;
  if (dtr != ((p.mcr & kMcrDtr) != 0)) p.device->SetDtr(dtr);  // ENOTTY on a pty: no lines to set
  if (rts != ((p.mcr & kMcrRts) != 0)) p.device->SetRts(rts);
  p.mcr = mcr;
}

std::uint8_t ModemStatus(Port& p) {
  platform::ModemLines l;
  // No modem status lines (a pseudo-terminal): a peer that is ready.
  if (!p.device->GetModemLines(l)) return kMsrCts | kMsrDsr | kMsrDcd;
  return static_cast<std::uint8_t>((l.cts ? kMsrCts : 0) | (l.dsr ? kMsrDsr : 0) | (l.ri ? kMsrRi : 0) |
                                   (l.dcd ? kMsrDcd : 0));
}

// The line status register image: data waiting in the device, the
// transmitter bits, and the error bits new since the last reading. These
// also go into the receive ring's collected status, where the interrupt
// service of a UART driver would have put them, so that SerialLineStatus
// and SerialBreak('D') see them whoever read the register first.
std::uint8_t LineStatusNow(Port& p) {
  std::uint8_t lsr = NewLineErrors(p);
  p.rx.LineStatus |= lsr;
  if (p.device->InputQueued() > 0) lsr |= kLsrDataReady;
  if (Empty(p.tx)) {
    lsr |= kLsrThre;
    if (p.device->OutputQueued() <= 0) lsr |= kLsrTemt;
  }
  return lsr;
}

}  // namespace detail

}  // namespace seriallib
