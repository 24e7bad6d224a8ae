// PULL-VRN's pure parts: options, exit codes, messages, the directory
// records, log file names, the header text, frames, bulk blocks, the
// identification text and the security block repair.
#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "common/common.h"
#include "logformat/zor.h"
#include "pullvrn/directory.h"
#include "pullvrn/link.h"
#include "pullvrn/port.h"
#include "pullvrn/reporter.h"
#include "pullvrn/run.h"
#include "pullvrn/session.h"
#include "pullvrn/transfer.h"
#include "run.h"

namespace {

using namespace pullvrn;

Settings Parse(const std::vector<std::string>& args, const std::string& cwd = "\\WORK") {
  return ParseOptions(common::BuildOptionString(common::kPullPrefix, args), cwd);
}

// ---- Options ------------------------------------------------------------------

TEST(PullVrnOptions, TableOfArguments) {
  struct Case {
    std::vector<std::string> args;
    int display, port, maximum;
    bool scan, overwrite;
    std::string dir, igc;
  };
  const Case cases[] = {
      {{}, 1, 1, 1, false, false, "", "IGC"},
      {{"-q", "-p2"}, 0, 2, 1, false, false, "", "IGC"},
      {{"-p"}, 1, 1, 1, false, false, "", "IGC"},
      {{"-p9"}, 1, 9, 1, false, false, "", "IGC"},
      {{"-pcom3"}, 1, 3, 1, false, false, "", "IGC"},
      {{"-pCOM7"}, 1, 7, 1, false, false, "", "IGC"},
      {{"-p255"}, 1, 255, 1, false, false, "", "IGC"},
      {{"-p256"}, 1, 255, 1, false, false, "", "IGC"},
      {{"-px"}, 1, 1, 1, false, false, "", "IGC"},
      {{"-p0"}, 1, 1, 1, false, false, "", "IGC"},
      {{"-p2", "-p3"}, 1, 3, 1, false, false, "", "IGC"},
      {{"-pany"}, 1, 1, 1, true, false, "", "IGC"},
      {{"2"}, 1, 1, 2, false, false, "", "IGC"},
      {{"x", "3"}, 1, 1, 1, false, false, "", "IGC"},
      {{"0"}, 1, 1, 1, false, false, "", "IGC"},
      {{"-o"}, 1, 1, 1, false, true, "", "IGC"},
      {{"-o0"}, 1, 1, 1, false, false, "", "IGC"},
      {{"-on"}, 1, 1, 1, false, false, "", "IGC"},
      {{"-n"}, 1, 1, 1, false, false, "", ""},
      {{"-nflight"}, 1, 1, 1, false, false, "", "FLIGHT"},
      {{"-nabcdefghijklmnop"}, 1, 1, 1, false, false, "", "ABCDEFGHIJKL"},
      {{"-dlogs"}, 1, 1, 1, false, false, "\\WORK\\LOGS\\", "IGC"},
      {{"-d\\logs"}, 1, 1, 1, false, false, "\\LOGS\\", "IGC"},
      {{"-d/tmp/x"}, 1, 1, 1, false, false, "\\TMP\\X\\", "IGC"},
      // The first word is also the maximum: after its "=" when it has one.
      {{"disp=3"}, 3, 1, 3, false, false, "", "IGC"},
      {{"x", "disp=3"}, 3, 1, 1, false, false, "", "IGC"},
      {{"disp2"}, 2, 1, 1, false, false, "", "IGC"},
      {{"dispnone"}, 0, 1, 1, false, false, "", "IGC"},
      {{"dispfalse"}, 0, 1, 1, false, false, "", "IGC"},
      {{"-?"}, 998, 1, 0, false, false, "", "IGC"},
      {{"-??"}, 999, 1, 0, false, false, "", "IGC"},
      {{"-q", "-?"}, 998, 1, 0, false, false, "", "IGC"},
  };
  for (const Case& c : cases) {
    std::string label;
    for (const auto& a : c.args) label += a + " ";
    SCOPED_TRACE(label);
    Settings st = Parse(c.args);
    EXPECT_EQ(st.displayLevel, c.display);
    EXPECT_EQ(st.portNumber, c.port);
    EXPECT_EQ(st.maximumLogs, c.maximum);
    EXPECT_EQ(st.scanAllPorts, c.scan);
    EXPECT_EQ(st.overwrite, c.overwrite);
    EXPECT_EQ(st.logDirectory, c.dir);
    EXPECT_EQ(st.igcName, c.igc);
  }
}

TEST(PullVrnOptions, CurrentDirectoryWithDrivePrefixKeepsItForRootedValue) {
  EXPECT_EQ(Parse({"-d\\logs"}, "C:\\WORK").logDirectory, "C:\\LOGS\\");
  EXPECT_EQ(Parse({"-dlogs"}, "C:\\WORK").logDirectory, "C:\\WORK\\LOGS\\");
  EXPECT_EQ(Parse({"-da:\\x"}, "C:\\WORK").logDirectory, "A:\\X\\");
}

TEST(PullVrnOptions, LongHostPathsSurvive) {
  std::string dir = "/" + std::string(300, 'a') + "/logs";
  Settings st = Parse({"-d" + dir});
  EXPECT_EQ(st.logDirectory, "\\" + std::string(300, 'A') + "\\LOGS\\");
}

TEST(PullVrnOptions, CompanionArguments) {
  Settings st = Parse({});
  EXPECT_EQ(CompanionArguments(st, "4B3Q13J1.ZOR"), (std::vector<std::string>{"-s4B3Q13J1.ZOR"}));
  st = Parse({"-nigc"});  // equals the default after upper-casing: no name passed
  EXPECT_EQ(CompanionArguments(st, "A.ZOR"), (std::vector<std::string>{"-sA.ZOR"}));
  st = Parse({"-q", "-nmine", "-d\\logs"});
  EXPECT_EQ(CompanionArguments(st, "A.ZOR"),
            (std::vector<std::string>{"-s\\LOGS\\A.ZOR", "-nMINE", "-d\\LOGS\\", "-q "}));
}

// The log folder keeps the case the user typed it in (and the current
// directory its own): it is where the files are looked up and what MAKE-VRN
// is given; the shown log directory is upper-cased as before.
TEST(PullVrnOptions, LogFolderAsTyped) {
  struct Case {
    std::vector<std::string> args;
    const char* cwd;
    const char* shown;
    const char* folder;
  };
  const std::vector<Case> cases = {
      {{"-d/home/Pilot/logs  "}, "\\work", "\\HOME\\PILOT\\LOGS\\", "\\home\\Pilot\\logs\\"},
      {{"-dlogs"}, "\\home\\Work", "\\HOME\\WORK\\LOGS\\", "\\home\\Work\\logs\\"},
      {{"2", "-dSub\\dir\\", "-q"}, "C:\\Work", "C:\\WORK\\SUB\\DIR\\", "C:\\Work\\Sub\\dir\\"},
      {{"-da:\\x"}, "\\work", "A:\\X\\", "a:\\x\\"},
      {{"-p2"}, "\\work", "", ""},
  };
  for (const Case& c : cases) {
    const Settings st = ParseOptions(common::BuildOptionString(common::kPullPrefix, c.args),
                                     common::BuildTypedOptionString(common::kPullPrefix, c.args), c.cwd);
    EXPECT_EQ(st.logDirectory, c.shown) << c.args[0];
    EXPECT_EQ(st.logFolder, c.folder) << c.args[0];
  }
  const std::vector<std::string> args = {"-nMine", "-dArchive", "-q"};
  const Settings st = ParseOptions(common::BuildOptionString(common::kPullPrefix, args),
                                   common::BuildTypedOptionString(common::kPullPrefix, args), "\\home\\pilot");
  EXPECT_EQ(CompanionArguments(st, "4B3Q13J1.ZOR"),
            (std::vector<std::string>{"-s\\home\\pilot\\Archive\\4B3Q13J1.ZOR", "-nMINE",
                                      "-d\\home\\pilot\\Archive\\", "-q "}));
}

TEST(PullVrnOptions, BannerAndHelp) {
  EXPECT_EQ(BannerText(), "PULL-VRN Version 1.04    Data Transfer\n");
  std::string longHelp = HelpText(998), shortHelp = HelpText(999);
  EXPECT_EQ(longHelp.find("\n  This is the Kestrane data transfer program, which"), 0u);
  EXPECT_EQ(shortHelp.find("\n  Arguments (separated by spaces)"), 0u);
  EXPECT_NE(shortHelp.find("\n    -n       -  Suppresses production of any IGC-format file"),
            std::string::npos);
  EXPECT_EQ(longHelp.substr(longHelp.size() - shortHelp.size()), shortHelp);
}

// ---- Exit code and messages ------------------------------------------------------

TEST(PullVrnRun, ExitCodes) {
  const int table[][2] = {{0, 0}, {1, 4}, {2, 4}, {3, 16}, {4, 16}, {5, 16}, {6, 16}, {-1, 16}, {99, 16}};
  for (const auto& row : table) EXPECT_EQ(ExitCode(static_cast<Code>(row[0])), row[1]) << row[0];
}

TEST(PullVrnRun, FirstPositiveReportDecides) {
  Session s;
  QuietReporter quiet;  // nothing printed
  testing::internal::CaptureStdout();
  Report(s, quiet, Code::Info, "information");
  EXPECT_EQ(s.firstError, Code::Info);
  EXPECT_EQ(s.abortLevel, 0);
  Report(s, quiet, Code::Communication, "No connection via COM1");
  Report(s, quiet, Code::Interrupted, "Program interrupted");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(s.firstError, Code::Communication);
  EXPECT_EQ(s.abortLevel, 3);
  ConsoleReporter console;
  testing::internal::CaptureStdout();
  Report(s, console, Code::Info, "text");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "\n  text");
}

