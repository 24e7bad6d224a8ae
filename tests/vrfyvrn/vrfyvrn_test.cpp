// VRFY-VRN as a user runs it, on small log files signed with the library's
// own check, and its report on bytes that no writer would produce.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include <string>
#include <vector>

#include "common/logcheck.h"
#include "run.h"
#include "signed_zor.h"
#include "vrfyvrn/verify.h"
#include "zor_builder.h"

namespace {

const std::string kRule = std::string(79, '-') + "\n";
const std::string kTop = "Kestrane   Flight Log Validation  ---- v1.04\n" + kRule;
const std::string kEnd = "\n" + kRule;

// The unsigned log that the tests start from: two fixes four seconds apart. A test edits the
// fields it is about and only then signs, so that the signature covers the edit. The number of
// fixes matters to LogRunningPastTheSignedDataFails, which counts them again after conversion.
zor::ZorFile Log(std::uint16_t firmware = 12) {
  zor::ZorFile f;
  f.conf.firmware = firmware;
  f.AddFix(zor::Fix::At(10, 0, 0, 47.5, 8.25)).AddFix(zor::Fix::At(10, 0, 4, 47.51, 8.26));
  return f;
}

// What a report is expected to show. The defaults belong to Log() signed with 1423 and stored as
// 4B3Q13J1.ZOR, so a test sets just the values in which its own file differs. A change to Log() or
// to the builder's defaults has to be matched here.
struct Lines {
  std::string name = "4B3Q13J1.ZOR";
  std::string pilot = "JANE PILOT";
  std::string aircraft = "D-KXYZ";
  std::string recorder = "Q13J";
  std::string version = "1.23";
  int datum = 100;
  // Holds the whole line with label and newline, because the label itself changes: "interval" with
  // one value, "intervals" with two, and one blank less in front.
  std::string interval = "          Logging interval: 260\n";
  std::string seal = "intact";
  // When false the line is left out of the report altogether; there is no failing form of it,
  // unlike the security check.
  bool integrity = true;
  std::string security = "pass";
};

// Builds the complete standard output, compared byte for byte. Labels are padded so that their
// colons line up after 26 characters, for example 21 blanks and "Pilot", or 12 blanks and
// "Security check".
std::string Report(const Lines& l) {
  return kTop + "\n" + "                  Log file: " + l.name + "\n" + "                     Pilot: " + l.pilot +
         "\n" + "               Aircraft ID: " + l.aircraft + "\n" + "           Flight Recorder: " + l.recorder +
         " (v" + l.version + ")\n" + "                     Datum: " + std::to_string(l.datum) + "\n" + l.interval +
         "\n                      Seal: " + l.seal + "\n" +
         (l.integrity ? "      Data integrity check: pass\n" : "") + "            Security check: " + l.security +
         "\n" + kEnd;
}

class VrfyRun : public ::testing::Test {
 protected:
  // Runs the real program inside the test's own folder, so relative names in args resolve there.
  // The time limit turns a program that hangs into a result with timedOut set.
  testsupport::RunResult Vrfy(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {testsupport::Program("VRFY-VRN")};
    argv.insert(argv.end(), args.begin(), args.end());
    testsupport::RunOptions options;
    options.cwd = dir_.path();
    options.timeoutMs = 20000;
    return testsupport::Run(argv, options);
  }
  void Write(const std::string& name, const zor::Bytes& bytes) { testsupport::WriteFile(dir_ / name, bytes); }

