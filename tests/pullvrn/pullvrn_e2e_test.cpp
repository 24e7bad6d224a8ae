// PULL-VRN end to end: the built program against the stand-in recorder on
// a pseudo-terminal, as a pilot runs it. Checks the screen, the files, the
// stand-in's transcript and the exit code.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "common/common.h"
#include "logformat/zor.h"
#include "run.h"
#include "simrun.h"

namespace {

using namespace testsupport;

bool EndsWith(const std::string& s, const std::string& tail) {
  if (s.size() < tail.size()) return false;
  std::string a = s.substr(s.size() - tail.size());
  std::transform(a.begin(), a.end(), a.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return a == tail;
}

std::vector<std::string> Files(const std::string& dir, const std::string& ext) {
  std::vector<std::string> out;
  for (const auto& n : ListDir(dir))
    if (EndsWith(n, ext)) out.push_back(n);
  return out;
}

std::vector<std::string> HeaderFields(const std::string& file) {
  char buf[129] = {};
  std::memcpy(buf, file.data(), std::min<std::size_t>(file.size(), 128));
  char* fields[21] = {};
  int count = common::SplitFields(buf, fields, logformat::kHeaderSeparators, 2, 20);
  std::vector<std::string> out{""};
  for (int i = 1; i <= count; ++i) out.push_back(fields[i]);
  return out;
}

long Num(const std::string& s) { return common::HeaderNumber(s.c_str()); }

// The run's standard output on a terminal: the pilot's screen, where the
// progress stands on the transfer line (and a key is typed while it climbs).
RunOptions OnScreen(RunOptions o) {
  o.terminal = true;
  return o;
}

// The checks every complete log file must pass: the layout its header
// gives, both of the library's checks and VRFY-VRN's report.
void CheckLogFile(const std::string& path, const std::string& pilot = "Jan Novak") {
  SCOPED_TRACE(path);
  std::string file = ReadFile(path);
  ASSERT_GE(file.size(), 164u);
  auto f = HeaderFields(file);
  ASSERT_EQ(f.size(), 19u) << file.substr(0, 100);
  EXPECT_EQ(f[1], "Q13J");
  EXPECT_GE(f[2].size(), 8u);
  const bool full = file.substr(0, 100).find('|') == 99;  // no room for the line end
  if (full) {
    EXPECT_EQ(f[5], pilot.substr(0, f[5].size()));  // a pilot name that had to give way
  } else {
    EXPECT_EQ(f[5], pilot);
  }
  EXPECT_EQ(Num(f[8]), 100);
  EXPECT_EQ(Num(f[9]), 64);
  long logLength = Num(f[10]);
  EXPECT_EQ(Num(f[12]), 164 + logLength);
  EXPECT_EQ(Num(f[13]), 100);
  EXPECT_EQ(Num(f[14]), 69);
  EXPECT_EQ(Num(f[15]), 20);
  EXPECT_EQ(Num(f[11]), logLength + 100 + 69);
  long nav = Num(f[16]) * Num(f[17]) + Num(f[18]);
  EXPECT_EQ(static_cast<long>(file.size()), 164 + logLength + 100 + 69 + 20 + nav);
  if (!full) {
    EXPECT_EQ(file.substr(0, 100).find("|\n"), file.substr(0, 100).find('|'));
  }
  // The configuration section is the recorder's own: its serial number.
  EXPECT_EQ(static_cast<unsigned char>(file[static_cast<std::size_t>(164 + logLength + 2)]), 1423 >> 8);
  EXPECT_EQ(static_cast<unsigned char>(file[static_cast<std::size_t>(164 + logLength + 3)]), 1423 & 0xFF);
  std::vector<std::uint8_t> work(1024);
  EXPECT_EQ(common::LogDataCheck(path, work.data(), work.size()), 1);
  EXPECT_EQ(common::LogSecurityCheck(path, work.data(), work.size()), 1);
  RunResult v = testsupport::Run({Program("VRFY-VRN"), path});
  EXPECT_NE(v.out.find("Data integrity check: pass"), std::string::npos) << v.out;
  EXPECT_NE(v.out.find("Security check: pass"), std::string::npos) << v.out;
}

struct RunCase {
  std::string name;
  std::vector<std::string> sim;    // stand-in options (--no-pace added unless paced)
  std::vector<std::string> args;   // PULL-VRN arguments
  int exitCode;
  std::vector<std::string> shows;  // texts on the screen
  std::vector<std::string> hides;  // texts not on the screen
  int zorFiles;                    // .ZOR files at the end
  int igcFiles;                    // .IGC files at the end
  std::vector<std::string> heard;  // commands in the transcript
  std::vector<std::string> unheard;
  bool paced = false;
};

std::ostream& operator<<(std::ostream& o, const RunCase& c) { return o << c.name; }

class PullVrnRuns : public testing::TestWithParam<RunCase> {};

TEST_P(PullVrnRuns, ScreenFilesTranscriptExitCode) {
  const RunCase& c = GetParam();
  std::vector<std::string> simOptions = c.sim;
  if (!c.paced) simOptions.push_back("--no-pace");
  // Short flights keep the runs quick: every bulk block costs a 100 ms check point.
  if (std::find(simOptions.begin(), simOptions.end(), "--fixes") == simOptions.end())
    simOptions.insert(simOptions.end(), {"--fixes", "400"});
  RecorderSim sim(simOptions);
  ASSERT_TRUE(sim.ok()) << sim.Errors();
  TempDir dir;
  std::vector<std::string> argv{Program("PULL-VRN")};
  argv.insert(argv.end(), c.args.begin(), c.args.end());
  RunResult r = testsupport::Run(argv, sim.Options(dir.path()));
  std::string transcript = sim.Transcript();
  SCOPED_TRACE("screen:\n" + r.out + "\nstderr:\n" + r.err);
  EXPECT_FALSE(r.timedOut);
  EXPECT_EQ(r.exitCode, c.exitCode);
  if (std::find(c.args.begin(), c.args.end(), "-q") != c.args.end()) {
    EXPECT_EQ(r.out, "");  // not one byte, MAKE-VRN's included
    EXPECT_EQ(r.err, "");
  }
  for (const auto& t : c.shows) EXPECT_NE(r.out.find(t), std::string::npos) << "missing: " << t;
  for (const auto& t : c.hides) EXPECT_EQ(r.out.find(t), std::string::npos) << "unexpected: " << t;
  auto zors = Files(dir.path(), ".ZOR");
  EXPECT_EQ(static_cast<int>(zors.size()), c.zorFiles);
  EXPECT_EQ(static_cast<int>(Files(dir.path(), ".IGC").size()), c.igcFiles);
  EXPECT_TRUE(Files(dir.path(), ".TMP").empty());
  for (const auto& z : zors) CheckLogFile(dir / z);
  for (const auto& t : c.heard) EXPECT_NE(transcript.find(t), std::string::npos) << "not sent: " << t;
  for (const auto& t : c.unheard) EXPECT_EQ(transcript.find(t), std::string::npos) << "sent: " << t;
}

const std::string kB1 = " B 1\\r", kB2 = " B 2\\r", kB3 = " B 3\\r", kDie = " DIE\\r";

INSTANTIATE_TEST_SUITE_P(
    Table, PullVrnRuns,
    testing::Values(
        RunCase{"ThreeLogsDefaultMaximumTakesLog1", {}, {}, 0,
                {"PULL-VRN Version 1.04    Data Transfer", "Connected via COM1 to recorder Q13J (v1.50)",
                 "Pilot: Jan Novak   Aircraft: D-1234 (ASW20)", "Log #1: ", "Log #2: ", "Log #3: ",
                 "available", "Transfer Log #1 to file ", "complete\n"},
                {"Log #4", "low voltage", "seal broken", "Re-transfer", "No logs"}, 1, 1,
                {kB1, " UPL 1\\r", " B 129\\r", " B 128\\r", " B 130\\r", kDie}, {kB2, kB3}},
        RunCase{"ArgumentTwoTakesTwoLogs", {}, {"2"}, 0,
                {"Transfer Log #1 to file ", "Transfer Log #2 to file "}, {"Transfer Log #3"}, 2, 2,
                {kB1, kB2}, {kB3}},
        RunCase{"NoIgcName", {"--logs", "1"}, {"-n"}, 0, {"complete"}, {}, 1, 0, {kB1}, {}},
        RunCase{"QuietShowsNothing", {"--logs", "1"}, {"-q"}, 0, {}, {"PULL-VRN", "\n", "%"}, 1, 1, {kB1}, {}},
        RunCase{"SilentRecorder", {"--fault", "silent"}, {}, 16, {"No connection via COM1"},
                {"Connected", "No logs"}, 0, 0, {}, {" UPL 1\\r"}},
        RunCase{"VoltageRefused", {"--voltage", "95,255"}, {}, 16,
                {"[9.5v - low voltage]", "Insufficient voltage for transfer"}, {"Log #1"}, 0, 0,
                {kDie}, {" B 129\\r"}},
        RunCase{"VoltageWarned", {"--logs", "1", "--voltage", "96,255"}, {"-n"}, 0,
                {"Q13J (v1.50)  [9.6v - low voltage]", "complete"}, {"Insufficient"}, 1, 0, {kB1}, {}},
        RunCase{"VoltageZeroSilent", {"--logs", "1", "--voltage", "0,255"}, {"-n"}, 0, {"complete"},
                {"low voltage", "Insufficient"}, 1, 0, {kB1}, {}},
        RunCase{"SealBroken", {"--logs", "1", "--flags", "1"}, {"-n"}, 0, {"Q13J (v1.50)  [seal broken]"}, {},
                1, 0, {kB1, kDie}, {}},
        RunCase{"KeepRunningFlag", {"--logs", "1", "--flags", "16"}, {"-n"}, 0, {"complete"}, {}, 1, 0, {kB1},
                {"DIE"}},
        RunCase{"EmptyLogSkipped", {"--logs", "2", "--empty-log", "1"}, {"-n"}, 0,
                {"Log #1: ", "empty", "Transfer Log #2"}, {"Transfer Log #1"}, 1, 0, {kB2}, {kB1}},
        RunCase{"EmptyRecorder", {"--logs", "0"}, {}, 4, {"No logs are available for transfer"}, {"Log #1"}, 0,
                0, {kDie}, {kB1}},
        RunCase{"SeventeenRecordsListSixteen", {"--logs", "1", "--extra-records", "16"}, {"-n"}, 0,
                {"Log #16: "}, {"Log #17"}, 1, 0, {kB1}, {}},
        RunCase{"TwoLogsOfOneDay", {"--logs", "2", "--same-day"}, {"2", "-n"}, 0, {"1.ZOR", "2.ZOR"}, {}, 2, 0,
                {kB1, kB2}, {}},
        RunCase{"BulkBlocksRepeatedAccepted", {"--logs", "1", "--fault", "bulk-corrupt:1:2:3"}, {"-n"}, 0,
                {"complete", "data integrity check: pass, security check: pass"},
                {"Re-transfer", "integrity problem"}, 1, 0, {"\\x03\\x07"}, {}},
        RunCase{"ElevenBadRepeatsFail", {"--logs", "1", "--fault", "bulk-corrupt:1:1:40"}, {"-n"}, 16,
                {"communication problem", "Re-transfer Log #1", "Transfer failed"}, {"complete"}, 0, 0, {kDie},
                {}},
        // Upload mode refused at the start of the transfer (every try of
        // the second entry, after the one at the connection): no retry.
        RunCase{"UploadModeRefusedInTheTransfer",
                {"--logs", "1", "--fault", "noreply:UPL 1:2", "--fault", "noreply:UPL 1:3", "--fault",
                 "noreply:UPL 1:4", "--fault", "noreply:UPL 1:5", "--fault", "noreply:UPL 1:6", "--fault",
                 "noreply:UPL 1:7"},
                {"-n"}, 16, {"communication failure", "Transfer failed"}, {"Re-transfer", "complete", "No logs"}, 0, 0,
                {kDie}, {kB1}},
        RunCase{"SectionsFailThenRetrySucceeds",
                {"--logs", "1", "--fault", "noreply:D:1", "--fault", "noreply:D:2"}, {"-n"}, 0,
                {"communication problem", "Re-transfer Log #1", "complete"}, {"Transfer failed"}, 1, 0, {}, {}},
        // A directory that cannot be read is a failure, not an empty recorder.
        RunCase{"DirectoryCheckFails", {"--fault", "check:B"}, {}, 16,
                {"The log directory could not be read - communication problem", "Communication problem - check connection & retry"},
                {"No logs", "Log #1"}, 0, 0, {kDie}, {kB1}},
        RunCase{"DirectoryLengthEchoWrong", {"--fault", "echo:B 129"}, {}, 16,
                {"The log directory could not be read - communication problem", "Communication problem - check connection & retry"},
                {"No logs", "Log #1"}, 0, 0, {kDie}, {kB1}},
        RunCase{"DirectoryLengthCheckFails", {"--fault", "check:B 129"}, {}, 16,
                {"The log directory could not be read - communication problem", "Communication problem - check connection & retry"},
                {"No logs", "Log #1"}, 0, 0, {kDie}, {kB1}},
        RunCase{"DirectoryShorterThanClaimed", {"--fault", "dir-claim:10"}, {}, 16,
                {"The log directory could not be read - communication problem", "Communication problem - check connection & retry"},
                {"No logs", "Log #1"}, 0, 0, {kDie}, {kB1}},
        RunCase{"PacedSmallLog", {"--logs", "1", "--fixes", "120"}, {"-n"}, 0, {"complete"}, {}, 1, 0, {kB1}, {},
                true}),
    [](const testing::TestParamInfo<RunCase>& p) { return p.param.name; });

// ---- Runs that need more than the table ------------------------------------------------

class PullVrnE2E : public testing::Test {
 protected:
  RunResult RunPull(const RecorderSim& sim, const std::string& cwd, std::vector<std::string> args) {
    args.insert(args.begin(), Program("PULL-VRN"));
    RunResult r = testsupport::Run(args, sim.Options(cwd));
    EXPECT_FALSE(r.timedOut);
    return r;
  }
};

TEST_F(PullVrnE2E, SecondRunInSameFolderFindsTheFileAndOverwriteReplacesIt) {
  RecorderSim sim({"--logs", "1", "--no-pace", "--fixes", "400"});
  ASSERT_TRUE(sim.ok());
  TempDir dir;
  RunResult first = RunPull(sim, dir.path(), {"-n"});
  ASSERT_EQ(first.exitCode, 0) << first.out;
  auto zors = Files(dir.path(), ".ZOR");
  ASSERT_EQ(zors.size(), 1u);
  std::string path = dir / zors[0];
  std::string original = ReadFile(path);
  RunResult second = RunPull(sim, dir.path(), {"-n"});
  EXPECT_EQ(second.exitCode, 4) << second.out;
  EXPECT_NE(second.out.find("exists as file " + zors[0]), std::string::npos) << second.out;
  EXPECT_NE(second.out.find("No logs transferred"), std::string::npos);
  EXPECT_EQ(second.out.find("Transfer Log"), std::string::npos);
  EXPECT_EQ(ReadFile(path), original);
  // The same log under -o is fetched again and takes the file's place.
  WriteFile(path, original + "trailing bytes that the new file does not have");
  RunResult third = RunPull(sim, dir.path(), {"-n", "-o"});
  EXPECT_EQ(third.exitCode, 0) << third.out;
  EXPECT_NE(third.out.find("exists as file"), std::string::npos);
  EXPECT_NE(third.out.find("Transfer Log #1 to file " + zors[0]), std::string::npos);
  EXPECT_EQ(ReadFile(path), original);
  EXPECT_EQ(Files(dir.path(), ".ZOR").size(), 1u);
}

TEST_F(PullVrnE2E, CandidateNameHoldingAnotherFlightIsLeftAlone) {
  RecorderSim sim({"--logs", "1", "--no-pace", "--fixes", "400"});
  ASSERT_TRUE(sim.ok());
  TempDir probe, dir;
  ASSERT_EQ(RunPull(sim, probe.path(), {"-n"}).exitCode, 0);
  auto zors = Files(probe.path(), ".ZOR");
  ASSERT_EQ(zors.size(), 1u);
  ASSERT_EQ(zors[0][7], '1');
  std::string other = "Q13J,1000000000,D-9999,0,OTHER PILOT,5,0,100,64,10,10,174,0,0,0,0,0,0|\n";
  other.resize(164, ' ');
  WriteFile(dir / zors[0], other);
  RunResult r = RunPull(sim, dir.path(), {"-n"});
  EXPECT_EQ(r.exitCode, 0) << r.out;
  std::string second = zors[0];
  second[7] = '2';
  EXPECT_NE(r.out.find("to file " + second), std::string::npos) << r.out;
  EXPECT_EQ(ReadFile(dir / zors[0]), other);
  CheckLogFile(dir / second);
}

TEST_F(PullVrnE2E, RepeatedBlocksAreNotedInTheSecurityBlock) {
  RecorderSim sim({"--logs", "1", "--no-pace", "--fixes", "400", "--fault", "bulk-corrupt:1:2:3"});
  ASSERT_TRUE(sim.ok());
  TempDir dir;
  RunResult r = RunPull(sim, dir.path(), {"-n"});
  EXPECT_EQ(r.exitCode, 0) << r.out;
  auto zors = Files(dir.path(), ".ZOR");
  ASSERT_EQ(zors.size(), 1u);
  std::string file = ReadFile(dir / zors[0]);
  EXPECT_EQ(file.substr(100 + 40, 6), std::string(">>\x02\x02\x02\0", 6));
  EXPECT_EQ(CountLines(sim.Transcript(), "RX", "57600 \\x03\\x07"), 3);
  CheckLogFile(dir / zors[0]);
}

TEST_F(PullVrnE2E, LogWithAShortenedPilotNameIsKnownOnTheNextRun) {
  // Long values push the header past its 100 bytes, so the pilot name in the
  // file is shortened; the next run must still know the file as this log.
  RecorderSim sim({"--logs", "1", "--no-pace", "--fixes", "1500", "--pilot", "ABCDEFGHIJKLMNOPQRSTUVWX", "--aircraft",
                   "AS ABCDEFGHI"});
  ASSERT_TRUE(sim.ok()) << sim.Errors();
  TempDir dir;
  ASSERT_EQ(RunPull(sim, dir.path(), {"-n"}).exitCode, 0);
  auto zors = Files(dir.path(), ".ZOR");
  ASSERT_EQ(zors.size(), 1u);
  std::string head = ReadFile(dir / zors[0]).substr(0, 100);
  ASSERT_EQ(head[99], '|') << head;
  ASSERT_EQ(head.find(",ABCDEFGHIJKLMNOPQRSTUVWX,"), std::string::npos) << head;
  ASSERT_NE(head.find(",ABCDEFGHIJKLMNOPQRST"), std::string::npos) << head;
  CheckLogFile(dir / zors[0], "ABCDEFGHIJKLMNOPQRSTUVWX");
  RunResult again = RunPull(sim, dir.path(), {"-n"});
  EXPECT_EQ(again.exitCode, 4) << again.out;
  EXPECT_NE(again.out.find("exists as file " + zors[0]), std::string::npos) << again.out;
  EXPECT_NE(again.out.find("No logs transferred"), std::string::npos) << again.out;
  EXPECT_EQ(Files(dir.path(), ".ZOR").size(), 1u);
}

TEST_F(PullVrnE2E, DataSumMismatchIsRepairedOnlyAfterRepeatedBlocks) {
  // Blocks were repeated: the security check vouches for the data, so the
  // security block is rebuilt and the file accepted at the first attempt.
  {
    RecorderSim sim({"--logs", "1", "--no-pace", "--fixes", "400", "--fault", "bulk-corrupt:1:2:1", "--fault", "bad-sum"});
    ASSERT_TRUE(sim.ok()) << sim.Errors();
    TempDir dir;
    RunResult r = RunPull(sim, dir.path(), {"-n"});
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_NE(r.out.find("complete"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("integrity problem"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("data integrity check: pass, security check: pass"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("Re-transfer"), std::string::npos) << r.out;
    auto zors = Files(dir.path(), ".ZOR");
    ASSERT_EQ(zors.size(), 1u);
    EXPECT_EQ(ReadFile(dir / zors[0]).substr(100 + 40, 4), std::string(">>\x02\0", 4));
    CheckLogFile(dir / zors[0]);
  }
  // No repeats: nothing to repair. Both attempts report the problem and the
  // second attempt's file, which got past the security block, remains; the
  // run says so and fails.
  {
    RecorderSim sim({"--logs", "1", "--no-pace", "--fixes", "400", "--fault", "bad-sum"});
    ASSERT_TRUE(sim.ok()) << sim.Errors();
    TempDir dir;
    RunResult r = RunPull(sim, dir.path(), {"-n"});
    EXPECT_EQ(r.exitCode, 16) << r.out;
    EXPECT_EQ(CountLines(r.out, "", "data integrity problem"), 2) << r.out;
    // The file that remains is shown for what it is.
    EXPECT_NE(r.out.find("data integrity check: FAIL, security check: pass"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("did not pass the data integrity check"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("complete"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Re-transfer Log #1"), std::string::npos) << r.out;
    auto zors = Files(dir.path(), ".ZOR");
    ASSERT_EQ(zors.size(), 1u);
    EXPECT_TRUE(Files(dir.path(), ".TMP").empty());
    std::vector<std::uint8_t> work(5000);
    EXPECT_EQ(common::LogDataCheck(dir / zors[0], work.data(), work.size()), 0);
    EXPECT_EQ(common::LogSecurityCheck(dir / zors[0], work.data(), work.size()), 1);
  }
}

TEST_F(PullVrnE2E, DiskThatTakesNothingLeavesNoLogFile) {
  RecorderSim sim({"--logs", "1", "--no-pace", "--fixes", "400"});
  ASSERT_TRUE(sim.ok()) << sim.Errors();
  TempDir probe, dir;
  ASSERT_EQ(RunPull(sim, probe.path(), {"-n"}).exitCode, 0);
  auto zors = Files(probe.path(), ".ZOR");
  ASSERT_EQ(zors.size(), 1u);
  // The temporary file opens, but the writes to it fail as on a full disk.
  std::string temp = zors[0].substr(0, zors[0].size() - 4) + ".TMP";
  RunOptions full = sim.Options(dir.path());
  full.fileSizeLimit = 1024;
  RunResult r = testsupport::Run({Program("PULL-VRN"), "-n"}, full);
  EXPECT_FALSE(r.timedOut);
  EXPECT_EQ(r.exitCode, 16) << r.out;
  EXPECT_NE(r.out.find("Unable to write file " + temp), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("complete"), std::string::npos) << r.out;
  EXPECT_TRUE(testsupport::ListDir(dir.path()).empty());
  EXPECT_NE(sim.Transcript().find(" DIE\\r"), std::string::npos);
}

TEST_F(PullVrnE2E, IgcNameAndLogDirectory) {
  RecorderSim sim({"--logs", "1", "--no-pace", "--fixes", "400"});
  ASSERT_TRUE(sim.ok());
  TempDir cwd, logs;
  RunResult r = RunPull(sim, cwd.path(), {"-nmyflight", "-d" + logs.path()});
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("Path for log files: "), std::string::npos);
  EXPECT_TRUE(ListDir(cwd.path()).empty());
  auto zors = Files(logs.path(), ".ZOR");
  ASSERT_EQ(zors.size(), 1u);
  CheckLogFile(logs / zors[0]);
  bool named = false;
  for (const auto& n : ListDir(logs.path())) {
    std::string upper = n;
    std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    if (upper.find("MYFLIGHT") != std::string::npos) named = true;
  }
  EXPECT_TRUE(named) << testing::PrintToString(ListDir(logs.path()));
}

TEST_F(PullVrnE2E, MissingLogDirectoryStopsBeforeTheRecorder) {
  RecorderSim sim({"--no-pace"});
  ASSERT_TRUE(sim.ok());
  TempDir cwd;
  RunResult r = RunPull(sim, cwd.path(), {"-d" + cwd.path() + "/missing"});
  EXPECT_EQ(r.exitCode, 16);
  EXPECT_NE(r.out.find("Specified path was not found"), std::string::npos) << r.out;
  EXPECT_EQ(CountLines(sim.Transcript(), "RX"), 0);
}

TEST_F(PullVrnE2E, ScanAllPortsFindsTheRecorderOnCom3) {
  RecorderSim sim({"--logs", "1", "--no-pace", "--fixes", "400"});
  ASSERT_TRUE(sim.ok());
  TempDir cwd;
  RunOptions o = sim.Options(cwd.path());
  o.env["VRN_COM1"] = cwd / "no-such-device";
  o.env["VRN_COM2"] = cwd / "no-such-device";
  o.env["VRN_COM3"] = sim.device();
  o.env["VRN_COM4"] = cwd / "no-such-device";
  RunResult r = testsupport::Run({Program("PULL-VRN"), "-pany", "-n"}, o);
  EXPECT_EQ(r.exitCode, 0) << r.out;
  EXPECT_NE(r.err.find("Cannot open COM1 (" + cwd.path() + "/no-such-device): No such file or directory"),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.out.find("Connected via COM3"), std::string::npos) << r.out;
  EXPECT_EQ(Files(cwd.path(), ".ZOR").size(), 1u);
}

TEST(PullVrnNoRecorder, DeviceThatCannotBeOpenedIsNamedWithItsReason) {
  TempDir cwd;
  RunOptions o;
  o.cwd = cwd.path();
  o.env["VRN_COM1"] = cwd / "ttyUSB9";
  RunResult r = testsupport::Run({Program("PULL-VRN")}, o);
  EXPECT_EQ(r.exitCode, 16);
  EXPECT_NE(r.err.find("Cannot open COM1 (" + cwd.path() + "/ttyUSB9): No such file or directory"),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.out.find("No connection via COM1"), std::string::npos);
  // A path that is a directory, not a device.
  o.env["VRN_COM1"] = cwd.path();
  r = testsupport::Run({Program("PULL-VRN"), "-q"}, o);
  EXPECT_EQ(r.exitCode, 16);
  EXPECT_EQ(r.out, "");
}

TEST(PullVrnHelp, HelpWithoutRecorderContact) {
  TempDir cwd;
  RunOptions o;
  o.cwd = cwd.path();
  o.env["VRN_COM1"] = cwd / "none";
  RunResult r = testsupport::Run({Program("PULL-VRN"), "-?"}, o);
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_NE(r.out.find("This is the Kestrane data transfer program"), std::string::npos);
  EXPECT_EQ(r.out.find("Cannot open"), std::string::npos);
  r = testsupport::Run({Program("PULL-VRN"), "-??"}, o);
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out.find("This is the Kestrane"), std::string::npos);
  EXPECT_NE(r.out.find("-pANY    -  Check for a connection on any COM port"), std::string::npos);
}

TEST_F(PullVrnE2E, SectionsFailTwiceFileFromStateSevenRemains) {
  RecorderSim sim({"--logs", "1", "--no-pace", "--fixes", "400", "--fault", "noreply:W:2", "--fault", "noreply:W:3", "--fault",
                   "noreply:W:4", "--fault", "noreply:W:5"});
  ASSERT_TRUE(sim.ok());
  TempDir dir;
  RunResult r = RunPull(sim, dir.path(), {"-n", "disp=2"});
  EXPECT_EQ(r.exitCode, 16) << r.out;
  EXPECT_NE(r.out.find("communication problem (107)"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Re-transfer Log #1"), std::string::npos);
  EXPECT_NE(r.out.find("is incomplete: no status section, no navpoint data"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("complete\n"), std::string::npos) << r.out;
  auto zors = Files(dir.path(), ".ZOR");
  ASSERT_EQ(zors.size(), 1u);
  EXPECT_TRUE(Files(dir.path(), ".TMP").empty());
  auto f = HeaderFields(ReadFile(dir / zors[0]));
  ASSERT_EQ(f.size(), 19u);
  EXPECT_EQ(Num(f[13]), 100);
  EXPECT_EQ(Num(f[14]), 69);
  EXPECT_EQ(Num(f[15]), 0);
  EXPECT_EQ(Num(f[17]), 0);
  EXPECT_EQ(Num(f[18]), 0);
}

}  // namespace
namespace testsupport {
void PrintTo(const TimedKey& k, std::ostream* o) { *o << (k.signal ? "signal" : "key") << " after " << k.after; }
}  // namespace testsupport
namespace {

// Escape typed on standard input, and SIGTERM (which stands for
// Ctrl-Break), in the middle of the log data.
class PullVrnInterrupt : public testing::TestWithParam<TimedKey> {};

TEST_P(PullVrnInterrupt, MidTransferReleasesTheRecorderAndLeavesNoFile) {
  RecorderSim sim({"--logs", "1", "--no-pace"});
  ASSERT_TRUE(sim.ok());
  TempDir dir;
  RunResult r = RunWithKeys({Program("PULL-VRN"), "-n"}, OnScreen(sim.Options(dir.path())),
                            {{"Transfer Log #1", "", 0, 0}, GetParam()});
  EXPECT_FALSE(r.timedOut);
  EXPECT_EQ(r.exitCode, 16) << r.out;
  EXPECT_NE(r.out.find("interrupted\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Program interrupted"), std::string::npos);
  EXPECT_EQ(r.out.find("complete"), std::string::npos);
  EXPECT_TRUE(ListDir(dir.path()).empty()) << testing::PrintToString(ListDir(dir.path()));
  std::string t = sim.Transcript();
  // The download was stopped, then the recorder released.
  std::size_t stop = t.rfind("57600 \\x03\\x1b");
  ASSERT_NE(stop, std::string::npos) << t;
  EXPECT_NE(t.find("4800 \\x03\n", stop), std::string::npos) << t.substr(stop);
  EXPECT_NE(t.find(kDie, stop), std::string::npos) << t.substr(stop);
}

INSTANTIATE_TEST_SUITE_P(Keys, PullVrnInterrupt,
                         testing::Values(TimedKey{"3%", "\x1b", 0, 0}, TimedKey{"3%", "", 0, SIGTERM}),
                         [](const testing::TestParamInfo<TimedKey>& p) {
                           return p.param.signal ? std::string("Sigterm") : std::string("Escape");
                         });

// Ctrl-C while a block is on the line at the real rate: the block is still
// received whole (no repeats), and the next check point stops the run.
TEST_F(PullVrnE2E, CtrlCDuringABlockOnTheLineIsAnInterruption) {
  RecorderSim sim({"--logs", "1", "--fixes", "1500"});
  ASSERT_TRUE(sim.ok());
  TempDir dir;
  RunResult r = RunWithKeys({Program("PULL-VRN"), "-n"}, OnScreen(sim.Options(dir.path())),
                            {{"Transfer Log #1", "", 0, 0}, {"3%", "", 90, SIGINT}});
  EXPECT_FALSE(r.timedOut);
  EXPECT_EQ(r.exitCode, 16) << r.out;
  EXPECT_NE(r.out.find("interrupted\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Program interrupted"), std::string::npos);
  EXPECT_EQ(r.out.find("communication problem"), std::string::npos) << r.out;
  EXPECT_TRUE(ListDir(dir.path()).empty()) << testing::PrintToString(ListDir(dir.path()));
  std::string t = sim.Transcript();
  EXPECT_EQ(t.find("\\x03\\x07"), std::string::npos) << "no block needed again";
  EXPECT_NE(t.find(kDie, t.rfind("57600 \\x03\\x1b")), std::string::npos) << t;
}

// A second SIGTERM ends the run at once; the temporary file goes with it.
TEST_F(PullVrnE2E, SecondSignalEndsAtOnceWithoutTemporaryFile) {
  RecorderSim sim({"--logs", "1", "--no-pace"});
  ASSERT_TRUE(sim.ok());
  TempDir dir;
  RunResult r = RunWithKeys({Program("PULL-VRN"), "-n"}, OnScreen(sim.Options(dir.path())),
                            {{"Transfer Log #1", "", 0, 0}, {"3%", "", 0, SIGTERM}, {"", "", 0, SIGTERM}});
  EXPECT_FALSE(r.timedOut);
  EXPECT_EQ(r.exitCode, 16) << r.out;
  EXPECT_EQ(r.out.find("complete"), std::string::npos);
  EXPECT_TRUE(ListDir(dir.path()).empty()) << testing::PrintToString(ListDir(dir.path()));
}

// A hang-up (the terminal closed) ends the run as SIGTERM does: the
// download is stopped, the recorder released, no file is left; nothing
// more is written to the terminal that has gone.
TEST_F(PullVrnE2E, HangUpReleasesTheRecorderAndWritesNothingMore) {
  RecorderSim sim({"--logs", "1", "--no-pace"});
  ASSERT_TRUE(sim.ok());
  TempDir dir;
  RunResult r = RunWithKeys({Program("PULL-VRN"), "-n"}, OnScreen(sim.Options(dir.path())),
                            {{"Transfer Log #1", "", 0, 0}, {"3%", "", 0, SIGHUP}});
  EXPECT_FALSE(r.timedOut);
  EXPECT_EQ(r.exitCode, 16) << r.out;
  EXPECT_EQ(r.out.find("interrupted"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("complete"), std::string::npos) << r.out;
  EXPECT_TRUE(ListDir(dir.path()).empty()) << testing::PrintToString(ListDir(dir.path()));
  const std::string t = sim.Transcript();
  const std::size_t stop = t.rfind("57600 \\x03\\x1b");
  ASSERT_NE(stop, std::string::npos) << t;
  EXPECT_NE(t.find("4800 \\x03\n", stop), std::string::npos) << t.substr(stop);
  EXPECT_NE(t.find(kDie, stop), std::string::npos) << t.substr(stop);
}

// However a SIGTERM falls into the start of a transfer (the paced line),
// the interrupted run's messages stay whole lines, and it reports no
// failed transfer of its own.
TEST_F(PullVrnE2E, InterruptionKeepsWholeLines) {
  for (int delayMs : {0, 100, 250, 500, 1000}) {
    SCOPED_TRACE(delayMs);
    RecorderSim sim({"--logs", "1", "--fixes", "400"});
    ASSERT_TRUE(sim.ok());
    TempDir dir;
    RunResult r = RunWithKeys({Program("PULL-VRN"), "-n"}, sim.Options(dir.path()),
                              {{"Transfer Log #1", "", delayMs, SIGTERM}});
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.exitCode, 16) << r.out;
    std::size_t at = r.out.find("Program interrupted");
    ASSERT_NE(at, std::string::npos) << r.out;
    EXPECT_EQ(r.out.substr(at - 3, 23), "\n  Program interrupted\n") << r.out;
    EXPECT_EQ(r.out.find("Program interrupted", at + 1), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("communication failure"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("Transfer failed"), std::string::npos) << r.out;
    EXPECT_TRUE(ListDir(dir.path()).empty()) << testing::PrintToString(ListDir(dir.path()));
  }
}

TEST_F(PullVrnE2E, TemporaryFileThatCannotBeCreated) {
  RecorderSim sim({"--logs", "1", "--no-pace", "--fixes", "400"});
  ASSERT_TRUE(sim.ok());
  TempDir dir;
  ASSERT_EQ(RunPull(sim, dir.path(), {"-n"}).exitCode, 0);
  auto zors = Files(dir.path(), ".ZOR");
  ASSERT_EQ(zors.size(), 1u);
  std::string stem = zors[0].substr(0, zors[0].size() - 4);
  std::filesystem::remove(dir / zors[0]);
  std::filesystem::create_directory(dir / (stem + ".TMP"));
  RunResult r = RunPull(sim, dir.path(), {"-n", "disp=2"});
  EXPECT_EQ(r.exitCode, 16) << r.out;
  EXPECT_NE(r.out.find("Unable to open file " + stem + ".TMP (21)"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("Transfer failed"), std::string::npos);
  EXPECT_TRUE(Files(dir.path(), ".ZOR").empty());
  EXPECT_NE(sim.Transcript().rfind(kDie), std::string::npos);
}

// Without MAKE-VRN beside the program or on PATH (or with one that may not
// be run) the run says so and fails; the log file stays. Quiet, it fails
// without a word.
TEST_F(PullVrnE2E, MissingCompanionIsReportedAndFails) {
  RecorderSim sim({"--logs", "1", "--no-pace", "--fixes", "400"});
  ASSERT_TRUE(sim.ok());
  struct Case {
    const char* what;
    bool quiet;
    bool notExecutable;  // a MAKE-VRN beside PULL-VRN without execute permission
    const char* reason;
  };
  for (const Case& c : {Case{"missing", false, false, "No such file or directory"},
                        Case{"not executable", false, true, "Permission denied"},
                        Case{"quiet", true, false, ""}}) {
    SCOPED_TRACE(c.what);
    TempDir bin, dir;
    std::filesystem::copy_file(Program("PULL-VRN"), bin / "PULL-VRN");
    std::filesystem::permissions(bin / "PULL-VRN", std::filesystem::perms::owner_all);
    if (c.notExecutable) WriteFile(bin / "MAKE-VRN", "#!/bin/sh\nexit 0\n");
    RunOptions o = sim.Options(dir.path());
    o.env["PATH"] = bin.path();
    std::vector<std::string> argv{bin / "PULL-VRN"};
    if (c.quiet) argv.push_back("-q");
    RunResult r = testsupport::Run(argv, o);
    EXPECT_EQ(r.exitCode, 16) << r.out << r.err;
    if (c.quiet) {
      EXPECT_EQ(r.out, "");
      EXPECT_EQ(r.err, "");
    } else {
      EXPECT_NE(r.out.find("complete"), std::string::npos);
      EXPECT_NE(r.out.find("\n  Unable to start MAKE-VRN: " + std::string(c.reason) + "\n"), std::string::npos) << r.out;
    }
    EXPECT_EQ(Files(dir.path(), ".ZOR").size(), 1u);
    EXPECT_TRUE(Files(dir.path(), ".IGC").empty());
  }
}

TEST_F(PullVrnE2E, LineGoneMidTransferNoHangNoHalfFile) {
  RecorderSim sim({"--logs", "1", "--no-pace", "--fixes", "400", "--fault", "hangup:1:3"});
  ASSERT_TRUE(sim.ok());
  TempDir dir;
  RunResult r = RunPull(sim, dir.path(), {"-n"});
  const long long sinceLoss = sim.MsSinceNote("fault hangup");
  EXPECT_EQ(r.exitCode, 16) << r.out;
  // At once: the attempt fails with the device, no second one follows.
  EXPECT_NE(r.out.find("  -  communication failure\n"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("Re-transfer"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Transfer failed"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\n  COM1 (" + sim.device() + "): the serial device is gone\n"), std::string::npos) << r.out;
  ASSERT_GE(sinceLoss, 0);
  EXPECT_LT(sinceLoss, 1500);
  EXPECT_TRUE(ListDir(dir.path()).empty()) << testing::PrintToString(ListDir(dir.path()));
}

// The header is not signed, but the texts it shows are bound to the signed
// configuration section: "Jan Novak" edited to "Forged Pilot" (the header
// kept at its length) fails the library's and VRFY-VRN's security check;
// MAKE-VRN still reads the header as it stands.
TEST_F(PullVrnE2E, EditedPilotInTheHeaderFailsTheSecurityCheck) {
  RecorderSim sim({"--logs", "1", "--no-pace", "--fixes", "200"});
  ASSERT_TRUE(sim.ok());
  TempDir dir;
  ASSERT_EQ(RunPull(sim, dir.path(), {"-n"}).exitCode, 0);
  const auto zors = Files(dir.path(), ".ZOR");
  ASSERT_EQ(zors.size(), 1u);
  CheckLogFile(dir / zors[0]);
  std::string file = ReadFile(dir / zors[0]);
  const std::size_t at = file.find(",Jan Novak,");
  ASSERT_LT(at, 100u) << file.substr(0, 100);
  const std::size_t bar = file.find("|\n");
  ASSERT_LT(bar + 5, 100u);
  file.replace(at, 11, ",Forged Pilot,");
  file.erase(bar + 2 + 3, 3);  // three blanks fewer after the line end
  ASSERT_EQ(file.find('|'), bar + 3);
  WriteFile(dir / zors[0], file);
  std::vector<std::uint8_t> work(common::kWorkBufferMin);
  EXPECT_EQ(common::LogSecurityCheck(dir / zors[0], work.data(), work.size()), 0);
  EXPECT_EQ(common::LogDataCheck(dir / zors[0], work.data(), work.size()), 1);  // the signed data are as they were
  RunResult v = testsupport::Run({Program("VRFY-VRN"), dir / zors[0]});
  EXPECT_NE(v.out.find("Pilot: Forged Pilot\n"), std::string::npos) << v.out;
  EXPECT_NE(v.out.find("Security check: FAIL"), std::string::npos) << v.out;
  RunOptions o;
  o.cwd = dir.path();
  EXPECT_EQ(testsupport::Run({Program("MAKE-VRN"), "-q", zors[0]}, o).exitCode, 0);
  const auto igcs = Files(dir.path(), ".IGC");
  ASSERT_EQ(igcs.size(), 1u);
  EXPECT_NE(ReadFile(dir / igcs[0]).find("HFPLTPilot: Forged Pilot"), std::string::npos);
}

// ---- One bad log does not keep the others ---------------------------------------------

// PULL-VRN 3 with a first log whose transfer fails every time: the failure
// is reported and the run goes on to the next logs, which are transferred
// and converted; the run ends with 16. A recorder that stops answering
// altogether still ends the run at once.
struct BadLogCase {
  std::string name;
  std::string fault;
  std::string says;     // what the run says of the failed log(s)
  int saysTimes;        // how often
  int files;            // log files on disk (and IGC files made of them)
  int transferLines;    // logs the run tried
};

std::ostream& operator<<(std::ostream& o, const BadLogCase& c) { return o << c.name; }

class PullVrnBadLog : public testing::TestWithParam<BadLogCase> {};

TEST_P(PullVrnBadLog, TheRunGoesOnToTheNextLog) {
  const BadLogCase& c = GetParam();
  RecorderSim sim({"--logs", "3", "--no-pace", "--fixes", "200", "--fault", c.fault});
  ASSERT_TRUE(sim.ok()) << sim.Errors();
  TempDir dir;
  RunResult r = testsupport::Run({Program("PULL-VRN"), "3"}, sim.Options(dir.path()));
  EXPECT_FALSE(r.timedOut);
  SCOPED_TRACE("screen:\n" + r.out + "\nstderr:\n" + r.err);
  EXPECT_EQ(r.exitCode, 16);
  EXPECT_EQ(CountLines(r.out, "", c.says), c.saysTimes);
  EXPECT_EQ(CountLines(r.out, "", "Transfer Log #"), c.transferLines);
  EXPECT_TRUE(Files(dir.path(), ".TMP").empty());
  const auto zors = Files(dir.path(), ".ZOR");
  EXPECT_EQ(static_cast<int>(zors.size()), c.files);
  EXPECT_EQ(static_cast<int>(Files(dir.path(), ".IGC").size()), c.files);
  for (const auto& z : zors)
    if (c.fault != "bad-sum") CheckLogFile(dir / z);
  if (c.transferLines > 1) {
    EXPECT_NE(sim.Transcript().rfind(kDie), std::string::npos);
  }
}

INSTANTIATE_TEST_SUITE_P(
    FirstLogFails, PullVrnBadLog,
    testing::Values(BadLogCase{"CorruptBlocks", "bulk-corrupt:1:2:99", "Transfer failed", 1, 2, 3},
                    BadLogCase{"EmptyBlocks", "bulk-empty:1", "Transfer failed", 1, 2, 3},
                    // Every log fails its data check twice: each is kept and converted.
                    BadLogCase{"BadDataSum", "bad-sum", "did not pass the data integrity check", 3, 3, 3},
                    // The recorder hangs up: nothing after the first log is tried.
                    BadLogCase{"RecorderGone", "hangup:1:3", "Transfer failed", 1, 0, 1}),
    [](const testing::TestParamInfo<BadLogCase>& p) { return p.param.name; });

// ---- A failed transfer never replaces a good file ------------------------------------

// Attempts that fail twice: the file of a last attempt that got past the
// security block is kept when no file was there, with a header that reads
// (every field present, a missing section 0 long); an existing file under
// -o stays byte for byte. Earlier failures leave no file at all.
struct FailedCase {
  std::string name;
  std::vector<std::string> faults;
  bool kept;           // a file remains when none was there
  std::string says;    // message of the run
};

std::ostream& operator<<(std::ostream& o, const FailedCase& c) { return o << c.name; }

class PullVrnFailedTransfer : public testing::TestWithParam<FailedCase> {};

TEST_P(PullVrnFailedTransfer, KeptFileLoadsAndExistingFileStays) {
  const FailedCase& c = GetParam();
  std::vector<std::string> base{"--logs", "1", "--no-pace", "--fixes", "200"};
  std::vector<std::string> faulty = base;
  for (const auto& f : c.faults) faulty.insert(faulty.end(), {"--fault", f});

  // No file there before.
  {
    RecorderSim sim(faulty);
    ASSERT_TRUE(sim.ok()) << sim.Errors();
    TempDir dir;
    RunResult r = testsupport::Run({Program("PULL-VRN"), "-n"}, sim.Options(dir.path()));
    SCOPED_TRACE(r.out);
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.exitCode, 16);
    EXPECT_NE(r.out.find(c.says), std::string::npos);
    EXPECT_EQ(r.out.find("complete\n"), std::string::npos);
    EXPECT_TRUE(Files(dir.path(), ".TMP").empty());
    auto zors = Files(dir.path(), ".ZOR");
    ASSERT_EQ(zors.size(), c.kept ? 1u : 0u) << testing::PrintToString(ListDir(dir.path()));
    if (c.kept) {
      std::string file = ReadFile(dir / zors[0]);
      auto f = HeaderFields(file);
      ASSERT_EQ(f.size(), 19u) << file.substr(0, 100);
      EXPECT_EQ(Num(f[12]), 164 + Num(f[10]));
      long sections = Num(f[13]) + Num(f[14]) + Num(f[15]) + Num(f[16]) * Num(f[17]) + Num(f[18]);
      EXPECT_EQ(static_cast<long>(file.size()), Num(f[12]) + sections);
      RunResult m = testsupport::Run({Program("MAKE-VRN"), "-s" + zors[0]}, RunOptions{dir.path(), {}, {}, 60000});
      EXPECT_EQ(m.exitCode, 0) << m.out << m.err;
      auto igcs = Files(dir.path(), ".IGC");
      ASSERT_EQ(igcs.size(), 1u) << m.out << m.err;
      EXPECT_GT(CountLines(ReadFile(dir / igcs[0]), "B"), 100);
      RunResult v = testsupport::Run({Program("VRFY-VRN"), dir / zors[0]});
      EXPECT_NE(v.out.find("Security check: pass"), std::string::npos) << v.out;
    }
  }

  // A good file of the same log there, and -o.
  {
    TempDir dir;
    {
      RecorderSim good(base);
      ASSERT_TRUE(good.ok()) << good.Errors();
      ASSERT_EQ(testsupport::Run({Program("PULL-VRN"), "-n"}, good.Options(dir.path())).exitCode, 0);
    }
    auto zors = Files(dir.path(), ".ZOR");
    ASSERT_EQ(zors.size(), 1u);
    const std::string original = ReadFile(dir / zors[0]);
    RecorderSim sim(faulty);
    ASSERT_TRUE(sim.ok()) << sim.Errors();
    RunResult r = testsupport::Run({Program("PULL-VRN"), "-n", "-o"}, sim.Options(dir.path()));
    SCOPED_TRACE(r.out);
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.exitCode, 16);
    EXPECT_NE(r.out.find("Re-transfer Log #1 to file " + zors[0]), std::string::npos);
    EXPECT_NE(r.out.find("Transfer failed"), std::string::npos);
    EXPECT_EQ(r.out.find("complete\n"), std::string::npos);
    EXPECT_EQ(ReadFile(dir / zors[0]), original);
    EXPECT_EQ(ListDir(dir.path()), std::vector<std::string>{zors[0]});
  }
}

INSTANTIATE_TEST_SUITE_P(
    Faults, PullVrnFailedTransfer,
    testing::Values(
        FailedCase{"NavpointAreaSilent", {"bulk-silence:130:1"}, true, "is incomplete: no navpoint data"},
        FailedCase{"NavpointAreaEmptyBlocks", {"bulk-empty:130"}, true, "is incomplete: no navpoint data"},
        FailedCase{"StatusMissing", {"noreply:W:2", "noreply:W:3", "noreply:W:4", "noreply:W:5"}, true,
                   "is incomplete: no status section, no navpoint data"},
        FailedCase{"DataSumWrong", {"bad-sum"}, true, "did not pass the data integrity check"},
        FailedCase{"LogDataEmptyBlocks", {"bulk-empty:1"}, false, "Transfer failed"},
        FailedCase{"LogDataTooManyBlocks", {"bulk-short:1:100"}, false, "Transfer failed"},
        FailedCase{"LogDataSilent", {"bulk-silence:1:2"}, false, "Transfer failed"}),
    [](const testing::TestParamInfo<FailedCase>& p) { return p.param.name; });

// The hand-over converts a kept file too.
TEST_F(PullVrnE2E, KeptFileIsHandedOver) {
  RecorderSim sim({"--logs", "1", "--no-pace", "--fixes", "200", "--fault", "bulk-silence:130:1"});
  ASSERT_TRUE(sim.ok()) << sim.Errors();
  TempDir dir;
  RunResult r = RunPull(sim, dir.path(), {});
  EXPECT_NE(r.out.find("is incomplete: no navpoint data"), std::string::npos) << r.out;
  EXPECT_EQ(Files(dir.path(), ".ZOR").size(), 1u);
  auto igcs = Files(dir.path(), ".IGC");
  ASSERT_EQ(igcs.size(), 1u) << r.out << r.err;
  EXPECT_GT(CountLines(ReadFile(dir / igcs[0]), "B"), 100);
}

// An announced length that never arrives ends the download, paced as on
// the real line, well within the run's time.
TEST_F(PullVrnE2E, SixteenMegabytesOfEmptyBlocksEndOnTheirOwn) {
  RecorderSim sim({"--logs", "1", "--fixes", "200", "--fault", "bulk-empty:1"});
  ASSERT_TRUE(sim.ok()) << sim.Errors();
  TempDir dir;
  RunResult r = testsupport::Run({Program("PULL-VRN"), "-n"}, [&] {
    RunOptions o = sim.Options(dir.path());
    o.timeoutMs = 30000;
    return o;
  }());
  EXPECT_FALSE(r.timedOut) << r.out;
  EXPECT_EQ(r.exitCode, 16) << r.out;
  EXPECT_EQ(CountLines(r.out, "", "communication problem"), 2) << r.out;
  EXPECT_NE(r.out.find("Transfer failed"), std::string::npos) << r.out;
  EXPECT_TRUE(ListDir(dir.path()).empty());
  EXPECT_NE(sim.Transcript().find(kDie), std::string::npos);
}

// ---- Texts from the recorder ---------------------------------------------------------

struct TextCase {
  std::string name, pilot, aircraft;
  std::string headPilot, headAircraft;  // as the header carries them
};

std::ostream& operator<<(std::ostream& o, const TextCase& c) { return o << c.name; }

class PullVrnRecorderTexts : public testing::TestWithParam<TextCase> {};

std::vector<std::string> LinesStartingWith(const std::string& text, const std::string& prefix) {
  std::vector<std::string> out;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at, end - at);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.rfind(prefix, 0) == 0) out.push_back(line);
    at = end + 1;
  }
  return out;
}

TEST_P(PullVrnRecorderTexts, HeaderStaysWholeAndTheFlightConverts) {
  const TextCase& c = GetParam();
  // The same flight with plain texts, for its B records.
  std::string plainFixes;
  {
    RecorderSim sim({"--logs", "1", "--no-pace", "--fixes", "200"});
    ASSERT_TRUE(sim.ok()) << sim.Errors();
    TempDir dir;
    ASSERT_EQ(testsupport::Run({Program("PULL-VRN")}, sim.Options(dir.path())).exitCode, 0);
    auto igcs = Files(dir.path(), ".IGC");
    ASSERT_EQ(igcs.size(), 1u);
    for (const auto& b : LinesStartingWith(ReadFile(dir / igcs[0]), "B")) plainFixes += b + "\n";
  }
  RecorderSim sim({"--logs", "1", "--no-pace", "--fixes", "200", "--pilot", c.pilot, "--aircraft", c.aircraft});
  ASSERT_TRUE(sim.ok()) << sim.Errors();
  TempDir dir;
  RunResult r = testsupport::Run({Program("PULL-VRN")}, sim.Options(dir.path()));
  SCOPED_TRACE(r.out);
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out.find("integrity problem"), std::string::npos);
  EXPECT_EQ(r.out.find("Re-transfer"), std::string::npos);
  auto zors = Files(dir.path(), ".ZOR");
  ASSERT_EQ(zors.size(), 1u);
  const std::string file = ReadFile(dir / zors[0]);
  auto f = HeaderFields(file);
  ASSERT_EQ(f.size(), 19u) << file.substr(0, 100);
  EXPECT_EQ(f[3], c.headAircraft);
  EXPECT_EQ(f[5], c.headPilot);
  CheckLogFile(dir / zors[0], c.headPilot);
  // The configuration section holds the recorder's own bytes.
  const std::size_t conf = static_cast<std::size_t>(Num(f[12]));
  std::string pilot24 = c.pilot.substr(0, 24);
  pilot24.resize(24, ' ');
  EXPECT_EQ(file.substr(conf + 4, 24), pilot24);
  // The IGC file: the pilot line as the header carries it, every fix there.
  auto igcs = Files(dir.path(), ".IGC");
  ASSERT_EQ(igcs.size(), 1u);
  const std::string igc = ReadFile(dir / igcs[0]);
  EXPECT_EQ(LinesStartingWith(igc, "HFPLT"), std::vector<std::string>{"HFPLTPilot: " + c.headPilot});
  EXPECT_EQ(LinesStartingWith(igc, "HFGIDGliderID"), std::vector<std::string>{"HFGIDGliderID: " + c.headAircraft});
  std::string fixes;
  for (const auto& b : LinesStartingWith(igc, "B")) fixes += b + "\n";
  EXPECT_EQ(fixes, plainFixes);
  // The next run knows the file as this log.
  RunResult again = testsupport::Run({Program("PULL-VRN"), "-n"}, sim.Options(dir.path()));
  EXPECT_EQ(again.exitCode, 4) << again.out;
  EXPECT_NE(again.out.find("exists as file " + zors[0]), std::string::npos) << again.out;
}

INSTANTIATE_TEST_SUITE_P(
    Texts, PullVrnRecorderTexts,
    testing::Values(TextCase{"CommaInPilotName", "Smith, John", "ASW20 D-1234", "Smith  John", "D-1234"},
                    TextCase{"BarInPilotAndAircraft", "Smith|John", "ASW20 D|1234", "Smith John", "D 1234"},
                    TextCase{"BytesOutsidePrintable", "J\xe9r\xf4me\x01Roux", "LS4 D,\x7f" "12", "J?r?me?Roux",
                             "D ?12"}),
    [](const testing::TestParamInfo<TextCase>& p) { return p.param.name; });

// ---- The temporary file ------------------------------------------------------------

// Whatever is planted under the .TMP name is never opened or written
// through; only a regular file left by a killed run is replaced.
TEST_F(PullVrnE2E, TemporaryNameHoldingSomethingElse) {
  RecorderSim sim({"--logs", "1", "--no-pace", "--fixes", "200"});
  ASSERT_TRUE(sim.ok()) << sim.Errors();
  std::string zor;
  {
    TempDir probe;
    ASSERT_EQ(RunPull(sim, probe.path(), {"-n"}).exitCode, 0);
    auto zors = Files(probe.path(), ".ZOR");
    ASSERT_EQ(zors.size(), 1u);
    zor = zors[0];
  }
  const std::string temp = zor.substr(0, zor.size() - 4) + ".TMP";
  struct Case {
    std::string name;
    std::function<void(const TempDir&)> plant;
    std::string reason;  // empty: the transfer succeeds
  };
  const Case cases[] = {
      {"symbolic link to a file",
       [&](const TempDir& d) {
         WriteFile(d / "victim", "not a log");
         ASSERT_EQ(::symlink((d / "victim").c_str(), (d / temp).c_str()), 0);
       },
       "a symbolic link, not a regular file"},
      {"dangling symbolic link",
       [&](const TempDir& d) { ASSERT_EQ(::symlink((d / "nowhere").c_str(), (d / temp).c_str()), 0); },
       "a symbolic link, not a regular file"},
      {"FIFO", [&](const TempDir& d) { ASSERT_EQ(::mkfifo((d / temp).c_str(), 0600), 0); }, "a FIFO, not a regular file"},
      {"folder", [&](const TempDir& d) { std::filesystem::create_directory(d / temp); }, "a directory, not a regular file"},
      {"stale file of a killed run", [&](const TempDir& d) { WriteFile(d / temp, std::string(300000, 'x')); }, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    c.plant(dir);
    const auto before = ListDir(dir.path());
    RunResult r = testsupport::Run({Program("PULL-VRN"), "-n"}, [&] {
      RunOptions o = sim.Options(dir.path());
      o.timeoutMs = 30000;
      return o;
    }());
    SCOPED_TRACE(r.out);
    EXPECT_FALSE(r.timedOut);
    if (c.reason.empty()) {
      EXPECT_EQ(r.exitCode, 0);
      EXPECT_EQ(ListDir(dir.path()), std::vector<std::string>{zor});
      CheckLogFile(dir / zor);
      continue;
    }
    EXPECT_EQ(r.exitCode, 16);
    EXPECT_NE(r.out.find("Unable to open file " + temp + ": " + c.reason), std::string::npos);
    EXPECT_EQ(r.out.find("complete"), std::string::npos);
    // Everything planted is still there as it was, and nothing was added.
    EXPECT_EQ(ListDir(dir.path()), before);
    struct stat st {};
    EXPECT_EQ(::lstat((dir / temp).c_str(), &st), 0);
    if (FileExists(dir / "victim")) {
      EXPECT_EQ(ReadFile(dir / "victim"), "not a log");
    }
    EXPECT_NE(sim.Transcript().rfind(kDie), std::string::npos);
  }
}

// The log folder as typed: with "logs" and "LOGS" side by side, "-dlogs"
// takes "logs" for the log file and for MAKE-VRN's IGC file, while the
// screen shows the folder upper-cased as ever.
TEST_F(PullVrnE2E, LogFolderAsTypedHoldsTheLogAndItsIgcFile) {
  RecorderSim sim({"--logs", "1", "--no-pace", "--fixes", "400"});
  ASSERT_TRUE(sim.ok());
  TempDir cwd;
  ASSERT_EQ(::mkdir((cwd / "logs").c_str(), 0755), 0);
  ASSERT_EQ(::mkdir((cwd / "LOGS").c_str(), 0755), 0);
  RunResult r = RunPull(sim, cwd.path(), {"-dlogs"});
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  std::string shown;
  for (char c : cwd.path()) shown += c == '/' ? '\\' : static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_NE(r.out.find("Path for log files: " + shown + "\\LOGS\\\n"), std::string::npos) << r.out;
  EXPECT_TRUE(ListDir(cwd / "LOGS").empty()) << testing::PrintToString(ListDir(cwd / "LOGS"));
  auto zors = Files(cwd / "logs", ".ZOR");
  ASSERT_EQ(zors.size(), 1u) << testing::PrintToString(ListDir(cwd / "logs"));
  CheckLogFile(cwd / ("logs/" + zors[0]));
  EXPECT_EQ(Files(cwd / "logs", ".IGC").size(), 1u) << testing::PrintToString(ListDir(cwd / "logs"));
}

}  // namespace
