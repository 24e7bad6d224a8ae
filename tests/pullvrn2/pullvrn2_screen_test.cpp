// PULLVRN2's selection screen on a real terminal (tmux, 80x25) against the
// stand-in variometer: the rows, the keys, a transfer, unplugging and
// plugging in, an instrument that is no 740, the automatic transfer and
// the end with Escape.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "run.h"
#include "terminal.h"
#include "variorun.h"

namespace {

using namespace testsupport;
using pullvrn2test::Quote;
using pullvrn2test::Terminal;
using pullvrn2test::Commands;

const std::string kEmpty = " " + std::string(52, '-');

std::string Command(const VarioSim& sim, const std::vector<std::string>& args) {
  std::string cmd = "env VRN_COM1=" + Quote(sim.device()) + " " + Quote(Program("PULLVRN2"));
  for (const auto& a : args) cmd += " " + Quote(a);
  return cmd;
}

class Pullvrn2Screen : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!pullvrn2test::TmuxAvailable()) GTEST_SKIP() << "tmux is not installed";
  }
  TempDir dir_;
};

TEST_F(Pullvrn2Screen, RowsKeysTransferAndEscape) {
  // A short log on a paced line, so that the transfer rows can be seen.
  VarioSim sim({"--logs", "3", "--fixes", "400", "--serial", "ABC", "--version", "2.04", "--time",
                "1:031007090000,031007100000", "--time", "2:031008093000,031008120500", "--time",
                "3:031009235000,031010002000", "--label", "1:Ridge run", "--label", "2:Wave", "--label",
                "3:Late"});
  ASSERT_TRUE(sim.ok());
  Terminal t(Command(sim, {"-d" + dir_.path()}), dir_.path());
  ASSERT_TRUE(t.WaitFor("3 Files Available."));
  std::vector<std::string> want(25);
  want[0] = "PULLVRN2.EXE Version:1.0.2";
  want[1] = "Using COM1:   Path for output files:" + dir_.path() + "\\";
  want[4] = "740 SN:ABC   Version:2.04";
  want[6] = "3 Files Available.";
  want[7] = ">03-10-07 09:00 (01:00)  Ridge run";
  want[8] = " 03-10-08 09:30 (02:35)  Wave";
  want[9] = " 03-10-09 23:50 (00:30)  Late";
  for (int r = 10; r < 15; ++r) want[static_cast<std::size_t>(r)] = kEmpty;
  want[19] = "Use Up and Down keys to select a file.";
  want[20] = "Press Enter to transfer the selected file.";
  want[21] = "Press Escape to exit.";
  EXPECT_EQ(t.Screen(), want);
  EXPECT_FALSE(t.CursorVisible());

  // Up from the first wraps to the last, Down from the last to the first.
  t.Keys({"Up"});
  EXPECT_EQ(t.Row(10), ">03-10-09 23:50 (00:30)  Late");
  EXPECT_EQ(t.Row(8), " 03-10-07 09:00 (01:00)  Ridge run");
  t.Keys({"Down", "Down"});
  EXPECT_EQ(t.Row(9), ">03-10-08 09:30 (02:35)  Wave");

  t.Keys({"Enter"});
  EXPECT_TRUE(t.WaitFor("Transferring Log ....."));
  EXPECT_TRUE(t.WaitFor(" Blocks Transferred"));
  EXPECT_TRUE(t.WaitFor("Transferring Signature ....."));
  ASSERT_TRUE(t.WaitFor("Transfer Complete"));
  EXPECT_EQ(t.Row(17), "Transfer Complete");
  EXPECT_EQ(t.Row(9), ">03-10-08 09:30 (02:35)  Wave exists as 3A8QABC1.IGC");
  EXPECT_EQ(ListDir(dir_.path()), std::vector<std::string>{"3A8QABC1.IGC"});

  t.Keys({"Escape"});
  EXPECT_EQ(t.WaitExit(), 0);
  EXPECT_TRUE(t.CursorVisible());
}

