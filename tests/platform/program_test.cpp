// The program's start and end: whether its window waits for a key at the
// end, and its arguments as UTF-8 text.
#include "platform/program.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(ProgramWindow, WaitsOnlyOnAConsoleMadeForItAlone) {
  struct Case {
    unsigned long processes;  // on the console, this program among them
    bool input, output;       // a console, not redirected
    bool waits;
    const char* how;
  };
  const Case cases[] = {
      {1, true, true, true, "started from Explorer or the Start menu"},
      {2, true, true, false, "started from a prompt (the prompt shares the console)"},
      {3, true, true, false, "started from a batch file in a prompt"},
      {1, false, true, false, "input redirected"},
      {1, true, false, false, "output redirected"},
      {0, false, false, false, "no console at all"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(platform::KeepsWindowOpen(c.processes, c.input, c.output), c.waits) << c.how;
  EXPECT_STREQ(platform::kCloseWindowText, "Press any key to close this window.");
}

#if !defined(_WIN32)
// On POSIX argv is UTF-8 as it stands; ArgumentVector gives it back as
// argc and argv, ended by a null pointer.
TEST(ProgramArguments, AreArgvAsItStands) {
  std::string texts[] = {"MAKE-VRN", "A.ZOR", "-n\xC3\xBC\xE9\xA3\x9E\xE8\xA1\x8C.IGC", ""};
  char* argv[] = {texts[0].data(), texts[1].data(), texts[2].data(), texts[3].data(), nullptr};
  EXPECT_EQ(platform::ProgramArguments(4, argv), (std::vector<std::string>{texts[0], texts[1], texts[2], ""}));
  platform::ArgumentVector args(4, argv);
  ASSERT_EQ(args.Count(), 4);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(std::string(args.Values()[i]), texts[i]);
  EXPECT_EQ(args.Values()[4], nullptr);
  EXPECT_TRUE(platform::ProgramArguments(0, nullptr).empty());
}
#endif

}  // namespace
