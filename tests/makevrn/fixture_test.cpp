// .ZOR fixtures built from descriptions, loaded and written as IGC text;
// bad input of every kind.
#include <gtest/gtest.h>

#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "logformat/reader.h"

#include "makevrn/flight.h"
#include "makevrn/igc.h"
#include "fixtures.h"
#include "run.h"
#include "zor_builder.h"

using namespace makevrn;

namespace {

// The view borrows the caller's bytes, so the Bytes object has to outlive the span and any
// ByteReader built on it. A temporary passed here would leave the reader pointing at freed memory.
std::span<const std::uint8_t> Span(const zor::Bytes& b) {
  return {reinterpret_cast<const std::uint8_t*>(b.data()), b.size()};
}

// Gathers the pieces that WriteIGC hands over into one string, so a test can compare the whole
// text. After a write that ends early it still holds what came before the stop.
class StringSink : public IgcSink {
 public:
  void Write(std::string_view text) override { text_ += text; }
  std::string text_;
};

// The outcome of one conversion. When ok is 0, igc and name stay empty, so a test should check ok
// before it looks at either.
struct Loaded {
  int ok = 0;
  std::string igc;
  std::string name;
};

// Runs load and write on the same in-memory file. WriteIGC is given the reader again because the
// log is read during writing, which is why bytes and source must live to the end of the function.
// Any result but kLoaded gives ok 0, so the kinds of refusal can't be told apart here. Both
// fileName and pieceSize go to the flight before or at Read; a smaller pieceSize puts more seams
// into the log.
Loaded Convert(const zor::ZorFile& z, const std::string& fileName = "35EQ13J1.ZOR",
               std::size_t pieceSize = kLogPieceSize) {
  zor::Bytes bytes = z.Build();
  logformat::ByteReader source(Span(bytes));
  Flight f;
  f.PieceSize = pieceSize;
  Loaded l;
  l.ok = f.Read(source, fileName) == Load::kLoaded ? 1 : 0;
  if (l.ok) {
    StringSink sink;
    EXPECT_EQ(WriteIGC(f, source, sink), LogRead::kWhole);
    l.igc = sink.text_;
    l.name = f.IgcName();
  }
  return l;
}

// Splits at each newline and, when first is set, keeps just the lines that start with that letter.
// A newline at the very end adds no empty line, while a last line without one is still kept.
std::vector<std::string> Lines(const std::string& text, char first = 0) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t nl = text.find('\n', start);
    // Without a further newline nl is npos, and npos - start is still larger than what is left, so
    // substr takes the rest of the text.
    std::string line = text.substr(start, nl - start);
    if (!first || (!line.empty() && line[0] == first)) out.push_back(line);
    if (nl == std::string::npos) break;
    start = nl + 1;
  }
  return out;
}

// The caller must keep from + count within b, as nothing is checked here.
std::string Hex(const zor::Bytes& b, std::size_t from, std::size_t count) {
  std::string s;
  char h[3];
  for (std::size_t i = 0; i < count; ++i) {
    // Without the cast a byte above 0x7F could be a negative char and widen to FFFFFFxx, of which
    // the three-byte buffer would keep just "FF".
    std::snprintf(h, sizeof h, "%02X", static_cast<unsigned char>(b[from + i]));
    s += h;
  }
  return s;
}

zor::Fix At(int h, int m, int s, double lat, double lon) { return zor::Fix::At(h, m, s, lat, lon); }

}  // namespace

