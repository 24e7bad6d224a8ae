// Key decoding: terminal byte sequences to DOS key codes.
#include "platform/keydecode.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using platform::DecodedKey;
using platform::DecodeKey;
using Kind = DecodedKey::Kind;

// All keys in 'bytes' as getch() would hand them out (extended: 0, scan),
// taking the bytes as complete (nothing more comes).
std::vector<int> Codes(const std::string& bytes) {
  std::vector<int> out;
  std::string_view rest = bytes;
  // Each pass takes one key off the front of rest: "\x1b[Aq" gives 0 and 0x48 from its first three
  // bytes, then 'q' from the byte left over.
  while (!rest.empty()) {
    DecodedKey k = DecodeKey(rest, true);
    EXPECT_NE(k.kind, Kind::Incomplete) << "complete input left unfinished";
    EXPECT_GE(k.used, 1u);
    // EXPECT_ only records a failure and carries on, so without this break a result that uses no
    // bytes would be decoded again without end.
    if (k.used == 0 || k.kind == Kind::Incomplete) break;
    if (k.kind == Kind::Extended) out.push_back(0);
    // An ignored sequence adds no code, but its bytes are still removed below. That is how
    // "\x1b[23~" comes to an empty list while the keys after such a sequence are still read.
    if (k.kind != Kind::Ignored) out.push_back(k.code);
    rest.remove_prefix(k.used);
  }
  return out;
}

// One row of the table. The bytes are a std::string and not a char pointer because a NUL is itself
// a key here: that row gives its length, 1, since a bare literal would end at the NUL and be
// empty.
struct Case {
  const char* name;
  std::string bytes;
  // The flat list Codes() returns, in which an extended key takes two entries: the up arrow is 0,
  // 0x48.
  std::vector<int> codes;
};

TEST(KeyDecode, SequencesGiveDosCodes) {
  const std::vector<Case> cases = {
      {"plain letters", "aZ5", {'a', 'Z', '5'}},
      {"CR is Enter", "\r", {13}},
      {"LF is Enter", "\n", {13}},
      {"DEL is Backspace", "\x7f", {8}},
      {"BS stays", "\b", {8}},
      {"NUL is extended 3", std::string(1, '\0'), {0, 3}},
      {"high byte", "\xe9", {0xe9}},
      {"lone ESC", "\x1b", {27}},
      {"two lone ESCs", "\x1b\x1b", {27, 27}},
      {"ESC then letter", "\x1bx", {27, 'x'}},
      {"CSI up", "\x1b[A", {0, 0x48}},
      {"CSI down", "\x1b[B", {0, 0x50}},
      {"CSI right", "\x1b[C", {0, 0x4D}},
      {"CSI left", "\x1b[D", {0, 0x4B}},
      {"CSI home", "\x1b[H", {0, 0x47}},
      {"CSI end", "\x1b[F", {0, 0x4F}},
      {"SS3 up", "\x1bOA", {0, 0x48}},
      {"SS3 left", "\x1bOD", {0, 0x4B}},
      {"SS3 home", "\x1bOH", {0, 0x47}},
      {"SS3 end", "\x1bOF", {0, 0x4F}},
      {"SS3 F1", "\x1bOP", {0, 0x3B}},
      {"SS3 F2", "\x1bOQ", {0, 0x3C}},
      {"SS3 F3", "\x1bOR", {0, 0x3D}},
      {"SS3 F4", "\x1bOS", {0, 0x3E}},
      {"VT home 1~", "\x1b[1~", {0, 0x47}},
      {"VT ins", "\x1b[2~", {0, 0x52}},
      {"VT del", "\x1b[3~", {0, 0x53}},
      {"VT end 4~", "\x1b[4~", {0, 0x4F}},
      {"VT pgup", "\x1b[5~", {0, 0x49}},
      {"VT pgdn", "\x1b[6~", {0, 0x51}},
      {"rxvt home 7~", "\x1b[7~", {0, 0x47}},
      {"rxvt end 8~", "\x1b[8~", {0, 0x4F}},
      {"VT F1 11~", "\x1b[11~", {0, 0x3B}},
      {"VT F4 14~", "\x1b[14~", {0, 0x3E}},
      {"VT F5", "\x1b[15~", {0, 0x3F}},
      {"VT F6", "\x1b[17~", {0, 0x40}},
      {"VT F7", "\x1b[18~", {0, 0x41}},
      {"VT F8", "\x1b[19~", {0, 0x42}},
      {"VT F9", "\x1b[20~", {0, 0x43}},
      {"VT F10", "\x1b[21~", {0, 0x44}},
      {"linux F1", "\x1b[[A", {0, 0x3B}},
      {"linux F5", "\x1b[[E", {0, 0x3F}},
      {"ctrl up (modifier ignored)", "\x1b[1;5A", {0, 0x48}},
      {"shift F5 (modifier ignored)", "\x1b[15;2~", {0, 0x3F}},
      {"F11 has no DOS key", "\x1b[23~", {}},
      {"unknown final dropped", "\x1b[5z", {}},
      {"unknown SS3 dropped", "\x1bOz", {}},
      {"unused number dropped", "\x1b[16~", {}},
      {"huge number dropped", "\x1b[99999999999~", {}},
      {"sequence then keys", "\x1b[Aq\x1b[6~\r", {0, 0x48, 'q', 0, 0x51, 13}},
      {"unfinished CSI at the end dropped", "a\x1b[1", {'a'}},
      {"unfinished SS3 at the end dropped", "\x1bO", {}},
      {"control byte breaks a CSI", "\x1b[1\rx", {13, 'x'}},
      {"ESC inside a CSI starts anew", "\x1b[\x1b[B", {0, 0x50}},
  };
  for (const Case& c : cases) EXPECT_EQ(Codes(c.bytes), c.codes) << c.name;
}

