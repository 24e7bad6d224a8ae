// The 740's encoders against the independent reader: command checks of
// the documented commands, both frame checks (wrap-around and a spoiled
// byte), the payload layouts of every reply and the directory times.
#include "vario-sim/frames.h"

#include <gtest/gtest.h>

#include "reader.h"
#include "simkit/fix.h"

using namespace variosim;

// The check byte is the XOR of the command's characters: "b N" is 0x62 ^ 0x20 ^ 0x4E = 0x0C. A
// closing carriage return does not count, so "w\r" gives the same as "w", and an empty command
// gives 0.
TEST(Frames, CommandChecks) {
  const struct {
    const char* command;
    std::uint8_t xorByte;
  } cases[] = {
      {"b 196", 0x7C}, {"w", 0x77}, {"w\r", 0x77}, {"b 64", 0x40}, {"b N", 0x0C}, {"b s", 0x31}, {"", 0x00},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CommandXor(c.command), c.xorByte) << c.command;
    EXPECT_EQ(varioread::XorOfCommand(c.command), c.xorByte) << c.command;
    // The check byte follows the frame's length, which takes one byte in a short frame and two in
    // a long one; hence index 1 here and 2 below.
    EXPECT_EQ(ShortFrame(c.command, {1, 2, 3})[1], c.xorByte);
    EXPECT_EQ(LongFrame(c.command, {1, 2, 3})[2], c.xorByte);
  }
}

TEST(Frames, BothFramesCheckAndASpoiledByteFails) {
  // 300 bytes of 0xFF sum to 76500, 10964 modulo 65536: the sum wraps.
  const Bytes big(295, 0xFF), small{'K', 0x00, 0x80, 0x7F};
  const Bytes lf = LongFrame("b 196", big);
  ASSERT_EQ(lf.size(), 300u);
  EXPECT_EQ(varioread::Be16(lf, 0), 300u);
  // The sum is taken over the 295 payload bytes: 295 * 255 = 75225, stored as 75225 - 65536 =
  // 9689.
  EXPECT_EQ(varioread::Be16(lf, 3), (295u * 255u) % 65536u);
  EXPECT_TRUE(varioread::LongFrameHolds(lf, "b 196"));
  // The last digit changes the XOR from 0x7C to 0x7D, so a reply to one page does not pass as a
  // reply to the next.
  EXPECT_FALSE(varioread::LongFrameHolds(lf, "b 197"));
  const Bytes sf = ShortFrame("w", small);
  ASSERT_EQ(sf.size(), 7u);
  EXPECT_EQ(sf[0], 7);
  EXPECT_TRUE(varioread::ShortFrameHolds(sf, "w"));
  // Steps through bytes 0, 37 and so on up to 296. The first hit spoils the length; the others
  // turn a payload byte from 0xFF to 0xEF and put the sum off by 16.
  for (std::size_t i = 0; i < lf.size(); i += 37) {
    Bytes bad = lf;
    bad[i] = static_cast<std::uint8_t>(bad[i] ^ 0x10);
    EXPECT_FALSE(varioread::LongFrameHolds(bad, "b 196")) << "byte " << i;
  }
  // Starts after the length byte, whose value is checked above.
  for (std::size_t i = 1; i < sf.size(); ++i) {
    Bytes bad = sf;
    bad[i] = static_cast<std::uint8_t>(bad[i] ^ 0x01);
    EXPECT_FALSE(varioread::ShortFrameHolds(bad, "w")) << "byte " << i;
  }
}

