// The check block and the data sum of the recorder's log signature.
#include "common/security.h"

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

void CheckBlock::Fold(const std::uint8_t* data, std::size_t n) {
  std::size_t k = 0;
  for (; k < n && position_ != 0; ++k) {
    block_[position_] ^= data[k];
    position_ = (position_ + 1) & 15;
  }
  // Whole rounds of the block at once, on a copy the data cannot alias.
  std::array<std::uint8_t, 16> block = block_;
  for (; k + 16 <= n; k += 16) {
    for (std::size_t i = 0; i < 16; ++i) block[i] = static_cast<std::uint8_t>(block[i] ^ data[k + i]);
  }
  block_ = block;
  for (; k < n; ++k) {
    block_[position_] ^= data[k];
    position_ = (position_ + 1) & 15;
  }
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
  // Summed wide and wrapped once per run: the low 16 bits are the same as
  // when every addition wraps. A run of 2^24 bytes cannot overflow 32 bits.
  constexpr std::size_t kRun = std::size_t{1} << 24;
  while (n > 0) {
    const std::size_t run = n < kRun ? n : kRun;
    std::uint32_t total = sum;
    for (std::size_t k = 0; k < run; ++k) total += data[k];
    sum = static_cast<std::uint16_t>(total);
    data += run;
    n -= run;
  }
  return sum;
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
