// One pilot name with letters outside ASCII through the four programs:
// PULL-VRN's screen, the .ZOR header VRFY-VRN reports, the IGC header
// MAKE-VRN writes and PULLVRN2's list show it in the one form, every byte
// outside printable ASCII a "?".
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "run.h"
#include "simrun.h"
#include "variorun.h"

namespace {

using namespace testsupport;

const std::string kPilot = "Ji\xC5\x99\xC3\xAD Nov\xC3\xA1k";  // "Jiří Novák" in UTF-8
const std::string kShown = "Ji???? Nov??k";

std::vector<std::string> Named(const std::string& dir, const std::string& extension) {
  std::vector<std::string> found;
  for (const std::string& n : ListDir(dir))
    if (n.size() > 4 && n.substr(n.size() - 4) == extension) found.push_back(n);
  return found;
}

}  // namespace

TEST(PilotNameOutsideAscii, OneFormInEveryProgram) {
  RecorderSim recorder({"--logs", "1", "--no-pace", "--fixes", "100", "--pilot", kPilot});
  ASSERT_TRUE(recorder.ok()) << recorder.Errors();
  TempDir dir;
  RunResult pull = testsupport::Run({Program("PULL-VRN")}, recorder.Options(dir.path()));
  ASSERT_EQ(pull.exitCode, 0) << pull.out;
  EXPECT_NE(pull.out.find("Pilot: " + kShown + "   Aircraft:"), std::string::npos) << pull.out;

  const std::vector<std::string> zors = Named(dir.path(), ".ZOR");
  ASSERT_EQ(zors.size(), 1u);
  RunOptions here;
  here.cwd = dir.path();
  RunResult vrfy = testsupport::Run({Program("VRFY-VRN"), zors[0]}, here);
  EXPECT_NE(vrfy.out.find("                     Pilot: " + kShown + "\n"), std::string::npos) << vrfy.out;
  EXPECT_NE(vrfy.out.find("Security check: pass"), std::string::npos) << vrfy.out;

  const std::vector<std::string> igcs = Named(dir.path(), ".IGC");
  ASSERT_EQ(igcs.size(), 1u);
  EXPECT_NE(ReadFile(dir / igcs[0]).find("\r\nHFPLTPilot: " + kShown + "\r\n"), std::string::npos);

  // PULLVRN2's list: the label the 740 gives the log holds the pilot.
  VarioSim vario({"--logs", "1", "--fixes", "50", "--pilot", kPilot});
  ASSERT_TRUE(vario.ok()) << vario.Errors();
  RunOptions o = vario.Options(dir.path());
  o.timeoutMs = 30000;
  RunResult list = RunWithKeys({Program("PULLVRN2"), "-d" + dir.path()}, o, {{"1 Files Available.", "\x1b", 300}});
  EXPECT_EQ(list.exitCode, 0) << list.out;
  EXPECT_NE(list.out.find(" " + kShown + " "), std::string::npos) << list.out;
  EXPECT_EQ(list.out.find("\xC3"), std::string::npos);
}
