// The serial communications library on the platform's serial device.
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
#include "seriallib/serial.h"

#include <algorithm>
#include <atomic>

#include "platform/clock.h"
#include "platform/console.h"

namespace seriallib {

// ---------------------------------------------------------------------------
// Ctrl-C: the only state outside a library object is what the signal hook
// touches. The hook counts break signals; each library's break flag is set
// while the count differs from the one it noted at its last flush.
namespace {

std::atomic<std::uint32_t> g_breakCount{0};
static_assert(std::atomic<std::uint32_t>::is_always_lock_free);

void OnBreak() { g_breakCount.fetch_add(1); }

// Ports open in all library objects, and the hook in place before the
// first of them opened (main flow only).
int g_hookUsers = 0;
platform::BreakHook g_previousHook = nullptr;

void HookAcquire() {
  if (g_hookUsers++ == 0) g_previousHook = platform::SetBreakHook(OnBreak);
}

void HookRelease() {
  if (g_hookUsers > 0 && --g_hookUsers == 0) {
    platform::SetBreakHook(g_previousHook);
    g_previousHook = nullptr;
  }
}

constexpr const char* kErrorTexts[] = {
    "No error.\r\n",
    "Timeout waiting for I/O.\r\n",
    "Port not enabled.\r\n",
    "No buffer available.\r\n",
    "No such port.\r\n",
    "Expecting 'S', 'C', or 'R' as 2nd argument.\r\n",
    "Expecting 'A', 'C', or 'D' as 2nd argument.\r\n",
    "Bad parity code.\r\n",
    "Bad stop bits code.\r\n",
    "Bad wordlength code.\r\n",
    "Bad buffer size code.\r\n",
    "Bad baud rate code.\r\n",
    "LOOP_BACK test fails.\r\n",
    "UART undefined.\r\n",
    "Bad or missing UART.\r\n",
    "Port already enabled.\r\n",
    "ISR already in use\r\n",
    "No such IRQ\r\n",
    "ISR limit exceeded\r\n",
    "Internal error\r\n",
    "TX buffer is full\r\n",
};
constexpr const char* kNoSuchError = "No such error code.\r\n";

constexpr const char* kBaudNames[] = {"0", "300", "1200", "2400", "4800", "9600", "19200", "38400", "57600", "115200"};
constexpr const char* kUartNames[] = {"8250/16450", "16550", "16650", "16750"};
constexpr std::uint16_t kDefaultDivisors[10] = {4, 384, 96, 48, 24, 12, 6, 3, 2, 1};
constexpr std::uint16_t kDefaultBase[4] = {0x3F8, 0x2F8, 0x3E8, 0x2E8};
constexpr std::uint8_t kDefaultIrq[4] = {4, 3, 4, 3};
constexpr std::uint8_t kBurst[4] = {1, 15, 31, 63};

// Register bits.
constexpr std::uint8_t kMcrDtr = 0x01, kMcrRts = 0x02, kMcrOut2 = 0x08;
constexpr std::uint8_t kLcrBreak = 0x40;
constexpr std::uint8_t kLsrDataReady = 0x01, kLsrOverrun = 0x02, kLsrParity = 0x04, kLsrFraming = 0x08,
                       kLsrBreak = 0x10, kLsrThre = 0x20, kLsrTemt = 0x40;
constexpr std::uint8_t kMsrCts = 0x10, kMsrDsr = 0x20, kMsrRi = 0x40, kMsrDcd = 0x80;
constexpr std::uint8_t kIerRx = 0x01, kIerRxTx = 0x03;

constexpr int kMaxBlock = 32767;         // counts beyond a 16-bit result
constexpr int kFlowMinRing = 128;        // smallest receive ring for flow control
constexpr std::uint16_t kFlowLow = 32;   // RTS rises again at this many waiting bytes
constexpr int kLoopbackTicks = 4;        // time for the probe to come back
// With flow control on, the device's output queue gets no more than this
// many bytes at a time (a large UART FIFO's worth), so that CTS low stops
// the line soon; waits then sleep in slices this short to keep it fed.
constexpr int kFlowQueueLimit = 64;
constexpr int kFlowSliceMs = 5;
constexpr std::uint8_t kProbe[] = {0x55, 0xAA, 0x0F, 0xF0, 0x00, 0xFF};

}  // namespace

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

namespace {

using State = SerialLibrary::State;

std::int16_t I16(long v) { return static_cast<std::int16_t>(static_cast<std::uint16_t>(v & 0xFFFF)); }

// ----- Rings -----

std::uint16_t Count(const SerialRing& r) {
  return static_cast<std::uint16_t>((r.Tail + r.Size - r.Head) & r.Mask);
}
bool Empty(const SerialRing& r) { return r.Head == r.Tail; }
bool Full(const SerialRing& r) { return ((r.Tail + 1) & r.Mask) == r.Head; }
std::uint16_t Room(const SerialRing& r) {
  return r.Buffer == nullptr || r.Size == 0 ? 0 : static_cast<std::uint16_t>(r.Size - 1 - Count(r));
}
void Advance(std::uint16_t& index, const SerialRing& r) { index = static_cast<std::uint16_t>((index + 1) & r.Mask); }

// Contiguous free space at Tail (never reaching Head: one slot stays free).
std::size_t FreeRun(const SerialRing& r) {
  std::size_t room = Room(r);
  std::size_t toEnd = static_cast<std::size_t>(r.Size) - r.Tail;
  return std::min(room, toEnd);
}
// Contiguous waiting bytes at Head.
std::size_t DataRun(const SerialRing& r) {
  std::size_t count = Count(r);
  std::size_t toEnd = static_cast<std::size_t>(r.Size) - r.Head;
  return std::min(count, toEnd);
}

std::int16_t SetBuffer(SerialRing& r, std::uint8_t* buffer, int sizeCode) {
  r.Buffer = buffer;
  if (sizeCode < 0 || sizeCode > kBufMax) return kSerialBadBufferSize;
  r.Size = static_cast<std::uint16_t>(8u << sizeCode);
  r.Mask = static_cast<std::uint16_t>(r.Size - 1);
  r.Head = r.Tail = 0;
  return kSerialNoError;
}

// ----- Port checks -----

bool Exists(const State& s, int port) { return port >= 0 && port < s.portCount; }

// 0 when the port is open, else -4 or -2.
std::int16_t CheckEnabled(const State& s, int port) {
  if (!Exists(s, port)) return kSerialNoSuchPort;
  return s.ports[port].enabled ? kSerialNoError : kSerialNotEnabled;
}
// 0 when the port exists and is closed, else -4 or -15.
std::int16_t CheckClosed(const State& s, int port) {
  if (!Exists(s, port)) return kSerialNoSuchPort;
  return s.ports[port].enabled ? kSerialAlreadyEnabled : kSerialNoError;
}

bool IsBoardPort(const State& s, int port) { return port >= s.firstBoardPort; }

// ----- Line settings -----

// Bit/s of a divisor, to the nearest whole bit/s (115200 / 7 runs at
// 16457); a UART driver derives the same divisor from it again.
std::uint32_t SpeedOfDivisor(std::uint16_t divisor) {
  std::uint32_t d = divisor == 0 ? 65536u : divisor;  // the divisor latch reads 0 as 65536
  return (115200u + d / 2) / d;
}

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

bool FlowOnTx(const Port& p) { return p.tx.HighWater != 0; }
bool FlowOnRx(const Port& p) { return p.rx.LowWater != 0; }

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

// ----- Moving bytes -----

// Takes what the device has received, up to the room in the receive ring,
// waiting up to waitMs for the first byte. Then drops RTS at the high mark.
void Receive(State& s, Port& p, int waitMs) {
  bool got = false;
  for (int pass = 0; pass < 2; ++pass) {  // a second pass fills the ring after it wraps
    std::size_t run = FreeRun(p.rx);
    if (run == 0) break;
    std::size_t n = p.device->Read(p.rx.Buffer + p.rx.Tail, run, pass == 0 ? waitMs : 0);
    if (n == 0) break;
    got = true;
    p.rx.Tail = static_cast<std::uint16_t>((p.rx.Tail + n) & p.rx.Mask);
    if (n < run) break;
  }
  if (got) {
    ++s.rxInterrupts;
    p.rx.LineStatus |= kLsrDataReady;
  }
  if (p.rx.HighWater != 0 && Count(p.rx) >= p.rx.HighWater && (p.mcr & kMcrRts)) {
    SetLines(p, static_cast<std::uint8_t>(p.mcr & ~kMcrRts));
    ++s.rtsDrops;
  }
}

// Restarts sending: hands the transmit ring to the device as far as its
// output queue takes it, unless flow control is on and CTS is low.
void Kick(State& s, Port& p) {
  if (Empty(p.tx)) {
    p.ier = kIerRx;
    return;
  }
  if (FlowOnTx(p) && !(ModemStatus(p) & kMsrCts)) {
    if (!p.ctsStalled) ++s.ctsStalls;
    p.ctsStalled = true;
    p.ier = kIerRx;
    return;
  }
  p.ctsStalled = false;
  // Under flow control the kernel's queue is kept short; a device that
  // cannot tell its queue gets what it takes.
  std::size_t allowance = static_cast<std::size_t>(-1);
  if (FlowOnTx(p)) {
    int queued = p.device->OutputQueued();
    if (queued >= 0) allowance = queued < kFlowQueueLimit ? static_cast<std::size_t>(kFlowQueueLimit - queued) : 0;
  }
  bool sent = false;
  while (!Empty(p.tx) && allowance > 0) {
    std::size_t run = std::min(DataRun(p.tx), allowance);
    std::size_t n = p.device->WriteSome(p.tx.Buffer + p.tx.Head, run);
    allowance -= n;
    if (n == 0) break;
    sent = true;
    p.tx.Head = static_cast<std::uint16_t>((p.tx.Head + n) & p.tx.Mask);
    if (n < run) break;
  }
  if (sent) ++s.txInterrupts;
  p.ier = Empty(p.tx) ? kIerRx : kIerRxTx;
}

void Pump(State& s, Port& p) {
  Receive(s, p, 0);
  Kick(s, p);
}

void PumpAll(State& s) {
  for (int i = 0; i < s.portCount; ++i)
    if (s.ports[i].enabled) Pump(s, s.ports[i]);
}

// ----- Clock -----

std::uint16_t TickWord() { return static_cast<std::uint16_t>(platform::BiosTicks() & 0xFFFF); }

// Milliseconds until the next tick boundary, at least 1.
int MsToNextTick() {
  double now = static_cast<double>(platform::Millis());
  double next = (static_cast<double>(platform::BiosTicks()) + 1.0) * platform::kMsPerTick;
  double left = next - now;
  if (left < 1.0) return 1;
  return static_cast<int>(left) + 1;
}

// How long one sleep of a wait lasts: to the next tick boundary, or a
// short slice while flow control meters bytes out to the device.
int WaitSliceMs(const Port& p) {
  int ms = MsToNextTick();
  return FlowOnTx(p) && !Empty(p.tx) ? std::min(ms, kFlowSliceMs) : ms;
}

// Sleeps on the device until a byte arrives or the slice is over. A
// device that answers at once (gone) does not make the wait spin.
void WaitForInput(State& s, Port& p) {
  if (FlowOnTx(p)) Kick(s, p);
  const int slice = WaitSliceMs(p);
  const std::uint32_t start = platform::Millis();
  Receive(s, p, slice);
  if (!Empty(p.rx)) return;
  const std::uint32_t spent = platform::Millis() - start;
  if (spent + 1 < static_cast<std::uint32_t>(slice)) platform::SleepMs(static_cast<std::uint32_t>(slice) - spent);
}

std::uint8_t BreakFlag(const State& s) { return g_breakCount.load() != s.breakSeen ? 0xFF : 0; }
void ClearBreakFlag(State& s) { s.breakSeen = g_breakCount.load(); }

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

}  // namespace

// ---------------------------------------------------------------------------
// Names and texts.

const char* SerialBaudName(int baudCode) { return baudCode >= 0 && baudCode <= kBaudMax ? kBaudNames[baudCode] : nullptr; }

const char* SerialUartName(int uartType) { return uartType >= 0 && uartType <= 3 ? kUartNames[uartType] : nullptr; }

const char* SerialErrorText(int code) {
  if (code >= 0) return kErrorTexts[0];
  if (code < -20) return kNoSuchError;
  return kErrorTexts[-code];
}

int UartTypeFromDriver(int driverType) {
  // The kernel's serial port type numbers (linux/serial_core.h).
  switch (driverType) {
    case 3:   // 16550
    case 4:   // 16550A
    case 10:  // 16C950
    case 11:  // 16654
    case 12:  // 16850
    case 14:  // NS16550A
    case 19:  // U6_16550A
      return kUart16550;
    case 6:  // 16650
    case 7:  // 16650V2
      return kUart16650;
    case 8:  // 16750
      return kUart16750;
    default:  // 8250, 16450, unknown, none
      return kUart8250;
  }
}

// ---------------------------------------------------------------------------
// The library object.

SerialLibrary::SerialLibrary() : SerialLibrary(DeviceFactory{}) {}

SerialLibrary::SerialLibrary(DeviceFactory factory, PortPathFunction pathOf) : state_(std::make_unique<State>()) {
  State& s = *state_;
  s.factory = factory ? std::move(factory) : DeviceFactory([] { return platform::MakeTermiosDevice(); });
  s.pathOf = pathOf ? std::move(pathOf) : PortPathFunction([](int port) {
    return port >= 0 && port < kDefaultPorts ? platform::ComDevicePath(port + 1) : std::string();
  });
  std::copy(std::begin(kDefaultDivisors), std::end(kDefaultDivisors), s.divisors);
  for (int i = 0; i < kDefaultPorts; ++i) {
    s.ports[i].base = kDefaultBase[i];
    s.ports[i].irq = kDefaultIrq[i];
  }
  s.breakSeen = g_breakCount.load();
}

SerialLibrary::~SerialLibrary() {
  State& s = *state_;
  for (int i = 0; i < kMaxPorts; ++i)
    if (s.ports[i].enabled) ClosePort(s, i);
}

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
  std::unique_ptr<platform::SerialDevice> device = path.empty() ? nullptr : s.factory();
  if (!device || path.empty() || device->OpenKeepingLine(path) != 0) return kSerialBadUart;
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
    p.divisor = p.bps == 0 ? 0 : static_cast<std::uint16_t>((115200u + p.bps / 2) / p.bps);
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

std::int16_t SerialPrintError(int code) {
  platform::TeletypeWrite(SerialErrorText(code));
  return kSerialNoError;
}

// ---------------------------------------------------------------------------
// Data path.

std::int16_t SerialGetByte(SerialLibrary& lib, int port, int ticks) {
  State& s = lib.state();
  if (std::int16_t e = CheckEnabled(s, port)) return e;
  Port& p = s.ports[port];
  if (p.pushedBack & 0x100) {
    std::int16_t b = static_cast<std::int16_t>(p.pushedBack & 0xFF);
    p.pushedBack = 0;
    return b;
  }
  std::uint16_t noted = TickWord();
  for (;;) {
    // The device is asked only when the ring has run dry: a reply read
    // byte by byte then costs one device read per arrival, not per byte.
    if (Empty(p.rx)) Receive(s, p, 0);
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
      --ticks;
      noted = now;
      Kick(s, p);
      continue;
    }
    WaitForInput(s, p);
  }
}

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
  const int limit = buffer == nullptr ? 0 : std::min(count, kMaxBlock);
  while (n < limit && SerialPutByte(lib, port, buffer[n]) == 0) ++n;
  return static_cast<std::int16_t>(n);
}

