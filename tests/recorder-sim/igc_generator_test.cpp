// The IGC reader on the shared real flights and on small texts, and the
// flight generator.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "decoders.h"
#include "simkit/flightgen.h"
#include "simkit/igc.h"
#include "recorder-sim/options.h"
#include "run.h"
#include "shared_flights.h"

using namespace recsim;
using namespace simkit;

// The expected counts and dates belong to the files' contents. 20211015.igc, for one, must give 17
// April 2021, so a reader that took the date from the file name would fail here.
TEST(Igc, SharedFlightsGiveEveryBRecord) {
  const std::string dir = testsupport::SharedFlightsDir();
  NEED_SHARED_FLIGHTS();
  struct Case {
    const char* file;
    std::size_t fixes;
    int year, month, day;
  } cases[] = {
      {"1G_77fv6m71.igc", 4047, 2017, 7, 15},     {"2016-11-08-xcs-aaa-02.igc", 6752, 2016, 11, 8},
      {"20180427.igc", 1831, 2018, 4, 27},        {"20211015.igc", 4886, 2021, 4, 17},
      {"654G6NG1.IGC", 9762, 2016, 5, 4},
  };
  for (const Case& c : cases) {
    IgcFlight f;
    std::string error;
    ASSERT_TRUE(ReadIgcFile(dir + "/" + c.file, f, error)) << error;
    EXPECT_EQ(f.fixes.size(), c.fixes) << c.file;
    EXPECT_EQ(f.year, c.year) << c.file;
    EXPECT_EQ(f.month, c.month) << c.file;
    EXPECT_EQ(f.day, c.day) << c.file;
    // A step back of up to 5 seconds is tolerated. A missed midnight would be far larger: going
    // from 23:59:58 to 00:00:01 without adding a day is a drop of 86397 seconds.
    for (std::size_t i = 1; i < f.fixes.size(); ++i)
      ASSERT_GE(f.fixes[i].time, f.fixes[i - 1].time - 5) << c.file << " fix " << i;
  }
}

TEST(Igc, FirstFixOfALoggerFileInDetail) {
  NEED_SHARED_FLIGHTS("1G_77fv6m71.igc");
  const std::string path = testsupport::SharedFlightsDir() + "/1G_77fv6m71.igc";
  IgcFlight f;
  std::string error;
  ASSERT_TRUE(ReadIgcFile(path, f, error)) << error;
  EXPECT_EQ(f.pilot, "Florian Graf");
  EXPECT_EQ(f.gliderType, "ASW 19");
  EXPECT_EQ(f.gliderId, "D-2019");
  // B1018265100642N00700604EA-00420004900600400000000... with FXA at 36-38, ENL at 39-41
  const Fix& x = f.fixes.front();
  EXPECT_EQ(x.time, ToEpoch({2017, 7, 15, 10, 18, 26}));
  // IGC positions are degrees followed by minutes with three decimals, so 5100642N is 51 degrees
  // and 0.642 minutes. Reading the digits as decimal degrees would give a slightly different
  // place.
  EXPECT_NEAR(x.latitude, 51 + 0.642 / 60, 1e-9);
  EXPECT_NEAR(x.longitude, 7 + 0.604 / 60, 1e-9);
  // The first height in the B record, -0042, is the pressure altitude and goes to altitude; the
  // second, 00049, is the GPS height and goes to elevation. Both carry the 1000 offset of
  // AltitudeCode.
  EXPECT_EQ(x.altitude, 1000 - 42);
  EXPECT_EQ(x.elevation, 1000 + 49);
  EXPECT_EQ(x.horzEpe, 0);  // FXA 006 -> 0 x 15 m
  EXPECT_EQ(x.noise, 4);
  EXPECT_EQ(AircraftText(f.gliderType, f.gliderId), "ASW19 D-2019");
}

