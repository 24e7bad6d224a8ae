// The serial communications library on the platform's serial device: its
// own header, shared by its source files and by no one else (it is on no
// include path outside seriallib/src). It holds the port tables (Slot, Port,
// SerialLibrary::State), the register bits and constants more than one file
// uses, and, in seriallib::detail, the helpers that one file defines and the
// others call; each is described where it is defined. What only one file
// uses stays in that file's anonymous namespace.
//
// The port tables keep the same data a UART-level driver keeps (base
// address, IRQ, slots, register images), so that every operation gives its
// documented result; what reaches the line goes through the device seam
// (termios and ioctls inside platform/).
//
// No interrupt service and no thread: bytes move between the device and
// the rings whenever the library is called for a port (Pump), and a wait
// in SerialGetByte or SerialDelay sleeps on the device until the next
// tick boundary. The program has one thread of control and reads every
// reply through SerialGetByte, so a thread would only add locking around
// the rings and the register images; the kernel's own buffers hold what
// arrives between two calls, and the receive ring never takes more than
// it has room for, so nothing received is lost or overwritten.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "seriallib/serial.h"

namespace seriallib {

// ---------------------------------------------------------------------------
// The tables.

struct Slot {
  bool inUse = false;
  std::uint8_t port = 0;
};

struct Port {
  // The port table.
  std::uint16_t base = 0;
  std::uint8_t irq = 0;
  bool enabled = false;
  std::uint8_t lineSettings = 0x03;  // word length, stop bits, parity
  std::uint8_t slot = 0xFF;
  std::uint8_t burst = 1;
  std::uint8_t savedIer = 0;
  std::uint8_t savedMcr = 0;
  std::uint16_t pushedBack = 0;  // flag 0x100 | byte
  std::int16_t flow = 0;
  SerialRing rx, tx;

  // Register images and the device behind them.
  std::uint8_t ier = 0;
  std::uint8_t mcr = 0;
  bool breakOn = false;
  bool fifoOn = false;
  bool savedLinesKnown = false;
  bool ctsStalled = false;
  std::uint32_t bps = 0;  // 0: unknown (opened keeping the line as it was)
  std::uint16_t divisor = 0;  // the divisor latch: 115200 / bit/s (0 = 65536)
  // The driver's error counts at the last line status reading (taken at
  // open); not known on a device that keeps none (a pseudo-terminal).
  platform::LineErrorCounts errorCounts;
  bool errorCountsKnown = false;
  std::unique_ptr<platform::SerialDevice> device;
  // The last open whose presence test failed: the device tried and why.
  std::string openPath;
  int openError = 0;
};

struct SerialLibrary::State {
  DeviceFactory factory;
  PortPathFunction pathOf;

  std::uint8_t portCount = kDefaultPorts;
  std::uint8_t firstBoardPort = kDefaultPorts;
  std::uint16_t boardStatus = 0;
  std::uint16_t boardHandler = 0;
  std::uint8_t openPorts = 0;
  std::uint8_t openBoardPorts = 0;
  std::uint16_t irqInUse = 0;  // bit n: IRQ n
  Slot slots[kInterruptSlots];
  std::uint16_t divisors[10] = {};
  std::uint32_t breakSeen = 0;

  // Statistics.
  std::uint16_t rxInterrupts = 0, txInterrupts = 0, rtsDrops = 0, rtsRaises = 0, ctsStalls = 0;

  Port ports[kMaxPorts];
};

namespace detail {

using State = SerialLibrary::State;

// Register bits.
constexpr std::uint8_t kMcrDtr = 0x01, kMcrRts = 0x02, kMcrOut2 = 0x08;
constexpr std::uint8_t kLcrBreak = 0x40;
constexpr std::uint8_t kLsrDataReady = 0x01, kLsrOverrun = 0x02, kLsrParity = 0x04, kLsrFraming = 0x08,
                       kLsrBreak = 0x10, kLsrThre = 0x20, kLsrTemt = 0x40;
constexpr std::uint8_t kMsrCts = 0x10, kMsrDsr = 0x20, kMsrRi = 0x40, kMsrDcd = 0x80;
constexpr std::uint8_t kIerRx = 0x01, kIerRxTx = 0x03;

// With flow control on, the device's output queue gets no more than this
// many bytes at a time (a large UART FIFO's worth), so that CTS low stops
// the line soon; waits then sleep in slices this short to keep it fed.
constexpr int kFlowQueueLimit = 64;
constexpr int kFlowSliceMs = 5;

// ----- The port tables (tables.cpp) -----

std::int16_t I16(long v);
bool Exists(const State& s, int port);
std::int16_t CheckEnabled(const State& s, int port);
std::int16_t CheckClosed(const State& s, int port);
bool IsBoardPort(const State& s, int port);

// ----- The break-signal hook (breakhook.cpp) -----

// The hook is in place while a port is open in any library object.
void HookAcquire();
void HookRelease();
// 0xFF while a break signal came since the last ClearBreakFlag, else 0.
std::uint8_t BreakFlag(const State& s);
void ClearBreakFlag(State& s);

// ----- Rings and flow control (rings.cpp) -----

std::uint16_t Count(const SerialRing& r);
bool Empty(const SerialRing& r);
bool Full(const SerialRing& r);
std::uint16_t Room(const SerialRing& r);
void Advance(std::uint16_t& index, const SerialRing& r);
std::size_t FreeRun(const SerialRing& r);
std::size_t DataRun(const SerialRing& r);
std::int16_t SetBuffer(SerialRing& r, std::uint8_t* buffer, int sizeCode);
bool FlowOnTx(const Port& p);
bool FlowOnRx(const Port& p);

// ----- Line settings and modem lines (line.cpp) -----

// Bit/s of a divisor, to the nearest whole bit/s.
std::uint32_t SpeedOfDivisor(std::uint16_t divisor);
bool ApplyLine(Port& p);
void SetLines(Port& p, std::uint8_t mcr);
std::uint8_t ModemStatus(Port& p);
// The line status register image (error bits also go to the receive ring).
std::uint8_t LineStatusNow(Port& p);

// ----- Moving bytes (pump.cpp) -----

void Receive(State& s, Port& p, int waitMs);
void Kick(State& s, Port& p);
void Pump(State& s, Port& p);
void PumpAll(State& s);

// ----- Clock and waits (clock.cpp) -----

std::uint16_t TickWord();
int MsToNextTick();
// How long one sleep of a wait lasts.
int WaitSliceMs(const Port& p);
// Sleeps on the device until a byte arrives or the slice is over.
void WaitForInput(State& s, Port& p);

// ----- Set-up (setup.cpp) -----

void ClosePort(State& s, int port);

}  // namespace detail

}  // namespace seriallib
