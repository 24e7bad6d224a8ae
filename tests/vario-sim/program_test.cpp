// vario-sim on a pseudo-terminal, from the program's side: the slave opened
// raw at 4800 8N1, the ping, the line test and the speed switch, wrong
// speeds, a whole transfer against --export, pacing and the abort byte,
// unplugging and a shorter list on signals, the hang-up, the command line.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "rawline.h"
#include "reader.h"
#include "run.h"
#include "simrun.h"
#include "variorun.h"

namespace {

using Clock = std::chrono::steady_clock;
using varioread::Bytes;

long long MsSince(Clock::time_point t) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count();
}

// The line as the program under test holds it, with the exchanges this
// test makes on it.
class Client : public testsupport::RawLine {
 public:
  using RawLine::RawLine;
  void Flush() {
    ::tcflush(fd_, TCIFLUSH);
    char buf[4096];
    while (::read(fd_, buf, sizeof buf) > 0) {
    }
  }
  // False when the line does not take the bytes (it went away).
  bool Send(const std::string& bytes) {
    return ::write(fd_, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
  }
  // Bytes until 'want' arrived or the line was silent for quietMs.
  Bytes Read(std::size_t want, int quietMs = 400) {
    Bytes out;
    while (out.size() < want) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, quietMs) <= 0) break;
      std::uint8_t buf[4096];
      const ssize_t n = ::read(fd_, buf, std::min(sizeof buf, want - out.size()));
      if (n <= 0) break;
      out.insert(out.end(), buf, buf + n);
    }
    return out;
  }
  // As the program exchanges: flush, send, read the wanted count.
  Bytes Exchange(const std::string& bytes, std::size_t want, int quietMs = 400) {
    Flush();
    if (!Send(bytes)) return {};
    return Read(want, quietMs);
  }
  // As the program sends a command: each character with its echo, then
  // the CR and the reply. Empty when an echo is missing or wrong.
  Bytes Command(const std::string& text, std::size_t want, int quietMs = 400) {
    for (const char c : text) {
      const Bytes echo = Exchange(std::string(1, c), 1, quietMs);
      if (echo != Bytes{static_cast<std::uint8_t>(c)}) return {};
    }
    return Exchange("\r", want, quietMs);
  }
  bool Ping() { return Exchange("\x03", 22).size() == 22; }
  bool LineTest() { return Exchange("U", 1, 300) == Bytes{0x55}; }

};

std::string Text(const Bytes& b) { return std::string(b.begin(), b.end()); }

}  // namespace

TEST(Program, PingLineTestAndSpeedSwitch) {
  testsupport::VarioSim sim({"--no-pace", "--logs", "2", "--fixes", "50"});
  ASSERT_TRUE(sim.ok()) << sim.Errors();
  EXPECT_EQ(sim.device().rfind("/dev/pts/", 0), 0u);
  for (int run = 0; run < 2; ++run) {  // the slave serves one client after another
    Client c(sim.device());
    ASSERT_TRUE(c.ok());
    EXPECT_EQ(Text(c.Exchange("\x03", 22)), "\r\nKestrane 740      \r\n");
    EXPECT_TRUE(c.LineTest());
    EXPECT_EQ(c.Command("upl 0", 20).size(), 20u);
    const Bytes w = c.Command("w", 41);
    ASSERT_EQ(w.size(), 41u);
    EXPECT_TRUE(varioread::ShortFrameHolds(w, "w"));
    EXPECT_EQ(varioread::ReadIdentity(w).serial, "K74");
  }
  Client c(sim.device());
  // The program at 57600 while the instrument is at 4800: nothing it understands.
  c.Speed(57600);
  EXPECT_FALSE(c.Ping());
  EXPECT_FALSE(c.LineTest());
  c.Speed(4800);
  ASSERT_TRUE(c.Ping());
  c.Flush();
  ASSERT_TRUE(c.Send("bau 10\r"));  // whole; its echo goes with the next flush
  std::this_thread::sleep_for(std::chrono::milliseconds(275));
  EXPECT_FALSE(c.LineTest()) << "the instrument went to 57600";
  c.Speed(57600);
  EXPECT_TRUE(c.Ping());
  EXPECT_TRUE(c.LineTest());
  EXPECT_EQ(c.Command("upl 0", 20).size(), 20u);
  c.Flush();
  ASSERT_TRUE(c.Send("bau 6\r"));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  c.Speed(4800);
  EXPECT_TRUE(c.Ping());
  EXPECT_TRUE(c.LineTest());
  const std::string t = sim.Transcript();
  EXPECT_NE(t.find(" 4800 bau 10\\r\n"), std::string::npos) << t;
  EXPECT_NE(t.find("SPEED "), std::string::npos);
  EXPECT_NE(t.find(" 57600 upl 0\\r\n"), std::string::npos);
  // One note for each probe at a speed the instrument is not at (the ping
  // and line test at 57600, the line test at 4800 after the switch): the
  // transfer benchmark counts them for the protocol's floor.
  EXPECT_EQ(testsupport::CountLines(t, "NOTE", "garbled input"), 2) << t;
  EXPECT_EQ(sim.Stop(), 0);
}

