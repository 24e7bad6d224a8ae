// PULLVRN2 against the stand-in variometer: a log is kept only whole, every
// log of a list gets a name of its own, and a run that is cut short (a
// signal, Escape, a file-size limit) leaves the instrument at 4800 bit/s.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sstream>
#include <string>
#include <vector>

#include "quietrun.h"
#include "run.h"
#include "terminal.h"
#include "variorun.h"

namespace {

using namespace testsupport;
using pullvrn2test::CheckFault;
using pullvrn2test::Commands;
using pullvrn2test::InstrumentSpeed;
using pullvrn2test::FaultCase;
using pullvrn2test::FaultCaseName;
using pullvrn2test::Quiet;
using pullvrn2test::Quote;
using pullvrn2test::Terminal;
using pullvrn2test::With;

std::string Command(const VarioSim& sim, const std::vector<std::string>& args) {
  std::string cmd = "env VRN_COM1=" + Quote(sim.device()) + " " + Quote(Program("PULLVRN2"));
  for (const auto& a : args) cmd += " " + Quote(a);
  return cmd;
}

// A log that is not whole is no log: the earlier file stays, nothing new
// is left. The log of the fault cases is 65 blocks of 1024 bytes, the last
// one 332 bytes long.
class Pullvrn2Whole : public ::testing::TestWithParam<FaultCase> {};

TEST_P(Pullvrn2Whole, OnlyAWholeLogIsKept) { CheckFault(GetParam()); }

INSTANTIATE_TEST_SUITE_P(
    Faults, Pullvrn2Whole,
    ::testing::Values(
        // The first block says it holds 100 bytes: the log would end there,
        // 64 blocks early. Asked for again with R, it stays short.
        FaultCase{"log ends before its announced blocks", {"--fault", "data-length:1:100"}, 16, {false}, "",
                  {{"b s", 0}, {"b R", 6}}},
        // The last block announces a full block: 692 NUL bytes of padding.
        FaultCase{"NUL bytes in the text", {"--fault", "data-length:65:1024"}, 16, {false}, "", {{"b s", 0}}},
        FaultCase{"empty signature", {"--fault", "sig-length:0"}, 16, {false}, "", {{"b s", 3}}},
        // Two blocks announced, 65 sent: a full third block is more than
        // the log announced, and nothing after it is asked for.
        FaultCase{"more blocks than announced", {"--fault", "block-count:2"}, 16, {false}, "",
                  {{"b s", 0}, {"b N", 3}}},
        // The limit as a shell sets it, SIGXFSZ not ignored by the shell:
        // each log fails as on a full disk, and the run goes on to the end.
        FaultCase{"file-size limit", {}, 16, {false, false}, "ulimit -f 40;", {{"b 64", 1}, {"b 65", 1}}}),
    FaultCaseName);

// Four logs: 12 June 2023, then 12 May 2023 with a flight and two short
// logs of 10 and 20 seconds. Every one gets a name of its own, the flights
// the IGC rule's, and each is fetched once.
TEST(Pullvrn2Names, EveryLogOfTheListGetsItsOwnName) {
  TempDir out, exp;
  VarioSim sim({"--no-pace", "--logs", "4", "--fixes", "40", "--serial", "K74", "--export", exp.path(),
                "--time", "1:230612100000,230612110000", "--time", "2:230512090000,230512100000",
                "--time", "3:230512100000,230512100010", "--time", "4:230512110000,230512110020"});
  ASSERT_TRUE(sim.ok());
  const std::vector<std::string> names{"36CQK741.IGC", "35CQK741.IGC", "35CQK743.IGC", "35CQK742.IGC"};
  for (const std::vector<std::string>& extra : {std::vector<std::string>{}, {"-o"}}) {
    SCOPED_TRACE(extra.empty() ? "-q" : "-q -o");
    RunResult r = Quiet(sim, out.path(), extra);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(ListDir(out.path()), (std::vector<std::string>{names[1], names[3], names[2], names[0]}));
    for (std::size_t i = 0; i < names.size(); ++i)
      EXPECT_EQ(ReadFile(out / names[i]), ReadFile(exp / ("log0" + std::to_string(i + 1) + ".igc"))) << names[i];
  }
  // Everything is on disk: a run without -o opens nothing more.
  EXPECT_EQ(Quiet(sim, out.path()).exitCode, 0);
  EXPECT_EQ(Commands(sim, "b 6"), 8);
}

// A -d with nothing after it writes into the current folder.
TEST(Pullvrn2Names, EmptyPathIsTheCurrentFolder) {
  TempDir cwd;
  VarioSim sim({"--no-pace", "--logs", "1", "--fixes", "40", "--serial", "ABC", "--time",
                "1:031007090000,031007100000"});
  ASSERT_TRUE(sim.ok());
  RunOptions o = sim.Options(cwd.path());
  o.env["VRN_COM1"] = sim.device();
  RunResult r = testsupport::Run({Program("PULLVRN2"), "-q", "-d"}, o);
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(ListDir(cwd.path()), std::vector<std::string>{"3A7QABC1.IGC"});
}

// Something other than a regular file at the first log's name fails that
// log alone: the second one is fetched, the run ends with 16, and what was
// there stays as it was.
TEST(Pullvrn2Names, NoRegularFileAtTheFirstNameFailsThatLogOnly) {
  for (const char* kind : {"folder", "fifo", "link"}) {
    SCOPED_TRACE(kind);
    TempDir out, elsewhere, exp;
    VarioSim sim({"--no-pace", "--logs", "2", "--fixes", "40", "--serial", "ABC", "--export", exp.path(), "--time",
                  "1:031007090000,031007100000", "--time", "2:031008090000,031008100000"});
    ASSERT_TRUE(sim.ok());
    const std::string first = out / "3A7QABC1.IGC";
    if (std::string(kind) == "folder") {
      ASSERT_EQ(::mkdir(first.c_str(), 0700), 0);
    } else if (std::string(kind) == "fifo") {
      ASSERT_EQ(::mkfifo(first.c_str(), 0600), 0);
    } else {
      WriteFile(elsewhere / "target", "not a log");
      ASSERT_EQ(::symlink((elsewhere / "target").c_str(), first.c_str()), 0);
    }
    RunResult r = Quiet(sim, out.path(), {"-o"}, "", 60000);
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.exitCode, 16);
    EXPECT_EQ(ListDir(out.path()), (std::vector<std::string>{"3A7QABC1.IGC", "3A8QABC1.IGC"}));
    EXPECT_EQ(ReadFile(out / "3A8QABC1.IGC"), ReadFile(exp / "log02.igc"));
    if (std::string(kind) == "link") {
      EXPECT_EQ(ReadFile(elsewhere / "target"), "not a log");
    }
  }
}

