// The recorder's dialogue as a state machine: prompts and modes, framed
// replies, the directory, bulk sessions, the security block and the faults.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

#include "common/security.h"
#include "recorder-sim/options.h"
#include "recorder-sim/recorder.h"

using namespace recsim;

namespace {

// Extra arguments go in after the defaults, so a test can give --fixes again with its own number.
// The checks are EXPECT, since ASSERT cannot be used in a function that returns a value; after a
// failed parse or build the caller still gets whatever m holds, possibly null.
std::shared_ptr<Memory> SmallMemory(std::vector<std::string> extra = {}) {
  ProgramOptions o;
  std::vector<std::string> args = {"--logs", "3", "--fixes", "120", "--declare", "2"};
  args.insert(args.end(), extra.begin(), extra.end());
  std::string error;
  EXPECT_TRUE(ParseOptions(args, o, error)) << error;
  std::shared_ptr<Memory> m;
  EXPECT_TRUE(BuildMemory(o, m, error)) << error;
  return m;
}

// All texts are parsed into the same Faults, so one recorder can carry several faults at once.
Faults ParseFaults(const std::vector<std::string>& faultTexts) {
  Faults f;
  std::string error;
  for (const auto& s : faultTexts) EXPECT_TRUE(ParseFault(s, f, error)) << error;
  return f;
}

// Drives a recorder and collects what it sends.
struct Dialogue {
  explicit Dialogue(std::shared_ptr<const Memory> m, Faults f = {}) : rec(std::move(m), std::move(f), 1000) {}

  // Sends the bytes; returns everything sent back (all Send events joined).
  std::string Say(const std::string& bytes) {
    // Each call starts with an empty list, so events, sends and Noted() speak of the latest Say
    // only; look at them before the next call.
    events.clear();
    // Every byte arrives at the same time, now. The clock stands still unless a test sets it, so
    // no idle limit can run out by accident.
    for (const char c : bytes) rec.Receive(static_cast<std::uint8_t>(c), now, events);
    std::string out;
    sends = 0;
    for (const Event& e : events) {
      if (e.kind == Event::Kind::Send) {
        out.append(e.bytes.begin(), e.bytes.end());
        ++sends;
      }
      // Unlike sends, this is not reset: once the recorder has hung up, the flag stays set for the
      // whole dialogue.
      if (e.kind == Event::Kind::Hangup) hungUp = true;
    }
    return out;
  }
  bool Noted(const std::string& part) const {
    for (const Event& e : events)
      if (e.kind == Event::Kind::Note && e.text.find(part) != std::string::npos) return true;
    return false;
  }
  // The attention byte comes first because a sleeping recorder ignores UPL. It counts as the first
  // receipt for a noreply fault on \x03. A failed ASSERT here leaves only this method; the test
  // itself goes on.
  void Upload() {
    Say("\x03");
    ASSERT_EQ(Say("UPL 1\r"), std::string(kUploadPrompt));
  }

