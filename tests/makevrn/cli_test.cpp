// MAKE-VRN as a user runs it: arguments, screen text, exit codes, files.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <filesystem>
#include <string>
#include <vector>

#include "fixtures.h"
#include "run.h"
#include "zor_builder.h"

using testsupport::Run;
using testsupport::RunResult;
using testsupport::TempDir;

namespace {

// Runs the built program in a temporary directory for each case and compares exit code, both
// output streams and the files left behind. The helpers write small log files, some with one
// header field overwritten so that the file is refused. The banner, progress and error texts are
// expected on standard error, the help text on standard output. Exit code 0 means all went well, 1
// a fatal error and 2 that a file was refused, skipped or not found. Directory listings at the end
// of tests show that no temporary file remains.
const std::string kBanner = "MAKE-VRN Version 2.0.2    IGC File Creation\n\n";
const std::string kHelp =
    "This program translates flight log files from ZOR proprietary\n"
    "format to IGC compatible format.\n\n"
    "MAKE-VRN is started by typing the following at the command prompt\n"
    "MAKE-VRN <srcpath> <OutputPath>\n\n"
    "SrcPath    - The path and name of the input file(s) (required)\n"
    "OutputPath - path of output files (default: current directory)\n\n"
    "Additional arguments (separated by spaces) may be appended to the\n"
    "MAKE-VRN command.\n"
    "Each begins with a hyphen and a character. Valid arguments are:\n"
    "\t-?\t- Display help text\n"
    "\t-dxxxx\t- Alternate way of specifying OutputPath\n"
    "\t-nxxxx\t- Name of output file (default: IGC-standard name)\n"
    "\t\t   Note: do not use this argument when using wildcards.\n"
    "\t-q\t- Quiet mode - all text display is suppressed\n"
    "\t-sxxxx\t- Alternate way of specifying SrcPath\n";

// The working directory is the temporary one, so relative names in the arguments and IGC files
// without an output path both end up there. The time limit keeps a hanging program from blocking
// the test run.
RunResult MakeVrn(const TempDir& dir, std::vector<std::string> args) {
  args.insert(args.begin(), testsupport::Program("MAKE-VRN"));
  testsupport::RunOptions o;
  o.cwd = dir.path();
  o.timeoutMs = 30000;
  return Run(args, o);
}

// Expected IGC text is written with plain newlines, but the file has CR LF. The text passed in
// must not hold a CR already, or that line would get two.
std::string Crlf(const std::string& text) {
  std::string s;
  for (char c : text) {
    if (c == '\n') s += '\r';
    s += c;
  }
  return s;
}

// The frame is two newlines on either side; a message with a newline of its own, such as the one
// for an unknown switch, thus ends in three.
std::string Fatal(const std::string& mess) { return "\n\n" + mess + "\n\n"; }

void Valid(const std::string& path) {
  zor::ZorFile z;
  z.AddFix(zor::Fix{});
  z.WriteTo(path);
}

void Invalid(const std::string& path) {
  zor::ZorFile z;
  z.AddFix(zor::Fix{});
  // The array index is the header's field number: 10 is the length of the log.
  z.fieldText[10] = "2000000000";  // a log of gigabytes
  z.WriteTo(path);
}

void AuxiliaryOutside(const std::string& path) {
  zor::ZorFile z;
  z.AddFix(zor::Fix{});
  z.fieldText[18] = "33";  // an auxiliary section past the end of the file
  z.WriteTo(path);
}

}  // namespace