// A small flight with navpoints, a declaration, pilot events and the
// kinds of fix records a log holds; the whole IGC text.
zor::ZorFile SmallFlight() {
  // The records are chosen so that each shows one rule in the expected text, and their order
  // matters: the last fix takes values over from the one before it. Other tests reuse this flight,
  // so a change here must be matched in SmallFlightIgc.
  zor::ZorFile z;
  z.AddFix(At(10, 0, 0, 47.5, 8.25));
  zor::Fix bad = At(10, 0, 2, 47.5, 8.25);
  // Month 13 makes the fix invalid, so the expected text goes from 10:00:00 straight to 10:00:04.
  bad.month = 13;
  z.AddFix(bad);
  zor::Fix ev = At(10, 0, 4, 47.51, 8.26);
  ev.status = 4;
  ev.noise = 250;
  // Altitudes are stored 1000 too high: 995 comes out as -0005 and 1000 as 00000.
  ev.pressAlt = 995;
  ev.gpsAlt = 1000;
  z.AddFix(ev);
  zor::Fix v = At(10, 0, 8, 47.52, 8.27);
  // 132 is 128 + 4. The 128 turns the fix letter from A to V, and the 4 puts a PEV event line
  // before the fix.
  v.status = 132;
  // 41001 - 1000 = 40001, which as a signed 16-bit number is -25535. The five-character column
  // keeps the sign and the last four digits, -5535.
  v.pressAlt = 41001;
  v.gpsAlt = 2000;
  v.horzEpe = 70;
  v.vertEpe = 1;
  v.noise = 999;
  z.AddFix(v);
  zor::Fix six = At(10, 0, 12, 47.5, 8.25);
  // With six fields the record carries neither noise nor status, so the writer repeats 999 and 132
  // from the fix before. That is why this fix too is a V and has its own PEV line.
  six.fields = 6;
  z.AddFix(six);

  zor::Navpoint a;
  a.npid = 1;
  a.loc = zor::DMLoc::Of(47, 30, 25, false, 8, 15, 50, false);
  a.elevation = 450;
  a.attr = 0x0011;
  a.name = "START";
  zor::Navpoint b;
  b.npid = 2;
  b.loc = zor::DMLoc::Of(46, 59, 99, true, 7, 0, 1, true);
  // 7000 x 10 = 70000, and 70000 - 65536 = 4464, hence E004464 in the L record.
  b.elevation = 7000;  // x 10 taken as 16 bits
  b.attr = 0x80;
  b.name = "TURN-2";
  z.navpoints = {a, b};
  // The zero ordinal ends the list after START and TURN-2, yet 251 still counts: three ordinals
  // that aren't zero, less two, give the 01 at the end of the first C line.
  z.decl.points = {{1, a.loc}, {2, b.loc}, {0, {}}, {251, a.loc}};
  return z;
}

// All lines but the G records are literal. 47.5 degrees appears as 4729999 because the position is
// cut, not rounded. The security block fills bytes 100 to 163; the G lines show its first 36 and
// its last 36 bytes, the latter from 100 + 64 - 36 = 128, so bytes 128 to 135 appear in both.
std::string SmallFlightIgc(const zor::ZorFile& z) {
  zor::Bytes file = z.Build();
  return "AVRN0013J\n"
         "HFDTE140523\n"
         "HFFXA050\n"
         "HFPLTPilot: JANE PILOT\n"
         "HFGTYGliderType: LS8 D-KXY\n"
         "HFGIDGliderID: D-KXYZ\n"
         "HFDTM100Datum: \n"
         "HFRFWFIRMWAREVERSION: 1.23  \n"
         "HFRHWHARDWAREVERSION: 2\n"
         "HFSITSite: HOME FIELD\n"
         "HFTZOTimezone: 0\n"
         "HFUNTUnits: km,m,m/s\n"
         "I033638FXA3941ENL4247REX\n"
         "LVRNNMAKE-VRN Version 2.0.2    IGC File Creation\n"
         "LVRNN000014730250N00815500E004500TS      START       \n"
         "LVRNN000024659990S00700010W004464E       TURN-2      \n"
         "C130523183005140523000101\n"
         "C0000000N00000000E0000TAKEOFF    \n"
         "C4730250N00815500E0001START       \n"
         "C4659990S00700010W0002TURN-2      \n"
         "C0000000N00000000E0000LANDING    \n"
         "B1000004729999N00815000EA0050000520045010030000\n"
         "E100004PEV\n"
         "B1000044730599N00815600EA-000500000045250030004\n"
         "E100008PEV\n"
         "B1000084731200N00816200EV-553501000050999015132\n"
         "E100012PEV\n"
         "B1000124729999N00815000EV0050000520045999030132\n"
         "G" + Hex(file, 100, 36) + "\n"
         "G" + Hex(file, 100 + 28, 36) + "\n";
}

TEST(MakeVrnFixture, SmallFlightWholeText) {
  zor::ZorFile z = SmallFlight();
  Loaded l = Convert(z);
  ASSERT_EQ(l.ok, 1);
  EXPECT_EQ(l.igc, SmallFlightIgc(z));
  EXPECT_EQ(l.name, "35EQ13J1.IGC");
}

