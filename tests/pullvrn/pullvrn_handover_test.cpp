// PULL-VRN's hand-over to MAKE-VRN, end to end against the stand-in
// recorder: every log of the run is converted in turn, the IGC names of a
// run never collide, the exit status is the worst of what happened, and
// the output is plain text when it is not a terminal, with the progress
// figures and the summary on a terminal.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <cerrno>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "run.h"
#include "simrun.h"

namespace {

using namespace testsupport;

std::string Upper(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return s;
}

std::vector<std::string> Files(const std::string& dir, const std::string& ext) {
  std::vector<std::string> out;
  for (const auto& n : ListDir(dir)) {
    std::string u = Upper(n);
    if (u.size() >= ext.size() && u.compare(u.size() - ext.size(), ext.size(), ext) == 0) out.push_back(n);
  }
  return out;
}

// The log files in the order the run transferred them, from its screen.
std::vector<std::string> TransferredInOrder(const std::string& screen) {
  std::vector<std::string> out;
  std::regex line("Transfer Log #[0-9]+ to file ([0-9A-Z]+\\.ZOR)");
  for (std::sregex_iterator i(screen.begin(), screen.end(), line), end; i != end; ++i) out.push_back((*i)[1]);
  return out;
}

// Bytes of a run's output that a log file should not hold: anything below
// 0x20 but CR and LF, and DEL.
std::string ControlBytes(const std::string& text) {
  std::string found;
  for (unsigned char c : text)
    if ((c < 0x20 && c != '\r' && c != '\n') || c == 0x7F) found += "\\x" + std::to_string(c);
  return found;
}

// ---- With the real MAKE-VRN ------------------------------------------------------------

struct NamesCase {
  std::string name;
  std::vector<std::string> args;
  std::vector<std::string> igcNames;  // in the order of the logs; empty: the standard names, one per log
  int logs;                           // logs transferred
};

std::ostream& operator<<(std::ostream& o, const NamesCase& c) { return o << c.name; }

class PullVrnHandOver : public testing::TestWithParam<NamesCase> {};

// Each IGC file is the one MAKE-VRN makes of its own log file.
TEST_P(PullVrnHandOver, EveryLogGetsItsOwnIgcFile) {
  const NamesCase& c = GetParam();
  RecorderSim sim({"--logs", "3", "--no-pace", "--fixes", "300"});
  ASSERT_TRUE(sim.ok()) << sim.Errors();
  TempDir dir;
  std::vector<std::string> argv{Program("PULL-VRN")};
  argv.insert(argv.end(), c.args.begin(), c.args.end());
  RunResult r = testsupport::Run(argv, sim.Options(dir.path()));
  SCOPED_TRACE("screen:\n" + r.out + "\nstderr:\n" + r.err);
  EXPECT_EQ(r.exitCode, 0);
  std::vector<std::string> zors = TransferredInOrder(r.out);
  ASSERT_EQ(static_cast<int>(zors.size()), c.logs);
  std::vector<std::string> igcs = Files(dir.path(), ".IGC");
  std::vector<std::string> all = ListDir(dir.path());
  EXPECT_EQ(static_cast<int>(all.size()), 2 * c.logs) << testing::PrintToString(all);
  for (int i = 0; i < c.logs; ++i) {
    // MAKE-VRN by hand on the i-th log file, in a folder of its own.
    TempDir check;
    std::filesystem::copy_file(dir / zors[static_cast<std::size_t>(i)], check / zors[static_cast<std::size_t>(i)]);
    RunOptions o;
    o.cwd = check.path();
    std::vector<std::string> by{Program("MAKE-VRN"), "-q", "-s" + zors[static_cast<std::size_t>(i)]};
    if (!c.igcNames.empty()) by.push_back("-n" + c.igcNames[static_cast<std::size_t>(i)]);
    ASSERT_EQ(testsupport::Run(by, o).exitCode, 0);
    std::vector<std::string> made = Files(check.path(), c.igcNames.empty() ? ".IGC" : "");
    made.erase(std::remove(made.begin(), made.end(), zors[static_cast<std::size_t>(i)]), made.end());
    ASSERT_EQ(made.size(), 1u) << testing::PrintToString(made);
    ASSERT_TRUE(FileExists(dir / made[0])) << made[0];
    EXPECT_EQ(ReadFile(dir / made[0]), ReadFile(check / made[0])) << made[0];
  }
}

INSTANTIATE_TEST_SUITE_P(
    Names, PullVrnHandOver,
    testing::Values(NamesCase{"TwoLogsStandardNames", {"2"}, {}, 2},
                    NamesCase{"TwoLogsOneName", {"2", "-nmyflight"}, {"MYFLIGHT", "MYFLIGHT-2"}, 2},
                    NamesCase{"ThreeLogsNameWithExtension", {"3", "-ntask.igc"}, {"TASK.IGC", "TASK-2.IGC", "TASK-3.IGC"}, 3},
                    NamesCase{"OneLogKeepsTheName", {"-nmyflight"}, {"MYFLIGHT"}, 1}),
    [](const testing::TestParamInfo<NamesCase>& p) { return p.param.name; });

// Redirected to a file or a pipe, the whole run (MAKE-VRN's part included)
// is plain text: no backspaces, no cursor or erase sequences, no
// percentages overwriting one another; the transfer lines end in their
// final word and each log has its summary line.
TEST(PullVrnOutput, RedirectedRunIsPlainText) {
  RecorderSim sim({"--logs", "2", "--no-pace", "--fixes", "600"});
  ASSERT_TRUE(sim.ok()) << sim.Errors();
  TempDir dir;
  RunResult r = testsupport::Run({Program("PULL-VRN"), "2"}, sim.Options(dir.path()));
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_EQ(ControlBytes(r.out), "") << r.out;
  EXPECT_EQ(ControlBytes(r.err), "") << r.err;
  EXPECT_EQ(r.out.find('%'), std::string::npos) << r.out;
  std::vector<std::string> zors = TransferredInOrder(r.out);
  ASSERT_EQ(zors.size(), 2u) << r.out;
  for (const std::string& z : zors) {
    EXPECT_NE(r.out.find("Transfer Log #" + std::string(1, zors[0] == z ? '1' : '2') + " to file " + z + "  -  complete\n"),
              std::string::npos)
        << z << "\n" << r.out;
    std::string summary = "\n  " + z + ": " + std::to_string(std::filesystem::file_size(dir / z)) +
                          " bytes, data integrity check: pass, security check: pass\n";
    EXPECT_NE(r.out.find(summary), std::string::npos) << summary << r.out;
  }
  EXPECT_EQ(Files(dir.path(), ".IGC").size(), 2u);
}

// On a terminal the percentage climbs in place with the kilobytes and the
// time left beside it, and the summary follows the transfer lines; the
// conversion leaves that screen standing.
TEST(PullVrnOutput, ScreenShowsKilobytesTimeLeftAndSummary) {
  RecorderSim sim({"--logs", "1", "--fixes", "1200"});
  ASSERT_TRUE(sim.ok()) << sim.Errors();
  TempDir dir;
  RunOptions o = sim.Options(dir.path());
  o.terminal = true;
  RunResult r = testsupport::Run({Program("PULL-VRN")}, o);
  EXPECT_EQ(r.exitCode, 0) << r.out;
  EXPECT_EQ(Files(dir.path(), ".IGC").size(), 1u);
  EXPECT_NE(r.err.find("Translating:"), std::string::npos) << r.err;
  // The only clear screen is PULL-VRN's own, before its banner.
  EXPECT_EQ(r.out.rfind("\x1b[2J"), r.out.find("\x1b[2J")) << r.out;
  EXPECT_LT(r.out.rfind("\x1b[2J"), r.out.find("PULL-VRN Version")) << r.out;
  std::vector<std::string> zors = TransferredInOrder(r.out);
  ASSERT_EQ(zors.size(), 1u) << r.out;
  const std::size_t line = r.out.find("to file " + zors[0] + "  -  ");
  const std::size_t done = r.out.find("complete\n", line);
  ASSERT_NE(done, std::string::npos) << r.out;
  const std::string status = r.out.substr(line, done - line);
  EXPECT_NE(status.find("\b \b"), std::string::npos) << status;
  EXPECT_TRUE(std::regex_search(status, std::regex("[0-9]+% [0-9]+\\.[0-9]/[0-9]+\\.[0-9] KB, [0-9]+:[0-5][0-9] left")))
      << status;
  // Once the log data are in, the kilobytes stand complete and nothing is left to wait for.
  EXPECT_TRUE(std::regex_search(status, std::regex("% ([0-9]+\\.[0-9])/\\1 KB\b"))) << status;
  const std::string summary = zors[0] + ": " + std::to_string(std::filesystem::file_size(dir / zors[0])) +
                              " bytes, data integrity check: pass, security check: pass";
  EXPECT_GT(r.out.find(summary), done) << r.out;
}

// ---- With a stand-in MAKE-VRN beside PULL-VRN ------------------------------------------

// A MAKE-VRN that notes when it starts and ends (with its arguments) and
// ends as codes.txt says for its n-th run: a number, or "kill" for a signal.
const char* kFakeCompanion = R"(#!/bin/sh
n=$(grep -c '^start' calls.txt 2>/dev/null)
echo "start $*" >> calls.txt
code=$(sed -n "$((n + 1))p" codes.txt)
# "term": Ctrl-Break reaches PULL-VRN while this conversion runs; PULL-VRN
# passes it on to this conversion.
[ "$code" = term ] && { trap 'echo "got TERM" >> calls.txt; exit 0' TERM; kill -TERM $PPID; code=0; }
sleep 0.2
echo "end" >> calls.txt
[ "$code" = kill ] && kill -9 $$
exit "$code"
)";