// The same bytes are decoded twice, first with more input possible and then as complete. The flag
// alone decides between waiting and settling.
TEST(KeyDecode, PrefixesWaitForMoreUnlessComplete) {
  for (std::string prefix : {"\x1b", "\x1b[", "\x1bO", "\x1b[1", "\x1b[15", "\x1b[1;", "\x1b[1;5", "\x1b[["}) {
    DecodedKey k = DecodeKey(prefix, false);
    EXPECT_EQ(k.kind, Kind::Incomplete) << "prefix of length " << prefix.size();
    // Nothing is used while a key is unfinished, so the caller keeps these bytes and offers them
    // again with the next ones added.
    EXPECT_EQ(k.used, 0u);
    DecodedKey done = DecodeKey(prefix, true);
    EXPECT_NE(done.kind, Kind::Incomplete);
    // Once the input is complete the whole prefix goes at once: one byte for a lone ESC, five for
    // "\x1b[1;5". No tail is left to be read as typed characters.
    EXPECT_EQ(done.used, prefix == "\x1b" ? 1u : prefix.size());
  }
  // Empty input stays Incomplete with nothing used even when it is complete, so a loop over the
  // keys has to stop on empty input itself, as Codes() does.
  EXPECT_EQ(DecodeKey("", false).kind, Kind::Incomplete);
  EXPECT_EQ(DecodeKey("", true).kind, Kind::Incomplete);
  EXPECT_EQ(DecodeKey("", true).used, 0u);
}

TEST(KeyDecode, FinishedKeyNeedsNoMoreBytes) {
  // A finished key is decoded at once, whatever follows or does not.
  DecodedKey up = DecodeKey("\x1b[A", false);
  EXPECT_EQ(up.kind, Kind::Extended);
  EXPECT_EQ(up.used, 3u);
  // The ESC after 'x' could begin a sequence, but it must not hold back the finished key before
  // it. Only one byte is used and the ESC is left for the next call.
  DecodedKey x = DecodeKey("x\x1b", false);
  EXPECT_EQ(x.kind, Kind::Key);
  EXPECT_EQ(x.used, 1u);
  // ESC followed by a byte that starts no sequence is Escape without waiting.
  DecodedKey esc = DecodeKey("\x1bq", false);
  EXPECT_EQ(esc.kind, Kind::Key);
  EXPECT_EQ(esc.code, 27);
  // The 'q' is not swallowed with the Escape; it stays as the next key.
  EXPECT_EQ(esc.used, 1u);
}

TEST(KeyDecode, EndlessSequenceStopsWaiting) {
  // Parameter bytes without end: stop waiting once the sequence is too long
  // for any key, so that garbage cannot hold the keyboard.
  std::string junk = "\x1b[" + std::string(200, '1');
  // The input is not marked complete, so it is the length alone that ends the wait.
  DecodedKey k = DecodeKey(junk, false);
  EXPECT_EQ(k.kind, Kind::Ignored);
  // All 202 bytes are dropped together. If only the first part were, the remaining digits would
  // come out as typed '1' keys.
  EXPECT_EQ(k.used, junk.size());
}

}  // namespace