// The runs share one directory with a valid log, so a run that went on to convert despite its
// arguments would leave an IGC file there.
TEST(MakeVrnCli, HelpAndFatalArguments) {
  TempDir dir;
  Valid(dir / "A.ZOR");
  struct Case { std::vector<std::string> args; int code; std::string out, err; };
  // Switch letters depend on case: -q is known, -Q is not. Errors found while reading the
  // arguments come without the banner, while a wrong mode or a lacking source is reported after
  // it, unless -q is set.
  const Case cases[] = {
      {{}, 0, kHelp, kBanner},
      {{"?"}, 0, kHelp, kBanner},
      {{"A.ZOR", "?", "-x"}, 0, kHelp, kBanner},          // nothing after ? is read
      {{"-m99"}, 0, kHelp, kBanner},
      {{"-?"}, 0, kHelp, kBanner},                         // the switch its help lists
      {{"-Q"}, 1, "", Fatal("  Unknown switch: -Q\n")},
      {{"-"}, 1, "", Fatal("  Unknown switch: -\n")},
      {{"A.ZOR", "B", "C"}, 1, "", Fatal("To many arguments!!")},
      {{"-sA.ZOR", "-dX", "OUT"}, 1, "", Fatal("To many arguments!!")},
      {{"-m3"}, 1, "", kBanner + Fatal("  Unsupported mode!")},
      {{"-t"}, 1, "", kBanner + Fatal("No source file specified")},
      {{"-q"}, 1, "", Fatal("No source file specified")},   // fatal texts even when quiet
  };
  for (const auto& c : cases) {
    RunResult r = MakeVrn(dir, c.args);
    std::string what = c.args.empty() ? "(none)" : c.args[0];
    EXPECT_EQ(r.exitCode, c.code) << what;
    EXPECT_EQ(r.out, c.out) << what;
    EXPECT_EQ(r.err, c.err) << what;
  }
  EXPECT_EQ(testsupport::ListDir(dir.path()), std::vector<std::string>{"A.ZOR"});  // nothing converted
}

