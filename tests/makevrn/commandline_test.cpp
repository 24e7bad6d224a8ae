// MAKE-VRN's command line as pilots type it: values after a blank, the
// help and version switches both worlds know, and renamed log files.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "makevrn/flight.h"
#include "makevrn/toigc.h"
#include "run.h"
#include "zor_builder.h"

using testsupport::Run;
using testsupport::RunResult;
using testsupport::TempDir;

namespace {

RunResult MakeVrn(const TempDir& dir, std::vector<std::string> args) {
  args.insert(args.begin(), testsupport::Program("MAKE-VRN"));
  testsupport::RunOptions o;
  o.cwd = dir.path();
  o.timeoutMs = 30000;
  return Run(args, o);
}

void Valid(const std::string& path) {
  zor::ZorFile z;
  z.AddFix(zor::Fix{});
  z.WriteTo(path);
}

}  // namespace

TEST(MakeVrnCommandLine, ValueAfterABlankIsRefused) {
  struct Case { std::vector<std::string> args; std::optional<std::string> refusal; };
  const Case cases[] = {
      {{"-d", "OUT", "A.ZOR"}, "-d takes its folder without a blank: -dOUT"},
      {{"A.ZOR", "-n", "MY.IGC"}, "-n takes its name without a blank: -nMY.IGC"},
      {{"-s", "A.ZOR"}, "-s takes its source without a blank: -sA.ZOR"},
      {{"-m", "99"}, "-m takes its mode without a blank: -m99"},
      {{"A.ZOR", "-d"}, std::nullopt},             // -d last: the current folder
      {{"-d", "-q", "A.ZOR"}, std::nullopt},       // -d before another switch
      {{"-dOUT", "A.ZOR"}, std::nullopt},
      {{"-q", "A.ZOR"}, std::nullopt},             // -q takes no value
      {{"?", "-d", "OUT"}, std::nullopt},          // nothing after ? is read
      {{"-d", "?"}, std::nullopt},                 // the help
  };
  for (const Case& c : cases) EXPECT_EQ(makevrn::BlankValueRefusal(c.args), c.refusal) << c.args[0] << c.args[1];

  // The run ends before anything is read or written, with the usage code.
  TempDir dir;
  Valid(dir / "A.ZOR");
  std::filesystem::create_directory(dir / "OUT");
  RunResult r = MakeVrn(dir, {"-d", "OUT", "A.ZOR"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "\n\n  -d takes its folder without a blank: -dOUT\n\n\n");
  EXPECT_EQ(testsupport::ListDir(dir.path()), (std::vector<std::string>{"A.ZOR", "OUT"}));
  EXPECT_TRUE(testsupport::ListDir(dir / "OUT").empty());
}

TEST(MakeVrnCommandLine, HelpAndVersionSwitches) {
  TempDir dir;
  const std::string help = makevrn::HelpText();
  const std::string banner = "MAKE-VRN Version 2.0.2    IGC File Creation\n\n";
  for (const char* sw : {"--help", "-h"}) {
    RunResult r = MakeVrn(dir, {sw, "-x"});  // nothing after it is read
    EXPECT_EQ(r.exitCode, 0) << sw;
    EXPECT_EQ(r.out, help + "\nThe manual page tells the rest: man MAKE-VRN\n") << sw;
    EXPECT_EQ(r.err, banner) << sw;
  }
  RunResult r = MakeVrn(dir, {"-?"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, help);
  ASSERT_FALSE(r.out.empty());
  EXPECT_EQ(r.out.back(), '\n');
  r = MakeVrn(dir, {"--version"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, "MAKE-VRN Version 2.0.2    IGC File Creation\n");
  EXPECT_EQ(r.err, "");
  EXPECT_TRUE(testsupport::ListDir(dir.path()).empty());
}

TEST(MakeVrnCommandLine, RenamedLogGetsAnIgcFormName) {
  const std::pair<const char*, char> names[] = {
      {"novak-19jul.ZOR", 'L'}, {"flight.zor", 'T'}, {"7CPQ123a.ZOR", 'A'}, {"log-.zor", '0'},
      {"log_.zor", '0'}, {"z\xC3\xA1.zor", '0'}, {"C:\\LOGS\\51FQ1231.ZOR", '1'}};
  for (auto [name, c] : names) EXPECT_EQ(makevrn::FlightNoFromName(name), c) << name;

  // The whole run: the renamed file and the original give names of one form.
  TempDir dir;
  Valid(dir / "novak-19jul.ZOR");
  Valid(dir / "flight.zor");
  RunResult r = MakeVrn(dir, {"-q", "*.zor"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  std::vector<std::string> igc;
  for (const std::string& n : testsupport::ListDir(dir.path()))
    if (n.ends_with(".IGC")) igc.push_back(n);
  ASSERT_EQ(igc.size(), 2u);
  for (const std::string& n : igc) {
    ASSERT_EQ(n.size(), 12u) << n;
    for (char c : n.substr(0, 8)) EXPECT_TRUE((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z')) << n;
  }
  EXPECT_EQ(igc[0][7], 'L');
  EXPECT_EQ(igc[1][7], 'T');
  EXPECT_EQ(igc[0].substr(0, 7), igc[1].substr(0, 7));
}
