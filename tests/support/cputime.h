// Test helper: the CPU time the calling thread has used, for checks that a
// wait sleeps instead of spinning.
#pragma once

#include <time.h>

namespace testsupport {

inline double ThreadCpuMs() {
  timespec ts{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

}  // namespace testsupport