TEST(PullVrnRun, InterruptionEndsTheStatusLine) {
  // Redirected output (captured): the transient status is counted, not
  // written; the interruption ends it with its final word.
  Session s;
  ConsoleReporter console;
  testing::internal::CaptureStdout();
  console.Status("50%");
  EXPECT_TRUE(console.StatusPending());
  Interrupt(s, console);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "interrupted\n\n  Program interrupted");
  EXPECT_FALSE(console.StatusPending());
  EXPECT_EQ(s.firstError, Code::Interrupted);
  EXPECT_EQ(s.abortLevel, 2);
  // Nothing stands on the line: no final word, only the message.
  testing::internal::CaptureStdout();
  console.Status("complete\n");
  Interrupt(s, console);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "complete\n\n  Program interrupted");
  // Quiet: the same run state, nothing written.
  Session q;
  QuietReporter quiet;
  testing::internal::CaptureStdout();
  quiet.Status("50%");
  Interrupt(q, quiet);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(q.firstError, Code::Interrupted);
  EXPECT_EQ(q.abortLevel, 2);
}

// ---- Progress, summary and the conversions of a run ------------------------------------

TEST(PullVrnRun, ProgressText) {
  struct Case {
    ProgressFigures figures;
    std::string text;
  };
  const Case cases[] = {
      {{0, 0, -1, 0, 0}, "0%"},
      {{5, 10, -1, 0, 0}, "50%"},                                      // no log data figures
      {{1, 48, 0, 41234, 0}, "2% 0.0/40.3 KB"},                        // nothing in yet: no estimate
      {{23, 48, 23552, 41234, 7000}, "48% 23.0/40.3 KB, 0:06 left"},   // 5.25 s, rounded up
      {{23, 48, 23552, 41234, 0}, "48% 23.0/40.3 KB"},                 // no time gone: no estimate
      {{40, 48, 41234, 41234, 9000}, "83% 40.3/40.3 KB"},              // all in: nothing left
      {{41, 48, 42000, 41234, 9000}, "85% 40.3/40.3 KB"},              // never more than the total
      {{10, 4000, 1024000, 4096000, 120000}, "0% 1000/4000 KB, 6:00 left"},  // whole kilobytes
      {{3999, 4000, 4095000, 4096000, 600000}, "100% 3999/4000 KB, 0:01 left"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ProgressText(c.figures), c.text);
    // Room on the transfer line: 80 columns less "  Re-transfer Log #16 to file 8CVQ13JZ.ZOR  -  ".
    EXPECT_LE(ProgressText(c.figures).size(), 31u) << c.text;
  }
  // The longest a real log gives (16 MB, an hour and more left) still fits.
  EXPECT_LE(ProgressText({1, 16392, 1024, 16777215, 4000}).size(), 31u) << ProgressText({1, 16392, 1024, 16777215, 4000});
}

