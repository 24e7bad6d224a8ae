// PULLVRN2's command line as pilots type it: the word a refusal names, the
// help and version switches both worlds know, nothing opened before.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pullvrn2/settings.h"
#include "cli_run.h"
#include "run.h"

namespace {

using namespace testsupport;

using pullvrn2test::RunPullvrn2;

const std::string kBadSwitch = "Bad switch on the command line.\n\n";

}  // namespace

TEST(Pullvrn2Words, RefusalNamesTheWordAndItsRightForm) {
  struct Case { std::vector<std::string> args; std::string error, word; };
  const Case cases[] = {
      {{"-q", "-d", "flights"}, kBadSwitch, "-d takes its folder without a blank: -dflights\n\n"},
      {{"/N", "my", "-o"}, kBadSwitch, "/N takes its name without a blank: /Nmy\n\n"},
      {{"-p", "2"}, "Unknown Port: \n\n", "-p takes its port without a blank: -p2\n\n"},
      {{"-p", "-q"}, "Unknown Port: \n\n", ""},   // nothing the value could have been
      {{"-p256", "2"}, "Unknown Port: 256\n\n", ""},
      {{"-o", "flights"}, kBadSwitch,
       "Not a switch: \"flights\" (each argument begins with - or /, as in -dflights)\n\n"},
      {{"-k", "x"}, "Unknown switch: -k\n\n", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args[1]);
    const pullvrn2::CommandLine cl = pullvrn2::ParseCommandLine(c.args);
    EXPECT_EQ(cl.action, pullvrn2::CommandLine::Action::Error);
    EXPECT_EQ(cl.error, c.error);
    EXPECT_EQ(cl.word, c.word);
  }
  // What the switches take stays accepted: -d alone is the current folder.
  for (const std::vector<std::string>& ok : std::vector<std::vector<std::string>>{{"-d"}, {"-d", "-q"}, {"-dflights"}})
    EXPECT_EQ(pullvrn2::ParseCommandLine(ok).action, pullvrn2::CommandLine::Action::Run) << ok[0];

  // The built program: the two lines on the error stream, code 16, no
  // port tried and no debug file made.
  TempDir dir;
  RunResult r = RunPullvrn2({"-xd", "-q", "-d", "flights"}, dir.path());
  EXPECT_EQ(r.exitCode, 16);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, kBadSwitch + "-d takes its folder without a blank: -dflights\n\n");
  r = RunPullvrn2({"-xd", "-p", "2"}, dir.path());
  EXPECT_EQ(r.exitCode, 16);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "Unknown Port: \n\n-p takes its port without a blank: -p2\n\n");
  EXPECT_TRUE(ListDir(dir.path()).empty());
}

TEST(Pullvrn2Words, HelpAndVersionSwitches) {
  TempDir dir;
  const std::string help = pullvrn2::VersionLine() + pullvrn2::HelpText();
  for (const char* sw : {"--help", "-h", "/H"}) {
    SCOPED_TRACE(sw);
    RunResult r = RunPullvrn2({sw, "nonsense"}, dir.path());
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.err, "");
    ASSERT_EQ(r.out.substr(0, help.size()), help);
    const std::string more = r.out.substr(help.size());
    EXPECT_NE(more.find("VRN_COMn"), std::string::npos) << more;
    EXPECT_NE(more.find("/dev/serial/by-id"), std::string::npos) << more;
    EXPECT_NE(more.find("80 columns and 22 rows"), std::string::npos) << more;
    EXPECT_NE(more.find("man PULLVRN2\n"), std::string::npos) << more;
    EXPECT_EQ(r.out.back(), '\n');
  }
  RunResult r = RunPullvrn2({"-?"}, dir.path());  // the program's own switch keeps its code
  EXPECT_EQ(r.exitCode, 4);
  EXPECT_EQ(r.out, help);
  r = RunPullvrn2({"--version", "-p2"}, dir.path());
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, "PULLVRN2.EXE Version:1.0.2\n");
  EXPECT_EQ(r.err, "");
  EXPECT_TRUE(ListDir(dir.path()).empty());
}
