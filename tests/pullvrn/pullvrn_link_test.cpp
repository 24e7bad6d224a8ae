// PULL-VRN's serial driver and recorder link on a recording serial device:
// what goes out on the line, the per-byte timeouts asked for, the attempts,
// and that no claim of the recorder writes past a buffer.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "pullvrn/directory.h"
#include "pullvrn/link.h"
#include "pullvrn/port.h"
#include "pullvrn/session.h"
#include "platform/files.h"
#include "recording_serial.h"
#include "run.h"

namespace {

using namespace pullvrn;
using testsupport::RecordingSerial;

// Nothing shown, no keys typed.
struct SilentReporter : Reporter {
  void Message(Code, std::string_view) override {}
  void Text(std::string_view) override {}
  void Status(std::string_view) override {}
  void KeepStatus() override {}
  bool StatusPending() const override { return false; }
  void Progress(const ProgressFigures&) override {}
  // With no key ever reported, the abort level changes only where a test sets it or the code under
  // test does.
  bool EscapeTyped(int) override { return false; }
};

// Builds a block reply: a length byte that counts the three header bytes too, the echo check of
// the command, the XOR of the data bytes, then the data. "configuration" has 13 bytes, so its
// length byte is 16. The length must fit one byte, so data may have at most 252 bytes. A nonzero
// echoFlip spoils the echo check and leaves the rest valid.
std::string Frame(std::string_view command, const std::string& data, std::uint8_t echoFlip = 0) {
  std::uint8_t seed = 0;
  for (char c : data) seed ^= static_cast<std::uint8_t>(c);
  std::string out;
  out += static_cast<char>(data.size() + 3);
  out += static_cast<char>(EchoCheck(command) ^ echoFlip);
  out += static_cast<char>(seed);
  return out + data;
}

// Appends a 16-bit check word, high byte first, chosen so that the sum of the data bytes plus that
// word is 0 modulo 65536. For 100 times 'b' (98) the sum is 9800, or 0x2648, and the word is
// 0xD9B8. Empty data gives two zero bytes, which is a valid block. A corrupt block has a word one
// too high.
std::string BulkBlock(const std::string& data, bool corrupt = false) {
  std::uint16_t sum = 0;
  for (char c : data) sum = static_cast<std::uint16_t>(sum + static_cast<std::uint8_t>(c));
  std::uint16_t check = static_cast<std::uint16_t>(0x10000 - sum + (corrupt ? 1 : 0));
  return data + static_cast<char>(check >> 8) + static_cast<char>(check & 0xFF);
}

// Each test runs the real Port and Link on a device that records its calls. A test sets script to
// play the recorder's part, calls the link, then checks what was written, the events and the
// session.
class PullVrnLinkTest : public testing::Test {
 protected:
  void SetUp() override {
    port.Select(1);
    ASSERT_NE(device, nullptr);
  }
  std::unique_ptr<platform::SerialDevice> MakeRecording() {
    auto d = std::make_unique<RecordingSerial>();
    // The script is looked up at each write, so a test can replace it between calls; with none set
    // the line stays silent.
    d->onWrite = [this](RecordingSerial& dev, std::string_view bytes) {
      if (script) script(dev, bytes);
    };
    // Ownership leaves with the returned pointer; this raw one is for looking into the device and
    // is valid only as long as the port keeps it.
    device = d.get();
    return d;
  }
  // Gives the timeouts of the reads recorded since the events were last cleared, in order. An
  // empty result means that nothing was waited for.
  std::vector<int> ReadTimeouts() const {
    std::vector<int> out;
    for (const auto& e : device->events)
      if (e.call == RecordingSerial::Call::Read) out.push_back(e.timeoutMs);
    return out;
  }

