// The 740 dialogue on a recording serial device with a scripted instrument:
// echoes, frames, the directory pages, opening a log, blocks with their
// repeats and the announced lengths, the signature and the debug dump.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "pullvrn2/link.h"
#include "pullvrn2/outputfile.h"
#include "recording_serial.h"
#include "run.h"

namespace {

using namespace pullvrn2;
using Bytes = std::string;

// Wraps a payload in the five-byte header these replies share: total length with the high byte
// first, CommandXor of the command answered, then a 16-bit sum of the body. padTo is the size of
// the whole frame, header included. The zeros it adds count towards the length but not the sum,
// and a body already that long is left as it is.
Bytes LongFrame(const std::string& command, const Bytes& payload, std::size_t padTo = 0) {
  Bytes f(5, '\0');
  Bytes body = payload;
  if (body.size() + 5 < padTo) body.resize(padTo - 5, '\0');
  const std::size_t n = 5 + body.size();
  f[0] = static_cast<char>(n >> 8);
  f[1] = static_cast<char>(n);
  f[2] = static_cast<char>(CommandXor(command));
  unsigned sum = 0;
  for (unsigned char b : body) sum += b;
  f[3] = static_cast<char>(sum >> 8);
  f[4] = static_cast<char>(sum);
  return f + body;
}

// High byte first, the order LongFrame uses for its own length and sum: Be16(384) gives 01 80.
Bytes Be16(int v) { return Bytes{static_cast<char>(v >> 8), static_cast<char>(v)}; }

// A 740 that echoes every command character and answers at the carriage
// return; the test decides the replies.
struct Fake740 {
  std::string line;                    // command characters since the last CR
  std::vector<std::string> commands;   // complete commands, in order
  std::function<Bytes(const std::string&)> reply;

  // Works through the bytes one at a time, so it makes no difference whether a command arrives in
  // one write or in several. Each ordinary character is echoed at once, but the carriage return is
  // not: the reply takes its place.
  void OnWrite(testsupport::RecordingSerial& d, std::string_view bytes) {
    for (char c : bytes) {
      const auto u = static_cast<unsigned char>(c);
      if (u == 0x03) {
        // Answered without a carriage return and kept out of both line and commands, so tests that
        // compare the command list never see it.
        d.Feed(Bytes(22, 'P'));
      } else if (u == 0x55 && line.empty()) {
        // Only at the start of a line; within a command the same byte is an ordinary character,
        // collected and echoed below.
        d.Feed("U");
      } else if (u == 0x1B) {
        // Drops a half-typed command without an echo, so the next one starts clean.
        line.clear();
      } else if (c == '\r') {
        // Recorded before the reply is made, so even a command that gets a bad answer or none is
        // counted.
        commands.push_back(line);
        // With no reply set the instrument echoes but then stays silent.
        const Bytes r = reply ? reply(line) : Bytes();
        line.clear();
        d.Feed(r);
      } else {
        line += c;
        d.Feed(std::string(1, c));
      }
    }
  }
};

class Pullvrn2Link : public ::testing::Test {
 protected:
  // The library calls the first function for a new device and then owns it; device_ is only a
  // borrowed pointer to the latest one. The second function gives the same path for every port
  // number.
  Pullvrn2Link()
      : library_(
            [this] {
              auto d = std::make_unique<testsupport::RecordingSerial>();
              device_ = d.get();
              d->uartType = uartType_;
              d->onWrite = [this](testsupport::RecordingSerial& dev, std::string_view b) { fake_.OnWrite(dev, b); };
              return d;
            },
            [](int) { return std::string("/dev/fake740"); }),
        link_(library_, 0) {}

  void SetUp() override { ASSERT_EQ(link_.Open(), 0); }

  int Count(const std::string& command) const {
    int n = 0;
    for (const auto& c : fake_.commands) n += c == command;
    return n;
  }