TEST(PullVrnRun, LogSummary) {
  using common::CheckResult;
  EXPECT_EQ(LogSummary("7CPQ13J1.ZOR", 41398, CheckResult::Pass, CheckResult::Pass),
            "7CPQ13J1.ZOR: 41398 bytes, data integrity check: pass, security check: pass");
  EXPECT_EQ(LogSummary("7CPQ13J1.ZOR", 41398, CheckResult::Fail, CheckResult::Pass),
            "7CPQ13J1.ZOR: 41398 bytes, data integrity check: FAIL, security check: pass");
  EXPECT_EQ(LogSummary("A.ZOR", 164, CheckResult::NotALogFile, CheckResult::Fail),
            "A.ZOR: 164 bytes, data integrity check: FAIL, security check: FAIL");
  EXPECT_EQ(LogSummary("A.ZOR", -1, CheckResult::CannotOpen, CheckResult::CannotOpen),
            "A.ZOR: size unknown, data integrity check: not readable, security check: not readable");
}

TEST(PullVrnRun, IgcNamesOfSeveralLogs) {
  struct Case {
    const char* name;
    int index, count;
    const char* want;
  };
  const Case cases[] = {
      {"MYFLIGHT", 0, 1, "MYFLIGHT"},      {"MYFLIGHT", 0, 3, "MYFLIGHT"},
      {"MYFLIGHT", 1, 3, "MYFLIGHT-2"},    {"MYFLIGHT", 2, 3, "MYFLIGHT-3"},
      {"TASK.IGC", 1, 2, "TASK-2.IGC"},    {"A.B.IGC", 1, 2, "A.B-2.IGC"},
      {"LOGS.D\\X", 1, 2, "LOGS.D\\X-2"}, {"IGC", 1, 2, "IGC"},  // the standard names are distinct already
      {"N", 10, 12, "N-11"},
  };
  for (const Case& c : cases) EXPECT_EQ(IgcNameFor(c.name, c.index, c.count), c.want) << c.name << " " << c.index;
}

TEST(PullVrnRun, ExitStatusWithConversions) {
  EXPECT_EQ(ConversionResult(false, 0), 0);
  EXPECT_EQ(ConversionResult(false, 2), 2);
  EXPECT_EQ(ConversionResult(false, 1), 1);
  EXPECT_EQ(ConversionResult(false, 16), 1);
  EXPECT_EQ(ConversionResult(true, 0), 1);  // ended by a signal
  struct Case {
    int own;
    std::vector<int> conversions;
    int want;
  };
  const Case cases[] = {
      {0, {}, 0},        {0, {0}, 0},       {0, {2}, 2},       {0, {1}, 1},    {0, {0, 2, 0}, 2},
      {0, {2, 0}, 2},    {0, {1, 2}, 1},    {0, {2, 1}, 1},    {0, {0, 1, 2}, 1},
      {16, {0}, 16},     {16, {1}, 16},     {16, {}, 16},      {4, {}, 4},
  };
  for (const Case& c : cases)
    EXPECT_EQ(RunExitCode(c.own, c.conversions), c.want) << c.own << " " << testing::PrintToString(c.conversions);
}

// ---- Directory records -------------------------------------------------------------

// Nibbles of one record: fields separated by 0xE, the last ended by 0xF as
// a low nibble (an even count gets 0xF 0xF).
std::string Record(const std::vector<std::vector<int>>& fields) {
  std::vector<int> nib;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    for (int d : fields[i]) nib.push_back(d);
    nib.push_back(i + 1 < fields.size() ? 0xE : 0xF);
  }
  if (nib.size() % 2) nib.push_back(0xF);
  std::string out;
  for (std::size_t i = 0; i < nib.size(); i += 2) out += static_cast<char>(nib[i] << 4 | nib[i + 1]);
  return out;
}

std::vector<int> TimeDigits(int yy, int mo, int dd, int hh, int mi, int ss) {
  std::vector<int> d;
  for (int v : {yy, mo, dd, hh, mi, ss}) {
    d.push_back(v / 14);
    d.push_back(v % 14);
  }
  return d;
}

std::vector<int> Base14(long value, int digits) {
  std::vector<int> d(static_cast<std::size_t>(digits));
  for (int i = digits - 1; i >= 0; --i) {
    d[static_cast<std::size_t>(i)] = static_cast<int>(value % 14);
    value /= 14;
  }
  return d;
}

std::vector<DirectoryRecord> Parse(const std::string& bytes, int max = 16) {
  std::vector<DirectoryRecord> out(static_cast<std::size_t>(max));
  int n = ParseLogDirectory(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(),
                            out.data(), max);
  out.resize(static_cast<std::size_t>(n));
  return out;
}

constexpr std::int32_t k2004Nov3 = 1099483200;  // 2004-11-03 12:00:00 UTC

TEST(PullVrnDirectory, RecordsTimesAndLengths) {
  std::string data = Record({TimeDigits(4, 11, 3, 12, 0, 0), TimeDigits(4, 11, 3, 14, 0, 0), Base14(1234, 5)}) +
                     "\xFF\xFF" + Record({TimeDigits(97, 3, 5, 14, 23, 5), {1, 2}, Base14(0, 1)});
  auto r = Parse(data);
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(r[0].startTime, k2004Nov3);
  EXPECT_EQ(r[0].lengthValue, 1234);
  EXPECT_EQ(r[1].startTime, 857571785);  // 1997-03-05 14:23:05
  EXPECT_EQ(r[1].lengthValue, 0);
}

