// The serial library's bookkeeping, line effects and rings on a recording
// serial device: port checks and their order, IRQ lines and interrupt
// slots, codes and texts, DTR/RTS, break, flow-control marks, Ctrl-C.
#include "seriallib/serial.h"

#include <signal.h>
#include <time.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/console.h"
#include "recording_serial.h"

namespace {

using namespace seriallib;
using testsupport::RecordingSerial;

// Hands the library a device that forwards to a RecordingSerial the test
// keeps, so that what happened stays visible after the port is closed.
class Forward final : public platform::SerialDevice {
 public:
  explicit Forward(RecordingSerial& r) : r_(r) {}
  int Open(const std::string& path) override { return r_.Open(path); }
  void Close() override { r_.Close(); }
  bool IsOpen() const override { return r_.IsOpen(); }
  bool Configure(const platform::LineSettings& s) override { return r_.Configure(s); }
  bool Write(const std::uint8_t* d, std::size_t n) override { return r_.Write(d, n); }
  void DrainOutput() override { r_.DrainOutput(); }
  std::size_t Read(std::uint8_t* d, std::size_t n, int ms) override { return r_.Read(d, n, ms); }
  void DiscardInput() override { r_.DiscardInput(); }
  bool Gone() const override { return r_.Gone(); }
  bool SetDtr(bool on) override { return r_.SetDtr(on); }
  bool SetRts(bool on) override { return r_.SetRts(on); }
  bool GetModemLines(platform::ModemLines& l) override { return r_.GetModemLines(l); }
  bool SetBreak(bool on) override { return r_.SetBreak(on); }
  int UartType() override { return r_.UartType(); }
  bool CurrentSettings(platform::LineSettings& s) override { return r_.CurrentSettings(s); }
  std::size_t WriteSome(const std::uint8_t* d, std::size_t n) override { return r_.WriteSome(d, n); }
  int InputQueued() override { return r_.InputQueued(); }
  int OutputQueued() override { return r_.OutputQueued(); }
  bool SetLoopback(bool on) override { return r_.SetLoopback(on); }
  bool ReadLineErrorCounts(platform::LineErrorCounts& c) override { return r_.ReadLineErrorCounts(c); }

 private:
  // A plain reference, not ownership: destroying a Forward leaves the recording as it is, so
  // dev[n] can still be inspected after the library has dropped its device.
  RecordingSerial& r_;
};

// Fixture for the tests that need a library. Members are destroyed in reverse order of
// declaration, so lib goes first, while the devices, the ring memory and next_ that it refers to
// still exist. Keep lib declared last.
class Lib : public ::testing::Test {
 protected:
  // One recording device per port index; the rings' memory. Both outlive
  // the library, which closes what is still open when it ends.
  RecordingSerial dev[kMaxPorts];
  std::vector<std::uint8_t> rx[kMaxPorts], tx[kMaxPorts];
  int next_ = 0;
  // The device factory takes no port number and relies on the path function having run just before
  // it for the same port: naming port 2 stores 2 in next_, and the factory then wraps dev[2]. In
  // the other order a port would get the device of whichever port was named last.
  SerialLibrary lib{[this] { return std::make_unique<Forward>(dev[next_]); },
                    [this](int port) {
                      next_ = port;
                      return "/dev/ttyTEST" + std::to_string(port);
                    }};

