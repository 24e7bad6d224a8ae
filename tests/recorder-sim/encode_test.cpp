// The encoders against the documented examples and against the readers in
// decoders.cpp: fix records, base-14 fields, directory records, frames,
// bulk checksums and the block layouts.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "common/security.h"
#include "decoders.h"
#include "recorder-sim/blocks.h"
#include "recorder-sim/encode.h"

using namespace recsim;
using recsim_test::Base14;
using recsim_test::CutRecords;
using recsim_test::DecodedFix;
using recsim_test::DecodeFix;
using recsim_test::ParseDirectory;

namespace {

// Base fix shared by the round-trip and log tests. Elevation and altitude go through AltitudeCode,
// which adds 1000 so that heights below sea level stay unsigned: 490 m is held as 1490 and -42 m
// as 958. Those coded figures, not metres, are what the decoder must return.
Fix SampleFix() {
  Fix f;
  f.time = ToEpoch({2017, 7, 15, 10, 18, 26});
  f.latitude = 51.01070;
  f.longitude = 7.01007;
  f.elevation = AltitudeCode(490);
  f.altitude = AltitudeCode(-42);
  f.horzEpe = 4;
  f.vertEpe = 6;
  f.statusFlag = 0;
  f.noise = 5;
  return f;
}

}  // namespace

// Both directions are checked against the same table, so an error shared by encoder and reader
// cannot cancel out. The minimum width adds leading zeros only: 13 at width 2 gives 0, 13, while
// 65535 at width 1 still takes five digits (1 x 38416 + 9 x 2744 + 12 x 196 + 5 x 14 + 1).
TEST(Base14, DigitsAndWidths) {
  struct Case {
    std::uint32_t value;
    int minDigits;
    std::vector<std::uint8_t> digits;
  } cases[] = {
      {0, 1, {0}},
      {16, 1, {1, 2}},                     // 1 x 14 + 2
      {13, 2, {0, 13}},
      {195, 2, {13, 13}},                  // the largest two-digit number
      {65535, 1, {1, 9, 12, 5, 1}},        // a 16-bit value never needs six digits
      {537823, 1, {13, 13, 13, 13, 13}},   // 14^5 - 1
      {255, 3, {1, 4, 3}},                 // a position's high part
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Base14Digits(c.value, c.minDigits), c.digits) << c.value;
    EXPECT_EQ(Base14(c.digits), c.value);
  }
}

// A record has to finish on a whole byte. With an even count the final 15 lands in the low nibble
// (3, 15 gives 0x3F); with an odd count it is doubled to fill the byte (1, 2, 15 gives 0x12 0xFF).
// Either way the low nibble of the last byte is 15.
TEST(Nibbles, PackingAndTheEndNibble) {
  EXPECT_EQ(PackNibbles({1, 2, 14, 3}), (std::vector<std::uint8_t>{0x12, 0xE3}));
  EXPECT_EQ(PackNibbles({1, 2, 15}), (std::vector<std::uint8_t>{0x12, 0xFF}));  // odd: end nibble twice
  EXPECT_EQ(PackNibbles({3, 15}), (std::vector<std::uint8_t>{0x3F}));
}

TEST(FixRecord, DecodesBackFieldByField) {
  const Fix f = SampleFix();
  const auto bytes = FixRecord(f);
  // Only the last byte holds a 15, so a reader cuts exactly this record.
  for (std::size_t i = 0; i + 1 < bytes.size(); ++i)
    EXPECT_TRUE((bytes[i] >> 4) != 15 && (bytes[i] & 0xF) != 15) << i;
  EXPECT_TRUE((bytes.back() & 0xF) == 15);
  const auto records = CutRecords(bytes);
  ASSERT_EQ(records.size(), 1u);
  DecodedFix d;
  ASSERT_TRUE(DecodeFix(records[0], d));
  EXPECT_EQ(d.year, 2017);
  EXPECT_EQ(d.month, 7);
  EXPECT_EQ(d.day, 15);
  EXPECT_EQ(d.hour, 10);
  EXPECT_EQ(d.minute, 18);
  EXPECT_EQ(d.second, 26);
  // The tolerance is one position unit, 360 / 2^24 or about 0.0000215 degrees, since the record
  // holds whole units and cannot carry the decimal degrees exactly.
  EXPECT_NEAR(d.latitude, f.latitude, 360.0 / 16777216);
  EXPECT_NEAR(d.longitude, f.longitude, 360.0 / 16777216);
  EXPECT_EQ(d.elevation, 1490u);
  EXPECT_EQ(d.altitude, 958u);  // -42 m, written back as -0042
  EXPECT_EQ(d.vertEpe, 6u);
  EXPECT_EQ(d.horzEpe, 4u);
  EXPECT_EQ(d.statusFlag, 0u);
  EXPECT_EQ(d.noise, 5u);
  // Eight separators: StatusFlag and Noise are present.
  int separators = 0;
  // Base-14 digits run from 0 to 13, which leaves 14 free as the separator and 15 as the end mark.
  // Counting the nibbles equal to 14 therefore counts separators and cannot pick up a digit.
  for (const auto n : records[0]) separators += n == 14 ? 1 : 0;
  EXPECT_EQ(separators, 8);
}