  // The order of these members matters: the device callbacks use the first three, so they are
  // initialised before library_ and outlive it, and link_, which is built on library_, is
  // destroyed first.
  Fake740 fake_;
  testsupport::RecordingSerial* device_ = nullptr;
  int uartType_ = -1;  // what the next device's driver reports
  seriallib::SerialLibrary library_;
  Link link_;
};

// Open's steps, in order: rings of 2048 and 512 bytes, 8N1, the port
// opened at 4800 bit/s, DTR and then RTS set, the UART detected with its
// FIFO on (a 16550A shows it in the interrupt identification image).
TEST_F(Pullvrn2Link, OpenSetsUpThePort) {
  using Call = testsupport::RecordingSerial::Call;
  // SetUp has already opened the link with the default uartType_. The type is read when a device
  // is made, so only a close and a second open bring the new value in, with a fresh list of
  // events.
  link_.Close();
  uartType_ = 4;  // the driver's PORT_16550A
  ASSERT_EQ(link_.Open(), 0);
  const testsupport::RecordingSerial& d = *device_;
  ASSERT_EQ(d.Calls(), (std::vector<Call>{Call::Open, Call::Configure, Call::Dtr, Call::Rts}));
  EXPECT_EQ(d.events[0].data, "/dev/fake740");
  const platform::LineSettings& s = d.events[1].settings;
  EXPECT_EQ(s.speed, 4800u);
  EXPECT_EQ(s.dataBits, 8);
  EXPECT_EQ(s.parity, platform::Parity::None);
  EXPECT_EQ(s.stopBits, 1);
  EXPECT_FALSE(s.hardwareFlow || s.softwareFlow);
  EXPECT_TRUE(d.events[2].on);
  EXPECT_TRUE(d.events[3].on);
  const seriallib::SerialRing* rx = seriallib::SerialRingOf(library_, 0, false);
  const seriallib::SerialRing* tx = seriallib::SerialRingOf(library_, 0, true);
  EXPECT_NE(rx->Buffer, nullptr);
  EXPECT_EQ(rx->Size, 2048);
  EXPECT_NE(tx->Buffer, nullptr);
  EXPECT_EQ(tx->Size, 512);
  EXPECT_EQ(seriallib::SerialReadRegister(library_, 0, 3), 0x03) << "8N1";
  EXPECT_EQ(seriallib::SerialReadRegister(library_, 0, 4), 0x0B) << "DTR, RTS, OUT2";
  // In this register bits 6 and 7 report the FIFO as enabled, and bit 0 means no interrupt is
  // pending.
  EXPECT_EQ(seriallib::SerialReadRegister(library_, 0, 2), 0xC1) << "FIFO on: not detected with the FIFO off";
  EXPECT_EQ(link_.Speed(), kLowSpeed);
}

// One directory page: the log count, then eight records of 36 bytes, each two six-byte times and a
// label of 24 bytes. All eight are filled whatever the count says, so the reader must stop by the
// count. That makes 5 + 1 + 288 = 294 bytes, padded to 300.
Bytes Page(const std::string& command, int count, int firstIndex) {
  Bytes payload(1, static_cast<char>(count));
  for (int k = 0; k < 8; ++k) {
    // The times differ only in the fourth byte, 9 and 10, which is the hour: hence the duration of
    // 3600 seconds expected below.
    Bytes record = {3, 10, 7, 9, 0, 0, 3, 10, 7, 10, 0, 0};
    Bytes label = "Log " + std::to_string(firstIndex + k);
    label.resize(24, '\0');
    payload += record + label;
  }
  return LongFrame(command, payload, 300);
}

// Another page is asked for whenever the count reaches past the logs read so far, or exactly to
// their end: 7 needs one page, 8 needs two, 64 needs nine. A count of 200 must be read as an
// unsigned byte and is cut to 64 entries.
TEST_F(Pullvrn2Link, DirectoryPagesFollowTheCount) {
  const struct {
    int count;
    std::vector<std::string> pages;
    int listed;
  } cases[] = {
      {7, {"b 196"}, 7},
      {8, {"b 196", "b 197"}, 8},
      {0, {"b 196"}, 0},
      {64, {"b 196", "b 197", "b 198", "b 199", "b 200", "b 201", "b 202", "b 203", "b 204"}, 64},
      {200, {"b 196", "b 197", "b 198", "b 199", "b 200", "b 201", "b 202", "b 203", "b 204"}, 64},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.count);
    fake_.commands.clear();
    // The page number gives the first label: "b 198" is page 2 and starts at "Log 16".
    fake_.reply = [&](const std::string& cmd) { return Page(cmd, c.count, 8 * (std::stoi(cmd.substr(2)) - 196)); };
    Directory d;
    ASSERT_EQ(link_.ReadDirectory(d), 1);
    EXPECT_EQ(fake_.commands, c.pages);
    EXPECT_EQ(d.count, c.listed);
    if (c.listed > 0) {
      EXPECT_EQ(d.entries[c.listed - 1].label, "Log " + std::to_string(c.listed - 1));
      EXPECT_EQ(d.entries[0].duration, 3600);
    }
  }
  // A page whose frame fails leaves the list as it was.
  Directory d;
  d.count = 3;
  fake_.reply = [&](const std::string& cmd) {
    Bytes p = Page(cmd, 12, 0);
    // Breaks the sum of the second page only. The count of 12 makes the link ask for it, so the
    // failure comes after a good first page.
    if (cmd == "b 197") p[4] ^= 1;
    return p;
  };
  EXPECT_EQ(link_.ReadDirectory(d), kFrameCheck);
  EXPECT_EQ(d.count, 3);
}