  // Both vectors get 8 << kBufMax bytes, the largest ring a size code can ask for, whatever codes
  // are passed. The port must be closed, as an open one answers -15 to both setters.
  void Buffers(int port, int rxCode = kBuf2048, int txCode = kBuf64) {
    rx[port].assign(8u << kBufMax, 0);
    tx[port].assign(8u << kBufMax, 0);
    ASSERT_EQ(SerialSetRxBuffer(lib, port, rx[port].data(), rxCode), 0);
    ASSERT_EQ(SerialSetTxBuffer(lib, port, tx[port].data(), txCode), 0);
  }
  // A failed ASSERT in a helper returns from the helper alone. The test is then marked as failed
  // but its body carries on, so later failures may only be the result of this one.
  void Open(int port, int baud = kBaud4800) {
    Buffers(port);
    ASSERT_EQ(SerialOpen(lib, port, baud), 0);
  }
};

TEST(SerialTexts, ErrorTextsAndCodeNames) {
  // Zero and a positive value share one text, so a result that is a count or a byte reads as
  // success. The last code with its own text is -20; -21 and the lowest 16-bit value check that
  // everything tried below it gets the common fallback.
  struct Case {
    int code;
    const char* text;
  } cases[] = {
      {0, "No error.\r\n"},
      {5, "No error.\r\n"},
      {-1, "Timeout waiting for I/O.\r\n"},
      {-2, "Port not enabled.\r\n"},
      {-3, "No buffer available.\r\n"},
      {-4, "No such port.\r\n"},
      {-5, "Expecting 'S', 'C', or 'R' as 2nd argument.\r\n"},
      {-6, "Expecting 'A', 'C', or 'D' as 2nd argument.\r\n"},
      {-7, "Bad parity code.\r\n"},
      {-8, "Bad stop bits code.\r\n"},
      {-9, "Bad wordlength code.\r\n"},
      {-10, "Bad buffer size code.\r\n"},
      {-11, "Bad baud rate code.\r\n"},
      {-12, "LOOP_BACK test fails.\r\n"},
      {-13, "UART undefined.\r\n"},
      {-14, "Bad or missing UART.\r\n"},
      {-15, "Port already enabled.\r\n"},
      {-16, "ISR already in use\r\n"},
      {-17, "No such IRQ\r\n"},
      {-18, "ISR limit exceeded\r\n"},
      {-19, "Internal error\r\n"},
      {-20, "TX buffer is full\r\n"},
      {-21, "No such error code.\r\n"},
      {-32768, "No such error code.\r\n"},
  };
  for (const Case& c : cases) EXPECT_STREQ(SerialErrorText(c.code), c.text) << c.code;

  // Indexed by baud code, so it needs exactly kBaudMax + 1 entries: a code added to the library
  // without a string here would make the loop read past the end.
  const char* bauds[] = {"0", "300", "1200", "2400", "4800", "9600", "19200", "38400", "57600", "115200"};
  for (int i = 0; i <= kBaudMax; ++i) EXPECT_STREQ(SerialBaudName(i), bauds[i]);
  EXPECT_EQ(SerialBaudName(10), nullptr);
  EXPECT_EQ(SerialBaudName(-1), nullptr);
  EXPECT_STREQ(SerialUartName(0), "8250/16450");
  EXPECT_STREQ(SerialUartName(3), "16750");
  EXPECT_EQ(SerialUartName(4), nullptr);
}

TEST(SerialTexts, UartTypeFromTheDriversPortType) {
  // Driver numbers without a mapping of their own, such as -1, 5, 9 and 99, fall back to type 0
  // and give no error. In this table only 8 gives type 3, the one SerialUartName calls 16750.
  struct Case {
    int driver, type;
  } cases[] = {{-1, 0}, {0, 0}, {1, 0}, {2, 0}, {3, 1}, {4, 1}, {5, 0}, {6, 2},
               {7, 2},  {8, 3}, {9, 0}, {10, 1}, {11, 1}, {12, 1}, {14, 1}, {19, 1}, {99, 0}};
  for (const Case& c : cases) EXPECT_EQ(UartTypeFromDriver(c.driver), c.type) << c.driver;
}

TEST_F(Lib, PortChecksComeFirstAndInOrder) {
  // No such port: every operation that names one.
  std::uint8_t b[4] = {};
  // Port 4 is refused only because the library starts with four ports; SerialConfigureBoard can
  // raise the count and make it valid, as later tests do.
  for (int port : {-1, 4, 19, 20, 1000}) {
    EXPECT_EQ(SerialSetRxBuffer(lib, port, b, 0), -4) << port;
    EXPECT_EQ(SerialSetLine(lib, port, 0, 0, 3), -4) << port;
    EXPECT_EQ(SerialOpen(lib, port, kBaud4800), -4) << port;
    EXPECT_EQ(SerialClose(lib, port), -4) << port;
    EXPECT_EQ(SerialGetByte(lib, port, 0), -4) << port;
    EXPECT_EQ(SerialPutByte(lib, port, 'x'), -4) << port;
    // IRQ 99 is wrong as well and would give -17 on a valid closed port, so -4 shows that the port
    // number is judged first.
    EXPECT_EQ(SerialSetIrq(lib, port, 99), -4) << port;
    EXPECT_EQ(SerialReadRegister(lib, port, 3), -4) << port;
    // Detection has a single failure result: a port that does not exist and a port that is closed
    // both give -1, not the -4 and -2 used elsewhere.
    EXPECT_EQ(SerialDetectUart(lib, port, 0), -1) << port;
  }
  // A closed port: data path and line operations say "not enabled" before
  // looking at their other arguments.
  EXPECT_EQ(SerialGetByte(lib, 1, 0), -2);
  EXPECT_EQ(SerialPutBlock(lib, 1, b, 4), -2);
  // These arguments are wrong on purpose. On an open port 'X' gives -5 for DTR and a bad letter
  // gives -6 for break, while rate 99 would give -11; here the closed port hides all of them.
  EXPECT_EQ(SerialDtr(lib, 1, 'X'), -2);
  EXPECT_EQ(SerialBreak(lib, 1, 'X'), -2);
  EXPECT_EQ(SerialSetBaud(lib, 1, 99), -2);
  EXPECT_EQ(SerialFlowControl(lib, 1, 1), -2);
  EXPECT_EQ(SerialRxFlush(lib, 1), -2);
  EXPECT_EQ(SerialInfo(lib, 'V'), 98) << "no port needed";
  EXPECT_EQ(SerialDetectUart(lib, 1, 0), -1) << "closed port";

  // An open port refuses configuration.
  Open(0);
  EXPECT_EQ(SerialOpen(lib, 0, kBaud4800), -15);
  EXPECT_EQ(SerialSetRxBuffer(lib, 0, b, 0), -15);
  EXPECT_EQ(SerialSetTxBuffer(lib, 0, b, 0), -15);
  EXPECT_EQ(SerialSetBase(lib, 0, 0x100), -15);
  EXPECT_EQ(SerialSetIrq(lib, 0, 99), -15) << "enabled is checked before the IRQ";
  EXPECT_EQ(SerialSetLine(lib, 0, 0, 0, 3), 0) << "line settings change on an open port";
  EXPECT_EQ(SerialClose(lib, 0), 0);
  EXPECT_EQ(SerialClose(lib, 0), -2);
}

TEST_F(Lib, CodesOutOfRangeGetTheirErrorResult) {
  struct Line {
    // The rows with several bad values fix the order of the checks: {8, 2, 4} is wrong in all
    // three and reports parity (-7), {0, 2, 4} reports stop bits (-8). Port 2 is closed, which
    // SerialSetLine accepts.
    int parity, stop, word, result;
  } lines[] = {{0, 0, 3, 0},   {7, 1, 0, 0},   {8, 0, 3, -7},  {-1, 0, 3, -7}, {0, 2, 3, -8},
               {0, -1, 3, -8}, {0, 0, 4, -9},  {0, 0, -1, -9}, {8, 2, 4, -7},  {0, 2, 4, -8}};
  for (const Line& l : lines)
    EXPECT_EQ(SerialSetLine(lib, 2, l.parity, l.stop, l.word), l.result) << l.parity << l.stop << l.word;
  EXPECT_EQ(SerialSetIrq(lib, 2, 16), -17);
  EXPECT_EQ(SerialSetIrq(lib, 2, -1), -17);
  EXPECT_EQ(SerialSetIrq(lib, 2, 15), 0);

  Open(0);
  for (int baud : {10, 0xFE, 0xFF, -1, 100000}) EXPECT_EQ(SerialSetBaud(lib, 0, baud), -11) << baud;
  EXPECT_EQ(SerialDtr(lib, 0, 'X'), -5);
  EXPECT_EQ(SerialRts(lib, 0, 0), -5);
  EXPECT_EQ(SerialBreak(lib, 0, 'S'), -6);
  // Letters are case-sensitive here, unlike those of SerialDtr and SerialBreak. 256 + 'V' would
  // turn into 'V' and answer 98 if the argument were cut to a byte. The int{} casts give the
  // braced list one element type, which the loop needs.
  for (int letter : {int{'v'}, int{'x'}, 0, int{'D'}, 256 + 'V'}) EXPECT_EQ(SerialInfo(lib, letter), -1) << letter;
  // Register numbers run from 0 to 7. Outside that range the answer is 0, which a caller cannot
  // tell from a register that really reads 0.
  EXPECT_EQ(SerialReadRegister(lib, 0, 8), 0);
  EXPECT_EQ(SerialReadRegister(lib, 0, -1), 0);
}

TEST_F(Lib, RingSizeCodes) {
  // Eight bytes stand behind ring sizes far larger than that. This works only because the port is
  // never opened: assigning a ring records pointer and size and must not touch the memory.
  std::uint8_t mem[8] = {};
  for (int code = 0; code <= kBufMax; ++code) {
    ASSERT_EQ(SerialSetRxBuffer(lib, 1, mem, code), 0);
    const SerialRing* r = SerialRingOf(lib, 1, false);
    EXPECT_EQ(r->Size, 8u << code);
    // Sizes are powers of two, so Size - 1 has every lower bit set and an index wraps with a
    // single AND: code 3 gives size 64 and mask 63.
    EXPECT_EQ(r->Mask, (8u << code) - 1);
  }
  std::uint8_t other[8] = {};
  for (int bad : {13, 14, -1, 255}) {
    // Assigning a valid 16-byte ring first puts every round in the same state, so the size and
    // buffer checked below come from this bad code and not from the one before.
    EXPECT_EQ(SerialSetTxBuffer(lib, 1, mem, kBuf16), 0);
    EXPECT_EQ(SerialSetTxBuffer(lib, 1, other, bad), -10) << bad;
    const SerialRing* t = SerialRingOf(lib, 1, true);
    EXPECT_EQ(t->Size, 16u) << "the ring keeps its size";
    EXPECT_EQ(t->Buffer, other) << "the buffer is recorded all the same";
  }
  EXPECT_EQ(SerialRingOf(lib, 20, false), nullptr);
}

TEST_F(Lib, SerialOpenChecksInOrder) {
  // IRQ lines: COM1 and COM3 share IRQ 4, COM2 and COM4 IRQ 3.
  Open(0);
  Buffers(2);
  // Port 2 has rings and a valid rate, so the shared IRQ line is the only thing that can stop it.
  EXPECT_EQ(SerialOpen(lib, 2, kBaud4800), -16);
  Open(1);
  Buffers(3);
  EXPECT_EQ(SerialOpen(lib, 3, kBaud4800), -16);
  ASSERT_EQ(SerialSetIrq(lib, 2, 5), 0);
  ASSERT_EQ(SerialSetIrq(lib, 3, 7), 0);
  EXPECT_EQ(SerialOpen(lib, 2, kBaud4800), 0);
  EXPECT_EQ(SerialOpen(lib, 3, kBaud4800), 0);

  // All four interrupt slots taken: a fifth port gets -18, even before its
  // missing base address and buffers are looked at.
  ASSERT_EQ(SerialConfigureBoard(lib, 8, 8, 0, 0), 0);
  EXPECT_EQ(SerialOpen(lib, 4, kBaud4800), -18);
  // A free IRQ line of its own does not help port 4: slots are counted apart from lines, so the
  // answer stays -18 until another port closes.
  ASSERT_EQ(SerialSetIrq(lib, 4, 9), 0);
  EXPECT_EQ(SerialOpen(lib, 4, kBaud4800), -18);
  ASSERT_EQ(SerialClose(lib, 3), 0);
  EXPECT_EQ(SerialOpen(lib, 4, kBaud4800), -13) << "base address 0";
  // SerialSetBase returns the address it replaces. The 0 here is the old base address, not a
  // success code, so a second call would answer 0x2A0.
  EXPECT_EQ(SerialSetBase(lib, 4, 0x2A0), 0) << "the previous address";
  EXPECT_EQ(SerialOpen(lib, 4, kBaud4800), -3) << "no buffers";
  Buffers(4);
  dev[4].openResult = ENOENT;
  EXPECT_EQ(SerialOpen(lib, 4, kBaud4800), -14) << "the device does not open";
  dev[4].openResult = 0;
  // Three ports are open, so one slot is left. A failed open that kept its slot would turn the
  // next call into -18, and one that kept IRQ 9 would turn it into -16.
  EXPECT_EQ(SerialOpen(lib, 4, 10), -11);
  EXPECT_FALSE(dev[4].IsOpen()) << "a failed open leaves nothing open";
  EXPECT_EQ(SerialOpen(lib, 4, kBaud9600), 0) << "and took no slot or IRQ";
  EXPECT_EQ(dev[4].settings.speed, 9600u);

  // Closing gives the IRQ line back.
  ASSERT_EQ(SerialClose(lib, 0), 0);
  // Closing forgot the rings of port 0, so without this the open below would stop at -3 and say
  // nothing about the IRQ line.
  Buffers(0);
  ASSERT_EQ(SerialSetIrq(lib, 2, 5), -15);
  EXPECT_EQ(SerialOpen(lib, 0, kBaud4800), 0);
}

TEST_F(Lib, BoardPortsShareOneInterrupt) {
  EXPECT_EQ(SerialConfigureBoard(lib, 21, 4, 0x2BF, 1), -4);
  // The second number may not exceed the first: 9 of 8 ports is refused, while 8 of 8 is accepted
  // in the test above.
  EXPECT_EQ(SerialConfigureBoard(lib, 8, 9, 0x2BF, 1), -4);
  EXPECT_EQ(SerialOpen(lib, 4, kBaud4800), -4) << "a refused board set-up changes nothing";
  ASSERT_EQ(SerialConfigureBoard(lib, 8, 4, 0x2BF, 1), 0);
  // Ports 0 to 3 get IRQs 2 to 5 and fill the four slots. Ports 4 to 7 belong to the board and get
  // only a base address, 0x2A0, 0x2A8, 0x2B0 and 0x2B8, one UART's eight registers apart. They all
  // open, where a fifth separate port would get -18.
  for (int port = 0; port < 8; ++port) {
    if (port >= 4) {
      ASSERT_EQ(SerialSetBase(lib, port, 0x2A0 + 8 * (port - 4)), 0);
    }
    if (port < 4) {
      ASSERT_EQ(SerialSetIrq(lib, port, 2 + port), 0);
    }
    Open(port);
  }
  EXPECT_EQ(SerialRxCount(lib, 7), 0);
  // Port 7 is still open when the count falls to 4. The port number is checked before the enabled
  // state, so the answer changes from a byte count to -4, not to -2.
  EXPECT_EQ(SerialConfigureBoard(lib, 4, 4, 0, 3), 0);
  EXPECT_EQ(SerialRxCount(lib, 7), -4) << "the port count shrank";
}

TEST_F(Lib, SpeedAndCharacterFrameReachTheDevice) {
  Open(0, kBaud57600);
  EXPECT_EQ(dev[0].settings.speed, 57600u);
  EXPECT_EQ(dev[0].settings.dataBits, 8);
  EXPECT_EQ(SerialReadDivisor(lib, 0), 2);
  struct Case {
    int parity, stop, word;
    platform::Parity p;
    int stopBits, dataBits;
    // The line control value is built from the codes: word length in bits 0-1, stop bits in bit 2,
    // parity in bits 3-5. Odd, 2 stop bits and 7 data bits give 8 + 4 + 2 = 0x0E. Parity code 2
    // has its enable bit clear, so the device gets no parity although the register still shows the
    // code, 0x13.
    int lcr;
  } cases[] = {{kParityNone, kStopBits1, kWordLength8, platform::Parity::None, 1, 8, 0x03},
               {kParityOdd, kStopBits2, kWordLength7, platform::Parity::Odd, 2, 7, 0x0E},
               {kParityEven, kStopBits1, kWordLength5, platform::Parity::Even, 1, 5, 0x18},
               {kParityMark, kStopBits1, kWordLength6, platform::Parity::Mark, 1, 6, 0x29},
               {kParitySpace, kStopBits1, kWordLength8, platform::Parity::Space, 1, 8, 0x3B},
               {2, kStopBits1, kWordLength8, platform::Parity::None, 1, 8, 0x13}};
  for (const Case& c : cases) {
    ASSERT_EQ(SerialSetLine(lib, 0, c.parity, c.stop, c.word), 0);
    EXPECT_EQ(dev[0].settings.parity, c.p) << c.parity;
    EXPECT_EQ(dev[0].settings.stopBits, c.stopBits);
    EXPECT_EQ(dev[0].settings.dataBits, c.dataBits);
    EXPECT_EQ(dev[0].settings.speed, 57600u) << "the speed stays";
    EXPECT_EQ(SerialReadRegister(lib, 0, 3), c.lcr);
  }
  ASSERT_EQ(SerialSetLine(lib, 0, 0, 0, 3), 0);
  // Every divisor is 115200 / bit/s, for example 115200 / 300 = 384.
  struct Baud {
    int code;
    std::uint32_t bps;
    int divisor;
  } bauds[] = {{1, 300, 384}, {2, 1200, 96}, {3, 2400, 48}, {4, 4800, 24}, {5, 9600, 12},
               {6, 19200, 6}, {7, 38400, 3}, {8, 57600, 2}, {9, 115200, 1}};
  for (const Baud& b : bauds) {
    ASSERT_EQ(SerialSetBaud(lib, 0, b.code), 0) << b.code;
    EXPECT_EQ(dev[0].settings.speed, b.bps);
    EXPECT_EQ(SerialReadDivisor(lib, 0), b.divisor);
  }
  // Baud code 0 follows the custom divisor, to the nearest whole bit/s.
  ASSERT_EQ(SerialSetBaud(lib, 0, kBaudCustom), 0);
  EXPECT_EQ(dev[0].settings.speed, 28800u) << "divisor 4 by default";
  EXPECT_EQ(SerialReadDivisor(lib, 0), 4);
  // Speeds are 115200 / divisor, rounded: 7 gives 16457.14 and so 16457, 1047 gives 110.03 and so
  // 110. Divisor 0 behaves like 65536, and both it and 0xFFFF give 1.76, rounded to 2.
  struct Custom {
    int divisor;
    std::uint32_t bps;
  } customs[] = {{3, 38400}, {5, 23040}, {7, 16457}, {1047, 110}, {0, 2}, {0xFFFF, 2}, {4, 28800}};
  int previous = 4;
  for (const Custom& c : customs) {
    // The call returns the divisor it replaces as a signed 16-bit value, so after 0xFFFF the next
    // call answers -1. The divisor belongs to the library, not to a port, and a port takes it over
    // only when its rate is next set to code 0.
    EXPECT_EQ(SerialSetCustomDivisor(lib, c.divisor), static_cast<std::int16_t>(previous));
    previous = c.divisor;
    ASSERT_EQ(SerialSetBaud(lib, 0, kBaudCustom), 0) << c.divisor;
    EXPECT_EQ(dev[0].settings.speed, c.bps) << c.divisor;
    EXPECT_EQ(SerialReadDivisor(lib, 0), static_cast<std::int16_t>(c.divisor)) << "the divisor, not 115200 / bit/s";
    EXPECT_EQ(SerialSetBaud(lib, 0, kBaud9600), 0);
    EXPECT_EQ(dev[0].settings.speed, 9600u) << "code 5 keeps its divisor";
  }
  // A speed the device refuses gives -11 and the port keeps its speed.
  EXPECT_EQ(SerialSetCustomDivisor(lib, 5), 4);
  dev[0].configureResult = false;
  EXPECT_EQ(SerialSetBaud(lib, 0, kBaudCustom), -11);
  EXPECT_EQ(dev[0].settings.speed, 9600u);
  // 12 is 115200 / 9600. The divisor read back belongs to the last speed the device accepted, so
  // the refused 5 must not show up here.
  EXPECT_EQ(SerialReadDivisor(lib, 0), 12);
  dev[0].configureResult = true;

  // Code 0 at open, with the default divisor and a custom one.
  ASSERT_EQ(SerialSetCustomDivisor(lib, 4), 5);
  Open(1, kBaudCustom);
  EXPECT_EQ(dev[1].settings.speed, 28800u);
  // Open assigns the rings again, which a port that is still open would refuse with -15.
  ASSERT_EQ(SerialClose(lib, 1), 0);
  ASSERT_EQ(SerialSetCustomDivisor(lib, 5), 4);
  Open(1, kBaudCustom);
  EXPECT_EQ(dev[1].settings.speed, 23040u);
  EXPECT_EQ(SerialReadDivisor(lib, 1), 5);
}

// A port opened again after a close needs its rings assigned again: both.
TEST_F(Lib, RingsAreForgottenAtClose) {
  Open(0);
  ASSERT_EQ(SerialClose(lib, 0), 0);
  EXPECT_EQ(SerialRingOf(lib, 0, false)->Buffer, nullptr);
  EXPECT_EQ(SerialRingOf(lib, 0, true)->Buffer, nullptr);
  // Counting events is stricter than asking IsOpen: an open that was quickly undone would leave
  // the device closed but still add to the record.
  const std::size_t opens = dev[0].events.size();
  EXPECT_EQ(SerialOpen(lib, 0, kBaud4800), -3);
  ASSERT_EQ(SerialSetRxBuffer(lib, 0, rx[0].data(), kBuf2048), 0);
  EXPECT_EQ(SerialOpen(lib, 0, kBaud4800), -3) << "the transmit ring is still missing";
  EXPECT_EQ(dev[0].events.size(), opens) << "the device was not touched";
  EXPECT_FALSE(dev[0].IsOpen());
  ASSERT_EQ(SerialSetTxBuffer(lib, 0, tx[0].data(), kBuf64), 0);
  EXPECT_EQ(SerialOpen(lib, 0, kBaud4800), 0);
}

TEST_F(Lib, BaudKeepLeavesTheLineAlone) {
  Buffers(1);
  ASSERT_EQ(SerialOpen(lib, 1, kBaudKeep), 0);
  for (const RecordingSerial::Event& e : dev[1].events)
    EXPECT_NE(e.call, RecordingSerial::Call::Configure) << "no line settings written";
  // 115200 / 4800 = 24, worked out from the speed the device reports, since no rate was ever given
  // to the library.
  EXPECT_EQ(SerialReadDivisor(lib, 1), 24) << "the device's speed as it was (4800)";
}

TEST_F(Lib, DtrAndRtsLinesAndTheirRestore) {
  dev[0].dtr = true;  // the lines as the device had them before the open
  dev[0].rts = false;
  Open(0);
  // The modem control register carries DTR in bit 0, RTS in bit 1 and OUT2 in bit 3, so 1 + 0 + 8
  // = 0x09.
  EXPECT_EQ(SerialReadRegister(lib, 0, 4), 0x09) << "DTR kept, RTS kept low, OUT2 on";
  // The rows are one sequence, each starting from the lines the previous one left. 'S' raises, 'C'
  // lowers and 'R' answers the register bit, 1 for DTR and 2 for RTS, or 0 when low. 'W' raises
  // its own line and drops the other: from both high, DTR 'W' leaves RTS low. A letter that is
  // refused changes neither line.
  struct Step {
    bool dtr;  // SerialDtr, else SerialRts
    int letter, result;
    bool dtrAfter, rtsAfter;
  } steps[] = {{true, 'C', 0, false, false}, {true, 'R', 0, false, false}, {false, 's', 0, false, true},
               {false, 'r', 2, false, true}, {true, 'S', 0, true, true},   {true, 'r', 1, true, true},
               {true, 'W', 0, true, false},  {false, 'R', 0, true, false}, {false, 'W', 0, false, true},
               {true, 'x', -5, false, true}, {false, '?', -5, false, true}};
  for (const Step& s : steps) {
    EXPECT_EQ(s.dtr ? SerialDtr(lib, 0, s.letter) : SerialRts(lib, 0, s.letter), s.result)
        << (s.dtr ? "DTR " : "RTS ") << static_cast<char>(s.letter);
    EXPECT_EQ(dev[0].dtr, s.dtrAfter) << static_cast<char>(s.letter);
    EXPECT_EQ(dev[0].rts, s.rtsAfter) << static_cast<char>(s.letter);
  }
  // The last step left DTR low and RTS high, the opposite of the state before the open, so both
  // lines must move for the restore to pass.
  ASSERT_EQ(SerialClose(lib, 0), 0);
  EXPECT_TRUE(dev[0].dtr) << "DTR back as before the open";
  EXPECT_FALSE(dev[0].rts);
  EXPECT_FALSE(dev[0].IsOpen());
}

TEST_F(Lib, LinesOnADeviceWithoutModemLines) {
  dev[0].hasModemLines = false;  // as a pseudo-terminal: ENOTTY
  Open(0);
  EXPECT_EQ(SerialDtr(lib, 0, 'C'), 0);
  // The device cannot report its lines, so the answers come from what the library last set: 0
  // after 'C' here, and 2 once RTS is raised below.
  EXPECT_EQ(SerialDtr(lib, 0, 'R'), 0);
  EXPECT_EQ(SerialRts(lib, 0, 'S'), 0);
  EXPECT_EQ(SerialRts(lib, 0, 'R'), 2);
  // 0xB0 is CTS 0x10 + DSR 0x20 + DCD 0x80, with the ring indicator 0x40 left out. Code that waits
  // for CTS therefore does not hang on such a device.
  EXPECT_EQ(SerialModemStatus(lib, 0, 0xFF), 0xB0) << "a peer that is ready";
  EXPECT_EQ(SerialCts(lib, 0), 0x10);
  EXPECT_EQ(SerialRi(lib, 0), 0);
}

TEST_F(Lib, ModemStatusAndBreak) {
  Open(0);
  struct Case {
    bool cts, dsr, ri, dcd;
    int msr;
  } cases[] = {{false, false, false, false, 0x00}, {true, false, false, false, 0x10}, {false, true, false, false, 0x20},
               {false, false, true, false, 0x40},  {false, false, false, true, 0x80}, {true, true, true, true, 0xF0}};
  for (const Case& c : cases) {
    dev[0].lines.cts = c.cts;
    dev[0].lines.dsr = c.dsr;
    dev[0].lines.ri = c.ri;
    dev[0].lines.dcd = c.dcd;
    // The full mask also covers the low four bits, which on a real UART flag line changes. They
    // stay 0 here although the lines change from case to case.
    EXPECT_EQ(SerialModemStatus(lib, 0, 0xFF), c.msr);
    EXPECT_EQ(SerialModemStatus(lib, 0, 0x30), c.msr & 0x30);
    EXPECT_EQ(SerialCts(lib, 0), c.msr & 0x10);
    EXPECT_EQ(SerialDsr(lib, 0), c.msr & 0x20);
    EXPECT_EQ(SerialRi(lib, 0), c.msr & 0x40);
    EXPECT_EQ(SerialDcd(lib, 0), c.msr & 0x80);
    EXPECT_EQ(SerialReadRegister(lib, 0, 6), c.msr);
  }
  EXPECT_EQ(SerialBreak(lib, 0, 'A'), 0);
  EXPECT_TRUE(dev[0].breakOn);
  EXPECT_EQ(SerialReadRegister(lib, 0, 3) & 0x40, 0x40);
  EXPECT_EQ(SerialBreak(lib, 0, 'c'), 0);
  EXPECT_FALSE(dev[0].breakOn);
  // The break is switched on again so that the close has one to end.
  EXPECT_EQ(SerialBreak(lib, 0, 'a'), 0);
  ASSERT_EQ(SerialClose(lib, 0), 0);
  EXPECT_FALSE(dev[0].breakOn) << "a break does not outlive the port";
  Open(0);
  EXPECT_EQ(SerialBreak(lib, 0, 'D'), 0) << "no break received";
}

// Line errors and breaks come from the driver's counts: a count that grew
// since the last reading sets its bit once.
TEST_F(Lib, LineErrorBitsFromTheDriversCounts) {
  using Counts = platform::LineErrorCounts;
  RecordingSerial& d = dev[0];
  d.errorCounts = {4, 1, 2, 9, 3};  // counted before the open
  Open(0);
  EXPECT_EQ(SerialLineStatus(lib, 0) & 0x1E, 0) << "errors from before the open are not the port's";

  struct Case {
    // A pointer to member lets one loop raise each count in turn. Overrun and bufferOverrun share
    // bit 0x02, so five counts map to four bits, together the mask 0x1E.
    std::uint32_t Counts::*count;
    int bit;
  } cases[] = {{&Counts::overrun, 0x02}, {&Counts::bufferOverrun, 0x02}, {&Counts::parity, 0x04},
               {&Counts::frame, 0x08},   {&Counts::brk, 0x10}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bit);
    ++(d.errorCounts.*c.count);
    // An error is held in two places. Reading register 5 clears the register's view but stores the
    // bit for SerialLineStatus, so each of the two reports it once.
    EXPECT_EQ(SerialReadRegister(lib, 0, 5) & 0x1E, c.bit);
    EXPECT_EQ(SerialReadRegister(lib, 0, 5) & 0x1E, 0) << "reading the register clears it";
    EXPECT_EQ(SerialLineStatus(lib, 0) & 0x1E, c.bit) << "and it was collected for SerialLineStatus";
    EXPECT_EQ(SerialLineStatus(lib, 0) & 0x1E, 0) << "which clears it";
    d.errorCounts.*c.count += 5;
    EXPECT_EQ(SerialLineStatus(lib, 0) & 0x1E, c.bit) << "several at once";
  }
  d.errorCounts.frame += 1;
  d.errorCounts.brk += 1;
  d.errorCounts.overrun += 1;
  // Framing 0x08 + break 0x10 + overrun 0x02 = 0x1A: errors of different kinds arrive together in
  // one reading.
  EXPECT_EQ(SerialLineStatus(lib, 0) & 0x1E, 0x1A);

