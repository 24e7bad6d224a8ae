// PULL-VRN against the stand-in recorder with a FIFO where a log file of
// the recorder's name would stand: the run looks at it without waiting on
// it, leaves it as it is, and releases the recorder.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "run.h"
#include "simrun.h"

namespace {

using namespace testsupport;

bool IsFifo(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISFIFO(st.st_mode);
}

bool HasSuffix(const std::string& name, const std::string& suffix) {
  return name.size() >= suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0;
}

TEST(PullVrnFifo, FifoUnderTheLogFileNameDoesNotHoldTheRun) {
  RecorderSim sim({"--logs", "1", "--no-pace", "--fixes", "400"});
  ASSERT_TRUE(sim.ok()) << sim.Errors();
  TempDir probe, dir;
  RunResult first = testsupport::Run({Program("PULL-VRN"), "-n"}, sim.Options(probe.path()));
  ASSERT_EQ(first.exitCode, 0) << first.out;
  const std::vector<std::string> names = ListDir(probe.path());
  ASSERT_EQ(names.size(), 1u);
  const std::string fifo = dir / names[0];
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);

  RunOptions o = sim.Options(dir.path());
  o.timeoutMs = 60000;
  const std::size_t heard = sim.Transcript().size();
  RunResult r = testsupport::Run({Program("PULL-VRN"), "-n"}, o);
  SCOPED_TRACE(r.out);
  EXPECT_FALSE(r.timedOut);
  EXPECT_TRUE(IsFifo(fifo)) << "left as it was";
  EXPECT_NE(sim.Transcript().find(" DIE\\r", heard), std::string::npos) << "the recorder is released";
  for (const std::string& n : ListDir(dir.path())) EXPECT_FALSE(HasSuffix(n, ".TMP")) << n;
  // The log cannot take its name: the run says why, does not call the
  // transfer complete, and fails.
  EXPECT_EQ(r.exitCode, 16);
  EXPECT_NE(r.out.find("Unable to open file " + names[0] + ": a FIFO, not a regular file"), std::string::npos);
  EXPECT_EQ(r.out.find("complete"), std::string::npos);
  EXPECT_EQ(ListDir(dir.path()), std::vector<std::string>{names[0]}) << "nothing else left behind";
}

}  // namespace
