// Test helper: a .ZOR file described with zor_builder and signed the way the
// recorder signs it, with the library's own check block and data sum.
#pragma once

#include <cstdint>
#include <string>

#include "common/security.h"
#include "zor_builder.h"

namespace testsigned {

// The file's bytes with a security block for 'serial' and the table half
// that 'firmware' selects (the file's own firmware version by default).
inline zor::Bytes Signed(zor::ZorFile file, std::uint16_t serial, int firmware = -1) {
  const zor::Bytes unsigned_ = file.Build();
  const zor::SignedRange range = zor::SignedDataRange(file);
  const auto* data = reinterpret_cast<const std::uint8_t*>(unsigned_.data()) + range.offset;
  const auto fw = static_cast<std::uint16_t>(firmware >= 0 ? firmware : file.conf.firmware);
  const auto block = common::RecorderSecurityBlock(serial, fw, data, range.length);
  file.security.assign(block.begin(), block.end());
  file.fillDataSum = false;
  return file.Build();
}

}  // namespace testsigned
