// Finding and starting companion programs.
#include "platform/process.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <string>

#include "run.h"

namespace {

using testsupport::TempDir;

// Resolves symbolic links and odd spellings, so that two paths to the same place compare equal. A
// path that cannot be resolved comes back unchanged: an empty result from FindCompanion() stays
// empty and fails the comparison.
std::string RealPath(const std::string& p) {
  char buf[PATH_MAX];
  return ::realpath(p.c_str(), buf) ? std::string(buf) : p;
}

// The mode is set by chmod after writing, so the umask has no say in it. A failed ASSERT_ leaves
// only this function; the calling test is marked as failed but runs on.
void MakeFile(const std::string& path, mode_t mode) {
  testsupport::WriteFile(path, "#!/bin/sh\nexit 0\n");
  ASSERT_EQ(::chmod(path.c_str(), mode), 0);
}

// Sets PATH and the current directory for one test, and puts both back.
class Environment : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* p = std::getenv("PATH");
    // An unset PATH and an empty one are different states, and the text alone could not tell them
    // apart. TearDown() needs this to know whether to set or to unset.
    hadPath_ = p != nullptr;
    // Copied at once, because a later setenv may invalidate the pointer getenv returned.
    if (p) oldPath_ = p;
    char buf[PATH_MAX];
    ASSERT_NE(::getcwd(buf, sizeof buf), nullptr);
    oldCwd_ = buf;
  }
  void TearDown() override {
    if (hadPath_)
      ::setenv("PATH", oldPath_.c_str(), 1);
    else
      ::unsetenv("PATH");
    // The saved path is absolute, so the way back does not depend on where the test left the
    // process.
    EXPECT_EQ(::chdir(oldCwd_.c_str()), 0);
  }
  bool hadPath_ = false;
  std::string oldPath_, oldCwd_;
};

TEST(Process, ExecutableDirectoryIsWhereThisProgramIs) {
  EXPECT_EQ(RealPath(platform::ExecutableDirectory()), RealPath(VRN_BIN_DIR));
}

// PATH holds only a directory with a working file of the same name, so a search that went to PATH
// first would return that one.
TEST_F(Environment, CompanionBesideTheProgramWinsOverPath) {
  TempDir a;
  MakeFile(a / "platform-test-exec", 0755);
  ::setenv("PATH", a.path().c_str(), 1);
  EXPECT_EQ(RealPath(platform::FindCompanion("platform-test-exec")),
            RealPath(std::string(VRN_BIN_DIR) + "/platform-test-exec"));
}

TEST_F(Environment, PathIsSearchedInOrderForExecutableFilesOnly) {
  TempDir a, b, c;
  MakeFile(a / "tool", 0644);             // not executable
  // A directory with mode 0755 has its execute bits set, so a check of the mode bits alone would
  // wrongly accept it.
  ASSERT_EQ(::mkdir((b / "tool").c_str(), 0755), 0);  // a directory
  MakeFile(c / "tool", 0755);
  TempDir d;
  MakeFile(d / "tool", 0755);
  std::string path = a.path() + ":" + b.path() + ":" + c.path() + ":" + d.path();
  ::setenv("PATH", path.c_str(), 1);
  // The entries in a and b are passed over and c wins over d, although d holds a usable file as
  // well.
  EXPECT_EQ(platform::FindCompanion("tool"), c / "tool");
  // Now d stands before c, so the answer changes with the order of PATH and not with that of
  // creation.
  path = a.path() + ":" + d.path() + "/:" + c.path();
  ::setenv("PATH", path.c_str(), 1);
  EXPECT_EQ(platform::FindCompanion("tool"), d / "tool") << "a trailing slash still joins";
  EXPECT_EQ(platform::FindCompanion("missing-companion"), "");
  EXPECT_EQ(platform::FindCompanion(""), "");
  ::unsetenv("PATH");
  EXPECT_EQ(platform::FindCompanion("tool"), "");
}

TEST_F(Environment, CurrentDirectoryIsNeverSearched) {
  TempDir here;
  MakeFile(here / "lurker", 0755);
  ASSERT_EQ(::mkdir((here / "sub").c_str(), 0755), 0);
  MakeFile(here / "sub/lurker", 0755);
  // From here the relative entries below would really reach a lurker: "." the one in this
  // directory and "sub" the one beneath it. An empty result therefore means the entry was skipped,
  // not that the file was absent.
  ASSERT_EQ(::chdir(here.path().c_str()), 0);
  // Empty entries (leading, doubled, trailing), "." and relative entries
  // all name the current directory or places below it.
  for (const char* path : {"", ":", "::/nonexistent:", ".", "./", "sub", "/nonexistent:.:sub"}) {
    ::setenv("PATH", path, 1);
    EXPECT_EQ(platform::FindCompanion("lurker"), "") << "PATH=\"" << path << "\"";
  }
}

