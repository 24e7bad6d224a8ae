// Option strings, the status line, texts and paths, pauses and the keys.
#include <gtest/gtest.h>

#include <cstdio>
#include <deque>
#include <string>
#include <vector>

#include "common/options.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "run.h"

namespace {

TEST(BuildOptionString, JoinsWrapsAndUpperCases) {
  struct Case {
    std::string_view prefix;
    std::vector<std::string> args;
    std::size_t limit;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {common::kPullPrefix, {"-p2", "disp=0"}, common::kOptionStringMax, "/LOG/-P2//DISP=0/"},
      {common::kVerifyPrefix, {"x.zor", "log=y.zor"}, common::kOptionStringMax, "/FID//X.ZOR//LOG=Y.ZOR/"},
      {common::kPullPrefix, {}, common::kOptionStringMax, "/LOG"},
      {common::kPullPrefix, {"-d/home/pilot/Logs"}, common::kOptionStringMax, "/LOG/-D\\HOME\\PILOT\\LOGS/"},
      {common::kPullPrefix, {"\xe4x"}, common::kOptionStringMax, "/LOG/\xe4X/"},  // only a to z change
      // The 63-character rule of the DOS programs: too long is skipped, later shorter ones still go in.
      {common::kPullPrefix, {std::string(54, 'a'), "-q", "b"}, 63, "/LOG/" + std::string(54, 'A') + "//B/"},
      {common::kPullPrefix, {std::string(57, 'a')}, 63, "/LOG/" + std::string(57, 'A') + "/"},  // exactly 63
      {common::kPullPrefix, {std::string(58, 'a')}, 63, "/LOG"},
  };
  for (const Case& c : cases) {
    const std::string built = common::BuildOptionString(c.prefix, c.args, c.limit);
    EXPECT_EQ(built, c.expected);
    EXPECT_LE(built.size(), c.limit);
  }
  // Host paths far beyond 63 characters fit the default limit.
  const std::string path = "-d/" + std::string(300, 'p');
  EXPECT_EQ(common::BuildOptionString(common::kPullPrefix, std::vector<std::string>{path}).size(), 4 + 2 + path.size());
  const char* argv[] = {"PULL-VRN", "-p2", "disp=0"};
  EXPECT_EQ(common::BuildOptionString(common::kPullPrefix, 3, argv), "/LOG/-P2//DISP=0/");
}

TEST(OptionValue, KeysAndValues) {
  struct Case {
    std::string options;
    std::string key;
    int found;
    std::string value;
  };
  const std::vector<Case> cases = {
      {"/LOG/DISP=3//X/", "DISP", 1, "3"},
      {"/LOG/DISP=3//X/", "-Q", 0, ""},
      {"/LOG/-Q/", "-Q", 1, ""},
      {"/LOG/-P2/", "-P", 1, "2"},
      {"/LOG/-P2//-P3/", "-P", 1, "3"},              // the later occurrence wins
      {"/LOG/DISP=//X/", "DISP", 1, ""},             // key and "=" only
      {"/LOG/DISPLAY=4/", "DISP", 1, "4"},           // plain substring match
      {"/LOG/DISP5/", "DISP", 1, "5"},               // no "=": right after the key
      {"/LOG/-NA=B/", "-N", 1, "A=B"},               // "-" keys take no "=" rule
      {"/LOG/C:\\LOGS/", "LOG/", 1, "C:\\LOGS"},     // prefix + first argument
      {"/LOG/LOG=A.ZOR/", "LOG/", 1, "A.ZOR"},
      {"/FID//X.ZOR//LOG=Y.ZOR/", "FID//", 1, "X.ZOR"},
      {"/FID//X.ZOR//LOG=Y.ZOR/", "LOG", 1, "Y.ZOR"},
      {"/FID//LOGY.ZOR/", "LOG", 1, "Y.ZOR"},
      {"/FID/", "FID//", 0, ""},
      {"/FID/", "LOG", 0, ""},
  };
  for (const Case& c : cases) {
    std::string out = "stale";
    EXPECT_EQ(common::OptionValue(out, c.options, c.key), c.found) << c.options << " " << c.key;
    EXPECT_EQ(out, c.value) << c.options << " " << c.key;
  }
  std::string out;
  const std::string longValue(common::kOptionValueMax + 10, 'V');
  EXPECT_EQ(common::OptionValue(out, "/LOG/-D" + longValue + "/", "-D"), 1);
  EXPECT_EQ(out, longValue.substr(0, common::kOptionValueMax));  // cut without a message
}

std::string Shown(std::FILE* file) {
  std::fflush(file);
  const long size = std::ftell(file);
  std::string text(static_cast<std::size_t>(size), '\0');
  std::rewind(file);
  EXPECT_EQ(std::fread(text.data(), 1, text.size(), file), text.size());
  return text;
}

TEST(StatusLine, ErasesAndCommandWords) {
  struct Step {
    std::string text;
    int result;
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
    std::string screen;
    bool terminal = true;
  };
  const std::vector<Case> cases = {
      {"progress then complete",
       {{"10%", 3}, {"20%", 3}, {"complete\n", 0}, {"next", 4}},
       "10%\b \b\b \b\b \b20%\b \b\b \b\b \bcomplete\nnext"},
      {"NODISP while pending is text", {{"5%", 2}, {"NODISP", 6}, {"x", 1}}, "5%\b \b\b \bNODISP\b \b\b \b\b \b\b \b\b \b\b \bx"},
      {"NODISP switches off", {{"NODISP", 0}, {"10%", 0}, {"INIT", 0}, {"", 0}, {"x\n", 0}}, ""},
      {"empty asks", {{"12%", 3}, {"", 3}, {"", 3}}, "12%"},
      {"INIT keeps the text", {{"50%", 3}, {"INIT", 0}, {"", 0}, {"ok\n", 0}}, "50%ok\n"},
      {"percent printed as is", {{"%d%s", 4}}, "%d%s"},
      {"NODISP needs the exact word", {{"NODISPX", 7}, {"INIT", 0}, {"NODISP", 0}, {"y", 0}}, "NODISPX"},
      // Not a terminal: the same lengths, no erasing, only the final texts.
      {"plain: progress then complete",
       {{"10%", 3}, {"20%", 3}, {"", 3}, {"complete\n", 0}, {"next", 4}, {"interrupted\n", 0}},
       "complete\ninterrupted\n", false},
      {"plain: NODISP while pending is text", {{"5%", 2}, {"NODISP", 6}, {"x\n", 0}}, "x\n", false},
      {"plain: NODISP switches off", {{"NODISP", 0}, {"done\n", 0}}, "", false},
      {"plain: INIT forgets", {{"50%", 3}, {"INIT", 0}, {"", 0}, {"ok\n", 0}}, "ok\n", false},
  };
  for (const Case& c : cases) {
    std::FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    common::StatusLine status(file, c.terminal);
    for (const Step& step : c.steps) EXPECT_EQ(status.Show(step.text), step.result) << c.name << ": " << step.text;
    EXPECT_EQ(Shown(file), c.screen) << c.name;
    std::fclose(file);
  }
}

TEST(ShowStatus, StatusLineOnStandardOutput) {
  testing::internal::CaptureStdout();
  // As a run flow sets it up: plain when standard output is no terminal.
  common::StatusLine status(stdout, platform::StdoutIsTerminal());
  status.Show("10%");
  status.Show("20%");
  EXPECT_EQ(status.Show(""), 3);
  status.Show("complete\n");
  std::fflush(stdout);
  // Captured standard output is no terminal: no erasing, the final text only.
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "complete\n");
}

