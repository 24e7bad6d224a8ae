// Serial ports on a pseudo-terminal pair: the device under test opens the
// slave, the test plays the other end on the master (which also shows the
// slave's line settings).
#include "platform/serial.h"

#include <fcntl.h>
#include <grp.h>
#include <sys/file.h>
#include <poll.h>
#include <pty.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "cputime.h"
#include "linespeed.h"
#include "run.h"

namespace {

using platform::LineSettings;
using platform::MakeTermiosDevice;
using platform::Parity;

// The steady clock does not jump when the system time is changed, so differences between two calls
// can serve as deadlines and durations. The value itself has no meaning as a date.
long long NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

using testsupport::ThreadCpuMs;

// Gives each test a fresh pseudo-terminal pair. The fixture owns only the master. Tests open the
// slave by path_ through the device under test, and look at the result from the master side with
// Slave(), Send() and Receive().
class Pty : public ::testing::Test {
 protected:
  void SetUp() override {
    int slave = -1;
    // openpty is given no length for the name, so the buffer has to be large enough for the path
    // by itself.
    char name[256] = {};
    ASSERT_EQ(::openpty(&master_, &slave, name, nullptr, nullptr), 0);
    path_ = name;
    // Taken before any device touches the line, so that a test can compare the settings left by
    // Close with these.
    ASSERT_EQ(::tcgetattr(slave, &original_), 0);
    // Only the device under test keeps the slave open, as a real port.
    ::close(slave);
  }
  void TearDown() override {
    // A test that closes the master itself sets master_ to -1, which keeps the same descriptor
    // number from being closed twice.
    if (master_ >= 0) ::close(master_);
  }
  termios Slave() const {
    termios t{};
    // EXPECT rather than ASSERT, because gtest's fatal checks return without a value and this
    // method returns one. After a failure the caller gets a zeroed termios.
    EXPECT_EQ(::tcgetattr(master_, &t), 0);
    return t;
  }
  void Send(const std::string& bytes) {
    // A short write fails the check too. The fatal check leaves only Send; the calling test goes
    // on.
    ASSERT_EQ(::write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  // What the device sent, read until 'count' bytes came or 2 s passed.
  std::string Receive(std::size_t count) {
    std::string s;
    long long end = NowMs() + 2000;
    while (s.size() < count && NowMs() < end) {
      pollfd p{master_, POLLIN, 0};
      // Waiting in slices of 100 ms lets the loop look at its deadline again, so a silent device
      // ends it at about 2 s. An interrupted poll is simply tried again.
      if (::poll(&p, 1, 100) <= 0) continue;
      char buf[4096];
      // The size is capped at what is still wanted: with 200 of 256 bytes received, at most 56
      // more are read. Anything beyond stays queued on the master for a later call.
      ssize_t n = ::read(master_, buf, std::min(sizeof buf, count - s.size()));
      if (n <= 0) break;
      s.append(buf, static_cast<std::size_t>(n));
    }
    return s;
  }
  // Collects input until one Read returns 0, so a successful call ends with a silence of
  // timeoutMs. Read also returns 0 for a lost or closed device, so an empty result alone does not
  // tell which it was.
  std::string ReadAll(platform::SerialDevice& dev, int timeoutMs) {
    std::string s;
    std::uint8_t buf[256];
    while (std::size_t n = dev.Read(buf, sizeof buf, timeoutMs)) s.append(reinterpret_cast<char*>(buf), n);
    return s;
  }

  int master_ = -1;
  std::string path_;
  termios original_{};
};

// COMn: VRN_COMn when set, else the n-th adapter of the folder in name
// order, else /dev/ttyS(n-1). The folder is the test's own.
TEST(Serial, ComDevicePathFromEnvironmentAdaptersOrDefault) {
  testsupport::TempDir dir;
  // This folder is never created: a missing folder has to behave like one without adapters.
  const std::string none = dir / "no-adapters";
  const std::string two = dir / "by-id";
  ::mkdir(two.c_str(), 0755);
  // Made in the reverse of name order; a hidden entry does not count.
  for (const char* name : {"usb-Prolific_PL2303-if00-port0", "usb-FTDI_FT232R_A1B2-if00-port0", ".lock"})
    testsupport::WriteFile(two + "/" + name, "");
  struct Case {
    const char* what;
    const char* com1;  // VRN_COM1 (nullptr: unset)
    const char* com2;  // VRN_COM2
    std::string folder;
    int n;
    std::string want;
  };
  const std::string ftdi = two + "/usb-FTDI_FT232R_A1B2-if00-port0";
  const std::string prolific = two + "/usb-Prolific_PL2303-if00-port0";
  // A name from the environment comes first, then the adapter at position n, then the fixed port
  // n-1. With two adapters, COM3 finds no third entry and becomes /dev/ttyS2. Naming COM1 by hand
  // does not move the adapters up: COM2 is still the second one. Numbers outside 1 to 255 give an
  // empty path.
  const Case cases[] = {
      {"no adapter: COM1", nullptr, nullptr, none, 1, "/dev/ttyS0"},
      {"no adapter: COM4", nullptr, nullptr, none, 4, "/dev/ttyS3"},
      {"named by hand", nullptr, "/dev/ttyUSB0", none, 2, "/dev/ttyUSB0"},
      {"only COM2 is named", nullptr, "/dev/ttyUSB0", none, 1, "/dev/ttyS0"},
      {"an empty value names nothing", nullptr, "", none, 2, "/dev/ttyS1"},
      {"first adapter in name order", nullptr, nullptr, two, 1, ftdi},
      {"second adapter", nullptr, nullptr, two, 2, prolific},
      {"more ports than adapters", nullptr, nullptr, two, 3, "/dev/ttyS2"},
      {"the hidden entry is no adapter", nullptr, nullptr, two, 4, "/dev/ttyS3"},
      {"by hand wins over an adapter", "/dev/ttyACM0", nullptr, two, 1, "/dev/ttyACM0"},
      {"COM2 keeps the second adapter", "/dev/ttyACM0", nullptr, two, 2, prolific},
      {"empty value: the adapter", nullptr, "", two, 2, prolific},
      {"folder with a slash", nullptr, nullptr, two + "/", 1, ftdi},
      {"no COM0", nullptr, nullptr, two, 0, ""},
      {"COM5 is a fixed port too", nullptr, nullptr, two, 5, "/dev/ttyS4"},
      {"COM255, the highest", nullptr, nullptr, none, 255, "/dev/ttyS254"},
      {"no COM256", nullptr, nullptr, two, 256, ""},
  };
  for (const Case& c : cases) {
    // Both variables are set or removed for each row, so no value is carried over from the row
    // before. An empty string is set as such, because the table treats it as a case apart from an
    // unset variable.
    if (c.com1) ::setenv("VRN_COM1", c.com1, 1); else ::unsetenv("VRN_COM1");
    if (c.com2) ::setenv("VRN_COM2", c.com2, 1); else ::unsetenv("VRN_COM2");
    EXPECT_EQ(platform::ComDevicePath(c.n, c.folder), c.want) << c.what;
  }
  ::unsetenv("VRN_COM1");
  ::unsetenv("VRN_COM2");
  // Without a folder given, the system's adapter folder is the one.
  EXPECT_STREQ(platform::kSerialAdapterFolder, "/dev/serial/by-id");
  // The two calls are compared with each other, not with a fixed path, since the answer depends on
  // the adapters plugged into the machine running the test.
  EXPECT_EQ(platform::ComDevicePath(3), platform::ComDevicePath(3, platform::kSerialAdapterFolder));
}

// On Linux the accepted range runs from 1 to 4000000 with both ends included, whether or not
// termios has a constant for the speed. Elsewhere the speeds without a constant are refused.
TEST(Serial, SpeedSupported) {
  for (std::uint32_t s : {300u, 1200u, 2400u, 4800u, 9600u, 19200u, 38400u, 57600u, 115200u})
    EXPECT_TRUE(platform::SpeedSupported(s)) << s;
  // Speeds without a termios constant are set as numbers on Linux.
  for (std::uint32_t s : {1u, 2u, 4801u, 14400u, 23040u, 28800u, 56000u, 4000000u}) {
#ifdef __linux__
    EXPECT_TRUE(platform::SpeedSupported(s)) << s;
#else
    EXPECT_FALSE(platform::SpeedSupported(s)) << s;
#endif
  }
  // The values just outside the range, and the largest 32-bit number. Zero must not get through:
  // in termios, B0 means hang up, not a speed.
  for (std::uint32_t s : {0u, 4000001u, 4294967295u}) EXPECT_FALSE(platform::SpeedSupported(s)) << s;
}

TEST_F(Pty, OpenSetsRawEightNoneOneAndCloseRestores) {
  auto dev = MakeTermiosDevice();
  ASSERT_EQ(dev->Open(path_), 0);
  EXPECT_TRUE(dev->IsOpen());
  termios t = Slave();
  EXPECT_EQ(::cfgetospeed(&t), B4800);
  EXPECT_EQ(::cfgetispeed(&t), B4800);
  // CSIZE is a field of several bits, so the masked value is compared with CS8; testing for a set
  // bit would not tell the sizes apart.
  EXPECT_EQ(t.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
  EXPECT_EQ(t.c_cflag & (PARENB | CSTOPB | CRTSCTS), 0u);
  // CLOCAL makes the line ignore the modem status lines, and CREAD turns the receiver on.
  EXPECT_EQ(t.c_cflag & (CLOCAL | CREAD), static_cast<tcflag_t>(CLOCAL | CREAD));
  // Any of these would disturb binary data: ICANON holds bytes back until a line ends, ECHO sends
  // input back to the other end, and ISIG turns bytes such as 0x03 into signals.
  EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
  // IXON would swallow 0x11 and 0x13, ICRNL would turn 0x0D into 0x0A, and ISTRIP would clear the
  // eighth bit.
  EXPECT_EQ(t.c_iflag & (IXON | IXOFF | ICRNL | ISTRIP), 0u);
  EXPECT_EQ(t.c_oflag & OPOST, 0u);
  dev->Close();
  EXPECT_FALSE(dev->IsOpen());
  // The master is still open and keeps the pair alive, so the settings can be read after the
  // device has closed the slave.
  termios after = Slave();
  EXPECT_EQ(after.c_lflag, original_.c_lflag);
  EXPECT_EQ(after.c_iflag, original_.c_iflag);
  EXPECT_EQ(after.c_oflag, original_.c_oflag);
  EXPECT_EQ(after.c_cflag, original_.c_cflag);
}

TEST_F(Pty, ConfigureIsVisibleOnTheLine) {
  auto dev = MakeTermiosDevice();
  ASSERT_EQ(dev->Open(path_), 0);
  struct Case {
    LineSettings s;
    speed_t speed;
    tcflag_t size;
    tcflag_t parity;  // PARENB | PARODD | CMSPAR bits expected
    bool twoStops;
  };
  // CMSPAR switches from odd or even to a constant parity bit. PARODD then chooses mark when set
  // and space when clear, so all three bits are needed to tell the five parities apart.
  const tcflag_t kParityBits = PARENB | PARODD | CMSPAR;
  const std::vector<Case> cases = {
      {{57600, 8, Parity::None, 1, false, false}, B57600, CS8, 0, false},
      {{115200, 7, Parity::Even, 2, false, false}, B115200, CS7, PARENB, true},
      {{300, 5, Parity::Odd, 1, false, false}, B300, CS5, PARENB | PARODD, false},
      {{9600, 6, Parity::Mark, 1, false, false}, B9600, CS6, PARENB | PARODD | CMSPAR, false},
      {{4800, 8, Parity::Space, 1, false, false}, B4800, CS8, PARENB | CMSPAR, false},
  };
  for (const Case& c : cases) {
    // The answer is kept rather than asserted, because a refusal is allowed for some rows. It is
    // judged below against what the line shows.
    bool taken = dev->Configure(c.s);
    termios t = Slave();
    // The speed is checked whether or not the frame was taken, so a frame that the line cannot
    // carry must not keep the new speed from being set.
    EXPECT_EQ(::cfgetospeed(&t), c.speed) << c.s.speed;
    EXPECT_EQ(::cfgetispeed(&t), c.speed) << c.s.speed;
    EXPECT_EQ(t.c_iflag & (IXON | IXOFF), 0u);
    bool shown = (t.c_cflag & CSIZE) == c.size && (t.c_cflag & kParityBits) == c.parity &&
                 ((t.c_cflag & CSTOPB) != 0) == c.twoStops;
    // A line that cannot carry a frame (a Linux pty keeps only 8N1) may
    // refuse it, but Configure must never report a frame that is not set.
    EXPECT_EQ(taken, shown) << c.s.speed;
    // Only the first row is 8N1. The last has eight data bits as well, but its space parity rules
    // it out. For 8N1 a refusal is no excuse, which stops a Configure that refuses everything from
    // passing.
    bool eightNoneOne = c.size == CS8 && c.parity == 0 && !c.twoStops;
    if (eightNoneOne) {
      EXPECT_TRUE(taken) << c.s.speed;
    }
  }
  LineSettings flow;
  flow.softwareFlow = true;
  ASSERT_TRUE(dev->Configure(flow));
  EXPECT_EQ(Slave().c_iflag & (IXON | IXOFF), static_cast<tcflag_t>(IXON | IXOFF));
  flow.softwareFlow = false;
  ASSERT_TRUE(dev->Configure(flow));
  EXPECT_EQ(Slave().c_iflag & (IXON | IXOFF), 0u) << "flow control is turned off again";

  // Refused settings change nothing.
  termios before = Slave();
  // The struct is reset to its defaults between the groups of checks, so each refusal has a single
  // cause.
  LineSettings bad;
  bad.speed = 0;
  EXPECT_FALSE(dev->Configure(bad));
  bad.speed = 4000001;
  EXPECT_FALSE(dev->Configure(bad));
  bad = LineSettings{};
  bad.dataBits = 9;
  EXPECT_FALSE(dev->Configure(bad));
  bad = LineSettings{};
  bad.stopBits = 3;
  EXPECT_FALSE(dev->Configure(bad));
  termios now = Slave();
  EXPECT_EQ(now.c_cflag, before.c_cflag);
  EXPECT_EQ(::cfgetospeed(&now), ::cfgetospeed(&before));
}

#ifdef __linux__
// A speed with no termios constant is set as a number and read back as
// one; the standard speeds keep their termios codes; the speed the line
// had before the open comes back at close even when it was a number.
TEST_F(Pty, SpeedsWithoutATermiosConstant) {
  // Set through the master before Open, so that the speed to be restored at close is itself one
  // without a termios constant.
  ASSERT_TRUE(testsupport::SetLineSpeedAsNumber(master_, 23040));
  auto dev = MakeTermiosDevice();
  ASSERT_EQ(dev->Open(path_), 0);
  EXPECT_FALSE(testsupport::LineSpeedOf(master_).asNumber) << "opened at 4800 through termios";
  struct Case {
    std::uint32_t bps;
    bool asNumber;
  } cases[] = {{28800, true}, {4800, false}, {23040, true}, {14400, true}, {115200, false}, {250000, true}};
  for (const Case& c : cases) {
    LineSettings s;
    s.speed = c.bps;
    // Open leaves CSTOPB clear, so finding it set below shows that Configure applied the frame
    // along with the speed.
    s.stopBits = 2;
    ASSERT_TRUE(dev->Configure(s)) << c.bps;
    testsupport::KernelLineSpeed k = testsupport::LineSpeedOf(master_);
    ASSERT_TRUE(k.known);
    EXPECT_EQ(k.out, c.bps);
    EXPECT_EQ(k.in, c.bps);
    EXPECT_EQ(k.asNumber, c.asNumber) << c.bps;
    termios t = Slave();
    EXPECT_EQ(t.c_cflag & CSTOPB, static_cast<tcflag_t>(CSTOPB)) << "the frame is set too: " << c.bps;
    EXPECT_EQ(t.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    // The device must report the exact number too, since a speed such as 28800 has no termios code
    // to be translated from.
    LineSettings now;
    ASSERT_TRUE(dev->CurrentSettings(now));
    EXPECT_EQ(now.speed, c.bps);
    EXPECT_EQ(now.stopBits, 2);
  }
  Send("ab");
  EXPECT_EQ(ReadAll(*dev, 200), "ab") << "the line still carries bytes";
  dev->Close();
  // Read again after Close: the last row set 250000, so 23040 can only be here if Close put it
  // back.
  testsupport::KernelLineSpeed k = testsupport::LineSpeedOf(master_);
  EXPECT_TRUE(k.asNumber);
  EXPECT_EQ(k.out, 23040u) << "the speed from before the open, a number";
  EXPECT_EQ(k.in, 23040u);
}
#endif

TEST_F(Pty, BytesBothWaysIncludingMoreThanTheQueueHolds) {
  auto dev = MakeTermiosDevice();
  ASSERT_EQ(dev->Open(path_), 0);
  // Every byte value passes unchanged in raw mode.
  std::string all;
  // The 256 values include 0x00, the line ends 0x0A and 0x0D, the flow control bytes 0x11 and
  // 0x13, and those above 0x7F, so translation, stripping or signal handling left on would show
  // up.
  for (int i = 0; i < 256; ++i) all.push_back(static_cast<char>(i));
  Send(all);
  EXPECT_EQ(ReadAll(*dev, 200), all);
  ASSERT_TRUE(dev->Write(reinterpret_cast<const std::uint8_t*>(all.data()), all.size()));
  EXPECT_EQ(Receive(all.size()), all);

  // Far more than a pty buffers: Write must wait for room and go on.
  std::string big(200000, '\0');
  // As 7 is odd, the pattern passes through all 256 values before it repeats: 0, 7, and so on to
  // 252 at i = 36, then 3. A lost or repeated piece therefore shifts the rest, or at least changes
  // the length.
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>((i * 7) & 0xFF);
  std::string got;
  // The reader has to run before Write starts, because Write cannot finish until someone empties
  // the queue. The 10 s deadline keeps a stuck transfer from hanging the join.
  std::thread reader([&] {
    long long end = NowMs() + 10000;
    while (got.size() < big.size() && NowMs() < end) {
      pollfd p{master_, POLLIN, 0};
      if (::poll(&p, 1, 100) <= 0) continue;
      char buf[4096];
      ssize_t n = ::read(master_, buf, sizeof buf);
      if (n <= 0) break;
      got.append(buf, static_cast<std::size_t>(n));
      // Slows the reader down so that the queue fills and Write really has to wait.
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  EXPECT_TRUE(dev->Write(reinterpret_cast<const std::uint8_t*>(big.data()), big.size()));
  // The thread appends to got until it ends, so got may be looked at only after the join.
  reader.join();
  EXPECT_EQ(got.size(), big.size());
  // A plain comparison keeps a failure from printing both strings of 200000 bytes.
  EXPECT_TRUE(got == big);
  // Having to wait for room must not be mistaken for a lost device.
  EXPECT_FALSE(dev->Gone());
}

TEST_F(Pty, ReadTimeoutSleepsForTheTimeAsked) {
  auto dev = MakeTermiosDevice();
  ASSERT_EQ(dev->Open(path_), 0);
  std::uint8_t b[8];
  // Processor time is compared with elapsed time: a loop that polls without sleeping would use up
  // close to the full 300 ms, a sleeping wait next to nothing.
  double cpu0 = ThreadCpuMs();
  long long t0 = NowMs();
  EXPECT_EQ(dev->Read(b, sizeof b, 300), 0u);
  long long took = NowMs() - t0;
  double cpu = ThreadCpuMs() - cpu0;
  // The lower limit leaves 10 ms for rounding, as NowMs cuts to whole milliseconds. The upper one
  // is wide enough for a busy machine.
  EXPECT_GE(took, 290);
  EXPECT_LT(took, 1500);
  EXPECT_LT(cpu, 50.0) << "the wait must sleep";
  EXPECT_FALSE(dev->Gone()) << "a timeout is not a lost device";
  t0 = NowMs();
  // A timeout of 0 asks for what is already there and must not wait. -1 stands for no byte yet, as
  // opposed to kReadGone for a lost device.
  EXPECT_EQ(platform::ReadByte(*dev, 0), -1);
  EXPECT_LT(NowMs() - t0, 100);
  Send("Z");
  EXPECT_EQ(platform::ReadByte(*dev, 1000), 'Z');
}

TEST_F(Pty, ByteArrivingDuringTheWaitEndsIt) {
  auto dev = MakeTermiosDevice();
  ASSERT_EQ(dev->Open(path_), 0);
  // The delay makes it likely that the read is already waiting when the byte comes. It should then
  // end after about 100 ms, well before its 3000 ms are over.
  std::thread later([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    Send("Q");
  });
  long long t0 = NowMs();
  int b = platform::ReadByte(*dev, 3000);
  long long took = NowMs() - t0;
  // Joined before the checks, since destroying a thread that is still joinable ends the whole
  // program.
  later.join();
  EXPECT_EQ(b, 'Q');
  EXPECT_LT(took, 1500);
}

TEST_F(Pty, VanishedOtherEndIsGoneAtOnce) {
  auto dev = MakeTermiosDevice();
  ASSERT_EQ(dev->Open(path_), 0);
  ::close(master_);
  // Tells TearDown that there is nothing left to close.
  master_ = -1;
  std::uint8_t b[8];
  double cpu0 = ThreadCpuMs();
  long long t0 = NowMs();
  // Read returns 0 here just as on a timeout; the short duration and Gone() make the difference.
  EXPECT_EQ(dev->Read(b, sizeof b, 3000), 0u);
  EXPECT_LT(NowMs() - t0, 500) << "a lost device must end the wait";
  EXPECT_TRUE(dev->Gone());
  // Every later wait also ends at once, without spinning.
  t0 = NowMs();
  // If each call waited out its timeout, the loop would take 100 s. The processor limit below also
  // counts the first Read, as cpu0 was taken before it.
  for (int i = 0; i < 100; ++i) EXPECT_EQ(platform::ReadByte(*dev, 1000), platform::kReadGone);
  EXPECT_LT(NowMs() - t0, 500);
  EXPECT_LT(ThreadCpuMs() - cpu0, 200.0);
  const std::uint8_t out[] = {1, 2, 3};
  EXPECT_FALSE(dev->Write(out, sizeof out));
  // Both calls must still return on a device whose other end has gone.
  dev->DiscardInput();
  dev->Close();
}

TEST_F(Pty, DiscardInputDropsWhatCameBefore) {
  auto dev = MakeTermiosDevice();
  ASSERT_EQ(dev->Open(path_), 0);
  Send(std::string(3000, 'j'));
  // Gives the bytes time to reach the slave's input queue. One that arrived after the discard
  // would turn up in front of "ok" below.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  dev->DiscardInput();
  Send("ok");
  EXPECT_EQ(ReadAll(*dev, 200), "ok");
  // Nothing pending: returns at once.
  long long t0 = NowMs();
  dev->DiscardInput();
  EXPECT_LT(NowMs() - t0, 100);
}

// A pseudo-terminal has no modem lines, UART or error counters behind it, so these requests fail.
// The failures must not mark the device as gone, and bytes must still get through afterwards.
TEST_F(Pty, ModemLinesFailGracefullyWithoutHardware) {
  auto dev = MakeTermiosDevice();
  ASSERT_EQ(dev->Open(path_), 0);
  EXPECT_FALSE(dev->SetDtr(true));
  EXPECT_FALSE(dev->SetRts(false));
  platform::ModemLines lines;
  lines.cts = true;
  EXPECT_FALSE(dev->GetModemLines(lines));
  EXPECT_EQ(dev->UartType(), -1);
  platform::LineErrorCounts counts;
  // A value that could not be there by chance, to show that a failed call leaves the caller's
  // counts as they were.
  counts.brk = 7;
  EXPECT_FALSE(dev->ReadLineErrorCounts(counts)) << "a pty keeps no error counts";
  EXPECT_EQ(counts.brk, 7u) << "and nothing is made up";
  EXPECT_FALSE(dev->Gone());
  dev->SetBreak(true);  // a pty may or may not take it; it must not hurt
  dev->SetBreak(false);
  Send("x");
  EXPECT_EQ(platform::ReadByte(*dev, 1000), 'x') << "the line still works";
}

TEST_F(Pty, OpenIsExclusive) {
  auto dev = MakeTermiosDevice();
  ASSERT_EQ(dev->Open(path_), 0);
  if (::geteuid() != 0) {
    auto second = MakeTermiosDevice();
    EXPECT_EQ(second->Open(path_), EBUSY);
    EXPECT_FALSE(second->IsOpen());
  } else {
    // Exclusive use does not stop root: try as an ordinary user.
    if (::chmod(path_.c_str(), 0666) != 0) GTEST_SKIP() << "cannot open the pty to others";
    // The device file was opened to everyone just before, so that the child is turned away because
    // the port is in use and not for lack of permission.
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      // The group goes first: once the user id is given up, the process may no longer change its
      // group. Exit code 77 is kept for a failure here, apart from the 0 and 1 of the real check.
      if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(77);
      // Checks recorded in the child would not reach the parent, so the result travels as the exit
      // code: 0 for EBUSY, 1 for anything else. _exit leaves without running the exit handlers
      // copied from the parent.
      auto second = MakeTermiosDevice();
      ::_exit(second->Open(path_) == EBUSY ? 0 : 1);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    // The exit code has a meaning only if the child ended normally and was not killed by a signal.
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "cannot become an ordinary user";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "a second open must fail with EBUSY";
  }
  dev->Close();
  auto again = MakeTermiosDevice();
  EXPECT_EQ(again->Open(path_), 0) << "closing ends exclusive use";
}

TEST(Serial, OpenFailuresAndClosedDevice) {
  // One device object goes through all the failed opens, so each failure must leave it closed and
  // ready for another try. Open returns the errno value itself.
  auto dev = MakeTermiosDevice();
  EXPECT_EQ(dev->Open("/nonexistent/ttyQ9"), ENOENT);
  EXPECT_EQ(dev->Open(""), ENOENT);
  testsupport::TempDir dir;
  testsupport::WriteFile(dir / "plain", "not a tty");
  EXPECT_EQ(dev->Open(dir / "plain"), ENOTTY);
  EXPECT_FALSE(dev->IsOpen());
  // From here on the device is closed. Reads give 0 bytes, requests give false or -1, and the
  // calls without a result must simply return.
  std::uint8_t b[4] = {};
  EXPECT_EQ(dev->Read(b, sizeof b, 50), 0u);
  EXPECT_FALSE(dev->Write(b, sizeof b));
  EXPECT_FALSE(dev->Configure(LineSettings{}));
  EXPECT_FALSE(dev->SetDtr(true));
  platform::ModemLines lines;
  EXPECT_FALSE(dev->GetModemLines(lines));
  EXPECT_EQ(dev->UartType(), -1);
  dev->DrainOutput();
  dev->DiscardInput();
  dev->Close();
}

// Where each COM number comes from, with the adapter folder and the fixed
// ports taken from VRN_SERIAL_BY_ID and VRN_SERIAL_FIXED, and which ports
// are there for a scan of every port.
TEST(Serial, ComPortsFromTheFolderSettings) {
  testsupport::TempDir dir;
  const std::string folder = dir / "by-id";
  ::mkdir(folder.c_str(), 0755);
  // Made in the reverse of name order, so that COM1 can be the CH340 entry only if the names are
  // sorted.
  for (const char* name : {"usb-FTDI-if00-port0", "usb-CH340-if00-port0"}) testsupport::WriteFile(folder + "/" + name, "");
  ::setenv("VRN_SERIAL_BY_ID", folder.c_str(), 1);
  ::setenv("VRN_SERIAL_FIXED", (dir / "ttyT").c_str(), 1);
  ::setenv("VRN_COM9", "/dev/ttyACM3", 1);
  ::setenv("VRN_COM200", "/dev/ttyUSB7", 1);
  using platform::ComSource;
  struct Case {
    int n;
    std::string path;
    ComSource source;
  };
  // The same order of sources as above, now with the source reported. Two adapters take COM1 and
  // COM2; COM3 falls back to the fixed prefix followed by 3 - 1, giving ttyT2. COM9 and COM200 are
  // named by hand, and COM256 is out of range.
  const Case cases[] = {
      {1, folder + "/usb-CH340-if00-port0", ComSource::Adapter},
      {2, folder + "/usb-FTDI-if00-port0", ComSource::Adapter},
      {3, dir / "ttyT2", ComSource::Fixed},
      {9, "/dev/ttyACM3", ComSource::Named},
      {200, "/dev/ttyUSB7", ComSource::Named},
      {255, dir / "ttyT254", ComSource::Fixed},
      {256, "", ComSource::None},
  };
  for (const Case& c : cases) {
    const platform::ComDevice d = platform::ResolveComPort(c.n);
    EXPECT_EQ(d.path, c.path) << "COM" << c.n;
    EXPECT_EQ(d.source, c.source) << "COM" << c.n;
  }
  // The number of adapters found is filled in even when the port itself is a fixed one, because
  // FixedPortText needs it.
  EXPECT_EQ(platform::ResolveComPort(3).adapters, 2);
  // Ports come in ascending order. COM3 and COM255 resolve to a path but are missing from the
  // list, as nothing but the fixed prefix stands behind them.
  EXPECT_EQ(platform::PresentComPorts(), (std::vector<int>{1, 2, 9, 200}));
  // No adapter: only the named ports are there, every other is fixed.
  ::setenv("VRN_SERIAL_BY_ID", (dir / "empty").c_str(), 1);
  EXPECT_EQ(platform::PresentComPorts(), (std::vector<int>{9, 200}));
  const platform::ComDevice fixed = platform::ResolveComPort(1);
  EXPECT_EQ(fixed.source, ComSource::Fixed);
  EXPECT_EQ(fixed.adapters, 0);
  EXPECT_EQ(platform::FixedPortText(1, fixed), "COM1: no USB serial adapter found; trying the fixed port " + dir / "ttyT0");
  // Changing the count in a copy reaches the second wording without another folder. The path stays
  // that of COM1, which shows that the text takes the port number from its first argument and the
  // path from the device.
  platform::ComDevice some = fixed;
  some.adapters = 1;
  EXPECT_EQ(platform::FixedPortText(2, some), "COM2: only 1 USB serial adapter found; trying the fixed port " + dir / "ttyT0");
  // The environment belongs to the whole process, so later tests would see these values. The two
  // default checks below also need them gone.
  for (const char* var : {"VRN_SERIAL_BY_ID", "VRN_SERIAL_FIXED", "VRN_COM9", "VRN_COM200"}) ::unsetenv(var);
  EXPECT_EQ(platform::SerialAdapterFolder(), "/dev/serial/by-id");
  EXPECT_EQ(platform::SerialFixedPrefix(), "/dev/ttyS");
}

// Every refusal names the port, the device and the system's reason, and
// says what to do about it on the host at hand.
TEST(Serial, PortFailureTexts) {
  using platform::SerialHost;
  // The failure and the host are plain data handed to PortFailureText. No port is opened, and the
  // Windows wording can be checked on any system.
  struct Case {
    platform::PortFailure failure;
    SerialHost host;
    std::string text;
  };
  // A failure holds the COM number, the path, the errno value and the device's group. EWOULDBLOCK
  // has to read like EBUSY, although its own system message differs. EIO has no advice, so its
  // text ends with the reason. In that row the escape character 0x1b becomes a question mark and
  // the printable "[2J" after it stays.
  const Case cases[] = {
      {{1, "/dev/ttyUSB0", ENOENT, ""}, SerialHost::Linux,
       "Cannot open COM1 (/dev/ttyUSB0): No such file or directory - no such device: plug the adapter in "
       "(see dmesg and ls /dev/serial/by-id), or set VRN_COM1 to the device"},
      {{2, "/dev/ttyUSB0", EACCES, "dialout"}, SerialHost::Linux,
       "Cannot open COM2 (/dev/ttyUSB0): Permission denied - the user must be in the device's group dialout "
       "(sudo adduser $USER dialout), then log in again"},
      {{1, "/dev/ttyACM0", EACCES, "uucp"}, SerialHost::Linux,
       "Cannot open COM1 (/dev/ttyACM0): Permission denied - the user must be in the device's group uucp "
       "(sudo adduser $USER uucp), then log in again"},
      // A group that cannot be told (or root's own) is the usual one.
      {{1, "/dev/ttyUSB0", EACCES, ""}, SerialHost::Linux,
       "Cannot open COM1 (/dev/ttyUSB0): Permission denied - the user must be in the device's group dialout "
       "(sudo adduser $USER dialout), then log in again"},
      {{1, "/dev/cu.usbserial", EACCES, "wheel"}, SerialHost::OtherPosix,
       "Cannot open COM1 (/dev/cu.usbserial): Permission denied - the user may not open the device: ask for "
       "access to it"},
      {{7, "/dev/ttyUSB1", EBUSY, ""}, SerialHost::Linux,
       "Cannot open COM7 (/dev/ttyUSB1): Device or resource busy - in use by another program: end that program "
       "and try again"},
      // A lock another program holds.
      {{7, "/dev/ttyUSB1", EWOULDBLOCK, ""}, SerialHost::Linux,
       "Cannot open COM7 (/dev/ttyUSB1): Device or resource busy - in use by another program: end that program "
       "and try again"},
      {{1, "/tmp/notes", ENOTTY, ""}, SerialHost::Linux,
       "Cannot open COM1 (/tmp/notes): Inappropriate ioctl for device - not a serial port: check VRN_COM1"},
      {{11, "\\\\.\\COM11", ENOENT, ""}, SerialHost::Windows,
       "Cannot open COM11 (\\\\.\\COM11): No such file or directory - no such port: look up the adapter's COM "
       "number in the Device Manager and give it with -p"},
      {{12, "\\\\.\\COM12", ENOTTY, ""}, SerialHost::Windows,
       "Cannot open COM12 (\\\\.\\COM12): Inappropriate ioctl for device - not a serial port: check the COM number "
       "in the Device Manager, or VRN_COM12"},
      // Control characters of a path given by hand do not reach the screen.
      {{1, "/dev/tty\x1b[2J", EIO, ""}, SerialHost::Linux, "Cannot open COM1 (/dev/tty?[2J): Input/output error"},
  };
  for (const Case& c : cases) EXPECT_EQ(platform::PortFailureText(c.failure, c.host), c.text);
}

TEST(Serial, DeviceGroupIsTheOwningGroupsName) {
  testsupport::TempDir dir;
  testsupport::WriteFile(dir / "dev", "");
  struct stat st {};
  // The group is taken from the file itself, since a new file may get the group of its folder
  // instead of that of the process.
  ASSERT_EQ(::stat((dir / "dev").c_str(), &st), 0);
  const group* g = ::getgrgid(st.st_gid);
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(platform::DeviceGroup(dir / "dev"), g->gr_name);
  EXPECT_EQ(platform::DeviceGroup(dir / "missing"), "");
}

// A port that another program holds by its lock is in use, whoever opens
// it (root too, whom TIOCEXCL does not stop), and nothing of its settings
// is touched.
TEST_F(Pty, PortLockedByAnotherProgramIsInUse) {
  // O_NOCTTY keeps the terminal from becoming the controlling terminal of the test process.
  const int holder = ::open(path_.c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(holder, 0);
  // A flock lock belongs to the open file description, not to the process, so a separate open
  // within this same test can stand in for another program.
  ASSERT_EQ(::flock(holder, LOCK_EX | LOCK_NB), 0);
  const termios before = Slave();
  auto dev = MakeTermiosDevice();
  EXPECT_EQ(dev->Open(path_), EBUSY);
  EXPECT_FALSE(dev->IsOpen());
  const termios after = Slave();
  // An Open that set the line up before looking at the lock would have cleared ICANON and changed
  // the speed to 4800; both would show here.
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  EXPECT_EQ(::cfgetospeed(&after), ::cfgetospeed(&before));
  ::close(holder);
  EXPECT_EQ(dev->Open(path_), 0) << "the lock goes with the other program";
  // And this device holds the lock now.
  const int other = ::open(path_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  // Exclusive use may already refuse this open to an ordinary user, which leaves nothing to test.
  // Where it succeeds, as for root, the lock has to be what keeps the second user out.
  if (other >= 0) {
    EXPECT_NE(::flock(other, LOCK_EX | LOCK_NB), 0);
    ::close(other);
  }
}

}  // namespace
