// The instrument's dialogue as a state machine: the echo convention, upload
// mode, identity, directory pages, opening a log, blocks with N and R, the
// signature, the abort byte, speed changes, noise, unplugging, and every
// fault a test can switch on.
#include "vario-sim/vario.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>

#include "reader.h"

using namespace variosim;

namespace {

// Holdings of n logs; log i has text "L<i>:" followed by sizes[i] bytes in all.
std::shared_ptr<Holdings> Make(std::vector<std::size_t> sizes, std::size_t blockSize = 100) {
  // Builds each text from the "L<i>:" prefix and letters chosen by position, so a block that is
  // shifted, repeated or missing shows up in a comparison. Size 10 for log 0 gives "L0:defghij":
  // the prefix fills positions 0 to 2, and position 3 gets 'a' + 3.
  auto h = std::make_shared<Holdings>();
  h->serial = "ABC";
  h->version = "1.50";
  h->blockSize = blockSize;
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    VarioLog log;
    log.text = "L" + std::to_string(i) + ":";
    for (std::size_t k = log.text.size(); k < sizes[i]; ++k) log.text += static_cast<char>('a' + k % 26);
    // The prefix alone is three bytes or more, so sizes below that are cut back here; size 0 gives
    // an empty text.
    log.text.resize(sizes[i]);
    log.signature = "GSIG" + std::to_string(i) + "\r\n";
    // The index goes into the seconds field, wrapped at 60 to stay a valid second, so a directory
    // record can be traced to its log. Log 61 starts at second 1.
    log.item.start = {9, 12, 31, 10, 0, static_cast<std::uint8_t>(i % 60)};
    log.item.end = {9, 12, 31, 12, 0, 0};
    log.item.label = "Label " + std::to_string(i);
    h->logs.push_back(log);
  }
  return h;
}

Faults F(std::initializer_list<const char*> faultTexts) {
  Faults f;
  std::string error;
  for (const char* s : faultTexts) EXPECT_TRUE(ParseFault(s, f, error)) << error;
  return f;
}

// The program's side: bytes in, everything the instrument sends out.
struct Pc {
  Vario v;
  // Holds the events of every Feed and is never cleared, so a check that something has not
  // happened must come before the step that causes it.
  std::vector<Event> events;
  Pc(std::shared_ptr<Holdings> h, Faults f = {}) : v(std::move(h), std::move(f)) {}

  varioread::Bytes Feed(std::string_view bytes) {
    varioread::Bytes out;
    for (const char c : bytes) {
      std::vector<Event> ev;
      v.Receive(static_cast<std::uint8_t>(c), ev);
      for (Event& e : ev) {
        // The bytes are copied out before the event is moved into the list below; the other way
        // round they would already be gone.
        if (e.kind == Event::Kind::Send) out.insert(out.end(), e.bytes.begin(), e.bytes.end());
        events.push_back(std::move(e));
      }
    }
    return out;
  }
  bool Saw(Event::Kind kind) const {
    for (const Event& e : events)
      if (e.kind == kind) return true;
    return false;
  }
  // As the program sends a command: character by character, each echo
  // checked, then the CR; the reply, or nothing when an echo differs.
  std::optional<varioread::Bytes> Command(const std::string& text) {
    for (const char c : text) {
      const varioread::Bytes echo = Feed(std::string(1, c));
      // The nullopt stands for a wrong or missing echo, while an empty vector stands for a command
      // that was echoed but got no reply; tests compare against both. The characters sent so far
      // are not taken back here.
      if (echo != varioread::Bytes{static_cast<std::uint8_t>(c)}) return std::nullopt;
    }
    return Feed("\r");
  }
  varioread::Bytes Reply(const std::string& text) {
    const auto r = Command(text);
    EXPECT_TRUE(r.has_value()) << text;
    return r.value_or(varioread::Bytes{});
  }
  void Upload() {
    // The ping comes first because it puts the instrument in command mode whatever went before;
    // "upl 0" then enters upload mode, which the "b" and "w" commands need for a reply.
    EXPECT_EQ(Feed("\x03").size(), 22u);
    EXPECT_EQ(Reply("upl 0").size(), 20u);
  }
  // A whole transfer of log e as the program reads it: N until a short block.
  std::string Transfer(int e, int* blocks = nullptr, unsigned* announced = nullptr) {
    // Commands number the logs from 64, so e = 1 is opened with "b 65". Opening also starts again
    // at the first block, which lets a test transfer the same log repeatedly.
    const varioread::Bytes o = Reply("b " + std::to_string(64 + e));
    EXPECT_TRUE(varioread::LongFrameHolds(o, "b " + std::to_string(64 + e)));
    const varioread::Opened op = varioread::ReadOpen(o);
    if (announced != nullptr) *announced = op.blocks;
    std::string data;
    int n = 0;
    for (;;) {
      const varioread::Bytes b = Reply("b N");
      // The last block also comes in a full-size frame: 40 bytes of text in blocks of 100 still
      // give 113 bytes. Only the length field tells how many of them are data.
      EXPECT_EQ(b.size(), op.blockSize + 13);
      EXPECT_TRUE(varioread::LongFrameHolds(b, "b N"));
      const std::string d = varioread::ReadData(b);
      data += d;
      ++n;
      if (d.size() != op.blockSize || n > 1000) break;
    }
    if (blocks != nullptr) *blocks = n;
    return data;
  }
};

}  // namespace

