// Third-party IGC readers (igc-parser from npm, gpsbabel) read the files
// MAKE-VRN writes: every B record, with the times, positions and altitudes
// of the log. Skipped when a reader is missing, unless the run demands the
// tools.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "fixtures.h"
#include "run.h"
#include "shared_flights.h"
#include "zor_builder.h"

using testsupport::Run;
using testsupport::RunResult;
using testsupport::TempDir;

namespace {

// Walks the PATH folders in order and returns the first match, or an empty string if there is
// none. Existence is what counts here; an unset PATH means /usr/bin, and empty entries are passed
// over.
std::string FindTool(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::stringstream dirs(path ? path : "/usr/bin");
  std::string dir;
  while (std::getline(dirs, dir, ':')) {
    std::string p = dir + "/" + name;
    if (!dir.empty() && std::filesystem::exists(p)) return p;
  }
  return {};
}

// A macro rather than a function because FAIL and GTEST_SKIP return from the function they stand
// in, so it has to be used in the test body itself. The text must be a string literal, as "
// missing" is joined to it by the preprocessor.
#define REQUIRE_TOOL(ok, what)                                   \
  do {                                                           \
    if (!(ok)) {                                                 \
      if (testsupport::ToolsRequired()) FAIL() << what " missing"; \
      GTEST_SKIP() << what " missing";                           \
    }                                                            \
  } while (0)

// What a reader must find of one fix.
struct Expect {
  std::string time;  // HH:MM:SS
  double lat = 0, lon = 0;
  int press = 0, gps = 0;
};

// The low 24 bits hold a two's complement angle: 15216003 is 8388608 or more, so it becomes
// 15216003 - 16777216 = -1561213. The magnitude goes through thousandths of minutes, the finest
// step a B record has, and the sign is put back at the end.
double Degrees(std::int32_t tangs) {
  std::int64_t v = tangs & 0xFFFFFF;
  if (v >= 8388608) v -= 16777216;
  double d = static_cast<double>(zor::TangsToMilliMinutes(tangs)) / 60000.0;
  return v < 0 ? -d : d;
}

// Altitudes in a fix are codes with 1000 added, so 995 means -5. The cast to int comes before the
// subtraction; done in unsigned arithmetic, 995 - 1000 would wrap to a huge number.
Expect Of(const zor::Fix& f) {
  char t[16];
  std::snprintf(t, sizeof t, "%02d:%02d:%02d", f.hour, f.minute, f.second);
  return {t, Degrees(f.lat), Degrees(f.lon), static_cast<int>(f.pressAlt) - 1000, static_cast<int>(f.gpsAlt) - 1000};
}

// Prints five lines: count, first fix, last fix, file data, glider. ReadWithIgcParser reads them
// in this same order, so the two must change together. The glider line is JSON because its texts
// may hold blanks.
const char* kParserScript = R"(
const IGCParser = require('igc-parser');
const fs = require('fs');
const r = IGCParser.parse(fs.readFileSync(process.argv[2], 'utf8'));
const show = f => [f.time, f.latitude.toFixed(9), f.longitude.toFixed(9), f.pressureAltitude, f.gpsAltitude].join(' ');
console.log(r.fixes.length);
console.log(show(r.fixes[0]));
console.log(show(r.fixes[r.fixes.length - 1]));
console.log(r.date, r.loggerManufacturer, r.loggerId, r.task ? r.task.points.length : 0);
console.log(JSON.stringify([r.gliderType, r.registration]));
)";

struct Read {
  std::size_t count = 0;
  Expect first, last;
  std::string extra;
  std::string glider;  // [type, registration] as the reader took them
};

// Splits at white space, in the order in which the script's show() joins the values. An empty line
// leaves the time empty and the numbers 0, so a failed run shows up as a mismatch in the
// comparison.
Expect ParseFix(const std::string& line) {
  Expect e;
  std::istringstream in(line);
  in >> e.time >> e.lat >> e.lon >> e.press >> e.gps;
  return e;
}

// False means that node or the module is not there. A script that fails still gives true, with a
// count of 0 and its error output in error, so the caller sees a failed check instead of a skip.
bool ReadWithIgcParser(const TempDir& dir, const std::string& igc, Read& out, std::string& error) {
  std::string node = FindTool("node");
  std::string modules = std::string(VRN_NODE_DIR) + "/node_modules";
  if (node.empty() || !std::filesystem::exists(modules + "/igc-parser")) return false;
  testsupport::WriteFile(dir / "read.js", kParserScript);
  testsupport::RunOptions o;
  // The script lies in the temporary folder, where require() would find no node_modules; NODE_PATH
  // points it to the installed ones.
  o.env["NODE_PATH"] = modules;
  o.cwd = VRN_NODE_DIR;
  RunResult r = Run({node, dir / "read.js", igc}, o);
  error = r.err;
  std::istringstream in(r.out);
  std::string line;
  std::getline(in, line);
  // The exit code is looked at first because std::stoul throws on a line without a number, which
  // is what a failed script leaves.
  out.count = r.exitCode == 0 ? std::stoul(line) : 0;
  std::getline(in, line);
  out.first = ParseFix(line);
  std::getline(in, line);
  out.last = ParseFix(line);
  std::getline(in, out.extra);
  std::getline(in, out.glider);
  return true;
}

