// The check block and data sum against the pinned reference values.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "common/security.h"

namespace {

using Block = std::array<std::uint8_t, 16>;

// Compares the 16-byte check block and the 16-bit data sum with fixed results, then shows that
// cutting the data into pieces changes neither. A check block is set up from a serial number and a
// table half, takes data through Fold or FoldSum, and gives its result from Finish. The last test
// covers the 64-byte block that joins both values and picks the table half from the firmware
// version. This helper supplies 1027 bytes, 4 x 256 + 3, which is no multiple of 16.
std::vector<std::uint8_t> Bytes0To255FourTimesThenIgc() {
  std::vector<std::uint8_t> d;
  for (int k = 0; k < 4; ++k)
    for (int i = 0; i < 256; ++i) d.push_back(static_cast<std::uint8_t>(i));
  d.push_back('I');
  d.push_back('G');
  d.push_back('C');
  return d;
}

struct Reference {
  std::uint16_t serial;
  // Which half of the table is used, 0 or 1; CheckTableHalf derives it from the firmware version.
  int half;
  std::vector<std::uint8_t> data;
  Block expected;
};

TEST(CheckBlock, MatchesTheReferenceValues) {
  // The first two cases fold no data and differ in the serial number alone, so that number must
  // enter the block by itself.
  const std::vector<Reference> cases = {
      {0, 0, {}, {0xDB, 0xC2, 0x0E, 0x81, 0x91, 0x17, 0x1B, 0x6C, 0xEB, 0xD8, 0xD9, 0x1D, 0x3C, 0x43, 0xC6, 0xA3}},
      {1423, 0, {}, {0x8C, 0x45, 0x4E, 0xE5, 0x5D, 0xB9, 0xB8, 0xB2, 0x85, 0xE7, 0x06, 0xA3, 0x53, 0xC6, 0x1C, 0x09}},
      {1423, 0, Bytes0To255FourTimesThenIgc(),
       {0xFE, 0xD3, 0x42, 0x0A, 0x16, 0xEE, 0x4B, 0x71, 0xA2, 0xEC, 0x79, 0x1C, 0xFC, 0xC5, 0xF5, 0x00}},
      {65535, 1, {'I', 'G', 'C'},
       {0xC0, 0xF1, 0xB8, 0xC6, 0x77, 0x00, 0x05, 0x99, 0x62, 0x89, 0x17, 0x57, 0x85, 0x7B, 0x50, 0xAE}},
  };
  for (const Reference& c : cases) {
    common::CheckBlock check(c.serial, c.half);
    // For an empty vector data() may be null, so Fold gets a length of zero with a pointer that
    // must not be read.
    check.Fold(c.data.data(), c.data.size());
    EXPECT_EQ(check.Finish(), c.expected) << "serial " << c.serial << " half " << c.half << " bytes "
                                          << c.data.size();
  }
}

TEST(CheckBlock, FoldPositionCarriesAcrossPiecesAndFinishLeavesTheBlock) {
  const auto data = Bytes0To255FourTimesThenIgc();
  common::CheckBlock whole(1423, 0);
  whole.Fold(data.data(), data.size());
  // Uneven pieces, as a 512-byte reader and odd block sizes give them.
  for (std::size_t piece : {1u, 7u, 17u, 512u}) {
    common::CheckBlock parts(1423, 0);
    for (std::size_t at = 0; at < data.size(); at += piece) {
      // The last piece is shorter: with 512 the lengths are 512, 512 and 3.
      parts.Fold(data.data() + at, std::min(piece, data.size() - at));
    }
    EXPECT_EQ(parts.Finish(), whole.Finish()) << "pieces of " << piece;
  }
  const Block first = whole.Finish();
  EXPECT_EQ(whole.Finish(), first);  // mixing works on a copy
}

TEST(CheckBlock, TableHalfFollowsTheFirmwareVersion) {
  // The change lies between 98 and 99, so both neighbours are listed.
  const std::vector<std::pair<std::uint16_t, int>> cases = {{0, 0}, {10, 0}, {98, 0}, {99, 1}, {100, 1}, {65535, 1}};
  for (const auto& [firmware, half] : cases) EXPECT_EQ(common::CheckTableHalf(firmware), half) << firmware;
  // The two halves really differ.
  EXPECT_NE(common::CheckBlock(1423, 0).Finish(), common::CheckBlock(1423, 1).Finish());
}

TEST(DataSum, WrapsAroundAndCarriesOverPieces) {
  std::vector<std::uint8_t> ff(300, 0xFF);  // 300 x 255 = 76500 -> 10964
  EXPECT_EQ(common::DataSum(ff.data(), ff.size()), 76500 % 65536);
  // The third argument is the sum so far. The first 100 bytes give 25500, and the other 200 add
  // 51000 before the wrap.
  EXPECT_EQ(common::DataSum(ff.data() + 100, 200, common::DataSum(ff.data(), 100)), 76500 % 65536);
  EXPECT_EQ(common::DataSum(nullptr, 0), 0);
  // With no data the starting sum comes back unchanged, even at the top of its range.
  EXPECT_EQ(common::DataSum(nullptr, 0, 65535), 65535);
}

TEST(CheckBlock, FoldSumIsFoldAndDataSumInOnePass) {
  // All 0xFF first (the most a sum lane can take per byte), then varied
  // bytes; long enough to pass many whole rounds of the wide loop.
  std::vector<std::uint8_t> data(200000, 0xFF);
  // The product is formed before the shift, and the cast keeps the low 8 bits of the result.
  for (std::size_t i = 100000; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 2654435761u >> 13);
  common::CheckBlock oneByOne(1423, 0);
  // Wide enough not to wrap; the reduction to 16 bits happens in the comparison below.
  unsigned long long total = 0;
  for (std::uint8_t b : data) {
    oneByOne.Fold(&b, 1);
    total += b;
  }
  // Pieces that start off the block's rounds, end inside them, and span
  // the points where the wide sum is emptied.
  for (std::size_t piece : {1u, 15u, 16u, 1023u, 1024u, 1025u, 65536u, 200000u}) {
    common::CheckBlock parts(1423, 0);
    // A start other than zero shows that the sum passed in is carried on through the pieces.
    std::uint16_t sum = 7;
    for (std::size_t at = 0; at < data.size(); at += piece)
      sum = parts.FoldSum(data.data() + at, std::min(piece, data.size() - at), sum);
    EXPECT_EQ(parts.Finish(), oneByOne.Finish()) << "pieces of " << piece;
    EXPECT_EQ(sum, static_cast<std::uint16_t>(total + 7)) << "pieces of " << piece;
    EXPECT_EQ(common::DataSum(data.data(), data.size(), 7), sum);
  }
}

TEST(RecorderSecurityBlock, HoldsCheckBlockAndDataSumAndZerosElsewhere) {
  const auto data = Bytes0To255FourTimesThenIgc();
  // Firmware 12 selects half 0, so the first 16 bytes must equal the CheckBlock(1423, 0) result
  // for the same data.
  const auto block = common::RecorderSecurityBlock(1423, 12, data.data(), data.size());
  const Block expected = {0xFE, 0xD3, 0x42, 0x0A, 0x16, 0xEE, 0x4B, 0x71,
                          0xA2, 0xEC, 0x79, 0x1C, 0xFC, 0xC5, 0xF5, 0x00};
  EXPECT_TRUE(std::equal(expected.begin(), expected.end(), block.begin()));
  const unsigned sum = common::DataSum(data.data(), data.size());
  // The sum is stored high byte first. The data add up to 130771, less 65536 is 65235 or 0xFED3,
  // so the bytes are 0xFE and 0xD3.
  EXPECT_EQ(block[32], sum >> 8);
  EXPECT_EQ(block[33], sum & 0xFF);
  for (std::size_t i = 16; i < 64; ++i) {
    if (i != 32 && i != 33) {
      EXPECT_EQ(block[i], 0) << "byte " << i;
    }
  }
  // Firmware 99 and above sign with the second half.
  const auto igc = std::vector<std::uint8_t>{'I', 'G', 'C'};
  const auto second = common::RecorderSecurityBlock(65535, 99, igc.data(), igc.size());
  // First and last byte of the reference block for serial number 65535 and half 1.
  EXPECT_EQ(second[0], 0xC0);
  EXPECT_EQ(second[15], 0xAE);
}

}  // namespace
