// What the stand-in holds: log text from IGC files without their G
// records, the signature, the IGC text of generated flights read back by
// the IGC reader, the holdings from the shared flights and the options.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "simkit/flightgen.h"
#include "simkit/igc.h"
#include "run.h"
#include "shared_flights.h"
#include "vario-sim/options.h"

using namespace variosim;

// A record is dropped only when G is the first character of its line, so "LXXXG" stays. The kept
// lines keep their own line ends, LF or CR LF, and a last line without one is handled too: "B1"
// stays and "Glast" goes.
TEST(Logs, IgcTextLosesOnlyItsGRecords) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"AXXX\nB1\nGabc\nGdef\n", "AXXX\nB1\n"},
      {"AXXX\r\nGabc\r\nLXXXG\r\n", "AXXX\r\nLXXXG\r\n"},
      {"AXXX\nB1", "AXXX\nB1"},
      {"Glast", ""},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(LogTextFromIgc(c.in), c.out) << c.in;
}

TEST(Logs, SignatureIsThreeGRecordsOfTheText) {
  const std::string a = SignatureOf("AXKV\r\nB1\r\n"), b = SignatureOf("AXKV\r\nB2\r\n");
  // Three records of 1 + 64 + 2 characters: the G, the hex digits and CR LF, so 3 * 67 = 201. The
  // loop below walks them in steps of 67.
  ASSERT_EQ(a.size(), 201u);
  EXPECT_LE(a.size(), kMaxSignature);
  EXPECT_EQ(a, SignatureOf("AXKV\r\nB1\r\n"));
  // The texts differ in a single digit, so the signature must depend on the content and not just
  // on the length.
  EXPECT_NE(a, b);
  for (std::size_t at = 0; at < a.size(); at += 67) {
    EXPECT_EQ(a[at], 'G');
    EXPECT_EQ(a.substr(at + 65, 2), "\r\n");
    for (std::size_t i = at + 1; i < at + 65; ++i) EXPECT_TRUE(std::isxdigit(static_cast<unsigned char>(a[i]))) << i;
  }
}

TEST(Logs, GeneratedLogsAreIgcTheReaderTakes) {
  ProgramOptions o;
  o.logs = 12;
  o.fixes = 200;
  o.sameDay = true;
  std::shared_ptr<Holdings> h;
  std::string error;
  ASSERT_TRUE(BuildHoldings(o, h, error)) << error;
  ASSERT_EQ(h->logs.size(), 12u);
  for (const VarioLog& log : h->logs) {
    simkit::IgcFlight f;
    ASSERT_TRUE(simkit::ReadIgc(log.text, f, error)) << error;
    EXPECT_EQ(f.fixes.size(), 200u);
    // The directory times must be those of the first and last fix in the text, since the two are
    // sent by different commands and have to agree.
    EXPECT_EQ(ToLogTime(f.fixes.front().time), log.item.start);
    EXPECT_EQ(ToLogTime(f.fixes.back().time), log.item.end);
    EXPECT_EQ(f.pilot, "Jan Novak");
    // Element 2 of a LogTime is the day of the month.
    EXPECT_EQ(log.item.start[2], h->logs[0].item.start[2]) << "all on one day";
    EXPECT_EQ(log.item.label, "D-7400 Jan Novak");
    EXPECT_EQ(log.signature, SignatureOf(log.text));
    std::size_t lines = 0;
    for (std::size_t i = 0; i < log.text.size(); ++i)
      if (log.text[i] == '\n') {
        ++lines;
        // Testing i > 0 first keeps the index from going below zero if the text began with a line
        // feed.
        ASSERT_TRUE(i > 0 && log.text[i - 1] == '\r') << "CR LF line ends";
      }
    EXPECT_EQ(lines, 9u + 200u);  // A and eight H records, then the fixes
    EXPECT_EQ(log.text.rfind("AXKVK74", 0), 0u);
  }
  // Another seed, other flights; the same seed, the same bytes.
  std::shared_ptr<Holdings> again, other;
  ASSERT_TRUE(BuildHoldings(o, again, error));
  o.seed = 2;
  ASSERT_TRUE(BuildHoldings(o, other, error));
  EXPECT_EQ(again->logs[3].text, h->logs[3].text);
  EXPECT_NE(other->logs[3].text, h->logs[3].text);
}

