// recorder-sim on a pseudo-terminal, from the client's side: the slave
// opened raw at 4800 8N1 as the download program does, the dialogue, a bulk
// download, wrong speeds, pacing, the link, a hang-up, and the command line.
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>

#include "recorder-sim/encode.h"
#include "rawline.h"
#include "run.h"
#include "simrun.h"

namespace {

using Clock = std::chrono::steady_clock;

// The line as the program under test holds it, with the exchanges this
// test makes on it.
class Client : public testsupport::RawLine {
 public:
  using RawLine::RawLine;
  // The ASSERT in this helper leaves only the helper when it fails; the calling test carries on
  // with the failure recorded.
  void Send(const std::string& bytes) { ASSERT_EQ(::write(fd_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size())); }
  // Bytes until 'want' arrived or the line was silent for quietMs.
  std::string Read(std::size_t want, int quietMs = 400) {
    // The timeout starts afresh with every chunk, so it limits the gap between bytes and not the
    // whole transfer. Silence, a hang-up or a read error all end the loop, and the caller gets
    // what has arrived, possibly nothing.
    std::string out;
    while (out.size() < want) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, quietMs) <= 0) break;
      char buf[2048];
      // Asking for no more than is still wanted leaves the bytes of a following reply in the line
      // for the next call.
      const ssize_t n = ::read(fd_, buf, std::min(sizeof buf, want - out.size()));
      if (n <= 0) break;
      out.append(buf, static_cast<std::size_t>(n));
    }
    return out;
  }
  // A prompt: characters up to the first ">".
  std::string Prompt(const std::string& command) {
    // Reading byte by byte stops right at the ">", so nothing sent after the prompt is swallowed.
    Send(command);
    std::string out;
    while (out.find('>') == std::string::npos) {
      const std::string c = Read(1);
      if (c.empty()) break;
      out += c;
    }
    return out;
  }
  std::string Frame(const std::string& command) {
    Send(command);
    std::string head = Read(1);
    if (head.empty()) return head;
    // The length byte counts itself, so a 109-byte frame has 108 bytes to come. The cast keeps
    // lengths above 127 from turning negative. Noise may announce too many bytes; Read then ends
    // by silence.
    return head + Read(static_cast<unsigned char>(head[0]) - 1u);
  }
};

bool EndsWith(const std::string& s, const std::string& tail) {
  // The size is compared first because the subtraction is unsigned and would wrap for a text
  // shorter than the tail.
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// Checks a reply as a client would: the length byte against the size received, the echo against
// the command, and the XOR from the seed to the last data byte, which must be zero. The command is
// given without its CR, which EchoCheck ignores anyway.
bool FrameChecks(const std::string& f, const std::string& command) {
  if (f.size() < 3 || static_cast<unsigned char>(f[0]) != f.size()) return false;
  if (static_cast<std::uint8_t>(f[1]) != recsim::EchoCheck(command)) return false;
  std::uint8_t x = 0;
  for (std::size_t i = 2; i < f.size(); ++i) x = static_cast<std::uint8_t>(x ^ f[i]);
  return x == 0;
}

}  // namespace

TEST(Program, DialogueOnThePty) {
  testsupport::RecorderSim sim({"--no-pace", "--fixes", "60"});
  ASSERT_TRUE(sim.ok()) << sim.Errors();
  // The second pass must find the recorder ready to start again from the first prompt, with
  // nothing left over from the client before it.
  for (int run = 0; run < 2; ++run) {  // the slave serves one client after another
    Client c(sim.device());
    ASSERT_TRUE(c.ok());
    const std::string cmd = c.Prompt("\x03");
    EXPECT_TRUE(EndsWith(cmd, "d>")) << recsim::Escape(cmd);
    EXPECT_EQ(cmd.find('>'), cmd.size() - 1);
    EXPECT_GE(cmd.size(), 3u);
    EXPECT_TRUE(EndsWith(c.Prompt("UPL 1\r"), "p>"));
    const std::string x = c.Frame("X\r");
    ASSERT_EQ(x.size(), 109u);
    EXPECT_TRUE(FrameChecks(x, "X"));
    EXPECT_EQ(static_cast<std::uint8_t>(x[3 + 2]), 0x05);  // serial 1423
    EXPECT_EQ(static_cast<std::uint8_t>(x[3 + 3]), 0x8F);
    // This command ends the upload dialogue and gets no answer, so 200 ms of silence is the
    // expected result.
    c.Send("DIE\r");
    EXPECT_EQ(c.Read(1, 200), "");
  }
  const std::string t = sim.Transcript();
  EXPECT_NE(t.find(" 4800 UPL 1\\r\n"), std::string::npos) << t;
  EXPECT_NE(t.find(" 4800 \\x03\n"), std::string::npos);
  EXPECT_NE(t.find("TX "), std::string::npos);
  EXPECT_EQ(testsupport::CountLines(t, "RX", "X\\r"), 2);
  EXPECT_EQ(sim.Stop(), 0);
}