TEST(Vario, EchoUploadModeAndIdentity) {
  Pc pc(Make({10}));
  const std::string ping = PingReply();
  EXPECT_EQ(pc.Feed("\x03"), varioread::Bytes(ping.begin(), ping.end()));
  // Outside upload mode a command is echoed but gets no reply.
  EXPECT_EQ(pc.Command("w"), varioread::Bytes{});
  EXPECT_EQ(pc.Feed("upl 0"), (varioread::Bytes{'u', 'p', 'l', ' ', '0'}));
  EXPECT_EQ(pc.Feed("\r").size(), 20u) << "the CR is not echoed, the reply follows";
  const varioread::Bytes w = pc.Reply("w");
  ASSERT_EQ(w.size(), 41u);
  EXPECT_TRUE(varioread::ShortFrameHolds(w, "w"));
  // The XOR of a one-character command is the character itself, and 'w' is 0x77.
  EXPECT_EQ(w[1], 0x77);
  EXPECT_EQ(varioread::ReadIdentity(w).serial, "ABC");
  // The version field is six bytes filled up with NULs. The explicit length 6 is needed because a
  // string made from the literal alone would end at the first NUL.
  EXPECT_EQ(varioread::ReadIdentity(w).version, std::string("1.50\0\0", 6));
  EXPECT_EQ(varioread::ReadIdentity(w).type, 3);
  // The ping ends upload mode.
  pc.Feed("\x03");
  EXPECT_EQ(pc.Command("w"), varioread::Bytes{});
  EXPECT_EQ(pc.v.CurrentMode(), Vario::Mode::Command);
  // The line test byte comes back at the start of a line only.
  EXPECT_EQ(pc.Feed("U"), varioread::Bytes{0x55});
  EXPECT_EQ(pc.Feed("xU"), (varioread::Bytes{'x', 'U'}));
  EXPECT_EQ(pc.Feed("\r"), varioread::Bytes{});
  EXPECT_EQ(pc.Feed("\n\x01"), varioread::Bytes{}) << "other control bytes are ignored";
}

TEST(Vario, DirectoryPagesForListsOfEverySize) {
  for (const std::size_t count : {0u, 7u, 8u, 12u, 64u}) {
    Pc pc(Make(std::vector<std::size_t>(count, 10)));
    pc.Upload();
    std::size_t seen = 0;
    // The bound is inclusive, so an empty list still has its page 196 and a list of 8 is also
    // asked for page 197, which must be a valid frame without records. 64 logs run from "b 196" to
    // "b 204".
    for (std::size_t p = 0; p <= count / 8; ++p) {
      const std::string cmd = "b " + std::to_string(196 + p);
      const varioread::Bytes page = pc.Reply(cmd);
      ASSERT_EQ(page.size(), 300u) << count;
      EXPECT_TRUE(varioread::LongFrameHolds(page, cmd));
      // Every page carries the size of the whole list, not the number of records on that page.
      EXPECT_EQ(page[5], count);
      for (std::size_t k = 0; k < 8 && 8 * p + k < count; ++k, ++seen) {
        const varioread::Record r = varioread::ReadRecord(page, k);
        EXPECT_EQ(r.label, "Label " + std::to_string(8 * p + k));
        EXPECT_EQ(r.start[5], static_cast<int>((8 * p + k) % 60));
      }
    }
    EXPECT_EQ(seen, count);
  }
}

