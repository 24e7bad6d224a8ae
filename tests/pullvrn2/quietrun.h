// Test helpers for PULLVRN2's unattended run (-q) against the stand-in
// variometer: one run, and one fault case with what it must leave behind.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "run.h"
#include "variorun.h"

namespace pullvrn2test {

// The instrument's speed at the end of the stand-in's transcript (4800
// bit/s until a speed change).
std::uint32_t InstrumentSpeed(const testsupport::VarioSim& sim);

std::vector<std::string> With(std::vector<std::string> a, const std::vector<std::string>& b);

// PULLVRN2 -q -d<dir> <extra> on the stand-in's line; 'wrapper' is shell
// text run before the program (limits, traps).
testsupport::RunResult Quiet(const testsupport::VarioSim& sim, const std::string& dir,
                             const std::vector<std::string>& extra = {}, const std::string& wrapper = "",
                             int timeoutMs = 150000);

// A stand-in fault and how the run with -o over one or two logs (7 and 8
// October 2003, serial ABC) ends: its exit code and which logs arrive.
// Log 1's earlier file stays untouched whenever log 1 fails, though -o
// would replace it.
struct FaultCase {
  const char* what;
  std::vector<std::string> fault;
  int exitCode;
  std::vector<bool> arrives;  // per log; its size is the number of logs
  std::string wrapper;        // shell commands before the program
  // Commands the run sent this many times (0: never), as the stand-in's
  // transcript shows them: where a failure stopped the run.
  std::vector<std::pair<std::string, int>> asked = {};
};

void PrintTo(const FaultCase& c, std::ostream* os);
std::string FaultCaseName(const ::testing::TestParamInfo<FaultCase>& param);

// Runs the case and checks the exit code, the files and the transcript.
void CheckFault(const FaultCase& c, int timeoutMs = 150000);

}  // namespace pullvrn2test
