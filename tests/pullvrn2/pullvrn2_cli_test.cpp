// PULLVRN2's command line as a user meets it: the built program run with
// switches, its streams and exit codes. A port that cannot be opened stands
// in for a missing instrument wherever the run gets that far.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli_run.h"
#include "run.h"

namespace {

using namespace testsupport;

const std::string kVersionLine = "PULLVRN2.EXE Version:1.0.2\n";

using pullvrn2test::RunPullvrn2;

TEST(Pullvrn2Cli, HelpVersionAndErrors) {
  struct Case {
    std::vector<std::string> args;
    int exitCode;
    std::string outStart;  // what standard output begins with
    std::string err;
  };
  const std::string help = kVersionLine + "This program transfers flight log files from the Kestrane\n";
  const Case cases[] = {
      {{"-?"}, 4, help, ""},
      {{"-q", "-?"}, 4, help, ""},
      {{"/?", "nonsense"}, 4, help, ""},
      {{"nonsense", "-?"}, 16, "",
       "Bad switch on the command line.\n\n"
       "Not a switch: \"nonsense\" (each argument begins with - or /, as in -dflights)\n\n"},
      {{"-k", "-?"}, 16, "", "Unknown switch: -k\n\n"},
      {{"-p256"}, 16, "", "Unknown Port: 256\n\n"},
      {{"-o", "-P0"}, 16, "", "Unknown Port: 0\n\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + (c.args.size() > 1 ? c.args[1] : ""));
    RunResult r = RunPullvrn2(c.args);
    EXPECT_EQ(r.exitCode, c.exitCode);
    EXPECT_EQ(r.out.substr(0, c.outStart.size()), c.outStart);
    if (c.outStart.empty()) {
      EXPECT_EQ(r.out, "");
    }
    EXPECT_EQ(r.err, c.err);
  }
  // The whole help text, line by line.
  RunResult r = RunPullvrn2({"-?"});
  EXPECT_EQ(r.out, kVersionLine +
                       "This program transfers flight log files from the Kestrane\n"
                       "740 Direct Digital Variometer.\n\n"
                       "PULLVRN2 is started by typing the following at the command prompt\n"
                       "PULLVRN2 <-arg1> <-arg2> ....\n\n"
                       "Arguments (separated by spaces) may be appended to the PULLVRN2 command.\n"
                       "Each begins with a hyphen and a character. Valid arguments are:\n"
                       "\t-?\t- Display help text\n"
                       "\t-dxxxx\t- OutputPath\n"
                       "\t-pn   \t- Com Port 1-COM1 2-COM2... (default:COM1)\n"
                       "\t-o    \t- Overwrite existing files\n"
                       "\t-nxxxx\t- Name of output file (default: IGC-standard name)\n"
                       "\t-q\t- Quiet mode - all text display is suppressed\n"
                       "\t-v\t- Show Version Information only\n");
}

TEST(Pullvrn2Cli, PortThatCannotBeOpenedEndsWithTheLibraryError) {
  // Every switch combination that gets as far as the port: -P2 and /p2 open
  // COM2, -v and -q -v stop there too.
  const std::vector<std::vector<std::string>> cases = {{}, {"-P2"}, {"/p2"}, {"-v"}, {"-v", "-q"}, {"-q"}};
  for (const auto& args : cases) {
    SCOPED_TRACE(args.empty() ? "(none)" : args[0]);
    RunResult r = RunPullvrn2(args);
    EXPECT_EQ(r.exitCode, 16);
    EXPECT_NE(r.out.find("ERROR -14:"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("Version"), std::string::npos) << "nothing after the port";
    EXPECT_NE(r.err.find("Bad or missing UART.\r\n"), std::string::npos) << r.err;
  }
}

TEST(Pullvrn2Cli, DebugFileOnlyWithLowerCaseD) {
  TempDir dir;
  RunResult upper = RunPullvrn2({"-xD"}, dir.path());
  EXPECT_EQ(upper.exitCode, 16);
  EXPECT_EQ(ListDir(dir.path()), std::vector<std::string>{});
  RunResult lower = RunPullvrn2({"-xd"}, dir.path());
  EXPECT_EQ(lower.exitCode, 16);
  EXPECT_EQ(ListDir(dir.path()), std::vector<std::string>{"Debug"});
}

}  // namespace
