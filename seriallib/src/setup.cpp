// Set-up: buffers, line settings, opening and closing a port, speeds,
// DTR and RTS, UART type, the loopback test, break, base addresses, IRQs,
// the board, registers and divisors.
#include <cerrno>

#include "internal.h"
#include "platform/clock.h"

namespace seriallib {

using namespace detail;

namespace {

constexpr std::uint8_t kBurst[4] = {1, 15, 31, 63};
constexpr int kLoopbackTicks = 4;        // time for the probe to come back
constexpr std::uint8_t kProbe[] = {0x55, 0xAA, 0x0F, 0xF0, 0x00, 0xFF};

}  // namespace

namespace detail {

void ClosePort(State& s, int port) {
  Port& p = s.ports[port];
  Kick(s, p);  // what the device takes still leaves; its close waits for it, bounded
  if (p.breakOn) p.device->SetBreak(false);
  if (p.savedLinesKnown) SetLines(p, p.savedMcr);
  p.device->Close();
  p.device.reset();
  p.enabled = false;
  if (p.slot < kInterruptSlots) s.slots[p.slot].inUse = false;
  p.slot = 0xFF;
  p.rx.Buffer = nullptr;
  p.tx.Buffer = nullptr;
  p.ier = p.savedIer;
  p.mcr = p.savedMcr;
  p.breakOn = false;
  p.fifoOn = false;
  p.pushedBack = 0;
  s.irqInUse = static_cast<std::uint16_t>(s.irqInUse & ~(1u << (p.irq & 0x0F)));
  if (IsBoardPort(s, port) && s.openBoardPorts > 0) --s.openBoardPorts;
  if (s.openPorts > 0) --s.openPorts;
  HookRelease();
}

}  // namespace detail

// ---------------------------------------------------------------------------
// Set-up.

std::int16_t SerialSetRxBuffer(SerialLibrary& lib, int port, std::uint8_t* buffer, int sizeCode) {
  State& s = lib.state();
  if (std::int16_t e = CheckClosed(s, port)) return e;
  return SetBuffer(s.ports[port].rx, buffer, sizeCode);
}

std::int16_t SerialSetTxBuffer(SerialLibrary& lib, int port, std::uint8_t* buffer, int sizeCode) {
  State& s = lib.state();
  if (std::int16_t e = CheckClosed(s, port)) return e;
  return SetBuffer(s.ports[port].tx, buffer, sizeCode);
}

std::int16_t SerialSetLine(SerialLibrary& lib, int port, int parity, int stopBits, int wordLength) {
  State& s = lib.state();
  if (!Exists(s, port)) return kSerialNoSuchPort;
  if (parity < 0 || parity > kParityMax) return kSerialBadParity;
  if (stopBits < 0 || stopBits > kStopBitsMax) return kSerialBadStopBits;
  if (wordLength < 0 || wordLength > kWordLengthMax) return kSerialBadWordLength;
  Port& p = s.ports[port];
  p.lineSettings = static_cast<std::uint8_t>(parity * 8 + stopBits * 4 + wordLength);
  if (p.enabled) {
    // Writing the line control register also ends a break.
    if (p.breakOn) p.device->SetBreak(false);
    p.breakOn = false;
    ApplyLine(p);
  }
  return kSerialNoError;
}

std::int16_t SerialOpen(SerialLibrary& lib, int port, int baudCode) {
  State& s = lib.state();
  if (std::int16_t e = CheckClosed(s, port)) return e;
  Port& p = s.ports[port];
  s.rxInterrupts = 0;
  s.txInterrupts = 0;

  const bool board = IsBoardPort(s, port);
  const std::uint16_t irqBit = static_cast<std::uint16_t>(1u << (p.irq & 0x0F));
  if (!board && (s.irqInUse & irqBit)) return kSerialIsrInUse;
  int slot = 0xFF;
  if (!board) {
    for (int i = 0; i < kInterruptSlots && slot == 0xFF; ++i)
      if (!s.slots[i].inUse) slot = i;
    if (slot == 0xFF) return kSerialIsrLimit;
  }
  if (p.base == 0) return kSerialUartUndefined;
  for (SerialRing* r : {&p.rx, &p.tx}) {
    if (r->Buffer == nullptr || r->Size == 0) return kSerialNoBuffer;
  }
  p.rx.Base = p.tx.Base = p.base;
  p.rx.Irq = p.tx.Irq = p.irq;
  p.rx.LineStatus = 0;

  // The presence test: the device opens as a serial line.
  const std::string path = s.pathOf(port);
  p.openPath = path;
  p.openError = 0;
  std::unique_ptr<platform::SerialDevice> device = path.empty() ? nullptr : s.factory();
  if (!device || path.empty()) {
    p.openError = ENODEV;
    return kSerialBadUart;
  }
  if (const int error = device->OpenKeepingLine(path); error != 0) {
    p.openError = error;
    return kSerialBadUart;
  }
  p.device = std::move(device);

  if (baudCode != kBaudKeep) {
    std::uint32_t bps = baudCode >= 0 && baudCode <= kBaudMax ? SpeedOfDivisor(s.divisors[baudCode]) : 0;
    p.bps = bps;
    if (bps != 0) p.divisor = s.divisors[baudCode];
    if (bps == 0 || !platform::SpeedSupported(bps) || !ApplyLine(p)) {
      p.device->Close();
      p.device.reset();
      return kSerialBadBaud;
    }
  } else {
    platform::LineSettings now;
    p.bps = p.device->CurrentSettings(now) ? now.speed : 0;
    p.divisor = static_cast<std::uint16_t>(p.bps == 0 ? 0u : (115200u + p.bps / 2) / p.bps);
  }

  // Keep the interrupt enable and modem control images; DTR and RTS stay
  // at the levels the device has, OUT2 on.
  p.savedIer = p.ier;
  platform::ModemLines lines;
  p.savedLinesKnown = p.device->GetModemLines(lines);
  p.savedMcr = p.savedLinesKnown
                   ? static_cast<std::uint8_t>((lines.dtr ? kMcrDtr : 0) | (lines.rts ? kMcrRts : 0))
                   : static_cast<std::uint8_t>(kMcrDtr | kMcrRts);  // a tty raises both at open
  p.mcr = static_cast<std::uint8_t>((p.savedMcr & 0x03) | kMcrOut2);
  p.ier = kIerRx;
  p.breakOn = false;
  p.ctsStalled = false;
  p.pushedBack = 0;
  // Errors count from here: what the driver counted before is not this
  // port's (the UART's pending conditions are cleared at open).
  p.errorCountsKnown = p.device->ReadLineErrorCounts(p.errorCounts);
  p.rx.Head = p.rx.Tail = 0;
  p.tx.Head = p.tx.Tail = 0;

  ++s.openPorts;
  if (board) ++s.openBoardPorts;
  HookAcquire();
  s.irqInUse = static_cast<std::uint16_t>(s.irqInUse | irqBit);
  if (slot != 0xFF) {
    s.slots[slot].inUse = true;
    s.slots[slot].port = static_cast<std::uint8_t>(port);
  }
  p.slot = static_cast<std::uint8_t>(slot);
  p.enabled = true;
  return 0;  // line status error bits: none yet, error counting starts at the open
}

std::int16_t SerialClose(SerialLibrary& lib, int port) {
  State& s = lib.state();
  if (std::int16_t e = CheckEnabled(s, port)) return e;
  ClosePort(s, port);
  return kSerialNoError;
}

std::int16_t SerialSetBaud(SerialLibrary& lib, int port, int baudCode) {
  State& s = lib.state();
  if (std::int16_t e = CheckEnabled(s, port)) return e;
  if (baudCode < 0 || baudCode > kBaudMax) return kSerialBadBaud;
  Port& p = s.ports[port];
  std::uint32_t bps = SpeedOfDivisor(s.divisors[baudCode]);
  if (bps == 0 || !platform::SpeedSupported(bps)) return kSerialBadBaud;
  Kick(s, p);  // bytes queued so far leave at the old speed
  std::uint32_t old = p.bps;
  p.bps = bps;
  if (p.breakOn) p.device->SetBreak(false);
  p.breakOn = false;
  if (!ApplyLine(p)) {
    p.bps = old;
    return kSerialBadBaud;
  }
  p.divisor = s.divisors[baudCode];
  return kSerialNoError;
}

namespace {

std::int16_t ModemBit(SerialLibrary& lib, int port, int letter, std::uint8_t mask) {
  State& s = lib.state();
  if (std::int16_t e = CheckEnabled(s, port)) return e;
  Port& p = s.ports[port];
  switch (letter) {
    case 'S': case 's': SetLines(p, static_cast<std::uint8_t>(p.mcr | mask)); return 0;
    case 'C': case 'c': SetLines(p, static_cast<std::uint8_t>(p.mcr & ~mask)); return 0;
    case 'R': case 'r': return static_cast<std::int16_t>(p.mcr & mask);
    case 'W': case 'w': SetLines(p, mask); return 0;
    default: return kSerialBadSCR;
  }
}

}  // namespace

std::int16_t SerialDtr(SerialLibrary& lib, int port, int letter) { return ModemBit(lib, port, letter, kMcrDtr); }
std::int16_t SerialRts(SerialLibrary& lib, int port, int letter) { return ModemBit(lib, port, letter, kMcrRts); }

std::int16_t SerialDetectUart(SerialLibrary& lib, int port, int triggerCode) {
  State& s = lib.state();
  if (CheckEnabled(s, port) != 0) return kSerialTimeout;
  Port& p = s.ports[port];
  int type = triggerCode == kFifoOff ? kUart8250 : UartTypeFromDriver(p.device->UartType());
  p.fifoOn = type != kUart8250;
  p.burst = kBurst[type];
  return static_cast<std::int16_t>(type);
}

namespace {

// Sends the probe and looks for it in what comes back within a few ticks;
// anything else received meanwhile is kept in the receive ring, as far as
// it has room.
bool ProbeComesBack(State& s, Port& p) {
  Pump(s, p);  // what was received before the probe goes to the ring first
  if (!p.device->Write(kProbe, sizeof kProbe)) return false;
  std::size_t matched = 0;
  int ticks = kLoopbackTicks;
  std::uint16_t noted = TickWord();
  auto keep = [&p](std::uint8_t b) {
    if (Room(p.rx) == 0) {
      p.rx.LineStatus |= 0x02;  // no room: an overrun
      return;
    }
    p.rx.Buffer[p.rx.Tail] = b;
    Advance(p.rx.Tail, p.rx);
  };
  while (matched < sizeof kProbe) {
    std::uint8_t b = 0;
    if (p.device->Read(&b, 1, MsToNextTick()) == 1) {
      if (b == kProbe[matched]) {
        ++matched;
        continue;
      }
      for (std::size_t i = 0; i < matched; ++i) keep(kProbe[i]);
      matched = 0;
      if (b == kProbe[0]) {
        matched = 1;
      } else {
        keep(b);
      }
      continue;
    }
    if (p.device->Gone()) return false;
    std::uint16_t now = TickWord();
    if (now != noted) {
      noted = now;
      if (--ticks <= 0) {
        for (std::size_t i = 0; i < matched; ++i) keep(kProbe[i]);
        return false;
      }
    } else {
      platform::SleepMs(static_cast<std::uint32_t>(MsToNextTick()));  // the read ended early; never spin
    }
  }
  return true;
}

}  // namespace

std::int16_t SerialLoopbackTest(SerialLibrary& lib, int port) {
  State& s = lib.state();
  if (std::int16_t e = CheckEnabled(s, port)) return e;
  Port& p = s.ports[port];
  // The UART's own loopback where the driver has one, then the line itself
  // (a loopback plug, or a peer that echoes).
  if (p.device->SetLoopback(true)) {
    bool ok = ProbeComesBack(s, p);
    p.device->SetLoopback(false);
    if (ok) return kSerialNoError;
  }
  return ProbeComesBack(s, p) ? kSerialNoError : kSerialLoopbackFails;
}

std::int16_t SerialBreak(SerialLibrary& lib, int port, int letter) {
  State& s = lib.state();
  if (std::int16_t e = CheckEnabled(s, port)) return e;
  Port& p = s.ports[port];
  switch (letter) {
    case 'A': case 'a':
      p.device->SetBreak(true);
      p.breakOn = true;
      return 0;
    case 'C': case 'c':
      p.device->SetBreak(false);
      p.breakOn = false;
      return 0;
    case 'D': case 'd': {
      std::uint8_t status = static_cast<std::uint8_t>((LineStatusNow(p) | p.rx.LineStatus) & kLsrBreak);
      p.rx.LineStatus = static_cast<std::uint8_t>(p.rx.LineStatus & ~kLsrBreak);
      return status;
    }
    default: return kSerialBadACD;
  }
}

std::int16_t SerialSetBase(SerialLibrary& lib, int port, int address) {
  State& s = lib.state();
  if (std::int16_t e = CheckClosed(s, port)) return e;
  Port& p = s.ports[port];
  std::uint16_t previous = p.base;
  p.base = static_cast<std::uint16_t>(address & 0xFFFF);
  return I16(previous);
}

std::int16_t SerialSetIrq(SerialLibrary& lib, int port, int irq) {
  State& s = lib.state();
  if (std::int16_t e = CheckClosed(s, port)) return e;
  if (irq < 0 || irq > 15) return kSerialNoSuchIrq;
  s.ports[port].irq = static_cast<std::uint8_t>(irq);
  return kSerialNoError;
}

std::int16_t SerialConfigureBoard(SerialLibrary& lib, int portCount, int firstBoardPort, int statusAddress,
                                  int handler) {
  State& s = lib.state();
  if (portCount < 0 || portCount > kMaxPorts || firstBoardPort < 0 || firstBoardPort > portCount)
    return kSerialNoSuchPort;
  s.portCount = static_cast<std::uint8_t>(portCount);
  s.firstBoardPort = static_cast<std::uint8_t>(firstBoardPort);
  s.boardStatus = static_cast<std::uint16_t>(statusAddress & 0xFFFF);
  if (handler >= 0 && handler <= 2) s.boardHandler = static_cast<std::uint16_t>(handler);
  return kSerialNoError;
}

std::int16_t SerialReadRegister(SerialLibrary& lib, int port, int reg) {
  State& s = lib.state();
  if (!Exists(s, port)) return kSerialNoSuchPort;
  Port& p = s.ports[port];
  switch (reg) {
    case 1: return p.ier;
    case 2: return static_cast<std::int16_t>(0x01 | (p.fifoOn ? 0xC0 : 0));
    case 3: return static_cast<std::int16_t>(p.lineSettings | (p.breakOn ? kLcrBreak : 0));
    case 4: return p.mcr;
    case 5: return p.enabled ? LineStatusNow(p) : static_cast<std::int16_t>(kLsrThre | kLsrTemt);
    case 6: return p.enabled ? ModemStatus(p) : 0;
    default: return 0;
  }
}

std::int16_t SerialReadDivisor(SerialLibrary& lib, int port) {
  State& s = lib.state();
  if (std::int16_t e = CheckEnabled(s, port)) return e;
  const Port& p = s.ports[port];
  return p.bps == 0 ? 0 : I16(p.divisor);
}

std::int16_t SerialSetCustomDivisor(SerialLibrary& lib, int divisor) {
  State& s = lib.state();
  std::uint16_t previous = s.divisors[0];
  s.divisors[0] = static_cast<std::uint16_t>(divisor & 0xFFFF);
  return I16(previous);
}

}  // namespace seriallib