  std::function<void(RecordingSerial&, std::string_view)> script;
  RecordingSerial* device = nullptr;
  Session s;
  SilentReporter reporter;
  // The factory writes to device and its callback reads script, so both are declared above the
  // port and exist whenever it runs. The link refers to the session, port and reporter and
  // therefore comes last.
  Port port{[this] { return MakeRecording(); }};
  Link link{s, port, reporter};
};

TEST_F(PullVrnLinkTest, SpeedChangesDrainOnlyWhenConfigured) {
  EXPECT_EQ(device->events.front().data, platform::ComDevicePath(1));
  device->events.clear();
  // SetUp selected the port but set no speed, so this first change has nothing to discard; the
  // second one, below, must discard before it configures.
  port.SetSpeed(4800);
  EXPECT_EQ(port.CurrentSpeed(), 4800u);
  EXPECT_EQ(device->settings.speed, 4800u);
  EXPECT_EQ(device->Calls(), std::vector<RecordingSerial::Call>{RecordingSerial::Call::Configure});
  device->events.clear();
  port.SetSpeed(57600);
  EXPECT_EQ(port.CurrentSpeed(), 57600u);
  EXPECT_EQ(device->Calls(),
            (std::vector<RecordingSerial::Call>{RecordingSerial::Call::Discard, RecordingSerial::Call::Configure}));
  // Selecting again marks the port unconfigured; the same device stays open.
  RecordingSerial* before = device;
  // Port 0 is refused, yet the call still resets the speed to 0 while port 1 stays the selected
  // one.
  EXPECT_FALSE(port.Select(0));
  EXPECT_EQ(port.CurrentSpeed(), 0u);
  EXPECT_EQ(port.SelectedPort(), 1);
  EXPECT_EQ(device, before);
}

TEST_F(PullVrnLinkTest, PromptAttemptsAndTimeouts) {
  int sent = 0;
  script = [&](RecordingSerial& d, std::string_view bytes) {
    // This command goes out as the bare control byte, without a carriage return, unlike the text
    // commands below.
    if (bytes == "\x03") {
      ++sent;
      d.Feed("Kestrane d>");
    }
  };
  EXPECT_EQ(link.PromptCommand("\x03"), Prompt::Command);
  EXPECT_EQ(sent, 1);
  EXPECT_EQ(device->written, "\x03");
  for (int t : ReadTimeouts()) EXPECT_EQ(t, kPromptByteMs);

  // ">" as the second character: no prompt, and no second attempt.
  device->written.clear();
  script = [](RecordingSerial& d, std::string_view bytes) {
    // The carriage return reaches the script as a write of its own, so a script that answers on it
    // replies once per attempt, after the whole command is out.
    if (bytes == "\r") d.Feed("p>");
  };
  EXPECT_EQ(link.PromptCommand("UPL 1"), Prompt::None);
  EXPECT_EQ(device->written, "UPL 1\r");

  // No answer: two attempts.
  device->written.clear();
  script = nullptr;
  EXPECT_EQ(link.PromptCommand("UPL 1"), Prompt::None);
  EXPECT_EQ(device->written, "UPL 1\rUPL 1\r");

  // A "!" command goes out once without the "!" and waits for nothing.
  device->written.clear();
  device->events.clear();
  // Answers any write, so a prompt is there to be read; the empty list of read timeouts below then
  // shows that the link did not look for it.
  script = [](RecordingSerial& d, std::string_view) { d.Feed("x p>"); };
  EXPECT_EQ(link.PromptCommand("!DIE"), Prompt::None);
  EXPECT_EQ(device->written, "DIE\r");
  EXPECT_TRUE(ReadTimeouts().empty());
}

TEST_F(PullVrnLinkTest, BlockEchoMismatchIsSentAgain) {
  int tries = 0;
  script = [&](RecordingSerial& d, std::string_view bytes) {
    if (bytes != "\r") return;
    ++tries;
    // Only the first reply carries a wrong echo check, so the second attempt must succeed.
    d.Feed(Frame("X", "configuration", tries == 1 ? 0x01 : 0));
  };
  std::uint8_t buf[64] = {};
  // The returned length includes the three header bytes, but the buffer receives just the 13 data
  // bytes.
  EXPECT_EQ(link.BlockCommand("X", 2, 0, buf, sizeof buf).length, 3 + 13);
  EXPECT_EQ(tries, 2);
  EXPECT_EQ(device->written, "X\rX\r");
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), 13), "configuration");
  for (int t : ReadTimeouts()) EXPECT_EQ(t, kBlockByteMs);
  // Mode 2 with a count: that many tenths per byte.
  device->events.clear();
  script = [](RecordingSerial& d, std::string_view bytes) {
    if (bytes == "\r") d.Feed(Frame("B 129", std::string("\x00\x10\x55\x00", 4)));
  };
  EXPECT_EQ(link.BlockCommand("B 129", 2, 32, buf, sizeof buf).length, 7);
  // The count of 32 tenths of a second makes 3200 ms for each byte.
  for (int t : ReadTimeouts()) EXPECT_EQ(t, 3200);
}

