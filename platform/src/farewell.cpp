// The farewell's storage, once for both hosts (farewell_host.h).
#include <algorithm>
#include <atomic>

#include "farewell_host.h"

namespace platform {

namespace {

farewell::Slot g_steps[kFarewellSteps];
// Read by a signal handler (POSIX) or the console's control thread (Win32).
std::atomic<int> g_stepCount{0};
static_assert(std::atomic<int>::is_always_lock_free, "the exit path reads the count without a lock");

}  // namespace

int farewell::StepCount() { return g_stepCount.load(); }

const farewell::Slot& farewell::Step(int i) { return g_steps[i]; }

void SetSerialFarewell(std::span<const FarewellStep> steps) {
  g_stepCount = 0;
  std::size_t n = 0;
  for (const FarewellStep& step : steps) {
    if (n == kFarewellSteps) break;
    farewell::Slot& slot = g_steps[n++];
    slot.speed = step.speed;
    slot.length = std::min(step.bytes.size(), kFarewellBytes);
    std::copy_n(step.bytes.data(), slot.length, slot.bytes);
    slot.pauseMs = step.pauseMs;
  }
  g_stepCount = static_cast<int>(n);
}

}  // namespace platform