  Recorder rec;
  std::vector<Event> events;
  std::uint32_t now = 0;
  int sends = 0;
  bool hungUp = false;
};

// Returns 1 for command mode ("d>"), 2 for upload mode ("p>"), 0 for a ">" after anything else or
// among the first two characters, and -1 when there is no ">" at all.
int PromptKind(const std::string& reply) {
  // As the download program reads a prompt: the first ">" decides.
  for (std::size_t i = 0; i < reply.size(); ++i) {
    if (reply[i] != '>') continue;
    if (i < 2) return 0;
    return reply[i - 1] == 'd' ? 1 : reply[i - 1] == 'p' ? 2 : 0;
  }
  return -1;
}

// A frame is the total size, the echo check of the command without its carriage return, a check
// byte, then the data. For 4 data bytes the first byte must be 7. The size is compared first, so
// an empty reply returns before any byte is read.
bool FrameGood(const std::string& reply, const std::string& command, std::size_t dataLength) {
  if (reply.size() != dataLength + 3 || static_cast<unsigned char>(reply[0]) != reply.size()) return false;
  if (static_cast<std::uint8_t>(reply[1]) != EchoCheck(command)) return false;
  // The check byte is chosen so that it and all data bytes XOR to zero; the size and echo bytes
  // are not part of it.
  std::uint8_t check = static_cast<std::uint8_t>(reply[2]);
  for (std::size_t i = 3; i < reply.size(); ++i) check = static_cast<std::uint8_t>(check ^ reply[i]);
  return check == 0;
}

// Runs a whole bulk session from upload mode: B opens it and changes the speed, 03 03 asks for the
// size, 03 11 fetches each next block and 03 1b ends it and restores the speed. If the start reply
// has the wrong length, it returns early with the session still open.
std::string Bulk(Dialogue& d, int area, std::uint32_t* announced = nullptr) {
  d.Say("B " + std::to_string(area) + "\r");
  EXPECT_EQ(d.rec.Speed(), kBulkSpeed);
  const std::string start = d.Say("\x03\x03");
  EXPECT_EQ(start.size(), 6u);
  if (start.size() != 6) return {};
  EXPECT_EQ(start[1], 0);
  // The size is three bytes, high byte first: 00 08 01 is 2049. The casts keep bytes from 0x80 up
  // from turning negative where char is signed.
  const std::uint32_t size = static_cast<std::uint8_t>(start[3]) << 16 | static_cast<std::uint8_t>(start[4]) << 8 |
                             static_cast<std::uint8_t>(start[5]);
  if (announced) *announced = size;
  std::string data;
  while (data.size() < size) {
    const std::string block = d.Say("\x03\x11");
    EXPECT_TRUE(BulkBlockGood(reinterpret_cast<const std::uint8_t*>(block.data()), block.size()));
    // A reply this short carries no data, so data would never reach size and the loop would not
    // end.
    if (block.size() < 3) break;
    // The last two bytes of a block are its checksum. A log of 2500 bytes comes as 1024, 1024 and
    // 452 data bytes.
    data += block.substr(0, block.size() - 2);
  }
  d.Say("\x03\x1b");
  EXPECT_EQ(d.rec.Speed(), kCommandSpeed);
  return data;
}

}  // namespace

TEST(Dialogue, PromptsAndModes) {
  Dialogue d(SmallMemory());
  EXPECT_EQ(d.Say("\r"), "");  // asleep at first: only the attention byte wakes it
  struct Step {
    const char* say;
    int prompt;  // -1: nothing sent
  } steps[] = {
      {"\x03", 1}, {"\r", 1}, {"X\r", 0},  // data commands need upload mode
      {"UPL 1\r", 2}, {"\r", 2}, {"UPL 1\r", 2}, {"NONSENSE\r", 0}, {"!DIE\r", 0},
      {"\x03", 1},  // attention always returns to command mode
      {"UPL 1\r", 2}, {"DIE\r", -1}, {"\r", -1}, {"UPL 1\r", -1},  // asleep
      {"\x03", 1},
      {"HALF", -1},  {"\x03", 1},  // a half command is dropped by the attention byte
  };
  // The steps share one recorder, so each depends on the mode the one before it left; the order of
  // the table matters.
  for (const Step& s : steps) {
    const std::string reply = d.Say(s.say);
    if (s.prompt < 0) {
      EXPECT_EQ(reply, "") << s.say;
    } else {
      EXPECT_EQ(PromptKind(reply), s.prompt) << s.say;
      // For an empty reply size() - 1 wraps to npos, which is also what find returns for no match,
      // so the next check alone would pass.
      ASSERT_GE(reply.size(), 3u);
      EXPECT_EQ(reply.find('>'), reply.size() - 1) << "one > only, at the end";
    }
  }
}

TEST(Dialogue, OverlongAndGarbledInput) {
  Dialogue d(SmallMemory());
  d.Upload();
  EXPECT_EQ(PromptKind(d.Say(std::string(60, 'A') + "\r")), 0);
  d.Say("UP");
  // Had "UP" survived, the next bytes would complete "UPL 1" and bring the upload prompt instead
  // of an error.
  d.rec.Garbled(3, 0, d.events);
  EXPECT_EQ(PromptKind(d.Say("L 1\r")), 0);  // the garbled start is gone, "L 1" is unknown
  // The length 8 is given because the text holds a zero byte; without it the string would end
  // after the line feed.
  EXPECT_EQ(PromptKind(d.Say(std::string("\n\x00UPL 1\r", 8))), 2);  // line feeds and zero bytes are ignored
}