// Checks the builder itself, since the other tests rely on its layout: a header padded with blanks
// to 100 bytes, 64 bytes of security block, then the log at 164.
TEST(MakeVrnFixture, BuilderLaysTheFileOutAsPullVrn) {
  zor::ZorFile z = SmallFlight();
  zor::Bytes b = z.Build();
  EXPECT_EQ(b.size(), 164 + z.log.size() + 100 + 69 + 15 + 32 + 2 * 42);
  EXPECT_EQ(b.substr(0, z.HeaderText().size()), z.HeaderText());
  EXPECT_EQ(b[99], ' ');
  EXPECT_EQ(b.substr(164, z.log.size()), z.log);
  EXPECT_EQ(b.substr(164 + z.log.size(), 100), z.ConfBytes());
  zor::SignedRange r = zor::SignedDataRange(z);
  EXPECT_EQ(r.offset, 164u);
  // The signed range starts at the log and takes in the 100 configuration bytes and the 69 bytes
  // after them, which makes 169.
  EXPECT_EQ(r.length, z.log.size() + 169);
  // The sum is stored high byte first, 32 bytes into the security block. The casts keep bytes
  // above 0x7F from turning negative before the shift.
  unsigned sum = (static_cast<unsigned char>(b[132]) << 8) | static_cast<unsigned char>(b[133]);
  EXPECT_EQ(sum, zor::ByteSum(b.substr(r.offset, r.length)));
}

// Each case changes one value of an otherwise default file and looks for one exact line. The
// timezone is a signed byte in quarter hours, cut to whole hours: 252 is -4 and gives -1, while 6
// gives 1. A units value without an entry leaves the text empty, and long texts are cut to the
// width of their field.
TEST(MakeVrnFixture, HeaderAndSectionFields) {
  struct Case { const char* what; void (*change)(zor::ZorFile&); const char* line; };
  const Case cases[] = {
      {"timezone 252", [](zor::ZorFile& z) { z.timezone = 252; }, "HFTZOTimezone: -1"},
      {"timezone 6", [](zor::ZorFile& z) { z.timezone = 6; }, "HFTZOTimezone: 1"},
      {"units 0", [](zor::ZorFile& z) { z.conf.units = 0; }, "HFUNTUnits: nmi,ft,kt"},
      {"units 7", [](zor::ZorFile& z) { z.conf.units = 7; }, "HFUNTUnits: "},
      {"datum 7", [](zor::ZorFile& z) { z.conf.datum = 7; }, "HFDTM007Datum: "},
      {"hardware 255", [](zor::ZorFile& z) { z.conf.bibApn = 255; }, "HFRHWHARDWAREVERSION: 255"},
      {"glider type 9 characters", [](zor::ZorFile& z) { z.conf.aircraft = "ABCDEFGHIJKL"; }, "HFGTYGliderType: ABCDEFGHI"},
      {"pilot cut at 24", [](zor::ZorFile& z) { z.pilotName = "ABCDEFGHIJKLMNOPQRSTUVWXYZ"; }, "HFPLTPilot: ABCDEFGHIJKLMNOPQRSTUVWX"},
      {"aircraft cut at 12", [](zor::ZorFile& z) { z.aircraftId = "D-KXYZ-LONGER"; }, "HFGIDGliderID: D-KXYZ-LONGE"},
      {"site of 32 characters", [](zor::ZorFile& z) { z.aux.site = std::string(40, 'S'); }, "HFSITSite: SSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSS"},
      {"version text", [](zor::ZorFile& z) { z.status.version = "V2.10a"; }, "HFRFWFIRMWAREVERSION: V2.10a"},
      {"seven-character identifier", [](zor::ZorFile& z) { z.bibId = "Q13J567"; }, "AVRN0000013J567"},
  };
  for (const auto& c : cases) {
    zor::ZorFile z;
    z.AddFix(zor::Fix{});
    c.change(z);
    Loaded l = Convert(z);
    ASSERT_EQ(l.ok, 1) << c.what;
    auto lines = Lines(l.igc);
    EXPECT_NE(std::find(lines.begin(), lines.end(), c.line), lines.end()) << c.what << "\n" << l.igc;
  }
}

