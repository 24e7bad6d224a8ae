// Between the serial devices' shared part (farewell.cpp) and the host's own
// (posix/serial.cpp, win32/serial.cpp): the farewell that an emergency exit
// says on every open device, in fixed storage. The main flow sets it
// (SetSerialFarewell, in farewell.cpp); the host's exit path reads it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/serial.h"

namespace platform::farewell {

struct Slot {
  std::uint32_t speed = 0;
  char bytes[kFarewellBytes] = {};
  std::size_t length = 0;
  int pauseMs = 0;
};

// How many steps are set: 0 while they are being set. Async-signal-safe.
int StepCount();
// Step i (below StepCount()).
const Slot& Step(int i);

}  // namespace platform::farewell