std::int16_t SerialPushBack(SerialLibrary& lib, int port, int byte) {
  State& s = lib.state();
  if (std::int16_t e = CheckEnabled(s, port)) return e;
  s.ports[port].pushedBack = static_cast<std::uint16_t>(0x100 | (byte & 0xFF));
  return kSerialNoError;
}

std::int16_t SerialRxCount(SerialLibrary& lib, int port) {
  State& s = lib.state();
  if (std::int16_t e = CheckEnabled(s, port)) return e;
  Port& p = s.ports[port];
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
    if (p.rx.Size < kFlowMinRing) return kSerialBadBufferSize;
    p.rx.LowWater = kFlowLow;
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
  p.rx.LineStatus = 0;
  return status;
}

std::int16_t SerialModemStatus(SerialLibrary& lib, int port, int mask) {
  State& s = lib.state();
  if (std::int16_t e = CheckEnabled(s, port)) return e;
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
    Pump(s, p);
    if (Empty(p.tx)) break;
    // Ctrl-C or a device gone ends a wait that could otherwise never end.
    if (BreakFlag(s) != 0 || p.device->Gone()) return kSerialTimeout;
    platform::SleepMs(static_cast<std::uint32_t>(WaitSliceMs(p)));
  }
  p.device->DrainOutput();
  return kSerialNoError;
}