TEST(Dialogue, FramedBlocks) {
  auto m = SmallMemory({"--voltage", "0,96", "--version", "2.01"});
  Dialogue d(m);
  d.Upload();
  struct Case {
    const char* command;
    // Data bytes only; FrameGood adds the three leading bytes.
    std::size_t length;
  } cases[] = {{"X", kConfigLength + 6}, {"W", kStatusLength + 6}, {"D", kDeclarationLength + 6},
               {"C", 8},                 {"B 129", 4},              {"B 128", 64}};
  for (const Case& c : cases) {
    const std::string reply = d.Say(std::string(c.command) + "\r");
    EXPECT_TRUE(FrameGood(reply, c.command, c.length)) << c.command;
  }
  const std::string w = d.Say("W\r");
  // The 3 skips the frame's leading bytes; the second number is the offset within the data. The
  // second voltage, 96, is at offset 1.
  EXPECT_EQ(static_cast<std::uint8_t>(w[3 + 1]), 96);
  EXPECT_EQ(w.substr(3 + 9, 6), "2.01  ");
  const std::string c = d.Say("C\r");
  EXPECT_EQ(static_cast<std::uint8_t>(c[3 + 1]), 5);  // five navpoints by default
  EXPECT_EQ(static_cast<std::uint8_t>(c[3 + 2]), 48);
  EXPECT_EQ(static_cast<std::uint8_t>(c[3 + 3]), kAuxLength);
}

TEST(Dialogue, DirectoryLengthAndStream) {
  auto m = SmallMemory({"--extra-records", "15", "--empty-log", "2"});
  Dialogue d(m);
  d.Upload();
  const std::string len = d.Say("B 129\r");
  ASSERT_TRUE(FrameGood(len, "B 129", 4));
  const std::size_t size = static_cast<std::uint8_t>(len[3]) << 8 | static_cast<std::uint8_t>(len[4]);
  // 3 logs and 15 extra records make 18 slots; the empty log still takes one.
  EXPECT_EQ(size, 18 * kDirectorySlot);
  const std::string dir = d.Say("B\r");
  ASSERT_EQ(dir.size(), size);  // raw bytes, no frame
  // The check byte for the raw directory travels in the B 129 reply, so the two replies have to be
  // checked together.
  std::uint8_t check = static_cast<std::uint8_t>(len[5]);
  for (const char b : dir) check = static_cast<std::uint8_t>(check ^ b);
  EXPECT_EQ(check, 0);
  // Areas count from 1 and the vector from 0: log 2 is logs[1].
  EXPECT_EQ(m->logs[1].lengthValue, 0u);
  EXPECT_GT(m->logs[2].lengthValue, 0u);
}

TEST(Dialogue, BulkDownloadAndSignature) {
  auto m = SmallMemory({"--fixes", "200"});
  Dialogue d(m);
  d.Upload();
  std::uint32_t size = 0;
  const std::string data = Bulk(d, 2, &size);
  EXPECT_EQ(size, m->logs[1].data.size());
  EXPECT_GT(size, 2048u);  // several blocks
  EXPECT_EQ(data, std::string(m->logs[1].data.begin(), m->logs[1].data.end()));
  EXPECT_EQ(PromptKind(d.Say("\r")), 2);  // back in upload mode at 4800

  // The security block signs that log, the configuration and the declaration.
  std::vector<std::uint8_t> signedData(m->logs[1].data);
  signedData.insert(signedData.end(), m->config.begin(), m->config.begin() + kConfigLength);
  signedData.insert(signedData.end(), m->declaration.begin(), m->declaration.begin() + kDeclarationLength);
  EXPECT_EQ(d.rec.SignedData(), signedData);
  const std::string sec = d.Say("B 128\r");
  ASSERT_TRUE(FrameGood(sec, "B 128", 64));
  common::CheckBlock cb(m->settings.serial, common::CheckTableHalf(m->settings.firmware));
  cb.Fold(signedData.data(), signedData.size());
  const auto expect = cb.Finish();
  for (std::size_t i = 0; i < 16; ++i) EXPECT_EQ(static_cast<std::uint8_t>(sec[3 + i]), expect[i]) << i;
  const std::uint16_t sum = common::DataSum(signedData.data(), signedData.size());
  // The 16 check bytes open the block; the data sum follows at offset 32, high byte first.
  EXPECT_EQ(static_cast<std::uint8_t>(sec[3 + 32]), sum >> 8);
  EXPECT_EQ(static_cast<std::uint8_t>(sec[3 + 33]), sum & 0xFF);

  // The navpoint area does not change what is signed.
  const std::string nav = Bulk(d, kNavpointAreaNumber);
  EXPECT_EQ(nav.size(), kAuxLength + 5 * 48);
  EXPECT_EQ(d.rec.SignedData(), signedData);
}