TEST(PullVrnDirectory, EdgeCases) {
  const auto t = TimeDigits(4, 11, 3, 12, 0, 0);
  // Field 1 short: the time comes from the next long field, at most 4 further.
  auto r = Parse(Record({{1}, {2, 3}, t, Base14(7, 2)}));
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].startTime, k2004Nov3);
  r = Parse(Record({{1}, {2}, {3}, {4}, {5}, t, Base14(7, 2)}));
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].startTime, 0);
  // Only the first 5 digits of the last field count.
  r = Parse(Record({t, Base14(537823, 5)}));
  EXPECT_EQ(r[0].lengthValue, 537823);
  r = Parse(Record({t, {1, 0, 0, 0, 0, 5, 5}}));
  EXPECT_EQ(r[0].lengthValue, 38416);
  // 17 records: 16 are taken.
  std::string many;
  for (int i = 0; i < 17; ++i) many += Record({t, Base14(i + 1, 2)});
  r = Parse(many);
  ASSERT_EQ(r.size(), 16u);
  EXPECT_EQ(r[15].lengthValue, 16);
  // A record that never ends is cut at 64 bytes; the rest starts the next.
  std::string longRecord(64, '\x11');
  r = Parse(longRecord + Record({t, Base14(9, 1)}));
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(r[1].lengthValue, 9);
  EXPECT_EQ(r[1].startTime, k2004Nov3);
  // More than 22 fields: the 22nd is the last one kept.
  std::vector<std::vector<int>> fields{t};
  for (int i = 2; i <= 25; ++i) fields.push_back(Base14(i, 2));
  r = Parse(Record(fields));
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].lengthValue, 22);
  // Data that end inside a record still give it; padding alone gives none.
  r = Parse(Record({t, Base14(5, 2)}).substr(0, 7));
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].startTime, k2004Nov3);
  EXPECT_TRUE(Parse("").empty());
  // A field of more than 16 digits keeps 16 and cannot overrun.
  std::vector<int> digits(40, 13);
  r = Parse(Record({t, digits}));
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].lengthValue, 537823);
}

TEST(PullVrnDirectory, YearWindow) {
  auto year = [](int yy) {
    return DirectoryTime(std::string(reinterpret_cast<const char*>(
        [&] {
          static char text[13];
          auto d = TimeDigits(yy, 1, 1, 0, 0, 0);
          for (int i = 0; i < 12; ++i) text[i] = static_cast<char>(d[static_cast<std::size_t>(i)] + 1);
          text[12] = 0;
          return text;
        }())).c_str());
  };
  EXPECT_EQ(year(80), 315532800);   // 1980-01-01
  EXPECT_EQ(year(0), 946684800);    // 2000-01-01
  EXPECT_EQ(year(37), 2114380800);  // 2037-01-01
  EXPECT_EQ(DirectoryTime("\x01\x02"), 0);
}

// ---- Log file names ------------------------------------------------------------------

std::string ZorHead(const std::string& pilot, const std::string& aircraft, long start, long length,
                    long records) {
  return "Q13J," + std::to_string(start) + "," + aircraft + ",0," + pilot + "," +
         std::to_string(records) + ",0,100,64," + std::to_string(length) + ",1,2,3,4,5|\n";
}

TEST(PullVrnNames, FlightCharacterAndExistingFiles) {
  testsupport::TempDir dir;
  std::string base = dir.path() + "/";
  LogEntry logs[16];
  for (int i = 0; i < 3; ++i) {
    logs[i].startTime = k2004Nov3 + i * 3600;
    logs[i].lengthValue = 1000;
  }
  logs[2].startTime = k2004Nov3 + 86400;
  // Log 1: a file of its name holds another flight (other pilot).
  testsupport::WriteFile(base + "4B3Q13J1.ZOR", ZorHead("OTHER", "D-1234", k2004Nov3, 23000, 5));
  EXPECT_EQ(MakeLogFileName(logs, 0, base, "Q13J", "PILOT", "D-1234"), NameStatus::Free);
  EXPECT_STREQ(logs[0].fileName, "4B3Q13J2.ZOR");
  // Log 2, same day: 1 is taken on disk, 2 by log 1.
  EXPECT_EQ(MakeLogFileName(logs, 1, base, "Q13J", "PILOT", "D-1234"), NameStatus::Free);
  EXPECT_STREQ(logs[1].fileName, "4B3Q13J3.ZOR");
  // Log 3, next day: a file of its name holds this very log, but only its
  // header (not whole): the name is the log's, and it is fetched again.
  testsupport::WriteFile(base + "4B4Q13J1.ZOR", ZorHead("PILOT", "D-1234", logs[2].startTime + 30, 23000 + 100, 777));
  EXPECT_EQ(MakeLogFileName(logs, 2, base, "Q13J", "PILOT", "D-1234"), NameStatus::Kept);
  EXPECT_STREQ(logs[2].fileName, "4B4Q13J1.ZOR");
  EXPECT_EQ(logs[2].countedRecords, -1);
  // 31 seconds off, or 101 bytes off, is another log.
  testsupport::WriteFile(base + "4B4Q13J1.ZOR", ZorHead("PILOT", "D-1234", logs[2].startTime + 31, 23000, 1));
  EXPECT_EQ(MakeLogFileName(logs, 2, base, "Q13J", "PILOT", "D-1234"), NameStatus::Free);
  EXPECT_STREQ(logs[2].fileName, "4B4Q13J2.ZOR");
  testsupport::WriteFile(base + "4B4Q13J1.ZOR", ZorHead("PILOT", "D-1234", logs[2].startTime, 23101, 1));
  EXPECT_EQ(MakeLogFileName(logs, 2, base, "Q13J", "PILOT", "D-1234"), NameStatus::Free);
  // A short start time field (fewer than 8 characters) never matches.
  testsupport::WriteFile(base + "4B4Q13J1.ZOR", ZorHead("PILOT", "D-1234", 1234567, 23000, 1));
  logs[2].startTime = 1234567;
  EXPECT_EQ(MakeLogFileName(logs, 2, base, "Q13J", "PILOT", "D-1234"), NameStatus::Free);
}