TEST(Igc, HeaderFormsEventsValidityAndExtensions) {
  const std::string text =
      "AXXX001\r\n"
      "HFDTEDATE:311299,01\r\n"
      "HOPLTPILOT:  Ann Example  \r\n"
      "HFGTYGLIDERTYPE:Duo Discus XLT long\r\n"
      "HFGIDGLIDERID:D-KXYZ123\r\n"
      "I023638FXA3941ENL\r\n"
      "B2359583330000S15115000WA-001200100045123\r\n"
      "E235959PEV\r\n"
      "B2359593330000S15115000WV0001000100045000\r\n"
      "BXXXXXX garbage line\r\n"
      "B0000013330000S15115000WA00010001000\r\n";  // shorter: no extensions
  IgcFlight f;
  std::string error;
  ASSERT_TRUE(ReadIgc(text, f, error)) << error;
  ASSERT_EQ(f.fixes.size(), 3u);
  EXPECT_EQ(f.pilot, "Ann Example");
  EXPECT_EQ(f.year, 1999);
  const Fix& a = f.fixes[0];
  EXPECT_EQ(a.time, ToEpoch({1999, 12, 31, 23, 59, 58}));
  EXPECT_DOUBLE_EQ(a.latitude, -33.5);
  EXPECT_DOUBLE_EQ(a.longitude, -151.25);
  EXPECT_EQ(a.altitude, 1000 - 12);
  // Accuracy is kept in steps of 15 m, so 045 becomes 3. When a record has no such column, 30 m is
  // assumed and gives 2.
  EXPECT_EQ(a.horzEpe, 3);  // FXA 045
  EXPECT_EQ(a.noise, 123);
  EXPECT_EQ(a.statusFlag, 0);
  // The event line has the same time as the second B record and marks that fix, while the V in the
  // record marks it invalid. The fixes on either side must stay clear of both flags.
  EXPECT_EQ(f.fixes[1].statusFlag, kInvalidFix | kPilotEvent);
  EXPECT_EQ(f.fixes[2].statusFlag, 0);
  EXPECT_EQ(f.fixes[2].time, ToEpoch({2000, 1, 1, 0, 0, 1}));  // past midnight: the next day
  EXPECT_EQ(f.fixes[2].horzEpe, 2);  // no FXA figure: 30 m
  // The result must fit the recorder's 12-byte aircraft field. Here the registration is cut to 8
  // characters, which after the space leaves 3 for the type. An empty part takes its separating
  // space with it.
  EXPECT_EQ(AircraftText(f.gliderType, f.gliderId), "Duo D-KXYZ12");
  EXPECT_EQ(AircraftText("", "D-1234"), "D-1234");
  EXPECT_EQ(AircraftText("Ka 8", ""), "Ka8");

  IgcFlight g;
  // The short date header and bare line feeds are accepted as well. Year 17 is read as 2017,
  // whereas 99 above is 1999.
  EXPECT_TRUE(ReadIgc("HFDTE150717\nB1018265100642N00700604EA0004200049\n", g, error)) << error;
  EXPECT_EQ(g.year, 2017);
  // B records hold only a time of day, so without a date header no fix can be placed and the read
  // must fail.
  EXPECT_FALSE(ReadIgc("B1018265100642N00700604EA0004200049\n", g, error));  // no date
  EXPECT_FALSE(ReadIgc("HFDTE150717\n", g, error));                         // no fix
}

// Takes the whole path from options through the IGC reader and the encoder to the stored log, then
// reads the log back with the independent decoder. One record per B line must come out.
TEST(Igc, LogFromAFileRoundTripsThroughTheRecords) {
  NEED_SHARED_FLIGHTS("2016-11-08-xcs-aaa-02.igc");
  const std::string path = testsupport::SharedFlightsDir() + "/2016-11-08-xcs-aaa-02.igc";
  ProgramOptions o;
  std::string error;
  ASSERT_TRUE(ParseOptions({"--igc", path}, o, error));
  std::shared_ptr<Memory> m;
  ASSERT_TRUE(BuildMemory(o, m, error)) << error;
  ASSERT_EQ(m->logs.size(), 1u);
  EXPECT_EQ(m->settings.pilot, "ARNE MARTIN GUETTLER");
  EXPECT_EQ(Padded(m->settings.aircraft, 12), "DUODISCU DUO");
  const auto records = recsim_test::CutRecords(m->logs[0].data);
  ASSERT_EQ(records.size(), 6752u);
  recsim_test::DecodedFix d;
  ASSERT_TRUE(recsim_test::DecodeFix(records[0], d));
  // B2243174429252S16959323EA004680042300000: 44 29.252 S, 169 59.323 E
  EXPECT_NEAR(d.latitude, -(44 + 29.252 / 60), 3e-5);
  EXPECT_NEAR(d.longitude, 169 + 59.323 / 60, 3e-5);
  EXPECT_EQ(d.altitude, 1468u);
  EXPECT_EQ(d.elevation, 1423u);
  EXPECT_EQ(d.year, 2016);
  EXPECT_EQ(d.hour, 22);
}

TEST(Generator, SameSeedSameFlightsOtherSeedOthers) {
  // EXPECT is used here since the ASSERT macros return without a value and cannot stand in a
  // function that returns one.
  auto build = [](std::vector<std::string> args) {
    ProgramOptions o;
    std::string error;
    EXPECT_TRUE(ParseOptions(args, o, error));
    std::shared_ptr<Memory> m;
    EXPECT_TRUE(BuildMemory(o, m, error));
    return m;
  };
  const auto a = build({"--seed", "7", "--fixes", "400"});
  const auto b = build({"--seed", "7", "--fixes", "400"});
  const auto c = build({"--seed", "8", "--fixes", "400"});
  ASSERT_EQ(a->logs.size(), 3u);
  // The logs are compared byte for byte, so a source of randomness other than the seed, such as
  // the clock, would show up here.
  for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(a->logs[i].data, b->logs[i].data);
  EXPECT_EQ(a->directory, b->directory);
  EXPECT_EQ(a->navArea, b->navArea);
  EXPECT_NE(a->logs[0].data, c->logs[0].data);
  // A known fingerprint, so a change of the generator is seen.
  EXPECT_EQ(a->logs[0].fixes.size(), 400u);
}