// The port line shows the port and the output path with exactly one
// trailing separator; a -d with nothing after it is the current folder.
TEST_F(Pullvrn2Screen, PortAndPathLine) {
  VarioSim sim({"--no-pace", "--fault", "silent"});
  ASSERT_TRUE(sim.ok());
  const struct {
    std::vector<std::string> args;
    std::string row;
  } cases[] = {
      {{"-b"}, "Using COM1:   Path for output files:.\\"},
      {{"-d"}, "Using COM1:   Path for output files:.\\"},
      {{"-dC:\\LOGS"}, "Using COM1:   Path for output files:C:\\LOGS\\"},
      {{"-dC:\\LOGS\\"}, "Using COM1:   Path for output files:C:\\LOGS\\"},
      {{"/P1", "-d/tmp/x/"}, "Using COM1:   Path for output files:/tmp/x/"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.row);
    Terminal t(Command(sim, c.args), dir_.path());
    ASSERT_TRUE(t.WaitFor("Using COM1:"));
    EXPECT_EQ(t.Row(1), "PULLVRN2.EXE Version:1.0.2");
    EXPECT_EQ(t.Row(2), c.row);
    t.Keys({"Escape"});
    EXPECT_EQ(t.WaitExit(), 0);
  }
}

// Ctrl-C or SIGTERM during a transfer: the transfer ends, no file is left
// (an earlier one stays as it was), and the program ends as with Escape,
// but with 16: a run cut short is no success. Ctrl-C on the list alone
// ends it with 16 too.
TEST_F(Pullvrn2Screen, SignalDuringATransfer) {
  VarioSim sim({"--logs", "1", "--fixes", "3000", "--serial", "ABC", "--time", "1:031007090000,031007100000"});
  ASSERT_TRUE(sim.ok());
  WriteFile(dir_ / "3A7QABC1.IGC", "earlier");
  Terminal t(Command(sim, {"-o", "-d" + dir_.path()}), dir_.path());
  ASSERT_TRUE(t.WaitFor("1 Files Available."));
  t.Keys({"Enter"});
  ASSERT_TRUE(t.WaitFor(" Blocks Transferred", 30000));
  t.SignalProgram(SIGTERM);
  // Cut short, not ended with Escape: a failure.
  EXPECT_EQ(t.WaitExit(), 16);
  EXPECT_EQ(t.Row(17), "Transfer Error: Transfer interrupted.");
  EXPECT_TRUE(t.CursorVisible());
  EXPECT_EQ(ListDir(dir_.path()), std::vector<std::string>{"3A7QABC1.IGC"});
  EXPECT_EQ(ReadFile(dir_ / "3A7QABC1.IGC"), "earlier");

  VarioSim idleSim({"--no-pace", "--logs", "1", "--fixes", "40"});
  ASSERT_TRUE(idleSim.ok());
  Terminal idle(Command(idleSim, {"-d" + dir_.path()}), dir_.path());
  ASSERT_TRUE(idle.WaitFor("1 Files Available."));
  idle.Keys({"C-c"});
  EXPECT_EQ(idle.WaitExit(), 16);
  EXPECT_TRUE(idle.CursorVisible());
  EXPECT_EQ(ListDir(dir_.path()), std::vector<std::string>{"3A7QABC1.IGC"});
}

TEST_F(Pullvrn2Screen, TwelveLogsScrollWithTheSelection) {
  std::vector<std::string> args{"--no-pace", "--logs", "12", "--fixes", "40"};
  for (int k = 1; k <= 12; ++k) {
    args.push_back("--label");
    args.push_back(std::to_string(k) + ":Log " + std::to_string(k - 1));
  }
  VarioSim sim(args);
  ASSERT_TRUE(sim.ok());
  Terminal t(Command(sim, {"-d" + dir_.path()}), dir_.path());
  ASSERT_TRUE(t.WaitFor("12 Files Available."));
  t.Keys(std::vector<std::string>(10, "Down"));
  const auto rows = t.Screen();
  for (int i = 0; i < 8; ++i) {
    const std::string& row = rows[static_cast<std::size_t>(7 + i)];
    SCOPED_TRACE(row);
    EXPECT_TRUE(row.ends_with("  Log " + std::to_string(3 + i)));
    EXPECT_EQ(row[0], i == 7 ? '>' : ' ');
  }
  t.Keys({"Down", "Down"});
  EXPECT_EQ(t.Row(8).substr(0, 1), ">");
  EXPECT_TRUE(t.Row(8).ends_with("  Log 0"));
}