  // GoogleTest makes a new fixture object for each test, so files written by one test are not seen
  // by the next.
  testsupport::TempDir dir_;
};

// A report written into a file that a file-size limit cuts short ends as
// on a full disk (the report is its only output; exit code 0), not killed
// by SIGXFSZ.
TEST_F(VrfyRun, FileSizeLimitOnTheReportIsNoSignalDeath) {
  testsupport::RunOptions options;
  options.cwd = dir_.path();
  options.timeoutMs = 20000;
  options.fileSizeLimit = 10;
  // The program's path, given after the script, becomes $0. With exec the program takes the
  // shell's place, so the exit code or signal seen here is its own, and the shell has already
  // opened report.txt for it.
  const auto r = testsupport::Run(
      {"/bin/sh", "-c", "exec \"$0\" nope.zor > report.txt", testsupport::Program("VRFY-VRN")}, options);
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(testsupport::ReadFile(dir_ / "report.txt").size(), 10u);
}

TEST_F(VrfyRun, OpeningsWithoutAReport) {
  // An id of five characters makes the header invalid; the other tests show that four (Q13J) and
  // seven (ABC0042) are accepted.
  zor::ZorFile bad = Log();
  bad.bibId = "Q13JX";
  Write("bad.zor", bad.Build());
  ASSERT_TRUE(std::filesystem::create_directory(dir_ / "folder.zor"));
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{}, "\n  No flight log file was specified"},
      {{"log="}, "\n  No flight log file was specified"},
      {{"nope.zor"}, "\n  Unable to open file NOPE.ZOR"},
      {{"folder.zor"}, "\n  Unable to open file FOLDER.ZOR"},  // a directory is no file
      {{"bad.zor"}, "\n  File BAD.ZOR is not a valid ZOR log file\n"},
  };
  for (const auto& [args, middle] : cases) {
    const auto r = Vrfy(args);
    EXPECT_EQ(r.exitCode, 0);
    // kEnd starts with a newline that finishes the middle's last line. The bad.zor message brings
    // its own newline as well, so there a blank line stands before the rule.
    EXPECT_EQ(r.out, kTop + middle + kEnd) << (args.empty() ? "" : args[0]);
    EXPECT_EQ(r.err, "");
  }
}

TEST_F(VrfyRun, FifoOrDeviceIsNamedWithoutWaitingOnIt) {
  // Nobody opens the writing end, so a plain blocking open for reading would wait until the time
  // limit; the timedOut check below would catch that.
  ASSERT_EQ(::mkfifo((dir_ / "FIFO.ZOR").c_str(), 0644), 0);
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"fifo.ZOR", "\n  Unable to open file FIFO.ZOR (a FIFO, not a regular file)"},
      {"log=/dev/null", "\n  Unable to open file \\DEV\\NULL (a device, not a regular file)"},
  };
  for (const auto& [arg, middle] : cases) {
    const auto r = Vrfy({arg});
    EXPECT_FALSE(r.timedOut) << arg;
    EXPECT_EQ(r.exitCode, 0) << arg;
    EXPECT_EQ(r.out, kTop + middle + kEnd) << arg;
  }
}

