// Moving bytes between the device and the rings: receiving up to the room
// in the receive ring (RTS dropped at its high mark), sending as far as the
// device takes it (held back while CTS is low).
#include <algorithm>

#include "internal.h"

namespace seriallib {

namespace detail {

// ----- Moving bytes -----

// Takes what the device has received, up to the room in the receive ring,
// waiting up to waitMs for the first byte. Then drops RTS at the high mark.
void Receive(State& s, Port& p, int waitMs) {
  bool got = false;
  for (int pass = 0; pass < 2; ++pass) {  // a second pass fills the ring after it wraps
    std::size_t run = FreeRun(p.rx);
    if (run == 0) break;
    std::size_t n = p.device->Read(p.rx.Buffer + p.rx.Tail, run, pass == 0 ? waitMs : 0);
    if (n == 0) break;
    got = true;
    p.rx.Tail = static_cast<std::uint16_t>((p.rx.Tail + n) & p.rx.Mask);
    if (n < run) break;
  }
  if (got) {
    ++s.rxInterrupts;
    p.rx.LineStatus |= kLsrDataReady;
  }
  if (p.rx.HighWater != 0 && Count(p.rx) >= p.rx.HighWater && (p.mcr & kMcrRts)) {
    SetLines(p, static_cast<std::uint8_t>(p.mcr & ~kMcrRts));
    ++s.rtsDrops;
  }
}

// Restarts sending: hands the transmit ring to the device as far as its
// output queue takes it, unless flow control is on and CTS is low.
void Kick(State& s, Port& p) {
  if (Empty(p.tx)) {
    p.ier = kIerRx;
    return;
  }
  if (FlowOnTx(p) && !(ModemStatus(p) & kMsrCts)) {
    if (!p.ctsStalled) ++s.ctsStalls;
    p.ctsStalled = true;
    p.ier = kIerRx;
    return;
  }
  p.ctsStalled = false;
  // Under flow control the kernel's queue is kept short; a device that
  // cannot tell its queue gets what it takes.
  std::size_t allowance = static_cast<std::size_t>(-1);
  if (FlowOnTx(p)) {
    int queued = p.device->OutputQueued();
    if (queued >= 0) allowance = queued < kFlowQueueLimit ? static_cast<std::size_t>(kFlowQueueLimit - queued) : 0;
  }
  bool sent = false;
  while (!Empty(p.tx) && allowance > 0) {
    std::size_t run = std::min(DataRun(p.tx), allowance);
    std::size_t n = p.device->WriteSome(p.tx.Buffer + p.tx.Head, run);
    allowance -= n;
    if (n == 0) break;
    sent = true;
    p.tx.Head = static_cast<std::uint16_t>((p.tx.Head + n) & p.tx.Mask);
    if (n < run) break;
  }
  if (sent) ++s.txInterrupts;
  p.ier = Empty(p.tx) ? kIerRx : kIerRxTx;
}

void Pump(State& s, Port& p) {
  Receive(s, p, 0);
  Kick(s, p);
}

void PumpAll(State& s) {
  for (int i = 0; i < s.portCount; ++i)
    if (s.ports[i].enabled) Pump(s, s.ports[i]);
}

}  // namespace detail

}  // namespace seriallib