TEST(Vario, BlocksSignatureAndRepeats) {
  // Lengths: shorter than a block, exactly two blocks (an empty third ends
  // the log), two and a half.
  const struct {
    std::size_t size;
    unsigned announced;
    int blocks;
  } cases[] = {{40, 1, 1}, {200, 2, 3}, {250, 3, 3}, {0, 0, 1}};
  for (const auto& c : cases) {
    auto h = Make({c.size});
    Pc pc(h);
    pc.Upload();
    int blocks = 0;
    unsigned announced = 0;
    EXPECT_EQ(pc.Transfer(0, &blocks, &announced), h->logs[0].text) << c.size;
    EXPECT_EQ(announced, c.announced) << c.size;
    EXPECT_EQ(blocks, c.blocks) << c.size;
    const varioread::Bytes s = pc.Reply("b s");
    ASSERT_EQ(s.size(), 214u);
    EXPECT_TRUE(varioread::LongFrameHolds(s, "b s"));
    EXPECT_EQ(varioread::ReadData(s), "GSIG0\r\n");
  }
  // R sends the block last sent again; N then goes on; the next open starts afresh.
  auto h = Make({10, 350});
  Pc pc(h);
  pc.Upload();
  pc.Reply("b 65");
  const std::string t = h->logs[1].text;
  EXPECT_EQ(varioread::ReadData(pc.Reply("b R")), t.substr(0, 100)) << "R before any N: the first block";
  // The R above counted as sending the first block, so this N goes on with the second. The 350
  // bytes split into 0-99, 100-199, 200-299 and a last block of 50.
  EXPECT_EQ(varioread::ReadData(pc.Reply("b N")), t.substr(100, 100));
  EXPECT_EQ(varioread::ReadData(pc.Reply("b R")), t.substr(100, 100));
  EXPECT_EQ(varioread::ReadData(pc.Reply("b R")), t.substr(100, 100));
  EXPECT_EQ(varioread::ReadData(pc.Reply("b N")), t.substr(200, 100));
  // An abort straight after a block: it did not arrive, N sends it again.
  // An abort after a failed echo (a character heard since) does not.
  pc.Feed("\x1b");
  EXPECT_EQ(varioread::ReadData(pc.Reply("b N")), t.substr(200, 100));
  pc.Feed("b");
  pc.Feed("\x1b");
  EXPECT_EQ(varioread::ReadData(pc.Reply("b N")), t.substr(300, 50));
  EXPECT_EQ(pc.Transfer(1), t);
  EXPECT_EQ(pc.Transfer(0), h->logs[0].text);
  // A log past the list's end is not available; blocks and signature then get no reply.
  const varioread::Bytes o = pc.Reply("b 66");
  EXPECT_TRUE(varioread::LongFrameHolds(o, "b 66"));
  EXPECT_FALSE(varioread::ReadOpen(o).available);
  EXPECT_EQ(pc.Reply("b N"), varioread::Bytes{});
  EXPECT_EQ(pc.Reply("b s"), varioread::Bytes{});
  // "upl 0" closes the log.
  pc.Reply("b 64");
  pc.Reply("upl 0");
  EXPECT_EQ(pc.Reply("b N"), varioread::Bytes{});
}

