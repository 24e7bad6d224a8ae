// The rings and flow control: counts, room and runs of a ring in
// caller-owned memory, its size code, and whether flow control is on.
#include <algorithm>

#include "internal.h"

namespace seriallib {

namespace detail {

std::uint16_t Count(const SerialRing& r) {
  return static_cast<std::uint16_t>((r.Tail + r.Size - r.Head) & r.Mask);
}
bool Empty(const SerialRing& r) { return r.Head == r.Tail; }
bool Full(const SerialRing& r) { return ((r.Tail + 1) & r.Mask) == r.Head; }
std::uint16_t Room(const SerialRing& r) {
  return r.Buffer == nullptr || r.Size == 0 ? 0 : static_cast<std::uint16_t>(r.Size - 1 - Count(r));
}
void Advance(std::uint16_t& index, const SerialRing& r) { index = static_cast<std::uint16_t>((index + 1) & r.Mask); }

// Contiguous free space at Tail (never reaching Head: one slot stays free).
std::size_t FreeRun(const SerialRing& r) {
  std::size_t room = Room(r);
  std::size_t toEnd = static_cast<std::size_t>(r.Size) - r.Tail;
  return std::min(room, toEnd);
}
// Contiguous waiting bytes at Head.
std::size_t DataRun(const SerialRing& r) {
  std::size_t count = Count(r);
  std::size_t toEnd = static_cast<std::size_t>(r.Size) - r.Head;
  return std::min(count, toEnd);
}

std::int16_t SetBuffer(SerialRing& r, std::uint8_t* buffer, int sizeCode) {
  r.Buffer = buffer;
  if (sizeCode < 0 || sizeCode > kBufMax) return kSerialBadBufferSize;
  r.Size = static_cast<std::uint16_t>(8u << sizeCode);
  r.Mask = static_cast<std::uint16_t>(r.Size - 1);
  r.Head = r.Tail = 0;
  return kSerialNoError;
}

bool FlowOnTx(const Port& p) { return p.tx.HighWater != 0; }
bool FlowOnRx(const Port& p) { return p.rx.LowWater != 0; }

}  // namespace detail

}  // namespace seriallib
