// seriallib: the serial communications library of PULLVRN2.
//
// Up to 20 serial ports with receive and transmit rings in caller-owned
// memory, line settings by code, DTR/RTS, break, modem status, optional
// RTS/CTS flow control, UART type detection, timeouts counted in BIOS
// ticks (54.9254 ms) and a fixed text for every error code.
//
// Every operation names its port by index (0 = COM1 ... 3 = COM4; higher
// indices are ports of a multi-port board, see SerialConfigureBoard) and
// returns a signed 16-bit result: 0 or a positive value on success, a
// negative error code (kSerial... below) on failure. Codes out of range
// are always answered with their error result.
//
// All state lives in a SerialLibrary object that the caller owns and
// passes to every operation; ports open in one object are unknown to
// another. The only process-wide state is the Ctrl-C hook (the break
// flag), installed while at least one port is open.
//
// Two checks open most operations, in this order:
//   exists       the index is below the port count (else kSerialNoSuchPort, -4)
//   enabled      the port exists and is open (else kSerialNotEnabled, -2,
//                or -4 when it does not exist)
//   not enabled  the port exists and is closed (else -4, or
//                kSerialAlreadyEnabled, -15, when it is open)
//
// The device behind a port is the platform's serial device (termios): COMn
// is platform::ComDevicePath(n). There is no interrupt service: bytes move
// between the device and the rings each time the library is called for
// that port (every get, put, count, kick, status query and every tick of a
// wait). Nothing is taken from the device beyond the room left in the
// receive ring; the rest waits in the kernel's input queue.
//
// Speeds: 115200 / divisor bit/s, to the nearest whole bit/s. The standard
// ones are set as termios speeds; any other (baud code 0's 28800 by
// default, or what SerialSetCustomDivisor makes it) is set as a number
// through termios2 on Linux, which a pseudo-terminal also takes. A driver
// that cannot run the speed closely enough refuses it (-11).
//
// Received line errors and breaks: there is no line status register to
// read, so the bits 0x02 overrun, 0x04 parity, 0x08 framing and 0x10 break
// come from the kernel's error counts of the port (TIOCGICOUNT): a bit is
// set when its count grew since the last line status reading (overrun:
// characters lost in the UART or for want of room in the kernel's buffer).
// The counts are read only when the line status is asked for
// (SerialLineStatus, SerialBreak 'D', SerialReadRegister 5), never per
// byte, and count from the open. Real serial drivers keep them; a
// pseudo-terminal and some USB adapters keep none, and there these bits
// are never set. The byte of a received break (a 0x00) still arrives in
// the receive ring as data.
//
// A device that goes away while its port is open (a USB adapter pulled
// out, the far end of a pseudo-terminal closed; see platform/serial.h) is
// "gone". The port stays enabled until it is closed, and no call waits on
// it: SerialGetByte returns what the rings still hold, then -1 at once (no
// timeout is waited out); SerialGetBlock takes what the ring holds;
// SerialPutByte and SerialPutBlock queue into the transmit ring while it
// has room (then -20, or a short count) and nothing leaves;
// SerialWaitTxEmpty returns -1 at once; SerialDelay still sleeps the ticks
// asked (it waits for the clock, not the device). SerialPortStatus tells a
// gone device (kSerialPortGone) from one that is there. To use the device
// again when it is back, close the port and open it again: the same path
// (the VRN_COMn value or the /dev/serial/by-id name) finds it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/serial.h"