TEST_F(PullVrnLinkTest, ReplyLongerThanTheBufferIsCheckedNotStored) {
  // 252 data bytes and the header make 255, the most a length byte can announce. Each byte equals
  // its index, so a stored byte shows which position it came from.
  std::string data(252, '\0');
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i);
  script = [&](RecordingSerial& d, std::string_view bytes) {
    if (bytes == "\r") d.Feed(Frame("B 128", data));
  };
  // The 16 bytes past the size given to the link are a guard: they must keep their 0xEE fill,
  // while the last byte inside must be filled from the reply.
  std::uint8_t guard[kSecuritySize + 16];
  std::memset(guard, 0xEE, sizeof guard);
  EXPECT_EQ(link.BlockCommand("B 128", 2, 0, guard, kSecuritySize).length, 255);
  for (std::size_t i = kSecuritySize; i < sizeof guard; ++i) EXPECT_EQ(guard[i], 0xEE);
  EXPECT_EQ(guard[kSecuritySize - 1], kSecuritySize - 1);
}

TEST_F(PullVrnLinkTest, DirectoryClaimingMoreThanTheBufferHolds) {
  // 65535 bytes of directory: 17 real records, then padding.
  std::string records;
  // Each record is a row of nibbles: six parts as two base-14 digits each, 0x0E, the length in
  // base 14, then 0x0F. Digits stop at 13, so they cannot be mistaken for the two markers. The
  // first record has 12 + 1 + 1 + 1 = 15 nibbles, and one more 0x0F fills it up to 8 bytes.
  for (int i = 0; i < 17; ++i) {
    const int parts[6] = {4, 11, 3, 12, 0, 0};
    std::string nibbles;
    for (int p : parts) {
      nibbles += static_cast<char>(p / 14);
      nibbles += static_cast<char>(p % 14);
    }
    nibbles += '\x0E';
    const int length = i + 1;  // base 14
    // A second digit appears from length 14 on: 13 is the single nibble 13, 14 is 1 then 0.
    if (length >= 14) nibbles += static_cast<char>(length / 14);
    nibbles += static_cast<char>(length % 14);
    nibbles += '\x0F';
    if (nibbles.size() % 2) nibbles += '\x0F';
    for (std::size_t k = 0; k < nibbles.size(); k += 2)
      records += static_cast<char>(nibbles[k] << 4 | nibbles[k + 1]);
  }
  std::string dir = records + std::string(65535 - records.size(), '\xFF');
  // The directory itself carries no header; its XOR travels in the "B 129" reply, after the two
  // bytes that announce 65535.
  std::uint8_t seed = 0;
  for (char c : dir) seed ^= static_cast<std::uint8_t>(c);
  script = [&](RecordingSerial& d, std::string_view bytes) {
    if (bytes != "\r") return;
    // The write at hand is just the carriage return, so the command is recognised by the end of
    // all that was written so far.
    std::string w = d.written;
    if (w.size() >= 6 && w.substr(w.size() - 6) == "B 129\r")
      d.Feed(Frame("B 129", std::string("\xFF\xFF", 2) + static_cast<char>(seed) + '\0'));
    else if (w.size() >= 2 && w.substr(w.size() - 2) == "B\r")
      d.Feed(dir);
  };
  std::memset(s.reply, 0, sizeof s.reply);
  // Seventeen valid records arrive and 16 are kept; the last one kept has length 16, so the
  // seventeenth has not overwritten it.
  EXPECT_EQ(ReadLogDirectory(link), 16);
  EXPECT_EQ(s.logs[15].lengthValue, 16);
  // The parts 4, 11, 3, 12, 0, 0 come back as 3 November 2004, 12:00:00 UTC, in seconds since
  // 1970.
  EXPECT_EQ(s.logs[0].startTime, 1099483200);
}

TEST_F(PullVrnLinkTest, BulkRepeatsAreCountedAndLimited) {
  testsupport::TempDir dir;
  const std::string name = dir / "A.TMP";
  std::string reason;
  ASSERT_TRUE(s.transfer.file.Create(name, reason)) << reason;
  s.current = 0;
  s.bulkArea = 1;
  const std::string data1(1024, 'a'), data2(100, 'b');
  int sends = 0;
  script = [&](RecordingSerial& d, std::string_view bytes) {
    if (bytes == "\x03\x11" || bytes == "\x03\x07") {
      ++sends;
      // Block 1 is good; block 2 comes corrupt twice, then good.
      if (sends == 1) d.Feed(BulkBlock(data1));
      else d.Feed(BulkBlock(data2, sends <= 3));
    }
  };
  std::int32_t size = 1124;
  EXPECT_EQ(link.BulkReceive(size, true), Bulk::Received);
  EXPECT_EQ(size, 1124);
  EXPECT_EQ(s.transfer.repeatText, std::string(">>\x02\x02"));
  EXPECT_NE(device->written.find("\x03\x07\x03\x07\x03\x1b"), std::string::npos);
  s.transfer.file.Close();
  // 1024 + 100 bytes: neither the check words nor the rejected copies reach the file.
  EXPECT_EQ(platform::FileSize(name), 1124);
  EXPECT_EQ(s.logs[0].countedRecords, 0);

  // Every block corrupt: the eleventh repeat request is never sent.
  device->written.clear();
  s.transfer.repeatText.clear();
  script = [&](RecordingSerial& d, std::string_view bytes) {
    if (bytes == "\x03\x11" || bytes == "\x03\x07") d.Feed(BulkBlock(data1, true));
  };
  size = 5000;
  EXPECT_EQ(link.BulkReceive(size, true), Bulk::Failed);
  std::string w = device->written;
  EXPECT_EQ(w.substr(0, 2), "\x03\x11");
  int repeats = 0;
  for (std::size_t at = w.find("\x03\x07"); at != std::string::npos; at = w.find("\x03\x07", at + 2)) ++repeats;
  // The first request and ten repeats bring eleven corrupt copies; after the last of them the link
  // sends the stop and gives up.
  EXPECT_EQ(repeats, 10);
  EXPECT_EQ(w.substr(w.size() - 2), "\x03\x1b");
}