TEST(CopyText, CopiesFillsAndTerminates) {
  const std::vector<std::tuple<const char*, std::size_t, std::string>> cases = {
      {"ABC", 5, std::string("ABC\0\0\0", 6)},
      {"ABCDEFG", 3, std::string("ABC\0", 4)},
      {"", 2, std::string("\0\0\0", 3)},
      {"AB", 0, std::string("\0", 1)},
  };
  for (const auto& [src, n, expected] : cases) {
    std::string dst(n + 2, 'x');
    EXPECT_EQ(common::CopyText(dst.data(), src, n), dst.data());
    EXPECT_EQ(dst.substr(0, n + 1), expected) << src << " " << n;
    EXPECT_EQ(dst[n + 1], 'x');  // nothing beyond n + 1 bytes
  }
}

TEST(NormaliseDirectory, TrimsUpperCasesAndEndsInBackslash) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"c:\\logs  ", "C:\\LOGS\\"}, {"", ""}, {"C:\\", "C:\\"}, {"\\home\\pilot", "\\HOME\\PILOT\\"},
      {"a b ", "A B\\"}, {"  ", " \\"},  // the first character is never removed
      {"x\t", "X\t\\"},                  // only the blank is trimmed
  };
  for (const auto& [in, out] : cases) {
    std::string path = in;
    EXPECT_EQ(common::NormaliseDirectory(path), 1);
    EXPECT_EQ(path, out) << "'" << in << "'";
  }
}