namespace seriallib {

// --- Error codes (each has a fixed text, see SerialErrorText) -------------
inline constexpr std::int16_t kSerialNoError = 0;            // "No error."
inline constexpr std::int16_t kSerialTimeout = -1;           // "Timeout waiting for I/O."
inline constexpr std::int16_t kSerialNotEnabled = -2;        // "Port not enabled."
inline constexpr std::int16_t kSerialNoBuffer = -3;          // "No buffer available."
inline constexpr std::int16_t kSerialNoSuchPort = -4;        // "No such port."
inline constexpr std::int16_t kSerialBadSCR = -5;            // "Expecting 'S', 'C', or 'R' as 2nd argument."
inline constexpr std::int16_t kSerialBadACD = -6;            // "Expecting 'A', 'C', or 'D' as 2nd argument."
inline constexpr std::int16_t kSerialBadParity = -7;         // "Bad parity code."
inline constexpr std::int16_t kSerialBadStopBits = -8;       // "Bad stop bits code."
inline constexpr std::int16_t kSerialBadWordLength = -9;     // "Bad wordlength code."
inline constexpr std::int16_t kSerialBadBufferSize = -10;    // "Bad buffer size code."
inline constexpr std::int16_t kSerialBadBaud = -11;          // "Bad baud rate code."
inline constexpr std::int16_t kSerialLoopbackFails = -12;    // "LOOP_BACK test fails."
inline constexpr std::int16_t kSerialUartUndefined = -13;    // "UART undefined."
inline constexpr std::int16_t kSerialBadUart = -14;          // "Bad or missing UART."
inline constexpr std::int16_t kSerialAlreadyEnabled = -15;   // "Port already enabled."
inline constexpr std::int16_t kSerialIsrInUse = -16;         // "ISR already in use"
inline constexpr std::int16_t kSerialNoSuchIrq = -17;        // "No such IRQ"
inline constexpr std::int16_t kSerialIsrLimit = -18;         // "ISR limit exceeded"
inline constexpr std::int16_t kSerialInternalError = -19;    // "Internal error" (never returned)
inline constexpr std::int16_t kSerialTxFull = -20;           // "TX buffer is full"

// --- Baud rate codes: bit/s = 115200 / divisor ----------------------------
inline constexpr int kBaudCustom = 0;  // divisor 4 (28800 bit/s) unless SerialSetCustomDivisor changed it
inline constexpr int kBaud300 = 1;     // divisor 384
inline constexpr int kBaud1200 = 2;    // divisor 96
inline constexpr int kBaud2400 = 3;    // divisor 48
inline constexpr int kBaud4800 = 4;    // divisor 24
inline constexpr int kBaud9600 = 5;    // divisor 12
inline constexpr int kBaud19200 = 6;   // divisor 6
inline constexpr int kBaud38400 = 7;   // divisor 3
inline constexpr int kBaud57600 = 8;   // divisor 2
inline constexpr int kBaud115200 = 9;  // divisor 1
inline constexpr int kBaudMax = 9;
inline constexpr int kBaudKeep = 0xFF;  // SerialOpen only: keep the line's speed and settings

// --- Ring buffer size codes: size = 8 << code bytes -----------------------
inline constexpr int kBuf8 = 0, kBuf16 = 1, kBuf32 = 2, kBuf64 = 3, kBuf128 = 4, kBuf256 = 5,
                     kBuf512 = 6, kBuf1024 = 7, kBuf2048 = 8, kBuf4096 = 9, kBuf8192 = 10,
                     kBuf16384 = 11, kBuf32768 = 12;
inline constexpr int kBufMax = 12;

// --- Parity codes 0..7 (bits 3..5 of the line settings) -------------------
// Even codes other than these carry no parity bit, as on the 8250.
inline constexpr int kParityNone = 0, kParityOdd = 1, kParityEven = 3, kParityMark = 5, kParitySpace = 7;
inline constexpr int kParityMax = 7;

// --- Stop bits codes 0..1 (bit 2) -----------------------------------------
inline constexpr int kStopBits1 = 0, kStopBits2 = 1;
inline constexpr int kStopBitsMax = 1;

// --- Word length codes 0..3 (bits 0 and 1): 5, 6, 7, 8 data bits ----------
inline constexpr int kWordLength5 = 0, kWordLength6 = 1, kWordLength7 = 2, kWordLength8 = 3;
inline constexpr int kWordLengthMax = 3;

// --- FIFO trigger codes for SerialDetectUart ------------------------------
// Receive trigger level 1, 4, 8 or 14 bytes; 0xFF switches the FIFO off.
inline constexpr int kTrigger1 = 0, kTrigger4 = 1, kTrigger8 = 2, kTrigger14 = 3;
inline constexpr int kFifoOff = 0xFF;

// --- UART types, the result of SerialDetectUart ---------------------------
inline constexpr int kUart8250 = 0;   // "8250/16450" (no FIFO)
inline constexpr int kUart16550 = 1;  // "16550"
inline constexpr int kUart16650 = 2;  // "16650"
inline constexpr int kUart16750 = 3;  // "16750"

// --- Limits ---------------------------------------------------------------
inline constexpr int kMaxPorts = 20;       // port count limit of SerialConfigureBoard
inline constexpr int kDefaultPorts = 4;    // COM1..COM4
inline constexpr int kInterruptSlots = 4;  // ports open at once outside a board

// Names of the codes (the library's own; no operation prints them).
// BaudName: "0", "300", ... "115200", nullptr for a code above 9.
const char* SerialBaudName(int baudCode);
// UartName: "8250/16450", "16550", "16650", "16750", nullptr otherwise.
const char* SerialUartName(int uartType);
// The text of an error code, ending in "\r\n": a code of 0 or above is
// "No error.\r\n", a code below -20 "No such error code.\r\n".
const char* SerialErrorText(int code);
// Maps the kernel's serial port type (TIOCGSERIAL's PORT_... numbers) to a
// UART type: the 16550 and the 16550A-compatible chips with larger FIFOs 1,
// the 16650 2, the 16750 3, and 0 for the 8250, the 16450, unknown or none.
int UartTypeFromDriver(int driverType);

// One ring: caller-owned storage, indices that wrap with a single AND of
// Mask. Bytes waiting: (Tail + Size - Head) AND Mask; empty when Head ==
// Tail; full when (Tail + 1) AND Mask == Head, so it holds Size - 1 bytes.
struct SerialRing {
  std::uint8_t* Buffer = nullptr;  // none until assigned; forgotten at close
  std::uint16_t Head = 0;          // next byte to take out
  std::uint16_t Tail = 0;          // where the next byte goes in
  std::uint16_t Size = 0;          // 8 .. 32768 (0: never given a valid size)
  std::uint16_t Mask = 0;          // Size - 1
  std::uint16_t Base = 0;          // the port's base address, copied at open
  std::uint16_t Irq = 0;           // the port's IRQ, copied at open
  std::uint16_t LowWater = 0;      // receive 32, transmit 0xFFFF while flow control is on
  std::uint16_t HighWater = 0;     // receive Size - 32, transmit 0xFFFF while flow control is on
  std::uint8_t LineStatus = 0;     // receive ring: line status collected since last cleared
                                   // (data received 0x01, error and break bits 0x02..0x10)
};

// The device seam: a new device for a port each time one is opened, and
// the device path of a port (index 0 = COM1).
using DeviceFactory = std::function<std::unique_ptr<platform::SerialDevice>()>;
using PortPathFunction = std::function<std::string(int port)>;

// The library state: library-wide settings and the per-port table. Not
// copyable; it must outlive every port it opened (the destructor closes
// whatever is still open).
class SerialLibrary {
 public:
  // Real termios devices, COMn from platform::ComDevicePath(n); ports of a
  // board (index 4 and above) have no device path and fail to open (-14).
  SerialLibrary();
  // Devices from the factory (tests pass a recording double) and paths from
  // pathOf (when empty, platform::ComDevicePath(port + 1)).
  explicit SerialLibrary(DeviceFactory factory, PortPathFunction pathOf = {});
  ~SerialLibrary();
  SerialLibrary(const SerialLibrary&) = delete;
  SerialLibrary& operator=(const SerialLibrary&) = delete;

