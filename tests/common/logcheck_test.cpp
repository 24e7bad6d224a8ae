// Header numbers, serial numbers, base-36 codes and the two log checks.
#include <gtest/gtest.h>

#include <filesystem>

#include <cstdio>
#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include "common/headertexts.h"
#include "common/logcheck.h"
#include "run.h"
#include "signed_zor.h"
#include "zor_builder.h"

namespace {

TEST(HeaderNumber, ReadsLikeADecimalConversion) {
  const std::vector<std::pair<const char*, std::int32_t>> cases = {
      {"100", 100}, {"  64", 64}, {"-12x", -12}, {"+7", 7}, {"", 0}, {"abc", 0}, {"12 34", 12},
      {"2147483647", 2147483647}, {"4294967396", 100},  // wraps at 32 bits, no overflow fault
  };
  for (const auto& [text, value] : cases) EXPECT_EQ(common::HeaderNumber(text), value) << text;
}

TEST(Base36, ValuesAndCodes) {
  const std::vector<std::pair<std::uint16_t, const char*>> codes = {
      {0, "000"}, {35, "00Z"}, {36, "010"}, {1423, "13J"}, {46655, "ZZZ"}, {46656, "000"}, {65535, "EKF"}};
  for (const auto& [value, code] : codes) {
    char dst[4] = {'x', 'x', 'x', 'x'};
    EXPECT_EQ(common::FormatBase36(dst, value), 1);
    EXPECT_STREQ(dst, code) << value;
  }
  const std::vector<std::pair<const char*, std::uint16_t>> values = {
      {"1AB", 1667}, {"AB", 371}, {"Q13J", 1423}, {"ZZZ", 46655}, {"", 0}, {"X000", 0}};
  for (const auto& [text, value] : values) EXPECT_EQ(common::Base36Value(text), value) << text;
}

TEST(RecorderSerial, FromIdTextAndFileName) {
  struct Case {
    const char* id;
    const char* path;
    std::uint16_t serial;
  };
  const std::vector<Case> cases = {
      {"Q1AB", "C:\\LOGS\\51F1AB3.ZOR", 1667},  // number 1 differs from the name's code
      {"Q123", "C:\\LOGS\\51F03F3.ZOR", 123},   // number equals the name's code 03F
      {"Q13J", "4B3Q13J1.ZOR", 1423},
      {"Q13J", "NODOT", 1423},
      {"Q013", ".ZOR", 39},                      // dot first: nothing before it to read
      {"Q013", "A.ZOR", 39},                     // nothing before the flight number
      {"Q039", "0131.ZOR", 39},                  // number 39 equals the code 013
      {"Q039", "131.ZOR", 39},                   // fewer than three characters: "13" = 39
      {"Q0", "AB0Z.ZOR", 936},                   // number 0 never counts: "Q0" read as base 36
      {"", "X.ZOR", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(common::RecorderSerial(c.id, c.path), c.serial) << c.id << " " << c.path;
}

// ---- The two checks on files -------------------------------------------------

class LogChecks : public ::testing::Test {
 protected:
  std::string Write(const std::string& name, const zor::Bytes& bytes) {
    const std::string path = dir_ / name;
    testsupport::WriteFile(path, bytes);
    return path;
  }
  std::int16_t Data(const std::string& path) { return common::LogDataCheck(path, buffer_.data(), buffer_.size()); }
  std::int16_t Security(const std::string& path) {
    return common::LogSecurityCheck(path, buffer_.data(), buffer_.size());
  }
  static zor::ZorFile File(std::uint16_t firmware) {
    zor::ZorFile f;
    f.conf.firmware = firmware;
    f.AddFix(zor::Fix::At(10, 0, 0, 47.5, 8.25)).AddFix(zor::Fix::At(10, 0, 4, 47.51, 8.26));
    return f;
  }

  testsupport::TempDir dir_;
  std::vector<std::uint8_t> buffer_ = std::vector<std::uint8_t>(common::kWorkBufferMin);
};

TEST_F(LogChecks, SignedFilesPassForEveryFirmwareGroup) {
  for (std::uint16_t firmware : std::vector<std::uint16_t>{10, 11, 12, 98, 99, 150}) {
    const std::string path = Write("4B3Q13J1.ZOR", testsigned::Signed(File(firmware), 1423));
    EXPECT_EQ(Data(path), 1) << firmware;
    EXPECT_EQ(Security(path), 1) << firmware;
  }
}

// The header's pilot name and aircraft identifier are bound to the signed
// configuration section: a header edited after signing fails the security
// check (for firmware below 11 the data check too); the data sum, which
// covers only the signed data, still matches.
TEST_F(LogChecks, HeaderTextsMustBeThoseOfTheSignedConfiguration) {
  struct Case {
    const char* what;
    void (*edit)(zor::ZorFile&);
    bool passes;
  };
  const Case cases[] = {
      {"as written", [](zor::ZorFile&) {}, true},
      {"blanks squeezed, last word of the aircraft field",
       [](zor::ZorFile& f) {
         f.conf.pilot = "  JANE   PILOT ";
         f.conf.aircraft = "LS 8  D-KXYZ";
       },
       true},
      {"a comma from the recorder is a blank in the header",
       [](zor::ZorFile& f) {
         f.conf.pilot = "PILOT,JANE";
         f.pilotName = "PILOT JANE";
       },
       true},
      {"forged pilot", [](zor::ZorFile& f) { f.pilotName = "FORGED PILOT"; }, false},
      {"forged aircraft", [](zor::ZorFile& f) { f.aircraftId = "D-FAKE"; }, false},
      {"pilot shortened in a header with room", [](zor::ZorFile& f) { f.pilotName = "JANE"; }, false},
      {"blank pilot", [](zor::ZorFile& f) { f.pilotName = ""; }, false},
      {"raw comma kept in the header", [](zor::ZorFile& f) { f.conf.pilot = "PILOT,JANE"; f.pilotName = "PILOT"; }, false},
  };
  for (std::uint16_t firmware : {std::uint16_t{10}, std::uint16_t{12}}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + ", firmware " + std::to_string(firmware));
      zor::ZorFile f = File(firmware);
      c.edit(f);
      const std::string path = Write("4B3Q13J1.ZOR", testsigned::Signed(f, 1423));
      EXPECT_EQ(Security(path), c.passes ? 1 : 0);
      EXPECT_EQ(Data(path), firmware < 11 ? (c.passes ? 1 : 0) : 1);
    }
  }
}

// The derivation both PULL-VRN's header and the checks use, and the rule
// for a pilot name that had to give way in a full header.
TEST(HeaderTexts, FromTheConfigurationAndHowAHeaderMatchesThem) {
  zor::Config conf;
  conf.pilot = " Jan\x01 Novak|";
  conf.aircraft = "ASW20 D-1234";
  const zor::Bytes block = conf.ToBytes();
  const common::HeaderTexts t =
      common::HeaderTextsOfConfiguration(reinterpret_cast<const std::uint8_t*>(block.data()), block.size());
  EXPECT_EQ(t.pilotName, "Jan? Novak ");
  EXPECT_EQ(t.aircraftId, "D-1234");
  // A section too short for the texts reads them as empty.
  EXPECT_EQ(common::HeaderTextsOfConfiguration(reinterpret_cast<const std::uint8_t*>(block.data()), 4).pilotName, "");

  const common::HeaderTexts jan{"Jan Novak", "D-1234", "Jan Novak", "D-1234"};
  struct Match {
    const char* pilot;
    const char* aircraft;
    bool full;
    bool matches;
  };
  for (const Match& m : {Match{"Jan Novak", "D-1234", false, true}, Match{"Jan Novak", "D-1234", true, true},
                         Match{"Jan No", "D-1234", true, true}, Match{"", "D-1234", true, true},
                         Match{"Jan No", "D-1234", false, false}, Match{"Jan Novak X", "D-1234", true, false},
                         Match{"Jan Novik", "D-1234", true, false}, Match{"Jan Novak", "D-123", false, false},
                         Match{"Jan Novak", "D-12345", true, false}}) {
    EXPECT_EQ(common::HeaderTextsMatch(jan, m.pilot, m.aircraft, m.full), m.matches)
        << m.pilot << " / " << m.aircraft << (m.full ? " full" : "");
  }
  auto head = [](const std::string& text) {
    return std::vector<std::uint8_t>(text.begin(), text.end());
  };
  EXPECT_TRUE(common::HeaderIsFull(head(std::string(9, 'a') + "|" + std::string(5, ' ')), 10));
  EXPECT_FALSE(common::HeaderIsFull(head(std::string(8, 'a') + "|\n" + std::string(5, ' ')), 10));
  EXPECT_FALSE(common::HeaderIsFull(head(std::string(12, 'a')), 10));
}

TEST_F(LogChecks, WrongTableHalfFailsTheSecurityCheck) {
  // Firmware 99 signed with the first half, 98 with the second.
  for (const auto& [firmware, signedAs] : std::vector<std::pair<int, int>>{{99, 98}, {98, 99}}) {
    const std::string path = Write("4B3Q13J1.ZOR", testsigned::Signed(File(static_cast<std::uint16_t>(firmware)), 1423, signedAs));
    EXPECT_EQ(Security(path), 0) << firmware;
    EXPECT_EQ(Data(path), 1) << firmware;  // the data sum still matches
  }
}

TEST_F(LogChecks, DataCheckBelowFirmware11IsTheSecurityCheck) {
  // A broken check block with a correct data sum: firmware 10 fails, 11 passes.
  for (const auto& [firmware, expected] : std::vector<std::pair<std::uint16_t, int>>{{10, 0}, {11, 1}}) {
    zor::Bytes bytes = testsigned::Signed(File(firmware), 1423);
    bytes[100] = static_cast<char>(bytes[100] ^ 1);
    EXPECT_EQ(Data(Write("4B3Q13J1.ZOR", bytes)), expected) << firmware;
  }
  // And a broken data sum with a good check block: the other way round.
  for (const auto& [firmware, expected] : std::vector<std::pair<std::uint16_t, int>>{{10, 1}, {11, 0}}) {
    zor::Bytes bytes = testsigned::Signed(File(firmware), 1423);
    bytes[100 + 33] = static_cast<char>(bytes[100 + 33] ^ 1);
    EXPECT_EQ(Data(Write("4B3Q13J1.ZOR", bytes)), expected) << firmware;
  }
}

TEST_F(LogChecks, DataSumAbove65535WrapsBeforeTheComparison) {
  zor::ZorFile f = File(12);
  f.AddRecord(std::string(400, '\xFF'));  // far beyond 65535 with the rest
  const zor::Bytes bytes = testsigned::Signed(f, 1423);
  const zor::SignedRange r = zor::SignedDataRange(f);
  unsigned long total = 0;
  for (std::size_t i = r.offset; i < r.offset + r.length; ++i) total += static_cast<unsigned char>(bytes[i]);
  ASSERT_GT(total, 65535u);
  EXPECT_EQ(Data(Write("4B3Q13J1.ZOR", bytes)), 1);
}

TEST_F(LogChecks, InvalidHeadersAndMissingFiles) {
  zor::ZorFile five = File(12);
  five.bibId = "Q13JX";
  zor::ZorFile thirteen = File(12);
  thirteen.rawHeader = "Q13J,0,D-KXYZ,3,JANE,0,0,100,64,0,0,164,100|";
  for (const zor::ZorFile* f : {&five, &thirteen}) {
    const std::string path = Write("4B3Q13J1.ZOR", f->Build());
    EXPECT_EQ(Data(path), -2);
    EXPECT_EQ(Security(path), -2);
  }
  const std::string missing = dir_ / "NOFILE.ZOR";
  EXPECT_EQ(Data(missing), -1);
  EXPECT_EQ(Security(missing), -1);
  // A directory cannot be opened as a log file either.
  const std::string folder = dir_ / "FOLDER.ZOR";
  ASSERT_TRUE(std::filesystem::create_directory(folder));
  EXPECT_EQ(Data(folder), -1);
  EXPECT_EQ(Security(folder), -1);
}

TEST_F(LogChecks, LogRunningPastTheSignedDataFailsTheSecurityCheck) {
  // A signed file with five fixes appended after its navpoint section and
  // its log length raised to take them in: the signed bytes are unchanged,
  // but they are no longer what the log section is.
  zor::ZorFile f = File(12);
  const zor::Bytes genuine = testsigned::Signed(f, 1423);
  EXPECT_EQ(Security(Write("4B3Q13J1.ZOR", genuine)), 1);
  f.security = genuine.substr(100, 64);
  f.fillDataSum = false;
  zor::Bytes appended = "\xFF";  // ends whatever record the sections left open
  for (int i = 0; i < 5; ++i) appended += zor::EncodeFix(zor::Fix::At(11, 0, i, 47.6, 8.3));
  const std::size_t tail = genuine.size() - 164 - f.log.size();
  f.fieldText[10] = std::to_string(f.log.size() + tail + appended.size());
  const std::string path = Write("4B3Q13J1.ZOR", f.Build() + appended);
  EXPECT_EQ(Security(path), 0);
  EXPECT_EQ(std::memcmp(buffer_.data(), genuine.data() + 100, 64), 0) << "the security block is still given";
  EXPECT_EQ(Data(path), 1);  // the data sum over the signed bytes still matches
}

TEST_F(LogChecks, FourteenFieldHeaderIsRead) {
  // Fields 15 to 18 left out: still a log file, checked as usual.
  zor::ZorFile f = File(12);
  const zor::Bytes full = testsigned::Signed(f, 1423);
  std::string header = f.HeaderText();
  std::size_t comma = 0;
  for (int k = 0; k < 14; ++k) comma = header.find(',', comma + 1);
  f.rawHeader = header.substr(0, comma) + "|\n";
  f.security = full.substr(100, 64);
  f.fillDataSum = false;
  const std::string path = Write("4B3Q13J1.ZOR", f.Build());
  EXPECT_EQ(Data(path), 1);
  EXPECT_EQ(Security(path), 1);
}

TEST_F(LogChecks, ZorIdTextCarriesTheSerialNumber) {
  zor::ZorFile f = File(12);
  f.bibId = "ZOR1423";
  EXPECT_EQ(Security(Write("ANYNAME.ZOR", testsigned::Signed(f, 1423))), 1);
  f.bibId = "ABC1423";  // not ZOR: the serial comes from RecorderSerial instead
  EXPECT_EQ(Security(Write("ANYNAME.ZOR", testsigned::Signed(f, 1423))), 0);
}

TEST_F(LogChecks, TruncatedFileFailsBothChecks) {
  // Cut inside the declaration, whose missing bytes are zeros: the sum alone
  // would still match, but a short file must fail.
  zor::ZorFile f = File(12);
  const zor::Bytes bytes = testsigned::Signed(f, 1423);
  const zor::SignedRange r = zor::SignedDataRange(f);
  const zor::Bytes cut = bytes.substr(0, r.offset + r.length - 2);
  ASSERT_EQ(bytes[r.offset + r.length - 1], '\0');
  ASSERT_EQ(bytes[r.offset + r.length - 2], '\0');
  const std::string path = Write("4B3Q13J1.ZOR", cut);
  EXPECT_EQ(Data(path), 0);
  EXPECT_EQ(Security(path), 0);
  // Cut before the security block is complete.
  const std::string tiny = Write("4B3Q13J1.ZOR", bytes.substr(0, 130));
  EXPECT_EQ(Data(tiny), 0);
  EXPECT_EQ(Security(tiny), 0);
}

TEST_F(LogChecks, ConfLengthAboveTheBufferReadsOnlyWhatItHolds) {
  zor::ZorFile f = File(99);
  f.conf.length = 4000;  // much more than the 512-byte buffer
  const zor::Bytes bytes = testsigned::Signed(f, 1423);
  std::vector<std::uint8_t> guarded(common::kWorkBufferMin + 16, 0xEE);
  const std::string path = Write("4B3Q13J1.ZOR", bytes);
  EXPECT_EQ(common::LogSecurityCheck(path, guarded.data(), common::kWorkBufferMin), 1);
  for (std::size_t i = common::kWorkBufferMin; i < guarded.size(); ++i) ASSERT_EQ(guarded[i], 0xEE) << i;
  // A block shorter than 94 bytes has no firmware version: it reads as 0.
  f.conf.length = 60;
  f.conf.firmware = 99;
  EXPECT_EQ(Security(Write("4B3Q13J1.ZOR", testsigned::Signed(f, 1423, 0))), 1);
  // A buffer below the minimum is refused without reading.
  EXPECT_EQ(common::LogSecurityCheck(path, guarded.data(), 100), -1);
}

TEST_F(LogChecks, WorkBufferContentOnReturn) {
  zor::ZorFile f = File(12);
  const zor::Bytes bytes = testsigned::Signed(f, 1423);
  const std::string path = Write("4B3Q13J1.ZOR", bytes);
  const zor::SignedRange r = zor::SignedDataRange(f);

  ASSERT_EQ(Security(path), 1);
  EXPECT_EQ(std::memcmp(buffer_.data(), bytes.data() + 100, 64), 0) << "security block";

  ASSERT_EQ(Data(path), 1);  // the signed data fit one piece: its first bytes
  EXPECT_EQ(std::memcmp(buffer_.data(), bytes.data() + r.offset, r.length), 0) << "last piece";

  zor::ZorFile none = File(12);
  none.fieldText[11] = "0";  // no signed data: the security block stays
  const zor::Bytes noneBytes = none.Build();
  ASSERT_EQ(Data(Write("4B3Q13J1.ZOR", noneBytes)), 0);
  EXPECT_EQ(std::memcmp(buffer_.data(), noneBytes.data() + 100, 64), 0);

  zor::ZorFile bad = File(12);
  bad.bibId = "Q13";
  ASSERT_EQ(Data(Write("4B3Q13J1.ZOR", bad.Build())), -2);
  EXPECT_STREQ(reinterpret_cast<const char*>(buffer_.data()), "Q13") << "split header text";

  std::fill(buffer_.begin(), buffer_.end(), 0x5A);
  ASSERT_EQ(Data(dir_ / "NOFILE.ZOR"), -1);
  EXPECT_EQ(buffer_[0], 0x5A);
}

}  // namespace

// A pilot name with letters outside ASCII: the header carries each of its
// bytes as "?", and a file written when they were blanks still passes.
TEST(HeaderTexts, LettersOutsideAsciiInBothForms) {
  common::RecorderFields fields;
  std::snprintf(fields.pilotName, sizeof fields.pilotName, "%s", "Ji\xC5\x99\xC3\xAD Nov|k");
  std::snprintf(fields.aircraftId, sizeof fields.aircraftId, "%s", "D-1,4");
  const common::HeaderTexts t = common::HeaderTextsOf(fields);
  EXPECT_EQ(t.pilotName, "Ji???? Nov k");
  EXPECT_EQ(t.aircraftId, "D-1 4");
  EXPECT_TRUE(common::HeaderTextsMatch(t, "Ji???? Nov k", "D-1 4", false));
  EXPECT_TRUE(common::HeaderTextsMatch(t, "Ji     Nov k", "D-1 4", false));  // the earlier form
  EXPECT_FALSE(common::HeaderTextsMatch(t, "Ji??   Nov k", "D-1 4", false));  // no mix of the two
}
