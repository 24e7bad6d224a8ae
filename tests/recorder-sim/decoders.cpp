/*
 * Decodes data packed as two 4-bit values per byte, high half first: 0 to 13 are base-14 digits,
 * 14 ends a field and 15 ends a record. CutRecords unpacks a byte stream into records of such
 * values, the form DecodeFix reads. ParseDirectory works on the bytes directly and returns fields
 * of digits, which Base14 turns into numbers.
 */
#include "decoders.h"

namespace recsim_test {

std::vector<std::vector<std::uint8_t>> CutRecords(const std::vector<std::uint8_t>& data) {
  std::vector<std::vector<std::uint8_t>> out;
  std::size_t i = 0;
  while (i < data.size()) {
    std::vector<std::uint8_t> r;
    bool end = false;
    while (i < data.size() && !end) {
      const std::uint8_t b = data[i++];
      const std::uint8_t hi = b >> 4, lo = b & 0xF;
      if (r.size() < 80) r.push_back(hi);
      if (r.size() < 80) r.push_back(lo);
      end = hi == 15 || lo == 15;
    }
    // An overlong record shrinks to a lone 15 but keeps its place in the list. Others get one more
    // 15, so even data that breaks off ends in one: bytes 12 E3 F0 (hex) give 1, 2, 14, 3, 15, 0,
    // 15.
    if (r.size() >= 80) r.assign(1, 15);
    else r.push_back(15);
    out.push_back(r);
  }
  return out;
}

// Reads digits up to a separator or the end, keeping 16 bits: 1, 0, 0 gives 196. An empty field or
// one of more than five digits gives 0.
static unsigned TetToNum(const std::vector<std::uint8_t>& r, std::size_t at) {
  unsigned v = 0;
  int digits = 0;
  while (at < r.size() && r[at] < 14) {
    v = (v * 14 + r[at]) & 0xFFFF;
    ++at;
    ++digits;
  }
  return digits > 5 ? 0 : v;
}

bool DecodeFix(const std::vector<std::uint8_t>& r, DecodedFix& f) {
  std::vector<std::size_t> seps;
  for (std::size_t i = 0; i < r.size() && r[i] != 15 && seps.size() < 8; ++i)
    if (r[i] == 14) seps.push_back(i);
  // Twelve values cover the date and time; six separators also guarantee the three digits read
  // after each of the first two. On false, f is untouched.
  if (seps.size() < 6 || r.size() < 12) return false;
  const int y = r[0] * 14 + r[1];
  // Years count from 2000 up to 80 and from 1900 above, so 3 and 103 both mean 2003.
  f.year = y <= 80 ? 2000 + y : 1900 + y;
  f.month = r[3];
  f.day = r[4] * 14 + r[5];
  f.hour = r[6] * 14 + r[7];
  f.minute = r[8] * 14 + r[9];
  f.second = r[10] * 14 + r[11];
  std::uint32_t* units[2] = {&f.latUnits, &f.lonUnits};
  double* deg[2] = {&f.latitude, &f.longitude};
  for (int k = 0; k < 2; ++k) {
    const std::size_t at = seps[static_cast<std::size_t>(k)] + 1;
    const std::uint32_t high = r[at] * 196u + r[at + 1] * 14u + r[at + 2];
    const std::uint32_t low = TetToNum(r, at + 3);
    std::int64_t v = static_cast<std::int64_t>(high) * 65536 + low;
    *units[k] = static_cast<std::uint32_t>(v);
    // The upper half of the 24-bit range is negative: 12582912 becomes -4194304, or -90 degrees.
    // The units field keeps the value from before this step.
    if (v > 8388607) v -= 16777216;
    *deg[k] = static_cast<double>(v) * 360.0 / 16777216.0;
  }
  f.elevation = TetToNum(r, seps[2] + 1);
  f.altitude = TetToNum(r, seps[3] + 1);
  f.vertEpe = TetToNum(r, seps[4] + 1);
  f.horzEpe = TetToNum(r, seps[5] + 1);
  // Without a seventh or eighth separator, these fields keep what the caller put there.
  if (seps.size() > 6) f.statusFlag = TetToNum(r, seps[6] + 1);
  if (seps.size() > 7) f.noise = TetToNum(r, seps[7] + 1);
  return true;
}

std::vector<DirectoryRecordFields> ParseDirectory(const std::vector<std::uint8_t>& bytes) {
  std::vector<DirectoryRecordFields> out;
  std::size_t i = 0;
  while (i < bytes.size()) {
    while (i < bytes.size() && bytes[i] == 0xFF) ++i;  // padding
    if (i >= bytes.size()) break;
    DirectoryRecordFields rec;
    std::vector<std::uint8_t> field;
    const std::size_t start = i;
    bool end = false;
    // After 64 bytes without an end mark the record is cut, and the next byte starts a new one.
    while (i < bytes.size() && !end && i - start < 64) {
      const std::uint8_t b = bytes[i++];
      for (int h = 0; h < 2; ++h) {
        const std::uint8_t n = h == 0 ? b >> 4 : b & 0xF;
        if (n >= 14) {
          rec.fields.push_back(field);
          field.clear();
          // Only a 15 in the low half ends the record; in the high half it just closes the field.
          if (n == 15 && h == 1) end = true;
        } else if (field.size() < 16) {
          field.push_back(n);
        }
      }
    }
    if (!field.empty()) rec.fields.push_back(field);
    out.push_back(rec);
  }
  return out;
}

std::uint64_t Base14(const std::vector<std::uint8_t>& digits, std::size_t maxDigits) {
  std::uint64_t v = 0;
  // Sixteen digits, the most ParseDirectory keeps per field, still fit in 64 bits.
  for (std::size_t i = 0; i < digits.size() && i < maxDigits; ++i) v = v * 14 + digits[i];
  return v;
}

}  // namespace recsim_test