  struct State;  // the tables, defined by the library
  State& state() { return *state_; }

 private:
  std::unique_ptr<State> state_;
};

// ===== Set-up =============================================================

// Assigns the receive ring's memory (caller-owned, at least 8 << sizeCode
// bytes, valid while the port is open). Checks: exists (-4), not enabled
// (-15). The buffer is recorded even for a bad size code; the size and mask
// change only for a code 0..12. Result 0, or -10 for a code above 12 (or
// below 0): the ring keeps its previous size.
std::int16_t SerialSetRxBuffer(SerialLibrary& lib, int port, std::uint8_t* buffer, int sizeCode);
// The same for the transmit ring.
std::int16_t SerialSetTxBuffer(SerialLibrary& lib, int port, std::uint8_t* buffer, int sizeCode);

// Sets parity, stop bits and word length (codes above) and applies them at
// once when the port is open. Checks: exists (-4); the port may be closed.
// Then parity 0..7 (-7), stop bits 0..1 (-8), word length 0..3 (-9), in
// this order. Result 0. A character frame the device does not take (a
// pseudo-terminal keeps 8 data bits and no parity) is still recorded.
std::int16_t SerialSetLine(SerialLibrary& lib, int port, int parity, int stopBits, int wordLength);

// Opens the port's device at the baud code (0..9, or 0xFF to keep the
// device's speed and character frame as they are). Checks and results, in
// this order:
//   -4   no such port;  -15 already enabled;
//   -16  the port's IRQ is in use by another open port (not for board ports;
//        COM1 and COM3 share IRQ 4, COM2 and COM4 IRQ 3);
//   -18  all four interrupt slots are taken (not for board ports);
//   -13  base address 0;  -3 a ring without a buffer;
//   -14  the device cannot be opened (missing, busy, not a serial device);
//   -11  baud code above 9 (and not 0xFF), or a speed the device refuses.
// On any failure nothing stays open or installed. On success: the line
// status error bits (0x1E), always 0 here since the error counts start
// at the open (the driver's earlier counts are not this port's); the port
// is enabled, DTR and RTS keep the levels the device had, both rings are
// empty, the interrupt counters are reset and, for the first open port,
// Ctrl-C sets the break flag (SerialBreakFlag) from now on.
std::int16_t SerialOpen(SerialLibrary& lib, int port, int baudCode);

// Closes the port: what is still in the transmit ring goes to the device
// as far as it takes it (unless flow control holds it back), and the device
// waits a bounded time for its output to leave; DTR and RTS go back to their levels
// before the open and the device gets its previous settings back. Both
// ring buffers are forgotten (assign them again before the next open).
// After the last open port, Ctrl-C no longer touches the break flag.
// Checks: enabled (-4, -2). Result 0.
std::int16_t SerialClose(SerialLibrary& lib, int port);

// Sets the speed. Checks: enabled (-4, -2); then -11 for a code above 9,
// or for a speed the device refuses (it keeps its speed then). Queued
// output leaves at the old speed first. Result 0.
std::int16_t SerialSetBaud(SerialLibrary& lib, int port, int baudCode);

// DTR / RTS. Letter (either case): 'S' sets the line, 'C' clears it, 'R'
// reads it (result 0x01 for DTR set, 0x02 for RTS set, else 0), 'W' writes
// the mask as the whole modem control image (DTR or RTS alone on). Checks:
// enabled (-4, -2); then -5 for any other letter. Result 0 for S, C, W.
std::int16_t SerialDtr(SerialLibrary& lib, int port, int letter);
std::int16_t SerialRts(SerialLibrary& lib, int port, int letter);

// UART type (kUart8250 ... kUart16750) as the device's driver reports it
// (0 when it reports none, as a pseudo-terminal or USB adapter); with the
// trigger 0xFF always 0 and the FIFO counts as off. Sets the port's
// transmit burst (1, 15, 31, 63). Checks: enabled, but both a missing and a
// closed port give -1.
std::int16_t SerialDetectUart(SerialLibrary& lib, int port, int triggerCode);

// Sends a few probe bytes and expects them back within a few ticks, first
// through the UART's internal loopback where the driver offers one, then
// over the line: passes (0) on a UART with internal loopback or a device
// that loops back (a loopback plug, an echoing peer), else -12. Bytes
// already received stay in the receive ring. Checks: enabled.
std::int16_t SerialLoopbackTest(SerialLibrary& lib, int port);

// Break. Letter (either case): 'A' starts sending break, 'C' ends it, 'D'
// returns 0x10 when the driver counted a break received since the last 'D'
// or SerialLineStatus (else 0; always 0 on a device that keeps no counts,
// see the top of this file) and forgets it; other error bits it found stay
// for SerialLineStatus. Checks: enabled (-4, -2); then -6 for any other
// letter. Result 0 for A and C.
std::int16_t SerialBreak(SerialLibrary& lib, int port, int letter);

// The port's base address (0 = undefined: SerialOpen gives -13). Checks:
// exists (-4), not enabled (-15). Result: the previous address (as a
// 16-bit value; addresses above 0x7FFF come back negative).
std::int16_t SerialSetBase(SerialLibrary& lib, int port, int address);

// The port's IRQ line 0..15. Checks: exists (-4), not enabled (-15); then
// -17 for an IRQ above 15 or below 0. Result 0.
std::int16_t SerialSetIrq(SerialLibrary& lib, int port, int irq);

// Multi-port board: port count (at most 20), first board port (at most the
// port count), the board's status address and handler 0..3 (3 keeps the
// previous choice). Board ports share one interrupt: they take no IRQ line
// and no interrupt slot. No port checks. Result 0; -4 when the port count
// exceeds 20 or the first board port exceeds the port count (or either is
// negative), and then nothing changes.
std::int16_t SerialConfigureBoard(SerialLibrary& lib, int portCount, int firstBoardPort, int statusAddress,
                                  int handler);

// The image of UART register 0..7 the library keeps for the port: 1
// interrupt enable, 2 interrupt identification (0x01: none pending), 3 line
// control (line settings, break bit 6), 4 modem control (DTR 0x01, RTS 0x02,
// OUT2 0x08 while open), 5 line status (0x01 data waiting in the device,
// 0x20 / 0x40 transmitter empty, and the error bits new since the last
// reading, which are also kept for SerialLineStatus), 6 modem status, 0
// and 7 read 0.
// Checks: exists (-4); a register above 7 (or below 0) gives 0.
std::int16_t SerialReadRegister(SerialLibrary& lib, int port, int reg);

// The divisor of the port's speed (115200 / bit/s; 0 for 65536, and when
// opened with 0xFF at a speed the device did not tell). Checks: enabled.
std::int16_t SerialReadDivisor(SerialLibrary& lib, int port);

// Sets the divisor of baud code 0 (0..0xFFFF, 0 meaning 65536), used from
// the next SerialOpen / SerialSetBaud with code 0: 5 gives 23040 bit/s, 7
// 16457. Linux sets any of these speeds; a host with termios speeds only
// (or a driver that cannot run the speed) makes code 0 fail with -11 where
// the speed is not one of them. No checks. Result: the previous divisor.
std::int16_t SerialSetCustomDivisor(SerialLibrary& lib, int divisor);

// Writes the code's text (SerialErrorText) to the terminal (/dev/tty) when
// there is one, else to standard error. Result 0.
std::int16_t SerialPrintError(int code);

// ===== Data path ==========================================================
// All take the port index after the library and check: enabled (-4, -2).

// The next received byte 0..255: a pushed-back byte first, then the
// receive ring. Waits up to t tick changes (between t - 1 and t tick
// periods); t = 0 or less takes only a byte already there. -1 on timeout,
// and at once while the break flag is set or once the device is gone
// (SerialPortStatus tells which). With flow control on, raises
// RTS again once the ring has drained to 32 bytes.
std::int16_t SerialGetByte(SerialLibrary& lib, int port, int ticks);

// Takes up to count bytes already received (no waiting) into buffer.
// Result: the number taken (a count above 32767 counts as 32767; a count
// below 1 or no buffer takes nothing).
std::int16_t SerialGetBlock(SerialLibrary& lib, int port, std::uint8_t* buffer, int count);

// Queues a byte for sending and starts sending it (unless flow control
// holds it back: CTS low). -20 when the transmit ring is full: it holds at
// most its size - 1 bytes. Result 0.
std::int16_t SerialPutByte(SerialLibrary& lib, int port, int byte);

// Queues count bytes, stopping at the first one that does not fit. Result:
// the number queued (count above 32767 counts as 32767; no buffer, none).
std::int16_t SerialPutBlock(SerialLibrary& lib, int port, const std::uint8_t* buffer, int count);

// Keeps one byte that the next get returns before anything in the ring; a
// second push back replaces the first. Result 0.
std::int16_t SerialPushBack(SerialLibrary& lib, int port, int byte);

// Bytes waiting in the receive ring (not counting a pushed-back byte).
std::int16_t SerialRxCount(SerialLibrary& lib, int port);
// Bytes waiting in the transmit ring; also restarts sending.
std::int16_t SerialTxCount(SerialLibrary& lib, int port);

// Empties the receive ring (and what the device has received but the ring
// did not hold yet), forgets a pushed-back byte, clears the break flag.
std::int16_t SerialRxFlush(SerialLibrary& lib, int port);
// Empties the transmit ring (bytes not yet handed to the device), clears
// the break flag. Result 0.
std::int16_t SerialTxFlush(SerialLibrary& lib, int port);

// Restarts sending if it has stalled (CTS came back). Result 0.
std::int16_t SerialKick(SerialLibrary& lib, int port);

// RTS/CTS flow control: a negative value turns it off, any other value on
// (the value is only recorded). On: the receive ring must hold at least 128
// bytes (else -10); RTS drops when the ring holds Size - 32 bytes and rises
// again when a get finds it drained to 32; sending pauses while CTS is low.
// Result 0.
std::int16_t SerialFlowControl(SerialLibrary& lib, int port, int value);

// Line status: 0x01 data waiting in the device, 0x20 / 0x40 transmitter
// empty, ORed with the status collected since the last call (0x01 data
// received; 0x02 overrun, 0x04 parity error, 0x08 framing error and 0x10
// break, from the driver's error counts, see the top of this file; 0x02
// also when SerialLoopbackTest found no room for a byte), which it clears.
std::int16_t SerialLineStatus(SerialLibrary& lib, int port);

// Modem status AND mask: CTS 0x10, DSR 0x20, RI 0x40, DCD 0x80. A device
// without modem status lines (a pseudo-terminal) reads CTS, DSR and DCD
// high and RI low, as a peer that is always ready.
std::int16_t SerialModemStatus(SerialLibrary& lib, int port, int mask);
std::int16_t SerialDcd(SerialLibrary& lib, int port);  // 0x80 or 0
std::int16_t SerialRi(SerialLibrary& lib, int port);   // 0x40 or 0
std::int16_t SerialDsr(SerialLibrary& lib, int port);  // 0x20 or 0
std::int16_t SerialCts(SerialLibrary& lib, int port);  // 0x10 or 0

// Why the last SerialOpen of the port failed its presence test (-14): the
// device path it tried (empty when the port has none) and the system's
// reason (an errno value, ENODEV for a port without a device); error 0
// when the last open got past that test. For the caller's message; the
// error code and its text stay as they are.
struct SerialOpenFailure {
  std::string path;
  int error = 0;
};
// Checks: exists (an index out of range gives error ENODEV, no path).
SerialOpenFailure SerialOpenFailureOf(SerialLibrary& lib, int port);

// Results of SerialPortStatus.
inline constexpr std::int16_t kSerialPortPresent = 0;  // the device is there
inline constexpr std::int16_t kSerialPortGone = 1;     // the device has gone away

// Whether the port's device is still there: kSerialPortPresent, or
// kSerialPortGone once it has gone away (see the top of this file; it
// stays gone until the port is closed and opened again). Looks at the
// device without waiting. Checks: enabled (-4, -2).
std::int16_t SerialPortStatus(SerialLibrary& lib, int port);

// Receive interrupts only: the interrupt enable image becomes 1. Result 0.
std::int16_t SerialRxInterruptOnly(SerialLibrary& lib, int port);

// Waits until the transmit ring and the device's output queue are empty
// and the last byte has left, without a time limit. Result 0; -1 when
// Ctrl-C (the break flag) or a device that went away ends the wait.
std::int16_t SerialWaitTxEmpty(SerialLibrary& lib, int port);

// The port's receive or transmit ring as it stands (for inspection);
// nullptr for an index outside 0..19.
const SerialRing* SerialRingOf(SerialLibrary& lib, int port, bool transmit);

// ===== Timing and status ==================================================

// Waits for n tick boundaries (n < 1: returns at once), sleeping; the open
// ports keep moving bytes meanwhile. Result 0.
std::int16_t SerialDelay(SerialLibrary& lib, int ticks);

// The BIOS tick count's low 16 bits (0..65535).
std::int32_t SerialTicks();

// The break flag: 0xFF after Ctrl-C (or SIGTERM) while a port was open,
// until the next SerialRxFlush or SerialTxFlush; else 0.
std::int16_t SerialBreakFlag(SerialLibrary& lib);

// Library facts and statistics by letter (case matters): 'V' 98 (version),
// 'R' receive-side interrupts and 'T' transmit interrupts (both since the
// last SerialOpen; here: device reads that brought bytes, and hand-overs of
// bytes to the device), 'M' 3, 'P' 0, 'I' 1, 'd' RTS drops, 'r' RTS
// raises, 'c' CTS stalls (each time sending comes to be held back by CTS
// low). -1 for any other
// letter. Counters wrap at 16 bits and read back as signed values.
std::int16_t SerialInfo(SerialLibrary& lib, int letter);

}  // namespace seriallib