TEST(Program, WholeTransferAtTheHighSpeedMatchesTheExport) {
  testsupport::TempDir dir;
  testsupport::VarioSim sim({"--no-pace", "--logs", "3", "--fixes", "400", "--export", dir.path()});
  ASSERT_TRUE(sim.ok()) << sim.Errors();
  EXPECT_EQ(testsupport::ListDir(dir.path()), (std::vector<std::string>{"log01.igc", "log02.igc", "log03.igc"}));
  Client c(sim.device());
  c.Ping();
  c.Flush();
  ASSERT_TRUE(c.Send("bau 10\r"));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  c.Speed(57600);
  ASSERT_TRUE(c.Ping());
  ASSERT_EQ(c.Command("upl 0", 20).size(), 20u);
  const Bytes page = c.Command("b 196", 300);
  ASSERT_TRUE(varioread::LongFrameHolds(page, "b 196"));
  EXPECT_EQ(page[5], 3);
  for (int e : {2, 0}) {
    const std::string cmd = "b " + std::to_string(64 + e);
    const Bytes o = c.Command(cmd, 16);
    ASSERT_TRUE(varioread::LongFrameHolds(o, cmd));
    const varioread::Opened op = varioread::ReadOpen(o);
    ASSERT_TRUE(op.available);
    ASSERT_EQ(op.blockSize, 1024u);
    std::string got;
    unsigned blocks = 0;
    for (;;) {
      const Bytes b = c.Command("b N", op.blockSize + 13);
      ASSERT_EQ(b.size(), op.blockSize + 13);
      ASSERT_TRUE(varioread::LongFrameHolds(b, "b N"));
      got += varioread::ReadData(b);
      ++blocks;
      if (varioread::Be16(b, 5) != op.blockSize) break;
    }
    EXPECT_GE(blocks, op.blocks);
    EXPECT_LE(blocks, op.blocks + 1);
    const Bytes s = c.Command("b s", 214);
    ASSERT_TRUE(varioread::LongFrameHolds(s, "b s"));
    got += varioread::ReadData(s);
    char name[32];
    std::snprintf(name, sizeof name, "log%02d.igc", e + 1);
    EXPECT_EQ(got, testsupport::ReadFile(dir / name)) << name;
  }
}

TEST(Program, RepliesGoAtTheLineRateAndAnAbortCutsThemShort) {
  testsupport::VarioSim sim({"--logs", "1", "--fixes", "20"});
  ASSERT_TRUE(sim.ok()) << sim.Errors();
  Client c(sim.device());
  ASSERT_TRUE(c.Ping());
  ASSERT_EQ(c.Command("upl 0", 20).size(), 20u);
  // A directory page is 300 bytes: 300 x 10 bit times at 4800 bit/s, 625 ms.
  auto t0 = Clock::now();
  const Bytes page = c.Command("b 196", 300, 1000);
  const long long ms = MsSince(t0);
  EXPECT_EQ(page.size(), 300u);
  EXPECT_GE(ms, 625 - 5);
  EXPECT_LT(ms, 800);
  // The abort byte 200 ms into the page: the rest never comes.
  for (const char ch : std::string("b 196")) ASSERT_EQ(c.Exchange(std::string(1, ch), 1).size(), 1u);
  ASSERT_TRUE(c.Send("\r"));
  const Bytes head = c.Read(60, 1000);
  std::this_thread::sleep_for(std::chrono::milliseconds(140));
  ASSERT_TRUE(c.Send("\x1b"));
  const Bytes rest = c.Read(300, 300);
  EXPECT_LT(head.size() + rest.size(), 200u);
  EXPECT_TRUE(c.Ping()) << "and the instrument listens again";
  EXPECT_NE(sim.Transcript().find("abort: reply stopped"), std::string::npos) << sim.Transcript();
}