// Each control character becomes one question mark, so a text keeps its length. If the newlines
// got through, the pilot's name would add a second B line and the site a third G line, which is
// what the two counts check.
TEST(MakeVrnFixture, TextsFromTheFileCannotBreakLines) {
  zor::ZorFile z;
  z.AddFix(zor::Fix{});
  z.pilotName = "EVIL\r\nB000000";
  z.aux.site = "SITE\nG00";
  z.conf.aircraft = "LS8\x01\x7F";
  z.status.version = "1.0\r\n ";
  zor::Navpoint np;
  np.name = "NAME\nLX";
  np.npid = 9;
  z.navpoints = {np};
  // Ordinal 1 finds the navpoint whose npid is 9: a declaration points to a place in the table,
  // counted from 1, and not to an npid.
  z.decl.points = {{1, {}}};
  Loaded l = Convert(z);
  ASSERT_EQ(l.ok, 1);
  EXPECT_EQ(Lines(l.igc, 'B').size(), 1u);
  EXPECT_EQ(Lines(l.igc, 'G').size(), 2u);
  for (const auto& line : Lines(l.igc))
    for (unsigned char c : line) EXPECT_TRUE(c >= 0x20 && c <= 0x7E) << line;
  auto lines = Lines(l.igc);
  EXPECT_NE(std::find(lines.begin(), lines.end(), "HFPLTPilot: EVIL??B000000"), lines.end());
  EXPECT_NE(std::find(lines.begin(), lines.end(), "HFSITSite: SITE?G00"), lines.end());
  EXPECT_NE(std::find(lines.begin(), lines.end(), "HFGTYGliderType: LS8??    "), lines.end()) << l.igc;
  EXPECT_NE(std::find(lines.begin(), lines.end(), "C0000000N00000000E0001NAME?LX     "), lines.end());
}

// The last two digits of the first C line are the ordinals that aren't zero, less two, and not
// below 0: one or two points give 00, five give 03. The list itself stops at the first zero
// ordinal. Position comes from the declaration and the name from the table, so an ordinal past the
// table keeps its position and gets twelve blanks.
TEST(MakeVrnFixture, Declarations) {
  auto loc = zor::DMLoc::Of(10, 1, 2, false, 20, 3, 4, true);
  struct Case { const char* what; std::vector<zor::TurnPoint> points; std::vector<std::string> want; };
  const Case cases[] = {
      {"no turnpoints", {{0, loc}, {0, loc}}, {}},
      {"two legs", {{1, loc}, {1, loc}},
       {"C130523183005140523000100", "C0000000N00000000E0000TAKEOFF    ", "C1001020N02003040W0001WAYPOINT    ",
        "C1001020N02003040W0001WAYPOINT    ", "C0000000N00000000E0000LANDING    "}},
      {"a zero ordinal stops the list but Legs counts on", {{1, loc}, {0, loc}, {1, loc}, {1, loc}, {1, loc}},
       {"C130523183005140523000102", "C0000000N00000000E0000TAKEOFF    ", "C1001020N02003040W0001WAYPOINT    ",
        "C0000000N00000000E0000LANDING    "}},
      {"ordinal of a blank entry", {{7, loc}},
       {"C130523183005140523000100", "C0000000N00000000E0000TAKEOFF    ", "C1001020N02003040W0007            ",
        "C0000000N00000000E0000LANDING    "}},
      {"ordinal beyond the table", {{255, loc}},
       {"C130523183005140523000100", "C0000000N00000000E0000TAKEOFF    ", "C1001020N02003040W0255            ",
        "C0000000N00000000E0000LANDING    "}},
  };
  for (const auto& c : cases) {
    zor::ZorFile z;
    z.AddFix(zor::Fix{});
    z.navpoints = {zor::Navpoint{}};
    z.decl.points = c.points;
    Loaded l = Convert(z);
    ASSERT_EQ(l.ok, 1);
    EXPECT_EQ(Lines(l.igc, 'C'), c.want) << c.what;
  }
  zor::ZorFile five;
  five.AddFix(zor::Fix{});
  five.decl.points.assign(5, {1, loc});
  EXPECT_EQ(Lines(Convert(five).igc, 'C').at(0), "C130523183005140523000103");
}

// The date also forms the start of the IGC name: last digit of the year, then month and day as one
// character each, with A for 10. 15 October 2021 gives 1AF, although the input is called 35EQ13J1.
// The eighth character is taken from the input name.
TEST(MakeVrnFixture, FlightDateComesFromTheFirstValidFix) {
  // 2021 and later are flight years too.
  zor::ZorFile y2021;
  zor::Fix f2021;
  f2021.year = 2021; f2021.month = 10; f2021.day = 15;
  y2021.AddFix(f2021);
  Loaded l = Convert(y2021);
  EXPECT_EQ(Lines(l.igc).at(1), "HFDTE151021");
  EXPECT_EQ(l.name, "1AFQ13J1.IGC");
  EXPECT_EQ(Lines(l.igc, 'B').size(), 1u);

  // No valid fix in the first 100 records: 1997-01-01, but the later fix
  // is still written.
  zor::ZorFile late;
  zor::Fix junk;
  junk.month = 0;
  // These fill exactly the 100 records in which a date is looked for, so the valid fix is record
  // 101 and comes too late to set it.
  for (int i = 0; i < 100; ++i) late.AddFix(junk);
  late.AddFix(zor::Fix{});
  l = Convert(late);
  EXPECT_EQ(Lines(l.igc).at(1), "HFDTE010197");
  EXPECT_EQ(l.name, "711Q13J1.IGC");
  EXPECT_EQ(Lines(l.igc, 'B').size(), 1u);

  // With no records at all the file still loads, under the default date. A name without an
  // extension gives flight number 0.
  zor::ZorFile empty;
  l = Convert(empty, "noext");
  ASSERT_EQ(l.ok, 1);
  EXPECT_EQ(Lines(l.igc).at(1), "HFDTE010197");
  EXPECT_EQ(l.name, "711Q13J0.IGC");
  EXPECT_TRUE(Lines(l.igc, 'B').empty());
}