// gpsbabel makes two tracks of an IGC file: pressure altitudes, then GNSS.
bool ReadWithGpsbabel(const std::string& igc, std::vector<std::vector<std::string>>& rows, std::string& error) {
  std::string babel = FindTool("gpsbabel");
  if (babel.empty()) return false;
  // Option -t asks for the tracks, utc=0 keeps the times in UTC as the log has them, and "-F -"
  // sends the table to standard output.
  RunResult r = Run({babel, "-t", "-i", "igc", "-f", igc, "-o", "unicsv,utc=0", "-F", "-"});
  error = r.err;
  std::istringstream in(r.out);
  std::string line;
  std::getline(in, line);  // column names
  // Rows of both tracks go into one list, one track behind the other; callers find the second
  // track by its offset.
  while (std::getline(in, line)) {
    // A carriage return left at the line end would stick to the last column and spoil a text
    // comparison.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::vector<std::string> cols;
    std::stringstream cs(line);
    std::string c;
    while (std::getline(cs, c, ',')) cols.push_back(c);
    rows.push_back(cols);
  }
  return r.exitCode == 0;
}

// One thousandth of a minute is about 1.7e-5 degrees, so a tolerance of 1e-7 lets floating-point
// noise pass but not a last digit that is off by one.
void ExpectFix(const Expect& got, const Expect& want, const char* what) {
  EXPECT_EQ(got.time, want.time) << what;
  EXPECT_NEAR(got.lat, want.lat, 1e-7) << what;
  EXPECT_NEAR(got.lon, want.lon, 1e-7) << what;
  EXPECT_EQ(got.press, want.press) << what;
  EXPECT_EQ(got.gps, want.gps) << what;
}

// Column 0 is not checked; 1 and 2 are the position, 3 the altitude, 5 the time. The altitude is
// passed apart from the fix because the same fix comes once with its pressure and once with its
// GNSS altitude. A short row ends this helper before row[5] is read.
void ExpectBabelRow(const std::vector<std::string>& row, const Expect& want, int alt, const char* what) {
  ASSERT_GE(row.size(), 6u) << what;
  EXPECT_NEAR(std::stod(row[1]), want.lat, 1e-6) << what;
  EXPECT_NEAR(std::stod(row[2]), want.lon, 1e-6) << what;
  EXPECT_DOUBLE_EQ(std::stod(row[3]), alt) << what;
  EXPECT_EQ(row[5], want.time) << what;
}

// A realistic flight: the B records of a shared real flight become fixes.
std::vector<zor::Fix> FixesOf(const std::string& igcPath) {
  std::ifstream in(igcPath);
  std::string line;
  int y = 2000, m = 1, d = 1;
  std::vector<zor::Fix> fixes;
  while (std::getline(in, line)) {
    if (line.rfind("HFDTE", 0) == 0) {
      std::string digits;
      // Taking just the digits makes HFDTE151021 and HFDTEDATE:151021,01 read alike: the first six
      // give day 15, month 10, year 2021.
      for (char c : line.substr(5))
        if (std::isdigit(static_cast<unsigned char>(c))) digits += c;
      d = std::stoi(digits.substr(0, 2));
      m = std::stoi(digits.substr(2, 2));
      y = 2000 + std::stoi(digits.substr(4, 2));
    }
    // A B record needs 35 characters to reach the end of its GNSS altitude; shorter lines would
    // make the substr and stoi calls below fail.
    if (line.size() < 35 || line[0] != 'B') continue;
    zor::Fix f;
    f.year = y; f.month = m; f.day = d;
    f.hour = std::stoi(line.substr(1, 2));
    f.minute = std::stoi(line.substr(3, 2));
    f.second = std::stoi(line.substr(5, 2));
    // Whole degrees come first, then minutes in thousandths without a point: 4730250 is 47 + 30250
    // / 60000 = 47.504167 degrees.
    double lat = std::stoi(line.substr(7, 2)) + std::stoi(line.substr(9, 5)) / 60000.0;
    double lon = std::stoi(line.substr(15, 3)) + std::stoi(line.substr(18, 5)) / 60000.0;
    f.lat = zor::DegreesToTangs(line[14] == 'S' ? -lat : lat);
    f.lon = zor::DegreesToTangs(line[23] == 'W' ? -lon : lon);
    // Adds the 1000 that Of() takes off again, so -0005 in the file is stored as code 995.
    f.pressAlt = static_cast<unsigned>(std::stoi(line.substr(25, 5)) + 1000);
    f.gpsAlt = static_cast<unsigned>(std::stoi(line.substr(30, 5)) + 1000);
    f.status = 0;
    f.noise = static_cast<unsigned>(fixes.size() % 100);
    fixes.push_back(f);
  }
  return fixes;
}

