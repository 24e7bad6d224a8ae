// Keyboard, break handling and the other console services, seen from a
// program: the helper platform-test-keys reads keys from a pipe or from a
// pseudo-terminal and prints what it got.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/console.h"
#include "run.h"

namespace {

using testsupport::Program;
using testsupport::RunOptions;

// Splits at '\n'. A last line without a line end still counts, and a final '\n' adds no empty
// entry: "97\nend\n" gives two entries, "" gives none.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// Joins the helper's output lines with single spaces, so a whole key sequence compares as one
// string. A nonzero exit fails the test but still returns what was printed, which then shows in
// the caller's comparison.
std::string KeysThroughPipe(const std::string& input) {
  RunOptions opt;
  opt.input = input;
  opt.timeoutMs = 20000;
  auto r = testsupport::Run({Program("platform-test-keys"), "keys", "100"}, opt);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  std::string joined;
  for (const auto& l : Lines(r.out)) joined += (joined.empty() ? "" : " ") + l;
  return joined;
}

TEST(Keyboard, PipeBytesComeAsTheyAreWithSequencesDecoded) {
  // The carriage return must arrive as 13. A translation to a line feed would show as 10.
  EXPECT_EQ(KeysThroughPipe("ab\r"), "97 98 13 end");
  // A special key comes as two codes, 0 and then its PC scan code: Up is 0 72, Page Down 0 81, F1
  // 0 59. The three sequences follow each other directly, so the decoder must also find where each
  // one ends.
  EXPECT_EQ(KeysThroughPipe("\x1b[A\x1b[6~\x1bOP"), "0 72 0 81 0 59 end");
  // ESC at the very end of the input is Escape; so is one before a letter.
  EXPECT_EQ(KeysThroughPipe("y\x1b"), "121 27 end");
  // The byte after ESC begins no sequence, so it must come out as a key of its own (113) and not
  // be swallowed.
  EXPECT_EQ(KeysThroughPipe("\x1bq"), "27 113 end");
  EXPECT_EQ(KeysThroughPipe(""), "end");
}

TEST(Keyboard, WaitOfZeroSeesKeysAlreadyTyped) {
  // Keys typed before the program looks must be found without any wait.
  RunOptions opt;
  opt.input = "ab";
  auto r = testsupport::Run({Program("platform-test-keys"), "keys", "0", "300"}, opt);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "97\n98\nend\n");
}

TEST(Keyboard, EndOfInputMeansNoKeyWithoutSpinning) {
  RunOptions opt;
  opt.input = "k";
  auto r = testsupport::Run({Program("platform-test-keys"), "eof"}, opt);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  auto lines = Lines(r.out);
  // Asserted, not just expected, because the fixed indexes below would run past the end of a
  // shorter vector.
  ASSERT_EQ(lines.size(), 5u) << r.out;
  EXPECT_EQ(lines[0], "107");
  EXPECT_EQ(lines[1], "end");
  unsigned infiniteMs = 0, boundedMs = 0;
  int got = -1;
  double cpu = 0;
  // sscanf returns how many fields it converted. Requiring 2 makes sure that both values come from
  // this line before they are checked.
  ASSERT_EQ(std::sscanf(lines[2].c_str(), "infinite %d %u", &got, &infiniteMs), 2);
  EXPECT_EQ(got, 0);
  EXPECT_LT(infiniteMs, 100u) << "an endless wait at end of input must not hang";
  ASSERT_EQ(std::sscanf(lines[3].c_str(), "bounded %d %u", &got, &boundedMs), 2);
  EXPECT_EQ(got, 0);
  EXPECT_GE(boundedMs, 190u) << "a bounded wait sleeps its time even after end of input";
  EXPECT_LT(boundedMs, 2000u);
  ASSERT_EQ(std::sscanf(lines[4].c_str(), "cpu %lf", &cpu), 1);
  EXPECT_LT(cpu, 300.0) << "waiting must sleep, not spin";
}

TEST(Keyboard, FirstBreakIsEscapeSecondEndsWithCleanups) {
  testsupport::TempDir dir;
  std::string marker = dir / "cleaned";
  auto r = testsupport::Run({Program("platform-test-keys"), "break", marker});
  EXPECT_EQ(r.exitCode, 16) << r.out << r.err;
  // The first break shows up as the flag and as one key 27. The read after it gives -1, so one
  // break yields one Escape. Once the flag is cleared to 0, another break is reported in the same
  // way.
  EXPECT_EQ(Lines(r.out), (std::vector<std::string>{"before 0", "flag 1", "wait 1", "key 27",
                                                    "next -1", "cleared 0", "again 1 27"}));
  EXPECT_TRUE(testsupport::FileExists(marker)) << "emergency cleanups must run";
}

TEST(Keyboard, CleanupsAlsoRunAtNormalExit) {
  testsupport::TempDir dir;
  std::string marker = dir / "cleaned";
  auto r = testsupport::Run({Program("platform-test-keys"), "exit", marker});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_TRUE(testsupport::FileExists(marker));
}

