// Decoding the recorder's blocks, its number encodings and the formatting
// of log times, date codes and logging intervals.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <optional>
#include <tuple>
#include <string>
#include <vector>

#include "common/recorder.h"

namespace {

// Builds a 100-byte block with known fields, overwrites a few of its bytes per case and compares
// what the decoder puts into a RecorderFields. The status block, the big-endian, base-14 and
// interval conversions and the date code are checked against tables of input and expected value.
// The last tests format times through a fixture that sets TZ to UTC first and puts the old value
// back afterwards, because TZ is shared by the whole process.
std::vector<std::uint8_t> ConfigBlock() {
  std::vector<std::uint8_t> b(100, 0);
  // High byte first: 0x05 x 256 + 0x8F = 1423. The identifier writes the number in base 36 after
  // the letter passed to the decoder: 1 x 1296 + 3 x 36 + 19, where 19 is J.
  b[2] = 0x05;
  b[3] = 0x8F;  // 1423 = Q13J
  const char pilot[] = "  PILOT   NAME          ";  // 24
  std::memcpy(&b[4], pilot, 24);
  const char aircraft[] = "GLIDER XY   ";  // 12
  std::memcpy(&b[28], aircraft, 12);
  b[40] = 0x11;
  b[41] = 100;
  b[44] = 0x02;
  b[45] = 0x1F;
  b[47] = 252;
  b[48] = 7;
  b[92] = 0x01;
  b[93] = 0x02;
  return b;
}

TEST(DecodeRecorderInfo, ExampleBlock) {
  const auto b = ConfigBlock();
  common::RecorderFields fields;
  common::DecodeRecorderInfo(fields, b.data(), b.size(), 'Q');
  const common::RecorderFields& r = fields;
  EXPECT_EQ(r.serialNumber, 1423);
  EXPECT_STREQ(r.idText, "Q13J");
  EXPECT_STREQ(r.pilotName, "PILOT NAME");
  EXPECT_STREQ(r.aircraftId, "XY");
  EXPECT_STREQ(r.aircraftType, "GLIDER");
  EXPECT_EQ(r.flags, 0x11);
  EXPECT_EQ(r.datum, 100);
  EXPECT_EQ(r.intervalWord, 0x021F);
  EXPECT_EQ(r.utcOffset, -4);
  EXPECT_EQ(r.utcOffsetSeconds, 3600);
  EXPECT_EQ(r.classCode, 7);
  EXPECT_EQ(r.firmwareVersion, 258);
}

// The last blank left after trailing blanks are dropped parts type from identifier. Without such a
// blank the whole text is the identifier, which keeps 8 characters at most: BCDEFGHIJK becomes
// BCDEFGHI.
TEST(DecodeRecorderInfo, AircraftTextSplitsIntoTypeAndIdentifier) {
  struct Case {
    const char* text;  // 12 characters
    const char* id;
    const char* type;
  };
  const std::vector<Case> cases = {
      {"GLIDER XY   ", "XY", "GLIDER"},
      {"ABCDEFGHIJKL", "ABCDEFGH", ""},
      {"            ", "", ""},
      {"LS 8  D-KXYZ", "D-KXYZ", "LS 8"},
      {"  DG  800 AB", "AB", "DG 800"},
      {"A BCDEFGHIJK", "BCDEFGHI", "A"},
  };
  auto b = ConfigBlock();
  // One RecorderFields serves all cases, so a type left over from GLIDER would show in the next
  // case, which expects an empty one.
  common::RecorderFields r;
  for (const Case& c : cases) {
    std::memcpy(&b[28], c.text, 12);
    common::DecodeRecorderInfo(r, b.data(), b.size(), 'Q');
    EXPECT_STREQ(r.aircraftId, c.id) << c.text;
    EXPECT_STREQ(r.aircraftType, c.type) << c.text;
  }
}

TEST(DecodeRecorderInfo, UtcOffsetByte) {
  // Bytes above 128 stand for byte - 256, while 128 itself stays positive. The seconds are the
  // quarters times -900: 252 gives -4 and so +3600.
  const std::vector<std::tuple<std::uint8_t, int, int>> cases = {
      {252, -4, 3600}, {4, 4, -3600}, {0, 0, 0}, {128, 128, -115200}, {129, -127, 114300}, {255, -1, 900}};
  auto b = ConfigBlock();
  common::RecorderFields r;
  for (const auto& [byte, quarters, seconds] : cases) {
    b[47] = byte;
    common::DecodeRecorderInfo(r, b.data(), b.size(), 'Q');
    // int{byte} makes the message print a number; a std::uint8_t would be streamed as a character.
    EXPECT_EQ(r.utcOffset, quarters) << int{byte};
    EXPECT_EQ(r.utcOffsetSeconds, seconds) << int{byte};
  }
}

TEST(DecodeRecorderInfo, ShortBlockReadsMissingBytesAsZero) {
  auto b = ConfigBlock();
  common::RecorderFields r;
  // Bytes 47, 92 and 93 are set in the vector but lie beyond the length of 46, so the zeros below
  // show that the length is obeyed.
  common::DecodeRecorderInfo(r, b.data(), 46, 'Q');  // up to the interval word, not beyond
  EXPECT_STREQ(r.idText, "Q13J");
  EXPECT_EQ(r.intervalWord, 0x021F);
  EXPECT_EQ(r.utcOffset, 0);
  EXPECT_EQ(r.firmwareVersion, 0);
  // Decoding nothing into the same object must also clear the earlier texts; serial number 0 still
  // gives three digits after the letter.
  common::DecodeRecorderInfo(r, nullptr, 0, 'Q');
  EXPECT_STREQ(r.idText, "Q000");
  EXPECT_STREQ(r.pilotName, "");
}

TEST(DecodeRecorderStatus, VoltagesAndVersionText) {
  struct Case {
    const char* version;  // 6 bytes
    const char* text;
  };
  // Trailing white space goes, but a text of blanks keeps one, and a zero byte ends the text. The
  // literal with the zero is in two parts because "\02345" would be read as the octal escape \023
  // followed by 45.
  const std::vector<Case> cases = {
      {"1.23  ", "1.23"}, {"1.23\t\r", "1.23"}, {"V2.0.1", "V2.0.1"}, {"      ", " "}, {"1\0" "2345", "1"},
  };
  for (const Case& c : cases) {
    std::vector<std::uint8_t> s(15, 0);
    s[0] = 130;
    s[1] = 255;
    std::memcpy(&s[9], c.version, 6);
    common::RecorderFields r;
    common::DecodeRecorderStatus(r, s.data(), s.size());
    EXPECT_EQ(r.voltage1, 130);
    EXPECT_EQ(r.voltage2, 255);
    EXPECT_STREQ(r.versionText, c.text);
  }
  // Eleven bytes: the version text starts at byte 9, so just two of its six characters are there.
  std::vector<std::uint8_t> shortBlock = {120, 110, 0, 0, 0, 0, 0, 0, 0, '3', '.'};
  common::RecorderFields r;
  common::DecodeRecorderStatus(r, shortBlock.data(), shortBlock.size());
  EXPECT_STREQ(r.versionText, "3.");
}

TEST(BigEndian, ReadsMostSignificantFirst) {
  const std::uint8_t bytes[] = {0x12, 0x34, 0x56, 0x78};
  EXPECT_EQ(common::ReadBigEndian(bytes, 0), 0);
  EXPECT_EQ(common::ReadBigEndian(bytes, 1), 0x12);
  EXPECT_EQ(common::ReadBigEndian(bytes, 2), 0x1234);
  EXPECT_EQ(common::ReadBigEndianLong(bytes, 3), 0x123456u);
  EXPECT_EQ(common::ReadBigEndianLong(bytes, 4), 0x12345678u);
  // With the top bit set the four-byte value must come out unsigned, not as -1.
  const std::uint8_t ff[] = {0xFF, 0xFF, 0xFF, 0xFF};
  EXPECT_EQ(common::ReadBigEndianLong(ff, 4), 0xFFFFFFFFu);
}

// A digit's value is its byte less one, so no digit is a zero byte and the text can end at its
// terminator. 02 03 is 1 x 14 + 2 = 16.
TEST(Base14, DigitsCarriedAsBytesOneToFourteen) {
  struct Case {
    std::string text;
    int n;
    std::uint32_t value;
  };
  const std::vector<Case> cases = {
      {"\x02\x03", 2, 16},
      {"\x02\x03", 5, 16},           // shorter text: all of it
      {"\x02\x03\x04", 2, 16},       // only n characters
      {"\x01", 1, 0},
      {"\x0E\x0E", 2, 195},
      {"", 3, 0},
      {"\x02\x03", 0, 0},
      {"\x0E\x0E\x0E\x0E\x0E", 5, 537823},  // 14^5 - 1: beyond 16 bits
  };
  for (const Case& c : cases) {
    EXPECT_EQ(common::Base14Long(c.text.c_str(), c.n), c.value) << c.text.size() << "/" << c.n;
    // The short form keeps the low 16 bits: 537823 becomes 13535.
    EXPECT_EQ(common::Base14Value(c.text.c_str(), c.n), static_cast<std::uint16_t>(c.value));
  }
}

TEST(IntervalSeconds, ThreeRanges) {
  // Up to 30 the code is the seconds. Up to 60 each step adds 5: 31 is 30 + 5. Above that each
  // adds 30: 62 is 180 + 2 x 30.
  const std::vector<std::pair<int, int>> cases = {{0, 0},     {1, 1},     {30, 30},   {31, 35},  {32, 40},
                                                  {60, 180}, {61, 210}, {62, 240}, {255, 6030}, {-5, -5}};
  for (const auto& [code, seconds] : cases) {
    EXPECT_EQ(common::IntervalSeconds(static_cast<std::int16_t>(code)), seconds) << code;
  }
}

TEST(IgcDateCode, UtcDates) {
  const std::vector<std::pair<std::int64_t, const char*>> cases = {
      {946684799, "9CV"},   // 1999-12-31 23:59:59
      {946684800, "011"},   // 2000-01-01
      {1099440000, "4B3"},  // 2004-11-03
      {1727740800, "4A1"},  // 2024-10-01
      {0, "011"},           // 1970-01-01
  };
  for (const auto& [time, code] : cases) {
    // Room for three characters and the terminator, with no zero byte beforehand, so the
    // terminator has to come from the call.
    char dst[4] = {'x', 'x', 'x', 'x'};
    EXPECT_EQ(common::IgcDateCode(dst, time), 0);
    EXPECT_STREQ(dst, code) << time;
  }
}

class LogTime : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* tz = std::getenv("TZ");
    // The value is copied before setenv, which may invalidate the pointer from getenv. An unset TZ
    // is kept apart from an empty one, because TearDown has to unset it again.
    saved_ = tz != nullptr ? std::optional<std::string>(tz) : std::nullopt;
    setenv("TZ", "UTC", 1);
    tzset();
  }
  void TearDown() override {
    if (saved_) {
      setenv("TZ", saved_->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    // The C library takes up a changed TZ for certain only once tzset has run.
    tzset();
  }
  // The result is 0 when the time is 0 and dashes are written, and 1 otherwise.
  std::string Format(std::int64_t time, int expectedResult = 1) {
    char dst[20];
    std::memset(dst, 'x', sizeof dst);
    EXPECT_EQ(common::FormatLogTime(dst, time, zone_), expectedResult);
    return dst;
  }
  void SetZone(common::LogTimeZone zone) {
    zone_ = zone;
  }
  // As default-constructed it follows the host's TZ, which the first two tests rely on.
  common::LogTimeZone zone_;
  std::optional<std::string> saved_;
};

TEST_F(LogTime, HostTimeZoneUtc) {
  EXPECT_EQ(Format(0, 0), "-------------------");
  EXPECT_EQ(Format(1), "01 Jan 70 00:00:01");
  EXPECT_EQ(Format(857571785), "05 Mar 97 14:23:05");
  EXPECT_EQ(Format(946684799), "31 Dec 99 23:59:59");
  // This time no longer fits in 32 signed bits.
  EXPECT_EQ(Format(4102444800), "01 Jan 00 00:00:00");  // 2100
}

TEST_F(LogTime, HostTimeZoneFollowsTz) {
  // In a POSIX TZ text the number counts hours west, so CET-1 is one hour east of UTC.
  setenv("TZ", "CET-1", 1);
  tzset();
  EXPECT_EQ(Format(1), "01 Jan 70 01:00:01");
}

TEST_F(LogTime, RecorderZoneWhileListingThenUtc) {
  setenv("TZ", "CET-1", 1);  // the host's zone no longer counts
  tzset();
  SetZone(common::LogTimeZone::Fixed(-3600));  // recorder one hour east (byte 47 = 4)
  EXPECT_EQ(Format(857571785), "05 Mar 97 15:23:05");
  SetZone(common::LogTimeZone::Fixed(3600));  // one hour west (byte 47 = 252)
  // The zone's seconds are subtracted: 60 - 3600 falls before 1970 and is still formatted, as the
  // dashes depend on the time given and not on the local result.
  EXPECT_EQ(Format(60), "31 Dec 69 23:01:00");
  zone_ = common::LogTimeZone::Utc();
  EXPECT_EQ(Format(857571785), "05 Mar 97 14:23:05");
  EXPECT_EQ(Format(0, 0), "-------------------");
}

}  // namespace