TEST(Program, BulkDownloadWithChecksums) {
  testsupport::RecorderSim sim({"--no-pace", "--fixes", "150", "--logs", "2"});
  ASSERT_TRUE(sim.ok()) << sim.Errors();
  Client c(sim.device());
  c.Prompt("\x03");
  c.Prompt("UPL 1\r");
  c.Send("B 2\r");
  // The pause gives the recorder time to take the command at 4800 before the client changes the
  // speed of the line under it.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  c.Speed(57600);
  c.Send("\x03\x03");
  const std::string start = c.Read(6);
  ASSERT_EQ(start.size(), 6u);
  EXPECT_EQ(start[1], 0);
  // The size is three bytes, high byte first. Without the casts a byte above 127 would be
  // sign-extended as a negative char and spoil the sum.
  const std::size_t size = static_cast<std::uint8_t>(start[3]) << 16 | static_cast<std::uint8_t>(start[4]) << 8 |
                           static_cast<std::uint8_t>(start[5]);
  // More than 1024 bytes means at least two blocks, so that the request for a following block is
  // exercised too.
  EXPECT_GT(size, 1024u);
  std::string data;
  int blocks = 0;
  // The limit of 20 blocks ends the loop should the recorder keep sending without the size ever
  // being reached.
  while (data.size() < size && blocks < 20) {
    c.Send("\x03\x11");
    const std::string b = c.Read(1026, 300);  // a short last block ends by silence
    ASSERT_GE(b.size(), 3u);
    EXPECT_TRUE(recsim::BulkBlockGood(reinterpret_cast<const std::uint8_t*>(b.data()), b.size())) << blocks;
    // The last two bytes are the checksum and not part of the area, so they are removed before the
    // size is compared. An area of 3000 bytes, for example, would come as 1026, 1026 and 954
    // bytes.
    data += b.substr(0, b.size() - 2);
    ++blocks;
  }
  EXPECT_EQ(data.size(), size);
  EXPECT_EQ(blocks, static_cast<int>(recsim::BulkBlockCount(size)));
  // This request ends bulk mode. The recorder then returns to 4800, and the client has to follow
  // before the prompt can be read.
  c.Send("\x03\x1b");
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  c.Speed(4800);
  EXPECT_TRUE(EndsWith(c.Prompt("\r"), "p>"));
  const std::string t = sim.Transcript();
  EXPECT_NE(t.find("SPEED "), std::string::npos);
  EXPECT_NE(t.find(" 57600 \\x03\\x11"), std::string::npos) << t;
  EXPECT_NE(t.find(" 57600 1026\n"), std::string::npos);
}

// A pseudo-terminal passes bytes on whatever speed is set, so the garbling on a mismatch has to
// come from the program itself. The test goes through mismatches in command mode and in bulk mode
// and checks after them that matching speeds restore the dialogue.
TEST(Program, WrongSpeedGivesGarbage) {
  testsupport::RecorderSim sim({"--no-pace", "--fixes", "30"});
  ASSERT_TRUE(sim.ok()) << sim.Errors();
  Client c(sim.device());
  c.Speed(9600);
  c.Send("\x03");
  EXPECT_EQ(c.Read(64, 300).find('>'), std::string::npos) << "no prompt heard at 9600";
  c.Speed(4800);
  EXPECT_TRUE(EndsWith(c.Prompt("\x03"), "d>"));
  EXPECT_TRUE(EndsWith(c.Prompt("UPL 1\r"), "p>"));
  // The recorder goes to 57600 for bulk mode; a client left at 4800 is not
  // understood, and the recorder's reply to a client at 57600 comes while
  // the client listens at 4800 only as noise.
  c.Send("B 1\r");
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  c.Send("\x03\x03");
  EXPECT_EQ(c.Read(6, 300), "");
  // The garbled request must not have changed the recorder's state: the same two bytes at the
  // right speed now open the transfer.
  c.Speed(57600);
  c.Send("\x03\x03");
  EXPECT_EQ(c.Read(6).size(), 6u);
  c.Speed(9600);
  c.Send("\x03\x11");
  EXPECT_EQ(c.Read(2000, 300), "") << "a 9600 request is noise to a 57600 recorder";
  c.Speed(57600);
  c.Send("\x03\x1b");
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  c.Speed(9600);
  const std::string x = c.Frame("X\r");  // the recorder is at 4800 again: noise both ways
  EXPECT_FALSE(FrameChecks(x, "X"));
  c.Speed(4800);
  EXPECT_TRUE(EndsWith(c.Prompt("\r"), "p>"));
  const std::string t = sim.Transcript();
  EXPECT_GE(testsupport::CountLines(t, "NOTE", "garbled input"), 2) << t;
}