TEST_F(Pullvrn2Screen, UnplugAndPlugInWithAShorterList) {
  VarioSim sim({"--no-pace", "--logs", "3", "--fixes", "40", "--replug-logs", "2"});
  ASSERT_TRUE(sim.ok());
  Terminal t(Command(sim, {"-d" + dir_.path()}), dir_.path());
  ASSERT_TRUE(t.WaitFor("3 Files Available."));
  t.Keys({"Down", "Down"});
  EXPECT_EQ(t.Row(10).substr(0, 1), ">");

  sim.Signal(SIGUSR1);  // pulled out
  ASSERT_TRUE(t.WaitFor("No Connection"));
  EXPECT_EQ(t.Row(7), std::string(37, 'x'));
  for (int r = 8; r <= 15; ++r) EXPECT_EQ(t.Row(r), kEmpty);
  t.Keys({"Up", "Enter"});  // nothing to act on
  EXPECT_EQ(t.Row(17), "");
  EXPECT_EQ(t.Row(8), kEmpty);

  sim.Signal(SIGUSR1);  // plugged in again, with two logs
  ASSERT_TRUE(t.WaitFor("2 Files Available."));
  // The selection that pointed at the third log moves to the last one.
  EXPECT_EQ(t.Row(9).substr(0, 1), ">");
  EXPECT_EQ(t.Row(8).substr(0, 1), " ");
  EXPECT_EQ(t.Row(10), kEmpty);
  t.Keys({"Escape"});
  EXPECT_EQ(t.WaitExit(), 0);
}

TEST_F(Pullvrn2Screen, NotA740ShowsItsListButTakesNoKeys) {
  VarioSim sim({"--no-pace", "--logs", "2", "--fixes", "40", "--fault", "type:5"});
  ASSERT_TRUE(sim.ok());
  Terminal t(Command(sim, {"-d" + dir_.path()}), dir_.path());
  ASSERT_TRUE(t.WaitFor("2 Files Available."));
  EXPECT_EQ(t.Row(5), "Its not a 740");
  t.Keys({"Down", "Enter"});
  EXPECT_EQ(t.Row(8).substr(0, 1), ">");
  EXPECT_EQ(t.Row(17), "");
  EXPECT_EQ(Commands(sim, "b N"), 0);
  t.Keys({"Escape"});
  EXPECT_EQ(t.WaitExit(), 0);
  EXPECT_TRUE(t.CursorVisible());
}

TEST_F(Pullvrn2Screen, AutomaticTransferWithoutSwitches) {
  TempDir exp;
  VarioSim sim({"--no-pace", "--logs", "2", "--fixes", "40", "--serial", "ABC", "--time",
                "1:031007090000,031007100000", "--export", exp.path()});
  ASSERT_TRUE(sim.ok());
  {
    Terminal t(Command(sim, {}), dir_.path());
    ASSERT_TRUE(t.WaitFor("Transfer Complete"));
    EXPECT_NE(t.Row(8).find(" exists as 3A7QABC1.IGC"), std::string::npos);
    t.Keys({"Escape"});
    EXPECT_EQ(t.WaitExit(), 0);
  }
  EXPECT_EQ(ReadFile(dir_ / "3A7QABC1.IGC"), ReadFile(exp / "log01.igc"));
  // The first log is on disk now: the next start transfers nothing.
  const int opened = Commands(sim, "b 64\\r");
  Terminal t(Command(sim, {}), dir_.path());
  ASSERT_TRUE(t.WaitFor("2 Files Available."));
  t.Keys({"Escape"});
  EXPECT_EQ(t.WaitExit(), 0);
  EXPECT_EQ(Commands(sim, "b 64\\r"), opened);
  // -o keeps the automatic transfer on, and fetches the first log again.
  Terminal o(Command(sim, {"-o"}), dir_.path());
  ASSERT_TRUE(o.WaitFor("Transfer Complete"));
  EXPECT_EQ(Commands(sim, "b 64\\r"), opened + 1);
  o.Keys({"Escape"});
  EXPECT_EQ(o.WaitExit(), 0);
}

}  // namespace