TEST(PathKind, DirectoriesFilesAndMissingPaths) {
  testsupport::TempDir dir;
  testsupport::WriteFile(dir / "Log.zor", "x");
  std::string dos = dir.path();
  for (char& c : dos) c = c == '/' ? '\\' : c;
  const std::vector<std::pair<std::string, int>> cases = {
      {dos, 2},
      {dos + "\\", 2},
      {"C:" + dos + "\\", 2},
      {dos + "\\LOG.ZOR", 1},  // case-blind
      {dos + "\\LOG.ZOR\\", 1},
      {dos + "\\MISSING", 0},
      {dos + "\\MISSING\\X", 0},
      {"C:\\", 2},  // a drive root
      {"\\", 2},
      {"", 0},
  };
  for (const auto& [path, kind] : cases) EXPECT_EQ(common::PathKind(path), kind) << path;
  EXPECT_EQ(common::CriticalErrorFlag(), 0);
  EXPECT_EQ(common::CriticalErrorHandler(), -1);
  EXPECT_EQ(common::CriticalErrorFlag(), 1);
  common::PathKind(dos);  // cleared before the disk is touched
  EXPECT_EQ(common::CriticalErrorFlag(), 0);
}

TEST(Pause, WaitsTenthsAndZeroMeansFiftyMilliseconds) {
  // Lower bounds are exact; the upper ones leave room for a busy machine.
  for (const auto& [tenths, least, most] : std::vector<std::tuple<int, std::uint32_t, std::uint32_t>>{
           {0, 50, 400}, {1, 100, 450}, {3, 300, 650}}) {
    const std::uint32_t start = platform::Millis();
    EXPECT_EQ(common::Pause(static_cast<std::int16_t>(tenths)), 0);
    const std::uint32_t took = platform::Millis() - start;
    EXPECT_GE(took, least) << tenths;
    EXPECT_LE(took, most) << tenths;
  }
}

// A keyboard double: codes as GetCh delivers them, and the waits asked for.
std::deque<int> g_keys;
std::vector<int> g_waits;
bool FakeWait(int timeoutMs) {
  if (timeoutMs != 0) g_waits.push_back(timeoutMs);
  return !g_keys.empty();
}
int FakeGet() {
  if (g_keys.empty()) return -1;
  const int code = g_keys.front();
  g_keys.pop_front();
  return code;
}

TEST(KeyQueue, DeliversKeysOldestFirst) {
  g_keys = {'a', 'Z', 0, 0x3B, 27, 0, 0x48, '1'};
  g_waits.clear();
  common::KeyQueue queue({&FakeWait, &FakeGet});
  std::vector<int> got;
  for (int i = 0; i < 7; ++i) got.push_back(queue.Read(0));
  EXPECT_EQ(got, (std::vector<int>{'A', 'Z', -0x3B, 27, -0x48, '1', 0}));
  EXPECT_TRUE(g_waits.empty());  // Read(0) never waits
}