TEST(Dialogue, BulkRepeatsStopsAndEdges) {
  auto m = SmallMemory({"--fixes", "200", "--empty-log", "3"});
  Dialogue d(m);
  d.Upload();
  d.Say("B 1\r");
  EXPECT_EQ(d.Say("\x03\x11"), "") << "no block before the start pair";
  d.Say("\x03\x03");
  const std::string b1 = d.Say("\x03\x11");
  // 03 07 sends the last block again without moving on, so the next 03 11 still gives block 2.
  EXPECT_EQ(d.Say("\x03\x07"), b1);
  const std::string b2 = d.Say("\x03\x11");
  EXPECT_NE(b2, b1);
  EXPECT_EQ(d.Say("\x03\x07"), b2);
  EXPECT_EQ(d.Say("X"), "");  // a stray byte in bulk mode
  d.Say("\x03\x1b");
  EXPECT_EQ(d.rec.Speed(), kCommandSpeed);

  // An empty log announces 0 bytes; a log the recorder does not hold an error.
  d.Say("B 3\r");
  // The reply is the area number, a status byte that is 0 when all is well, one more byte and the
  // three size bytes.
  EXPECT_EQ(d.Say("\x03\x03"), std::string("\x03\x00\x00\x00\x00\x00", 6));
  d.Say("\x03\x1b");
  // 9 is a valid area number but only three logs exist, so the session opens and the error shows
  // in the start reply's status byte. B 17 below is refused at once with an error prompt.
  d.Say("B 9\r");
  const std::string none = d.Say("\x03\x03");
  ASSERT_EQ(none.size(), 6u);
  EXPECT_NE(none[1], 0);
  d.Say("\x03\x1b");
  EXPECT_EQ(PromptKind(d.Say("B 17\r")), 0);  // not a data area

  // A bulk session left alone ends by itself.
  d.Say("B 1\r");
  d.now = 5000;
  d.events.clear();
  // Idle is called directly, not through Say, so the events are cleared by hand. The session ends
  // in command mode, whereas 03 1b leads back to upload mode.
  d.rec.Idle(d.now, d.events);
  EXPECT_EQ(d.rec.Speed(), kCommandSpeed);
  EXPECT_EQ(d.rec.CurrentMode(), Recorder::Mode::Command);
}

TEST(Faults, ParseTable) {
  struct Case {
    const char* faultText;
    bool ok;
  } cases[] = {
      {"silent", true},           {"no-upload", true},           {"echo:X", true},
      {"check:B 129", true},      {"noreply:B 129:2", true},     {"noreply:\\x03:1", true},
      {"noreply:X", false},       {"noreply:X:0", false},        {"bulk-corrupt:1:2:3", true},
      {"bulk-corrupt:17:1:1", false}, {"bulk-corrupt:130:1:1", true}, {"bulk-silence:2:1", true},
      {"bulk-silence:2:0", false}, {"hangup:1:3", true},         {"hangup:1", false},
      {"slow:5", true},           {"slow:x", false},             {"loud", false},
      {"echo:", false},           {"silent:1", false},           {"bad-sum", true},
      {"bad-sum:1", false},       {"bulk-empty:1", true},        {"bulk-empty:130", true},
      {"bulk-empty:0", false},    {"bulk-empty", false},         {"bulk-short:1:100", true},
      {"bulk-short:1:0", false},  {"bulk-short:1:1024", false},  {"bulk-short:1", false},
      {"dir-claim:10", true},     {"dir-claim:0", false},        {"dir-claim:65536", false},
  };
  // A fresh Faults for each text keeps an accepted one from affecting the next.
  for (const Case& c : cases) {
    Faults f;
    std::string error;
    EXPECT_EQ(ParseFault(c.faultText, f, error), c.ok) << c.faultText << " " << error;
  }
  // The doubled backslash passes the four characters \x03 to the parser, which turns them into the
  // single byte 3. The key is the command together with which receipt of it goes unanswered.
  Faults f = ParseFaults({"noreply:\\x03:2", "noreply:B 129:1"});
  EXPECT_EQ(f.noReply.count({"\x03", 2}), 1u);
  EXPECT_EQ(f.noReply.count({"B 129", 1}), 1u);
}

