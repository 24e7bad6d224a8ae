// Timing and status: delays in ticks, the tick count, the break flag and
// the library's statistics.
#include <algorithm>

#include "internal.h"
#include "platform/clock.h"

namespace seriallib {

using namespace detail;

// ---------------------------------------------------------------------------
// Timing and status.

std::int16_t SerialDelay(SerialLibrary& lib, int ticks) {
  State& s = lib.state();
  for (int i = 0; i < ticks; ++i) {
    const std::uint16_t start = TickWord();
    while (TickWord() == start) {
      int ms = MsToNextTick();
      for (int j = 0; j < s.portCount; ++j)
        if (s.ports[j].enabled) ms = std::min(ms, WaitSliceMs(s.ports[j]));
      platform::SleepMs(static_cast<std::uint32_t>(ms));
      PumpAll(s);
    }
  }
  return kSerialNoError;
}

std::int32_t SerialTicks() { return static_cast<std::int32_t>(TickWord()); }

std::int16_t SerialBreakFlag(SerialLibrary& lib) { return BreakFlag(lib.state()); }

std::int16_t SerialInfo(SerialLibrary& lib, int letter) {
  const State& s = lib.state();
  switch (letter) {
    case 'V': return 98;
    case 'R': return I16(s.rxInterrupts);
    case 'T': return I16(s.txInterrupts);
    case 'M': return 3;
    case 'P': return 0;
    case 'I': return 1;
    case 'd': return I16(s.rtsDrops);
    case 'r': return I16(s.rtsRaises);
    case 'c': return I16(s.ctsStalls);
    default: return kSerialTimeout;
  }
}

}  // namespace seriallib
