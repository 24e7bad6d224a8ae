// Conversions, decoders and naming rules of MAKE-VRN, as tables of cases.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "logformat/decimal.h"
#include "makevrn/fix.h"
#include "makevrn/flight.h"
#include "makevrn/header.h"
#include "makevrn/igc.h"
#include "makevrn/util.h"
#include "zor_builder.h"

using namespace makevrn;

// The value is taken as 16 bits and cut to its last digits. With negatives allowed, one above
// 40000 has 65536 taken off: 40001 becomes -25535. The sign uses one place of the width, so five
// places leave four digits, -5535.
TEST(MakeVrnText, IntToStr) {
  struct Case { long value; int width; bool neg; const char* want; };
  const Case cases[] = {
      {5, 3, false, "005"},
      {1234, 3, false, "234"},         // modulo 10^width
      {1050, 3, false, "050"},         // HorzEPE 70 x 15
      {65535, 5, false, "65535"},
      {65536 + 7, 3, false, "007"},    // 16-bit wrap
      {123, 6, false, "000123"},
      {40001, 5, false, "40001"},      // no sign without negatives
      {0, 5, true, "00000"},           // pressure code 1000
      {-5, 5, true, "-0005"},          // pressure code 995
      {65531, 5, true, "-0005"},
      {40000, 5, true, "40000"},       // 40000 itself stays positive
      {40001, 5, true, "-5535"},       // pressure code 41001: magnitude 25535
      {-12345, 5, true, "-2345"},      // only width - 1 digits of the magnitude
      {-1, 3, true, "-01"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(IntToStr(c.value, c.width, c.neg), c.want) << c.value << " width " << c.width;
}

// Degrees take two places for a latitude and three for a longitude, then come minutes in
// thousandths: 151.25 is 151 degrees and 15.000 minutes, 15115000E. Zero counts as north or east.
// Bit 0x80 in the minutes given to DMToLoc turns the angle negative, hence the W for 8 degrees
// 15.50 minutes.
TEST(MakeVrnText, LocToStr) {
  struct Case { double deg; bool lat; const char* want; };
  const Case cases[] = {
      {-33.5, true, "3330000S"},
      {151.25, false, "15115000E"},
      {0.0, true, "0000000N"},
      {0.0, false, "00000000E"},
      {-0.0001, false, "00000006W"},
      {89.99999999, true, "8959999N"},           // cut, not rounded
      {360.0 / 16777216, true, "0000001N"},      // one step of the recorder
      {-360.0 / 16777216, true, "0000001S"},
      {DMToLoc(47, 30, 25), true, "4730250N"},   // hundredths of minutes stay exact
      {DMToLoc(8, 0x80 | 15, 50), false, "00815500W"},
      {DMToLoc(12, 59, 99), true, "1259990N"},
  };
  for (const auto& c : cases) EXPECT_EQ(LocToStr(c.deg, c.lat), c.want) << c.deg;
}

TEST(MakeVrnText, MakeAttrStrToB36DatesAndTimes) {
  // Bits 0 to 7 stand for the letters T A M L S F H E. Letters of set bits are moved together at
  // the left and blanks fill the width: 0x11 has bits 0 and 4, so T and S.
  EXPECT_EQ(MakeAttrStr(0x0011, 8), "TS      ");
  EXPECT_EQ(MakeAttrStr(0, 8), "        ");
  EXPECT_EQ(MakeAttrStr(0xFF, 8), "TAMLSFHE");
  EXPECT_EQ(MakeAttrStr(0x0181, 8), "TE      ");  // bit 8 is not shown
  // Numbers outside 0 to 35 come out as '0' instead of reading past the digits.
  const std::pair<int, char> b36[] = {{0, '0'}, {9, '9'}, {10, 'A'}, {12, 'C'}, {31, 'V'}, {35, 'Z'}, {36, '0'}, {-1, '0'}};
  for (auto [n, c] : b36) EXPECT_EQ(ToB36(n), c) << n;
  EXPECT_EQ(TimeToStr(Time_tag{9, 5, 7}), "090507");
  // Formatting does not check ranges; the limits are tested on the fix itself, where 24 hours and
  // 60 seconds are still accepted.
  EXPECT_EQ(TimeToStr(Time_tag{24, 0, 60}), "240060");
  // The year is cut to its last two digits, so 2023 and a two-digit 97 both work.
  EXPECT_EQ(DateToStr(Date_tag{2023, 5, 14}), "140523");
  EXPECT_EQ(DateToStr(Date_tag{97, 12, 25}), "251297");
  // Control characters and the bytes 0x7F and 0x80 are replaced one for one, so the text keeps its
  // length and cannot break a record into two lines.
  EXPECT_EQ(CleanText("A\rB\nC\x7F\x80\t"), "A?B?C???");
}

TEST(MakeVrnText, PathsAndFlightCharacter) {
  // The path is kept up to and including the last separator of either kind. A drive letter without
  // a separator gives no path.
  const std::pair<const char*, const char*> paths[] = {
      {"C:\\LOGS\\*.ZOR", "C:\\LOGS\\"}, {"A:*.ZOR", ""}, {"/tmp/x/*.zor", "/tmp/x/"},
      {"a\\b/c", "a\\b/"}, {"", ""}, {"FILE.ZOR", ""}};
  for (auto [src, want] : paths) EXPECT_EQ(GetPath(src), want) << src;
  // A backslash is added unless the text already ends in a separator of either kind; an empty text
  // therefore becomes a lone backslash.
  const std::pair<std::string, std::string> made[] = {
      {"C:\\IGC", "C:\\IGC\\"}, {"C:\\IGC\\", "C:\\IGC\\"}, {"/tmp/o/", "/tmp/o/"}, {"OUT", "OUT\\"}, {"", "\\"}};
  for (auto [in, want] : made) {
    // MakePath changes its argument in place, so it works on a copy of the const table entry.
    std::string s = in;
    MakePath(s);
    EXPECT_EQ(s, want) << in;
  }
  // The flight character is the one before the first dot of the file name: A.B.C gives 'A', not
  // 'B'. Dots in folder names do not count, and '0' stands in when there is no dot or nothing
  // before it.
  const std::pair<const char*, char> names[] = {
      {"C:\\LOGS\\51FQ1231.ZOR", '1'}, {"NODOT", '0'}, {"logs.2024/7CPQ1232.ZOR", '2'},
      {"C:\\LOGS.OLD\\7CPQ1233.ZOR", '3'}, {".hidden", '0'}, {"dir/.ZOR", '0'},
      {"A.B.C", 'A'}, {"x\\y/z5.zor", '5'}, {"logs.d/noext", '0'}};
  for (auto [name, c] : names) EXPECT_EQ(FlightNoFromName(name), c) << name;
}

// The name starts with the last digit of the year, then month and day in base 36: 1997-12-25 gives
// 7, C, P. Up to four characters of the ID follow, and the flight character comes only after a
// full four. The A record drops the ID's first letter and fills the rest with zeros to five
// places, so Q123 gives 00123.
TEST(MakeVrnNames, IgcNameAndARecord) {
  struct Case { const char* bib; Date_tag date; char flightNo; const char* name; const char* a; };
  const Case cases[] = {
      {"Q123", {1997, 12, 25}, '1', "7CPQ1231.IGC", "AVRN00123"},
      {"Q13J", {2023, 5, 14}, '2', "35EQ13J2.IGC", "AVRN0013J"},
      {"Q13J", {2000, 1, 1}, '1', "011Q13J1.IGC", "AVRN0013J"},
      {"Q13J", {2031, 10, 31}, 'A', "1AVQ13JA.IGC", "AVRN0013J"},
      {"Q1", {1997, 12, 25}, '1', "7CPQ1.IGC", "AVRN00001"},       // shorter: no flight character
      {"Q", {1997, 1, 1}, '1', "711Q.IGC", "AVRN00000"},
      {"", {1997, 1, 1}, '1', "711.IGC", "AVRN00000"},
      {"Q13J567", {2023, 5, 14}, '1', "35EQ13J1.IGC", "AVRN0000013J567"},
      {"Q/..", {2023, 5, 14}, '1', "35EQ_..1.IGC", "AVRN00/.."},  // no way out of the folder
      {"Q\x01X", {2023, 5, 14}, '1', "35EQ_X.IGC", "AVRN000?X"},
  };
  for (const auto& c : cases) {
    Flight f;
    // Copying one byte less than the field holds keeps its last byte for the end of the text.
    std::strncpy(f.Header.BibID, c.bib, sizeof f.Header.BibID - 1);
    f.Date = c.date;
    f.FlightNo = c.flightNo;
    EXPECT_EQ(f.IgcName(), c.name) << c.bib;
    EXPECT_EQ(ARecord(c.bib), c.a) << c.bib;
  }
  // Here the name has neither flight character nor extension; IgcName adds those.
  EXPECT_EQ(GetFileName("Q123", Date_tag{1997, 12, 25}), "7CPQ123");
}

TEST(MakeVrnNames, TimezoneUnitsAndGRecords) {
  // The low byte is a signed count of quarter hours, and the division cuts towards zero: 252 is -4
  // quarters, so -1 hour; 255 is -1 quarter, so 0; 6 quarters give 1.
  const std::pair<int, int> zones[] = {{252, -1}, {6, 1}, {0, 0}, {255, 0}, {128, -32}, {127, 31}, {-4, -1}, {8, 2}, {-7, -1}};
  for (auto [t, h] : zones) EXPECT_EQ(TimezoneHours(t), h) << t;
  EXPECT_STREQ(UnitsText(0), "nmi,ft,kt");
  EXPECT_STREQ(UnitsText(1), "km,m,m/s");
  EXPECT_STREQ(UnitsText(2), "km,ft,kt");
  EXPECT_STREQ(UnitsText(3), "mi,ft,kt");
  // An unknown code gives an empty text, not a null pointer.
  EXPECT_STREQ(UnitsText(7), "");

  // Builds the expected line from a range of byte values, both ends included. It works because the
  // block below holds its own index in each byte.
  auto hex = [](int from, int to) {
    std::string s = "G";
    char b[3];
    for (int i = from; i <= to; ++i) {
      std::snprintf(b, sizeof b, "%02X", i);
      s += b;
    }
    return s + "\n";
  };
  std::vector<std::uint8_t> block(64);
  for (int i = 0; i < 64; ++i) block[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i);
  // Two lines come out, one with the first 36 bytes and one with the last 36. They overlap in a
  // block of 64: the second starts at 64 - 36 = 28. A block shorter than 36 bytes is written whole
  // twice.
  EXPECT_EQ(GRecords(block.data(), 64), hex(0, 35) + hex(28, 63));
  EXPECT_EQ(GRecords(block.data(), 40), hex(0, 35) + hex(4, 39));
  EXPECT_EQ(GRecords(block.data(), 36), hex(0, 35) + hex(0, 35));
  EXPECT_EQ(GRecords(block.data(), 10), hex(0, 9) + hex(0, 9));
  EXPECT_EQ(GRecords(block.data(), 0), "G\nG\n");
  block[0] = 0xAB;
  EXPECT_EQ(GRecords(block.data(), 1), "GAB\nGAB\n");  // upper-case hexadecimal
}

// ---- nibble records -------------------------------------------------------

namespace {
// Copies Len nibbles, so the 15 that stands behind them in the buffer is left out and is checked
// on its own.
std::vector<std::uint8_t> Nibs(const TetRecord& r) { return {r.Nib, r.Nib + r.Len}; }
// Takes the way a real record takes: the nibbles are packed two to a byte and cut out again by
// GetRecord, so tests of FromTet also depend on that function.
TetRecord FromNibbles(const std::vector<std::uint8_t>& n) {
  zor::Bytes b = zor::PackNibbles(n);
  TetRecord r;
  GetRecord(reinterpret_cast<const std::uint8_t*>(b.data()), b.size(), 0, r);
  return r;
}
}  // namespace

// Digits run from 0 to 13 in base 14, with 14 as separator and 15 as end. So 4, 7 before a
// separator is 4 x 14 + 7 = 63. The result is kept to 16 bits: 537823 - 8 x 65536 = 13535.
TEST(MakeVrnFix, TetToNum) {
  struct Case { std::vector<std::uint8_t> nibbles; int avail; unsigned want; };
  const Case cases[] = {
      {{15}, 1, 0},
      {{14}, 1, 0},
      {{1, 2, 15}, 3, 16},
      {{4, 7, 14, 3}, 4, 63},                      // stops at the separator
      {{13, 13, 13, 13, 13, 15}, 6, 13535},        // 14^5 - 1 modulo 65536
      {{0, 0, 0, 0, 1, 15}, 6, 1},                 // five digits are still a number
      {{1, 0, 0, 0, 0, 0, 15}, 7, 0},              // six digits read 0
      {{1, 2, 3}, 1, 1},                           // never past what is there
  };
  for (const auto& c : cases) EXPECT_EQ(TetToNum(c.nibbles.data(), c.avail), c.want);
}

// Records end on whole bytes: when either nibble is 15 the byte is taken complete, which is why
// the 3 of 0xF3 stays in the record. Records that reach 80 nibbles come back empty, yet the
// returned position is still behind them, so that the next one is found.
TEST(MakeVrnFix, GetRecordCutsAtTheEndNibble) {
  struct Case { std::vector<std::uint8_t> bytes; std::size_t start; std::vector<std::uint8_t> nibbles; std::size_t next; };
  std::vector<std::uint8_t> long40(39, 0x11);
  long40.push_back(0x1F);   // 80 nibbles reached
  std::vector<std::uint8_t> long41(40, 0x11);
  long41.push_back(0xFF);
  std::vector<std::uint8_t> ok39(38, 0x11);
  ok39.push_back(0x1F);     // 78 nibbles
  const Case cases[] = {
      {{0x12, 0xF3, 0x45}, 0, {1, 2, 15, 3}, 2},   // 0xF3 ends the record
      {{0x3F, 0x12}, 0, {3, 15}, 1},                // 0x3F too
      {{0x12, 0x34}, 0, {1, 2, 3, 4}, 2},           // section end ends it
      {{0x3F, 0x12, 0x4F}, 1, {1, 2, 4, 15}, 3},
      {{0x3F}, 1, {}, 1},                           // nothing left
      {long40, 0, {}, 40},
      {long41, 0, {}, 41},
      {ok39, 0, std::vector<std::uint8_t>(77, 1), 39},
  };
  for (const auto& c : cases) {
    TetRecord r;
    std::size_t next = GetRecord(c.bytes.data(), c.bytes.size(), c.start, r);
    EXPECT_EQ(next, c.next);
    auto got = Nibs(r);
    // A list of 77 ones is the mark for the 39-byte record, whose 78th nibble is the end nibble
    // and is checked apart.
    if (c.nibbles.size() == 77) {  // 77 ones and the end nibble
      ASSERT_EQ(got.size(), 78u);
      EXPECT_EQ(got.back(), 15);
    } else {
      EXPECT_EQ(got, c.nibbles);
    }
    // A 15 stands behind the last nibble even if the section ended without one or the record was
    // emptied, so code that scans for the end will stop.
    EXPECT_EQ(r.Nib[r.Len], 15);
  }
}

TEST(MakeVrnFix, RecordsAreCutByTheByteRuleWhereverTheirEndFalls) {
  // Records of 1 to 45 bytes (past the 80-nibble limit), ended by a 15 in
  // the high or the low nibble, one after another, so that ends fall on
  // every byte of the wide groups the nibbles are split in.
  std::vector<std::uint8_t> stream;
  // A fixed start value gives the same stream on each run, so a failing record number can be found
  // again. The unsigned multiplication may wrap without harm.
  unsigned noise = 12345;
  for (int length = 1; length <= 45; ++length) {
    for (int high = 0; high < 2; ++high) {
      // Writes one byte less than the length, as the end byte follows; a record of length 1 is the
      // end byte alone.
      for (int i = 0; i + 1 < length; ++i) {
        noise = noise * 1103515245u + 12345u;
        const auto b = static_cast<std::uint8_t>(noise >> 16);
        stream.push_back(static_cast<std::uint8_t>((b >> 4) % 15 << 4 | (b & 0x0F) % 15));  // no 15
      }
      stream.push_back(high ? 0xF3 : 0x3F);
    }
  }
  stream.insert(stream.end(), {0x12, 0x34, 0x56});  // the section ends inside a record
  // The rule, one byte at a time.
  std::vector<std::vector<std::uint8_t>> want;
  // A plain second version of the cutting rule, kept apart from GetRecord so that the two can be
  // compared. Both nibbles are stored before the end is tested, because the end byte belongs to
  // the record as a whole.
  for (std::size_t at = 0; at < stream.size();) {
    std::vector<std::uint8_t> nibbles;
    bool ended = false;
    while (at < stream.size() && !ended) {
      const std::uint8_t b = stream[at++];
      nibbles.push_back(b >> 4);
      nibbles.push_back(b & 0x0F);
      ended = (b >> 4) == 15 || (b & 0x0F) == 15;
    }
    // Lengths of 40 bytes and more reach this limit. Their empty records stay in the list, as
    // GetRecord is expected to return them too and not pass over them.
    if (nibbles.size() >= 80) nibbles.clear();
    want.push_back(nibbles);
  }
  std::size_t at = 0, k = 0;
  while (at < stream.size()) {
    TetRecord r;
    at = GetRecord(stream.data(), stream.size(), at, r);
    // Keeps want[k] in range if GetRecord cuts the stream into too many records; the count after
    // the loop catches too few.
    ASSERT_LT(k, want.size());
    EXPECT_EQ(Nibs(r), want[k]) << "record " << k;
    EXPECT_EQ(r.Nib[r.Len], 15) << "record " << k;
    ++k;
  }
  EXPECT_EQ(k, want.size());
  // The same records from a reader in pieces of every few sizes.
  for (std::size_t piece : {std::size_t{1}, std::size_t{7}, std::size_t{16}, std::size_t{17}, std::size_t{4096}}) {
    // A new reader for each piece size starts at the beginning of the stream. Pieces of one byte
    // split each longer record, while 4096 takes in the whole stream of 2073 bytes at once.
    logformat::ByteReader reader(std::span<const std::uint8_t>(stream.data(), stream.size()));
    LogRecords records(reader, 0, stream.size(), piece);
    TetRecord r;
    std::size_t n = 0;
    while (records.Next(r)) {
      ASSERT_LT(n, want.size());
      EXPECT_EQ(Nibs(r), want[n]) << "record " << n << ", pieces of " << piece;
      ++n;
    }
    EXPECT_EQ(n, want.size()) << "pieces of " << piece;
  }
}

TEST(MakeVrnFix, FromTetDecodesWhatTheRecorderWrote) {
  zor::Fix in;
  in.year = 2023; in.month = 5; in.day = 14; in.hour = 10; in.minute = 11; in.second = 12;
  // This angle lies just short of 33.5 degrees, so its minutes are 29.9998. The B record below
  // must show 29999, which proves that digits are cut and not rounded.
  in.lat = -1561213;  // -33.4999966 degrees
  in.lon = zor::DegreesToTangs(151.25);
  in.gpsAlt = 1520; in.pressAlt = 995; in.vertEpe = 2; in.horzEpe = 70; in.status = 132; in.noise = 321;
  FixPoint f;
  ASSERT_EQ(f.FromTet(FromNibbles(zor::FixNibbles(in))), 1);
  EXPECT_EQ(f.Date.Y, 2023);
  EXPECT_EQ(f.Date.M, 5);
  EXPECT_EQ(f.Date.D, 14);
  EXPECT_EQ(f.Time.H, 10);
  EXPECT_EQ(f.Time.M, 11);
  EXPECT_EQ(f.Time.S, 12);
  EXPECT_DOUBLE_EQ(f.Latitude, -1561213 * 360.0 / 16777216);
  // DegreesToTangs rounds to the nearest step: 151.25 x 16777216 / 360 is 7048760.89, so 7048761.
  EXPECT_DOUBLE_EQ(f.Longitude, 7048761 * 360.0 / 16777216);
  // Elevation is the GNSS altitude and Altitude the pressure altitude. Both keep the added 1000
  // here; it is taken off when the B record is written.
  EXPECT_EQ(f.Elevation, 1520);
  EXPECT_EQ(f.Altitude, 995);
  EXPECT_EQ(f.VertEPE, 2);
  EXPECT_EQ(f.HorzEPE, 70);
  EXPECT_EQ(f.StatusFlag, 132);
  EXPECT_EQ(f.Noise, 321);
  char b[64];
  f.ToIGC(b);
  // After the V come pressure altitude 995 - 1000 = -5 and GNSS altitude 1520 - 1000 = 520. Then
  // 70 x 15 = 1050 is cut to 050, the noise is 321, 2 x 15 gives 030 and the status is 132.
  EXPECT_STREQ(b, "B1011123329999S15115000EV-000500520050321030132");
  f.MakePEVRec(b);
  EXPECT_STREQ(b, "E101112PEV");

  // Southern edge of the high part: 255 and 65535 give one step south.
  std::vector<std::uint8_t> n = {1, 9, 0, 5, 1, 0, 0, 10, 0, 0, 0, 0, 14, 1, 4, 3};  // high 255
  for (auto d : zor::Base14Digits(65535)) n.push_back(d);                          // low 65535
  for (int x : {14, 0, 0, 0, 0, 14, 1, 14, 1, 14, 1, 14, 1, 15}) n.push_back(static_cast<std::uint8_t>(x));
  TetRecord r = FromNibbles(n);
  ASSERT_EQ(f.FromTet(r), 1);
  // 255 x 65536 + 65535 is 16777215, the largest 24-bit value, which read with its sign is -1.
  EXPECT_DOUBLE_EQ(f.Latitude, -360.0 / 16777216);
}

// Year codes up to 80 count from 2000 and those from 81 on count from 1900, so 100 is 2000. Years
// 1990 to 2079 are then accepted. Latitude 4194304 is a quarter of 16777216, exactly 90 degrees,
// and still valid; one step more is not.
TEST(MakeVrnFix, BogusLimits) {
  struct Case { const char* what; zor::Fix fix; int valid; int year; };
  // Starts from a valid default fix and changes one thing, so a refused record points to that one
  // limit.
  auto with = [](auto change) { zor::Fix f; change(f); return f; };
  const Case cases[] = {
      {"default", zor::Fix{}, 1, 2023},
      {"year code 100 is 2000", with([](zor::Fix& f) { f.yearCode = 100; }), 1, 2000},
      {"year code 80 is 2080", with([](zor::Fix& f) { f.yearCode = 80; }), 0, 2080},
      {"year 2079", with([](zor::Fix& f) { f.year = 2079; }), 1, 2079},
      {"year 2021", with([](zor::Fix& f) { f.year = 2021; }), 1, 2021},
      {"year 1990", with([](zor::Fix& f) { f.year = 1990; }), 1, 1990},
      {"year 1989", with([](zor::Fix& f) { f.year = 1989; }), 0, 1989},
      {"year code 81 is 1981", with([](zor::Fix& f) { f.yearCode = 81; }), 0, 1981},
      {"month 12", with([](zor::Fix& f) { f.month = 12; }), 1, 2023},
      {"month 13", with([](zor::Fix& f) { f.month = 13; }), 0, 2023},
      {"month 0", with([](zor::Fix& f) { f.month = 0; }), 0, 2023},
      {"day 31", with([](zor::Fix& f) { f.day = 31; }), 1, 2023},
      {"day 0", with([](zor::Fix& f) { f.day = 0; }), 0, 2023},
      {"day 32", with([](zor::Fix& f) { f.day = 32; }), 0, 2023},
      {"24:00:00", with([](zor::Fix& f) { f.hour = 24; f.minute = 0; f.second = 0; }), 1, 2023},
      {"hour 25", with([](zor::Fix& f) { f.hour = 25; }), 0, 2023},
      {"minute 60", with([](zor::Fix& f) { f.minute = 60; }), 1, 2023},
      {"minute 61", with([](zor::Fix& f) { f.minute = 61; }), 0, 2023},
      {"second 60", with([](zor::Fix& f) { f.second = 60; }), 1, 2023},
      {"second 61", with([](zor::Fix& f) { f.second = 61; }), 0, 2023},
      {"latitude 90", with([](zor::Fix& f) { f.lat = 4194304; }), 1, 2023},
      {"latitude -90", with([](zor::Fix& f) { f.lat = -4194304; }), 1, 2023},
      {"latitude above 90", with([](zor::Fix& f) { f.lat = 4194305; }), 0, 2023},
      {"latitude below -90", with([](zor::Fix& f) { f.lat = -4194305; }), 0, 2023},
      {"longitude -180", with([](zor::Fix& f) { f.lon = 8388608; }), 1, 2023},
  };
  for (const auto& c : cases) {
    FixPoint f;
    EXPECT_EQ(f.FromTet(FromNibbles(zor::FixNibbles(c.fix))), c.valid) << c.what;
    // The year is compared for refused records as well, since the date is filled in before the
    // limits are applied.
    EXPECT_EQ(f.Date.Y, c.year) << c.what;
  }
}

// The same FixPoint decodes several records on purpose: fields a short record lacks are left as
// they were. The six-field record carries status 0 and noise 1 in the input, and neither may show
// up. Code that wants no carry-over needs a new FixPoint, which starts at 0.
TEST(MakeVrnFix, ShortRecordsKeepThePreviousStatusAndNoise) {
  zor::Fix full;
  full.status = 4;
  full.noise = 77;
  zor::Fix six = full;
  six.fields = 6;
  six.status = 0;
  six.noise = 1;
  zor::Fix seven = full;
  seven.fields = 7;
  seven.status = 129;
  seven.noise = 2;
  FixPoint f;
  ASSERT_EQ(f.FromTet(FromNibbles(zor::FixNibbles(full))), 1);
  ASSERT_EQ(f.FromTet(FromNibbles(zor::FixNibbles(six))), 1);
  EXPECT_EQ(f.StatusFlag, 4);
  EXPECT_EQ(f.Noise, 77);
  ASSERT_EQ(f.FromTet(FromNibbles(zor::FixNibbles(seven))), 1);
  EXPECT_EQ(f.StatusFlag, 129);
  EXPECT_EQ(f.Noise, 77);
  FixPoint fresh;
  ASSERT_EQ(fresh.FromTet(FromNibbles(zor::FixNibbles(six))), 1);
  EXPECT_EQ(fresh.StatusFlag, 0);
  EXPECT_EQ(fresh.Noise, 0);

  // Five separators are no fix; neither is a record of separators alone
  // (its date nibbles are separators) nor an empty one.
  auto nib = zor::FixNibbles(six);
  std::vector<std::uint8_t> five(nib.begin(), nib.end());
  std::size_t lastSep = 0;
  for (std::size_t i = 0; i < five.size(); ++i)
    if (five[i] == 14) lastSep = i;
  // Removes the last separator and its field but leaves the final end nibble, so the record is
  // still properly closed and lacks just one field.
  five.erase(five.begin() + static_cast<long>(lastSep), five.end() - 1);
  EXPECT_EQ(fresh.FromTet(FromNibbles(five)), 0);
  EXPECT_EQ(fresh.FromTet(FromNibbles({14, 14, 14, 14, 14, 14, 14, 14, 15})), 0);
  EXPECT_EQ(fresh.FromTet(FromNibbles({15})), 0);
  // A six-digit altitude reads 0.
  auto sixDigits = zor::FixNibbles(zor::Fix{});
  std::size_t seps = 0, at = 0;
  for (std::size_t i = 0; i < sixDigits.size(); ++i)
    if (sixDigits[i] == 14 && ++seps == 4) at = i;  // Altitude field
  // Puts the six new digits right behind the fourth separator; the next statement then removes the
  // old digits, which now start seven places after it, up to the following separator.
  sixDigits.insert(sixDigits.begin() + static_cast<long>(at) + 1, {1, 0, 0, 0, 0, 0});
  sixDigits.erase(sixDigits.begin() + static_cast<long>(at) + 7,
                  std::find(sixDigits.begin() + static_cast<long>(at) + 7, sixDigits.end(), 14));
  ASSERT_EQ(fresh.FromTet(FromNibbles(sixDigits)), 1);
  // In 16 bits the digits 1, 0, 0, 0, 0, 0 would give 537824 - 8 x 65536 = 13536. The 0 shows that
  // the length was refused, while the record itself stays valid.
  EXPECT_EQ(fresh.Altitude, 0);
}

// ---- header text ------------------------------------------------------------

namespace {
// BinFromBytes has to come first, as it finds the bar and takes over the text that BinToData then
// splits into fields. A refused text is recorded as a failure without ending the test.
ZORHeader Parse(const std::string& text) {
  ZORHeader h;
  EXPECT_EQ(h.BinFromBytes(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()), 1) << text;
  h.BinToData();
  return h;
}
}  // namespace

TEST(MakeVrnHeader, FieldsOfAPullVrnHeader) {
  zor::ZorFile z;
  z.AddFix(zor::Fix{});
  // The header keeps the raw byte, so 252 is expected back below; TimezoneHours turns it into -1
  // hour.
  z.timezone = 252;
  ZORHeader h = Parse(z.HeaderText());
  EXPECT_STREQ(h.BibID, "Q13J");
  EXPECT_STREQ(h.AircraftID, "D-KXYZ");
  EXPECT_EQ(h.Class, 3);
  EXPECT_STREQ(h.PilotName, "JANE PILOT");
  EXPECT_EQ(h.RecordCount, 1);
  EXPECT_EQ(h.Timezone, 252);
  EXPECT_EQ(h.HeaderLength, 100);
  EXPECT_EQ(h.SignatureLength, 64);
  EXPECT_EQ(h.FlightLogLength, static_cast<std::int32_t>(z.log.size()));
  // The expected value is the sum of the lengths of the flight log, the 100 bytes of ConfLength
  // and the 69 of DeclLength.
  EXPECT_EQ(h.FlightSig, static_cast<std::int32_t>(z.log.size() + 100 + 69));
  // The 164 bytes in front are the header of 100 and the signature of 64; the flight log lies
  // between them and this offset.
  EXPECT_EQ(h.ConfOffset, 164 + h.FlightLogLength);
  EXPECT_EQ(h.ConfLength, 100);
  EXPECT_EQ(h.DeclLength, 69);
  EXPECT_EQ(h.StatLength, 15);
  EXPECT_EQ(h.NavpointLength, 42);
  EXPECT_EQ(h.NavpointCount, 0);
  EXPECT_EQ(h.AuxLength, 32);
  EXPECT_EQ(h.ObsBinLen, z.HeaderText().size() - 1);  // up to and including the bar
}

TEST(MakeVrnHeader, OddFields) {
  // Texts are cut to 12 characters for the ID and the aircraft and 24 for the pilot. Fields that
  // are not there read as empty or 0. A length of 65637 wraps to 65637 - 65536 = 101, but a
  // navpoint count of 300 becomes 0 and is not wrapped.
  struct Case { const char* what; std::string text; std::string bib, aircraft, pilot; long count, conf, navCount; };
  const Case cases[] = {
      {"long texts are cut", "Q13J56789ABCDEF,1,AIRCRAFT12345,3,PILOT-NAME-IS-MUCH-TOO-LONG-HERE,5|",
       "Q13J56789ABC", "AIRCRAFT1234", "PILOT-NAME-IS-MUCH-TOO-L", 5, 0, 0},
      {"blanks, sign, junk", "Q1,0,A,0,P,  -12x,0,0,0,0,0,0,abc,0,0,0,255,0|", "Q1", "A", "P", -12, 0, 255},
      {"too few fields", "Q1,2|", "Q1", "", "", 0, 0, 0},
      {"navpoint count above 255", "Q,0,A,0,P,0,0,0,0,0,0,0,100,0,0,0,300,0|", "Q", "A", "P", 0, 100, 0},
      {"16-bit lengths wrap", "Q,0,A,0,P,0,0,0,0,0,0,0,65637,0,0,0,65536,0|", "Q", "A", "P", 0, 101, 0},
      {"empty", "|", "", "", "", 0, 0, 0},
  };
  for (const auto& c : cases) {
    ZORHeader h = Parse(c.text);
    EXPECT_EQ(std::string(h.BibID), c.bib) << c.what;
    EXPECT_EQ(std::string(h.AircraftID), c.aircraft) << c.what;
    EXPECT_EQ(std::string(h.PilotName), c.pilot) << c.what;
    EXPECT_EQ(h.RecordCount, c.count) << c.what;
    EXPECT_EQ(h.ConfLength, c.conf) << c.what;
    EXPECT_EQ(h.NavpointCount, c.navCount) << c.what;
  }
  ZORHeader h = Parse("Q,0,A,0,P,0,0,0,0,0,0,0,0,0,0,0,0,7,and the rest|");
  EXPECT_EQ(h.AuxLength, 7);
  // Whatever follows the AuxLength field is kept as one text, without the bar.
  EXPECT_STREQ(h.TheRest, "and the rest");
}

TEST(MakeVrnHeader, TheBarMustComeByByte200) {
  // Three characters and 197 blanks put the bar at offset 200, the last place where it is
  // accepted. ObsBinLen counts the bar too, hence 201.
  std::string at200 = "Q1," + std::string(197, ' ') + "|";
  ASSERT_EQ(at200.size(), 201u);
  ZORHeader h;
  EXPECT_EQ(h.BinFromBytes(reinterpret_cast<const std::uint8_t*>(at200.data()), at200.size()), 1);
  EXPECT_EQ(h.ObsBinLen, 201);
  std::string at201 = "Q1," + std::string(198, ' ') + "|";
  // One blank more moves the bar to offset 201, and the header is refused although the bar is
  // there.
  EXPECT_EQ(h.BinFromBytes(reinterpret_cast<const std::uint8_t*>(at201.data()), at201.size()), 0);
  std::string none = "Q1,2,3";
  EXPECT_EQ(h.BinFromBytes(reinterpret_cast<const std::uint8_t*>(none.data()), none.size()), 0);
  using logformat::DecimalRule;
  // The number rule behind the header fields: leading blanks and a sign are accepted, reading
  // stops at the first character that is no digit, and a sign without digits gives 0.
  EXPECT_EQ(logformat::ReadDecimal("  +42", DecimalRule::Converter), 42);
  EXPECT_EQ(logformat::ReadDecimal("-", DecimalRule::Converter), 0);
  EXPECT_EQ(logformat::ReadDecimal("12 34", DecimalRule::Converter), 12);
}
