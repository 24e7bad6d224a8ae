// PULL-VRN against the stand-in recorder when a run fails or is cut short:
// a log file kept incomplete is fetched again by the next run, and every
// way a run ends releases the recorder and leaves no child behind.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <ostream>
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

// A kept incomplete file gives way only to the whole log: a second run
// that again gets the log only in part leaves the kept file as it was (the
// same file, not a new one renamed onto it).
TEST(PullVrnKeptFile, NeverReplacedByAnotherIncompleteOne) {
  TempDir dir, links;
  const std::string link = links / "ttyREC";
  const std::vector<std::string> options{"--no-pace", "--link", link, "--logs", "1", "--fixes", "200",
                                         "--fault", "pull:130:1:1000"};
  std::string name;
  ino_t kept = 0;
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run);
    RecorderSim sim(options);
    ASSERT_TRUE(sim.ok()) << sim.Errors();
    RunOptions o = sim.Options(dir.path());
    o.env["VRN_COM1"] = link;
    o.timeoutMs = 90000;
    RunResult r = testsupport::Run({Program("PULL-VRN")}, o);
    SCOPED_TRACE(r.out + r.err);
    EXPECT_EQ(r.exitCode, 16);
    const std::vector<std::string> zors = WithExtension(dir.path(), ".ZOR");
    ASSERT_EQ(zors.size(), 1u);
    struct stat st {};
    ASSERT_EQ(::stat((dir / zors[0]).c_str(), &st), 0);
    if (run == 0) {
      EXPECT_NE(r.out.find("is incomplete"), std::string::npos);
      name = zors[0];
      kept = st.st_ino;
    } else {
      EXPECT_NE(r.out.find("Transfer Log #1 to file " + name), std::string::npos) << "fetched again";
      EXPECT_NE(r.out.find("File " + name + " left as it was"), std::string::npos);
      EXPECT_EQ(zors[0], name);
      EXPECT_EQ(st.st_ino, kept);
    }
  }
}

// ---- Ending at once ---------------------------------------------------------

struct EndCase {
  const char* name;
  std::vector<int> signals;  // sent a few milliseconds apart
};

void PrintTo(const EndCase& c, std::ostream* os) { *os << c.name; }

void SendAll(int pid, const std::vector<int>& signals) {
  for (int sig : signals) {
    ::kill(pid, sig);
    ::usleep(5000);
  }
}

// A run right after: it connects at once and fetches the log (no "No
// connection" until the recorder's own timeout).
void NextRunConnectsAtOnce(const RecorderSim& sim, const std::string& dir) {
  const auto start = std::chrono::steady_clock::now();
  RunResult r = testsupport::Run({Program("PULL-VRN"), "-o"}, sim.Options(dir));
  const auto took = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start);
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_EQ(r.out.find("No connection"), std::string::npos) << r.out;
  EXPECT_LT(took.count(), 20);
}

class PullVrnEndsAtOnce : public testing::TestWithParam<EndCase> {};

// Mid-transfer, Ctrl-C twice within a few milliseconds, or SIGQUIT: the run
// ends with 16 within about a second, the recorder hears its bulk stop and
// DIE first, and no log file or temporary file is left.
TEST_P(PullVrnEndsAtOnce, MidTransferTheRecorderIsReleased) {
  TempDir dir;
  RecorderSim sim({"--logs", "1", "--fixes", "600"});  // paced: the transfer takes seconds
  ASSERT_TRUE(sim.ok()) << sim.Errors();
  RunOptions o = sim.Options(dir.path());
  o.timeoutMs = 60000;
  long long sentAt = -1, endedAt = 0;
  RunResult r = testsupport::Run({Program("PULL-VRN")}, o, [&](const RunResult&, long long now, const RunControl& c) {
    endedAt = now;
    if (sentAt < 0 && CountLines(sim.Transcript(), "RX", "\\x03\\x11") >= 3) {
      SendAll(c.pid, GetParam().signals);
      sentAt = now;
    }
  });
  SCOPED_TRACE("screen:\n" + r.out + r.err);
  ASSERT_GE(sentAt, 0);
  EXPECT_EQ(r.exitCode, 16);
  EXPECT_LT(endedAt - sentAt, 1600);
  EXPECT_EQ(ListDir(dir.path()), std::vector<std::string>{});
  const std::string t = sim.Transcript();
  EXPECT_NE(t.find("\\x03\\x1b"), std::string::npos) << "bulk stop";
  EXPECT_NE(t.find("DIE\\r"), std::string::npos);
  NextRunConnectsAtOnce(sim, dir.path());
}