TEST(PullVrnNames, EveryFlightCharacterTaken) {
  testsupport::TempDir dir;
  std::string base = dir.path() + "/";
  const std::string chars = "123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  for (char c : chars)
    testsupport::WriteFile(base + "4B3Q13J" + c + ".ZOR", ZorHead("OTHER", "X", k2004Nov3, 0, 0));
  LogEntry logs[1];
  logs[0].startTime = k2004Nov3;
  logs[0].lengthValue = 10;
  EXPECT_EQ(MakeLogFileName(logs, 0, base, "Q13J", "PILOT", "D-1234"), NameStatus::UsedUp);
  EXPECT_STREQ(logs[0].fileName, "4B3Q13JZ.ZOR");
  std::string text;
  logs[0].nameStatus = NameStatus::UsedUp;
  EXPECT_EQ(LogStatusText(logs[0], text), Listing::Exists);
  EXPECT_EQ(text, "exists as file 4B3Q13JZ.ZOR");
  logs[0].nameStatus = NameStatus::Free;
  logs[0].state = State::NotOpened;
  EXPECT_EQ(LogStatusText(logs[0], text), Listing::Empty);
  EXPECT_EQ(text, "empty");
  logs[0].state = State::NotStarted;
  EXPECT_EQ(LogStatusText(logs[0], text), Listing::Available);
  EXPECT_EQ(text, "available");
}

// ---- Header text --------------------------------------------------------------------------

HeaderValues SampleHeader() {
  HeaderValues v;
  v.idText = "Q13J";
  v.startTime = k2004Nov3;
  v.aircraftId = "D-1234";
  v.classCode = 3;
  v.pilotName = "PILOT NAME";
  v.recordCount = 4711;
  v.timezone = 252;
  v.logDataLength = 23000;
  v.signedLength = 23000 + 94 + 69;
  v.confOffset = 164 + 23000;
  v.sectionLengths = "94,69,15";
  v.navpointLayout = "42,3,32";
  return v;
}

TEST(PullVrnHeader, FieldsAndPadding) {
  std::string text = HeaderText(SampleHeader());
  const std::string expected =
      "Q13J,1099483200,D-1234,3,PILOT NAME,4711,252,100,64,23000,23163,23164,94,69,15,42,3,32|\n";
  ASSERT_EQ(text.size(), 100u);
  EXPECT_EQ(text.substr(0, expected.size()), expected);
  EXPECT_EQ(text.substr(expected.size()), std::string(100 - expected.size(), ' '));
  // The library reads it back as a valid header.
  char buf[129] = {};
  std::memcpy(buf, text.data(), text.size());
  char* fields[21] = {};
  int count = common::SplitFields(buf, fields, logformat::kHeaderSeparators, 2, 20);
  EXPECT_EQ(count, 18);
  EXPECT_EQ(common::HeaderNumber(fields[12]), 23164);
}

std::vector<std::string> HeaderFields(const std::string& text) {
  char buf[129] = {};
  std::memcpy(buf, text.data(), std::min<std::size_t>(text.size(), 128));
  char* fields[21] = {};
  int count = common::SplitFields(buf, fields, logformat::kHeaderSeparators, 2, 20);
  std::vector<std::string> out;
  for (int i = 1; i <= count; ++i) out.push_back(fields[i]);
  return out;
}

TEST(PullVrnHeader, LongValuesKeepTheBarInside) {
  // A full pilot name with big numbers: the name gives way, nothing else.
  HeaderValues v = SampleHeader();
  v.pilotName = "JOHANNES VAN DER BERGHEN";
  v.aircraftId = "ABCDEFGH";
  v.recordCount = 2147483647;
  v.logDataLength = v.signedLength = v.confOffset = 9999999;
  v.sectionLengths = "246,246,246";
  std::string text = HeaderText(v);
  ASSERT_EQ(text.size(), 100u);
  auto f = HeaderFields(text);
  ASSERT_EQ(f.size(), 18u);
  EXPECT_EQ(f[4], v.pilotName.substr(0, f[4].size()));
  EXPECT_GE(f[4].size(), 5u);
  EXPECT_EQ(f[17], "32");
  // The line end after the bar gave way first; the bar ends the 100 bytes.
  EXPECT_EQ(text[99], '|');
  // One byte too long: only the line end goes, the pilot name stays whole.
  v = SampleHeader();
  v.pilotName = "MAXIMILIAN OBERHAUSENER";
  v.pilotName.resize(24, 'X');
  v.aircraftId.clear();
  ASSERT_NE(HeaderText(v).find("|\n"), std::string::npos);
  while (HeaderText(v).find("|\n") != std::string::npos) v.aircraftId += "A";
  text = HeaderText(v);
  f = HeaderFields(text);
  ASSERT_EQ(f.size(), 18u);
  EXPECT_EQ(f[4], v.pilotName);
  EXPECT_EQ(text[99], '|');
  // Beyond all reason: still a bar inside the 100 bytes.
  v.navpointLayout = "255,65535,255";
  text = HeaderText(v);
  ASSERT_EQ(text.size(), 100u);
  f = HeaderFields(text);
  ASSERT_EQ(f.size(), 18u);
  EXPECT_EQ(f[17], "255");
}

TEST(PullVrnHeader, RecorderTextsCannotBreakTheHeader) {
  struct Case {
    std::string pilot, aircraft, headPilot, headAircraft;
  };
  const Case cases[] = {
      {"Smith, John", "D-1234", "Smith  John", "D-1234"},
      {"A|B", "D|1234", "A B", "D 1234"},
      {"J\xe9r\xf4me\x01\x7f", "D,\t12", "J?r?me??", "D ?12"},
      {",,,,,,,,,,,,", "||||||||", std::string(12, ' '), std::string(8, ' ')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pilot);
    EXPECT_EQ(HeaderSafeText(c.pilot), c.headPilot);
    HeaderValues v = SampleHeader();
    v.pilotName = c.pilot;
    v.aircraftId = c.aircraft;
    std::string text = HeaderText(v);
    auto f = HeaderFields(text);
    ASSERT_EQ(f.size(), 18u) << text;
    EXPECT_EQ(f[2], c.headAircraft);
    EXPECT_EQ(f[4], c.headPilot);
    EXPECT_EQ(f[11], "23164");
    EXPECT_EQ(f[17], "32");
    for (char ch : text.substr(0, text.find('|')))
      EXPECT_TRUE(ch >= 0x20 && ch <= 0x7E) << static_cast<int>(static_cast<unsigned char>(ch));
  }
}