// The year is written as its last two decimal digits in two base-14 digits: 2017 gives 17 = 1 x 14
// + 3, and 1999 gives 99 = 7 x 14 + 1. The reader has to find the century again, so both sides of
// 2000 are covered, along with all four combinations of latitude and longitude sign but north-east
// twice over.
TEST(FixRecord, YearsTimesAndHemispheres) {
  struct Case {
    CivilTime when;
    double lat, lon;
    std::vector<std::uint8_t> yearNibbles;
  } cases[] = {
      {{2000, 1, 1, 0, 0, 0}, -33.5, 151.25, {0, 0}},
      {{2017, 12, 31, 23, 59, 59}, 44.2, -119.75, {1, 3}},
      {{1999, 6, 30, 12, 0, 0}, -0.0001, -0.0001, {7, 1}},  // 99 -> 1900 + 99
      {{2020, 2, 29, 24 - 1, 30, 0}, 89.99, 179.99, {1, 6}},
  };
  for (const Case& c : cases) {
    Fix f;
    f.time = ToEpoch(c.when);
    f.latitude = c.lat;
    f.longitude = c.lon;
    // Both flags are set together to show that they are kept as separate bits in one number; the
    // decoded field must be their combined value, 132.
    f.statusFlag = kInvalidFix | kPilotEvent;
    const auto nibbles = FixNibbles(f);
    EXPECT_EQ(std::vector<std::uint8_t>(nibbles.begin(), nibbles.begin() + 2), c.yearNibbles);
    DecodedFix d;
    ASSERT_TRUE(DecodeFix(CutRecords(FixRecord(f))[0], d));
    EXPECT_EQ(d.year, c.when.year);
    EXPECT_EQ(d.month, c.when.month);
    EXPECT_EQ(d.day, c.when.day);
    EXPECT_EQ(d.hour, c.when.hour);
    EXPECT_EQ(d.second, c.when.second);
    EXPECT_NEAR(d.latitude, c.lat, 360.0 / 16777216);
    EXPECT_NEAR(d.longitude, c.lon, 360.0 / 16777216);
    EXPECT_EQ(d.statusFlag, 132u);
  }
}

// A full circle is 2^24 units, so 90 degrees is a quarter of it, 4194304. Negative angles wrap
// round from the top: one unit south of the equator is 0xFFFFFF, which is also the largest value
// the position field must hold.
TEST(Position, UnitsAndTheSouthernHalf) {
  EXPECT_EQ(PositionUnits(0.0), 0u);
  EXPECT_EQ(PositionUnits(90.0), 4194304u);
  EXPECT_EQ(PositionUnits(-360.0 / 16777216), 0xFFFFFFu);  // high part 255, low part 65535
  EXPECT_EQ(PositionUnits(-90.0), 16777216u - 4194304u);
  Fix f;
  f.time = ToEpoch({2010, 5, 5, 5, 5, 5});
  f.latitude = -360.0 / 16777216;
  const auto n = FixNibbles(f);
  // After the first separator: 1,4,3 (255) then the digits of 65535.
  const std::vector<std::uint8_t> expect = {14, 1, 4, 3, 1, 9, 12, 5, 1, 14};
  // The six date and time values take two nibbles apiece, so the first separator stands at index
  // 12. The ten nibbles from there are the separator, three digits for the high part, five for the
  // low 16 bits and the next separator.
  EXPECT_EQ(std::vector<std::uint8_t>(n.begin() + 12, n.begin() + 22), expect);
}

