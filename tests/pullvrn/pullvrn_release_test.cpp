// PULL-VRN against the stand-in recorder when a run fails or is cut short:
// a log file kept incomplete is fetched again by the next run, and every
// way a run ends releases the recorder and leaves no child behind.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "run.h"
#include "simrun.h"

namespace {

using namespace testsupport;

std::vector<std::string> WithExtension(const std::string& dir, const std::string& ext) {
  std::vector<std::string> out;
  for (const auto& n : ListDir(dir))
    if (n.size() > ext.size() && n.compare(n.size() - ext.size(), ext.size(), ext) == 0) out.push_back(n);
  return out;
}

// The adapter pulled while the navpoint area is read and plugged in again a
// second later: the last attempt's file is kept, incomplete. The next run
// lists the log as available (not as on disk), fetches it again and puts
// the whole file in its place.
TEST(PullVrnKeptFile, IncompleteFileIsFetchedAgainWhole) {
  TempDir dir, links;
  const std::string link = links / "ttyREC";
  RecorderSim sim({"--no-pace", "--link", link, "--logs", "1", "--fixes", "200", "--fault", "pull:130:1:1000"});
  ASSERT_TRUE(sim.ok()) << sim.Errors();
  RunOptions o = sim.Options(dir.path());
  o.env["VRN_COM1"] = link;
  o.timeoutMs = 90000;
  RunResult first = testsupport::Run({Program("PULL-VRN")}, o);
  SCOPED_TRACE("first run:\n" + first.out + first.err);
  EXPECT_EQ(first.exitCode, 16);
  ASSERT_NE(first.out.find("is incomplete"), std::string::npos);
  const std::vector<std::string> zors = WithExtension(dir.path(), ".ZOR");
  ASSERT_EQ(zors.size(), 1u);
  const std::string kept = ReadFile(dir / zors[0]);

  // Back in: the second run connects at once.
  for (int i = 0; i < 50 && ::access(link.c_str(), F_OK) != 0; ++i) ::usleep(100000);
  RunResult second = testsupport::Run({Program("PULL-VRN")}, o);
  SCOPED_TRACE("second run:\n" + second.out + second.err);
  EXPECT_EQ(second.exitCode, 0);
  EXPECT_EQ(second.out.find("exists as file"), std::string::npos);
  EXPECT_NE(second.out.find("available"), std::string::npos);
  EXPECT_EQ(WithExtension(dir.path(), ".ZOR"), zors);
  const std::string whole = ReadFile(dir / zors[0]);
  EXPECT_GT(whole.size(), kept.size());
  EXPECT_NE(whole.substr(0, 100), kept.substr(0, 100)) << "the header now names the navpoint area";

  // Now the log is on disk: a third run transfers nothing.
  RunResult third = testsupport::Run({Program("PULL-VRN")}, o);
  EXPECT_NE(third.out.find("exists as file " + zors[0]), std::string::npos) << third.out;
  EXPECT_EQ(ReadFile(dir / zors[0]), whole);
}

}  // namespace