TEST(PullVrnHeader, KeptFileHeaderHasEveryField) {
  struct Case {
    std::string lengths, complete;
  };
  for (const Case& c : {Case{"", "0,0,0"}, Case{"100", "100,0,0"}, Case{"100,69", "100,69,0"},
                        Case{"100,69,20", "100,69,20"}}) {
    EXPECT_EQ(CompleteSectionLengths(c.lengths), c.complete);
    HeaderValues v = SampleHeader();
    v.sectionLengths = c.lengths;
    v.navpointLayout = LayoutWithoutArea("48,5,64");
    auto f = HeaderFields(HeaderText(v));
    ASSERT_EQ(f.size(), 18u);
    EXPECT_EQ(f[12] + "," + f[13] + "," + f[14], c.complete);
    EXPECT_EQ(f[15] + "," + f[16] + "," + f[17], "48,0,0");
  }
  EXPECT_EQ(LayoutWithoutArea("0,0,0"), "0,0,0");
  EXPECT_EQ(LayoutWithoutArea(""), "0,0,0");
  EXPECT_NE(KeptFileText(State::StatusRequested, "A.ZOR").find("no status section, no navpoint data"),
            std::string::npos);
  EXPECT_EQ(KeptFileText(State::NavRequested, "A.ZOR"), "Log file A.ZOR is incomplete: no navpoint data");
  EXPECT_EQ(KeptFileText(State::AllReceived, "A.ZOR"), "Log file A.ZOR did not pass the data integrity check");
}

TEST(PullVrnTransfer, NamesAndLines) {
  EXPECT_EQ(TempFileName("4B3Q13J1.ZOR"), "4B3Q13J1.TMP");
  EXPECT_EQ(TempFileName("NODOT"), "NODOT.TMP");
  EXPECT_EQ(TransferLine(0, "Log #1", "4B3Q13J1.ZOR"), "Transfer Log #1 to file 4B3Q13J1.ZOR  -  ");
  EXPECT_EQ(TransferLine(1, "Log #1", "4B3Q13J1.ZOR"), "Re-transfer Log #1 to file 4B3Q13J1.ZOR  -  ");
}

TEST(PullVrnTransfer, WhatBecomesOfAnAttemptsFile) {
  struct Case {
    State state;
    int attemptsMade;
    bool uploadRefused;
    Disposal want;
  };
  const Case cases[] = {
      {State::Complete, 0, false, Disposal::Commit},  // a complete attempt is not counted
      {State::Complete, 1, false, Disposal::Commit},
      {State::AllReceived, 1, false, Disposal::Retry},  // data check failed: once more
      {State::NotStarted, 1, false, Disposal::Retry},
      {State::AllReceived, 2, false, Disposal::Keep},
      {State::NavRequested, 2, false, Disposal::Keep},
      {State::StatusRequested, 2, false, Disposal::Keep},  // past the security block
      {State::SecurityRequested, 2, false, Disposal::Fail},
      {State::LogReceived, 2, false, Disposal::Fail},
      {State::NotStarted, 2, false, Disposal::Fail},
      {State::NotStarted, 1, true, Disposal::Fail},  // no upload mode: no second attempt
  };
  for (const Case& c : cases)
    EXPECT_EQ(DisposalOf(c.state, c.attemptsMade, c.uploadRefused), c.want)
        << static_cast<int>(c.state) << " " << c.attemptsMade << " " << c.uploadRefused;
}

TEST(PullVrnTransfer, TemporaryLogFileIsRemovedUnlessCommitted) {
  testsupport::TempDir dir;
  const std::string temp = dir / "A.TMP", final = dir / "A.ZOR";
  const std::uint8_t bytes[] = {'n', 'e', 'w'};
  std::string reason;
  {
    TempLogFile file;
    ASSERT_TRUE(file.Create(temp, reason)) << reason;
    file.Write(bytes, sizeof bytes);
    EXPECT_TRUE(testsupport::FileExists(temp));
  }
  EXPECT_FALSE(testsupport::FileExists(temp)) << "dropped without a commit";
  // A file left by a killed run is replaced; the committed file is the log
  // file's and stays.
  testsupport::WriteFile(temp, "stale bytes");
  {
    TempLogFile file;
    ASSERT_TRUE(file.Create(temp, reason)) << reason;
    file.Write(bytes, sizeof bytes);
    file.Close();
    EXPECT_EQ(file.WriteError(), 0);
    ASSERT_TRUE(file.Commit(final, reason)) << reason;
    EXPECT_TRUE(file.Name().empty());
  }
  EXPECT_EQ(testsupport::ReadFile(final), "new");
  EXPECT_FALSE(testsupport::FileExists(temp));
  // A folder at the final name: the rename fails, the file stays owned and goes.
  std::filesystem::create_directory(dir / "B.ZOR");
  {
    TempLogFile file;
    ASSERT_TRUE(file.Create(dir / "B.TMP", reason)) << reason;
    file.Close();
    EXPECT_FALSE(file.Commit(dir / "B.ZOR", reason));
    EXPECT_EQ(reason, "a directory, not a regular file");
    EXPECT_TRUE(testsupport::FileExists(dir / "B.TMP"));
  }
  EXPECT_FALSE(testsupport::FileExists(dir / "B.TMP"));
  EXPECT_TRUE(std::filesystem::is_directory(dir / "B.ZOR"));
  // A symbolic link at the temporary name is neither followed nor removed.
  testsupport::WriteFile(dir / "target", "kept");
  std::filesystem::create_symlink(dir / "target", dir / "C.TMP");
  {
    TempLogFile file;
    EXPECT_FALSE(file.Create(dir / "C.TMP", reason));
    EXPECT_FALSE(reason.empty());
  }
  EXPECT_TRUE(std::filesystem::is_symlink(dir / "C.TMP"));
  EXPECT_EQ(testsupport::ReadFile(dir / "target"), "kept");
}