TEST(Faults, EchoCheckAndNoReply) {
  auto m = SmallMemory();
  Dialogue d(m, ParseFaults({"echo:X", "check:W", "noreply:D:2", "noreply:\\x03:2", "check:B"}));
  d.Upload();
  const std::string x = d.Say("X\r");
  EXPECT_NE(static_cast<std::uint8_t>(x[1]), EchoCheck("X"));
  EXPECT_FALSE(FrameGood(x, "X", kConfigLength + 6));
  EXPECT_FALSE(FrameGood(d.Say("W\r"), "W", kStatusLength + 6));
  EXPECT_TRUE(FrameGood(d.Say("D\r"), "D", kDeclarationLength + 6));
  EXPECT_EQ(d.Say("D\r"), "");  // the second receipt only
  // Must follow the unanswered D directly, as the next Say clears the events.
  EXPECT_TRUE(d.Noted("noreply"));
  EXPECT_TRUE(FrameGood(d.Say("D\r"), "D", kDeclarationLength + 6));
  EXPECT_TRUE(FrameGood(d.Say("C\r"), "C", 8));
  const std::string len = d.Say("B 129\r");
  std::uint8_t check = static_cast<std::uint8_t>(len[5]);
  for (const char b : d.Say("B\r")) check = static_cast<std::uint8_t>(check ^ b);
  EXPECT_NE(check, 0);
  // Attention bytes: the first was in Upload(); the second is not answered.
  EXPECT_EQ(d.Say("\x03"), "");
  EXPECT_EQ(PromptKind(d.Say("\x03")), 1);
}

TEST(Faults, SilentAndNoUpload) {
  auto m = SmallMemory();
  Dialogue silent(m, ParseFaults({"silent"}));
  for (const char* s : {"\x03", "UPL 1\r", "X\r", "\r"}) EXPECT_EQ(silent.Say(s), "") << s;
  EXPECT_EQ(silent.events.front().kind, Event::Kind::Command);  // still heard, for the transcript

  Dialogue refusing(m, ParseFaults({"no-upload"}));
  // Upload() is not used here: it asserts the upload prompt, which this recorder never gives.
  refusing.Say("\x03");
  EXPECT_EQ(PromptKind(refusing.Say("UPL 1\r")), 1);
  EXPECT_EQ(PromptKind(refusing.Say("X\r")), 0);
}

TEST(Faults, BulkCorruptSilenceAndHangup) {
  auto m = SmallMemory({"--fixes", "300"});
  // Area 1 sends block 2 damaged the first two times, area 2 falls silent from block 3, and area
  // 130 hangs up at block 1.
  Dialogue d(m, ParseFaults({"bulk-corrupt:1:2:2", "bulk-silence:2:3", "hangup:130:1"}));
  d.Upload();
  d.Say("B 1\r");
  d.Say("\x03\x03");
  auto good = [](const std::string& b) {
    return BulkBlockGood(reinterpret_cast<const std::uint8_t*>(b.data()), b.size());
  };
  EXPECT_TRUE(good(d.Say("\x03\x11")));
  EXPECT_FALSE(good(d.Say("\x03\x11")));  // block 2, first time
  EXPECT_FALSE(good(d.Say("\x03\x07")));  // second time
  const std::string again = d.Say("\x03\x07");
  EXPECT_TRUE(good(again));                // third time right
  // Block 2 holds bytes 1024 to 2047 of the log.
  EXPECT_EQ(again.substr(0, again.size() - 2),
            std::string(m->logs[0].data.begin() + 1024, m->logs[0].data.begin() + 2048));
  d.Say("\x03\x1b");
  d.Say("B 1\r");
  d.Say("\x03\x03");
  d.Say("\x03\x11");
  EXPECT_TRUE(good(d.Say("\x03\x11"))) << "the corrupt count spans sessions";
  d.Say("\x03\x1b");

  d.Say("B 2\r");
  d.Say("\x03\x03");
  EXPECT_TRUE(good(d.Say("\x03\x11")));
  EXPECT_TRUE(good(d.Say("\x03\x11")));
  EXPECT_EQ(d.Say("\x03\x11"), "");
  EXPECT_EQ(d.Say("\x03\x07"), "");  // silent for the rest of the session
  d.Say("\x03\x1b");
  EXPECT_EQ(PromptKind(d.Say("\r")), 2);  // the recorder itself is fine

  d.Say("B 130\r");
  EXPECT_EQ(d.Say("\x03\x03").size(), 6u);
  // The start pair is still answered; the line drops only when block 1 is asked for.
  EXPECT_FALSE(d.hungUp);
  EXPECT_EQ(d.Say("\x03\x11"), "");
  EXPECT_TRUE(d.hungUp);
}