TEST_F(Pullvrn2Link, IdentityAndAWrongEcho) {
  fake_.reply = [](const std::string& cmd) -> Bytes {
    if (cmd == "upl 0") return Bytes(20, 'u');
    Bytes f(41, '\0');
    f[0] = 41;
    f[1] = 'w';
    // The literal is split so that the digit 1 is not taken into the hex escape. Three bytes of
    // serial are followed by six of version, and the serial keeps its control character.
    std::memcpy(&f[18], "AB\x1b" "1.05\0\0", 9);
    f[33] = 3;
    unsigned char x = 0;
    // The check byte covers everything after itself, so it has to be computed last.
    for (int i = 3; i < 41; ++i) x ^= static_cast<unsigned char>(f[i]);
    f[2] = static_cast<char>(x);
    return f;
  };
  Identity id;
  ASSERT_EQ(link_.Identify(id), 1);
  EXPECT_EQ(id.valid, 1);
  EXPECT_EQ(id.serial, "AB\x1b");
  EXPECT_EQ(id.version, "1.05");

  // An echo that differs ends the identification at once, without a retry.
  device_->onWrite = [this](testsupport::RecordingSerial& dev, std::string_view b) {
    // Matches only if the link writes the character on its own. It never reaches fake_, so the
    // attempt is recorded by hand under a name that Count can find.
    if (b == "w") {
      dev.Feed("x");
      fake_.commands.push_back("w (echoed x)");
      return;
    }
    fake_.OnWrite(dev, b);
  };
  fake_.commands.clear();
  EXPECT_EQ(link_.Identify(id), kIdentifyFrame);
  EXPECT_EQ(Count("w (echoed x)"), 1);
}

// A good reply returns the frame length, 16, and fills both numbers. The limit of 2035 comes from
// the 13 bytes a block's frame adds: 2035 + 13 = 2048. The bytes 01 80 must give 384, which fails
// if 80 is taken as a signed char.
TEST_F(Pullvrn2Link, OpeningALog) {
  const struct {
    const char* what;
    Bytes payload;
    bool breakSum;
    Result result;
    int size, blocks;
  } cases[] = {
      {"unsigned sizes", "Y\x01\x80" + Be16(0xFF), false, 16, 384, 255},
      {"largest block that fits", "Y" + Be16(2035) + Be16(3), false, 16, 2035, 3},
      {"block larger than the buffer", "Y" + Be16(2036) + Be16(3), false, kFrameCheck, -7, -7},
      {"not available", "N" + Be16(512) + Be16(3), false, kLogNotAvailable, -7, -7},
      {"bad sum", "Y" + Be16(512) + Be16(3), true, kFrameCheck, -7, -7},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fake_.reply = [&](const std::string& cmd) {
      Bytes f = LongFrame(cmd, c.payload, 16);
      if (c.breakSum) f[3] ^= 1;
      return f;
    };
    // Values no reply contains, so a refused log shows that the outputs were left untouched.
    int size = -7, blocks = -7;
    EXPECT_EQ(link_.OpenLog(2, size, blocks), c.result);
    EXPECT_EQ(fake_.commands.back(), "b 66");
    EXPECT_EQ(size, c.size);
    EXPECT_EQ(blocks, c.blocks);
  }
}