// ---- Frames, prompts, bulk blocks -----------------------------------------------------------

std::vector<std::uint8_t> Frame(std::uint8_t echo, const std::vector<std::uint8_t>& data, int badCheck = 0) {
  std::uint8_t seed = 0;
  for (auto b : data) seed ^= b;
  std::vector<std::uint8_t> out{static_cast<std::uint8_t>(data.size() + 3), echo,
                                static_cast<std::uint8_t>(seed ^ badCheck)};
  out.reserve(out.size() + data.size());
  for (auto b : data) out.push_back(b);
  return out;
}

struct FrameResult {
  bool complete;
  int received;
  std::vector<std::uint8_t> stored;
};

FrameResult Feed(const std::vector<std::uint8_t>& bytes, int mode, int count, std::uint8_t seed,
                 std::uint8_t echo, std::size_t capacity) {
  std::vector<std::uint8_t> buffer(capacity + 8, 0xEE);
  BlockFrame frame(mode, count, seed, echo, buffer.data(), capacity);
  for (auto b : bytes)
    if (!frame.Feed(b)) break;
  for (std::size_t i = capacity; i < buffer.size(); ++i) EXPECT_EQ(buffer[i], 0xEE) << "written past the buffer";
  buffer.resize(std::min(capacity, frame.stored));
  return {frame.Complete(), frame.received, buffer};
}

TEST(PullVrnLink, FrameChecks) {
  std::uint8_t echoX = EchoCheck("X");
  EXPECT_EQ(echoX, 'X');
  EXPECT_EQ(EchoCheck("B 129\r"), 'B' ^ ' ' ^ '1' ^ '2' ^ '9');
  std::vector<std::uint8_t> data{1, 2, 3, 4};
  auto r = Feed(Frame(echoX, data), 2, 0, 0, echoX, 100);
  EXPECT_TRUE(r.complete);
  EXPECT_EQ(r.received, 7);
  EXPECT_EQ(r.stored, data);
  // Wrong echo: the window ends at once, even though the data check is right.
  r = Feed(Frame(echoX ^ 1, data), 2, 0, 0, echoX, 100);
  EXPECT_FALSE(r.complete);
  EXPECT_EQ(r.received, 2);
  // Bad check byte.
  EXPECT_FALSE(Feed(Frame(echoX, data, 0x40), 2, 0, 0, echoX, 100).complete);
  // Short reply.
  auto shortFrame = Frame(echoX, data);
  shortFrame.pop_back();
  EXPECT_FALSE(Feed(shortFrame, 2, 0, 0, echoX, 100).complete);
  // A length of 255 into a buffer of 10: checked in full, stored in part.
  std::vector<std::uint8_t> big(252);
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<std::uint8_t>(i * 7);
  r = Feed(Frame(echoX, big), 2, 0, 0, echoX, 10);
  EXPECT_TRUE(r.complete);
  EXPECT_EQ(r.stored, std::vector<std::uint8_t>(big.begin(), big.begin() + 10));
  // Mode 1: count bytes against the caller's seed.
  std::vector<std::uint8_t> dir{0x11, 0x22, 0x33};
  std::uint8_t seed = 0x11 ^ 0x22 ^ 0x33;
  r = Feed(dir, 1, 3, seed, 0, 100);
  EXPECT_TRUE(r.complete);
  EXPECT_EQ(r.stored, dir);
  EXPECT_FALSE(Feed(dir, 1, 3, static_cast<std::uint8_t>(seed ^ 1), 0, 100).complete);
  EXPECT_FALSE(Feed({0x11, 0x22}, 1, 3, seed, 0, 100).complete);
}

TEST(PullVrnLink, PromptScanner) {
  struct Case {
    std::string reply;
    std::optional<Prompt> result;  // nothing: still waiting
  };
  const Case cases[] = {{"Kestrane d>", Prompt::Command}, {"upl p>", Prompt::Upload}, {">", Prompt::None},
                        {"d>", Prompt::None},             {"xd>", Prompt::Command},   {"abc>", Prompt::None},
                        {"p p>", Prompt::Upload},         {"no prompt", std::nullopt}};
  for (const Case& c : cases) {
    PromptScanner scanner;
    std::optional<Prompt> result;
    for (char ch : c.reply) {
      result = scanner.Feed(ch);
      if (result) break;
    }
    EXPECT_EQ(result, c.result) << c.reply;
  }
}

std::vector<std::uint8_t> BulkBlock(std::vector<std::uint8_t> data) {
  std::uint16_t sum = 0;
  for (auto b : data) sum = static_cast<std::uint16_t>(sum + b);
  std::uint16_t check = static_cast<std::uint16_t>(0x10000 - sum);
  data.push_back(static_cast<std::uint8_t>(check >> 8));
  data.push_back(static_cast<std::uint8_t>(check & 0xFF));
  return data;
}

TEST(PullVrnLink, BulkBlockLimit) {
  struct Case {
    std::int32_t announced, limit;
  };
  for (const Case& c : {Case{1, 3}, Case{1024, 3}, Case{1025, 4}, Case{10240, 12}, Case{16777215, 16386}})
    EXPECT_EQ(BulkBlockLimit(c.announced), c.limit) << c.announced;
}