TEST(Frames, FixedRepliesHaveTheirLengths) {
  EXPECT_EQ(PingReply().size(), 22u);
  EXPECT_EQ(UploadReply().size(), 20u);
  // A short frame adds 3 bytes to its payload and a long one 5, so the identity payload is 38
  // bytes and the directory payload 295, even with no logs.
  EXPECT_EQ(ShortFrame("w", IdentityPayload("ABC", "1.0", 3, 5)).size(), 41u);
  EXPECT_EQ(LongFrame("b 196", DirectoryPayload(0, {}, 0)).size(), 300u);
  EXPECT_EQ(LongFrame("b 64", OpenPayload(true, 1024, 3, 3000, 201)).size(), 16u);
  EXPECT_EQ(LongFrame("b s", SignaturePayload("G1\r\n", 4)).size(), 214u);
  // The 13 bytes are 5 of frame, 2 of announced length and 6 after the block, which begin with the
  // block number.
  for (const std::size_t bs : {1u, 384u, 1024u, 2035u})
    EXPECT_EQ(LongFrame("b N", BlockPayload("abc", bs, 3, 1, 0)).size(), bs + 13) << bs;
}

TEST(Frames, IdentityFields) {
  const Bytes f = ShortFrame("w", IdentityPayload("AB", "2.04", kType740, 12));
  const varioread::Identity id = varioread::ReadIdentity(f);
  // A short serial or version is filled with zero bytes to 3 and 6, and the reader returns them;
  // the explicit lengths keep those zeros in the expected strings.
  EXPECT_EQ(id.serial, std::string("AB\0", 3));
  EXPECT_EQ(id.version, std::string("2.04\0\0", 6));
  EXPECT_EQ(id.type, 3);
  EXPECT_EQ(f[34], 12);  // the number of logs
  // Control bytes must pass through unchanged. The literal is split because a hex escape takes in
  // all hex digits that follow, so "\xff12345" would be read as one character.
  const Bytes odd = ShortFrame("w", IdentityPayload("\x1b[H",
                                                    "\x07\xff"
                                                    "12345",
                                                    7, 0));
  EXPECT_EQ(varioread::ReadIdentity(odd).serial, "\x1b[H");
  EXPECT_EQ(varioread::ReadIdentity(odd).version,
            "\x07\xff"
            "1234");  // cut to six bytes
  EXPECT_EQ(varioread::ReadIdentity(odd).type, 7);
}

TEST(Frames, OpenReplyNumbersAreUnsignedBigEndian) {
  // 2035 is 0x07F3, which fixes the byte order. 40000 and 65535 are above 32767 and would turn
  // negative if read as signed 16-bit numbers.
  const struct {
    std::uint16_t blockSize, blocks;
    std::uint8_t b6, b7, b8, b9;
  } cases[] = {
      {384, 255, 0x01, 0x80, 0x00, 0xFF},
      {2035, 65535, 0x07, 0xF3, 0xFF, 0xFF},
      {40000, 0, 0x9C, 0x40, 0x00, 0x00},
  };
  for (const auto& c : cases) {
    const Bytes f = LongFrame("b 64", OpenPayload(true, c.blockSize, c.blocks, 123456, 201));
    EXPECT_TRUE(varioread::LongFrameHolds(f, "b 64"));
    EXPECT_EQ(f[5], 'Y');
    EXPECT_EQ(f[6], c.b6);
    EXPECT_EQ(f[7], c.b7);
    EXPECT_EQ(f[8], c.b8);
    EXPECT_EQ(f[9], c.b9);
    EXPECT_EQ(varioread::ReadOpen(f).blockSize, c.blockSize);
    EXPECT_EQ(varioread::ReadOpen(f).blocks, c.blocks);
  }
  EXPECT_FALSE(varioread::ReadOpen(LongFrame("b 64", OpenPayload(false, 0, 0, 0, 0))).available);
}