// The second "platform-test-exec" is the name to look up and MYNAME is what the companion sees as
// its own name, printed first. Exit status 7 is the companion's, and the empty last argument must
// arrive as [].
TEST(Process, ExecCompanionPassesArgumentsAndExitStatus) {
  auto r = testsupport::Run({testsupport::Program("platform-test-exec"), "exec", "platform-test-exec", "MYNAME",
                             "echo", "7", "two words", ""});
  EXPECT_EQ(r.exitCode, 7) << r.out << r.err;
  EXPECT_EQ(r.out, "before\n[MYNAME]\n[echo]\n[7]\n[two words]\n[]\n")
      << "buffered output is written before the exec";
}

// When the exec cannot happen, control comes back to the caller, which prints its message and ends
// with its own status, 3.
TEST(Process, ExecCompanionReturnsWhenNotFound) {
  testsupport::RunOptions opt;
  opt.env["PATH"] = "/nonexistent";
  auto r = testsupport::Run({testsupport::Program("platform-test-exec"), "exec", "no-such-companion", "X"}, opt);
  EXPECT_EQ(r.exitCode, 3);
  EXPECT_EQ(r.out, "before\nexec failed\n");
}

// A companion run as a child: its arguments, then how it ended, and the
// caller carries on after it.
TEST(Process, RunCompanionWaitsAndTellsHowTheChildEnded) {
  TempDir bad;
  // Executable by its mode, but no program the system can start.
  testsupport::WriteFile(bad / "garbage", std::string("\x01\x02\x03 not a program"));
  ASSERT_EQ(::chmod((bad / "garbage").c_str(), 0755), 0);
  // This file exists but may not be executed. Its row expects "Permission denied" and not "No such
  // file or directory", so the two failures have to be told apart.
  MakeFile(bad / "plain", 0644);
  // The first of args is the name to look up, the second the name the child is given, and the rest
  // are its arguments. Rows that leave out the last two fields run as "spawn" without a terminal.
  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::string out;
    const char* mode = "spawn";
    bool terminal = false;
  };
  const Case cases[] = {
      {"arguments and exit status", {"platform-test-exec", "MYNAME", "echo", "7", "two words", ""},
       "before\n[MYNAME]\n[echo]\n[7]\n[two words]\n[]\nexit 7\nafter\n"},
      {"exit 0", {"platform-test-exec", " ", "echo", "0"}, "before\n[ ]\n[echo]\n[0]\nexit 0\nafter\n"},
      {"ended by a signal", {"platform-test-exec", "X", "die", "15"}, "before\nsignal 15\nafter\n"},
      {"not found", {"no-such-companion", "X"}, "before\nnot started: No such file or directory\nafter\n"},
      {"cannot be executed", {"garbage", "X"}, "before\nnot started: Exec format error\nafter\n"},
      {"not executable", {"plain", "X"}, "before\nnot started: Permission denied\nafter\n"},
      // The child shares the screen, or its output comes through ours and
      // it sees no terminal (so it sends no screen control).
      {"shared screen", {"platform-test-exec", "X", "tty"}, "before\nstdout terminal\nexit 0\nafter\n", "spawn", true},
      {"relayed output", {"platform-test-exec", "X", "tty"}, "before\nstdout no terminal\nexit 0\nafter\n", "relay", true},
      {"relayed in order", {"platform-test-exec", "MYNAME", "echo", "5", "a"},
       "before\n[MYNAME]\n[echo]\n[5]\n[a]\nexit 5\nafter\n", "relay"},
      {"relayed, not found", {"no-such-companion", "X"}, "before\nnot started: No such file or directory\nafter\n",
       "relay"},
      {"relayed, cannot be executed", {"garbage", "X"}, "before\nnot started: Exec format error\nafter\n", "relay"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> argv{testsupport::Program("platform-test-exec"), c.mode};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    testsupport::RunOptions opt;
    opt.terminal = c.terminal;
    // PATH names only this directory, yet rows that run platform-test-exec still find it, because
    // it lies beside the calling program.
    opt.env["PATH"] = bad.path();
    auto r = testsupport::Run(argv, opt);
    // This is the caller's status, 0 even where the child exits with 7 or dies by signal 15. How
    // the child ended shows only in the printed text.
    EXPECT_EQ(r.exitCode, 0) << c.what << r.err;
    EXPECT_EQ(r.out, c.out) << c.what;
  }
}

}  // namespace
