// PULLVRN2 against the stand-in variometer when a run ends at once (a
// second signal, SIGQUIT) and when its output pipe is closed: the 740 is
// left at 4800 bit/s and no file is left.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <sstream>
#include <ostream>
#include <string>
#include <vector>

#include "quietrun.h"
#include "run.h"
#include "terminal.h"
#include "variorun.h"

namespace {

using namespace testsupport;
using pullvrn2test::Commands;
using pullvrn2test::InstrumentSpeed;
using pullvrn2test::Quiet;
using pullvrn2test::Quote;

struct EndCase {
  const char* name;
  std::vector<int> signals;  // sent one right after the other
};

void PrintTo(const EndCase& c, std::ostream* os) { *os << c.name; }

class Pullvrn2EndsAtOnce : public ::testing::TestWithParam<EndCase> {};

// Mid-transfer, Ctrl-C twice within a few milliseconds or SIGQUIT end the
// run at once: within about a second, with 16, no file and no temporary
// file, the 740 back at 4800 bit/s, so that the next run fetches the log
// at once.
TEST_P(Pullvrn2EndsAtOnce, InstrumentIsLeftAt4800) {
  TempDir out;
  VarioSim sim({"--logs", "1", "--fixes", "400", "--serial", "ABC"});  // paced: the transfer takes seconds
  ASSERT_TRUE(sim.ok());
  RunOptions o;
  o.env["VRN_COM1"] = sim.device();
  o.timeoutMs = 60000;
  long long sentAt = -1, endedAt = 0;
  RunResult r = testsupport::Run({Program("PULLVRN2"), "-q", "-d" + out.path()}, o,
                                 [&](const RunResult&, long long now, const RunControl& control) {
                                   endedAt = now;
                                   if (sentAt < 0 && Commands(sim, "b N") >= 3) {
                                     for (int sig : GetParam().signals) {
                                       ::kill(control.pid, sig);
                                       ::usleep(5000);
                                     }
                                     sentAt = now;
                                   }
                                 });
  ASSERT_GE(sentAt, 0);
  EXPECT_EQ(r.exitCode, 16);
  EXPECT_LT(endedAt - sentAt, 1600);
  EXPECT_EQ(ListDir(out.path()), std::vector<std::string>{});
  EXPECT_EQ(InstrumentSpeed(sim), 4800u);
  const auto start = std::chrono::steady_clock::now();
  r = Quiet(sim, out.path(), {}, "", 60000);
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(ListDir(out.path()).size(), 1u);
  // Found at 4800 bit/s at once: no search at 57600 bit/s first.
  EXPECT_LT(std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start).count(), 20);
}

INSTANTIATE_TEST_SUITE_P(Signals, Pullvrn2EndsAtOnce,
                         ::testing::Values(EndCase{"DoubleInterrupt", {SIGINT, SIGINT}},
                                           EndCase{"InterruptThenTerminate", {SIGINT, SIGTERM}},
                                           EndCase{"Quit", {SIGQUIT}}),
                         [](const ::testing::TestParamInfo<EndCase>& p) { return std::string(p.param.name); });

// The screen's output piped into head -c 10: the closed pipe ends the run
// as a hang-up does (16, not SIGPIPE), the transfer that had begun is cut
// short with the 740 back at 4800 bit/s, and no file is left.
TEST(Pullvrn2ClosedOutput, PipeIntoHeadEndsAsAHangUp) {
  TempDir out;
  VarioSim sim({"--logs", "1", "--fixes", "400", "--serial", "ABC"});
  ASSERT_TRUE(sim.ok());
  RunOptions o;
  o.env["VRN_COM1"] = sim.device();
  o.timeoutMs = 60000;
  // Without switches the first log is fetched as soon as the list is read.
  const std::string cmd = "cd " + Quote(out.path()) + " && " + Quote(Program("PULLVRN2")) +
                          " </dev/null | head -c 10 >/dev/null; echo \"status ${PIPESTATUS[0]}\"";
  RunResult r = testsupport::Run({"/bin/bash", "-c", cmd}, o);
  EXPECT_FALSE(r.timedOut);
  EXPECT_EQ(r.out, "status 16\n") << r.err;
  EXPECT_EQ(ListDir(out.path()), std::vector<std::string>{});
  EXPECT_EQ(InstrumentSpeed(sim), 4800u);
}

}  // namespace
