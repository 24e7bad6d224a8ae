// Real flights through the whole chain: each IGC file of the shared flights
// is loaded into the stand-in recorder, downloaded by PULL-VRN and turned
// back into an IGC file by MAKE-VRN. Every B record of the result must carry
// its source fix's time, altitudes and validity, and its position within the
// recorder's quantisation (360 / 2^24 degrees, then cut to a thousandth of a
// minute). igc-parser and gpsbabel must read the result.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "run.h"
#include "shared_flights.h"
#include "simrun.h"

namespace {

using namespace testsupport;

struct BRecord {
  std::string time;       // HHMMSS
  long lat = 0, lon = 0;  // signed thousandths of a minute
  char validity = 0;
  int press = 0, gps = 0;
  std::string line;
};

bool ParseB(const std::string& raw, BRecord& b) {
  std::string line = raw;
  if (!line.empty() && line.back() == '\r') line.pop_back();
  if (line.size() < 35 || line[0] != 'B') return false;
  auto num = [&](std::size_t at, std::size_t n) { return std::stol(line.substr(at, n)); };
  for (std::size_t i : {1u, 7u, 15u, 26u, 31u})
    if (!std::isdigit(static_cast<unsigned char>(line[i]))) return false;
  b.time = line.substr(1, 6);
  b.lat = num(7, 2) * 60000 + num(9, 5);
  if (line[14] == 'S') b.lat = -b.lat;
  b.lon = num(15, 3) * 60000 + num(18, 5);
  if (line[23] == 'W') b.lon = -b.lon;
  b.validity = line[24];
  b.press = static_cast<int>(num(25, 5));
  b.gps = static_cast<int>(num(30, 5));
  b.line = line;
  return true;
}

std::vector<BRecord> BRecords(const std::string& text) {
  std::vector<BRecord> out;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    BRecord b;
    if (ParseB(line, b)) out.push_back(b);
  }
  return out;
}

// The positions a source value can come back as: the recorder keeps the
// nearest 1/2^24 of a circle or one next to it, the writer cuts to a
// thousandth of a minute.
bool WithinQuantisation(long source, long result) {
  const double quantum = 360.0 / 16777216.0 * 60000.0;  // in thousandths of a minute
  if ((source < 0) != (result < 0) && std::labs(source) > 2 && std::labs(result) > 2) return false;
  double a = static_cast<double>(std::labs(source));
  long low = static_cast<long>(std::floor(a - quantum)), high = static_cast<long>(std::floor(a + quantum));
  long r = std::labs(result);
  return r >= std::max(0L, low) && r <= high;
}

std::string FindTool(const std::string& name) {
  for (const char* dir : {"/usr/bin", "/usr/local/bin", "/bin"}) {
    std::string p = std::string(dir) + "/" + name;
    if (FileExists(p)) return p;
  }
  return "";
}

class PullVrnFlights : public testing::TestWithParam<std::string> {};

TEST_P(PullVrnFlights, RoundTripKeepsEveryFix) {
  NEED_SHARED_FLIGHTS(GetParam());
  std::string source = SharedFlightsDir() + "/" + GetParam();
  RecorderSim sim({"--igc", source, "--no-pace"});
  ASSERT_TRUE(sim.ok()) << sim.Errors();
  TempDir dir;
  RunResult r = testsupport::Run({Program("PULL-VRN")}, sim.Options(dir.path()));
  ASSERT_FALSE(r.timedOut);
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  std::vector<std::string> igcs;
  for (const auto& n : ListDir(dir.path()))
    if (n.size() > 4 && (n.substr(n.size() - 4) == ".IGC" || n.substr(n.size() - 4) == ".igc")) igcs.push_back(n);
  ASSERT_EQ(igcs.size(), 1u) << testing::PrintToString(ListDir(dir.path()));
  std::string igcPath = dir / igcs[0];

  auto want = BRecords(ReadFile(source));
  auto got = BRecords(ReadFile(igcPath));
  ASSERT_FALSE(want.empty());
  ASSERT_EQ(got.size(), want.size());
  int bad = 0;
  for (std::size_t i = 0; i < got.size() && bad < 5; ++i) {
    const BRecord &g = got[i], &w = want[i];
    bool same = g.time == w.time && g.validity == w.validity && g.press == w.press && g.gps == w.gps &&
                WithinQuantisation(w.lat, g.lat) && WithinQuantisation(w.lon, g.lon);
    if (!same) {
      ++bad;
      ADD_FAILURE() << "fix " << i << "\n  source: " << w.line << "\n  result: " << g.line;
    }
  }

  // Third-party readers take the file as a whole.
  std::string node = FindTool("node");
  std::string modules = std::string(VRN_NODE_DIR) + "/node_modules";
  if (!node.empty() && std::filesystem::exists(modules + "/igc-parser")) {
    WriteFile(dir / "read.js",
              "const p = require('igc-parser'); const fs = require('fs');\n"
              "const r = p.parse(fs.readFileSync(process.argv[2], 'utf8'));\n"
              "console.log(r.fixes.length);\n");
    RunOptions o;
    o.env["NODE_PATH"] = modules;
    RunResult n = testsupport::Run({node, dir / "read.js", igcPath}, o);
    EXPECT_EQ(n.exitCode, 0) << n.err;
    EXPECT_EQ(std::atol(n.out.c_str()), static_cast<long>(got.size())) << n.out << n.err;
  } else if (ToolsRequired()) {
    ADD_FAILURE() << "igc-parser is missing";
  }
  std::string babel = FindTool("gpsbabel");
  if (!babel.empty()) {
    RunResult b = testsupport::Run({babel, "-t", "-i", "igc", "-f", igcPath, "-o", "unicsv,utc=0", "-F", "-"});
    EXPECT_EQ(b.exitCode, 0) << b.err;
    long rows = std::count(b.out.begin(), b.out.end(), '\n') - 1;
    EXPECT_GE(rows, static_cast<long>(got.size())) << b.err;
  } else if (ToolsRequired()) {
    ADD_FAILURE() << "gpsbabel is missing";
  }
}

INSTANTIATE_TEST_SUITE_P(Shared, PullVrnFlights,
                         testing::Values("1G_77fv6m71.igc", "2016-11-08-xcs-aaa-02.igc", "20180427.igc",
                                         "20211015.igc", "654G6NG1.IGC"),
                         [](const testing::TestParamInfo<std::string>& p) {
                           std::string n;
                           for (char c : p.param)
                             if (std::isalnum(static_cast<unsigned char>(c))) n += c;
                           return n;
                         });

}  // namespace