// The other tests switch pacing off, so this is the one that times a reply.
TEST(Program, RepliesGoAtTheLineRate) {
  // One short paced check: the 109-byte configuration frame takes 109 x 10
  // bit times at 4800 bit/s (227 ms), and no fixed delays on top.
  testsupport::RecorderSim sim({"--fixes", "30"});
  ASSERT_TRUE(sim.ok()) << sim.Errors();
  Client c(sim.device());
  c.Prompt("\x03");
  c.Prompt("UPL 1\r");
  const auto t0 = Clock::now();
  const std::string x = c.Frame("X\r");
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0).count();
  EXPECT_TRUE(FrameChecks(x, "X"));
  // Ten bit times per byte are the start bit, eight data bits and the stop bit of 8N1. 109 x 10 x
  // 1000 / 4800 is 227 ms, less 2 ms for rounding. The upper limit allows about 100 ms for
  // scheduling.
  EXPECT_GE(ms, 109 * 10 * 1000 / 4800 - 2);
  EXPECT_LT(ms, 330);
  const std::string t = sim.Transcript();
  EXPECT_NE(t.find(" 4800 109\n"), std::string::npos) << t;
}

TEST(Program, LinkHangupAndExit) {
  testsupport::TempDir dir;
  const std::string link = dir / "ttyREC";
  {
    // The fault hangs up at block 2 of area 1, so the first block must still arrive complete and
    // the second request must get nothing.
    testsupport::RecorderSim sim({"--no-pace", "--link", link, "--fixes", "100", "--fault", "hangup:1:2"});
    ASSERT_TRUE(sim.ok()) << sim.Errors();
    ASSERT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_EQ(std::filesystem::read_symlink(link).string(), sim.device());
    Client c(link);
    ASSERT_TRUE(c.ok());
    c.Prompt("\x03");
    c.Prompt("UPL 1\r");
    c.Send("B 1\r");
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    c.Speed(57600);
    c.Send("\x03\x03");
    EXPECT_EQ(c.Read(6).size(), 6u);
    c.Send("\x03\x11");
    EXPECT_EQ(c.Read(1026).size(), 1026u);
    c.Send("\x03\x11");
    EXPECT_EQ(c.Read(1026, 500), "");  // the line went away
    // The program ends by itself after the hang-up, at a moment the test cannot know, so the link
    // is polled for up to 50 x 20 ms, about a second.
    for (int i = 0; i < 50 && std::filesystem::is_symlink(link); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(std::filesystem::is_symlink(link)) << "removed when the stand-in ends";
    EXPECT_EQ(sim.Stop(), 0);
    EXPECT_NE(sim.Transcript().find("fault hangup"), std::string::npos);
  }
  {
    // The same link path is used again for an ordinary stop, which must remove the link just as
    // the hang-up did.
    testsupport::RecorderSim sim({"--no-pace", "--link", link});
    ASSERT_TRUE(sim.ok());
    ASSERT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_EQ(sim.Stop(), 0);
    EXPECT_FALSE(std::filesystem::is_symlink(link));
  }
}

TEST(Program, CommandLine) {
  // The help text has to name each option and fault form listed here; the list needs a new entry
  // when an option is added.
  const auto help = testsupport::Run({testsupport::Program("recorder-sim"), "--help"});
  EXPECT_EQ(help.exitCode, 0);
  for (const char* name : {"--link", "--device", "--no-pace", "--transcript", "--seed", "--logs", "--fixes",
                           "--interval", "--igc", "--same-day", "--extra-records", "--empty-log", "--serial",
                           "--pilot", "--aircraft", "--flags", "--datum", "--class", "--utc-offset", "--intervals",
                           "--firmware", "--voltage", "--version", "--navpoints", "--site", "--declare", "silent",
                           "no-upload", "echo:CMD", "check:CMD", "noreply:CMD:N", "bulk-corrupt:AREA:BLOCK:N",
                           "bulk-silence:AREA:BLOCK", "hangup:AREA:BLOCK", "slow:MS"})
    EXPECT_NE(help.out.find(name), std::string::npos) << name;
  const auto bad = testsupport::Run({testsupport::Program("recorder-sim"), "--fault", "loud"});
  // Exit code 2 stands for a start that failed on its arguments, be it an unknown fault or a
  // flight file that cannot be read. The message must repeat the offending word.
  EXPECT_EQ(bad.exitCode, 2);
  EXPECT_NE(bad.err.find("loud"), std::string::npos);
  const auto missing = testsupport::Run({testsupport::Program("recorder-sim"), "--igc", "/nonexistent/x.igc"});
  EXPECT_EQ(missing.exitCode, 2);
}
