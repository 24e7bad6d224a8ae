// PULL-VRN end to end: the built program against the stand-in recorder on
// a pseudo-terminal, as a pilot runs it. Checks the screen, the files, the
// stand-in's transcript and the exit code.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "common/common.h"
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
  int count = common::SplitFields(buf, fields, common::kHeaderSpec, 2, 20);
  std::vector<std::string> out{""};
  for (int i = 1; i <= count; ++i) out.push_back(fields[i]);
  return out;
}

long Num(const std::string& s) { return common::HeaderNumber(s.c_str()); }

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
                {"Transfer Log #1 to file ", "Transfer Log #2 to file "}, {"Transfer Log #3"}, 2, 1,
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
                {"complete"}, {"Re-transfer", "integrity"}, 1, 0, {"\\x03\\x07"}, {}},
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
    EXPECT_EQ(r.out.find("integrity"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("Re-transfer"), std::string::npos) << r.out;
    auto zors = Files(dir.path(), ".ZOR");
    ASSERT_EQ(zors.size(), 1u);
    EXPECT_EQ(ReadFile(dir / zors[0]).substr(100 + 40, 4), std::string(">>\x02\0", 4));
    CheckLogFile(dir / zors[0]);
  }
  // No repeats: nothing to repair. Both attempts report the problem and the
  // second attempt's file, which got past the security block, remains.
  {
    RecorderSim sim({"--logs", "1", "--no-pace", "--fixes", "400", "--fault", "bad-sum"});
    ASSERT_TRUE(sim.ok()) << sim.Errors();
    TempDir dir;
    RunResult r = RunPull(sim, dir.path(), {"-n"});
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_EQ(CountLines(r.out, "", "data integrity problem"), 2) << r.out;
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
  EXPECT_NE(r.out.find("Cannot open COM1 (" + cwd.path() + "/no-such-device): No such file or directory"),
            std::string::npos)
      << r.out;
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
  EXPECT_NE(r.out.find("Cannot open COM1 (" + cwd.path() + "/ttyUSB9): No such file or directory"),
            std::string::npos)
      << r.out;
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
  EXPECT_EQ(r.exitCode, 0) << r.out;
  EXPECT_NE(r.out.find("communication problem (107)"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Re-transfer Log #1"), std::string::npos);
  EXPECT_NE(r.out.find("complete"), std::string::npos);
  auto zors = Files(dir.path(), ".ZOR");
  ASSERT_EQ(zors.size(), 1u);
  EXPECT_TRUE(Files(dir.path(), ".TMP").empty());
  auto f = HeaderFields(ReadFile(dir / zors[0]));
  ASSERT_GE(f.size(), 15u);
  EXPECT_EQ(Num(f[13]), 100);
  EXPECT_EQ(Num(f[14]), 69);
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
  RunResult r = RunWithKeys({Program("PULL-VRN"), "-n"}, sim.Options(dir.path()),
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
  RunResult r = RunWithKeys({Program("PULL-VRN"), "-n"}, sim.Options(dir.path()),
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
  RunResult r = RunWithKeys({Program("PULL-VRN"), "-n"}, sim.Options(dir.path()),
                            {{"Transfer Log #1", "", 0, 0}, {"3%", "", 0, SIGTERM}, {"", "", 0, SIGTERM}});
  EXPECT_FALSE(r.timedOut);
  EXPECT_EQ(r.exitCode, 16) << r.out;
  EXPECT_EQ(r.out.find("complete"), std::string::npos);
  EXPECT_TRUE(ListDir(dir.path()).empty()) << testing::PrintToString(ListDir(dir.path()));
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

// Without MAKE-VRN beside the program or on PATH the run still succeeds.
TEST_F(PullVrnE2E, MissingCompanionLeavesTheExitCode) {
  RecorderSim sim({"--logs", "1", "--no-pace", "--fixes", "400"});
  ASSERT_TRUE(sim.ok());
  TempDir bin, dir;
  std::filesystem::copy_file(Program("PULL-VRN"), bin / "PULL-VRN");
  std::filesystem::permissions(bin / "PULL-VRN", std::filesystem::perms::owner_all);
  RunOptions o = sim.Options(dir.path());
  o.env["PATH"] = bin.path();
  RunResult r = testsupport::Run({bin / "PULL-VRN"}, o);
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("complete"), std::string::npos);
  EXPECT_EQ(Files(dir.path(), ".ZOR").size(), 1u);
  EXPECT_TRUE(Files(dir.path(), ".IGC").empty());
}

TEST_F(PullVrnE2E, LineGoneMidTransferNoHangNoHalfFile) {
  RecorderSim sim({"--logs", "1", "--no-pace", "--fixes", "400", "--fault", "hangup:1:3"});
  ASSERT_TRUE(sim.ok());
  TempDir dir;
  RunResult r = RunPull(sim, dir.path(), {"-n"});
  EXPECT_EQ(r.exitCode, 16) << r.out;
  EXPECT_NE(r.out.find("Transfer failed"), std::string::npos) << r.out;
  EXPECT_TRUE(ListDir(dir.path()).empty()) << testing::PrintToString(ListDir(dir.path()));
}

}  // namespace
