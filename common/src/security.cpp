// The check block and the data sum of the recorder's log signature.
#include "common/security.h"

#include <algorithm>
#include <cstring>

namespace common {
namespace {

constexpr std::uint8_t kCheckTable[2][16] = {
    {0x3A, 0xC5, 0x19, 0x7E, 0xB2, 0x04, 0xD8, 0x6F, 0x91, 0x2C, 0xE7, 0x53, 0x0B, 0xA6, 0x48, 0xFD},
    {0x57, 0x8E, 0x21, 0xF4, 0x6A, 0xC3, 0x1D, 0xB9, 0x02, 0x75, 0xEC, 0x30, 0x9F, 0x4B, 0xD6, 0x68},
};

}  // namespace

int CheckTableHalf(std::uint16_t firmware) { return firmware >= 99 ? 1 : 0; }

CheckBlock::CheckBlock(std::uint16_t serial, int half) {
  const std::uint8_t* table = kCheckTable[half != 0 ? 1 : 0];
  for (unsigned i = 0; i < 16; ++i) {
    block_[i] = table[i];
    if ((serial & (1u << i)) != 0) block_[i] ^= 0xA5;
  }
}

void CheckBlock::Fold(const std::uint8_t* data, std::size_t n) { Pass(data, n, nullptr); }

std::uint16_t CheckBlock::FoldSum(const std::uint8_t* data, std::size_t n, std::uint16_t sum) {
  Pass(data, n, &sum);
  return sum;
}

void CheckBlock::Pass(const std::uint8_t* data, std::size_t n, std::uint16_t* sum) {
  std::uint64_t total = sum != nullptr ? *sum : 0;
  std::size_t k = 0;
  for (; k < n && position_ != 0; ++k) {
    block_[position_] ^= data[k];
    total += data[k];
    position_ = (position_ + 1) & 15;
  }
  // Whole rounds of the block at once, as two 64-bit words (the block's
  // bytes in memory order, whatever the machine's byte order: loads and
  // stores both go through memcpy). The sum is kept in 16-bit lanes, each
  // taking two bytes of a word per round, and emptied before a lane can
  // overflow: the compiler turns both into wide vector operations of the
  // baseline instruction set.
  std::uint64_t fold[2];
  std::memcpy(fold, block_.data(), sizeof fold);
  constexpr std::uint64_t kLow = 0x00FF00FF00FF00FFull;
  constexpr std::size_t kRoundsPerLane = 64;  // 64 x 2 x 2 x 255 < 65536
  while (n - k >= 16) {
    const std::size_t rounds = std::min((n - k) / 16, kRoundsPerLane);
    std::uint64_t lanes[2] = {0, 0};
    for (std::size_t r = 0; r < rounds; ++r, k += 16) {
      std::uint64_t w[2];
      std::memcpy(w, data + k, sizeof w);
      for (int j = 0; j < 2; ++j) {
        fold[j] ^= w[j];
        lanes[j] += (w[j] & kLow) + ((w[j] >> 8) & kLow);
      }
    }
    for (int j = 0; j < 2; ++j)
      for (int s = 0; s < 64; s += 16) total += (lanes[j] >> s) & 0xFFFFu;
  }
  std::memcpy(block_.data(), fold, sizeof fold);
  for (; k < n; ++k) {
    block_[position_] ^= data[k];
    total += data[k];
    position_ = (position_ + 1) & 15;
  }
  if (sum != nullptr) *sum = static_cast<std::uint16_t>(total);
}

std::array<std::uint8_t, 16> CheckBlock::Finish() const {
  std::array<std::uint8_t, 16> block = block_;
  unsigned run = block[7];
  for (int pass = 0; pass < 2; ++pass) {
    for (unsigned i = 0; i < 16; ++i) {
      run = (run + (i + 1) * block[i]) & 0xFF;
      block[i] = static_cast<std::uint8_t>(block[i] ^ run);
    }
  }
  return block;
}

std::uint16_t DataSum(const std::uint8_t* data, std::size_t n, std::uint16_t sum) {
  // The same pass, with a block that is thrown away.
  CheckBlock scratch(0, 0);
  return scratch.FoldSum(data, n, sum);
}

std::array<std::uint8_t, 64> RecorderSecurityBlock(std::uint16_t serial, std::uint16_t firmware,
                                                   const std::uint8_t* signedData, std::size_t n) {
  std::array<std::uint8_t, 64> out{};
  CheckBlock check(serial, CheckTableHalf(firmware));
  check.Fold(signedData, n);
  const auto block = check.Finish();
  for (std::size_t i = 0; i < 16; ++i) out[i] = block[i];
  const std::uint16_t sum = DataSum(signedData, n);
  out[32] = static_cast<std::uint8_t>(sum >> 8);
  out[33] = static_cast<std::uint8_t>(sum & 0xFF);
  return out;
}

}  // namespace common