// The first request is "b N" and each repeat is "b R", at most six of them. A block whose
// announced length exceeds the block size is repeated like one with a bad sum, even though its sum
// is right.
TEST_F(Pullvrn2Link, BlocksRepeatedWithRAndBounded) {
  const int size = 64;
  const Bytes data(size, 'd');
  struct Case {
    const char* what;
    int badReplies;      // replies that fail their check before a good one
    Bytes goodPayload;   // the data length and data of the good reply
    Result result;
    std::vector<std::string> commands;
  };
  const std::vector<std::string> sevenTries = {"b N", "b R", "b R", "b R", "b R", "b R", "b R"};
  const Case cases[] = {
      {"good at once", 0, Be16(size) + data, size, {"b N"}},
      {"short last block", 0, Be16(5) + "short", 5, {"b N"}},
      {"empty last block", 0, Be16(0), 0, {"b N"}},
      {"bad once, then R", 1, Be16(size) + data, size, {"b N", "b R"}},
      {"bad twice: R again", 2, Be16(size) + data, size, {"b N", "b R", "b R"}},
      {"good after the sixth R", 6, Be16(size) + data, size, sevenTries},
      {"bad for ever", 1000, Be16(size) + data, kFailed, sevenTries},
      {"data longer than the block", 0, Be16(size + 1) + data + "d", kFailed, sevenTries},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fake_.commands.clear();
    int bad = c.badReplies;
    fake_.reply = [&](const std::string& cmd) {
      // Always the full frame, size + 13 bytes, even for a short last block: the length inside the
      // payload tells how much of it is data.
      Bytes f = LongFrame(cmd, c.goodPayload, size + 13);
      if (bad > 0) {
        --bad;
        f[4] ^= 0x40;
      }
      return f;
    };
    std::uint8_t out[kBufferSize] = {};
    EXPECT_EQ(link_.ReadBlock(size, out), c.result);
    EXPECT_EQ(fake_.commands, c.commands);
    if (c.result > 0) {
      // The first two bytes of the payload are the length, which is not part of the data handed
      // out.
      EXPECT_EQ(Bytes(reinterpret_cast<char*>(out), static_cast<std::size_t>(c.result)), c.goodPayload.substr(2));
    }
  }
}

// A signature frame has 214 bytes: 5 of header, 2 of length and at most 207 of data. A length of
// 208 is therefore refused, and asked for three times in all.
TEST_F(Pullvrn2Link, SignatureLengthsAndTheDebugDump) {
  const struct {
    int length;
    Result result;
    int tries;
  } cases[] = {{207, 207, 1}, {40, 40, 1}, {208, kFailed, 3}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.length);
    fake_.commands.clear();
    fake_.reply = [&](const std::string& cmd) {
      Bytes f = LongFrame(cmd, Be16(c.length) + Bytes(static_cast<std::size_t>(std::min(c.length, 207)), 's'), 214);
      // A frame that claims more than its 214 bytes must not be read past.
      if (c.length > 207) {
        f[0] = 0;
        f[1] = static_cast<char>(214);
      }
      return f;
    };
    std::uint8_t out[kBufferSize] = {};
    EXPECT_EQ(link_.ReadSignature(out), c.result);
    EXPECT_EQ(Count("b s"), c.tries);
  }

  testsupport::TempDir dir;
  OutputFile debug;
  ASSERT_TRUE(debug.Create(dir / "Debug"));
  link_.SetDebugFile(&debug);
  fake_.reply = [&](const std::string& cmd) { return LongFrame(cmd, Be16(3) + "abc", 20 + 13); };
  std::uint8_t out[kBufferSize] = {};
  EXPECT_EQ(link_.ReadBlock(20, out), 3);
  // The file object is local and is destroyed before link_, so the link must let go of the pointer
  // first.
  link_.SetDebugFile(nullptr);
  ASSERT_TRUE(debug.Commit());
  // The header can be checked by hand: 00 21 is 33 bytes, 0C is 'b' ^ ' ' ^ 'N', and 01 29 is 3 +
  // 97 + 98 + 99 = 297.
  EXPECT_EQ(testsupport::ReadFile(dir / "Debug"),
            "00 21 0C 01 29 00 03 61 62 63 00 00 00 00 00 00 \n"
            "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 \n\n");
}

}  // namespace
