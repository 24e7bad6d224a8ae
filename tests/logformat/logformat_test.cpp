// The log file layout, the byte reader, the decimal readers and the IGC
// date code.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "logformat/logformat.h"
#include "run.h"

namespace {

using logformat::DecimalRule;

// Checks how a log file's header text is turned into numbers, how those numbers place the
// sections, and how bytes are then read from the file. The same text can give different numbers to
// the checks, the verifier and the converter, so the tests state the result for each reader. The
// byte reader is run over a file and over memory with the same expectations, including requests
// that reach past the end. Expected values at the edges of 16 and 32 bits fix where a number
// wraps, is cut or becomes 0.
TEST(ReadDecimal, EachRuleSkipsAndStopsItsOwnWay) {
  struct Case {
    const char* text;
    std::int64_t checks, converter, options;
  };
  // 4294967396 less 2^32 is 100 for the checks. The option reader keeps nine digits of the long
  // numbers, so the same text gives it 429496739, and the converter stops after eighteen.
  const std::vector<Case> cases = {
      {"100", 100, 100, 100},
      {"  -12x", -12, -12, -12},
      {"+7", 7, 7, 7},
      {"", 0, 0, 0},
      {"abc", 0, 0, 0},
      {"12 34", 12, 12, 12},
      {"\t64", 64, 64, 0},                 // only the option reader stops at a tab
      {"\n\r\v\f64", 64, 0, 0},            // other white space only for the checks
      {"4294967396", 100, 4294967396, 429496739},  // 32-bit wrap; option values stop growing
      {"-2147483648", -2147483647 - 1, -2147483648LL, -214748364},
      {"1234567890123456789", 2112454933, 123456789012345678, 123456789},  // 18 digits at most
  };
  for (const Case& c : cases) {
    // The three rules get the same text, so a row shows directly where they part.
    EXPECT_EQ(logformat::ReadDecimal(c.text, DecimalRule::Checks), c.checks) << c.text;
    EXPECT_EQ(logformat::ReadDecimal(c.text, DecimalRule::Converter), c.converter) << c.text;
    EXPECT_EQ(logformat::ReadDecimal(c.text, DecimalRule::Options), c.options) << c.text;
  }
  // The text ends where the view ends, not at a terminator further on.
  EXPECT_EQ(logformat::ReadDecimal(std::string_view("123", 2), DecimalRule::Checks), 12);
}

TEST(IgcDateCode, DatesAndTimes) {
  struct Case {
    int year, month, day;
    const char* code;
  };
  // The code is the year's last digit, then month and day as one character each, with A for 10: 20
  // is K. The year -3 still gives the digit 3.
  const std::vector<Case> dates = {
      {1999, 12, 31, "9CV"}, {2000, 1, 1, "011"}, {2023, 10, 9, "3A9"}, {2026, 11, 20, "6BK"},
      {-3, 1, 1, "311"},     {2023, 36, -1, "300"},  // outside 0..35: "0"
  };
  for (const Case& c : dates) {
    EXPECT_STREQ(logformat::IgcDateCode(c.year, c.month, c.day).data(), c.code) << c.year << "-" << c.month;
  }
  const std::vector<std::pair<std::int64_t, const char*>> times = {
      {946684799, "9CV"}, {946684800, "011"}, {0, "011"}, {1684058400, "35E"}};
  for (const auto& [time, code] : times) EXPECT_STREQ(logformat::IgcDateCodeOfTime(time).data(), code) << time;
  // A time whose year cannot be represented gives zeros in all three places.
  EXPECT_STREQ(logformat::IgcDateCodeOfTime(INT64_MAX).data(), "000");
}

// The numbers agree with each other: 100 + 64 + 5000 = 5164, where the configuration starts, and
// the signed length is 5000 + 100 + 69 = 5169.
TEST(Layout, SectionsFollowTheHeaderNumbers) {
  logformat::Layout l;
  l.headerLength = 100;
  l.signatureLength = 64;
  l.flightLogLength = 5000;
  l.flightSig = 5169;
  l.confOffset = 5164;
  l.confLength = 100;
  l.declLength = 69;
  l.statLength = 15;
  l.auxLength = 32;
  l.navpointLength = 42;
  l.navpointCount = 3;
  struct Case {
    logformat::Section section;
    std::int64_t offset, length;
  };
  using S = logformat::Section;
  // Each offset is the sum of the lengths before it; the navpoints take 3 x 42 = 126 bytes.
  const std::vector<Case> cases = {
      {S::Header, 0, 100},          {S::Security, 100, 64},    {S::Log, 164, 5000},
      {S::Configuration, 5164, 100}, {S::Declaration, 5264, 69}, {S::Status, 5333, 15},
      {S::Auxiliary, 5348, 32},     {S::Navpoints, 5380, 126},
  };
  for (const Case& c : cases) {
    const logformat::Place p = logformat::Locate(l, c.section);
    EXPECT_EQ(p.offset, c.offset) << static_cast<int>(c.section);
    EXPECT_EQ(p.length, c.length) << static_cast<int>(c.section);
  }
  // In the order of the file, each section begins where the one before ends.
  for (std::size_t i = 1; i < logformat::kSectionOrder.size(); ++i) {
    EXPECT_EQ(logformat::Locate(l, logformat::kSectionOrder[i]).offset,
              logformat::Locate(l, logformat::kSectionOrder[i - 1]).End())
        << i;
  }
  // The signed data begin after header and security block, at 100 + 64, and their length is the
  // header's own number, not a sum of sections.
  EXPECT_EQ(logformat::SignedData(l).offset, 164);
  EXPECT_EQ(logformat::SignedData(l).length, 5169);
  // The navpoint section's length is a 16-bit product.
  l.navpointCount = 2000;
  // 42 x 2000 = 84000 leaves 18464 after the wrap.
  EXPECT_EQ(logformat::Locate(l, S::Navpoints).length, 42 * 2000 - 65536);
}

// The span only points into the string, so the string must outlive whatever reads through the
// span.
std::span<const std::uint8_t> Bytes(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

TEST(SplitHeader, FieldsValidityAndEachReadersWidths) {
  // Fields 13, 15 and 17 hold values that do not fit every reader's width; the text after the bar
  // must not count as a field.
  const std::string header = "Q13J,1684058400,D-KXYZ,3,JANE PILOT,250,252,100,64,5000,5169,5164,40000,69,-15,42,300,32|\n  ";
  const logformat::SplitHeader h(Bytes(header));
  EXPECT_EQ(h.Count(), 18);
  EXPECT_TRUE(h.Valid());
  EXPECT_EQ(h.Text(logformat::field::kPilotName), "JANE PILOT");
  EXPECT_EQ(h.Text(logformat::field::kAuxLength), "32");
  // Field numbers start at 1; a number outside the header gives an empty text instead of an access
  // out of range.
  EXPECT_EQ(h.Text(19), "");
  EXPECT_EQ(h.Text(0), "");
  EXPECT_EQ(h.Number(logformat::field::kConfOffset), 5164);

  // The checks keep 32 bits, VRFY-VRN 16 signed bits for ConfLength and
  // StatLength, MAKE-VRN its members' widths.
  const logformat::Layout checks = logformat::ChecksLayout(h);
  const logformat::Layout verifier = logformat::VerifierLayout(h);
  EXPECT_EQ(checks.confLength, 40000);
  // In 16 signed bits 40000 reads as -25536, so this layout differs from the one used by the
  // checks.
  EXPECT_EQ(verifier.confLength, 40000 - 65536);
  EXPECT_EQ(checks.statLength, -15);
  EXPECT_EQ(verifier.statLength, -15);
  EXPECT_EQ(verifier.declLength, 69);
  struct Case {
    int field;
    std::int64_t value;
  };
  // The first value keeps the low 16 bits of 1684058400, which are 45344, or -20192 when signed. A
  // navpoint count of 300 becomes 0 and not 44, so it is refused and not wrapped.
  const std::vector<Case> converter = {
      {logformat::field::kSite, static_cast<std::int16_t>(1684058400 & 0xFFFF)},
      {logformat::field::kTimezone, 252},
      {logformat::field::kConfLength, 40000},
      {logformat::field::kStatLength, 65536 - 15},
      {logformat::field::kNavpointCount, 0},  // above 255
      {logformat::field::kAuxLength, 32},
      {19, 0},
  };
  // The converter reads from the raw header text and not from the SplitHeader, hence the string as
  // argument.
  for (const Case& c : converter) EXPECT_EQ(logformat::ConverterNumber(header, c.field), c.value) << c.field;
  const logformat::Layout made = logformat::ConverterLayout(header);
  EXPECT_EQ(made.confLength, 40000);
  EXPECT_EQ(made.statLength, 65536 - 15);
  EXPECT_EQ(made.navpointCount, 0);
  // The unsigned 40000 moves the status section to 45233; with the verifier's negative length it
  // would lie before the configuration.
  EXPECT_EQ(logformat::Locate(made, logformat::Section::Status).offset, 5164 + 40000 + 69);

  // A header needs at least 14 fields and a first field of 4 or 7 characters; the rows stand just
  // inside and just outside these limits.
  const std::vector<std::pair<std::string, bool>> validity = {
      {"Q13J,0,A,3,P,0,0,100,64,0,0,164,100,69|", true},     // 14 fields
      {"Q13J,0,A,3,P,0,0,100,64,0,0,164,100|", false},       // 13 fields
      {"ZOR1423,0,A,3,P,0,0,100,64,0,0,164,100,69|", true},  // 7 characters
      {"Q13JX,0,A,3,P,0,0,100,64,0,0,164,100,69|", false},   // 5 characters
      {"Q13,0,A,3,P,0,0,100,64,0,0,164,100,69|", false},
  };
  for (const auto& [text, valid] : validity) EXPECT_EQ(logformat::SplitHeader(Bytes(text)).Valid(), valid) << text;
}

TEST(HeaderFieldText, FieldsOfTheRawText) {
  const std::string text = "A,BB,,CCC|D,E";
  const std::vector<std::pair<int, std::string>> cases = {{1, "A"}, {2, "BB"}, {3, ""}, {4, "CCC"}, {5, ""}, {6, ""}};
  // The bar ends the last field, so D and E are not reached: field 5 is as empty as field 6, and
  // field 3 is empty between its two commas.
  for (const auto& [n, value] : cases) EXPECT_EQ(logformat::HeaderFieldText(text, n), value) << n;
  // MAKE-VRN's widths cut a field before it is read.
  EXPECT_EQ(logformat::ConverterNumber("Q,1,A,3,P,5,0,100,64,0000000000050,219|", logformat::field::kFlightLogLength), 5);
  // The width counts characters, not value: cut to 12 characters, 0000000000050 loses its last
  // zero and reads as 5 instead of 50.
  EXPECT_EQ(logformat::ConverterFieldWidth(logformat::field::kPilotName), 24u);
  EXPECT_EQ(logformat::ConverterFieldWidth(logformat::field::kConfOffset), 12u);
  EXPECT_EQ(logformat::ConverterFieldWidth(logformat::field::kConfLength), 13u);
}

TEST(Blocks, DataSumAndFirmwareVersion) {
  std::array<std::uint8_t, 64> security{};
  // Bytes 32 and 33 hold the sum, high byte first.
  security[32] = 0xAB;
  security[33] = 0xCD;
  EXPECT_EQ(logformat::StoredDataSum(security), 0xABCD);
  std::vector<std::uint8_t> conf(100, 0);
  conf[92] = 0x01;
  conf[93] = 0x02;
  EXPECT_EQ(logformat::FirmwareVersion(conf), 0x0102);
  // A span of 93 bytes ends with byte 92, so the high byte is still read and the low one counts as
  // 0.
  EXPECT_EQ(logformat::FirmwareVersion(std::span(conf).first(93)), 0x0100);  // byte 93 missing
  EXPECT_EQ(logformat::FirmwareVersion(std::span(conf).first(60)), 0);
}

// ---- The byte reader ------------------------------------------------------------

std::string Pattern(std::size_t n) {
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
  return s;
}

class ByteReaderTest : public ::testing::Test {
 protected:
  // Both sources of the reader over the same bytes.
  void ForBothSources(const std::string& bytes, const std::function<void(logformat::ByteReader&, const char*)>& check) {
    const std::string path = dir_ / "LOG.ZOR";
    testsupport::WriteFile(path, bytes);
    logformat::ByteReader file;
    ASSERT_TRUE(file.Open(path));
    check(file, "file");
    // The memory reader works on the caller's string, which stays alive during the check.
    logformat::ByteReader memory(Bytes(bytes));
    check(memory, "memory");
  }
  testsupport::TempDir dir_;
};

TEST_F(ByteReaderTest, ReadsAreBoundedByWhatIsThere) {
  const std::string bytes = Pattern(1000);
  ForBothSources(bytes, [&](logformat::ByteReader& r, const char* source) {
    EXPECT_EQ(r.Size(), 1000) << source;
    struct Case {
      std::int64_t offset;
      std::size_t want, got;
    };
    // Offsets at the end, before the start and far beyond the file yield no bytes; 990 with 64
    // wanted yields the last 10.
    const std::vector<Case> cases = {
        {0, 128, 128}, {990, 64, 10}, {1000, 1, 0}, {-1, 4, 0}, {500, 0, 0}, {0x7FFFFFFFFFFF, 8, 0}, {100, 64, 64}};
    for (const Case& c : cases) {
      // One byte more than requested serves as a guard: it must still be 0xEE after the read.
      std::vector<std::uint8_t> dst(c.want + 1, 0xEE);
      EXPECT_EQ(r.ReadAt(c.offset, std::span(dst).first(c.want)), c.got) << source << " " << c.offset;
      // Without this test the comparison would form a pointer outside the string for offsets such
      // as -1.
      if (c.got > 0) {
        EXPECT_EQ(std::memcmp(dst.data(), bytes.data() + c.offset, c.got), 0) << source << " " << c.offset;
      }
      EXPECT_EQ(dst[c.want], 0xEE) << "written past the request";
    }
    std::array<std::uint8_t, 16> tail{};
    tail.fill(0xEE);
    // 1000 - 996 leaves 4 bytes for a request of 16: the call reports failure, keeps those 4 and
    // sets the rest to zero.
    EXPECT_FALSE(r.ReadFull(996, tail)) << source;
    EXPECT_EQ(std::memcmp(tail.data(), bytes.data() + 996, 4), 0);
    for (std::size_t i = 4; i < tail.size(); ++i) EXPECT_EQ(tail[i], 0) << source << " " << i;
    // 984 + 16 ends exactly at the last byte, so the read is full.
    EXPECT_TRUE(r.ReadFull(984, tail)) << source;
  });
}

TEST_F(ByteReaderTest, ScanHandsEveryByteOnceInOrder) {
  // Several pieces, a start that is not on a piece boundary, a claimed
  // length beyond the end of the file.
  const std::string bytes = Pattern(3 * logformat::ByteReader::kPieceSize + 777);
  ForBothSources(bytes, [&](logformat::ByteReader& r, const char* source) {
    std::array<std::uint8_t, 128> head{};
    r.ReadFull(0, head);  // a read before the scan, as the checks do
    struct Case {
      std::int64_t offset, length, handed;
    };
    const auto size = static_cast<std::int64_t>(bytes.size());
    // A length past the end is cut to what is there. A negative offset hands over nothing, even
    // though -5 with length 10 would touch the first five bytes.
    const std::vector<Case> cases = {
        {164, size - 164, size - 164}, {164, 0x7FFFFFFF, size - 164}, {0, 10, 10}, {size, 5, 0}, {10, -1, 0}, {-5, 10, 0}};
    for (const Case& c : cases) {
      std::string seen;
      const std::int64_t handed = r.Scan(c.offset, c.length, [&](const std::uint8_t* data, std::size_t n) {
        // The callback is not called with an empty piece, so what it is given can be used without
        // a check of its own.
        EXPECT_GT(n, 0u);
        EXPECT_LE(n, logformat::ByteReader::kPieceSize);
        seen.append(reinterpret_cast<const char*>(data), n);
      });
      EXPECT_EQ(handed, c.handed) << source << " " << c.offset;
      EXPECT_EQ(seen.size(), static_cast<std::size_t>(c.handed)) << source;
      // A negative offset cast to std::size_t would make substr throw, so cases that hand over
      // nothing are not compared.
      if (c.handed > 0) {
        EXPECT_TRUE(seen == bytes.substr(static_cast<std::size_t>(c.offset), seen.size())) << source;
      }
    }
  });
}

TEST_F(ByteReaderTest, OnlyRegularFilesAreOpened) {
  logformat::ByteReader r;
  platform::OpenFailure why;
  EXPECT_FALSE(r.Open(dir_ / "MISSING.ZOR", &why));
  EXPECT_FALSE(r.IsOpen());
  const std::string fifo = dir_ / "PIPE.ZOR";
  // Opening a FIFO for reading normally waits for a writer, and none comes here, so an open that
  // waits would hang the test.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_FALSE(r.Open(fifo, &why));  // refused without blocking on it
  EXPECT_TRUE(why.notRegular);
  EXPECT_FALSE(r.Open(dir_.path(), &why));
  EXPECT_TRUE(why.notRegular);
  // After failed opens the reader behaves like an empty source and not like an error: size 0 and
  // no bytes.
  EXPECT_EQ(r.Size(), 0);
  std::array<std::uint8_t, 4> dst{};
  EXPECT_EQ(r.ReadAt(0, dst), 0u);

  // An open reader moved keeps its file; the one left behind has none.
  testsupport::WriteFile(dir_ / "LOG.ZOR", "ABCD");
  // The reader that failed three times is opened again, so a refusal must leave it usable.
  ASSERT_TRUE(r.Open(dir_ / "LOG.ZOR"));
  logformat::ByteReader moved(std::move(r));
  EXPECT_FALSE(r.IsOpen());
  EXPECT_TRUE(moved.ReadFull(0, dst));
  EXPECT_EQ(std::memcmp(dst.data(), "ABCD", 4), 0);
}

}  // namespace
