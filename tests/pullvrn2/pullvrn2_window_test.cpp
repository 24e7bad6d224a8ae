// PULLVRN2 in a window smaller than its screen, on a real terminal (tmux):
// one line says what size it needs while the transfer goes on, and the
// whole screen is back at once when the window is made large enough.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "pullvrn2/screentext.h"
#include "quietrun.h"
#include "run.h"
#include "terminal.h"
#include "variorun.h"

namespace {

using namespace testsupport;
using pullvrn2test::Quote;
using pullvrn2test::Terminal;
using Clock = std::chrono::steady_clock;

long long MsSince(Clock::time_point t) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count();
}

}  // namespace

TEST(Pullvrn2WindowTexts, SizeRuleAndLine) {
  struct Case { int columns, rows; bool holds; };
  for (const Case& c : {Case{80, 22, true}, Case{132, 50, true}, Case{79, 25, false}, Case{80, 21, false},
                        Case{50, 14, false}})
    EXPECT_EQ(pullvrn2::WindowHoldsScreen(c.columns, c.rows), c.holds) << c.columns << "x" << c.rows;
  EXPECT_EQ(pullvrn2::WindowTooSmallText(50, 14), "PULLVRN2 needs a window of 80 x 22 (now 50 x 14)");
}

TEST(Pullvrn2Window, SmallWindowThenLargeDuringATransfer) {
  if (!pullvrn2test::TmuxAvailable()) GTEST_SKIP() << "tmux is not installed";
  // One log on a paced line: some seconds of transfer.
  const std::vector<std::string> options = {"--logs", "1", "--fixes", "1000", "--serial", "ABC"};
  VarioSim sim(options);
  ASSERT_TRUE(sim.ok());
  TempDir dir;
  // Started without switches: the log is fetched as soon as it is listed.
  Terminal t("cd " + Quote(dir.path()) + " && env VRN_COM1=" + Quote(sim.device()) + " " + Quote(Program("PULLVRN2")),
             dir.path(), 50, 14);
  ASSERT_TRUE(t.WaitFor("PULLVRN2 needs a window of 80 x 22 (now 50 x 14)"));
  // The log's blocks are coming in: its file grows.
  const auto begun = Clock::now();
  auto growing = [&] {
    const std::vector<std::string> names = ListDir(dir.path());
    std::error_code gone;  // renamed meanwhile: whole already
    return names.size() == 1 && std::filesystem::file_size(dir / names[0], gone) > 0 && !gone;
  };
  while (!growing() && MsSince(begun) < 20000) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ASSERT_TRUE(growing());
  // Nothing but the one line: no rows scrolling, no progress piling up.
  std::vector<std::string> small = t.Screen();
  EXPECT_EQ(small[0], "PULLVRN2 needs a window of 80 x 22 (now 50 x 14)");
  for (std::size_t r = 1; r < small.size(); ++r) EXPECT_EQ(small[r], "") << "row " << r + 1;

  const auto resized = Clock::now();
  t.Resize(80, 25);
  const bool redrawn = t.WaitFor("Press Escape to exit.", 2000);
  std::string shown;
  for (const std::string& row : t.Screen()) shown += row + "\n";
  ASSERT_TRUE(redrawn) << shown;
  EXPECT_LE(MsSince(resized), 2000);
  EXPECT_EQ(t.Row(1), "PULLVRN2.EXE Version:1.0.2");
  EXPECT_EQ(t.Row(2).rfind("Using COM1:   Path for output files:", 0), 0u);
  EXPECT_EQ(t.Row(5).rfind("740 SN:ABC", 0), 0u) << t.Row(5);
  EXPECT_EQ(t.Row(7), "1 Files Available.");
  EXPECT_NE(t.Row(17).find("Blocks Transferred"), std::string::npos) << "the transfer still runs: " << t.Row(17);
  EXPECT_EQ(t.Row(20), "Use Up and Down keys to select a file.");
  ASSERT_TRUE(t.WaitFor("Transfer Complete", 60000));
  t.Keys({"Escape"});
  EXPECT_EQ(t.WaitExit(), 0);

  // The file is the log whole, as an unattended run fetches it.
  const std::vector<std::string> names = ListDir(dir.path());
  ASSERT_EQ(names.size(), 1u);
  TempDir quiet;
  std::vector<std::string> unpaced = options;
  unpaced.push_back("--no-pace");
  VarioSim again(unpaced);
  ASSERT_TRUE(again.ok());
  ASSERT_EQ(pullvrn2test::Quiet(again, quiet.path()).exitCode, 0);
  EXPECT_EQ(ListDir(quiet.path()), names);
  EXPECT_EQ(ReadFile(dir / names[0]), ReadFile(quiet / names[0]));
}