TEST(Frames, DirectoryPagesHoldEightRecords) {
  std::vector<DirectoryItem> items;
  for (int i = 0; i < 12; ++i) {
    DirectoryItem it;
    // The day differs from item to item, so a record in the wrong slot shows up in its times as
    // well as in its label.
    it.start = {3, 10, static_cast<std::uint8_t>(i + 1), 9, 30, 0};
    it.end = {3, 10, static_cast<std::uint8_t>(i + 1), 23, 59, 59};
    it.label = "Log " + std::to_string(i);
    items.push_back(it);
  }
  // Item 9 is record 1 of the second page, as 9 = 8 + 1.
  items[9].label = std::string(24, 'X');  // a full label has no terminator of its own
  const Bytes p0 = LongFrame("b 196", DirectoryPayload(12, items, 0));
  const Bytes p1 = LongFrame("b 197", DirectoryPayload(12, items, 1));
  EXPECT_TRUE(varioread::LongFrameHolds(p0, "b 196"));
  EXPECT_TRUE(varioread::LongFrameHolds(p1, "b 197"));
  // The count is that of the whole list, not of the records on this page.
  EXPECT_EQ(p0[5], 12);
  for (std::size_t k = 0; k < 8; ++k) {
    const varioread::Record r = varioread::ReadRecord(p0, k);
    EXPECT_EQ(r.label, "Log " + std::to_string(k));
    EXPECT_EQ(r.start, (std::vector<int>{3, 10, static_cast<int>(k + 1), 9, 30, 0}));
    EXPECT_EQ(r.end, (std::vector<int>{3, 10, static_cast<int>(k + 1), 23, 59, 59}));
  }
  EXPECT_EQ(varioread::ReadRecord(p1, 0).label, "Log 8");
  EXPECT_EQ(varioread::ReadRecord(p1, 1).label, std::string(24, 'X'));
  EXPECT_EQ(varioread::ReadRecord(p1, 3).label, "Log 11");
  // Items 8 to 11 fill four slots of 36 bytes, so bytes 150 to 293 must be zero.
  for (std::size_t i = 6 + 36 * 4; i < 6 + 36 * 8; ++i) EXPECT_EQ(p1[i], 0) << "past the list, byte " << i;
}

TEST(Frames, BlockAndSignaturePayloads) {
  const std::string data(1024, 'd');
  const struct {
    std::string data;
    std::uint16_t announced;
  } cases[] = {{data, 1024}, {"B1234\r\n", 7}, {"", 0}, {"abc", 1500}};
  // The announced length is written as given, even when it disagrees with the data: the last case
  // announces 1500 for 3 bytes in a block of 1024. The frame stays 1037 bytes in each case.
  for (const auto& c : cases) {
    const Bytes f = LongFrame("b N", BlockPayload(c.data, 1024, c.announced, 4, 3072));
    ASSERT_EQ(f.size(), 1037u);
    EXPECT_TRUE(varioread::LongFrameHolds(f, "b N"));
    EXPECT_EQ(varioread::Be16(f, 5), c.announced);
    EXPECT_EQ(std::string(f.begin() + 7, f.begin() + 7 + static_cast<long>(c.data.size())), c.data);
    EXPECT_EQ(varioread::Be16(f, 1031), 4u);  // block number after the block
  }
  const std::string sig = "GABCDEF\r\n";
  const Bytes s = LongFrame("b s", SignaturePayload(sig, static_cast<std::uint16_t>(sig.size())));
  EXPECT_TRUE(varioread::LongFrameHolds(s, "b s"));
  EXPECT_EQ(varioread::ReadData(s), sig);
  // 300 characters are cut to 207, and with the 2 length bytes and 5 of frame that makes 214.
  const Bytes longest = LongFrame("b s", SignaturePayload(std::string(300, 'G'), 207));
  EXPECT_EQ(longest.size(), 214u);
  EXPECT_EQ(varioread::ReadData(longest), std::string(207, 'G'));
}

TEST(Frames, LogTimes) {
  // The year is stored as an offset from 2000; the cases cover both ends, 0 and 99.
  const struct {
    simkit::CivilTime t;
    LogTime want;
  } cases[] = {
      {{2003, 10, 7, 9, 5, 1}, {3, 10, 7, 9, 5, 1}},
      {{2000, 1, 1, 0, 0, 0}, {0, 1, 1, 0, 0, 0}},
      {{2099, 12, 31, 23, 59, 59}, {99, 12, 31, 23, 59, 59}},
  };
  for (const auto& c : cases) EXPECT_EQ(ToLogTime(simkit::ToEpoch(c.t)), c.want) << c.t.year;
}
