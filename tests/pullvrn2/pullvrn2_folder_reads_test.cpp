// PULLVRN2 -q reads its output folder's listing at most once for the
// lookups of a run of several logs, end to end against the stand-in
// variometer (strace counts the reads). With -o the run makes no directory
// search of its own, so every read counted is a lookup; a file that exists
// only in another case is replaced in place, not joined by a second one.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "folderreads.h"
#include "run.h"
#include "variorun.h"

namespace {

using namespace testsupport;

struct ReadsCase {
  std::string name;
  std::map<std::string, std::string> there;  // files in the output folder before the run
  std::vector<std::string> after;            // every file there after it
};

std::ostream& operator<<(std::ostream& o, const ReadsCase& c) { return o << c.name; }

class Pullvrn2FolderReads : public testing::TestWithParam<ReadsCase> {};

TEST_P(Pullvrn2FolderReads, OutputFolderReadAtMostOnceForThreeLogs) {
  const ReadsCase& c = GetParam();
  if (const std::string why = StraceMissing(); !why.empty()) {
    if (ToolsRequired()) FAIL() << why;
    GTEST_SKIP() << why;
  }
  VarioSim sim({"--logs", "3", "--no-pace", "--fixes", "100"});
  ASSERT_TRUE(sim.ok()) << sim.Errors();
  TempDir dir;
  const std::string folder = dir / "flights";
  std::filesystem::create_directories(folder);
  for (const auto& [name, bytes] : c.there) WriteFile(folder + "/" + name, bytes);
  const CountedRun r =
      RunCountingFolderReads({Program("PULLVRN2"), "-q", "-o", "-dflights"}, sim.Options(dir.path()), folder);
  SCOPED_TRACE("stdout:\n" + r.run.out + "\nstderr:\n" + r.run.err);
  EXPECT_EQ(r.run.exitCode, 0);
  EXPECT_EQ(ListDir(folder), c.after);
  for (const std::string& name : c.after) {
    const std::string text = ReadFile(folder + "/" + name);
    EXPECT_EQ(text.rfind("AXKV", 0), 0u) << name << " is no log of the variometer: " << text.substr(0, 40);
  }
  EXPECT_LE(r.folderReads, 1) << "listings of " << folder << " read";
}

INSTANTIATE_TEST_SUITE_P(
    Runs, Pullvrn2FolderReads,
    testing::Values(ReadsCase{"NewNames", {}, {"67JQK741.IGC", "67MQK741.IGC", "67OQK741.IGC"}},
                    ReadsCase{"OneNameThereInLowerCase",
                              {{"67mqk741.igc", "an older file\r\n"}},
                              {"67JQK741.IGC", "67OQK741.IGC", "67mqk741.igc"}}),
    [](const testing::TestParamInfo<ReadsCase>& p) { return p.param.name; });

}  // namespace
