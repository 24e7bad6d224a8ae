// The serial library on real termios devices: COM1 is the slave of a
// pseudo-terminal pair and the test plays the other end on the master.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/clock.h"
#include "seriallib/serial.h"

#include "cputime.h"
#include "linespeed.h"

namespace {

using namespace seriallib;
using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

using testsupport::ThreadCpuMs;

class PtyLib : public ::testing::Test {
 protected:
  void SetUp() override {
    int slave = -1;
    char name[256] = {};
    ASSERT_EQ(::openpty(&master_, &slave, name, nullptr, nullptr), 0);
    path_ = name;
    ::close(slave);  // only the library keeps the slave open, as a real port
    rx_.assign(2048, 0);
    tx_.assign(64, 0);
  }
  void TearDown() override {
    if (master_ >= 0) ::close(master_);
  }

  void Open(int baud = kBaud4800, int rxCode = kBuf2048, int txCode = kBuf64) {
    ASSERT_EQ(SerialSetRxBuffer(lib_, 0, rx_.data(), rxCode), 0);
    ASSERT_EQ(SerialSetTxBuffer(lib_, 0, tx_.data(), txCode), 0);
    ASSERT_EQ(SerialOpen(lib_, 0, baud), 0);
  }
  void Send(const std::string& bytes) {
    ASSERT_EQ(::write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  // What the port sent, until 'count' bytes came or 2 s passed.
  std::string Receive(std::size_t count) {
    std::string s;
    auto end = Clock::now() + std::chrono::seconds(2);
    while (s.size() < count && Clock::now() < end) {
      pollfd p{master_, POLLIN, 0};
      if (::poll(&p, 1, 50) <= 0) continue;
      char buf[4096];
      ssize_t n = ::read(master_, buf, std::min(sizeof buf, count - s.size()));
      if (n <= 0) break;
      s.append(buf, static_cast<std::size_t>(n));
    }
    return s;
  }
  // Waits (up to 2 s) until the receive ring shows n bytes.
  int RxCountReaching(int n) {
    int c = 0;
    for (int i = 0; i < 200 && (c = SerialRxCount(lib_, 0)) < n; ++i) SerialDelay(lib_, 1);
    return c;
  }
  termios Slave() const {
    termios t{};
    EXPECT_EQ(::tcgetattr(master_, &t), 0);
    return t;
  }

  int master_ = -1;
  std::string path_;
  std::vector<std::uint8_t> rx_, tx_;
  SerialLibrary lib_{{}, [this](int port) { return port == 0 ? path_ : std::string(); }};
};

TEST_F(PtyLib, PutAndGetBytesAndBlocks) {
  Open();
  const std::uint8_t hello[] = {'h', 'e', 'l', 'l', 'o', 0x00, 0xFF, '\r', '\n'};
  EXPECT_EQ(SerialPutBlock(lib_, 0, hello, sizeof hello), 9);
  EXPECT_EQ(SerialPutByte(lib_, 0, '!'), 0);
  EXPECT_EQ(SerialTxCount(lib_, 0), 0);
  EXPECT_EQ(Receive(10), std::string("hello\0\xFF\r\n!", 10)) << "raw bytes, unchanged";

  Send(std::string("abc\r\n\x03\x11\0", 8));
  EXPECT_EQ(SerialGetByte(lib_, 0, 18), 'a');
  EXPECT_EQ(RxCountReaching(7), 7);
  std::uint8_t buf[16] = {};
  EXPECT_EQ(SerialGetBlock(lib_, 0, buf, 3), 3);
  EXPECT_EQ(std::memcmp(buf, "bc\r", 3), 0);
  EXPECT_EQ(SerialGetBlock(lib_, 0, buf, 16), 4) << "only what is there";
  EXPECT_EQ(std::memcmp(buf, "\n\x03\x11\0", 4), 0);
  EXPECT_EQ(SerialGetBlock(lib_, 0, buf, 16), 0);
  EXPECT_GT(SerialInfo(lib_, 'R'), 0);
  EXPECT_GT(SerialInfo(lib_, 'T'), 0);
  EXPECT_EQ(SerialClose(lib_, 0), 0);
  EXPECT_EQ(SerialGetByte(lib_, 0, 0), -2);
}

TEST_F(PtyLib, TimeoutsCountTickChangesAndSleep) {
  Open();
  auto start = Clock::now();
  EXPECT_EQ(SerialGetByte(lib_, 0, 0), -1);
  EXPECT_EQ(SerialGetByte(lib_, 0, -5), -1);
  EXPECT_LT(Ms(Clock::now() - start), 5.0) << "t = 0 takes only what is there";

  const double tick = platform::kMsPerTick;
  for (int t : {1, 3}) {
    start = Clock::now();
    double cpu = ThreadCpuMs();
    EXPECT_EQ(SerialGetByte(lib_, 0, t), -1);
    double took = Ms(Clock::now() - start);
    EXPECT_GT(took, (t - 1) * tick - 2) << t;
    EXPECT_LT(took, t * tick + 40) << t;
    EXPECT_LT(ThreadCpuMs() - cpu, 15.0) << "the wait sleeps";
  }

  // A byte that comes during the wait ends it at once, not at the next
  // tick boundary.
  std::atomic<Clock::rep> sentAt{0};
  std::thread late([this, &sentAt] {
    std::this_thread::sleep_for(std::chrono::milliseconds(80));
    sentAt = Clock::now().time_since_epoch().count();
    Send("z");
  });
  EXPECT_EQ(SerialGetByte(lib_, 0, 18), 'z');
  auto returned = Clock::now();
  late.join();
  EXPECT_LT(Ms(returned - Clock::time_point(Clock::duration(sentAt.load()))), 20.0);

  // SerialDelay waits for n tick boundaries.
  start = Clock::now();
  EXPECT_EQ(SerialDelay(lib_, 3), 0);
  double took = Ms(Clock::now() - start);
  EXPECT_GT(took, 2 * tick - 2);
  EXPECT_LT(took, 3 * tick + 40);
  EXPECT_EQ(SerialDelay(lib_, 0), 0);
  std::int32_t ticks = SerialTicks();
  EXPECT_GE(ticks, 0);
  EXPECT_LE(ticks, 0xFFFF);
}

TEST_F(PtyLib, PushBackAndFlushes) {
  Open();
  Send("xyz");
  ASSERT_EQ(RxCountReaching(3), 3);
  EXPECT_EQ(SerialPushBack(lib_, 0, '1'), 0);
  EXPECT_EQ(SerialPushBack(lib_, 0, '2'), 0);
  EXPECT_EQ(SerialGetByte(lib_, 0, 0), '2') << "the second push back replaced the first";
  EXPECT_EQ(SerialGetByte(lib_, 0, 0), 'x') << "then the ring's first byte";
  EXPECT_EQ(SerialPushBack(lib_, 0, 'p'), 0);
  EXPECT_EQ(SerialRxFlush(lib_, 0), 0);
  EXPECT_EQ(SerialRxCount(lib_, 0), 0);
  EXPECT_EQ(SerialGetByte(lib_, 0, 0), -1);
  Send("after");
  EXPECT_EQ(SerialGetByte(lib_, 0, 18), 'a');
}

// An 8-byte receive ring takes 7 bytes at a time; the kernel keeps the
// rest and the ring's indices wrap without losing or reordering a byte.
TEST_F(PtyLib, SmallRingsWrapAndLoseNothing) {
  Open(kBaud4800, kBuf8, kBuf8);
  std::string sent;
  for (int i = 0; i < 50; ++i) sent.push_back(static_cast<char>('A' + i % 26));
  Send(sent);
  EXPECT_EQ(RxCountReaching(7), 7);
  std::string got;
  for (std::size_t i = 0; i < sent.size(); ++i) {
    std::int16_t b = SerialGetByte(lib_, 0, 18);
    ASSERT_GE(b, 0) << i;
    got.push_back(static_cast<char>(b));
    EXPECT_LE(SerialRxCount(lib_, 0), 7);
  }
  EXPECT_EQ(got, sent);

  std::string out = "0123456789abcdefghij";
  for (char c : out) ASSERT_EQ(SerialPutByte(lib_, 0, c), 0);
  EXPECT_EQ(Receive(out.size()), out);
}

// With nobody reading the other end, the kernel's queue fills up and
// sending is held back: the 8-byte transmit ring then takes 7 bytes and
// refuses the eighth; once the other end reads, it all arrives in order.
TEST_F(PtyLib, TransmitRingFullRuleWhenTheLineIsBusy) {
  Open(kBaud4800, kBuf2048, kBuf8);
  std::size_t accepted = 0;
  std::int16_t r = 0;
  while (accepted < (1u << 22) && (r = SerialPutByte(lib_, 0, static_cast<int>(accepted % 251))) == 0) ++accepted;
  ASSERT_EQ(r, -20);
  EXPECT_EQ(SerialTxCount(lib_, 0), 7);
  std::string expect;
  for (std::size_t i = 0; i < accepted; ++i) expect.push_back(static_cast<char>(i % 251));
  std::string got;
  auto end = Clock::now() + std::chrono::seconds(10);
  while (got.size() < accepted && Clock::now() < end) {
    char buf[4096];
    pollfd p{master_, POLLIN, 0};
    if (::poll(&p, 1, 20) > 0) {
      ssize_t n = ::read(master_, buf, sizeof buf);
      if (n > 0) got.append(buf, static_cast<std::size_t>(n));
    }
    SerialKick(lib_, 0);
  }
  EXPECT_EQ(got.size(), accepted);
  EXPECT_TRUE(got == expect) << "bytes arrived out of order or were lost";
  EXPECT_EQ(SerialTxCount(lib_, 0), 0);
  EXPECT_EQ(SerialWaitTxEmpty(lib_, 0), 0);
}

TEST_F(PtyLib, LineSettingsOnTheLine) {
  Open(kBaud57600);
  termios t = Slave();
  EXPECT_EQ(::cfgetospeed(&t), B57600);
  EXPECT_EQ(t.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
  EXPECT_EQ(t.c_cflag & (PARENB | CSTOPB | CRTSCTS), 0u);
  EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG), 0u) << "raw";
  // A pseudo-terminal keeps 8 data bits and no parity whatever it is told;
  // the stop bits show, and the call succeeds with the frame recorded.
  ASSERT_EQ(SerialSetLine(lib_, 0, kParityEven, kStopBits2, kWordLength7), 0);
  EXPECT_EQ(SerialReadRegister(lib_, 0, 3), 0x1E);
  t = Slave();
  EXPECT_EQ(t.c_cflag & CSTOPB, static_cast<tcflag_t>(CSTOPB));
  EXPECT_EQ(::cfgetospeed(&t), B57600);
  ASSERT_EQ(SerialSetBaud(lib_, 0, kBaud4800), 0);
  t = Slave();
  EXPECT_EQ(::cfgetospeed(&t), B4800);
  EXPECT_EQ(t.c_cflag & CSTOPB, static_cast<tcflag_t>(CSTOPB)) << "the line settings stay";
  EXPECT_EQ(SerialReadDivisor(lib_, 0), 24);
  // A pseudo-terminal has no modem lines: the calls still answer.
  EXPECT_EQ(SerialDtr(lib_, 0, 'S'), 0);
  EXPECT_EQ(SerialRts(lib_, 0, 'C'), 0);
  EXPECT_EQ(SerialRts(lib_, 0, 'R'), 0);
  EXPECT_EQ(SerialCts(lib_, 0), 0x10);
  EXPECT_EQ(SerialDetectUart(lib_, 0, kTrigger14), 0) << "no UART behind a pty";
  EXPECT_EQ(SerialBreak(lib_, 0, 'A'), 0);
  EXPECT_EQ(SerialBreak(lib_, 0, 'C'), 0);
  EXPECT_EQ(SerialLineStatus(lib_, 0) & 0x60, 0x60);
  ASSERT_EQ(SerialClose(lib_, 0), 0);
}

// Baud code 0 runs at 115200 / the custom divisor, a speed termios has no
// constant for: the other end sees it, as a number.
TEST_F(PtyLib, CustomDivisorSpeedsOnTheLine) {
  Open(kBaudCustom);
  testsupport::KernelLineSpeed k = testsupport::LineSpeedOf(master_);
  ASSERT_TRUE(k.known);
  EXPECT_TRUE(k.asNumber);
  EXPECT_EQ(k.out, 28800u) << "divisor 4 by default";
  EXPECT_EQ(k.in, 28800u);
  EXPECT_EQ(SerialReadDivisor(lib_, 0), 4);
  Send("ok");
  EXPECT_EQ(SerialGetByte(lib_, 0, 18), 'o') << "the line works at that speed";

  ASSERT_EQ(SerialSetCustomDivisor(lib_, 5), 4);
  ASSERT_EQ(SerialSetBaud(lib_, 0, kBaudCustom), 0);
  k = testsupport::LineSpeedOf(master_);
  EXPECT_EQ(k.out, 23040u);
  EXPECT_EQ(k.in, 23040u);
  EXPECT_EQ(SerialReadDivisor(lib_, 0), 5);
  ASSERT_EQ(SerialSetBaud(lib_, 0, kBaud4800), 0);
  termios t = Slave();
  EXPECT_EQ(::cfgetospeed(&t), B4800) << "a standard speed is a termios speed again";
  EXPECT_FALSE(testsupport::LineSpeedOf(master_).asNumber);
  ASSERT_EQ(SerialClose(lib_, 0), 0);

  // Opened keeping the line as it is, the library reads the speed back.
  ASSERT_EQ(SerialSetRxBuffer(lib_, 0, rx_.data(), kBuf2048), 0);
  ASSERT_EQ(SerialSetTxBuffer(lib_, 0, tx_.data(), kBuf64), 0);
  ASSERT_TRUE(testsupport::SetLineSpeedAsNumber(master_, 16457));
  ASSERT_EQ(SerialOpen(lib_, 0, kBaudKeep), 0);
  EXPECT_EQ(SerialReadDivisor(lib_, 0), 7);
  EXPECT_EQ(testsupport::LineSpeedOf(master_).out, 16457u);
  // No error counts on a pseudo-terminal: no error bits, no failure.
  EXPECT_EQ(SerialBreak(lib_, 0, 'D'), 0);
  EXPECT_EQ(SerialLineStatus(lib_, 0) & 0x1E, 0);
}

TEST_F(PtyLib, BaudKeepLeavesSpeedAndFrame) {
  {
    int fd = ::open(path_.c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(fd, 0);
    termios t{};
    ASSERT_EQ(::tcgetattr(fd, &t), 0);
    ::cfsetispeed(&t, B9600);
    ::cfsetospeed(&t, B9600);
    t.c_cflag |= CSTOPB;
    ASSERT_EQ(::tcsetattr(fd, TCSANOW, &t), 0);
    ::close(fd);
  }
  Open(kBaudKeep);
  termios t = Slave();
  EXPECT_EQ(::cfgetospeed(&t), B9600);
  EXPECT_EQ(t.c_cflag & CSTOPB, static_cast<tcflag_t>(CSTOPB));
  EXPECT_EQ(SerialReadDivisor(lib_, 0), 12);
}

TEST_F(PtyLib, LoopbackTest) {
  Open();
  auto start = Clock::now();
  EXPECT_EQ(SerialLoopbackTest(lib_, 0), -12) << "nothing comes back";
  EXPECT_LT(Ms(Clock::now() - start), 6 * platform::kMsPerTick);
  (void)Receive(6);  // the probe the port sent

  // The other end loops everything back; a byte it sent first stays in
  // the receive ring.
  Send("k");
  std::atomic<bool> stop{false};
  std::thread echo([this, &stop] {
    while (!stop) {
      pollfd p{master_, POLLIN, 0};
      if (::poll(&p, 1, 10) <= 0) continue;
      char buf[256];
      ssize_t n = ::read(master_, buf, sizeof buf);
      if (n > 0) (void)!::write(master_, buf, static_cast<std::size_t>(n));
    }
  });
  std::int16_t result = SerialLoopbackTest(lib_, 0);
  stop = true;
  echo.join();
  EXPECT_EQ(result, 0);
  EXPECT_EQ(SerialGetByte(lib_, 0, 0), 'k');
  EXPECT_EQ(SerialGetByte(lib_, 0, 0), -1) << "the probe is not left in the ring";
}

TEST_F(PtyLib, APortThatCannotBeOpened) {
  struct Case {
    const char* what;
    std::string path;
  } cases[] = {{"missing", "/nonexistent/ttyS9"}, {"not a terminal", "/dev/null"}, {"no path", ""}};
  for (const Case& c : cases) {
    SerialLibrary lib({}, [&c](int) { return c.path; });
    std::vector<std::uint8_t> mem(64);
    ASSERT_EQ(SerialSetRxBuffer(lib, 0, mem.data(), kBuf32), 0);
    ASSERT_EQ(SerialSetTxBuffer(lib, 0, mem.data() + 32, kBuf32), 0);
    EXPECT_EQ(SerialOpen(lib, 0, kBaud4800), -14) << c.what;
    EXPECT_EQ(SerialOpen(lib, 0, kBaudKeep), -14) << c.what;
    EXPECT_EQ(SerialClose(lib, 0), -2) << c.what;
    EXPECT_EQ(SerialGetByte(lib, 0, 1), -2) << c.what;
  }
  // A port already in use by another program (exclusive use, root's too)
  // is refused the same way.
  Open();
  SerialLibrary other({}, [this](int) { return path_; });
  std::vector<std::uint8_t> mem(64);
  ASSERT_EQ(SerialSetRxBuffer(other, 2, mem.data(), kBuf32), 0);
  ASSERT_EQ(SerialSetTxBuffer(other, 2, mem.data() + 32, kBuf32), 0);
  EXPECT_EQ(SerialOpen(other, 2, kBaud4800), -14);
}

// The calls the library adds to the platform's serial device.
TEST_F(PtyLib, DeviceCallsTheLibraryUses) {
  auto dev = platform::MakeTermiosDevice();
  {
    int fd = ::open(path_.c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(fd, 0);
    termios t{};
    ASSERT_EQ(::tcgetattr(fd, &t), 0);
    ::cfsetispeed(&t, B19200);
    ::cfsetospeed(&t, B19200);
    ASSERT_EQ(::tcsetattr(fd, TCSANOW, &t), 0);
    ::close(fd);
  }
  ASSERT_EQ(dev->OpenKeepingLine(path_), 0);
  platform::LineSettings now;
  ASSERT_TRUE(dev->CurrentSettings(now));
  EXPECT_EQ(now.speed, 19200u) << "the speed as it was";
  EXPECT_EQ(Slave().c_lflag & (ICANON | ECHO), 0u) << "raw all the same";

  Send("12345");
  std::uint8_t buf[8];
  for (int i = 0; i < 100 && dev->InputQueued() < 5; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  EXPECT_EQ(dev->InputQueued(), 5);
  EXPECT_EQ(dev->Read(buf, sizeof buf, 100), 5u);
  EXPECT_EQ(dev->InputQueued(), 0);

  // WriteSome never waits: with nobody reading, the queue fills and it
  // takes nothing more.
  std::vector<std::uint8_t> chunk(4096, 'w');
  std::size_t total = 0, n = 0;
  auto start = Clock::now();
  while ((n = dev->WriteSome(chunk.data(), chunk.size())) > 0 && total < (64u << 20)) total += n;
  EXPECT_EQ(n, 0u);
  EXPECT_GT(total, 0u);
  EXPECT_LT(Ms(Clock::now() - start), 1000.0);
  EXPECT_GE(dev->OutputQueued(), 0);
  EXPECT_EQ(Receive(total).size(), total);
  dev->Close();
}

TEST(SerialPrintError, WritesToStandardErrorWithoutATerminal) {
  int pipefd[2];
  ASSERT_EQ(::pipe(pipefd), 0);
  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::setsid();  // no controlling terminal: /dev/tty does not open
    ::dup2(pipefd[1], 2);
    ::close(pipefd[0]);
    int ok = SerialPrintError(5) == 0 && SerialPrintError(-21) == 0 && SerialPrintError(-7) == 0 &&
             SerialPrintError(-20) == 0;
    ::_exit(ok ? 0 : 1);
  }
  ::close(pipefd[1]);
  std::string out;
  char buf[256];
  ssize_t n;
  while ((n = ::read(pipefd[0], buf, sizeof buf)) > 0) out.append(buf, static_cast<std::size_t>(n));
  ::close(pipefd[0]);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(out, "No error.\r\nNo such error code.\r\nBad parity code.\r\nTX buffer is full\r\n");
}


// Why an open failed, for the caller's message: the device tried and the
// system's reason; the error code stays -14.
TEST_F(PtyLib, WhyAPortCouldNotBeOpened) {
  struct Case {
    const char* what;
    std::string path;
    int error;
  } cases[] = {{"missing", "/nonexistent/ttyS9", ENOENT}, {"not a terminal", "/dev/null", ENOTTY}, {"no path", "", ENODEV}};
  for (const Case& c : cases) {
    SerialLibrary lib({}, [&c](int) { return c.path; });
    std::vector<std::uint8_t> mem(64);
    ASSERT_EQ(SerialSetRxBuffer(lib, 1, mem.data(), kBuf32), 0);
    ASSERT_EQ(SerialSetTxBuffer(lib, 1, mem.data() + 32, kBuf32), 0);
    EXPECT_EQ(SerialOpen(lib, 1, kBaud4800), -14) << c.what;
    const SerialOpenFailure f = SerialOpenFailureOf(lib, 1);
    EXPECT_EQ(f.path, c.path) << c.what;
    EXPECT_EQ(f.error, c.error) << c.what;
  }
  // In use by another program.
  Open();
  SerialLibrary other({}, [this](int) { return path_; });
  std::vector<std::uint8_t> mem(64);
  ASSERT_EQ(SerialSetRxBuffer(other, 1, mem.data(), kBuf32), 0);
  ASSERT_EQ(SerialSetTxBuffer(other, 1, mem.data() + 32, kBuf32), 0);
  EXPECT_EQ(SerialOpen(other, 1, kBaud4800), -14);
  EXPECT_EQ(SerialOpenFailureOf(other, 1).error, EBUSY);
  EXPECT_EQ(SerialOpenFailureOf(other, 1).path, path_);
  // An open that got past the test clears it; no port, no device.
  EXPECT_EQ(SerialOpenFailureOf(lib_, 0).error, 0);
  EXPECT_EQ(SerialOpenFailureOf(other, 25).error, ENODEV);
}
}  // namespace