// Ctrl-C or SIGTERM in the middle of a transfer: the run ends within about
// a second, leaves no file, and the instrument at 4800 bit/s, so the next
// run fetches the log at once.
TEST(Pullvrn2Release, SignalMidTransferLeavesTheInstrumentReady) {
  for (int signal : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(signal);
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
                                       ::kill(control.pid, signal);
                                       sentAt = now;
                                     }
                                   });
    ASSERT_GE(sentAt, 0);
    EXPECT_EQ(r.exitCode, 16);
    EXPECT_LT(endedAt - sentAt, 1600);
    EXPECT_EQ(ListDir(out.path()), std::vector<std::string>{});
    EXPECT_EQ(InstrumentSpeed(sim), 4800u);
    r = Quiet(sim, out.path(), {}, "", 60000);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(ListDir(out.path()).size(), 1u);
  }
}

// A run killed outright leaves the instrument at 57600 bit/s: the next run
// finds it there and puts it back to 4800 bit/s, unattended or on the
// screen.
TEST(Pullvrn2Release, InstrumentLeftFastIsFoundAtStartUp) {
  TempDir out, exp;
  // Paced: killed with a block on its way.
  VarioSim sim({"--logs", "1", "--fixes", "400", "--serial", "ABC", "--export", exp.path()});
  ASSERT_TRUE(sim.ok());
  RunOptions o;
  o.env["VRN_COM1"] = sim.device();
  o.timeoutMs = 60000;
  bool killed = false;
  testsupport::Run({Program("PULLVRN2"), "-q", "-d" + out.path()}, o,
                   [&](const RunResult&, long long, const RunControl& control) {
                     if (!killed && Commands(sim, "b N") >= 3) {
                       ::kill(control.pid, SIGKILL);
                       killed = true;
                     }
                   });
  ASSERT_TRUE(killed);
  ASSERT_EQ(InstrumentSpeed(sim), 57600u);
  RunResult r = Quiet(sim, out.path(), {}, "", 60000);
  EXPECT_EQ(r.exitCode, 0);
  // (The killed run's temporary file stays: nothing removes it then.)
  std::string name;
  for (const auto& n : ListDir(out.path()))
    if (n[0] != '.') name = n;
  EXPECT_EQ(ReadFile(out / name), ReadFile(exp / "log01.igc")) << name;
  EXPECT_EQ(InstrumentSpeed(sim), 4800u);
}

class Pullvrn2ScreenCut : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!pullvrn2test::TmuxAvailable()) GTEST_SKIP() << "tmux is not installed";
  }
  TempDir dir_;
};

