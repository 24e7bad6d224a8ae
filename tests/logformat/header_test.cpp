// Splitting the header text and the agreement of its readers on where the
// signed data lie.
#include <gtest/gtest.h>

#include <algorithm>
#include <span>
#include <string>
#include <tuple>
#include <vector>

#include "logformat/zor.h"

namespace {

struct Split {
  int count;
  std::vector<std::string> fields;  // fields 1..max(count, minfields)
};

Split SplitText(const std::string& input, const char* separators = ",128|", int minfields = 2, int maxfields = 20) {
  std::vector<char> text(input.begin(), input.end());
  text.resize(std::max<std::size_t>(text.size() + 1, 256), '\0');
  std::vector<char*> fields(static_cast<std::size_t>(std::max(minfields, maxfields) + 1), nullptr);
  Split s;
  s.count = logformat::SplitFields(text.data(), fields.data(), separators, minfields, maxfields);
  for (int n = 1; n <= std::max(s.count, minfields); ++n) s.fields.emplace_back(fields[static_cast<std::size_t>(n)]);
  return s;
}

TEST(SplitFields, SplitsCutsAndPads) {
  const std::string long_ = std::string(120, 'A') + ",BCDEFGHIJ,K";  // the cut falls inside field 2
  struct Case {
    std::string text;
    const char* separators;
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
      {"A;B,C", ";", 2, 20, {2, {"A", "B,C"}}},                  // a single character: the separator only
  };
  for (const Case& c : cases) {
    const Split s = SplitText(c.text, c.separators, c.minfields, c.maxfields);
    EXPECT_EQ(s.count, c.expected.count) << c.text;
    EXPECT_EQ(s.fields, c.expected.fields) << c.text;
  }
}

TEST(SplitFields, ShortTextIsNotWrittenPastItsEnd) {
  // A 5-byte buffer with the limit 128: the cut must not touch byte 127.
  char text[5] = "A,BC";
  char* fields[21] = {};
  EXPECT_EQ(logformat::SplitFields(text, fields, ",128|", 2, 20), 2);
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
    EXPECT_EQ(logformat::SignedDataAreSections(std::span(reinterpret_cast<const std::uint8_t*>(c.text.data()), c.text.size())),
              c.expected)
        << c.text;
  }
}

}  // namespace