TEST(MakeVrnFixture, RecordsAtTheEdgesOfTheLog) {
  // A record of 41 bytes is no fix; the log may end inside a record, and
  // what is there is all that is read.
  zor::ZorFile z;
  z.AddFix(At(10, 0, 0, 47.5, 8.25));
  // 40 bytes and the closing 0xFF make 41, one too many for a fix. The next fix must still be
  // found, which shows that reading picks up again right after the end mark.
  z.AddRecord(zor::Bytes(40, '\x11') + "\xFF");
  z.AddFix(At(10, 0, 1, 47.5, 8.25));
  zor::Bytes last = zor::EncodeFix(At(10, 0, 2, 47.5, 8.25));
  z.AddRecord(last.substr(0, last.size() - 3));  // cut inside the altitude fields
  Loaded l = Convert(z);
  ASSERT_EQ(l.ok, 1);
  auto b = Lines(l.igc, 'B');
  ASSERT_GE(b.size(), 2u);
  EXPECT_EQ(b[0].substr(1, 6), "100000");
  EXPECT_EQ(b[1].substr(1, 6), "100001");
  for (const auto& line : b) EXPECT_EQ(line.size(), 47u);
}

// The first L line is the program's own, so two navpoints make three lines and navpoint n is found
// at L[n].
TEST(MakeVrnFixture, NavpointTable) {
  zor::ZorFile z;
  z.AddFix(zor::Fix{});
  zor::Navpoint np;
  np.npid = 65535;
  np.name = "ABCDEFGHIJKLMNOP";  // cut to 12
  np.elevation = 6553;
  z.navpoints = {np, np};
  Loaded l = Convert(z);
  auto L = Lines(l.igc, 'L');
  ASSERT_EQ(L.size(), 3u);
  EXPECT_EQ(L[1], "LVRNN655350000000N00000000E065530        ABCDEFGHIJKL");

  // A count above 255 reads 0: no L records, and a declaration that points
  // into the table finds blank entries.
  zor::ZorFile many = z;
  many.fieldText[17] = "300";
  many.decl.points = {{1, {}}};
  l = Convert(many);
  ASSERT_EQ(l.ok, 1);
  EXPECT_EQ(Lines(l.igc, 'L').size(), 1u);
  EXPECT_EQ(Lines(l.igc, 'C').at(2), "C0000000N00000000E0001            ");

  // Records shorter than 42 bytes: what they lack reads as 0 and blanks.
  zor::ZorFile shortRec = z;
  // The name starts at byte 18 of a record, so 22 bytes leave room for four of its characters,
  // ABCD, and the rest is blank.
  shortRec.navpointLength = 22;
  l = Convert(shortRec);
  ASSERT_EQ(l.ok, 1);
  L = Lines(l.igc, 'L');
  ASSERT_EQ(L.size(), 3u);
  EXPECT_EQ(L[2], "LVRNN655350000000N00000000E065530        ABCD        ");

  // Length x count is a 16-bit product: 1000 x 70 = 4464 bytes; records
  // past the section read as blank.
  zor::ZorFile wrap;
  wrap.AddFix(zor::Fix{});
  wrap.navpointLength = 1000;
  wrap.navpoints.assign(70, np);
  wrap.rawNavpoints = zor::Bytes(4464, '\0');
  // Four records fit whole at offsets 0 to 3000. The fifth starts at 4000 inside the section but
  // holds zeros, and the sixth would start at 5000, past the 4464 bytes.
  for (int i = 0; i < 4; ++i) wrap.rawNavpoints->replace(static_cast<std::size_t>(i) * 1000, 42, np.ToBytes(42));
  wrap.fieldText[17] = "70";
  l = Convert(wrap);
  ASSERT_EQ(l.ok, 1);
  L = Lines(l.igc, 'L');
  ASSERT_EQ(L.size(), 71u);
  EXPECT_EQ(L[4], "LVRNN655350000000N00000000E065530        ABCDEFGHIJKL");
  EXPECT_EQ(L[70], "LVRNN000000000000N00000000E000000                    ");
}

