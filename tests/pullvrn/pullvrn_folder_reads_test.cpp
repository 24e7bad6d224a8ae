// PULL-VRN reads its log folder's listing at most once for a run of
// several logs, end to end against the stand-in recorder (strace counts
// the reads), and the listing it keeps finds the names that exist only in
// another case as the folder itself would.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "folderreads.h"
#include "run.h"
#include "simrun.h"

namespace {

using namespace testsupport;

struct ReadsCase {
  std::string name;
  std::vector<std::string> args;             // after the program's name; run in the test's folder
  std::string folder;                        // the log folder, inside the test's folder ("" itself)
  std::map<std::string, std::string> there;  // files in the log folder before the run
  std::vector<std::string> after;            // every file in the log folder after it
};

std::ostream& operator<<(std::ostream& o, const ReadsCase& c) { return o << c.name; }

class PullVrnFolderReads : public testing::TestWithParam<ReadsCase> {};

TEST_P(PullVrnFolderReads, LogFolderReadAtMostOnceForThreeLogs) {
  const ReadsCase& c = GetParam();
  if (const std::string why = StraceMissing(); !why.empty()) {
    if (ToolsRequired()) FAIL() << why;
    GTEST_SKIP() << why;
  }
  RecorderSim sim({"--logs", "3", "--no-pace", "--fixes", "100"});
  ASSERT_TRUE(sim.ok()) << sim.Errors();
  TempDir dir;
  const std::string folder = c.folder.empty() ? dir.path() : dir / c.folder;
  std::filesystem::create_directories(folder);
  for (const auto& [name, bytes] : c.there) WriteFile(folder + "/" + name, bytes);
  std::vector<std::string> argv{Program("PULL-VRN")};
  argv.insert(argv.end(), c.args.begin(), c.args.end());
  const CountedRun r = RunCountingFolderReads(argv, sim.Options(dir.path()), folder);
  SCOPED_TRACE("screen:\n" + r.run.out + "\nstderr:\n" + r.run.err);
  EXPECT_EQ(r.run.exitCode, 0);
  EXPECT_EQ(ListDir(folder), c.after);
  for (const auto& [name, bytes] : c.there) EXPECT_EQ(ReadFile(folder + "/" + name), bytes) << name;
  EXPECT_LE(r.folderReads, 1) << "listings of " << folder << " read";
}

INSTANTIATE_TEST_SUITE_P(
    Runs, PullVrnFolderReads,
    testing::Values(
        // MAKE-VRN reads the folder in a process of its own, not counted.
        ReadsCase{"NewNamesInAFolderThenConverted",
                  {"3", "-dlogs"},
                  "logs",
                  {},
                  {"67JQ13J1.IGC", "67JQ13J1.ZOR", "67KQ13J1.IGC", "67KQ13J1.ZOR", "67MQ13J1.IGC", "67MQ13J1.ZOR"}},
        ReadsCase{"NewNamesInTheCurrentDirectory", {"3", "-n"}, "", {}, {"67JQ13J1.ZOR", "67KQ13J1.ZOR", "67MQ13J1.ZOR"}},
        // A file of the first log's name in lower case holds no log of
        // this recorder: it stays, and the log takes the next name.
        ReadsCase{"NameTakenInLowerCase",
                  {"3", "-n", "-dlogs"},
                  "logs",
                  {{"67jq13j1.zor", "not a log file\r\n"}},
                  {"67JQ13J2.ZOR", "67KQ13J1.ZOR", "67MQ13J1.ZOR", "67jq13j1.zor"}}),
    [](const testing::TestParamInfo<ReadsCase>& p) { return p.param.name; });

}  // namespace