// The code is the height plus 1000, clamped to 16 bits: -5 gives 995, -2000 would give -1000 and
// is held at 0, and 70000 would give 71000 and is held at 65535. Without the clamp such heights
// would wrap into plausible but wrong ones.
TEST(Altitude, CodesAndEpe) {
  EXPECT_EQ(AltitudeCode(-5), 995);
  EXPECT_EQ(AltitudeCode(0), 1000);
  EXPECT_EQ(AltitudeCode(-2000), 0);      // kept in range
  EXPECT_EQ(AltitudeCode(70000), 65535);
}

TEST(LogData, RecordsFollowEachOther) {
  std::vector<Fix> fixes;
  for (int i = 0; i < 50; ++i) {
    Fix f = SampleFix();
    f.time += i * 4;
    f.latitude += i * 0.001;
    // The noise figure doubles as a sequence number, 0, 20, 40 up to 980, so a lost, split or
    // swapped record shows up as a mismatch when the log is cut again.
    f.noise = static_cast<std::uint16_t>(i * 20);
    fixes.push_back(f);
  }
  const auto data = LogData(fixes);
  const auto records = CutRecords(data);
  ASSERT_EQ(records.size(), fixes.size());
  for (std::size_t i = 0; i < records.size(); ++i) {
    DecodedFix d;
    ASSERT_TRUE(DecodeFix(records[i], d));
    EXPECT_EQ(d.noise, i * 20);
  }
  // The data size is about 23 times the length value.
  const std::uint32_t lv = LengthValue(data.size());
  // Rounding to the nearest 23 bytes leaves an error of at most 11, so 12 is a safe bound. The
  // subtraction is done signed because the rounded size may lie on either side of the real one.
  EXPECT_LE(std::llabs(static_cast<long long>(lv) * 23 - static_cast<long long>(data.size())), 12);
}

// Sizes are divided by 23 and rounded to nearest: 11 bytes give 0 and 12 give 1. The cap 537823 is
// 14^5 - 1, the largest number that fits the five base-14 digits the directory has for it.
TEST(LengthValue, RoundsAndCaps) {
  EXPECT_EQ(LengthValue(0), 0u);
  EXPECT_EQ(LengthValue(11), 0u);
  EXPECT_EQ(LengthValue(12), 1u);
  EXPECT_EQ(LengthValue(23 * 1000 + 11), 1000u);
  EXPECT_EQ(LengthValue(23 * 1000 + 12), 1001u);
  EXPECT_EQ(LengthValue(std::size_t{1} << 40), 537823u);
}

TEST(Directory, RecordsPaddingAndSeed) {
  const std::int64_t start = ToEpoch({2004, 11, 3, 9, 41, 7});
  const std::vector<DirectoryEntry> entries = {
      {start, start + 5400, 2345}, {start + 86400, start + 90000, 0}, {ToEpoch({1999, 12, 31, 23, 0, 0}), 0, 537823}};
  const auto record = DirectoryRecord(entries[0]);
  ASSERT_EQ(record.size(), 16u);
  EXPECT_EQ(record.back() & 0xF, 15);
  const auto dir = Directory(entries);
  ASSERT_EQ(dir.size(), entries.size() * kDirectorySlot);
  // The record is shorter than its slot, and the rest is filled with 0xFF. A reader skips such
  // bytes after a record, so the fixed slot size does not produce extra records.
  EXPECT_EQ(dir[16], 0xFF);
  // The seed is the XOR of the directory bytes. A receiver that starts from it and XORs in the
  // same bytes must arrive at zero, because every bit then occurs an even number of times.
  std::uint8_t check = XorOf(dir);  // the seed
  for (const auto b : dir) check = static_cast<std::uint8_t>(check ^ b);
  EXPECT_EQ(check, 0);

  const auto parsed = ParseDirectory(dir);
  ASSERT_EQ(parsed.size(), 3u);
  const auto& f1 = parsed[0].fields;
  ASSERT_EQ(f1.size(), 3u);
  ASSERT_EQ(f1[0].size(), 12u);
  const std::vector<int> expectTime = {4, 11, 3, 9, 41, 7};
  // The start time is six two-digit base-14 numbers in the order year, month, day, hour, minute,
  // second; 41 minutes, for example, is stored as 2, 13.
  for (int k = 0; k < 6; ++k) {
    EXPECT_EQ(f1[0][static_cast<std::size_t>(2 * k)] * 14 + f1[0][static_cast<std::size_t>(2 * k + 1)],
              expectTime[static_cast<std::size_t>(k)]);
  }
  EXPECT_EQ(Base14(f1.back(), 5), 2345u);  // the last field's first five digits
  EXPECT_EQ(Base14(parsed[1].fields.back(), 5), 0u);
  EXPECT_EQ(Base14(parsed[2].fields.back(), 5), 537823u);
  EXPECT_EQ(parsed[2].fields[0][0] * 14 + parsed[2].fields[0][1], 99);  // 99 -> 1999
}