  // 'D' answers the break alone and leaves the other bits it found.
  d.errorCounts.brk += 1;
  d.errorCounts.parity += 1;
  EXPECT_EQ(SerialBreak(lib, 0, 'D'), 0x10);
  EXPECT_EQ(SerialBreak(lib, 0, 'd'), 0) << "forgotten";
  EXPECT_EQ(SerialLineStatus(lib, 0) & 0x1E, 0x04);
  d.errorCounts.brk += 1;
  EXPECT_EQ(SerialLineStatus(lib, 0) & 0x1E, 0x10);
  EXPECT_EQ(SerialBreak(lib, 0, 'D'), 0) << "SerialLineStatus forgot the break too";

  // A count that went back (the driver was reset) is no error; counts wrap.
  d.errorCounts = {0, 0, 0, 0, 0};
  EXPECT_EQ(SerialLineStatus(lib, 0) & 0x1E, 0) << "all went back to 0";
  // Both steps fit a 32-bit difference read as signed: 0xFFFFFFFF - 0 is -1, no growth, and 0 -
  // 0xFFFFFFFF is 1, one more error. The remembered count must follow a step back too, otherwise
  // the return to 0 below would look like no change.
  d.errorCounts.frame = 0xFFFFFFFFu;
  EXPECT_EQ(SerialLineStatus(lib, 0) & 0x1E, 0) << "0 to 0xFFFFFFFF: went back, not 4 billion errors";
  d.errorCounts.frame = 0;
  EXPECT_EQ(SerialLineStatus(lib, 0) & 0x1E, 0x08) << "0xFFFFFFFF to 0 is one more";