namespace {

using namespace testsupport;
using pullvrn2test::Quote;
using pullvrn2test::Terminal;

// A pilot pulls the USB adapter out and plugs it in again (the same path,
// a new device behind it). Pulled during the automatic transfer: no
// connection within 2 s, the partial transfer dropped; back again: the
// list and the automatic transfer, without a restart. The same on the
// idle list (SIGHUP pulls, and plugs in again).
TEST(Pullvrn2ScreenCable, AdapterPulledOutAndPluggedInAgain) {
  if (!pullvrn2test::TmuxAvailable()) GTEST_SKIP() << "tmux is not installed";
  TempDir dir, exp, links;
  const std::string link = links / "vario";
  VarioSim sim({"--no-pace", "--logs", "2", "--fixes", "600", "--serial", "ABC", "--time",
                "1:031007090000,031007100000", "--export", exp.path(), "--link", link, "--fault", "pull:3:2500"});
  ASSERT_TRUE(sim.ok());
  Terminal t("env VRN_COM1=" + Quote(link) + " " + Quote(Program("PULLVRN2")), dir.path());
  ASSERT_TRUE(t.WaitFor("No Connection", 30000));
  EXPECT_LT(sim.MsSinceNote("pulled out at block 3"), 2000);
  EXPECT_EQ(t.Row(7), std::string(37, 'x'));
  EXPECT_EQ(t.Row(17), "Transfer Error: The serial device is gone.");
  EXPECT_EQ(ListDir(dir.path()), std::vector<std::string>{}) << "no partial file under any name";

  ASSERT_TRUE(t.WaitFor("2 Files Available.", 10000));
  EXPECT_LT(sim.MsSinceNote("plugged in again"), 4000);
  ASSERT_TRUE(t.WaitFor("Transfer Complete", 30000));
  EXPECT_EQ(ReadFile(dir / "3A7QABC1.IGC"), ReadFile(exp / "log01.igc"));

  sim.Signal(SIGHUP);
  ASSERT_TRUE(t.WaitFor("No Connection", 2000));
  sim.Signal(SIGHUP);
  ASSERT_TRUE(t.WaitFor("2 Files Available.", 5000));
  EXPECT_EQ(t.Row(5), "740 SN:ABC   Version:2.04");
  t.Keys({"Escape"});
  EXPECT_EQ(t.WaitExit(), 0);
  EXPECT_EQ(ListDir(dir.path()), std::vector<std::string>{"3A7QABC1.IGC"});
}

// While a block is tried again the status row says so, and the progress
// row comes back once the block has come: here block 2 gets no reply
// twice, and each try waits out its reply time (the second try's row shows
// for that long; the third try's only until its quick reply).
TEST(Pullvrn2ScreenCable, RetriesShowOnTheStatusRow) {
  if (!pullvrn2test::TmuxAvailable()) GTEST_SKIP() << "tmux is not installed";
  TempDir dir;
  VarioSim sim({"--no-pace", "--logs", "1", "--fixes", "600", "--fault", "short-block:2:0:2"});
  ASSERT_TRUE(sim.ok());
  Terminal t("env VRN_COM1=" + Quote(sim.device()) + " " + Quote(Program("PULLVRN2")) + " -d" + Quote(dir.path()),
             dir.path());
  ASSERT_TRUE(t.WaitFor("1 Files Available."));
  t.Keys({"Enter"});
  ASSERT_TRUE(t.WaitFor(": no answer, try 2 of 6", 20000));
  EXPECT_TRUE(t.Row(17).starts_with("Block 2 of ")) << t.Row(17);
  ASSERT_TRUE(t.WaitFor(" Blocks Transferred", 20000));
  ASSERT_TRUE(t.WaitFor("Transfer Complete", 30000));
  t.Keys({"Escape"});
  EXPECT_EQ(t.WaitExit(), 0);
}

}  // namespace

namespace {

using namespace testsupport;
using pullvrn2test::Quote;
using pullvrn2test::Terminal;

// Pulled out during a transfer the pilot started: the status row says the
// device is gone; plugged in again, the list comes back and that row is
// cleared (no automatic transfer writes over it with -d).
TEST(Pullvrn2ScreenCable, GoneRowIsClearedWhenTheInstrumentIsBack) {
  if (!pullvrn2test::TmuxAvailable()) GTEST_SKIP() << "tmux is not installed";
  TempDir dir, links;
  const std::string link = links / "vario";
  VarioSim sim({"--no-pace", "--logs", "2", "--fixes", "600", "--serial", "ABC", "--link", link, "--fault",
                "pull:3:2500"});
  ASSERT_TRUE(sim.ok());
  Terminal t("env VRN_COM1=" + Quote(link) + " " + Quote(Program("PULLVRN2")) + " -d" + Quote(dir.path()),
             dir.path());
  ASSERT_TRUE(t.WaitFor("2 Files Available.", 30000));
  t.Keys({"Enter"});
  ASSERT_TRUE(t.WaitFor("No Connection", 30000));
  EXPECT_EQ(t.Row(17), "Transfer Error: The serial device is gone.");
  ASSERT_TRUE(t.WaitFor("2 Files Available.", 10000));
  EXPECT_EQ(t.Row(5), "740 SN:ABC   Version:2.04");
  // The row is cleared right after the list is drawn.
  for (int i = 0; i < 20 && !t.Row(17).empty(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(t.Row(17), "");
  t.Keys({"Escape"});
  EXPECT_EQ(t.WaitExit(), 0);
}

}  // namespace