// A reply is a length byte, an echo byte, a seed and then the data. The length counts itself and
// the other two header bytes, so three data bytes give 6 and no data gives 3. The echo is the XOR
// of the command's characters, and the seed the XOR of the data, here 0x03.
TEST(Frame, LengthEchoAndSeed) {
  const std::vector<std::uint8_t> data = {0x10, 0x20, 0x33};
  const auto f = Frame("X", data);
  ASSERT_EQ(f.size(), 6u);
  EXPECT_EQ(f[0], 6);
  EXPECT_EQ(f[1], 'X');
  EXPECT_EQ(f[2], 0x10 ^ 0x20 ^ 0x33);
  EXPECT_EQ(EchoCheck("B 129"), 'B' ^ ' ' ^ '1' ^ '2' ^ '9');
  EXPECT_EQ(EchoCheck("B 129\r"), EchoCheck("B 129"));  // the CR does not count
  EXPECT_EQ(Frame("W", {})[0], 3);
  EXPECT_EQ(Frame("W", std::vector<std::uint8_t>(400, 1))[0], 255);  // never more than a byte holds
}

// The checksum is the negated 16-bit sum of the data, so that sum and checksum add up to zero
// modulo 65536. For 1024 bytes of 0xFF the sum 0x3FC00 keeps 0xFC00, and 0x10000 - 0xFC00 is
// 0x0400, appended high byte first.
TEST(Bulk, ChecksumsMakeTheSumZero) {
  const std::vector<std::uint8_t> ff(1024, 0xFF);
  EXPECT_EQ(BulkChecksum(ff.data(), ff.size()), 0x0400);  // 1024 x 255 = 0x3FC00
  const auto block = BulkBlock(ff.data(), ff.size());
  ASSERT_EQ(block.size(), 1026u);
  EXPECT_EQ(block[1024], 0x04);
  EXPECT_EQ(block[1025], 0x00);
  EXPECT_TRUE(BulkBlockGood(block.data(), block.size()));
  EXPECT_EQ(BulkChecksum(nullptr, 0), 0);
  const std::vector<std::uint8_t> one = {1};
  EXPECT_EQ(BulkChecksum(one.data(), 1), 0xFFFF);
  auto bad = block;
  // This turns 0xFF into 0xAA and lowers the sum by 0x55, so the block no longer adds up to zero.
  bad[7] ^= 0x55;
  EXPECT_FALSE(BulkBlockGood(bad.data(), bad.size()));
  EXPECT_EQ(BulkBlockCount(0), 0u);
  EXPECT_EQ(BulkBlockCount(1024), 1u);
  EXPECT_EQ(BulkBlockCount(1025), 2u);
  // The last three bytes carry the area's size, high byte first. The second byte is zero on
  // success and nonzero on refusal, which is what the download tests look at before they trust the
  // size.
  EXPECT_EQ(BulkStartReply(3, true, 0x012345), (std::vector<std::uint8_t>{3, 0, 0, 0x01, 0x23, 0x45}));
  EXPECT_NE(BulkStartReply(9, false, 0)[1], 0);
}