  // The counts are read when the status is asked for, not as bytes move.
  const int reads = d.errorCountReads;
  d.errorCounts.brk += 1;
  d.Feed("abc");
  EXPECT_EQ(SerialRxCount(lib, 0), 3);
  EXPECT_EQ(SerialGetByte(lib, 0, 0), 'a');
  EXPECT_EQ(SerialPutByte(lib, 0, 'x'), 0);
  EXPECT_EQ(SerialDelay(lib, 1), 0);
  EXPECT_EQ(d.errorCountReads, reads);
  EXPECT_EQ(SerialBreak(lib, 0, 'D'), 0x10);
  // One question costs one reading of the driver's counts.
  EXPECT_EQ(d.errorCountReads, reads + 1);

  // A device without counts (a pseudo-terminal) never shows these bits.
  RecordingSerial& none = dev[1];
  none.hasErrorCounts = false;
  Open(1);
  // The counts are raised although the device claims to have none, so a library that ignored the
  // missing support would show break and parity bits below.
  none.errorCounts.brk = 5;
  none.errorCounts.parity = 5;
  EXPECT_EQ(SerialLineStatus(lib, 1) & 0x1E, 0);
  EXPECT_EQ(SerialBreak(lib, 1, 'D'), 0);
  EXPECT_EQ(SerialReadRegister(lib, 1, 5) & 0x1E, 0);
}