// The helper on a pseudo-terminal as its controlling terminal and standard
// input; its standard output goes to a pipe so that echo would show apart.
class PtyKeys {
 public:
  // Each early return leaves pid_ at -1, so ok() is false and the destructor closes only what was
  // opened. The terminal mode is saved before the fork, while the helper cannot have changed it
  // yet.
  explicit PtyKeys(std::vector<std::string> args) {
    if (::openpty(&master_, &slave_, nullptr, nullptr, nullptr) != 0) return;
    termios t{};
    ::tcgetattr(slave_, &t);
    original_ = t;
    int out[2];
    if (::pipe(out) != 0) return;
    pid_ = ::fork();
    // The child must lead a new session before TIOCSCTTY can give it the slave as controlling
    // terminal; without setsid() that request fails.
    if (pid_ == 0) {
      ::setsid();
      ::ioctl(slave_, TIOCSCTTY, 0);
      ::dup2(slave_, 0);
      ::dup2(out[1], 1);
      ::close(out[0]);
      ::close(out[1]);
      ::close(master_);
      // execv() takes an array of mutable char pointers ended by a null pointer. The pointers
      // refer to prog and args, which must stay alive and unchanged until the call.
      std::vector<char*> argv;
      std::string prog = Program("platform-test-keys");
      argv.push_back(prog.data());
      for (auto& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      ::execv(argv[0], argv.data());
      ::_exit(127);
    }
    ::close(out[1]);
    // With the parent's write end closed, the helper holds the remaining one, so Output() sees end
    // of file when it exits instead of waiting for its timeout.
    out_ = out[0];
  }
  // A helper that was already waited for is not signalled, because its process id may belong to
  // another process by then. Otherwise it is killed and reaped, so that a failed test leaves no
  // process behind.
  ~PtyKeys() {
    if (pid_ > 0 && !reaped_) {
      ::kill(pid_, SIGKILL);
      Wait();
    }
    for (int fd : {master_, slave_, out_})
      if (fd >= 0) ::close(fd);
  }
  // To be checked before the other calls: with pid_ at -1, Wait() would wait for any child of the
  // test process.
  bool ok() const { return pid_ > 0 && out_ >= 0; }
  // Bytes written to the master arrive at the slave as typed input. A failed ASSERT here leaves
  // only this function; the calling test goes on.
  void Type(const std::string& bytes) { ASSERT_EQ(::write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size())); }
  // Reads the helper's output until it ends.
  std::string Output() {
    // The 10 second limit applies to each wait for more output. A helper that stays silent longer
    // ends the loop, and the text read so far is returned.
    std::string s;
    char buf[256];
    for (;;) {
      pollfd p{out_, POLLIN, 0};
      if (::poll(&p, 1, 10000) <= 0) break;
      ssize_t n = ::read(out_, buf, sizeof buf);
      if (n <= 0) break;
      s.append(buf, static_cast<std::size_t>(n));
    }
    return s;
  }
  // Blocks until the helper ends. A death by signal gives 128 plus the signal number, so it cannot
  // be mistaken for the exit codes 0 and 16 that the tests expect.
  int Wait() {
    int status = 0;
    ::waitpid(pid_, &status, 0);
    reaped_ = true;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  // The slave stays open in the test process, so its mode can still be read after the helper has
  // ended.
  termios SlaveMode() const {
    termios t{};
    ::tcgetattr(slave_, &t);
    return t;
  }
  const termios& original() const { return original_; }
  // Takes whatever the terminal side has received so far. The poll timeout of 0 means that it
  // never waits, so call it after the helper has ended or late output is missed.
  std::string Echoed() {
    std::string s;
    char buf[256];
    for (;;) {
      pollfd p{master_, POLLIN, 0};
      if (::poll(&p, 1, 0) <= 0) break;
      ssize_t n = ::read(master_, buf, sizeof buf);
      if (n <= 0) break;
      s.append(buf, static_cast<std::size_t>(n));
    }
    return s;
  }

 private:
  int master_ = -1, slave_ = -1, out_ = -1;
  pid_t pid_ = -1;
  bool reaped_ = false;
  termios original_{};
};

// Waits (sleeping) until the helper has put the terminal into keyboard mode.
bool WaitForKeyboardMode(const PtyKeys& p) {
  // At most 200 rounds of 10 ms, about two seconds. Cleared ICANON is the sign that keys are no
  // longer held back until a line end.
  for (int i = 0; i < 200; ++i) {
    if (!(p.SlaveMode().c_lflag & ICANON)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

TEST(Keyboard, TerminalIsRawWhileReadingAndRestoredAfter) {
  PtyKeys p({"keys", "400"});
  ASSERT_TRUE(p.ok());
  // The terminal must start with line input and echo on, or the later checks for a change and for
  // its undoing would prove nothing.
  ASSERT_TRUE(p.original().c_lflag & ICANON);
  ASSERT_TRUE(p.original().c_lflag & ECHO);
  ASSERT_TRUE(WaitForKeyboardMode(p)) << "keyboard mode never set";
  EXPECT_FALSE(p.SlaveMode().c_lflag & ECHO);
  // Keys arrive one by one, without a line end, as typed.
  p.Type("\x1b[B");
  p.Type("z");
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  p.Type("\x1b[3~");
  std::string out = p.Output();
  EXPECT_EQ(p.Wait(), 0);
  // Down is 0 80, 'z' is 122 and Delete is 0 83. The pause before Delete must neither end the
  // reading nor disturb the decoding.
  EXPECT_EQ(out, "0\n80\n122\n0\n83\nend\n");
  EXPECT_EQ(p.Echoed(), "") << "keys must not be echoed";
  termios after = p.SlaveMode();
  EXPECT_EQ(after.c_lflag, p.original().c_lflag);
  EXPECT_EQ(after.c_cc[VMIN], p.original().c_cc[VMIN]);
}

TEST(Keyboard, LoneEscapeIsKnownByItsPause) {
  PtyKeys p({"keys", "400"});
  ASSERT_TRUE(p.ok());
  ASSERT_TRUE(WaitForKeyboardMode(p));
  // ESC alone, then a while later "[A" typed by hand: Escape, '[', 'A'.
  p.Type("\x1b");
  // The pause alone makes the difference: the same three bytes sent together are the Up key, 0 72.
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  p.Type("[A");
  std::string out = p.Output();
  EXPECT_EQ(p.Wait(), 0);
  EXPECT_EQ(out, "27\n91\n65\nend\n");
}

TEST(Keyboard, SecondSignalRestoresTerminal) {
  testsupport::TempDir dir;
  PtyKeys p({"break", dir / "cleaned"});
  ASSERT_TRUE(p.ok());
  std::string out = p.Output();
  // The value 16 is an exit status. Had the signal itself killed the helper, Wait() would give
  // more than 128.
  EXPECT_EQ(p.Wait(), 16);
  EXPECT_NE(out.find("again 1 27"), std::string::npos) << out;
  EXPECT_EQ(p.SlaveMode().c_lflag, p.original().c_lflag);
  EXPECT_TRUE(testsupport::FileExists(dir / "cleaned"));
}

// A serial line left open is put back as it was found, both when the
// program ends normally and when a second break ends it at once.
TEST(Keyboard, ExitsRestoreAnOpenSerialLine) {
  for (const char* how : {"signals", "exit"}) {
    int master = -1, slave = -1;
    char name[256] = {};
    // The pseudo-terminal plays the serial line. The helper opens the slave by its name, while the
    // master stays open here so that the line outlives the helper.
    ASSERT_EQ(::openpty(&master, &slave, name, nullptr, nullptr), 0);
    termios before{};
    ASSERT_EQ(::tcgetattr(slave, &before), 0);
    ::close(slave);
    auto r = testsupport::Run({Program("platform-test-keys"), "serial", name, how});
    EXPECT_EQ(r.out, "open\n") << how << r.err;
    EXPECT_EQ(r.exitCode, std::string(how) == "exit" ? 0 : 16) << how;
    termios after{};
    // The slave was closed above, so its mode is read through the master, which on Linux reports
    // the settings of the slave.
    ASSERT_EQ(::tcgetattr(master, &after), 0);
    EXPECT_EQ(after.c_lflag, before.c_lflag) << how;
    EXPECT_EQ(after.c_iflag, before.c_iflag) << how;
    EXPECT_EQ(::cfgetospeed(&after), ::cfgetospeed(&before)) << how;
    ::close(master);
  }
}

TEST(Keyboard, TeletypeTextGoesToTheTerminal) {
  PtyKeys p({"tty", "NO PORT"});
  ASSERT_TRUE(p.ok());
  EXPECT_EQ(p.Output(), "");
  EXPECT_EQ(p.Wait(), 0);
  // Echoed() reads what reached the terminal, here the helper's own text and not echoed keys. The
  // empty Output() before it shows that standard output was bypassed.
  EXPECT_EQ(p.Echoed(), "NO PORT");
  // Without a terminal it goes to standard error (the helper inherits ours).
  int tty = ::open("/dev/tty", O_WRONLY | O_NOCTTY);
  // If /dev/tty opens, the helper would inherit that terminal and write there, so the standard
  // error case cannot be tested.
  if (tty >= 0) {
    ::close(tty);
    GTEST_SKIP() << "this test runs with a terminal";
  }
  auto r = testsupport::Run({Program("platform-test-keys"), "tty", "NO PORT"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "NO PORT");
}

TEST(Console, PrintableReplacesControlCharacters) {
  // ESC, BEL, DEL and TAB become one '?' each. The "[2J" after ESC is ordinary text and stays,
  // harmless without its ESC.
  EXPECT_EQ(platform::Printable("PILOT \x1b[2J\x07\x7f\t"), "PILOT ?[2J???");
  // The explicit length carries the NUL into the string; from the plain literal only "a" would
  // arrive.
  EXPECT_EQ(platform::Printable(std::string("a\0b", 3)), "a?b");
  EXPECT_EQ(platform::Printable("Ærø \xe9"), "Ærø \xe9") << "bytes above 0x7F stay";
  EXPECT_EQ(platform::Printable(""), "");
}

}  // namespace