// Sections may be shorter than usual: fields that lie beyond the end read as 0 or as empty text,
// and a text cut by the end keeps what is there. In the declaration six bytes of date and time,
// one ordinal and one byte of location make 8, so the 50 degrees survive and the minutes become 0.
TEST(MakeVrnFixture, ShortSectionsReadAsZero) {
  zor::ZorFile z;
  z.AddFix(zor::Fix{});
  z.conf.length = 1;   // only the unit byte
  z.conf.units = 3;
  z.status.length = 11;  // two characters of the version text
  z.status.version = "AB";
  z.aux.length = 4;
  z.aux.site = "ABCDEFG";
  z.decl.length = 8;   // date, time, one ordinal, one byte of location
  z.decl.points = {{2, zor::DMLoc::Of(50, 0, 0, false, 0, 0, 0, false)}};
  z.navpoints = {zor::Navpoint{}, zor::Navpoint{}};
  Loaded l = Convert(z);
  ASSERT_EQ(l.ok, 1);
  auto lines = Lines(l.igc);
  for (const char* want : {"HFUNTUnits: mi,ft,kt", "HFGTYGliderType: ", "HFDTM000Datum: ", "HFRFWFIRMWAREVERSION: AB",
                           "HFRHWHARDWAREVERSION: 0", "HFSITSite: ABCD", "C5000000N00000000E0002WAYPOINT    "})
    EXPECT_NE(std::find(lines.begin(), lines.end(), want), lines.end()) << want << "\n" << l.igc;

  zor::ZorFile zero;  // every section empty
  zero.AddFix(zor::Fix{});
  zero.security.clear();
  zero.rawConf = zor::Bytes();
  zero.rawDecl = zor::Bytes();
  zero.rawStatus = zor::Bytes();
  zero.rawAux = zor::Bytes();
  l = Convert(zero);
  ASSERT_EQ(l.ok, 1);
  // Both G lines are written even when there is no security block to show.
  EXPECT_EQ(Lines(l.igc, 'G'), (std::vector<std::string>{"G", "G"}));
  EXPECT_TRUE(Lines(l.igc, 'C').empty());
}