TEST(Logs, BRecordFields) {
  // In the first case 0.125 degrees is 7.5 minutes, written 00007500W, and the codes 1188 and 1200
  // become 00188 and 00200. Minutes are rounded to thousandths: 0.3456789 degrees is 20.7407
  // minutes, written 20741. A code below 1000 gives a negative altitude, 958 becoming -0042.
  // Status 128 turns the A into V, while status 4 leaves it.
  const struct {
    double lat, lon;
    std::uint16_t press, gnss, status;
    const char* line;
  } cases[] = {
      // Positions as DDMMmmm and DDDMMmmm worked out by hand; altitudes in
      // metres from their codes (metres + 1000).
      {51.5, -0.125, 1188, 1200, 0, "B1205075130000N00007500WA0018800200"},
      {-0.5, -179.99999, 958, 1000, 128, "B1205070030000S17959999WV-004200000"},
      {12.3456789, 7.0008333, 4500, 65535, 4, "B1205071220741N00700050EA0350064535"},
  };
  for (const auto& c : cases) {
    simkit::Fix f;
    f.time = simkit::ToEpoch({2024, 5, 3, 12, 5, 7});
    f.latitude = c.lat;
    f.longitude = c.lon;
    f.altitude = c.press;
    f.elevation = c.gnss;
    f.statusFlag = c.status;
    const std::string text = IgcTextOf({f}, IgcHeader{"K74"});
    // The date is written day, month, year, so 3 May 2024 becomes 030524.
    EXPECT_NE(text.find("\r\nHFDTE030524\r\n"), std::string::npos);
    const std::size_t b = text.find("\r\nB");
    ASSERT_NE(b, std::string::npos);
    const std::string want = c.line;
    // The only fix is the last line. b points at the CR before it, so the text starts at b + 2,
    // and taking 4 off the length leaves out that line end and the final one.
    EXPECT_EQ(text.substr(b + 2, text.size() - b - 4), want);
  }
}