// The distinct values make a shifted offset visible. Texts have fixed widths, 24 bytes for the
// pilot and 12 for the aircraft, filled with spaces and cut when too long. Two-byte numbers are
// high byte first: 0x05 0x8F is 1423. The UTC offset is one signed byte, so -4 is stored as 252.
TEST(Blocks, ConfigurationLayout) {
  RecorderSettings s;
  s.pilot = "Jan Novak";
  s.aircraft = "ASW20 D-1234";
  s.flags = 0x11;
  s.datum = 100;
  s.fastInterval = 1;
  s.slowInterval = 61;
  s.utcOffset = -4;
  s.classCode = 7;
  s.firmware = 0x0163;
  s.harNo = 5;
  s.hardware = 9;
  const auto c = ConfigBlock(s);
  ASSERT_EQ(c.size(), kConfigLength + kTrailerLength);
  EXPECT_EQ(c[2], 0x05);  // 1423 -> Q13J
  EXPECT_EQ(c[3], 0x8F);
  EXPECT_EQ(std::string(c.begin() + 4, c.begin() + 28), "Jan Novak               ");
  EXPECT_EQ(std::string(c.begin() + 28, c.begin() + 40), "ASW20 D-1234");
  EXPECT_EQ(c[40], 0x11);
  EXPECT_EQ(c[41], 100);
  EXPECT_EQ(c[44], 1);
  EXPECT_EQ(c[45], 61);
  EXPECT_EQ(c[47], 252);  // -4 quarter hours
  EXPECT_EQ(c[48], 7);
  EXPECT_EQ(c[92], 0x01);
  EXPECT_EQ(c[93], 0x63);
  EXPECT_EQ(c[95], 5);
  EXPECT_EQ(c[96], 9);
  EXPECT_EQ(Padded("a very long pilot name that goes on", 24).size(), 24u);
}

TEST(Blocks, StatusLayout) {
  RecorderSettings s;
  s.voltageA = 96;
  s.voltageB = 255;
  s.version = "1.23";
  const auto w = StatusBlock(s, 3, 2000);
  // The size is asserted before any byte is indexed, because a shorter block would make the
  // iterators below run past its end.
  ASSERT_GE(w.size(), 15u + kTrailerLength);
  EXPECT_EQ(w[0], 96);
  EXPECT_EQ(w[1], 255);
  EXPECT_EQ(std::string(w.begin() + 9, w.begin() + 15), "1.23  ");
}