TEST(Program, UnpluggedAndPluggedInAgainOnSignals) {
  testsupport::VarioSim sim({"--no-pace", "--logs", "5", "--fixes", "20", "--replug-logs", "3"});
  ASSERT_TRUE(sim.ok()) << sim.Errors();
  Client c(sim.device());
  auto count = [&]() -> int {
    if (!c.Ping() || c.Command("upl 0", 20).size() != 20u) return -1;
    const Bytes page = c.Command("b 196", 300);
    return page.size() == 300 ? page[5] : -1;
  };
  EXPECT_EQ(count(), 5);
  sim.Signal(SIGUSR2);
  EXPECT_EQ(count(), 4);
  sim.Signal(SIGUSR1);
  EXPECT_FALSE(c.Ping()) << "pulled out: silent";
  EXPECT_EQ(c.Exchange("u", 1, 200).size(), 0u);
  sim.Signal(SIGUSR1);
  EXPECT_EQ(count(), 3) << "plugged in again with the shorter list";
  const std::string t = sim.Transcript();
  EXPECT_NE(t.find("NOTE"), std::string::npos);
  EXPECT_EQ(testsupport::CountLines(t, "NOTE", "unplugged"), 1) << t;
  EXPECT_EQ(sim.Stop(), 0);
}

TEST(Program, LineGoesAwayMidTransfer) {
  testsupport::VarioSim sim({"--no-pace", "--logs", "1", "--fixes", "200", "--fault", "hangup:2"});
  ASSERT_TRUE(sim.ok()) << sim.Errors();
  Client c(sim.device());
  ASSERT_TRUE(c.Ping());
  c.Command("upl 0", 20);
  c.Command("b 64", 16);
  EXPECT_EQ(c.Command("b N", 1037).size(), 1037u);
  EXPECT_EQ(c.Command("b N", 1037).size(), 0u);
  EXPECT_FALSE(c.Ping());
  EXPECT_EQ(sim.Stop(), 0);
  EXPECT_NE(sim.Transcript().find("fault hangup"), std::string::npos);
}

TEST(Program, CommandLine) {
  const auto help = testsupport::Run({testsupport::Program("vario-sim"), "--help"});
  EXPECT_EQ(help.exitCode, 0);
  for (const char* name : {"--link",
                           "--device",
                           "--no-pace",
                           "--transcript",
                           "--igc",
                           "--logs",
                           "--seed",
                           "--fixes",
                           "--same-day",
                           "--serial",
                           "--version",
                           "--label",
                           "--time",
                           "--block-size",
                           "--replug-logs",
                           "--export",
                           "SIGUSR1",
                           "SIGUSR2",
                           "silent",
                           "echo:CMD",
                           "bad-frame:CMD",
                           "bad-sum:BLOCK",
                           "short-block:BLOCK:BYTES",
                           "no-high-speed",
                           "not-available:LOG",
                           "type:N",
                           "count:N",
                           "block-size:N",
                           "frame-length:BLOCK:N",
                           "data-length:BLOCK:N",
                           "sig-length:N",
                           "hangup:BLOCK",
                           "unplug:BLOCK",
                           "slow:MS"})
    EXPECT_NE(help.out.find(name), std::string::npos) << name;
  const auto bad = testsupport::Run({testsupport::Program("vario-sim"), "--fault", "loud"});
  EXPECT_EQ(bad.exitCode, 2);
  EXPECT_NE(bad.err.find("loud"), std::string::npos);
  const auto missing = testsupport::Run({testsupport::Program("vario-sim"), "--igc", "/nonexistent/x.igc"});
  EXPECT_EQ(missing.exitCode, 2);
  EXPECT_NE(missing.err.find("/nonexistent/x.igc"), std::string::npos);
}