// A recorder that answers with empty blocks, or with more blocks than the
// announced length needs, ends the download instead of holding it.
TEST_F(PullVrnLinkTest, BulkDownloadEndsOnItsOwn) {
  testsupport::TempDir dir;
  std::string reason;
  ASSERT_TRUE(s.transfer.file.Create(dir / "A.TMP", reason)) << reason;
  s.current = 0;
  s.bulkArea = 1;
  struct Case {
    const char* name;
    std::int32_t announced;
    std::string blockData;  // every block
    int requests;           // block requests sent before the stop
  };
  const Case cases[] = {
      {"empty blocks at 16 MB", 16777215, "", 1},
      {"empty block after data", 5000, std::string(1024, 'a'), 2},  // data, then nothing
      {"blocks of 100 bytes", 2048, std::string(100, 'b'), 5},     // 2 blocks needed, 4 taken
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    device->written.clear();
    int requests = 0;
    script = [&](RecordingSerial& d, std::string_view bytes) {
      if (bytes != "\x03\x11" && bytes != "\x03\x07") return;
      ++requests;
      // The 1024-byte case sends its data once and empty blocks from then on; the other cases
      // repeat the same block.
      d.Feed(BulkBlock(c.blockData.size() == 1024 && requests > 1 ? std::string() : c.blockData));
    };
    std::int32_t size = c.announced;
    EXPECT_EQ(link.BulkReceive(size, true), Bulk::Failed);
    EXPECT_EQ(requests, c.requests);
    const std::string& w = device->written;
    EXPECT_EQ(w.substr(w.size() - 2), "\x03\x1b");
    EXPECT_EQ(w.find("\x03\x07"), std::string::npos) << "an empty or short block is no bad block";
  }
  // Short blocks within the limit are taken.
  script = [&](RecordingSerial& d, std::string_view bytes) {
    if (bytes == "\x03\x11") d.Feed(BulkBlock(std::string(1000, 'c')));
  };
  // Three blocks of 1000 bytes make up the announced 3000, the same number of blocks that full
  // ones of 1024 bytes would need.
  std::int32_t size = 3000;
  EXPECT_EQ(link.BulkReceive(size, true), Bulk::Received);
  EXPECT_EQ(size, 3000);
}

TEST_F(PullVrnLinkTest, DeviceGoneMidBulkEndsWithoutHanging) {
  s.bulkArea = 1;
  script = [](RecordingSerial& d, std::string_view bytes) {
    // The device disappears on the first block request, before any data, so the link has to return
    // by itself with nothing left to read.
    if (bytes == "\x03\x11") d.GoAway();
  };
  std::int32_t size = 4096;
  EXPECT_EQ(link.BulkReceive(size, true), Bulk::Failed);
}

TEST_F(PullVrnLinkTest, EndConnectionSendsBothCommandsEvenAfterAnInterruption) {
  // Level 2 closes the gate for ordinary commands, as the end of this test shows; ending the
  // connection must get past it and leave the level as it was.
  s.abortLevel = 2;
  script = [](RecordingSerial& d, std::string_view bytes) {
    if (bytes == "\x03") d.Feed("x d>");
  };
  link.EndConnection();
  // The literal is split because D is a hex digit: written in one piece, "\x03D" would be the
  // single character 0x3D.
  EXPECT_EQ(device->written, std::string("\x03" "DIE\r"));
  EXPECT_EQ(s.abortLevel, 2);
  // The gate itself sends nothing at level 2.
  device->written.clear();
  EXPECT_EQ(link.GatedCommand("X"), Prompt::None);
  EXPECT_EQ(device->written, "");
}

}  // namespace
