// PULLVRN2's unattended run (-q) against stand-in faults that it meets only
// through its own timeouts and retries: minutes of waiting on a line that
// never answers as it should. Their own test program, so that CTest gives
// them the time they need and starts them first, beside the rest.
//
// The stand-in sends at once (--no-pace) and cannot make these runs any
// shorter: the time is PULLVRN2's echo and reply timeouts, its speed
// attempts and the return to 4800 bit/s, which are what the instrument's
// dialogue prescribes, not the stand-in's pace.
#include <gtest/gtest.h>

#include "quietrun.h"

namespace {

using pullvrn2test::CheckFault;
using pullvrn2test::FaultCase;

constexpr int kRunTimeoutMs = 480000;

class Pullvrn2QuietSlowFault : public ::testing::TestWithParam<FaultCase> {};

TEST_P(Pullvrn2QuietSlowFault, EndsWithItsExitCodeAndLeavesNoPartialFile) { CheckFault(GetParam(), kRunTimeoutMs); }

INSTANTIATE_TEST_SUITE_P(
    SlowFaults, Pullvrn2QuietSlowFault,
    ::testing::Values(
        // "bau 10" is echoed but the speed stays: eleven speed attempts,
        // upload mode at the wrong speed and the way back to 4800 bit/s
        // fail, and the log is never opened (about 130 s).
        FaultCase{"no high speed", {"--fault", "no-high-speed"}, 16, {false}, "", {{"b 64", 0}}},
        // The line goes away at block 3 (the stand-in closes its side and
        // ends): six tries of the block, each of six echo waits (about
        // 175 s), then eleven attempts to get back to 4800 bit/s (about
        // 95 s), all on a dead line.
        FaultCase{"line gone mid transfer", {"--fault", "hangup:3"}, 16, {false}, "", {{"b N", 3}, {"b s", 0}}}),
    pullvrn2test::FaultCaseName);

}  // namespace