const SerialRing* SerialRingOf(SerialLibrary& lib, int port, bool transmit) {
  if (port < 0 || port >= kMaxPorts) return nullptr;
  Port& p = lib.state().ports[port];
  return transmit ? &p.tx : &p.rx;
}

// ---------------------------------------------------------------------------
// Timing and status.

std::int16_t SerialDelay(SerialLibrary& lib, int ticks) {
  State& s = lib.state();
  for (int i = 0; i < ticks; ++i) {
    const std::uint16_t start = TickWord();
    while (TickWord() == start) {
      int ms = MsToNextTick();
      for (int j = 0; j < s.portCount; ++j)
        if (s.ports[j].enabled) ms = std::min(ms, WaitSliceMs(s.ports[j]));
      platform::SleepMs(static_cast<std::uint32_t>(ms));
      PumpAll(s);
    }
  }
  return kSerialNoError;
}

std::int32_t SerialTicks() { return static_cast<std::int32_t>(TickWord()); }

std::int16_t SerialBreakFlag(SerialLibrary& lib) { return BreakFlag(lib.state()); }

std::int16_t SerialInfo(SerialLibrary& lib, int letter) {
  const State& s = lib.state();
  switch (letter) {
    case 'V': return 98;
    case 'R': return I16(s.rxInterrupts);
    case 'T': return I16(s.txInterrupts);
    case 'M': return 3;
    case 'P': return 0;
    case 'I': return 1;
    case 'd': return I16(s.rtsDrops);
    case 'r': return I16(s.rtsRaises);
    case 'c': return I16(s.ctsStalls);
    default: return kSerialTimeout;
  }
}

}  // namespace seriallib