// Returns the path of the first .IGC file in the folder, so the folder must hold no other from an
// earlier call. The program runs inside the folder and gets a bare file name. Failures are
// recorded without stopping, and an empty path comes back if nothing was written.
std::string Convert(const TempDir& dir, const zor::ZorFile& z, const std::string& name) {
  z.WriteTo(dir / name);
  testsupport::RunOptions o;
  o.cwd = dir.path();
  RunResult r = Run({testsupport::Program("MAKE-VRN"), "-q", name}, o);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  auto names = testsupport::ListDir(dir.path());
  for (const auto& n : names)
    if (n.size() > 4 && n.substr(n.size() - 4) == ".IGC") return dir / n;
  ADD_FAILURE() << "no IGC file written";
  return {};
}

}  // namespace

TEST(MakeVrnReaders, RealisticFlightsReadCompletely) {
  NEED_SHARED_FLIGHTS("654G6NG1.IGC", "20211015.igc");
  std::string shared = testsupport::SharedFlightsDir();
  for (const char* source : {"654G6NG1.IGC", "20211015.igc"}) {
    // A new folder for each flight, since Convert takes the first .IGC file it finds.
    TempDir dir;
    std::vector<zor::Fix> fixes = FixesOf(shared + "/" + source);
    // Besides catching a source that was hardly read, this stops the test before front() and
    // back() are used on an empty list.
    ASSERT_GT(fixes.size(), 4000u) << source;
    zor::ZorFile z;
    for (const auto& f : fixes) z.AddFix(f);
    std::string igc = Convert(dir, z, "FLIGHT1.ZOR");
    Expect first = Of(fixes.front()), last = Of(fixes.back());

    Read r;
    std::string error;
    bool haveParser = ReadWithIgcParser(dir, igc, r, error);
    std::vector<std::vector<std::string>> rows;
    std::string babelError;
    bool haveBabel = ReadWithGpsbabel(igc, rows, babelError);
    if (haveParser) {
      EXPECT_EQ(r.count, fixes.size()) << source << error;
      ExpectFix(r.first, first, "igc-parser first");
      ExpectFix(r.last, last, "igc-parser last");
    }
    if (haveBabel) {
      // Must be an ASSERT, as the rows are indexed below. With 5000 fixes there are 10000 rows:
      // 4999 is the last of the pressure track and 5000 the first of the GNSS track.
      ASSERT_EQ(rows.size(), 2 * fixes.size()) << source << babelError;
      ExpectBabelRow(rows.front(), first, first.press, "gpsbabel first");
      ExpectBabelRow(rows[fixes.size() - 1], last, last.press, "gpsbabel last");
      ExpectBabelRow(rows[fixes.size()], first, first.gps, "gpsbabel first GNSS");
      ExpectBabelRow(rows.back(), last, last.gps, "gpsbabel last GNSS");
    }
    // Both demands stand behind the checks because they leave the test; placed earlier, one
    // missing reader would also drop the results of the other.
    REQUIRE_TOOL(haveParser, "node with igc-parser");
    REQUIRE_TOOL(haveBabel, "gpsbabel");
  }
}

TEST(MakeVrnReaders, FixtureFilesPassTheReaders) {
  TempDir dir;
  zor::ZorFile z = SmallFlight();
  std::string igc = Convert(dir, z, "35EQ13J1.ZOR");
  Read r;
  std::string error;
  bool haveParser = ReadWithIgcParser(dir, igc, r, error);
  REQUIRE_TOOL(haveParser, "node with igc-parser");
  EXPECT_EQ(r.count, 4u) << error;  // the invalid record is not written
  EXPECT_EQ(r.first.time, "10:00:00");
  EXPECT_EQ(r.last.time, "10:00:12");
  EXPECT_EQ(r.last.press, 0 + 500);
  // Date, manufacturer and serial of the A record, task points with
  // takeoff and landing.
  EXPECT_EQ(r.extra, "2023-05-14 VRN 0013J 4") << r.extra;
  // The glider type and the registration each under its own record code.
  EXPECT_EQ(r.glider, R"(["LS8 D-KXY","D-KXYZ"])") << r.glider;
  std::vector<std::vector<std::string>> rows;
  std::string babelError;
  bool haveBabel = ReadWithGpsbabel(igc, rows, babelError);
  REQUIRE_TOOL(haveBabel, "gpsbabel");
  // Four fixes, once in each of the two tracks.
  EXPECT_EQ(rows.size(), 8u) << babelError;
}