TEST(KeyQueue, WaitsOnlyWhenEmpty) {
  g_keys.clear();
  g_waits.clear();
  common::KeyQueue queue({&FakeWait, &FakeGet});
  EXPECT_EQ(queue.Read(5), 0);
  EXPECT_EQ(queue.Read(-1), 0);
  EXPECT_EQ(g_waits, (std::vector<int>{500, -1}));
  g_keys = {'x', 'y'};
  g_waits.clear();
  EXPECT_EQ(queue.Read(5), 'X');
  EXPECT_EQ(queue.Read(5), 'Y');  // queued: no wait
  EXPECT_EQ(g_waits, (std::vector<int>{500}));
}

TEST(KeyQueue, HoldsThirtyTwoKeysAndKeepsTheRestWaiting) {
  g_keys.clear();
  for (int i = 0; i < 40; ++i) g_keys.push_back('A' + i % 26);
  common::KeyQueue queue({&FakeWait, &FakeGet});
  EXPECT_EQ(queue.Read(0), 'A');
  EXPECT_EQ(g_keys.size(), 8u);  // only 32 taken
  for (int i = 1; i < 40; ++i) ASSERT_EQ(queue.Read(0), 'A' + i % 26) << i;
  EXPECT_EQ(queue.Read(0), 0);
}

TEST(ConsoleKeys, KeysFromStandardInput) {
  // Plain keys, then cursor up and F1 as the terminal sends them. The
  // first call waits up to 100 ms for the input; the rest come queued.
  testsupport::RunOptions options;
  options.input = std::string("ab\x1b[A\x1bOP", 8);
  const auto result = testsupport::Run({testsupport::Program("common-test-readkey"), "6", "1"}, options);
  EXPECT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(result.out, "65 66 -72 -59 0 0\n");
}

TEST(ConsoleKeys, WaitEndsWithoutAKey) {
  const std::uint32_t start = platform::Millis();
  const auto result = testsupport::Run({testsupport::Program("common-test-readkey"), "1", "3"});
  EXPECT_EQ(result.out, "0\n");
  EXPECT_LT(platform::Millis() - start, 5000u);
}

// The typed option string carries every value at the place the upper-cased
// one has it, so a value found by its key comes back as the user typed it.
TEST(OptionsTyped, ValuesComeBackAsTyped) {
  const std::vector<std::string> args = {"Logs/c00000q13j1.zor", std::string(20000, 'x'), "log=Sub/y.Zor",
                                         "-dMy Logs", "-p2"};
  const std::string options = common::BuildOptionString(common::kVerifyPrefix, args);
  const std::string typed = common::BuildTypedOptionString(common::kVerifyPrefix, args);
  ASSERT_EQ(typed.size(), options.size()) << "the too-long argument is left out of both";
  struct Case {
    const char* key;
    std::int16_t found;
    const char* upper;
    const char* asTyped;
  };
  const Case cases[] = {
      {"FID//", 1, "LOGS\\C00000Q13J1.ZOR", "Logs\\c00000q13j1.zor"},
      {"LOG", 1, "SUB\\Y.ZOR", "Sub\\y.Zor"},
      {"-D", 1, "MY LOGS", "My Logs"},
      {"-P", 1, "2", "2"},
      {"-Q", 0, "", ""},
  };
  for (const Case& c : cases) {
    std::string value, asTyped;
    EXPECT_EQ(common::OptionValue(value, options, c.key), c.found) << c.key;
    EXPECT_EQ(common::TypedOptionValue(asTyped, options, typed, c.key), c.found) << c.key;
    EXPECT_EQ(value, c.upper) << c.key;
    EXPECT_EQ(asTyped, c.asTyped) << c.key;
  }
}

}  // namespace