// gpsbabel, a third-party IGC reader, takes the generated text: every fix,
// its position, pressure altitude and time.
TEST(Logs, GeneratedLogsReadByGpsbabel) {
  std::string babel;
  for (const char* dir : {"/usr/bin", "/usr/local/bin"})
    if (std::filesystem::exists(std::string(dir) + "/gpsbabel")) babel = std::string(dir) + "/gpsbabel";
  if (babel.empty()) {
    // A missing program fails the test only where the tools are required; elsewhere the test is
    // skipped.
    if (testsupport::ToolsRequired()) FAIL() << "gpsbabel missing";
    GTEST_SKIP() << "gpsbabel missing";
  }
  // The fixed seed gives the same flight on each run.
  simkit::Rng rng(7);
  const simkit::Site& site = simkit::Sites()[3];  // south and east
  const std::vector<simkit::Fix> fixes =
      simkit::GenerateFlight(rng, site, simkit::ToEpoch({2025, 1, 9, 22, 30, 0}), 300, 2);
  testsupport::TempDir dir;
  testsupport::WriteFile(dir / "g.igc", IgcTextOf(fixes, IgcHeader{"K74"}));
  const auto r = testsupport::Run({babel, "-t", "-i", "igc", "-f", dir / "g.igc", "-o", "unicsv,utc=0", "-F", "-"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  std::istringstream in(r.out);
  std::string line;
  std::vector<std::string> rows;
  std::getline(in, line);  // the column names
  while (std::getline(in, line)) rows.push_back(line);
  // The reader returns each fix twice, once for each altitude. The pressure track comes first, so
  // rows[i] for i below fixes.size() belongs to fixes[i].
  ASSERT_EQ(rows.size(), 2 * fixes.size()) << "a pressure and a GNSS track";
  // Looks at the first, a middle and the last fix, so that a shift or a lost row would show.
  for (const std::size_t i : {std::size_t{0}, std::size_t{150}, fixes.size() - 1}) {
    double lat = 0, lon = 0, alt = 0;
    int no = 0, y = 0, mo = 0, d = 0, h = 0, mi = 0, sec = 0;
    ASSERT_EQ(std::sscanf(rows[i].c_str(), "%d,%lf,%lf,%lf,%d/%d/%d,%d:%d:%d", &no, &lat, &lon, &alt, &y, &mo, &d, &h,
                          &mi, &sec),
              10)
        << rows[i];
    const simkit::Fix& f = fixes[i];
    // The text holds thousandths of a minute, 1/60000 of a degree, so rounding can move a position
    // by half of that. The extra 1e-6 allows for the decimals in the printed table.
    EXPECT_NEAR(lat, f.latitude, 0.5 / 60000 + 1e-6) << i;
    EXPECT_NEAR(lon, f.longitude, 0.5 / 60000 + 1e-6) << i;
    // The stored code is metres + 1000, so 1000 is taken off before comparing.
    EXPECT_NEAR(alt, static_cast<double>(f.altitude) - 1000, 0.01) << i;
    const simkit::CivilTime t = simkit::FromEpoch(f.time);
    EXPECT_EQ(h * 3600 + mi * 60 + sec, t.hour * 3600 + t.minute * 60 + t.second) << i;
  }
}

TEST(Logs, SharedFlightsAsLogs) {
  NEED_SHARED_FLIGHTS("1G_77fv6m71.igc", "20180427.igc");
  const std::string dir = testsupport::SharedFlightsDir();
  ProgramOptions o;
  o.igc = {dir + "/1G_77fv6m71.igc", dir + "/20180427.igc"};
  // Label numbers count from 1: labels[2] replaces the label of logs[1], while logs[0] gets its
  // label from its file.
  o.labels[2] = "\x1b[2J";
  std::shared_ptr<Holdings> h;
  std::string error;
  ASSERT_TRUE(BuildHoldings(o, h, error)) << error;
  ASSERT_EQ(h->logs.size(), 2u);
  const std::string file = testsupport::ReadFile(o.igc[0]);
  EXPECT_EQ(h->logs[0].text, LogTextFromIgc(file));
  EXPECT_EQ(h->logs[0].text.find("\nG"), std::string::npos);
  EXPECT_EQ(h->logs[0].item.start, (LogTime{17, 7, 15, 10, 18, 26}));
  EXPECT_EQ(h->logs[0].item.label, "D-2019 Florian Graf");
  EXPECT_EQ(h->logs[1].text, testsupport::ReadFile(o.igc[1])) << "no G records: all of it";
  EXPECT_EQ(h->logs[1].item.label, "\x1b[2J");
  o.igc = {dir + "/no-such-file.igc"};
  EXPECT_FALSE(BuildHoldings(o, h, error));
  // The message has to name the file that could not be read.
  EXPECT_NE(error.find("no-such-file"), std::string::npos);
}

TEST(Logs, CommandLine) {
  ProgramOptions o;
  std::string error;
  // The doubled backslashes put the escapes into the arguments as plain text, "\x01" being four
  // characters, and the parser turns them into bytes. The last two faults show both forms,
  // "--fault" with a separate value and "--fault=" in one argument.
  ASSERT_TRUE(ParseOptions({"--no-pace",
                            "--logs",
                            "64",
                            "--serial",
                            "A/\\x01",
                            "--version",
                            "\\x1b[31m",
                            "--label",
                            "3:Hi\\r\\n",
                            "--signature",
                            "1:G\\x00\\r\\n",
                            "--time",
                            "2:031007093000,031008001500",
                            "--block-size",
                            "2036",
                            "--replug-logs",
                            "1",
                            "--fault",
                            "bad-sum:2",
                            "--fault=type:4"},
                           o, error))
      << error;
  EXPECT_FALSE(o.pace);
  EXPECT_EQ(o.logs, 64);
  EXPECT_EQ(o.serial, "A/\x01");
  EXPECT_EQ(o.version, "\x1b[31m");
  EXPECT_EQ(o.labels[3], "Hi\r\n");
  // A time is twelve digits, two each for year, month, day, hour, minute and second. The end here,
  // 031008001500, lies past midnight on the following day.
  EXPECT_EQ(o.times[2].first, (LogTime{3, 10, 7, 9, 30, 0}));
  EXPECT_EQ(o.times[2].second, (LogTime{3, 10, 8, 0, 15, 0}));
  EXPECT_EQ(o.blockSize, 2036u);
  EXPECT_EQ(o.replugLogs, 1);
  EXPECT_EQ(o.faults.badSum.count(2), 1u);
  EXPECT_EQ(o.faults.type, 4);
  std::shared_ptr<Holdings> h;
  o.fixes = 20;
  ASSERT_TRUE(BuildHoldings(o, h, error));
  // The command line counts logs from 1, so "2:" reaches logs[1] and "3:" reaches logs[2].
  EXPECT_EQ(h->logs[1].item.start, (LogTime{3, 10, 7, 9, 30, 0}));
  EXPECT_EQ(h->logs[2].item.label, "Hi\r\n");
  // The length is given because the zero byte would otherwise end the string after the G.
  EXPECT_EQ(h->logs[0].signature, std::string("G\0\r\n", 4));
  // A log without a signature option keeps the one computed from its text.
  EXPECT_EQ(h->logs[1].signature, SignatureOf(h->logs[1].text));
  EXPECT_EQ(h->serial, "A/\x01");

  // Several cases go just over a limit: 65 logs where 64 pass, a serial of 4 characters for a
  // field of 3, a version of 7 for 6, a label of 25 for 24 and a signature of 208 for 207. The
  // time has a start of ten digits instead of twelve, and label 0 lies below the first log.
  const std::vector<std::vector<std::string>> bad = {
      {"--logs", "65"},
      {"--serial", "ABCD"},
      {"--version", "1234567"},
      {"--label", "0:x"},
      {"--label", "1:" + std::string(25, 'x')},
      {"--time", "1:0310070930,031008001500"},
      {"--signature", "1:" + std::string(208, 'G')},
      {"--block-size", "0"},
      {"--fault", "loud"},
      {"--logs"},
      {"stray"},
      {"--what", "1"},
  };
  for (const auto& args : bad) {
    // Fresh options for each case, so that nothing set by one rejected command line carries over
    // to the next.
    ProgramOptions p;
    EXPECT_FALSE(ParseOptions(args, p, error)) << args[0];
  }
}