// Faults of a recorder that lies about lengths: an area announced at 16 MB
// sent as empty blocks, blocks shorter than 1024 bytes, a directory length
// that claims more than follows.
TEST(Faults, LengthsThatLie) {
  auto m = SmallMemory({"--fixes", "200"});
  Dialogue d(m, ParseFaults({"bulk-empty:2", "bulk-short:1:100", "dir-claim:10"}));
  d.Upload();
  d.Say("B 2\r");
  EXPECT_EQ(d.Say("\x03\x03"), std::string("\x02\x00\x00\xff\xff\xff", 6));
  for (const char* pair : {"\x03\x11", "\x03\x11", "\x03\x07"})
    EXPECT_EQ(d.Say(pair), std::string("\x00\x00", 2)) << "the checksum of no data";
  d.Say("\x03\x1b");

  d.Say("B 1\r");
  d.Say("\x03\x03");
  std::string data;
  std::size_t blocks = 0;
  // The recorder sends nothing once the data is used up, and that empty reply ends the loop.
  for (std::string b = d.Say("\x03\x11"); !b.empty(); b = d.Say("\x03\x11")) {
    // 100 data bytes and 2 of checksum, or what is left plus 2: with 30 bytes to go, the block has
    // 32.
    ASSERT_EQ(b.size(), std::min<std::size_t>(102, m->logs[0].data.size() - data.size() + 2));
    data += b.substr(0, b.size() - 2);
    ++blocks;
  }
  EXPECT_EQ(data, std::string(m->logs[0].data.begin(), m->logs[0].data.end()));
  // Rounded up: 250 bytes need (250 + 99) / 100 = 3 blocks.
  EXPECT_EQ(blocks, (data.size() + 99) / 100);
  d.Say("\x03\x1b");

  const std::string len = d.Say("B 129\r");
  ASSERT_TRUE(FrameGood(len, "B 129", 4));
  const std::size_t claimed = static_cast<std::uint8_t>(len[3]) << 8 | static_cast<std::uint8_t>(len[4]);
  // The frame itself is sound; only the number inside it is 10 too high, while the stream below
  // keeps its true length.
  EXPECT_EQ(claimed, m->directory.size() + 10);
  EXPECT_EQ(d.Say("B\r").size(), m->directory.size());
}

TEST(Options, DefaultsErrorsAndMemory) {
  ProgramOptions o;
  std::string error;
  ASSERT_TRUE(ParseOptions({}, o, error));
  EXPECT_TRUE(o.pace);
  EXPECT_EQ(o.logs, 3);
  EXPECT_EQ(o.settings.serial, 1423);
  EXPECT_EQ(o.settings.firmware, 15);
  EXPECT_EQ(o.settings.voltageA, 0);
  EXPECT_EQ(o.settings.voltageB, 124);
  struct Bad {
    std::vector<std::string> args;
  } bad[] = {{{"--logs", "17"}},   {{"--interval", "5"}}, {{"--voltage", "96"}}, {{"--bogus"}},
             {{"--serial", "-1"}}, {{"--logs"}},          {{"stray"}},            {{"--declare", "8"}}};
  for (const Bad& b : bad) {
    ProgramOptions p;
    EXPECT_FALSE(ParseOptions(b.args, p, error)) << b.args[0];
  }
  ProgramOptions p;
  // Values may follow an equals sign or come as the next argument; this mixes both forms.
  ASSERT_TRUE(ParseOptions({"--utc-offset=-4", "--intervals", "1,61", "--no-pace", "--logs=0", "--declare", "6",
                            "--navpoints", "2"},
                           p, error))
      << error;
  EXPECT_EQ(p.settings.utcOffset, -4);
  EXPECT_EQ(p.settings.slowInterval, 61);
  EXPECT_FALSE(p.pace);
  std::shared_ptr<Memory> m;
  ASSERT_TRUE(BuildMemory(p, m, error));
  EXPECT_TRUE(m->logs.empty());
  EXPECT_TRUE(m->directory.empty());
  EXPECT_EQ(m->layout[1], 7);  // navpoints grow to hold the declared turnpoints
  EXPECT_EQ(m->declaration[6 + 7 * 7], 1);  // finish back at home
  // The UTC offset -4 stored in one byte: 256 - 4 = 252.
  EXPECT_EQ(m->config[47], 252);
}