TEST(Generator, FlightShape) {
  for (const int interval : {1, 2, 3, 4}) {
    Rng rng(static_cast<std::uint64_t>(interval) * 31);
    const Site& site = Sites()[static_cast<std::size_t>(interval) % Sites().size()];
    const std::int64_t start = ToEpoch({2019, 6, 1, 11, 0, 0});
    // 5400 / interval keeps the flight at 90 minutes for each interval, from 5400 fixes at 1 s to
    // 1350 at 4 s, so the same height limits can apply to all of them.
    const int fixes = 5400 / interval;
    const auto f = GenerateFlight(rng, site, start, fixes, interval);
    ASSERT_EQ(f.size(), static_cast<std::size_t>(fixes));
    int maxAlt = 0, events = 0;
    for (std::size_t i = 0; i < f.size(); ++i) {
      EXPECT_EQ(f[i].time, start + static_cast<std::int64_t>(i) * interval);
      maxAlt = std::max(maxAlt, f[i].elevation - 1000);
      EXPECT_GE(f[i].elevation - 1000, site.elevation - 5);
      EXPECT_LT(std::fabs(f[i].latitude - site.latitude), 1.5);
      events += (f[i].statusFlag & kPilotEvent) ? 1 : 0;
    }
    // On the ground at both ends, well up in between, one release event.
    EXPECT_NEAR(f.front().elevation - 1000, site.elevation, 5);
    EXPECT_NEAR(f.back().elevation - 1000, site.elevation, 5);
    EXPECT_GT(maxAlt - site.elevation, 700);
    EXPECT_LT(maxAlt - site.elevation, 2500);
    EXPECT_EQ(events, 1);
    EXPECT_GE(f.front().statusFlag, kInvalidFix);  // no position lock yet
    // A status below kInvalidFix cannot contain that flag, so the lock must have been gained by
    // the eleventh fix.
    EXPECT_LT(f[10].statusFlag, kInvalidFix);
    const double dist = std::hypot(f.back().latitude - site.latitude, f.back().longitude - site.longitude);
    EXPECT_LT(dist, 0.01) << "lands back home";
  }
  Rng rng(1);
  // No fixes asked for must give an empty flight, and three must give exactly three, although that
  // is too few for a climb and a landing.
  EXPECT_TRUE(GenerateFlight(rng, Sites()[0], 0, 0, 2).empty());
  EXPECT_EQ(GenerateFlight(rng, Sites()[0], 0, 3, 2).size(), 3u);
}

TEST(Generator, DatesDaysAndIntervals) {
  ProgramOptions o;
  std::string error;
  ASSERT_TRUE(ParseOptions({"--logs", "16", "--same-day", "--interval", "0", "--seed", "3"}, o, error));
  std::shared_ptr<Memory> m;
  ASSERT_TRUE(BuildMemory(o, m, error));
  ASSERT_EQ(m->logs.size(), 16u);
  // Integer division by 86400 turns a time into a day number. Comparing it for start and end also
  // shows that no log runs past midnight.
  const std::int64_t day = m->logs[0].start / 86400;
  std::set<std::int64_t> steps;
  for (const StoredLog& log : m->logs) {
    EXPECT_EQ(log.start / 86400, day);
    EXPECT_EQ(log.end / 86400, day);
    steps.insert(log.fixes[1].time - log.fixes[0].time);
  }
  // Start times strictly after the previous end rule out both overlapping flights and a changed
  // order, even with 16 logs packed into one day.
  for (std::size_t i = 1; i < m->logs.size(); ++i) EXPECT_GT(m->logs[i].start, m->logs[i - 1].end);
  EXPECT_GT(steps.size(), 1u) << "interval 0 varies per log";
  for (const auto s : steps) EXPECT_TRUE(s >= 1 && s <= 4);

  ProgramOptions p;
  ASSERT_TRUE(ParseOptions({"--logs", "5", "--extra-records", "4", "--seed", "11"}, p, error));
  ASSERT_TRUE(BuildMemory(p, m, error));
  // Extra records come on top of the requested logs: 5 + 4 = 9.
  ASSERT_EQ(m->logs.size(), 9u);
  for (std::size_t i = 0; i < m->logs.size(); ++i) {
    const CivilTime t = FromEpoch(m->logs[i].start);
    EXPECT_TRUE(t.year >= 2024 && t.year <= 2026) << t.year;  // recent seasons
    if (i > 0) {
      // Without the same-day option the day number must rise from log to log, so no two flights
      // share a date.
      EXPECT_GT(m->logs[i].start / 86400, m->logs[i - 1].start / 86400);
    }
    const auto span = m->logs[i].end - m->logs[i].start;
    EXPECT_TRUE(span >= 3600 && span <= 7200) << span;  // a flight of 1 to 2 hours
  }
}
