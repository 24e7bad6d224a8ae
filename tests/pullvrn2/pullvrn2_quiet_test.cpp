// PULLVRN2's unattended run (-q) against the stand-in variometer: the IGC
// files, their names and bytes, what a second run fetches, and how every
// kind of failure ends (exit code, no partial file, earlier files kept).
#include <gtest/gtest.h>
#include <signal.h>

#include <string>
#include <vector>

#include "quietrun.h"
#include "run.h"
#include "terminal.h"
#include "variorun.h"

namespace {

using namespace testsupport;
using pullvrn2test::Commands;
using pullvrn2test::FaultCase;
using pullvrn2test::Quiet;
using pullvrn2test::With;
using pullvrn2test::CheckFault;
using pullvrn2test::FaultCaseName;

// Three logs whose names show the rules: 7 October 2003; two on a day 31,
// the later-listed one in another month (a day is the whole date).
const std::vector<std::string> kThreeLogs = {
    "--no-pace", "--logs", "3", "--serial", "ABC",
    "--time", "1:031007090000,031007100000",
    "--time", "2:091231100000,091231110000",
    "--time", "3:091131120000,091131120100"};
const std::vector<std::string> kNames = {"3A7QABC1.IGC", "9CVQABC1.IGC", "9BVQABC1.IGC"};

TEST(Pullvrn2Quiet, FetchesEveryLogThenNothingThenAgainWithOverwrite) {
  TempDir out, exp;
  VarioSim sim(With(kThreeLogs, {"--export", exp.path()}));
  ASSERT_TRUE(sim.ok());

  RunResult r = Quiet(sim, out.path());
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(ListDir(out.path()), (std::vector<std::string>{"3A7QABC1.IGC", "9BVQABC1.IGC", "9CVQABC1.IGC"}));
  for (int i = 0; i < 3; ++i) {
    const std::string sent = ReadFile(exp / ("log0" + std::to_string(i + 1) + ".igc"));
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(ReadFile(out / kNames[i]), sent) << kNames[i];
  }
  EXPECT_EQ(Commands(sim, "b 64\\r") + Commands(sim, "b 65\\r") + Commands(sim, "b 66\\r"), 3);

  // Everything is on disk: nothing is opened.
  r = Quiet(sim, out.path());
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(Commands(sim, "b 64\\r") + Commands(sim, "b 65\\r") + Commands(sim, "b 66\\r"), 3);

  // -o fetches every log again.
  WriteFile(out / kNames[0], "stale");
  r = Quiet(sim, out.path(), {"-o"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(Commands(sim, "b 64\\r") + Commands(sim, "b 65\\r") + Commands(sim, "b 66\\r"), 6);
  EXPECT_EQ(ReadFile(out / kNames[0]), ReadFile(exp / "log01.igc"));
  EXPECT_EQ(ListDir(out.path()).size(), 3u);
}

// Each fault: the exit code, which logs arrive, and where the run stopped.
class Pullvrn2QuietFault : public ::testing::TestWithParam<FaultCase> {};

TEST_P(Pullvrn2QuietFault, EndsWithItsExitCodeAndLeavesNoPartialFile) { CheckFault(GetParam()); }

INSTANTIATE_TEST_SUITE_P(
    Faults, Pullvrn2QuietFault,
    ::testing::Values(
        FaultCase{"bad sum once: repeated with R", {"--fault", "bad-sum:2"}, 0, {true, true}, ""},
        FaultCase{"short block once", {"--fault", "short-block:2:20"}, 0, {true, true}, ""},
        FaultCase{"bad sum for ever", {"--fault", "bad-sum:2:always"}, 16, {false, false}, ""},
        FaultCase{"frame longer than sent", {"--fault", "frame-length:2:4000"}, 16, {false, false}, ""},
        FaultCase{"data longer than a block", {"--fault", "data-length:2:1100"}, 16, {false, false}, ""},
        FaultCase{"block size beyond the buffers", {"--fault", "block-size:2036"}, 16, {false, false}, ""},
        FaultCase{"signature beyond its frame", {"--fault", "sig-length:208"}, 16, {false, false}, ""},
        FaultCase{"first log not available", {"--fault", "not-available:1"}, 16, {false, true}, ""},
        FaultCase{"list frame fails", {"--fault", "bad-frame:b 196"}, 16, {false, false}, ""},
        FaultCase{"wrong echo of the identity", {"--fault", "echo:w"}, 16, {false, false}, ""},
        FaultCase{"silent", {"--fault", "silent"}, 16, {false, false}, ""},
        // Block replies of 13 bytes or fewer are asked for again with "N"
        // (not "R"), six times, and then the block fails.
        FaultCase{"block replies too short for ever",
                  {"--fault", "short-block:2:10:always"}, 16, {false}, "",
                  {{"b N", 7}, {"b R", 0}, {"b s", 0}}},
        // Logs come from a 740 only, as on the screen.
        FaultCase{"instrument not a 740", {"--fault", "type:5"}, 16, {false, false}, "", {{"b 64", 0}}},
        // The block the disk refused ends that transfer: no signature is
        // asked for.
        FaultCase{"disk takes too little", {}, 16, {false, false}, "trap '' XFSZ; ulimit -f 40;", {{"b s", 0}}}),
    FaultCaseName);

// -v stops after the port was opened and the header shown, unless -q runs
// first; -xd leaves the head of every block frame in "Debug".
TEST(Pullvrn2Quiet, VersionSwitchAndDebugFile) {
  TempDir out, cwd;
  VarioSim sim({"--no-pace", "--logs", "1", "--fixes", "100", "--block-size", "512"});
  ASSERT_TRUE(sim.ok());
  RunOptions o;
  o.env["VRN_COM1"] = sim.device();
  o.cwd = cwd.path();
  RunResult r = testsupport::Run({Program("PULLVRN2"), "-v"}, o);
  EXPECT_EQ(r.exitCode, 4);
  EXPECT_EQ(r.out, "PULLVRN2.EXE Version:1.0.2\n\n\n-v switch used. Exiting Program!\n\n");
  EXPECT_EQ(Commands(sim, "upl"), 0);

  r = testsupport::Run({Program("PULLVRN2"), "-v", "-q", "-xd", "-d" + out.path()}, o);
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, "");
  ASSERT_EQ(ListDir(out.path()).size(), 1u);
  EXPECT_EQ(ListDir(cwd.path()), std::vector<std::string>{"Debug"});
  const std::string dump = ReadFile(cwd / "Debug");
  // Two lines of sixteen "%02X " items and an empty line per block; the
  // frame of a 512-byte block is 525 bytes long (0x020D).
  const int blocks = Commands(sim, "b N");
  ASSERT_GT(blocks, 1);
  EXPECT_EQ(dump.size(), static_cast<std::size_t>(blocks) * (2 * 49 + 1));
  EXPECT_EQ(dump.substr(0, 6), "02 0D ");
}

// -P2 and /p2 both select COM2; the trailing separator of -d is optional.
TEST(Pullvrn2Quiet, PortSwitchSelectsCom2) {
  VarioSim sim({"--no-pace", "--logs", "1", "--fixes", "40"});
  ASSERT_TRUE(sim.ok());
  const struct {
    std::string port, separator;
  } cases[] = {{"-P2", ""}, {"/p2", "/"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.port);
    TempDir out;
    RunOptions o;
    o.env["VRN_COM1"] = "/nonexistent/com1";
    o.env["VRN_COM2"] = sim.device();
    RunResult r = testsupport::Run({Program("PULLVRN2"), c.port, "-q", "-d" + out.path() + c.separator}, o);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(ListDir(out.path()).size(), 1u);
  }
}

// A signal in the middle of a transfer: no temporary file, no final file.
TEST(Pullvrn2Quiet, SignalMidTransferLeavesNoFile) {
  for (int signal : {SIGTERM, SIGHUP, SIGINT}) {
    SCOPED_TRACE(signal);
    TempDir out;
    VarioSim sim({"--logs", "1", "--serial", "ABC"});  // paced: the transfer takes seconds
    ASSERT_TRUE(sim.ok());
    RunOptions o;
    o.env["VRN_COM1"] = sim.device();
    o.timeoutMs = 60000;
    bool sent = false;
    RunResult r = testsupport::Run({Program("PULLVRN2"), "-q", "-d" + out.path()}, o,
                      [&](const RunResult&, long long, const RunControl& control) {
                        if (sent) return;
                        for (const auto& n : ListDir(out.path()))
                          if (n[0] == '.' && Commands(sim, "b N") >= 3) {  // the temporary file
                            ::kill(control.pid, signal);
                            sent = true;
                          }
                      });
    EXPECT_TRUE(sent);
    EXPECT_EQ(r.exitCode, 16);
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(ListDir(out.path()), std::vector<std::string>{});
  }
}

}  // namespace

namespace {

// The instrument pulled out mid-transfer: the program waits on a silent
// line, and SIGTERM ends that wait at once instead of after every retry.
TEST(Pullvrn2Quiet, SignalWhileTheLineIsSilentEndsAtOnce) {
  TempDir out;
  VarioSim sim({"--no-pace", "--logs", "1", "--fault", "unplug:3"});
  ASSERT_TRUE(sim.ok());
  RunOptions o;
  o.env["VRN_COM1"] = sim.device();
  o.timeoutMs = 60000;
  long long sentAt = -1;
  long long endedAt = 0;
  RunResult r = testsupport::Run({Program("PULLVRN2"), "-q", "-d" + out.path()}, o,
                                 [&](const RunResult&, long long now, const RunControl& control) {
                                   endedAt = now;
                                   if (sentAt < 0 && Commands(sim, "b N") >= 3) {
                                     sentAt = now + 1500;  // well into the first echo wait
                                   } else if (sentAt > 0 && now >= sentAt) {
                                     ::kill(control.pid, SIGTERM);
                                     sentAt = 0;
                                   }
                                 });
  ASSERT_EQ(sentAt, 0) << "the transfer never reached block 3";
  EXPECT_EQ(r.exitCode, 16);
  EXPECT_EQ(ListDir(out.path()), std::vector<std::string>{});
  EXPECT_LT(endedAt, 20000);
}

}  // namespace

namespace {

// The serial device goes away during the first of three logs: the stand-in
// closes its end and ends (hangup), or the adapter is pulled out and comes
// back under the same path a moment later (pull, with --link). Either way
// the run ends within 2 s of the loss with 16, leaves no file under any
// name, and asks for none of the logs still to come.
TEST(Pullvrn2Quiet, DeviceGoneEndsTheRunAtOnce) {
  for (const std::string fault : {"hangup:3", "pull:3:300"}) {
    SCOPED_TRACE(fault);
    TempDir out, links;
    const std::string link = links / "vario";
    VarioSim sim(With(kThreeLogs, {"--fixes", "600", "--link", link, "--fault", fault}));
    ASSERT_TRUE(sim.ok());
    RunOptions o;
    o.env["VRN_COM1"] = link;
    o.timeoutMs = 60000;
    RunResult r = testsupport::Run({Program("PULLVRN2"), "-q", "-d" + out.path()}, o);
    const long long sinceLoss = sim.MsSinceNote("at block 3");
    EXPECT_EQ(r.exitCode, 16);
    EXPECT_EQ(r.out + r.err, "");
    ASSERT_GE(sinceLoss, 0) << sim.Transcript();
    EXPECT_LT(sinceLoss, 2000) << "the run must end at the loss, not after its retries";
    EXPECT_EQ(ListDir(out.path()), std::vector<std::string>{});
    EXPECT_EQ(Commands(sim, "b 65\\r") + Commands(sim, "b 66\\r"), 0);
  }
}

}  // namespace