// A MAKE-VRN that notes its pid and hangs, ignoring the break and hang-up
// signals, writing its IGC file when it would wake.
const char* kHangingCompanion = R"SH(#!/bin/sh
trap '' INT TERM HUP
echo $$ > pid.txt
sleep 20
echo late > LATE.IGC
)SH";

// The same while the conversion hangs: MAKE-VRN and its process group are
// ended before PULL-VRN exits, so nothing of it outlives the run or writes
// afterwards; the log file stays, and the recorder is free at once.
TEST_P(PullVrnEndsAtOnce, DuringAHangingConversionNoChildIsLeft) {
  RecorderSim sim({"--logs", "1", "--no-pace", "--fixes", "300"});
  ASSERT_TRUE(sim.ok()) << sim.Errors();
  TempDir bin, dir;
  PullVrnWithCompanion(bin.path(), kHangingCompanion);
  RunOptions o = sim.Options(dir.path());
  o.timeoutMs = 40000;
  long long sentAt = -1, endedAt = 0;
  RunResult r = testsupport::Run({bin / "PULL-VRN"}, o, [&](const RunResult&, long long now, const RunControl& c) {
    endedAt = now;
    if (sentAt < 0 && ReadFile(dir / "pid.txt").find('\n') != std::string::npos) {
      SendAll(c.pid, GetParam().signals);
      sentAt = now;
    }
  });
  SCOPED_TRACE("screen:\n" + r.out + r.err);
  ASSERT_GE(sentAt, 0);
  EXPECT_EQ(r.exitCode, 16);
  EXPECT_LT(endedAt - sentAt, 1600);
  const pid_t child = static_cast<pid_t>(std::stol(ReadFile(dir / "pid.txt")));
  errno = 0;
  EXPECT_NE(::kill(child, 0), 0) << "MAKE-VRN still runs";
  EXPECT_EQ(errno, ESRCH);
  EXPECT_EQ(WithExtension(dir.path(), ".ZOR").size(), 1u);
  EXPECT_EQ(WithExtension(dir.path(), ".IGC"), std::vector<std::string>{});
  NextRunConnectsAtOnce(sim, dir.path());
}

INSTANTIATE_TEST_SUITE_P(Signals, PullVrnEndsAtOnce,
                         testing::Values(EndCase{"DoubleInterrupt", {SIGINT, SIGINT}}, EndCase{"Quit", {SIGQUIT}}),
                         [](const testing::TestParamInfo<EndCase>& p) { return std::string(p.param.name); });

// PULL-VRN's output piped into head -c 10: the closed pipe ends the run as
// a hang-up does (16, not SIGPIPE), the recorder is released and no
// temporary file is left; a log already whole stays with its IGC file.
TEST(PullVrnClosedOutput, PipeIntoHeadEndsAsAHangUp) {
  TempDir dir;
  RecorderSim sim({"--logs", "2", "--fixes", "300"});
  ASSERT_TRUE(sim.ok()) << sim.Errors();
  RunOptions o = sim.Options(dir.path());
  o.timeoutMs = 60000;
  const std::string cmd = "'" + Program("PULL-VRN") + "' 2 </dev/null | head -c 10 >/dev/null; echo \"status ${PIPESTATUS[0]}\"";
  RunResult r = testsupport::Run({"/bin/bash", "-c", cmd}, o);
  EXPECT_FALSE(r.timedOut);
  EXPECT_EQ(r.out, "status 16\n") << r.err;
  for (const auto& n : ListDir(dir.path())) EXPECT_EQ(n.find(".TMP"), std::string::npos) << n;
  NextRunConnectsAtOnce(sim, dir.path());
}

}  // namespace