TEST_F(Lib, DetectUartFromTheDriver) {
  Open(0);
  // The type depends on the trigger as well as the driver: type 4 with a trigger level gives 1,
  // but with kFifoOff gives 0. The top two bits of register 2 read 0xC0 when a FIFO is in use and
  // 0 otherwise.
  struct Case {
    int driver, trigger, type, iirFifo;
  } cases[] = {{4, kTrigger14, 1, 0xC0}, {8, kTrigger1, 3, 0xC0}, {7, kTrigger8, 2, 0xC0},
               {2, kTrigger4, 0, 0},     {-1, kTrigger14, 0, 0},  {4, kFifoOff, 0, 0}};
  for (const Case& c : cases) {
    dev[0].uartType = c.driver;
    EXPECT_EQ(SerialDetectUart(lib, 0, c.trigger), c.type) << c.driver << " " << c.trigger;
    EXPECT_EQ(SerialReadRegister(lib, 0, 2) & 0xC0, c.iirFifo);
  }
}

TEST_F(Lib, ReceiveRingTakesNoMoreThanItsRoom) {
  Open(0);  // 2048-byte receive ring
  std::string sent;
  // Multiples of 7 run through all 256 byte values before repeating, which exposes lost or swapped
  // bytes. Half of them are 0x80 or more, so a byte returned with its sign extended would fail the
  // check for negative results below.
  for (int i = 0; i < 3000; ++i) sent.push_back(static_cast<char>(i * 7));
  dev[0].Feed(sent);
  // One place in the ring stays free so that full and empty differ: 2048 - 1 = 2047 bytes are
  // taken and 3000 - 2047 = 953 stay behind. The gets below must fetch those as room appears,
  // since nothing else is called.
  EXPECT_EQ(SerialRxCount(lib, 0), 2047);
  EXPECT_EQ(dev[0].PendingInput(), 953u) << "the rest waits in the device";
  std::string got;
  for (int i = 0; i < 3000; ++i) {
    std::int16_t b = SerialGetByte(lib, 0, 0);
    ASSERT_GE(b, 0) << i;
    got.push_back(static_cast<char>(b));
  }
  EXPECT_EQ(got, sent) << "nothing lost, nothing overwritten";
  EXPECT_EQ(SerialGetByte(lib, 0, 0), -1);
  EXPECT_GT(SerialInfo(lib, 'R'), 0);
}