TEST(Vario, AbortNoiseAndUnknownCommands) {
  Pc pc(Make({10}));
  pc.Upload();
  pc.Feed("b 19");
  pc.Feed("\x1b");
  // Had the abort left "b 19" in place, the 6 would have completed "b 196" and brought a 300-byte
  // page.
  EXPECT_EQ(pc.Feed("6\r"), varioread::Bytes{'6'}) << "the abort emptied the line: \"6\" is no command";
  pc.Feed("b 1");
  std::vector<Event> ev;
  // Garbled is called on the instrument directly, so its events land in the local list and Saw
  // does not know of them.
  pc.v.Garbled(3, ev);
  EXPECT_EQ(pc.Feed("96\r"), (varioread::Bytes{'9', '6'})) << "noise spoils the command";
  EXPECT_EQ(pc.Reply("b 196").size(), 300u) << "the next command is heard again";
  // 63 and 128 lie just outside the numbers for 64 logs, 64 to 127. They get no reply, unlike a
  // number in that range without a log, which is answered as not available. The trailing space and
  // the plus sign check that numbers are read strictly.
  for (const char* unknown : {"b 128", "b 63", "x", "upl 1", "b 196 ", "b +64"})
    EXPECT_EQ(pc.Reply(unknown), varioread::Bytes{}) << unknown;
  // An overlong line is not taken for a command.
  EXPECT_EQ(pc.Command(std::string(40, ' ') + "w")->size(), 0u);
}

TEST(Vario, SpeedChanges) {
  const struct {
    const char* command;
    std::uint32_t speed;
  } cases[] = {{"bau 10", 57600}, {"bau 6", 4800}, {"bau 7", 9600}, {"bau 11", 115200},
               {"bau 12", 4800},  {"bau 2", 4800}, {"bau x", 4800}};
  for (const auto& c : cases) {
    Pc pc(Make({}));
    EXPECT_EQ(pc.Reply(c.command), varioread::Bytes{}) << "no reply, whatever the mode";
    EXPECT_EQ(pc.v.Speed(), c.speed) << c.command;
    // "bau 6" asks for the speed already in use, so it must give no Speed event, just like the
    // commands that are not accepted.
    EXPECT_EQ(pc.Saw(Event::Kind::Speed), c.speed != 4800) << c.command;
  }
  // The speed changes after the command's echo has gone.
  Pc pc(Make({}));
  pc.Feed("bau 10");
  ASSERT_FALSE(pc.Saw(Event::Kind::Speed));
  pc.Feed("\r");
  EXPECT_EQ(pc.events.back().kind, Event::Kind::Speed);
  EXPECT_EQ(pc.events.back().speed, 57600u);
}

TEST(Vario, UnpluggedAndPluggedInWithAShorterList) {
  Pc pc(Make({10, 10, 10}));
  pc.Upload();
  // Moves away from 4800 first, so that the speed check after plugging in proves a reset.
  pc.Reply("bau 10");
  std::vector<Event> ev;
  pc.v.SetUnplugged(true, ev);
  // Ping, line test and command all stay unanswered, the echoes included.
  EXPECT_EQ(pc.Feed("\x03U w\r"), varioread::Bytes{});
  pc.v.CutList(1, ev);
  pc.v.SetUnplugged(false, ev);
  EXPECT_EQ(pc.v.Speed(), 4800u) << "it starts afresh";
  EXPECT_EQ(pc.v.CurrentMode(), Vario::Mode::Command);
  pc.Upload();
  EXPECT_EQ(pc.Reply("b 196")[5], 1);
  EXPECT_FALSE(varioread::ReadOpen(pc.Reply("b 65")).available);
  pc.v.CutList(5, ev);
  EXPECT_EQ(pc.v.ListSize(), 1u) << "a list never grows";
}