TEST_F(VrfyRun, SignedLogPasses) {
  Write("4b3q13j1.zor", testsigned::Signed(Log(), 1423));
  const auto r = Vrfy({"4b3q13j1.zor"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, Report({}));
}

TEST_F(VrfyRun, LogKeyComesBeforeAFirstArgumentThatIsNoFile) {
  zor::ZorFile y = Log();
  // The pilot is set twice: in the header, which the report shows, and in the configuration
  // section, which is signed. Setting only one would turn the security check to FAIL.
  y.pilotName = "YVONNE";
  y.conf.pilot = "YVONNE";
  Write("y.zor", testsigned::Signed(y, 1423));
  Lines l;
  l.name = "Y.ZOR";
  l.pilot = "YVONNE";
  // This must run before x.zor is written below: the key is used here only because the first
  // argument names no existing file.
  EXPECT_EQ(Vrfy({"x.zor", "log=y.zor"}).out, Report(l));
  EXPECT_EQ(Vrfy({"LOGy.zor"}).out, Report(l));
  // An existing first argument is the file, even beside a LOG= argument.
  Write("x.zor", testsigned::Signed(Log(), 1423));
  Lines x;
  x.name = "X.ZOR";
  EXPECT_EQ(Vrfy({"x.zor", "log=y.zor"}).out, Report(x));
}

// A name that merely starts with "log" must not lose those letters to the LOG key. Taken as a key,
// logs/67JQ13J1.ZOR would leave S/67JQ13J1.ZOR, and logbook.zor would leave BOOK.ZOR.
TEST_F(VrfyRun, FirstArgumentBeginningWithLogIsTheFileItNames) {
  ASSERT_TRUE(std::filesystem::create_directory(dir_ / "logs"));
  Write("logs/67JQ13J1.ZOR", testsigned::Signed(Log(), 1423));
  zor::ZorFile book = Log();
  book.pilotName = "BOOK KEEPER";
  book.conf.pilot = "BOOK KEEPER";
  Write("logbook.zor", testsigned::Signed(book, 1423));
  Lines inFolder;
  inFolder.name = "LOGS\\67JQ13J1.ZOR";
  EXPECT_EQ(Vrfy({"logs/67JQ13J1.ZOR"}).out, Report(inFolder));
  Lines l;
  l.name = "LOGBOOK.ZOR";
  l.pilot = "BOOK KEEPER";
  EXPECT_EQ(Vrfy({"logbook.zor"}).out, Report(l));
  // Not there: the key reads the rest of the argument, as before.
  EXPECT_EQ(Vrfy({"logfile.zor"}).out, kTop + "\n  Unable to open file FILE.ZOR" + kEnd);
}

TEST_F(VrfyRun, DataSumMismatchDropsOnlyTheIntegrityLine) {
  zor::Bytes bytes = testsigned::Signed(Log(), 1423);
  // The security block takes the 64 bytes from offset 100, so this flips a bit in its byte 33 and
  // leaves the log data alone. The stored sum no longer matches while the signature still does.
  bytes[100 + 33] = static_cast<char>(bytes[100 + 33] ^ 0x40);
  Write("4B3Q13J1.ZOR", bytes);
  Lines l;
  l.integrity = false;
  EXPECT_EQ(Vrfy({"4B3Q13J1.ZOR"}).out, Report(l));
}

TEST_F(VrfyRun, FirmwareVersionsAndTheirLines) {
  struct Case {
    std::uint16_t firmware;
    std::string interval;
    std::string security;
    // The result expected from common::LogSecurityCheck on the same file. It is 1 in each case,
    // also for firmware 99 and 300, where the program's own report says FAIL.
    int libraryCheck;
  };
  // Firmware 14 and 15 stand on either side of a boundary: up to 14 the report gives one interval,
  // from 15 on it gives two, though the configuration is otherwise the same.
  const std::vector<Case> cases = {
      // 10: no data sum hand-over in this program, the integrity line stays.
      {10, "          Logging interval: 260\n", "pass", 1},
      {14, "          Logging interval: 260\n", "pass", 1},
      {15, "         Logging intervals: 4/1\n", "pass", 1},
      // Signed with the second half: this program always checks the first.
      {99, "         Logging intervals: 4/1\n", "FAIL", 1},
      {300, "         Logging intervals: 4/1\n", "FAIL", 1},
  };
  for (const Case& c : cases) {
    Write("4B3Q13J1.ZOR", testsigned::Signed(Log(c.firmware), 1423));
    Lines l;
    l.interval = c.interval;
    l.security = c.security;
    EXPECT_EQ(Vrfy({"4B3Q13J1.ZOR"}).out, Report(l)) << c.firmware;
    std::vector<std::uint8_t> buffer(common::kWorkBufferMin);
    EXPECT_EQ(common::LogSecurityCheck(dir_ / "4B3Q13J1.ZOR", buffer.data(), buffer.size()), c.libraryCheck)
        << c.firmware;
  }
}

TEST_F(VrfyRun, IntervalCodesAreConverted) {
  zor::ZorFile f = Log(15);
  // The slow interval is printed before the fast one, so codes 61 and 31 must come out as 35/210
  // and not 210/35.
  f.conf.fast = 61;  // 210 s
  f.conf.slow = 31;  // 35 s
  Write("4B3Q13J1.ZOR", testsigned::Signed(f, 1423));
  Lines l;
  l.interval = "         Logging intervals: 35/210\n";
  EXPECT_EQ(Vrfy({"4B3Q13J1.ZOR"}).out, Report(l));
}

TEST_F(VrfyRun, SevenCharacterIdWithoutZorGivesItsDigits) {
  zor::ZorFile f = Log();
  f.bibId = "ABC0042";
  // Signed with 42, the value of the digits 0042 in the id, where the logs of Q13J are signed with
  // 1423.
  Write("ANY.ZOR", testsigned::Signed(f, 42));
  Lines l;
  l.name = "ANY.ZOR";
  l.recorder = "ABC0042";
  EXPECT_EQ(Vrfy({"any.zor"}).out, Report(l));
}

TEST_F(VrfyRun, BrokenSeal) {
  zor::ZorFile f = Log();
  // Set before signing, so the changed flags are covered by sum and signature: only the seal line
  // changes, and both checks still pass.
  f.conf.flags = 0x11;
  Write("4B3Q13J1.ZOR", testsigned::Signed(f, 1423));
  Lines l;
  l.seal = "BROKEN";
  EXPECT_EQ(Vrfy({"4B3Q13J1.ZOR"}).out, Report(l));
}

TEST_F(VrfyRun, ForgedDataFailsBothChecks) {
  zor::Bytes bytes = testsigned::Signed(Log(), 1423);
  // The data begins at 164, after 100 header bytes and the 64-byte security block, so byte 170 is
  // the seventh byte of the data.
  bytes[170] = static_cast<char>(bytes[170] ^ 0x01);  // one bit of the log section
  Write("4B3Q13J1.ZOR", bytes);
  Lines l;
  l.integrity = false;
  l.security = "FAIL";
  EXPECT_EQ(Vrfy({"4B3Q13J1.ZOR"}).out, Report(l));
}

TEST_F(VrfyRun, LogRunningPastTheSignedDataFails) {
  // Five fixes appended after the navpoint section and the log length
  // raised to reach them: MAKE-VRN converts them, so the check must fail,
  // though the signed bytes themselves are untouched.
  zor::ZorFile f = Log();
  const zor::Bytes genuine = testsigned::Signed(f, 1423);
  // Carries the genuine security block over. With fillDataSum off, Build() does not put a new data
  // sum into it, so the sum and signature remain those of the untouched log.
  f.security = genuine.substr(100, 64);
  f.fillDataSum = false;
  zor::Bytes appended = "\xFF";
  for (int i = 0; i < 5; ++i) appended += zor::EncodeFix(zor::Fix::At(11, 0, i, 47.6, 8.3));
  // Field 10 is the log length. The log starts at 164, so the file's full size, genuine plus
  // appended, less 164 makes the section end exactly at the last appended fix.
  f.fieldText[10] = std::to_string(genuine.size() - 164 + appended.size());
  Write("4B3Q13J1.ZOR", f.Build() + appended);
  Lines l;
  l.security = "FAIL";
  EXPECT_EQ(Vrfy({"4B3Q13J1.ZOR"}).out, Report(l));

  testsupport::RunOptions options;
  options.cwd = dir_.path();
  const auto make = testsupport::Run({testsupport::Program("MAKE-VRN"), "-q", "4B3Q13J1.ZOR", "-nFORGED.IGC"}, options);
  ASSERT_EQ(make.exitCode, 0) << make.err;
  const std::string igc = testsupport::ReadFile(dir_ / "FORGED.IGC");
  std::size_t fixes = 0;
  // Counts the lines that begin with B, the fix records of an IGC file: two from Log() and five
  // appended make the 7 expected below.
  for (std::size_t at = igc.find("\nB"); at != std::string::npos; at = igc.find("\nB", at + 1)) ++fixes;
  EXPECT_EQ(fixes, 7u) << "the forged fixes are converted";
}

TEST_F(VrfyRun, ShortFileStillGetsTheWholeReportAndFails) {
  zor::ZorFile f = Log();
  const zor::Bytes bytes = testsigned::Signed(f, 1423);
  const zor::SignedRange r = zor::SignedDataRange(f);
  // Cuts one byte off the end of the signed range. As that byte is 0, a reader that fills the gap
  // with zeros would get the signed bytes back unchanged, so the missing length itself must make
  // the checks fail.
  Write("4B3Q13J1.ZOR", bytes.substr(0, r.offset + r.length - 1));  // the last declaration byte is 0
  Lines l;
  l.integrity = false;
  l.security = "FAIL";
  l.version = "";  // the status block is gone
  EXPECT_EQ(Vrfy({"4B3Q13J1.ZOR"}).out, Report(l));
}

TEST_F(VrfyRun, TextsFromTheFileCannotDriveTheTerminal) {
  zor::ZorFile f = Log();
  // ESC [2J clears a terminal's screen and 0x07 rings its bell. Each control byte must come out as
  // one "?", with the printable rest kept; the blanks that end the version are dropped.
  f.pilotName = "JANE\x1b[2JPILOT";
  f.aircraftId = "D\x07KXYZ";
  f.status.version = "1.2\x1b  ";
  Write("4B3Q13J1.ZOR", testsigned::Signed(f, 1423));
  Lines l;
  l.pilot = "JANE?[2JPILOT";
  l.aircraft = "D?KXYZ";
  l.version = "1.2?";
  // Texts PULL-VRN never writes (it writes blanks for control bytes).
  l.security = "FAIL";
  EXPECT_EQ(Vrfy({"4B3Q13J1.ZOR"}).out, Report(l));
}

// The pilot and aircraft shown are those the recorder signed: a header
// edited after signing fails the check; one whose texts are those of the
// signed configuration section passes.
TEST_F(VrfyRun, EditedPilotOrAircraftFailsTheSecurityCheck) {
  struct Case {
    const char* pilot;
    const char* aircraft;
    const char* security;
  };
  // The configuration section keeps the original texts in all four cases, and signing follows the
  // edit, so a FAIL comes from comparing header and configuration. "JANE" makes sure that a mere
  // beginning of the signed name is not enough.
  for (const Case& c : {Case{"JANE PILOT", "D-KXYZ", "pass"}, Case{"FORGED PILOT", "D-KXYZ", "FAIL"},
                        Case{"JANE PILOT", "D-FAKE", "FAIL"}, Case{"JANE", "D-KXYZ", "FAIL"}}) {
    SCOPED_TRACE(std::string(c.pilot) + " / " + c.aircraft);
    zor::ZorFile f = Log();
    f.pilotName = c.pilot;
    f.aircraftId = c.aircraft;
    Write("4B3Q13J1.ZOR", testsigned::Signed(f, 1423));
    Lines l;
    l.pilot = c.pilot;
    l.aircraft = c.aircraft;
    l.security = c.security;
    EXPECT_EQ(Vrfy({"4B3Q13J1.ZOR"}).out, Report(l));
  }
}

TEST_F(VrfyRun, PathWithSlashesOpens) {
  Write("4B3Q13J1.ZOR", testsigned::Signed(Log(), 1423));
  const std::string path = dir_ / "4b3q13j1.zor";
  std::string shown;
  // The name is shown as the program prints it: slashes as backslashes, a to z moved down by 32 to
  // the ASCII capitals, other characters unchanged.
  for (char c : path) shown += c == '/' ? '\\' : static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
  Lines l;
  l.name = shown;
  EXPECT_EQ(Vrfy({path}).out, Report(l));
}

// ---- The report on raw bytes ----------------------------------------------------

std::string ReportOn(const zor::Bytes& bytes, const std::string& name = "4B3Q13J1.ZOR") {
  // The reader is given a view of the caller's bytes, not a copy; they outlive it because it is
  // used only within this call.
  logformat::ByteReader source(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
  return vrfyvrn::Report(source, name);
}

// Cuts the banner, the blank line after it and kEnd from the full output, since vrfyvrn::Report
// returns only the lines between. The newline after the security check stays.
std::string Body(const Lines& l) {
  const std::string full = Report(l);
  return full.substr(kTop.size() + 1, full.size() - kTop.size() - 1 - kEnd.size());
}

TEST(VrfyReport, BlocksLongerThanTheHeaderBufferAreReadAsFarAsItHolds) {
  zor::ZorFile f = Log();
  f.conf.length = 5000;
  f.status.length = 3000;
  EXPECT_EQ(ReportOn(testsigned::Signed(f, 1423)), Body({}));
}

// Cut to 16 bits, 65536 becomes 0, 70000 becomes 4464 and 40000 becomes -25536 when signed, so a
// range check made after narrowing could accept the first two.
TEST(VrfyReport, HeaderLengthsOutOfRange) {
  // Negative, huge and 16-bit-wrapping lengths and offsets: the report stays
  // whole, nothing is read out of bounds, and the checks fail.
  const std::vector<std::pair<int, std::string>> overrides = {
      {8, "-100"}, {8, "99999999"}, {11, "2000000000"}, {11, "-5"}, {12, "-1"}, {13, "70000"}, {13, "40000"},
      {14, "-2147483648"}, {15, "65536"}, {9, "2147483647"},
  };
  for (const auto& [field, text] : overrides) {
    zor::ZorFile f = Log();
    f.fieldText[field] = text;
    const std::string report = ReportOn(testsigned::Signed(f, 1423));
    EXPECT_NE(report.find("            Security check: "), std::string::npos) << field << "=" << text;
  }
}

TEST(VrfyReport, ShortHeaderAndEmptyFile) {
  // The text lacks the leading blank line seen in the program's output, as that is added outside
  // the report. The next input has 13 fields, one too few for a header.
  EXPECT_EQ(ReportOn(""), "  File 4B3Q13J1.ZOR is not a valid ZOR log file\n");
  EXPECT_EQ(ReportOn("Q13J,1,2,3,4,5,6,7,8,9,10,11,12|"), "  File 4B3Q13J1.ZOR is not a valid ZOR log file\n");
  // 14 fields and nothing else: every block reads as zeros.
  const std::string report = ReportOn("Q13J,1,AC,3,PILOT,5,6,0,0,9,0,0,0,0|");
  EXPECT_EQ(report, Body({.name = "4B3Q13J1.ZOR", .pilot = "PILOT", .aircraft = "AC", .recorder = "Q13J", .version = "",
                          .datum = 0, .interval = "          Logging interval: 0\n", .seal = "intact",
                          .integrity = false, .security = "FAIL"}));
}

}  // namespace

// ---- The name as typed ---------------------------------------------------------

namespace {

// Two spellings of one name, each a log of its own pilot.
class VrfyTypedName : public VrfyRun {
 protected:
  // Needs a file system that tells case apart. Elsewhere the second create_directory finds the
  // folder present and returns false, and the assertion ends the test before its body runs.
  void SetUp() override {
    ASSERT_TRUE(std::filesystem::create_directory(dir_ / "sub"));
    ASSERT_TRUE(std::filesystem::create_directory(dir_ / "SUB"));
    WriteOf("sub/c00000q13j1.zor", "LOWER CASE");
    WriteOf("sub/C00000Q13J1.ZOR", "UPPER CASE");
    WriteOf("SUB/C00000Q13J1.ZOR", "UPPER FOLDER");
  }
  void WriteOf(const std::string& name, const std::string& pilot) {
    zor::ZorFile f = Log();
    f.pilotName = pilot;
    f.conf.pilot = pilot;
    Write(name, testsigned::Signed(f, 1423));
  }
};

}  // namespace

TEST_F(VrfyTypedName, NameAsTypedWinsThenTheUpperCasedOne) {
  struct Case {
    std::string arg, pilot;
  };
  const std::vector<Case> cases = {
      {"sub/c00000q13j1.zor", "LOWER CASE"},
      {"log=sub/c00000q13j1.zor", "LOWER CASE"},
      {"sub\\C00000Q13J1.ZOR", "UPPER CASE"},
      {"SUB/c00000q13j1.zor", "UPPER FOLDER"},  // SUB as typed, then the upper-cased name in it
      {"Sub/C00000q13j1.Zor", "UPPER FOLDER"},  // neither as typed: the upper-cased spellings
  };
  for (const Case& c : cases) {
    Lines l;
    // The shown name is the same whichever file was opened, so the pilot is what tells the three
    // logs apart.
    l.name = "SUB\\C00000Q13J1.ZOR";  // shown upper-cased, as the option string has it
    l.pilot = c.pilot;
    EXPECT_EQ(Vrfy({c.arg}).out, Report(l)) << c.arg;
  }
}

// Calls RunText in this process instead of starting the program, because the count of folder reads
// is only visible on the cache object handed in.
TEST(VrfyRunText, NameAsTypedReadsNoFolder) {
  testsupport::TempDir dir;
  ASSERT_TRUE(std::filesystem::create_directory(dir / "archive"));
  for (int i = 0; i < 30; ++i) testsupport::WriteFile(dir / ("archive/other" + std::to_string(i) + ".zor"), "x");
  testsupport::WriteFile(dir / "archive/c00000q13j1.zor", testsigned::Signed(Log(), 1423));
  struct Case {
    std::string arg;
    std::size_t reads;
  };
  const std::vector<Case> cases = {
      {dir / "archive/c00000q13j1.zor", 0},
      {"log=" + dir / "archive/c00000q13j1.zor", 0},
      {dir / "archive/C00000q13j1.zor", 1},  // found case-blind, its folder read once
      {dir / "ARCHIVE/c00000q13j1.zor", 1},
  };
  for (const Case& c : cases) {
    const char* argv[] = {"VRFY-VRN", c.arg.c_str()};
    // A new cache for each case: with a shared one, the count and the folders already read would
    // carry over from the case before.
    platform::FolderCache folders;
    const std::string text = vrfyvrn::RunText(2, argv, folders);
    // Shows that the log was really found and read; a count of 0 reads alone would not prove that.
    EXPECT_NE(text.find("            Security check: pass\n"), std::string::npos) << c.arg << "\n" << text;
    EXPECT_EQ(folders.Reads(), c.reads) << c.arg;
  }
}
