// PULL-VRN's command line as pilots type it: words the run would ignore
// refused before anything is opened, and the help and version switches
// both worlds know.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "pullvrn/run.h"
#include "pullvrn/session.h"
#include "run.h"

namespace {

using namespace testsupport;

RunResult RunPull(const TempDir& cwd, std::vector<std::string> args) {
  args.insert(args.begin(), Program("PULL-VRN"));
  RunOptions o;
  o.cwd = cwd.path();
  o.env["VRN_COM1"] = cwd / "no-such-device";  // a port that is tried says so
  o.env["VRN_COM2"] = cwd / "no-such-device";
  o.timeoutMs = 20000;
  return Run(args, o);
}

}  // namespace

TEST(PullVrnWords, IgnoredWordsAreRefused) {
  struct Case { std::vector<std::string> args; std::optional<std::string> refusal; };
  const Case cases[] = {
      {{"-d", "flights"}, "-d takes its folder without a blank: -dflights"},
      {{"-p", "2"}, "-p takes its port without a blank: -p2"},
      {{"3", "-N", "mine"}, "-N takes its name without a blank: -Nmine"},
      {{"-o", "0"}, "-o takes its value without a blank: -o0"},
      {{"disp=", "2"}, "disp= takes its level without a blank: disp=2"},
      {{"-q", "2"}, "The log count comes first: PULL-VRN 2 -q"},
      {{"2", "3"}, "Only the first word is the log count: 3"},
      {{"flights"}, "Not an argument: \"flights\" (arguments begin with a hyphen, as in -dflights)"},
      {{"-q", "-x"}, "Unknown switch: -x (PULL-VRN -? lists the switches)"},
      // What the program takes stays taken.
      {{}, std::nullopt},
      {{"3", "-q", "-p2", "-dlogs", "-o", "-n"}, std::nullopt},
      {{"-d", "-q"}, std::nullopt},        // -d alone: the current folder
      {{"-n", "disp=2"}, std::nullopt},     // -n alone: no IGC file
      {{"DISPLAY", "-pANY", "-quiet"}, std::nullopt},
      {{"-d", "flights", "-?"}, std::nullopt},  // help asked for
      {{"flights", "--help"}, std::nullopt},
  };
  for (const Case& c : cases) {
    std::string label;
    for (const auto& a : c.args) label += "[" + a + "]";
    EXPECT_EQ(pullvrn::StrayWord(c.args), c.refusal) << label;
  }

  // The built program: the one line, the usage code, no port, no banner.
  TempDir cwd;
  struct Refused { std::vector<std::string> args; std::string line; };
  for (const Refused& run : {Refused{{"-d", "flights"}, "-d takes its folder without a blank: -dflights"},
                             Refused{{"-q", "-d", "flights"}, "-d takes its folder without a blank: -dflights"},
                             Refused{{"-p", "2"}, "-p takes its port without a blank: -p2"},
                             Refused{{"-n", "name"}, "-n takes its name without a blank: -nname"}}) {
    RunResult r = RunPull(cwd, run.args);
    EXPECT_EQ(r.exitCode, 16) << run.line;
    EXPECT_EQ(r.out, "\n  " + run.line + "\n");
  }
  EXPECT_TRUE(ListDir(cwd.path()).empty());
}

TEST(PullVrnWords, HelpAndVersionSwitches) {
  TempDir cwd;
  const std::string banner = pullvrn::BannerText();
  for (const char* sw : {"--help", "-h", "-H"}) {
    SCOPED_TRACE(sw);
    RunResult r = RunPull(cwd, {sw, "flights"});
    EXPECT_EQ(r.exitCode, 0);
    const std::string help = banner + pullvrn::HelpText(998);
    ASSERT_EQ(r.out.substr(0, help.size()), help) << r.out;
    const std::string more = r.out.substr(help.size());
    for (const char* line : {"how many logs to transfer", "VRN_COMn", "/dev/serial/by-id", "man PULL-VRN\n"})
      EXPECT_NE(more.find(line), std::string::npos) << line << "\n" << more;
    EXPECT_EQ(r.out.find("Cannot open"), std::string::npos);
    EXPECT_EQ(r.out.back(), '\n');
  }
  // The program's own -? keeps its text, now with the line ended.
  RunResult r = RunPull(cwd, {"-?"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, banner + pullvrn::HelpText(998));
  EXPECT_EQ(r.out.substr(r.out.size() - 2), "e\n");  // "...IGC-format file\n"
  r = RunPull(cwd, {"--version", "-p2"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, "PULL-VRN Version 1.04    Data Transfer\n");
  EXPECT_TRUE(ListDir(cwd.path()).empty());
}