TEST(Blocks, NavpointLayoutAreaAndDeclaration) {
  Navpoint home{-33.5, 151.25, 120, 1, 0x7A, "HOME", "HOME FIELD"};
  Navpoint tp{51.0, -1.0083333, 90, 2, 0x01, "TP NORTH 25", "TURNPOINT"};
  // Each coordinate takes three bytes: degrees, whole minutes and hundredths of a minute. Minutes
  // stay below 60, so the top bit of their byte is free to mark south or west. The mark survives
  // when the minutes are zero, as the western turnpoint at 1 degree 0.50 minutes shows.
  const auto loc = DMLocation(-33.5, 151.25);
  EXPECT_EQ(loc, (std::array<std::uint8_t, 6>{33, 30 | 0x80, 0, 151, 15, 0}));
  const auto west = DMLocation(51.0, -1.0083333);
  EXPECT_EQ(west[4], 0 | 0x80);
  EXPECT_EQ(west[5], 50);  // 0.5 minutes

  const auto layout = NavpointLayout(300, 48, 64);
  EXPECT_EQ(layout[0], 300 >> 8);
  EXPECT_EQ(layout[1], 300 & 0xFF);
  EXPECT_EQ(layout[2], 48);
  EXPECT_EQ(layout[3], 64);

  const auto area = NavpointArea("Lasham", {home, tp}, 48);
  ASSERT_EQ(area.size(), kAuxLength + 2 * 48);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(area.data())), "Lasham");
  // Records start right after the auxiliary block and are 48 bytes apart. Within one, the position
  // appears twice, as 24-bit units from byte 0 and as degrees and minutes from byte 6; both have
  // to describe the same point.
  const std::uint8_t* r = area.data() + kAuxLength;
  EXPECT_EQ(r[6], 33);
  EXPECT_EQ(r[7], 30 | 0x80);
  EXPECT_EQ(r[12] << 8 | r[13], 120);
  EXPECT_EQ(r[14] << 8 | r[15], 1);
  EXPECT_EQ(r[16] << 8 | r[17], 0x7A);
  EXPECT_EQ(std::string(r + 18, r + 30), "HOME        ");
  EXPECT_EQ(std::string(r + 30, r + 42), "HOME FIELD  ");
  const std::uint32_t latTangs = static_cast<std::uint32_t>(r[0]) << 16 | r[1] << 8 | r[2];
  EXPECT_EQ(latTangs, PositionUnits(-33.5));

  RecorderSettings s;
  // The route refers to navpoints by number, and 1, 2, 1 is an out-and-return that uses the home
  // field twice. Entries start at byte 6 and take seven bytes, the number and a six-byte location,
  // hence the checks at 6, 13, 20 and 27.
  const auto d = DeclarationBlock(s, ToEpoch({2019, 5, 4, 9, 30, 0}), {1, 2, 1}, {home, tp});
  ASSERT_EQ(d.size(), kDeclarationLength + kTrailerLength);
  EXPECT_EQ(d[0], 19);
  EXPECT_EQ(d[1], 5);
  EXPECT_EQ(d[2], 4);
  EXPECT_EQ(d[6], 1);
  EXPECT_EQ(d[7], 33);
  EXPECT_EQ(d[13], 2);
  EXPECT_EQ(d[20], 1);
  EXPECT_EQ(d[27], 0);  // the fourth entry is empty
  const auto none = DeclarationBlock(s, 0, {}, {});
  // With no route even the date stays zero, rather than showing 1970. The loop stops before the
  // trailer, which is filled in regardless.
  for (std::size_t i = 0; i < kDeclarationLength; ++i) EXPECT_EQ(none[i], 0) << i;
}

TEST(Blocks, TrailerCarriesSerialFirmwareAndSum) {
  RecorderSettings s;
  const auto c = ConfigBlock(s);
  // The sum covers the configuration bytes alone, so the trailer is left out of this copy;
  // including it would add the serial, the firmware and the sum itself.
  const std::vector<std::uint8_t> data(c.begin(), c.begin() + kConfigLength);
  const std::uint16_t sum = common::DataSum(data.data(), data.size());
  EXPECT_EQ(c[kConfigLength], s.serial >> 8);
  EXPECT_EQ(c[kConfigLength + 3], s.firmware & 0xFF);
  EXPECT_EQ(c[kConfigLength + 4] << 8 | c[kConfigLength + 5], sum);
}

TEST(Escape, TranscriptForm) {
  EXPECT_EQ(Escape("UPL 1\r"), "UPL 1\\r");
  EXPECT_EQ(Escape(std::string("\x03\x11", 2)), "\\x03\\x11");
  // The string is built by count because a literal would end at the NUL and come out empty.
  EXPECT_EQ(Escape(std::string(1, '\0')), "\\x00");
  EXPECT_EQ(Unescape("\\x03"), "\x03");
  EXPECT_EQ(Unescape("B 129"), "B 129");
  EXPECT_EQ(Unescape("\\r"), "\r");
  EXPECT_EQ(Unescape("\\x0"), "\\x0");  // incomplete: as written
}

TEST(CivilTime, RoundTrips) {
  for (const CivilTime t : {CivilTime{1970, 1, 1, 0, 0, 0}, CivilTime{2000, 2, 29, 12, 0, 1},
                            CivilTime{2021, 4, 17, 23, 59, 59}, CivilTime{1999, 12, 31, 0, 0, 0}}) {
    const CivilTime back = FromEpoch(ToEpoch(t));
    EXPECT_EQ(back.year, t.year);
    EXPECT_EQ(back.month, t.month);
    EXPECT_EQ(back.day, t.day);
    EXPECT_EQ(back.hour, t.hour);
    EXPECT_EQ(back.second, t.second);
  }
  EXPECT_EQ(ToEpoch({1970, 1, 1, 0, 0, 1}), 1);
  EXPECT_EQ(ToEpoch({2004, 11, 3, 0, 0, 0}), 1099440000);
}