TEST_F(Lib, FlowControlMarks) {
  Buffers(0, kBuf64);
  ASSERT_EQ(SerialOpen(lib, 0, kBaud4800), 0);
  // The marks sit at 32 and Size - 32, which for 64 bytes is the same number, leaving no distance
  // between dropping and raising RTS.
  EXPECT_EQ(SerialFlowControl(lib, 0, 1), -10) << "a 64-byte ring is too small";
  ASSERT_EQ(SerialClose(lib, 0), 0);
  Buffers(0, kBuf2048);
  // Opening keeps RTS as it finds it, so it must be high beforehand for the drop to be seen.
  dev[0].rts = true;
  ASSERT_EQ(SerialOpen(lib, 0, kBaud4800), 0);
  ASSERT_EQ(SerialFlowControl(lib, 0, 0), 0);
  const SerialRing* r = SerialRingOf(lib, 0, false);
  const SerialRing* t = SerialRingOf(lib, 0, true);
  EXPECT_EQ(r->LowWater, 32);
  EXPECT_EQ(r->HighWater, 2016);
  EXPECT_EQ(t->LowWater, 0xFFFF);
  EXPECT_EQ(t->HighWater, 0xFFFF);

  dev[0].Feed(std::string(2015, 'a'));
  EXPECT_EQ(SerialRxCount(lib, 0), 2015);
  EXPECT_TRUE(dev[0].rts);
  dev[0].Feed("b");
  EXPECT_EQ(SerialRxCount(lib, 0), 2016);
  EXPECT_FALSE(dev[0].rts) << "RTS drops at Size - 32";
  EXPECT_EQ(SerialInfo(lib, 'd'), 1);
  // Dropping and raising use different marks, so RTS stays low all the way from 2016 down to 32
  // and does not flicker around one level. The loop ends with 32 bytes waiting, and the single get
  // after it is the one that raises the line.
  while (SerialRxCount(lib, 0) > 32) {
    ASSERT_EQ(SerialGetByte(lib, 0, 0), 'a');
    ASSERT_FALSE(dev[0].rts) << SerialRxCount(lib, 0);
  }
  EXPECT_EQ(SerialGetByte(lib, 0, 0), 'a');
  EXPECT_TRUE(dev[0].rts) << "RTS rises when a get finds 32 waiting";
  EXPECT_EQ(SerialInfo(lib, 'r'), 1);
  EXPECT_EQ(SerialInfo(lib, 'd'), 1);

  ASSERT_EQ(SerialFlowControl(lib, 0, -1), 0);
  EXPECT_EQ(r->LowWater, 0);
  EXPECT_EQ(r->HighWater, 0);
  EXPECT_EQ(t->HighWater, 0);
}