// Escape during a transfer cancels it: the file is discarded (an earlier
// one stays), the instrument is back at 4800 bit/s and the list is shown;
// a second Escape ends the program as usual.
TEST_F(Pullvrn2ScreenCut, EscapeCancelsATransfer) {
  VarioSim sim({"--logs", "1", "--fixes", "3000", "--serial", "ABC", "--time", "1:031007090000,031007100000"});
  ASSERT_TRUE(sim.ok());
  WriteFile(dir_ / "3A7QABC1.IGC", "earlier");
  Terminal t(Command(sim, {"-o", "-d" + dir_.path()}), dir_.path());
  ASSERT_TRUE(t.WaitFor("1 Files Available."));
  t.Keys({"Enter"});
  ASSERT_TRUE(t.WaitFor(" Blocks Transferred", 30000));
  t.Keys({"Escape"});
  ASSERT_TRUE(t.WaitFor("Transfer Error: Transfer interrupted.", 5000)) << testing::PrintToString(t.Screen());
  EXPECT_NE(t.Row(8).find("exists as 3A7QABC1.IGC"), std::string::npos);
  EXPECT_EQ(ListDir(dir_.path()), std::vector<std::string>{"3A7QABC1.IGC"});
  EXPECT_EQ(ReadFile(dir_ / "3A7QABC1.IGC"), "earlier");
  EXPECT_EQ(InstrumentSpeed(sim), 4800u);
  t.Keys({"Escape"});
  EXPECT_EQ(t.WaitExit(), 0);
}

// Keys other than Escape pressed during a transfer wait until it ends and
// then act on the list: Down moves the selection to the second log.
TEST_F(Pullvrn2ScreenCut, OtherKeysDuringATransferActAfterIt) {
  VarioSim sim({"--logs", "2", "--fixes", "1500", "--serial", "ABC", "--time",
                "1:031007090000,031007100000", "--time", "2:031008090000,031008100000"});
  ASSERT_TRUE(sim.ok());
  Terminal t(Command(sim, {"-o", "-d" + dir_.path()}), dir_.path());
  ASSERT_TRUE(t.WaitFor("2 Files Available."));
  EXPECT_EQ(t.Row(8).substr(0, 1), ">");
  t.Keys({"Enter"});
  ASSERT_TRUE(t.WaitFor(" Blocks Transferred", 30000));
  t.Keys({"Down"});
  EXPECT_EQ(t.Row(8).substr(0, 1), ">") << "the list does not move while the transfer runs";
  ASSERT_TRUE(t.WaitFor("Transfer Complete", 60000)) << testing::PrintToString(t.Screen());
  for (int i = 0; i < 100 && t.Row(9).substr(0, 1) != ">"; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(t.Row(9).substr(0, 1), ">") << testing::PrintToString(t.Screen());
  EXPECT_EQ(t.Row(8).substr(0, 1), " ");
  t.Keys({"Escape"});
  EXPECT_EQ(t.WaitExit(), 0);
}

// A given name takes the first sequence number that names no file: with
// FOO.IGC and FOO-3.IGC on disk the new log is FOO-2.IGC, FOO-3.IGC stays.
TEST_F(Pullvrn2ScreenCut, GivenNameNeverWritesOverANumberTaken) {
  TempDir exp;
  VarioSim sim({"--no-pace", "--logs", "1", "--fixes", "40", "--export", exp.path()});
  ASSERT_TRUE(sim.ok());
  WriteFile(dir_ / "FOO.IGC", "first");
  WriteFile(dir_ / "FOO-3.IGC", "third");
  Terminal t(Command(sim, {"-nFOO", "-d" + dir_.path()}), dir_.path());
  ASSERT_TRUE(t.WaitFor("1 Files Available."));
  t.Keys({"Enter"});
  ASSERT_TRUE(t.WaitFor("Transfer Complete"));
  t.Keys({"Escape"});
  EXPECT_EQ(t.WaitExit(), 0);
  EXPECT_EQ(ListDir(dir_.path()), (std::vector<std::string>{"FOO-2.IGC", "FOO-3.IGC", "FOO.IGC"}));
  EXPECT_EQ(ReadFile(dir_ / "FOO-3.IGC"), "third");
  EXPECT_EQ(ReadFile(dir_ / "FOO-2.IGC"), ReadFile(exp / "log01.igc"));
}

}  // namespace

// A block that announces fewer bytes than it carries, its sum still right:
// on the first or an inner block the log would end early, on the last one
// its text would stop in the middle of a line. Each is asked for again with
// R and then fails (the next log is fetched); announced at its real
// length the last block is whole.
class Pullvrn2WholeLines : public ::testing::TestWithParam<FaultCase> {};

TEST_P(Pullvrn2WholeLines, TextThatStopsMidLineIsNoLog) { CheckFault(GetParam()); }

INSTANTIATE_TEST_SUITE_P(
    DataLength, Pullvrn2WholeLines,
    ::testing::Values(
        FaultCase{"first block short", {"--fault", "data-length:1:1000"}, 16, {false}, "", {{"b s", 0}, {"b R", 6}}},
        FaultCase{"inner block short", {"--fault", "data-length:33:500"}, 16, {false}, "",
                  {{"b s", 0}, {"b R", 6}}},
        FaultCase{"last block ends mid line", {"--fault", "data-length:65:300"}, 16, {false, true}, "",
                  {{"b s", 1}, {"b R", 6}, {"b 65", 1}}},
        FaultCase{"last block at its length", {"--fault", "data-length:65:332"}, 0, {true}, "", {{"b R", 0}}}),
    FaultCaseName);
