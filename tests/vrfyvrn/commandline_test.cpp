// VRFY-VRN's command line as pilots type it: a word the report would
// ignore refused, the help and version switches both worlds know.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "run.h"
#include "vrfyvrn/verify.h"

namespace {

const std::string kRule = std::string(79, '-') + "\n";
const std::string kBanner = "Kestrane   Flight Log Validation  ---- v1.04\n";

testsupport::RunResult Vrfy(const testsupport::TempDir& dir, std::vector<std::string> args) {
  args.insert(args.begin(), testsupport::Program("VRFY-VRN"));
  testsupport::RunOptions options;
  options.cwd = dir.path();
  options.timeoutMs = 20000;
  return testsupport::Run(args, options);
}

}  // namespace

TEST(VrfyWords, IgnoredWordsAreRefused) {
  struct Case { std::vector<std::string> args; std::optional<std::string> refusal; };
  const Case cases[] = {
      {{"a.zor", "b.zor"}, "One log file is checked at a time: VRFY-VRN a.zor, then VRFY-VRN b.zor"},
      {{"log=", "a.zor"}, "log= takes its file name without a blank: log=a.zor"},
      {{"LOG", "a.zor"}, "LOG takes its file name without a blank: LOGa.zor"},
      {{"x.zor", "LOG=", "y.zor"}, "LOG= takes its file name without a blank: LOG=y.zor"},
      {{}, std::nullopt},
      {{"a.zor"}, std::nullopt},
      {{"x.zor", "log=y.zor"}, std::nullopt},  // the key comes first, the first word may stand
      {{"log="}, std::nullopt},                // no name: said by the report's own line
  };
  for (const Case& c : cases) EXPECT_EQ(vrfyvrn::StrayWord(c.args), c.refusal) << (c.args.empty() ? "" : c.args[0]);

  testsupport::TempDir dir;
  testsupport::WriteFile(dir / "a.zor", "not a log");
  const auto r = Vrfy(dir, {"a.zor", "b.zor"});
  EXPECT_EQ(r.exitCode, 0);  // the program's one exit code
  EXPECT_EQ(r.out, kBanner + kRule + "\n  One log file is checked at a time: VRFY-VRN a.zor, then VRFY-VRN b.zor\n" +
                       kRule);
}

TEST(VrfyWords, HelpAndVersionSwitches) {
  testsupport::TempDir dir;
  for (const char* sw : {"--help", "-h"}) {
    const auto r = Vrfy(dir, {sw});
    EXPECT_EQ(r.exitCode, 0) << sw;
    EXPECT_EQ(r.out, kBanner + kRule + vrfyvrn::HelpText(true) + "\n" + kRule) << sw;
    EXPECT_NE(r.out.find("man VRFY-VRN\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("Unable to open"), std::string::npos);
  }
  auto r = Vrfy(dir, {"-?"});
  EXPECT_EQ(r.out, kBanner + kRule + vrfyvrn::HelpText(false) + "\n" + kRule);
  r = Vrfy(dir, {"--version"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, kBanner);
  // A file that is called -? is still the file it names.
  testsupport::WriteFile(dir / "-?", "not a log");
  r = Vrfy(dir, {"-?"});
  EXPECT_NE(r.out.find("File -? is not a valid ZOR log file"), std::string::npos) << r.out;
}