struct StatusCase {
  std::string name;
  std::vector<std::string> codes;    // of MAKE-VRN's runs, in turn
  int exitCode;
  std::vector<std::string> sim = {};  // more stand-in options
  int conversions = 2;
};

std::ostream& operator<<(std::ostream& o, const StatusCase& c) { return o << c.name; }

class PullVrnConversions : public testing::TestWithParam<StatusCase> {};

TEST_P(PullVrnConversions, OneAfterTheOtherAndTheWorstEndsTheRun) {
  const StatusCase& c = GetParam();
  std::vector<std::string> options{"--logs", "2", "--no-pace", "--fixes", "300"};
  options.insert(options.end(), c.sim.begin(), c.sim.end());
  RecorderSim sim(options);
  ASSERT_TRUE(sim.ok()) << sim.Errors();
  TempDir bin, dir;
  PullVrnWithCompanion(bin.path(), kFakeCompanion);
  std::string codes;
  for (const auto& code : c.codes) codes += code + "\n";
  WriteFile(dir / "codes.txt", codes);
  RunResult r = testsupport::Run({bin / "PULL-VRN", "2", "-nflight"}, sim.Options(dir.path()));
  SCOPED_TRACE("screen:\n" + r.out + "\nstderr:\n" + r.err);
  EXPECT_EQ(r.exitCode, c.exitCode);
  std::vector<std::string> zors = TransferredInOrder(r.out);
  std::string want;
  for (int i = 0; i < c.conversions; ++i)
    want += "start -s" + zors.at(static_cast<std::size_t>(i)) + " -nFLIGHT" + (i ? "-" + std::to_string(i + 1) : "") + "\nend\n";
  // Each run ended before the next began, and the summary came first.
  EXPECT_EQ(ReadFile(dir / "calls.txt"), want);
  EXPECT_NE(r.out.find("security check: pass"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    ExitStatus, PullVrnConversions,
    testing::Values(StatusCase{"AllConverted", {"0", "0"}, 0}, StatusCase{"FirstFoundNothing", {"2", "0"}, 2},
                    StatusCase{"SecondFoundNothing", {"0", "2"}, 2}, StatusCase{"FatalBeatsNothing", {"1", "2"}, 1},
                    StatusCase{"FatalLast", {"2", "1"}, 1}, StatusCase{"KilledCountsAsFatal", {"kill", "0"}, 1},
                    StatusCase{"OtherCodeCountsAsFatal", {"0", "7"}, 1},
                    // The second log fails to transfer: its own failure decides,
                    // and only the first log is converted.
                    StatusCase{"OwnFailureDecides", {"0"}, 16, {"--fault", "bulk-corrupt:2:1:40"}, 1}),
    [](const testing::TestParamInfo<StatusCase>& p) { return p.param.name; });

// SIGTERM (Ctrl-Break) while MAKE-VRN converts the first log: it is passed
// on to that conversion, the second log is left unconverted, and the run
// ends as interrupted.
TEST(PullVrnConversionsInterrupted, BreakDuringAConversionStopsTheRest) {
  RecorderSim sim({"--logs", "2", "--no-pace", "--fixes", "300"});
  ASSERT_TRUE(sim.ok()) << sim.Errors();
  TempDir bin, dir;
  PullVrnWithCompanion(bin.path(), kFakeCompanion);
  WriteFile(dir / "codes.txt", "term\n0\n");
  RunResult r = testsupport::Run({bin / "PULL-VRN", "2"}, sim.Options(dir.path()));
  SCOPED_TRACE("screen:\n" + r.out + "\nstderr:\n" + r.err);
  EXPECT_FALSE(r.timedOut);
  EXPECT_EQ(r.exitCode, 16);
  EXPECT_NE(r.out.find("Program interrupted"), std::string::npos);
  std::vector<std::string> zors = TransferredInOrder(r.out);
  ASSERT_EQ(zors.size(), 2u);
  EXPECT_EQ(ReadFile(dir / "calls.txt"), "start -s" + zors[0] + "\ngot TERM\n");
  EXPECT_EQ(Files(dir.path(), ".ZOR").size(), 2u);
}

// A MAKE-VRN that hangs: it notes its pid, then sleeps (ignoring the break
// and hang-up signals when ignore.txt says "yes").
const char* kHangingCompanion = R"SH(#!/bin/sh
[ "$(cat ignore.txt 2>/dev/null)" = yes ] && trap '' INT TERM HUP
echo $$ > pid.txt
exec sleep 300
)SH";

struct HangCase {
  std::string name;
  int signal;
  bool ignores;      // the conversion ignores the signal: it is killed
  int endedBy;       // the signal the conversion is reported ended by
};

std::ostream& operator<<(std::ostream& o, const HangCase& c) { return o << c.name; }

class PullVrnHangingConversion : public testing::TestWithParam<HangCase> {};

// INT, TERM or HUP to PULL-VRN alone (as timeout or a service manager
// sends it) while MAKE-VRN runs: it is passed on; a conversion that does
// not end within a few seconds is killed; the run says how the conversion
// ended, then "Program interrupted", and ends with 16. No conversion
// outlives it.
TEST_P(PullVrnHangingConversion, SignalIsPassedOnAndNoChildOutlivesTheRun) {
  const HangCase& c = GetParam();
  RecorderSim sim({"--logs", "1", "--no-pace", "--fixes", "300"});
  ASSERT_TRUE(sim.ok()) << sim.Errors();
  TempDir bin, dir;
  PullVrnWithCompanion(bin.path(), kHangingCompanion);
  if (c.ignores) WriteFile(dir / "ignore.txt", "yes\n");
  RunOptions o = sim.Options(dir.path());
  o.timeoutMs = 40000;
  long long sentAt = -1;
  RunResult r = testsupport::Run({bin / "PULL-VRN"}, o, [&](const RunResult&, long long elapsed, const RunControl& control) {
    if (sentAt < 0 && ReadFile(dir / "pid.txt").find('\n') != std::string::npos) {
      ::kill(control.pid, c.signal);
      sentAt = elapsed;
    }
  });
  SCOPED_TRACE("screen:\n" + r.out + "\nstderr:\n" + r.err);
  ASSERT_GE(sentAt, 0);
  EXPECT_FALSE(r.timedOut);
  EXPECT_EQ(r.exitCode, 16);
  const std::string ended = "\n  MAKE-VRN was ended by signal " + std::to_string(c.endedBy) + "\n";
  const std::size_t at = r.out.find(ended);
  ASSERT_NE(at, std::string::npos);
  EXPECT_NE(r.out.find("\n  Program interrupted\n", at), std::string::npos);
  // The log file stays.
  EXPECT_EQ(Files(dir.path(), ".ZOR").size(), 1u);
  const pid_t child = static_cast<pid_t>(std::stol(ReadFile(dir / "pid.txt")));
  EXPECT_NE(::kill(child, 0), 0) << "MAKE-VRN still runs";
  if (c.ignores) {
    EXPECT_EQ(errno, ESRCH);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Signals, PullVrnHangingConversion,
    testing::Values(HangCase{"TermEndsIt", SIGTERM, false, SIGTERM}, HangCase{"HupEndsIt", SIGHUP, false, SIGHUP},
                    HangCase{"IntIgnoredIsKilled", SIGINT, true, SIGKILL}),
    [](const testing::TestParamInfo<HangCase>& p) { return p.param.name; });

}  // namespace
