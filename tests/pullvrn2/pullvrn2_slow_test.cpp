// PULLVRN2's unattended run (-q) against stand-in faults that it meets only
// through its own timeouts and retries: minutes of waiting on a line that
// never answers as it should. Their own test program, so that CTest gives
// them the time they need and starts them first, beside the rest.
//
// The stand-in sends at once (--no-pace) and cannot make these runs any
// shorter: the time is PULLVRN2's echo and reply timeouts, its speed
// attempts and the return to 4800 bit/s, which are what the instrument's
// dialogue prescribes, not the stand-in's pace.
#include <gtest/gtest.h>

#include <chrono>

#include "quietrun.h"
#include "terminal.h"

namespace {

using pullvrn2test::CheckFault;
using pullvrn2test::FaultCase;

constexpr int kRunTimeoutMs = 480000;

class Pullvrn2QuietSlowFault : public ::testing::TestWithParam<FaultCase> {};

TEST_P(Pullvrn2QuietSlowFault, EndsWithItsExitCodeAndLeavesNoPartialFile) { CheckFault(GetParam(), kRunTimeoutMs); }

INSTANTIATE_TEST_SUITE_P(
    SlowFaults, Pullvrn2QuietSlowFault,
    ::testing::Values(
        // "bau 10" is echoed but the speed stays: eleven speed attempts
        // fail, the way back to 4800 bit/s follows, and the log is never
        // opened (about 75 s).
        FaultCase{"no high speed", {"--fault", "no-high-speed"}, 16, {false}, "", {{"b 64", 0}}},
        // The line goes away at block 3 (the stand-in closes its side and
        // ends): the device is gone, and the run ends at once (it spent
        // minutes on a dead line before it knew a device that is gone).
        FaultCase{"line gone mid transfer", {"--fault", "hangup:3"}, 16, {false}, "", {{"b N", 3}, {"b s", 0}}}),
    pullvrn2test::FaultCaseName);

// An instrument that stops answering mid-transfer (pulled out, the line
// still there) with three logs on it: the first transfer spends its
// timeouts (six tries of the block, each of six echo waits, then the way
// back to 4800 bit/s), then one ping finds no instrument and the run ends
// with 16; the other two logs are not tried, and no file is left.
TEST(Pullvrn2QuietSlow, SilentInstrumentCostsOneTransferNotOnePerLog) {
  using namespace testsupport;
  TempDir out;
  VarioSim sim({"--no-pace", "--logs", "3", "--fixes", "300", "--fault", "unplug:2"});
  ASSERT_TRUE(sim.ok());
  const auto start = std::chrono::steady_clock::now();
  RunResult r = pullvrn2test::Quiet(sim, out.path(), {}, "", kRunTimeoutMs);
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
  EXPECT_FALSE(r.timedOut);
  EXPECT_EQ(r.exitCode, 16);
  EXPECT_EQ(ListDir(out.path()), std::vector<std::string>{});
  EXPECT_EQ(pullvrn2test::Commands(sim, "b 64\\r"), 1);
  EXPECT_EQ(pullvrn2test::Commands(sim, "b 65\\r") + pullvrn2test::Commands(sim, "b 66\\r"), 0);
  // One transfer's timeouts, about 300 s, and not three of them.
  EXPECT_LT(took.count(), 400000);
}

// Three logs on a line that does not carry 57600 bit/s: the unattended run
// ends with 16 after one speed-change budget (the first log's), tries no
// other log and opens none.
TEST(Pullvrn2QuietSlow, OneSpeedBudgetPerUnattendedRun) {
  using namespace testsupport;
  TempDir out;
  VarioSim sim({"--no-pace", "--logs", "3", "--fixes", "100", "--serial", "ABC", "--fault", "no-high-speed"});
  ASSERT_TRUE(sim.ok());
  const auto start = std::chrono::steady_clock::now();
  RunResult r = pullvrn2test::Quiet(sim, out.path(), {}, "", kRunTimeoutMs);
  const auto took =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
  EXPECT_FALSE(r.timedOut);
  EXPECT_EQ(r.exitCode, 16);
  EXPECT_EQ(ListDir(out.path()), std::vector<std::string>{});
  EXPECT_EQ(pullvrn2test::Commands(sim, "bau 10"), 11);
  EXPECT_EQ(pullvrn2test::Commands(sim, "b 6"), 0);
  // One budget is about 70 s; a second log's would double it.
  EXPECT_LT(took, 110000);
}

}  // namespace