// The transmit ring holds Size - 1 bytes while sending is held back,
// whether by CTS under flow control or by a device queue that is full.
TEST_F(Lib, TransmitRingFullRuleWithSendingHeldBack) {
  for (bool byCts : {true, false}) {
    SCOPED_TRACE(byCts ? "CTS low" : "device queue full");
    RecordingSerial& d = dev[0];
    d.written.clear();
    d.lines.cts = !byCts;
    // The largest size_t means unlimited room, leaving CTS as the only brake; in the other pass
    // the room is 0 and CTS is high.
    d.writeRoom = byCts ? static_cast<std::size_t>(-1) : 0;
    Buffers(0, kBuf2048, kBuf8);
    ASSERT_EQ(SerialOpen(lib, 0, kBaud4800), 0);
    if (byCts) {
      ASSERT_EQ(SerialFlowControl(lib, 0, 1), 0);
    }
    // An 8-byte ring takes seven bytes, '0' to '6', and the eighth put fails at once with -20.
    for (int i = 0; i < 7; ++i) ASSERT_EQ(SerialPutByte(lib, 0, '0' + i), 0) << i;
    EXPECT_EQ(SerialPutByte(lib, 0, '7'), -20);
    EXPECT_EQ(SerialTxCount(lib, 0), 7);
    EXPECT_EQ(d.written, "");
    if (byCts) {
      // Every put met the same low CTS, yet the counter rose once: it counts the start of a stall,
      // not the attempts made during it.
      EXPECT_EQ(SerialInfo(lib, 'c'), 1) << "one stall";
    }

    // Sending resumes at the next kick.
    d.lines.cts = true;
    d.writeRoom = 4;
    EXPECT_EQ(SerialKick(lib, 0), 0);
    EXPECT_EQ(d.written, "0123");
    EXPECT_EQ(SerialTxCount(lib, 0), 3);
    d.writeRoom = 100;
    const std::uint8_t block[] = {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 'j'};
    d.writeRoom = 0;
    // Three bytes, "456", are still queued, so 7 - 3 = 4 of the ten fit. The result is the number
    // taken, not an error.
    EXPECT_EQ(SerialPutBlock(lib, 0, block, 10), 4) << "stops at the first byte that does not fit";
    EXPECT_EQ(SerialTxFlush(lib, 0), 0);
    EXPECT_EQ(SerialTxCount(lib, 0), 0);
    d.writeRoom = 100;
    EXPECT_EQ(SerialKick(lib, 0), 0);
    EXPECT_EQ(d.written, "0123") << "flushed bytes are never sent";
    // With nothing held back, a put sends straight away and needs no kick.
    EXPECT_EQ(SerialPutBlock(lib, 0, block, 3), 3);
    EXPECT_EQ(d.written, "0123abc");
    ASSERT_EQ(SerialClose(lib, 0), 0);
  }
}

// Under flow control the device's own output queue gets at most 64 bytes,
// so that CTS going low stops the line soon; without it, all it takes.
TEST_F(Lib, FlowControlKeepsTheDeviceQueueShort) {
  dev[0].lines.cts = true;
  Open(0);
  ASSERT_EQ(SerialFlowControl(lib, 0, 1), 0);
  std::uint8_t block[40];
  for (int i = 0; i < 40; ++i) block[i] = static_cast<std::uint8_t>('a' + i % 26);
  dev[0].outputQueued = 64;
  EXPECT_EQ(SerialPutBlock(lib, 0, block, 40), 40);
  EXPECT_EQ(dev[0].written.size(), 0u);
  dev[0].outputQueued = 30;
  EXPECT_EQ(SerialKick(lib, 0), 0);
  // 64 - 30 = 34 bytes may go out, leaving 40 - 34 = 6 in the ring.
  EXPECT_EQ(dev[0].written.size(), 34u);
  const SerialRing* t = SerialRingOf(lib, 0, true);
  // Read from the ring directly because SerialTxCount itself sends what it can first, as the check
  // below relies on. The mask keeps the difference right after Tail has wrapped past Head.
  EXPECT_EQ((t->Tail - t->Head) & t->Mask, 6) << "the rest waits for room";
  dev[0].outputQueued = 0;
  EXPECT_EQ(SerialTxCount(lib, 0), 0);
  EXPECT_EQ(dev[0].written, std::string(reinterpret_cast<char*>(block), 40));

  ASSERT_EQ(SerialFlowControl(lib, 0, -1), 0);
  dev[0].outputQueued = 1000;
  EXPECT_EQ(SerialPutBlock(lib, 0, block, 40), 40);
  EXPECT_EQ(dev[0].written.size(), 80u);
}

TEST_F(Lib, PushBackAndFlushes) {
  Open(0);
  dev[0].Feed("xyz");
  // Push back has room for one byte, which SerialGetByte hands out ahead of the ring: 0x1FF is cut
  // to 0xFF and comes before 'x'.
  EXPECT_EQ(SerialPushBack(lib, 0, '1'), 0);
  EXPECT_EQ(SerialPushBack(lib, 0, 0x1FF), 0) << "a second push back replaces the first; a byte is 8 bits";
  EXPECT_EQ(SerialGetByte(lib, 0, 0), 0xFF);
  EXPECT_EQ(SerialGetByte(lib, 0, 0), 'x');
  EXPECT_EQ(SerialRxCount(lib, 0), 2) << "a pushed-back byte is not counted";
  EXPECT_EQ(SerialPushBack(lib, 0, 'q'), 0);
  dev[0].Feed("late");
  EXPECT_EQ(SerialRxFlush(lib, 0), 0);
  EXPECT_EQ(SerialRxCount(lib, 0), 0);
  EXPECT_EQ(SerialGetByte(lib, 0, 0), -1) << "the flush forgot the pushed-back byte and what the device held";
  std::uint8_t buf[8];
  dev[0].Feed("abc");
  EXPECT_EQ(SerialGetBlock(lib, 0, buf, 8), 3);
  EXPECT_EQ(std::memcmp(buf, "abc", 3), 0);
  EXPECT_EQ(SerialGetBlock(lib, 0, buf, 0), 0);
  dev[0].Feed("d");
  EXPECT_EQ(SerialGetBlock(lib, 0, nullptr, 8), 0);
  EXPECT_EQ(SerialPutBlock(lib, 0, nullptr, 8), 0);
  EXPECT_EQ(SerialGetByte(lib, 0, 0), 'd') << "nothing taken without a buffer";
}

