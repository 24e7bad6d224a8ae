// Header splitting, serial numbers, base-36 codes and the two log checks.
#include <gtest/gtest.h>

#include <filesystem>

#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include "common/logcheck.h"
#include "run.h"
#include "signed_zor.h"
#include "zor_builder.h"

namespace {

struct Split {
  int count;
  std::vector<std::string> fields;  // fields 1..max(count, minfields)
};

Split SplitText(const std::string& input, const char* spec = ",128|", int minfields = 2, int maxfields = 20) {
  std::vector<char> text(input.begin(), input.end());
  text.resize(std::max<std::size_t>(text.size() + 1, 256), '\0');
  std::vector<char*> fields(static_cast<std::size_t>(std::max(minfields, maxfields) + 1), nullptr);
  Split s;
  s.count = common::SplitFields(text.data(), fields.data(), spec, minfields, maxfields);
  for (int n = 1; n <= std::max(s.count, minfields); ++n) s.fields.emplace_back(fields[static_cast<std::size_t>(n)]);
  return s;
}

TEST(SplitFields, SplitsCutsAndPads) {
  const std::string long_ = std::string(120, 'A') + ",BCDEFGHIJ,K";  // the cut falls inside field 2
  struct Case {
    std::string text;
    const char* spec;
    int minfields, maxfields;
    Split expected;
  };
  const std::vector<Case> cases = {
      {"A,B,C|rest,D", ",128|", 2, 20, {3, {"A", "B", "C"}}},
      {"A", ",128|", 3, 20, {1, {"A", "", ""}}},                 // padded up to minfields
      {"", ",128|", 2, 20, {1, {"", ""}}},                       // an empty text is one field
      {"A,B,C,D", ",128|", 2, 2, {2, {"A", "B"}}},               // later separators start nothing
      {"A,,B", ",128|", 2, 20, {3, {"A", "", "B"}}},
      {"A,B", ",128|", 2, 20, {2, {"A", "B"}}},                  // no bar: the whole text
      {long_, ",128|", 2, 20, {2, {std::string(120, 'A'), "BCDEFG"}}},  // 127 characters kept
      {"A,B|C", ",0|", 2, 20, {2, {"A", "B"}}},                  // limit 0: no cut
      {"A,B|C", ",128Z", 2, 20, {2, {"A", "B|C"}}},              // a letter is no end character
      {"A;B,C", ";", 2, 20, {2, {"A", "B,C"}}},                  // one-character spec: separator only
  };
  for (const Case& c : cases) {
    const Split s = SplitText(c.text, c.spec, c.minfields, c.maxfields);
    EXPECT_EQ(s.count, c.expected.count) << c.text;
    EXPECT_EQ(s.fields, c.expected.fields) << c.text;
  }
}

TEST(SplitFields, ShortTextIsNotWrittenPastItsEnd) {
  // A 5-byte buffer with the limit 128: the cut must not touch byte 127.
  char text[5] = "A,BC";
  char* fields[21] = {};
  EXPECT_EQ(common::SplitFields(text, fields, ",128|", 2, 20), 2);
  EXPECT_STREQ(fields[2], "BC");
}

TEST(SplitFields, HeaderCutAt127CharactersLosesLaterFields) {
  // Fields 1..13 take 'through13' characters; the comma before field 14
  // either survives the cut (an empty field 14) or falls beyond it.
  for (const auto& [pilotLength, count, field14] :
       std::vector<std::tuple<std::size_t, int, std::string>>{{66, 14, ""}, {67, 13, ""}, {60, 15, "22"}}) {
    std::string header = "Q13J";
    for (int k = 2; k <= 13; ++k) header += "," + std::string(k == 5 ? pilotLength : 4, '1');
    header += ",22,33|";
    const Split s = SplitText(header);
    EXPECT_EQ(s.count, count) << pilotLength;
    if (s.count >= 14) {
      EXPECT_EQ(s.fields[13], field14) << pilotLength;
    }
    EXPECT_EQ(s.fields[12], "1111") << pilotLength;
  }
}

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

TEST(SignedDataAreSections, SignedDataMustBeExactlyTheConvertedSections) {
  // Header 100, security block 64, log 50: ConfOffset 214; signed 50 + 100 + 69.
  auto header = [](const std::string& f8to14) { return "Q13J,1,AC,3,P,5,0," + f8to14 + ",20,42,0,32|\n"; };
  struct Case {
    std::string text;
    bool expected;
  };
  const std::vector<Case> cases = {
      {header("100,64,50,219,214,100,69"), true},
      {header("100, 64,\t50,+219,214,100,69"), true},          // blanks, tabs and signs read alike
      {header("100,64,50,219,214,65636,69"), true},             // ConfLength is a 16-bit number
      {"Q13J,1,AC,3,P,5,0,100,64,50,219,214,100,69|", true},    // fields 15 to 18 are not needed
      {header("100,64,55,219,214,100,69"), false},              // the log runs past ConfOffset
      {header("100,64,50,219,219,100,69"), false},              // a gap after the log
      {header("100,64,50,224,214,100,69"), false},              // signed data beyond the declaration
      {header("100,64,50,214,214,100,69"), false},              // a declaration not signed whole
      {header("100,64,50,219,214,100,70"), false},
      {header("100,64,\n50,219,214,100,69"), false},           // MAKE-VRN reads 0 here
      {header("100,64,0000000000050,219,214,100,69"), false},   // MAKE-VRN reads 12 characters: 5
      {header("100,64,50,00000000000219,214,100,69"), false},   // the checks read 219, MAKE-VRN 2
      {header("-64,64,50,219,50,100,69"), false},               // a negative header length
      {header("100,64,-50,119,114,100,69"), false},             // a negative log length
      // The bar beyond the 127 characters that the checks split.
      {"Q13J,1,AC,3," + std::string(60, 'P') + ",5,0,100,64,50,219,214,100,69,20,42,0," + std::string(30, 'X') + "|",
       false},
      {"Q13J,1,AC,3,P,5,0,100,64,50,219,214,100|", false},      // 13 fields
  };
  for (const Case& c : cases) {
    EXPECT_EQ(common::SignedDataAreSections(reinterpret_cast<const std::uint8_t*>(c.text.data()), c.text.size()),
              c.expected)
        << c.text;
  }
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
