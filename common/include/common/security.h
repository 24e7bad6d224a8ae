// The recorder's log signature: the 16-byte check block and the data sum.
//
// This is the one implementation in the suite. The library's log checks,
// VRFY-VRN and the stand-in recorder (which signs what it sends) all use it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace common {

// The check table half that serves a firmware version number:
// 0 for the first half (<= 98), 1 for the second (>= 99).
int CheckTableHalf(std::uint16_t firmware);

// The 16-byte check block. Seeded from the recorder serial number and one
// table half, then every signed byte is folded in; Finish() mixes a copy.
class CheckBlock {
 public:
  CheckBlock(std::uint16_t serial, int half);  // seed (half: 0 or 1)
  // Folds n bytes in; the position carries on across calls.
  void Fold(const std::uint8_t* data, std::size_t n);
  // The same, and returns 'sum' with the n bytes added (DataSum): both in
  // one pass over the bytes.
  std::uint16_t FoldSum(const std::uint8_t* data, std::size_t n, std::uint16_t sum);
  // Mixes (without changing *this) and returns the check block.
  std::array<std::uint8_t, 16> Finish() const;

 private:
  void Pass(const std::uint8_t* data, std::size_t n, std::uint16_t* sum);

  std::array<std::uint8_t, 16> block_{};
  std::size_t position_ = 0;
};

// The 16-bit byte sum of the signed data, wrapping modulo 65536; 'sum'
// carries a sum over earlier pieces.
std::uint16_t DataSum(const std::uint8_t* data, std::size_t n, std::uint16_t sum = 0);

// The 64 data bytes the recorder sends for "B 128": check block at 0..15,
// data sum at 32..33 (most significant byte first), zeros elsewhere.
std::array<std::uint8_t, 64> RecorderSecurityBlock(std::uint16_t serial, std::uint16_t firmware,
                                                   const std::uint8_t* signedData, std::size_t n);

}  // namespace common