TEST_F(Lib, CtrlCSetsTheBreakFlagWhilePortsAreOpen) {
  // Static so that the lambda can use it without a capture; only a lambda that captures nothing
  // converts to a plain function pointer.
  static std::atomic<int> seen{0};
  platform::BreakHook mine = [] { seen.fetch_add(1); };
  platform::SetBreakHook(mine);
  Open(0);
  Open(1);
  EXPECT_EQ(SerialBreakFlag(lib), 0);
  ::raise(SIGINT);
  platform::ClearBreak();  // else a second signal would end the test program
  EXPECT_EQ(SerialBreakFlag(lib), 0xFF);
  EXPECT_EQ(seen.load(), 0) << "the library's hook replaced the one before";
  auto start = std::chrono::steady_clock::now();
  // 100 ticks of about 55 ms would be more than five seconds, so finishing within 50 ms shows that
  // the break flag cut the wait short.
  EXPECT_EQ(SerialGetByte(lib, 0, 100), -1) << "every wait ends at once";
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(50));
  dev[0].Feed("k");
  EXPECT_EQ(SerialGetByte(lib, 0, 100), 'k') << "a byte already there is still taken";
  EXPECT_EQ(SerialBreakFlag(lib), 0xFF);
  // The flag belongs to the library: a flush on port 1 clears it although the wait above was on
  // port 0.
  EXPECT_EQ(SerialTxFlush(lib, 1), 0);
  EXPECT_EQ(SerialBreakFlag(lib), 0) << "a flush clears it";

  ASSERT_EQ(SerialClose(lib, 0), 0);
  ::raise(SIGINT);
  platform::ClearBreak();
  EXPECT_EQ(SerialBreakFlag(lib), 0xFF) << "one port still open";
  EXPECT_EQ(SerialRxFlush(lib, 1), 0);
  ASSERT_EQ(SerialClose(lib, 1), 0);
  ::raise(SIGINT);
  platform::ClearBreak();
  EXPECT_EQ(SerialBreakFlag(lib), 0) << "no port open: Ctrl-C is not the library's";
  EXPECT_EQ(seen.load(), 1) << "the previous hook is back";
  // Setting a hook returns the one in place, which checks the restore and also removes this test's
  // hook before the next test runs.
  EXPECT_EQ(platform::SetBreakHook(nullptr), mine);
}

// A device that answers every wait at once (the double with nothing
// scripted) still gives timeouts in ticks, sleeping; a device that is gone
// ends every wait at once, after what the ring still held.
TEST_F(Lib, WaitsSleepWhenTheDeviceAnswersAtOnceAndEndAtOnceWhenItIsGone) {
  Open(0);
  EXPECT_EQ(SerialPortStatus(lib, 0), kSerialPortPresent);
  EXPECT_EQ(SerialPortStatus(lib, 1), kSerialNotEnabled);
  // The loss of the device cannot be undone, so that pass has to come second.
  for (bool gone : {false, true}) {
    if (gone) {
      dev[0].Feed("ab");
      // This get moves both bytes into the ring, so 'b' is already held by the library when the
      // device goes away.
      EXPECT_EQ(SerialGetByte(lib, 0, 0), 'a');
      dev[0].GoAway();
      EXPECT_EQ(SerialPortStatus(lib, 0), kSerialPortGone);
      EXPECT_EQ(SerialGetByte(lib, 0, 3), 'b') << "bytes received before the loss still come";
    }
    // CPU time of this thread is taken next to the elapsed time: a wait that polled in a tight
    // loop would last as long but use up far more than the 15 ms allowed.
    timespec c0{}, c1{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &c0);
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(SerialGetByte(lib, 0, 3), -1);
    double took = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &c1);
    double cpu = static_cast<double>(c1.tv_sec - c0.tv_sec) * 1e3 + static_cast<double>(c1.tv_nsec - c0.tv_nsec) / 1e6;
    if (gone) {
      EXPECT_LT(took, 20.0) << "no timeout is waited out on a device that is gone";
    } else {
      // A tick is about 54.9 ms and the first may already be partly over, so three ticks last
      // between two and three full ones: 107.8 to 194.7 ms with the margins.
      EXPECT_GT(took, 2 * 54.9 - 2);
      EXPECT_LT(took, 3 * 54.9 + 30);
    }
    EXPECT_LT(cpu, 15.0) << "no spinning";
  }
  EXPECT_EQ(SerialPutByte(lib, 0, 'x'), 0);
  // No room keeps 'y' in the ring, so the wait below has something to wait for. Putting a byte
  // still answers 0 on a device that is gone; the loss shows only in the wait and in
  // SerialPortStatus.
  dev[0].writeRoom = 0;
  EXPECT_EQ(SerialPutByte(lib, 0, 'y'), 0);
  EXPECT_EQ(SerialWaitTxEmpty(lib, 0), -1) << "a device gone ends the wait";
}

TEST_F(Lib, LoopbackTestUsesTheUartsOwnLoopback) {
  dev[0].hasLoopback = true;
  Open(0);
  // A byte that arrived before the test must not be mistaken for the echo of the probe, nor be
  // thrown away with it.
  dev[0].Feed("q");
  EXPECT_EQ(SerialLoopbackTest(lib, 0), 0);
  EXPECT_FALSE(dev[0].loopback) << "switched off again";
  EXPECT_EQ(SerialGetByte(lib, 0, 0), 'q') << "what came before stays";
  EXPECT_EQ(SerialGetByte(lib, 0, 0), -1) << "the probe does not";
  dev[0].hasLoopback = false;
  EXPECT_EQ(SerialLoopbackTest(lib, 0), -12) << "no loopback and nothing echoes";
}

TEST_F(Lib, InfoLettersAndCounters) {
  struct Case {
    int letter, value;
  } fixed[] = {{'V', 98}, {'M', 3}, {'P', 0}, {'I', 1}, {'v', -1}, {'m', -1}};
  for (const Case& c : fixed) EXPECT_EQ(SerialInfo(lib, c.letter), c.value) << static_cast<char>(c.letter);
  Open(0);
  dev[0].Feed("abc");
  EXPECT_EQ(SerialRxCount(lib, 0), 3);
  EXPECT_EQ(SerialPutByte(lib, 0, 'z'), 0);
  // Three bytes arrived but the counter stands at 1: it counts deliveries, not bytes.
  EXPECT_EQ(SerialInfo(lib, 'R'), 1);
  EXPECT_EQ(SerialInfo(lib, 'T'), 1);
  Open(1);
  // The counters are shared by all ports, so opening port 1 also wipes what port 0 had counted
  // while it is still open.
  EXPECT_EQ(SerialInfo(lib, 'R'), 0) << "every open resets both";
  EXPECT_EQ(SerialInfo(lib, 'T'), 0);
}

}  // namespace
