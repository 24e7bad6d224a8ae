// The recorder's byte encodings (see encode.h).
#include "recorder-sim/encode.h"

#include <cmath>

namespace recsim {

namespace {

// Turns fixes, directory entries and replies into the bytes the recorder sends. Log and directory
// data are first built as a list of nibbles, with numbers in base 14 so that the digits 0 to 13
// leave room for separate end marks, and PackNibbles then joins them in pairs. Frame wraps a short
// reply with its length and two XOR checks, while the bulk functions add and test a 16-bit
// checksum on larger blocks. Nothing is kept between calls.
void AppendDigits(std::vector<std::uint8_t>& out, std::uint32_t value, int minDigits) {
  const auto digits = Base14Digits(value, minDigits);
  out.insert(out.end(), digits.begin(), digits.end());
}

// The remainder by 196 (14 * 14) keeps the field at exactly two digits, and a negative value
// counts as 0. For example, 45 gives 3, 3.
void AppendTwo(std::vector<std::uint8_t>& out, int value) {
  const auto v = static_cast<std::uint32_t>(value < 0 ? 0 : value) % 196;
  AppendDigits(out, v, 2);
}

}  // namespace

// Digits come out lowest first and are reversed at the end: 200 gives 4, 0, 1 and is returned as
// 1, 0, 4. The do loop makes sure that 0 still yields one digit.
std::vector<std::uint8_t> Base14Digits(std::uint32_t value, int minDigits) {
  std::vector<std::uint8_t> reversed;
  do {
    reversed.push_back(static_cast<std::uint8_t>(value % 14));
    value /= 14;
  } while (value != 0);
  while (static_cast<int>(reversed.size()) < minDigits) reversed.push_back(0);
  return {reversed.rbegin(), reversed.rend()};
}

std::vector<std::uint8_t> PackNibbles(const std::vector<std::uint8_t>& nibbles) {
  std::vector<std::uint8_t> bytes;
  bytes.reserve(nibbles.size() / 2 + 1);
  for (std::size_t i = 0; i < nibbles.size(); i += 2) {
    // An odd count is filled up with the end mark, so the spare half byte cannot be read as a
    // digit.
    const std::uint8_t low = i + 1 < nibbles.size() ? nibbles[i + 1] : kRecordEnd;
    bytes.push_back(static_cast<std::uint8_t>((nibbles[i] & 0xF) << 4 | (low & 0xF)));
  }
  return bytes;
}

// A full circle is 2^24 units. West and south wrap round to the upper half: -90 degrees is
// -4194304 and becomes 12582912.
std::uint32_t PositionUnits(double degrees) {
  const double units = std::round(degrees * 16777216.0 / 360.0);
  auto v = static_cast<std::int64_t>(units);
  // Reduced after rounding, because an angle just under 360 can round up to 16777216, which must
  // become 0 to fit 24 bits.
  v %= 16777216;
  if (v < 0) v += 16777216;
  return static_cast<std::uint32_t>(v);
}

std::vector<std::uint8_t> FixNibbles(const Fix& fix) {
  std::vector<std::uint8_t> n;
  n.reserve(64);
  const CivilTime t = FromEpoch(fix.time);
  AppendTwo(n, t.year >= 2000 ? t.year - 2000 : t.year - 1900);
  n.push_back(0);  // not used
  n.push_back(static_cast<std::uint8_t>(t.month));
  AppendTwo(n, t.day);
  AppendTwo(n, t.hour);
  AppendTwo(n, t.minute);
  AppendTwo(n, t.second);
  for (const double degrees : {fix.latitude, fix.longitude}) {
    const std::uint32_t v = PositionUnits(degrees);
    n.push_back(kFieldEnd);
    // The high part is at most 255, which fits three digits (1, 4, 3). Its fixed width shows where
    // it ends, so the low part can follow with no mark between them and vary in length.
    AppendDigits(n, v >> 16, 3);
    AppendDigits(n, v & 0xFFFF, 1);
  }
  for (const std::uint16_t value :
       {fix.elevation, fix.altitude, fix.vertEpe, fix.horzEpe, fix.statusFlag, fix.noise}) {
    // These values vary in length, so the mark before each one is what separates it from the last.
    n.push_back(kFieldEnd);
    AppendDigits(n, value, 1);
  }
  n.push_back(kRecordEnd);
  return n;
}

std::vector<std::uint8_t> FixRecord(const Fix& fix) { return PackNibbles(FixNibbles(fix)); }

std::vector<std::uint8_t> LogData(const std::vector<Fix>& fixes) {
  std::vector<std::uint8_t> data;
  data.reserve(fixes.size() * 30);
  for (const Fix& fix : fixes) {
    const auto record = FixRecord(fix);
    data.insert(data.end(), record.begin(), record.end());
  }
  return data;
}

// Divides by 23 rounding to nearest: 11 bytes give 0, 12 give 1. The cap is 14^5 - 1 = 537823, the
// largest value that fits the five digits DirectoryRecord writes.
std::uint32_t LengthValue(std::size_t dataSize) {
  const std::uint64_t value = (static_cast<std::uint64_t>(dataSize) + 11) / 23;
  constexpr std::uint64_t kMax = 14ull * 14 * 14 * 14 * 14 - 1;
  return static_cast<std::uint32_t>(value > kMax ? kMax : value);
}

std::vector<std::uint8_t> DirectoryRecord(const DirectoryEntry& entry) {
  std::vector<std::uint8_t> n;
  for (const std::int64_t when : {entry.start, entry.end}) {
    const CivilTime t = FromEpoch(when);
    AppendTwo(n, t.year % 100);
    AppendTwo(n, t.month);
    AppendTwo(n, t.day);
    AppendTwo(n, t.hour);
    AppendTwo(n, t.minute);
    AppendTwo(n, t.second);
    n.push_back(kFieldEnd);
  }
  AppendDigits(n, entry.lengthValue, 5);
  n.push_back(kRecordEnd);  // 32 nibbles: the end nibble is a low half
  return PackNibbles(n);
}

std::vector<std::uint8_t> Directory(const std::vector<DirectoryEntry>& entries) {
  std::vector<std::uint8_t> out;
  for (const DirectoryEntry& e : entries) {
    auto record = DirectoryRecord(e);
    // Filled up to the slot size so that entry k begins at k * kDirectorySlot.
    record.resize(kDirectorySlot, 0xFF);
    out.insert(out.end(), record.begin(), record.end());
  }
  return out;
}

// XOR of the command up to its first CR, so the result is the same with or without the line end.
std::uint8_t EchoCheck(std::string_view command) {
  std::uint8_t x = 0;
  for (const char c : command) {
    if (c == '\r') break;
    x = static_cast<std::uint8_t>(x ^ static_cast<std::uint8_t>(c));
  }
  return x;
}

std::vector<std::uint8_t> Frame(std::string_view command, const std::vector<std::uint8_t>& data) {
  // Data beyond the limit is cut off, and both the length byte and the data check cover just what
  // is sent.
  const std::size_t n = data.size() > kMaxFrameData ? kMaxFrameData : data.size();
  std::vector<std::uint8_t> out;
  out.reserve(n + 3);
  // The length counts the three leading bytes too: 6 data bytes give 9.
  out.push_back(static_cast<std::uint8_t>(n + 3));
  out.push_back(EchoCheck(command));
  out.push_back(XorOf(data.data(), n));
  out.insert(out.end(), data.begin(), data.begin() + static_cast<std::ptrdiff_t>(n));
  return out;
}

// The negated sum modulo 65536, so that data sum plus checksum comes to 0: a sum of 0x0123 gives
// 0xFEDD.
std::uint16_t BulkChecksum(const std::uint8_t* data, std::size_t n) {
  std::uint32_t sum = 0;
  for (std::size_t i = 0; i < n; ++i) sum += data[i];
  return static_cast<std::uint16_t>((0x10000u - (sum & 0xFFFFu)) & 0xFFFFu);
}

std::vector<std::uint8_t> BulkBlock(const std::uint8_t* data, std::size_t n) {
  std::vector<std::uint8_t> out(data, data + n);
  const std::uint16_t c = BulkChecksum(data, n);
  out.push_back(static_cast<std::uint8_t>(c >> 8));
  out.push_back(static_cast<std::uint8_t>(c & 0xFF));
  return out;
}

// Adds the data bytes and the trailing high-first checksum. Two zero bytes alone pass as an empty
// block; fewer than two bytes cannot hold a checksum and fail.
bool BulkBlockGood(const std::uint8_t* block, std::size_t n) {
  if (n < 2) return false;
  std::uint32_t sum = 0;
  for (std::size_t i = 0; i + 2 < n; ++i) sum += block[i];
  sum += static_cast<std::uint32_t>(block[n - 2]) << 8 | block[n - 1];
  return (sum & 0xFFFFu) == 0;
}

// Rounds up, so a partly filled last block counts, and size 0 needs no block.
std::size_t BulkBlockCount(std::size_t size) { return (size + kBulkBlock - 1) / kBulkBlock; }

// The size is sent in 24 bits, high byte first, so 16777215 is the largest it can express.
std::vector<std::uint8_t> BulkStartReply(int area, bool ok, std::uint32_t size) {
  return {static_cast<std::uint8_t>(area & 0xFF), static_cast<std::uint8_t>(ok ? 0 : 0xFF), 0,
          static_cast<std::uint8_t>(size >> 16 & 0xFF), static_cast<std::uint8_t>(size >> 8 & 0xFF),
          static_cast<std::uint8_t>(size & 0xFF)};
}

}  // namespace recsim