// Each case spoils one header text, or the header as a whole, in a file that would otherwise load.
// The values cover negative numbers, sections larger than the file and an offset at the 32-bit
// maximum, where adding a length would overflow an int.
TEST(MakeVrnFixture, FilesThatAreNotValid) {
  struct Case { const char* what; void (*change)(zor::ZorFile&); };
  const Case cases[] = {
      {"log of gigabytes", [](zor::ZorFile& z) { z.fieldText[10] = "2000000000"; }},
      {"log length negative", [](zor::ZorFile& z) { z.fieldText[10] = "-5"; }},
      {"header length negative", [](zor::ZorFile& z) { z.fieldText[8] = "-100"; }},
      {"security block past the end", [](zor::ZorFile& z) { z.fieldText[9] = "99999999"; }},
      {"configuration past the end", [](zor::ZorFile& z) { z.fieldText[12] = "2147483647"; }},
      {"configuration too long", [](zor::ZorFile& z) { z.fieldText[13] = "65535"; }},
      {"navpoints that are not there", [](zor::ZorFile& z) { z.fieldText[17] = "200"; }},
      {"no bar", [](zor::ZorFile& z) { z.rawHeader = std::string(300, 'x'); }},
      {"bar too late", [](zor::ZorFile& z) { z.rawHeader = std::string(201, ' ') + "|"; }},
  };
  for (const auto& c : cases) {
    zor::ZorFile z;
    z.AddFix(zor::Fix{});
    c.change(z);
    EXPECT_EQ(Convert(z).ok, 0) << c.what;
  }
  // One byte short of the last section: not valid; exactly there: valid.
  zor::ZorFile z;
  z.AddFix(zor::Fix{});
  z.navpoints = {zor::Navpoint{}};
  zor::Bytes b = z.Build();
  // A section that ends exactly at the end of the file is accepted, so the bounds check must not
  // demand a byte beyond it.
  for (std::size_t cut : {std::size_t{0}, std::size_t{1}}) {
    zor::Bytes part = b.substr(0, b.size() - cut);
    logformat::ByteReader source(Span(part));
    Flight f;
    EXPECT_EQ(f.Read(source, "x.zor"), cut == 0 ? Load::kLoaded : Load::kNotALogFile) << cut;
  }
  // An auxiliary section past the end has a result of its own, which the
  // run reports on standard output; the loader itself prints nothing.
  zor::ZorFile aux;
  aux.AddFix(zor::Fix{});
  aux.fieldText[18] = "33";
  zor::Bytes ab = aux.Build();
  logformat::ByteReader source(Span(ab));
  Flight f;
  // Capture starts just before Read and ends with GetCapturedStdout, so anything found in it was
  // printed by the loader.
  testing::internal::CaptureStdout();
  EXPECT_EQ(f.Read(source, "x.zor"), Load::kBadAuxiliary);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

// The first file has navpoints and a declaration and the second has neither, so leftovers would
// show up as extra L or C lines. Blow comes between the two reads. The last check compares the
// text with that of a flight that was used once.
TEST(MakeVrnFixture, OneFlightServesManyFiles) {
  // Nothing of a previous file stays behind in the reused flight.
  zor::ZorFile first = SmallFlight();
  zor::ZorFile second;
  second.AddFix(zor::Fix{});
  zor::Bytes a = first.Build(), b = second.Build();
  Flight f;
  logformat::ByteReader sa(Span(a));
  logformat::ByteReader sb(Span(b));
  ASSERT_EQ(f.Read(sa, "a.zor"), Load::kLoaded);
  f.Blow();
  ASSERT_EQ(f.Read(sb, "b.zor"), Load::kLoaded);
  StringSink sink;
  EXPECT_EQ(WriteIGC(f, sb, sink), LogRead::kWhole);
  EXPECT_EQ(Lines(sink.text_, 'L').size(), 1u);
  EXPECT_TRUE(Lines(sink.text_, 'C').empty());
  EXPECT_EQ(Lines(sink.text_, 'B').size(), 1u);
  EXPECT_EQ(sink.text_, Convert(second, "b.zor").igc);
}

// ---- the log section read in pieces -------------------------------------

namespace {

// A log of every kind of record, about 250 KB: its first valid fix comes
// after 60 records that are none, records end in either half of a byte,
// some are too long to be fixes, and the log ends inside a record.
zor::ZorFile LongFlight() {
  // Starts from the small flight for its navpoints and declaration. The log and the record count
  // are reset together, as the five old records go.
  zor::ZorFile z = SmallFlight();
  z.log.clear();
  z.records = 0;
  zor::Fix junk = At(9, 0, 0, 47.5, 8.25);
  junk.month = 0;
  for (int i = 0; i < 60; ++i) z.AddFix(junk);
  for (int i = 0; i < 11000; ++i) {
    zor::Fix f = At(10 + i / 3600, i / 60 % 60, i % 60, 47.5 + i * 1e-4, 8.25 - i * 1e-4);
    // The 60 junk fixes keep day 14, so the date in the text tells which record it was taken from.
    f.day = 15;
    // Records of 6, 7 and 8 fields take turns, so values missing from a short one must be carried
    // over from earlier records, also when a piece ends between them.
    f.fields = 6 + i % 3;
    f.status = i % 5 == 0 ? 4u : i % 7 == 0 ? 132u : 0u;
    f.gpsAlt = 1000 + static_cast<unsigned>(i % 1000);
    z.AddFix(f);
    // Bytes without an end nibble: the fix after them ends a record far too long.
    if (i % 1000 == 999) z.AddRecord(zor::Bytes(45, '\x21'));
  }
  zor::Bytes last = zor::EncodeFix(At(20, 0, 0, 47.5, 8.25));
  z.AddRecord(last.substr(0, last.size() - 3));
  return z;
}

}  // namespace

// Every piece size must give the same text as one piece larger than the whole log. The small
// flight is held against its literal text as well, so a fault common to all sizes would not go
// unseen.
TEST(MakeVrnPieces, RecordsAcrossPieceSeamsReadAsInOnePiece) {
  // Pieces of every small size put each record across a seam somewhere;
  // the IGC text stays the same byte for byte.
  zor::ZorFile small = SmallFlight();
  for (std::size_t piece : {1, 2, 3}) EXPECT_EQ(Convert(small, "35EQ13J1.ZOR", piece).igc, SmallFlightIgc(small)) << piece;

  zor::ZorFile z = LongFlight();
  // Makes sure that even the default piece size has several seams in this log.
  ASSERT_GT(z.log.size(), 3 * kLogPieceSize);
  Loaded whole = Convert(z, "35EQ13J1.ZOR", std::size_t{1} << 30);
  ASSERT_EQ(whole.ok, 1);
  EXPECT_EQ(Lines(whole.igc).at(1), "HFDTE150523");  // the first valid fix, after 60 that are none
  // The bytes without an end come after fixes 999, 1999 and so on to 10999, eleven times. Ten of
  // them swallow the fix that follows; the eleventh swallows the cut record at the end, which is
  // not among the 11000.
  EXPECT_EQ(Lines(whole.igc, 'B').size(), 11000u - 10);
  for (std::size_t piece : {std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{7}, std::size_t{41},
                            std::size_t{4096}, kLogPieceSize}) {
    Loaded l = Convert(z, "35EQ13J1.ZOR", piece);
    ASSERT_EQ(l.ok, 1) << piece;
    // Compared inside EXPECT_TRUE so that a failure doesn't print two very long texts.
    EXPECT_TRUE(l.igc == whole.igc) << "piece size " << piece;
    EXPECT_EQ(l.name, whole.name) << piece;
  }
}

// The same log goes once through a reader opened on a file and once through one over memory, so
// both ways of reading must agree.
TEST(MakeVrnPieces, LogFileLargerThanTheReadersPieceConvertsAsFromMemory) {
  testsupport::TempDir dir;
  zor::ZorFile z = LongFlight();
  z.WriteTo(dir / "35EQ13J1.ZOR");
  logformat::ByteReader file;
  ASSERT_TRUE(file.Open(dir / "35EQ13J1.ZOR"));
  Flight f;
  ASSERT_EQ(f.Read(file, "35EQ13J1.ZOR"), Load::kLoaded);
  StringSink sink;
  EXPECT_EQ(WriteIGC(f, file, sink), LogRead::kWhole);
  EXPECT_TRUE(sink.text_ == Convert(z, "35EQ13J1.ZOR", std::size_t{1} << 30).igc);
}

TEST(MakeVrnPieces, LogThatShrinksWhileWritingLeavesTheOlderFile) {
  // The log is read while the IGC file is written: a file cut short under
  // the run (or an input error) ends the conversion without a file.
  testsupport::TempDir dir;
  zor::ZorFile z = LongFlight();
  const std::string zor = dir / "35EQ13J1.ZOR";
  z.WriteTo(zor);
  testsupport::WriteFile(dir / "35EQ13J1.IGC", "older");
  logformat::ByteReader file;
  ASSERT_TRUE(file.Open(zor));
  Flight f;
  ASSERT_EQ(f.Read(file, "35EQ13J1.ZOR"), Load::kLoaded);
  // Cut after Read has succeeded: the header, two whole pieces and ten bytes of the third remain,
  // so writing gets under way before the log runs out.
  std::filesystem::resize_file(zor, 164 + 2 * kLogPieceSize + 10);

  Result<LogRead> written = f.ToIGC(file, dir.path() + "/", "");
  // Input that can't be read is a value of the result, not a failure of it, so Failed must be
  // false before Value is asked.
  ASSERT_FALSE(written.Failed());
  EXPECT_EQ(written.Value(), LogRead::kUnreadable);
  EXPECT_EQ(testsupport::ReadFile(dir / "35EQ13J1.IGC"), "older");
  // The listing also shows that no half-written file is left beside the older one.
  EXPECT_EQ(testsupport::ListDir(dir.path()), (std::vector<std::string>{"35EQ13J1.IGC", "35EQ13J1.ZOR"}));

  StringSink sink;
  EXPECT_EQ(WriteIGC(f, file, sink), LogRead::kUnreadable);
  // The G records come after the log, so a text that broke off in the log has none, whatever fixes
  // it already holds.
  EXPECT_TRUE(Lines(sink.text_, 'G').empty());
}

TEST(MakeVrnPieces, LongSecurityBlockShowsItsFirstAndLastBytes) {
  // Only what the G records show of a security block is held.
  zor::ZorFile z;
  z.AddFix(zor::Fix{});
  z.security.clear();
  // The bytes count up and start again at 0 after 255, so the last 36, from 264 on, read 08 to 2B
  // and differ from the first 36, 00 to 23. A block held at the wrong offset would show.
  for (int i = 0; i < 300; ++i) z.security.push_back(static_cast<char>(i));
  zor::Bytes file = z.Build();
  std::size_t at = z.HeaderBlockSize();
  EXPECT_EQ(Lines(Convert(z).igc, 'G'),
            (std::vector<std::string>{"G" + Hex(file, at, 36), "G" + Hex(file, at + 300 - 36, 36)}));
}
