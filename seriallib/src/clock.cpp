// The clock and the waits: BIOS ticks, the time to the next tick boundary,
// and the sleeps of a wait (never a spin).
#include <algorithm>

#include "internal.h"
#include "platform/clock.h"

namespace seriallib {

namespace detail {

// ----- Clock -----

std::uint16_t TickWord() { return static_cast<std::uint16_t>(platform::BiosTicks() & 0xFFFF); }

// Milliseconds until the next tick boundary, at least 1.
int MsToNextTick() {
  double now = static_cast<double>(platform::Millis());
  double next = (static_cast<double>(platform::BiosTicks()) + 1.0) * platform::kMsPerTick;
  double left = next - now;
  if (left < 1.0) return 1;
  return static_cast<int>(left) + 1;
}

// How long one sleep of a wait lasts: to the next tick boundary, or a
// short slice while flow control meters bytes out to the device.
int WaitSliceMs(const Port& p) {
  int ms = MsToNextTick();
  return FlowOnTx(p) && !Empty(p.tx) ? std::min(ms, kFlowSliceMs) : ms;
}

// Sleeps on the device until a byte arrives or the slice is over. A
// device that answers at once (gone) does not make the wait spin.
void WaitForInput(State& s, Port& p) {
  if (FlowOnTx(p)) Kick(s, p);
  const int slice = WaitSliceMs(p);
  const std::uint32_t start = platform::Millis();
  Receive(s, p, slice);
  if (!Empty(p.rx)) return;
  const std::uint32_t spent = platform::Millis() - start;
  if (spent + 1 < static_cast<std::uint32_t>(slice)) platform::SleepMs(static_cast<std::uint32_t>(slice) - spent);
}

}  // namespace detail

}  // namespace seriallib