TEST(Vario, Faults) {
  // Each fault and what the program sees of it.
  {
    Pc pc(Make({10}), F({"silent"}));
    EXPECT_EQ(pc.Feed("\x03Uupl 0\r"), varioread::Bytes{});
  }
  {
    Pc pc(Make({10}), F({"echo:w", "echo:b N"}));
    pc.Upload();
    // Only the echo of the command's last character is wrong, by its lowest bit: 'w' 0x77 comes
    // back as 'v' 0x76, and below 'N' 0x4E as 'O' 0x4F after a correct "b ".
    EXPECT_EQ(pc.Feed("w"), varioread::Bytes{'v'});
    pc.Feed("\x03");
    // The ping above dropped the half-entered "w" but also ended upload mode, so it has to be
    // entered again before a log can be opened.
    pc.Reply("upl 0");
    pc.Reply("b 64");
    EXPECT_EQ(pc.Feed("b N"), (varioread::Bytes{'b', ' ', 'O'}));
  }
  {
    // The optional last part says how often the fault strikes: once when left out, a number of
    // times, or always.
    Pc pc(Make({10, 10}), F({"bad-frame:w", "bad-frame:b s:always", "bad-frame:b 196:2"}));
    pc.Upload();
    EXPECT_FALSE(varioread::ShortFrameHolds(pc.Reply("w"), "w"));
    EXPECT_TRUE(varioread::ShortFrameHolds(pc.Reply("w"), "w")) << "once";
    EXPECT_FALSE(varioread::LongFrameHolds(pc.Reply("b 196"), "b 196"));
    EXPECT_FALSE(varioread::LongFrameHolds(pc.Reply("b 196"), "b 196"));
    EXPECT_TRUE(varioread::LongFrameHolds(pc.Reply("b 196"), "b 196"));
    pc.Reply("b 64");
    for (int i = 0; i < 5; ++i) EXPECT_FALSE(varioread::LongFrameHolds(pc.Reply("b s"), "b s"));
  }
  {
    Pc pc(Make({250}), F({"bad-sum:2", "bad-sum:3:always"}));
    pc.Upload();
    pc.Reply("b 64");
    EXPECT_TRUE(varioread::LongFrameHolds(pc.Reply("b N"), "b N"));
    EXPECT_FALSE(varioread::LongFrameHolds(pc.Reply("b N"), "b N"));
    EXPECT_TRUE(varioread::LongFrameHolds(pc.Reply("b R"), "b R")) << "the repeat is good";
    for (int i = 0; i < 8; ++i) {
      // The first pass fetches block 3 with N; the later ones must use R, because another N would
      // move on past it.
      const std::string cmd = i == 0 ? "b N" : "b R";
      EXPECT_FALSE(varioread::LongFrameHolds(pc.Reply(cmd), cmd)) << i;
    }
    // Opening the log again restarts the blocks but not the fault's count, which is already used
    // up for block 2.
    pc.Reply("b 64");
    pc.Reply("b N");
    EXPECT_TRUE(varioread::LongFrameHolds(pc.Reply("b N"), "b N")) << "block 2 was bad once in the stand-in's life";
  }
  {
    Pc pc(Make({250}), F({"short-block:1:10:2", "short-block:2:500:always"}));
    pc.Upload();
    pc.Reply("b 64");
    // As the program does: a short reply, the abort, the same command again.
    EXPECT_EQ(pc.Reply("b N").size(), 10u);
    pc.Feed("\x1b");
    EXPECT_EQ(pc.Reply("b N").size(), 10u);
    pc.Feed("\x1b");
    const varioread::Bytes b1 = pc.Reply("b N");
    // The block number follows the data: 7 header bytes plus 100 data bytes put it at offset 107,
    // which is what the sum gives.
    EXPECT_EQ(varioread::Be16(b1, 1031 - 1024 + 100), 1u) << "still block 1";
    EXPECT_EQ(pc.Reply("b N").size(), 113u) << "a cut beyond the frame leaves it whole";
  }
  {
    Pc pc(Make({10, 10}), F({"not-available:2", "type:5", "count:200"}));
    pc.Upload();
    EXPECT_TRUE(varioread::ReadOpen(pc.Reply("b 64")).available);
    // Faults count logs from 1 and commands from 64, so "not-available:2" hits "b 65" and leaves
    // "b 64" alone.
    const varioread::Bytes o = pc.Reply("b 65");
    EXPECT_TRUE(varioread::LongFrameHolds(o, "b 65"));
    EXPECT_EQ(o[5], 'N');
    EXPECT_EQ(varioread::ReadIdentity(pc.Reply("w")).type, 5);
    const varioread::Bytes page = pc.Reply("b 196");
    EXPECT_EQ(page[5], 200);
    EXPECT_EQ(varioread::ReadRecord(page, 1).label, "Label 1");
    EXPECT_EQ(varioread::ReadRecord(page, 2).label, "") << "records only for the logs it holds";
  }
  {
    Pc pc(Make({5000}), F({"block-size:3000", "frame-length:1:5000", "data-length:2:2500", "sig-length:300"}));
    pc.Upload();
    EXPECT_EQ(varioread::ReadOpen(pc.Reply("b 64")).blockSize, 3000u);
    const varioread::Bytes b1 = pc.Reply("b N");
    EXPECT_EQ(b1.size(), 3013u);
    // Only the length field is altered: it says 5000 while 3013 bytes arrive, 3000 of data and 13
    // around them.
    EXPECT_EQ(varioread::Be16(b1, 0), 5000u);
    EXPECT_FALSE(varioread::LongFrameHolds(b1, "b N")) << "the length claims more than arrived";
    const varioread::Bytes b2 = pc.Reply("b N");
    // The frame check holds although only 2000 bytes of the log are left for block 2, so the sum
    // is made over the altered length. A reader has to check the data length separately.
    EXPECT_TRUE(varioread::LongFrameHolds(b2, "b N"));
    EXPECT_EQ(varioread::Be16(b2, 5), 2500u);
    const varioread::Bytes s = pc.Reply("b s");
    EXPECT_TRUE(varioread::LongFrameHolds(s, "b s"));
    EXPECT_EQ(varioread::Be16(s, 5), 300u);
  }
  {
    Pc pc(Make({250}), F({"no-high-speed"}));
    pc.Reply("bau 10");
    EXPECT_EQ(pc.v.Speed(), 4800u);
    pc.Reply("bau 9");
    EXPECT_EQ(pc.v.Speed(), 38400u) << "only the high speed is refused";
  }
  {
    Pc pc(Make({250}), F({"hangup:2"}));
    pc.Upload();
    pc.Reply("b 64");
    pc.Reply("b N");
    // Block 1 must pass untouched; the fault waits for block 2, which then gets no bytes at all.
    EXPECT_FALSE(pc.Saw(Event::Kind::Hangup));
    EXPECT_EQ(pc.Reply("b N"), varioread::Bytes{});
    EXPECT_TRUE(pc.Saw(Event::Kind::Hangup));
  }
  {
    Pc pc(Make({250}), F({"unplug:2"}));
    pc.Upload();
    pc.Reply("b 64");
    pc.Reply("b N");
    EXPECT_EQ(pc.Reply("b N"), varioread::Bytes{});
    EXPECT_TRUE(pc.v.Unplugged());
    std::vector<Event> ev;
    pc.v.SetUnplugged(false, ev);
    // Plugging in starts in command mode, so upload mode and the log are opened anew. The transfer
    // passes block 2 again, which shows that the fault is spent.
    pc.Upload();
    EXPECT_EQ(pc.Transfer(0).size(), 250u) << "once only";
  }
}

