// Clocks and waits: monotonic, in the units of the PC, and sleeping.
#include "platform/clock.h"

#include <time.h>

#include <gtest/gtest.h>

#include "cputime.h"

namespace {

using testsupport::ThreadCpuMs;

TEST(Clock, SleepMsSleepsAndMillisFollows) {
  double cpu0 = ThreadCpuMs();
  std::uint32_t t0 = platform::Millis();
  platform::SleepMs(200);
  std::uint32_t took = platform::Millis() - t0;
  EXPECT_GE(took, 199u);
  EXPECT_LT(took, 1000u);
  EXPECT_LT(ThreadCpuMs() - cpu0, 50.0);
  t0 = platform::Millis();
  platform::SleepMs(0);
  EXPECT_LT(platform::Millis() - t0, 20u);
}

TEST(Clock, BiosTicksRunAtEighteenPointTwoPerSecond) {
  EXPECT_NEAR(platform::kMsPerTick, 54.9254, 0.0001);
  std::uint32_t m0 = platform::Millis();
  std::uint32_t t0 = platform::BiosTicks();
  platform::SleepMs(550);
  std::uint32_t ticks = platform::BiosTicks() - t0;
  double ms = platform::Millis() - m0;
  EXPECT_NEAR(static_cast<double>(ticks), ms / platform::kMsPerTick, 1.5);
  EXPECT_GE(ticks, 9u);
  EXPECT_LE(ticks, 20u);
}

TEST(Clock, WaitTickOrKeyEndsAtTheNextTick) {
  // Standard input of a test is no keyboard; each wait ends by the tick.
  double cpu0 = ThreadCpuMs();
  for (int i = 0; i < 5; ++i) {
    std::uint32_t before = platform::BiosTicks();
    std::uint32_t m0 = platform::Millis();
    platform::WaitTickOrKey();
    std::uint32_t took = platform::Millis() - m0;
    EXPECT_LE(took, 120u);
    // Unless a key came (not here), the tick has moved on.
    if (took > 0) {
      EXPECT_GE(platform::BiosTicks(), before + 1) << "after " << took << " ms";
    }
  }
  EXPECT_LT(ThreadCpuMs() - cpu0, 100.0);
}

}  // namespace