TEST(PullVrnLink, BulkBlockChecks) {
  std::vector<std::uint8_t> full(1024);
  for (std::size_t i = 0; i < full.size(); ++i) full[i] = static_cast<std::uint8_t>(255 - i % 7);
  auto good = BulkBlock(full);
  EXPECT_TRUE(BulkBlockGood(good.data(), good.size()));  // sum well past 65535 wraps
  auto last = BulkBlock({1, 2, 3});
  EXPECT_TRUE(BulkBlockGood(last.data(), last.size()));
  auto empty = BulkBlock({});
  EXPECT_TRUE(BulkBlockGood(empty.data(), empty.size()));
  good[500] ^= 1;
  EXPECT_FALSE(BulkBlockGood(good.data(), good.size()));
  EXPECT_FALSE(BulkBlockGood(last.data(), 0));
  EXPECT_FALSE(BulkBlockGood(last.data(), 1));
  auto zero = std::vector<std::uint8_t>{0, 0, 0};
  EXPECT_TRUE(BulkBlockGood(zero.data(), zero.size()));
}

TEST(PullVrnLink, VoltageAndRecorderText) {
  EXPECT_EQ(RecorderVoltage(0, 124), 124);
  EXPECT_EQ(RecorderVoltage(96, 255), 96);
  EXPECT_EQ(RecorderVoltage(0, 255), 0);
  EXPECT_EQ(RecorderText("Q13J", "1.23", 124, 0), "Q13J (v1.23)");
  EXPECT_EQ(RecorderText("Q13J", "", 96, 0), "Q13J  [9.6v - low voltage]");
  EXPECT_EQ(RecorderText("Q13J", "", 114, 1), "Q13J  [11.4v - low voltage]  [seal broken]");
  EXPECT_EQ(RecorderText("Q13J", "", 115, 0), "Q13J");
  EXPECT_EQ(RecorderText("Q13J", "", 0, 0), "Q13J");
  EXPECT_EQ(RecorderText("Q13J", "a\x1b[2J", 0, 0), "Q13J (va?[2J)");
}

// ---- Security block repair ------------------------------------------------------------------

std::string SignedFile(std::uint16_t serial, std::uint16_t firmware, bool goodCheckBlock) {
  std::string log(3000, '\0');
  for (std::size_t i = 0; i < log.size(); ++i) log[i] = static_cast<char>((i * 31) & 0xFF);
  std::string conf(94, '\0');
  conf[2] = static_cast<char>(serial >> 8);
  conf[3] = static_cast<char>(serial & 0xFF);
  conf[92] = static_cast<char>(firmware >> 8);
  conf[93] = static_cast<char>(firmware & 0xFF);
  conf.replace(4, 36, "PILOT NAME              ASW20 D-1234");
  std::string decl(69, '\x01');
  std::string status(15, '\0');
  std::string sig = log + conf + decl;
  auto block = common::RecorderSecurityBlock(serial, firmware, reinterpret_cast<const std::uint8_t*>(sig.data()), sig.size());
  if (!goodCheckBlock) block[3] ^= 0x55;
  block[32] ^= 0x12;  // the data sum is wrong in both
  HeaderValues v = SampleHeader();
  // The header shows the texts of the signed configuration section.
  const common::HeaderTexts texts =
      common::HeaderTextsOfConfiguration(reinterpret_cast<const std::uint8_t*>(conf.data()), conf.size());
  v.pilotName = texts.pilotName;
  v.aircraftId = texts.aircraftId;
  v.logDataLength = static_cast<std::int32_t>(log.size());
  v.signedLength = static_cast<std::int32_t>(sig.size());
  v.confOffset = 164 + v.logDataLength;
  v.sectionLengths = "94,69,15";
  v.navpointLayout = "0,0,0";
  return HeaderText(v) + std::string(reinterpret_cast<const char*>(block.data()), 64) + sig + status;
}

TEST(PullVrnTransfer, SecurityBlockRepair) {
  testsupport::TempDir dir;
  std::string path = dir / "A.TMP";
  std::vector<std::uint8_t> work(512);
  // Check block right, data sum wrong: rebuilt, and the data check passes.
  testsupport::WriteFile(path, SignedFile(1423, 15, true));
  ASSERT_EQ(common::LogDataCheck(path, work.data(), work.size()), 0);
  std::uint8_t security[kSecuritySize] = {};
  EXPECT_TRUE(RepairSecurityBlock(path, security, ">>\x03\x05"));
  EXPECT_EQ(common::LogDataCheck(path, work.data(), work.size()), 1);
  EXPECT_EQ(common::LogSecurityCheck(path, work.data(), work.size()), 1);
  std::string file = testsupport::ReadFile(path);
  EXPECT_EQ(file.substr(100 + 40, 4), ">>\x03\x05");
  EXPECT_EQ(file.substr(100 + 44, 20), std::string(20, '\0'));
  // Check block wrong as well: nothing is written, the repair fails.
  std::string bad = SignedFile(1423, 15, false);
  testsupport::WriteFile(path, bad);
  EXPECT_FALSE(RepairSecurityBlock(path, security, ">>\x03"));
  EXPECT_EQ(testsupport::ReadFile(path), bad);
  // A missing file fails too.
  EXPECT_FALSE(RepairSecurityBlock(dir / "NONE.TMP", security, ">>\x01"));
}


// ---- Ports --------------------------------------------------------------------

TEST(PullVrnPorts, ScanOrderIsCom1ToCom4ThenTheOthersThere) {
  EXPECT_EQ(ScanOrder({}), (std::vector<int>{1, 2, 3, 4}));
  EXPECT_EQ(ScanOrder({2, 12, 5, 12, 3, 255, 256, 0}), (std::vector<int>{1, 2, 3, 4, 5, 12, 255}));
}

TEST(PullVrnPorts, NoConnectionNamesTheDeviceOrThePortsTried) {
  EXPECT_EQ(NoConnectionText(1, "/dev/ttyS0"), "No connection via COM1 (/dev/ttyS0)");
  EXPECT_EQ(NoConnectionText(7, "/dev/tty\x1b"), "No connection via COM7 (/dev/tty?)");
  EXPECT_EQ(NoConnectionText(3, ""), "No connection via COM3");
  EXPECT_EQ(NoConnectionAnyText({1, 2, 3, 4, 9}), "No connection via any COM port (tried COM1, COM2, COM3, COM4, COM9)");
  EXPECT_EQ(NoConnectionAnyText({}), "No connection via any COM port");
}
}  // namespace