TEST(MakeVrnCli, ConvertsOneFileWithTheExactText) {
  TempDir dir;
  zor::ZorFile z = SmallFlight();
  z.WriteTo(dir / "35EQ13J1.ZOR");
  RunResult r = MakeVrn(dir, {"35EQ13J1.ZOR"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, "");
  // Both path lines are empty because neither the source nor the output was given with a
  // directory.
  EXPECT_EQ(r.err, kBanner +
                       "  Path for ZOR files: \n"
                       "  Path for IGC files: \n\n\n"
                       "  Translating:  35EQ13J1.ZOR to    35EQ13J1.IGC\n");
  EXPECT_EQ(testsupport::ReadFile(dir / "35EQ13J1.IGC"), Crlf(SmallFlightIgc(z)));

  // Quiet: the same file, not a byte on the console.
  std::filesystem::remove(dir / "35EQ13J1.IGC");
  // The first IGC file was removed above, so the comparison below cannot pass on the file from the
  // earlier run.
  r = MakeVrn(dir, {"-q", "-s35EQ13J1.ZOR"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out + r.err, "");
  EXPECT_EQ(testsupport::ReadFile(dir / "35EQ13J1.IGC"), Crlf(SmallFlightIgc(z)));
}

TEST(MakeVrnCli, OutputDirectoryAndName) {
  TempDir dir;
  Valid(dir / "35EQ13J1.ZOR");
  std::filesystem::create_directory(dir / "OUT");
  struct Case { std::vector<std::string> args; std::string file, igcLine; };
  // The output path is shown with a backslash added if it has no separator at its end; one that
  // ends in a slash or backslash is left as it is. The file is still created in the host's
  // directory OUT.
  const Case cases[] = {
      {{"35EQ13J1.ZOR", "OUT"}, "OUT/35EQ13J1.IGC", "  Path for IGC files: OUT\\\n"},
      {{"-dOUT", "35EQ13J1.ZOR"}, "OUT/35EQ13J1.IGC", "  Path for IGC files: OUT\\\n"},
      {{"-dOUT\\", "-s35EQ13J1.ZOR"}, "OUT/35EQ13J1.IGC", "  Path for IGC files: OUT\\\n"},
      {{"-s35EQ13J1.ZOR", "OUT"}, "OUT/35EQ13J1.IGC", "  Path for IGC files: OUT\\\n"},
      {{"-s35EQ13J1.ZOR", "-d" + dir.path() + "/OUT/"}, "OUT/35EQ13J1.IGC",
       "  Path for IGC files: " + dir.path() + "/OUT/\n"},
      {{"35EQ13J1.ZOR", "-d"}, "35EQ13J1.IGC", "  Path for IGC files: \n"},     // empty -d: here
      {{"-nMY.IGC", "35EQ13J1.ZOR", "OUT"}, "OUT/MY.IGC", "  Path for IGC files: OUT\\\n"},
      {{"A:35EQ13J1.ZOR"}, "35EQ13J1.IGC", "  Path for IGC files: \n"},          // drive dropped
  };
  for (const auto& c : cases) {
    RunResult r = MakeVrn(dir, c.args);
    EXPECT_EQ(r.exitCode, 0) << c.args[0] << r.err;
    EXPECT_TRUE(testsupport::FileExists(dir / c.file)) << c.args[0];
    EXPECT_NE(r.err.find(c.igcLine), std::string::npos) << c.args[0] << r.err;
    // Several cases create the same file, so it has to go before the next one looks for it.
    std::filesystem::remove(dir / c.file);
  }
  RunResult r = MakeVrn(dir, {"-nMY.IGC", "35EQ13J1.ZOR"});
  // The name is right-aligned: MY.IGC has six blanks more in front of it than the twelve
  // characters of 35EQ13J1.IGC.
  EXPECT_NE(r.err.find("  Translating:  35EQ13J1.ZOR to          MY.IGC\n"), std::string::npos) << r.err;

  // A missing output directory is not created but ends the run as a fatal error.
  r = MakeVrn(dir, {"35EQ13J1.ZOR", "MISSING"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find(Fatal("Can't open output file")), std::string::npos) << r.err;
}

// One directory holds each kind of entry a wildcard can meet: good logs in either letter case, two
// damaged ones, another extension, a hidden file and a directory with a matching name. The last
// three do not appear in the expected text.
TEST(MakeVrnCli, WildcardsAndInvalidFiles) {
  TempDir dir;
  std::filesystem::create_directory(dir / "logs.2024");
  std::filesystem::create_directory(dir / "out");
  Valid(dir / "logs.2024/35EQ13J1.ZOR");
  Valid(dir / "logs.2024/35eq13j2.zor");
  Invalid(dir / "logs.2024/BAD.ZOR");
  AuxiliaryOutside(dir / "logs.2024/AUX.ZOR");
  testsupport::WriteFile(dir / "logs.2024/notes.txt", "x");
  testsupport::WriteFile(dir / "logs.2024/.hidden.zor", "x");
  std::filesystem::create_directory(dir / "logs.2024/DIR.ZOR");
  RunResult r = MakeVrn(dir, {"logs.2024/*.ZOR", "out"});
  // The damaged files do not stop the run: the two good logs are converted although the code is 2.
  EXPECT_EQ(r.exitCode, 2);  // a matched file was not valid
  EXPECT_EQ(r.err, kBanner +
                       "  Path for ZOR files: logs.2024/\n"
                       "  Path for IGC files: out\\\n\n\n"
                       "  Translating:  35EQ13J1.ZOR to    35EQ13J1.IGC\n"
                       "  Translating:  35eq13j2.zor to    35EQ13J2.IGC\n"
                       "        AUX.ZOR is not a valid ZOR file.\n"
                       "        BAD.ZOR is not a valid ZOR file.\n");
  EXPECT_EQ(r.out, "Barfed on aux    \n");  // the unreadable auxiliary section, on standard output
  // The lower-case source also gives an upper-case IGC name, and the refused files leave no
  // output.
  EXPECT_EQ(testsupport::ListDir(dir / "out"), (std::vector<std::string>{"35EQ13J1.IGC", "35EQ13J2.IGC"}));

  // With -q the exit code alone reports a refused file, whether it was matched by a wildcard or
  // named directly.
  for (const char* pattern : {"logs.2024/B*.ZOR", "logs.2024/AUX.ZOR"}) {
    r = MakeVrn(dir, {"-q", pattern});
    EXPECT_EQ(r.exitCode, 2) << pattern;
    EXPECT_EQ(r.out + r.err, "") << pattern;
  }

  // The logs lie one directory down, so nothing matches here; that also counts as failure, with
  // the same code as a refused file.
  r = MakeVrn(dir, {"*.ZOR"});
  EXPECT_EQ(r.exitCode, 2);  // nothing matched
  EXPECT_EQ(r.err, kBanner + "  Path for ZOR files: \n  Path for IGC files: \n\n\n  No files like *.ZOR found!\n");
  r = MakeVrn(dir, {"-q", "*.ZOR"});
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_EQ(r.out + r.err, "");
  EXPECT_EQ(testsupport::ListDir(dir.path()), (std::vector<std::string>{"logs.2024", "out"}));  // nothing left behind
}

TEST(MakeVrnCli, DosPathsAreFoundCaseBlind) {
  // A DOS-style source with a drive, backslashes and a dotted directory
  // (relative: A: is dropped, no root follows): names resolve case-blind, and the flight
  // character comes from the file name, not from the directory's dot.
  TempDir dir;
  std::filesystem::create_directory(dir / "logs.old");
  std::filesystem::create_directory(dir / "out");
  Valid(dir / "logs.old/35eq13j7.zor");
  // LOGS.OLD has to find logs.old, *.ZOR the file ending in .zor, and -dOUT the existing directory
  // out, on a file system that may itself tell case apart.
  RunResult r = MakeVrn(dir, {"A:LOGS.OLD\\*.ZOR", "-dOUT"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  // The path is shown as it was typed, drive included, and not as it was resolved.
  EXPECT_NE(r.err.find("  Path for ZOR files: A:LOGS.OLD\\\n"), std::string::npos) << r.err;
  EXPECT_EQ(testsupport::ListDir(dir / "out"), std::vector<std::string>{"35EQ13J7.IGC"});
}


namespace {

// The fixes are one second apart from 10:00:00, so fix 3661 stands at 11:01:01. The number of
// fixes sets the size of the IGC file, which the tests for a full disk and for signals depend on.
zor::ZorFile Pilot(const std::string& name, int fixes = 1) {
  zor::ZorFile z;
  z.pilotName = name;
  for (int i = 0; i < fixes; ++i) z.AddFix(zor::Fix::At(10 + i / 3600, i / 60 % 60, i % 60, 47.5, 8.25));
  return z;
}

// symlink_status looks at the entry itself, so a link to a FIFO does not count. With the error
// code argument a missing path gives false instead of an exception.
bool IsFifo(const std::string& path) {
  std::error_code e;
  return std::filesystem::symlink_status(path, e).type() == std::filesystem::file_type::fifo;
}

}  // namespace

// The name consists of the date code 35E, the recorder's Q13J and the flight character, the last
// one before the dot in the source name. That is 1 for both a1 and b1, so the names collide.
TEST(MakeVrnCli, OneIgcNameIsWrittenOncePerRun) {
  TempDir dir;
  Pilot("FIRST").WriteTo(dir / "a1.ZOR");   // one recorder, one day, flight 1:
  Pilot("SECOND").WriteTo(dir / "b1.ZOR");  // both are 35EQ13J1.IGC
  RunResult r = MakeVrn(dir, {"*.ZOR"});
  EXPECT_EQ(r.exitCode, 2) << r.err;
  EXPECT_NE(r.err.find("  Translating:        a1.ZOR to    35EQ13J1.IGC\n"
                       "  Skipped b1.ZOR : 35EQ13J1.IGC already written in this run\n"),
            std::string::npos)
      << r.err;
  // The first source in order keeps the name; the second must not overwrite it.
  EXPECT_NE(testsupport::ReadFile(dir / "35EQ13J1.IGC").find("HFPLTPilot: FIRST\r\n"), std::string::npos);

  // A wildcard with -n, quiet: only the exit code tells.
  r = MakeVrn(dir, {"-q", "*.ZOR", "-nONE.IGC"});
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_EQ(r.out + r.err, "");
  EXPECT_NE(testsupport::ReadFile(dir / "ONE.IGC").find("HFPLTPilot: FIRST\r\n"), std::string::npos);

  // A file of an earlier run is replaced as ever.
  Pilot("THIRD").WriteTo(dir / "a1.ZOR");
  // The names already written are remembered within one run only, so the IGC file from the first
  // run is no obstacle here.
  r = MakeVrn(dir, {"a1.ZOR"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(testsupport::ReadFile(dir / "35EQ13J1.IGC").find("HFPLTPilot: THIRD\r\n"), std::string::npos);
  EXPECT_EQ(testsupport::ListDir(dir.path()), (std::vector<std::string>{"35EQ13J1.IGC", "ONE.IGC", "a1.ZOR", "b1.ZOR"}));
}

TEST(MakeVrnCli, HeaderThatEndsBeforeItsBarIsNoLogFile) {
  TempDir dir;
  // A bar alone does not make a header: this text has just two fields before it, and the next file
  // has nothing before it at all.
  testsupport::WriteFile(dir / "notes.txt", "name,value|x\n");
  testsupport::WriteFile(dir / "bar", "|");
  zor::ZorFile shortHeader = Pilot("JANE");
  // Field 8 is the header's length. At 30 the header would stop before its own bar, so the file is
  // refused although its other fields are good.
  shortHeader.fieldText[8] = "30";  // the bar stands at 60 or so
  shortHeader.WriteTo(dir / "short.ZOR");
  // As in DOS, *.* also matches a name without a dot, so bar is tried as well.
  RunResult r = MakeVrn(dir, {"*.*"});
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_NE(r.err.find("            bar is not a valid ZOR file.\n"
                       "      notes.txt is not a valid ZOR file.\n"
                       "      short.ZOR is not a valid ZOR file.\n"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(testsupport::ListDir(dir.path()), (std::vector<std::string>{"bar", "notes.txt", "short.ZOR"}));
}

// Following the link would overwrite victim.txt, and opening the FIFO for writing would wait for a
// reader. Each case must instead fail at once with the reason in the text.
TEST(MakeVrnCli, OutputThatIsNoRegularFileIsRefusedAndLeftAlone) {
  TempDir dir;
  Pilot("JANE").WriteTo(dir / "x.ZOR");
  testsupport::WriteFile(dir / "victim.txt", "keep");
  ASSERT_EQ(::symlink("victim.txt", (dir / "link.IGC").c_str()), 0);
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0644), 0);
  struct Case {
    std::string name, shown, reason;
  };
  const Case cases[] = {
      {"link.IGC", "link.IGC", "a symbolic link, not a regular file"},
      {"fifo", "fifo", "a FIFO, not a regular file"},
      {"/dev/null", "/dev/null", "a device, not a regular file"},
  };
  for (const Case& c : cases) {
    testsupport::RunOptions o;
    o.cwd = dir.path();
    // The limit turns a program stuck on the FIFO into a failed check of timedOut.
    o.timeoutMs = 20000;
    RunResult r = testsupport::Run({testsupport::Program("MAKE-VRN"), "x.ZOR", "-n" + c.name}, o);
    EXPECT_FALSE(r.timedOut) << c.name;
    EXPECT_EQ(r.exitCode, 1) << c.name;
    EXPECT_NE(r.err.find(Fatal("Can't open output file") + "  " + c.shown + ": " + c.reason + "\n"), std::string::npos)
        << r.err;
  }
  // The refusal must come before anything is written or replaced: the link's target keeps its
  // text, and link and FIFO are still what they were.
  EXPECT_EQ(testsupport::ReadFile(dir / "victim.txt"), "keep");
  EXPECT_TRUE(std::filesystem::is_symlink(dir / "link.IGC"));
  EXPECT_TRUE(IsFifo(dir / "fifo"));
  EXPECT_EQ(testsupport::ListDir(dir.path()), (std::vector<std::string>{"fifo", "link.IGC", "victim.txt", "x.ZOR"}));
}

// The first run leaves a good IGC file. The second, which cannot finish, may replace it only with
// a complete one, and so has to leave it as it is.
TEST(MakeVrnCli, FullDiskKeepsTheOlderIgcFile) {
  TempDir dir;
  Pilot("OLDER", 200).WriteTo(dir / "35EQ13J1.ZOR");
  ASSERT_EQ(MakeVrn(dir, {"-q", "35EQ13J1.ZOR"}).exitCode, 0);
  const std::string older = testsupport::ReadFile(dir / "35EQ13J1.IGC");
  // Makes sure that the limit of 4096 bytes set below is really reached; with a smaller file the
  // second run would succeed and prove nothing.
  ASSERT_GT(older.size(), 8000u);
  Pilot("NEWER", 200).WriteTo(dir / "35EQ13J1.ZOR");
  testsupport::RunOptions o;
  o.cwd = dir.path();
  o.fileSizeLimit = 4096;  // the IGC file does not fit
  RunResult r = testsupport::Run({testsupport::Program("MAKE-VRN"), "-q", "35EQ13J1.ZOR"}, o);
  EXPECT_EQ(r.exitCode, 1);
  // The error text appears in spite of -q, with the system's reason after the file name.
  EXPECT_EQ(r.err, Fatal("Can't write output file") + "  35EQ13J1.IGC: " + std::strerror(EFBIG) + "\n");
  EXPECT_EQ(testsupport::ReadFile(dir / "35EQ13J1.IGC"), older);
  EXPECT_EQ(testsupport::ListDir(dir.path()), (std::vector<std::string>{"35EQ13J1.IGC", "35EQ13J1.ZOR"}));
}

TEST(MakeVrnCli, SignalWhileWritingLeavesTheOlderFileAndNoPartOfTheNew) {
  // A log large enough that its IGC file is still being written when the
  // signal comes: the ticker, called every millisecond, waits until the
  // temporary file is there.
  TempDir dir;
  Pilot("OLDER").WriteTo(dir / "35EQ13J1.ZOR");
  ASSERT_EQ(MakeVrn(dir, {"-q", "35EQ13J1.ZOR"}).exitCode, 0);
  const std::string older = testsupport::ReadFile(dir / "35EQ13J1.IGC");
  // The IGC file of the single fix stays in place while the log beside it is exchanged for a long
  // one.
  Pilot("NEWER", 400000).WriteTo(dir / "35EQ13J1.ZOR");
  // No run may change the older file, so each signal starts from the same directory.
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
    bool sent = false;
    testsupport::RunOptions o;
    o.cwd = dir.path();
    o.tickMs = 1;
    RunResult r = testsupport::Run({testsupport::Program("MAKE-VRN"), "-q", "35EQ13J1.ZOR"}, o,
                      [&](const RunResult&, long long, const testsupport::RunControl& c) {
                        // The ticker goes on after the signal while the program ends; this keeps
                        // it to one signal per run.
                        if (sent) return;
                        for (const auto& n : testsupport::ListDir(dir.path())) {
                          // rfind with position 0 tests for a prefix. The temporary file has the
                          // final name between two dots, followed by more characters, so the
                          // finished IGC file does not match.
                          if (n.rfind(".35EQ13J1.IGC.", 0) == 0) {
                            ::kill(c.pid, sig);
                            sent = true;
                          }
                        }
                      });
    // Skipping leaves the whole test, so the signals still to come are not tried either.
    if (!sent) GTEST_SKIP() << "the file was written before the signal could come";
    // This is the shell's convention for a program ended by a signal: SIGTERM, 15, gives 143.
    EXPECT_EQ(r.exitCode, 128 + sig);
    EXPECT_EQ(testsupport::ReadFile(dir / "35EQ13J1.IGC"), older) << sig;
    EXPECT_EQ(testsupport::ListDir(dir.path()), (std::vector<std::string>{"35EQ13J1.IGC", "35EQ13J1.ZOR"})) << sig;
  }
}