TEST(Vario, FaultTexts) {
  // Several of these sit just past a limit: blocks and repeat counts start at 1, a type must fit
  // one byte, and 65523 plus the 13 bytes around the data makes 65536, one more than a two-byte
  // length can hold.
  const char* bad[] = {"loud",          "silent:1",         "bad-sum:0", "bad-sum:1:0", "bad-sum:1:often",
                       "short-block:1", "not-available:65", "type:256",  "count:-1",    "block-size:65523",
                       "echo:",         "frame-length:1",   "hangup:x",  "bad-frame:"};
  for (const char* faultText : bad) {
    Faults f;
    std::string error;
    EXPECT_FALSE(ParseFault(faultText, f, error)) << faultText;
    // The message must quote the rejected text, so that someone who gave several faults can tell
    // which one was wrong.
    EXPECT_NE(error.find(faultText), std::string::npos) << error;
  }
  Faults f;
  std::string error;
  // The doubled backslash hands the parser the four characters \x20, which it must turn into a
  // space; this lets a command with a space be written without one.
  ASSERT_TRUE(ParseFault("echo:b\\x20N", f, error)) << error;
  EXPECT_EQ(f.echo.count("b N"), 1u);
  ASSERT_TRUE(ParseFault("bad-frame:b 64:3", f, error));
  // The command keeps its space and only the part after the last colon is the count. Looking up a
  // missing key with [] would give 0, so a wrongly split text fails here.
  EXPECT_EQ(f.badFrame["b 64"], 3);
  ASSERT_TRUE(ParseFault("bad-sum:7:always", f, error));
  EXPECT_EQ(f.badSum[7], kAlways);
}
