// The recorder's byte encodings (see encode.h).
#include "recorder-sim/encode.h"

#include <cmath>

namespace recsim {

namespace {

// Days since 1970-01-01 of a proleptic Gregorian date.
std::int64_t DaysFromCivil(int y, int m, int d) {
  y -= m <= 2 ? 1 : 0;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const std::int64_t yoe = y - era * 400;
  const std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

void AppendDigits(std::vector<std::uint8_t>& out, std::uint32_t value, int minDigits) {
  const auto digits = Base14Digits(value, minDigits);
  out.insert(out.end(), digits.begin(), digits.end());
}

void AppendTwo(std::vector<std::uint8_t>& out, int value) {
  const auto v = static_cast<std::uint32_t>(value < 0 ? 0 : value) % 196;
  AppendDigits(out, v, 2);
}

}  // namespace

std::int64_t ToEpoch(const CivilTime& t) {
  return DaysFromCivil(t.year, t.month, t.day) * 86400 + t.hour * 3600 + t.minute * 60 + t.second;
}

CivilTime FromEpoch(std::int64_t seconds) {
  std::int64_t days = seconds / 86400;
  std::int64_t rest = seconds % 86400;
  if (rest < 0) {
    rest += 86400;
    --days;
  }
  const std::int64_t z = days + 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const std::int64_t doe = z - era * 146097;
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::int64_t mp = (5 * doy + 2) / 153;
  CivilTime t;
  t.day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  t.month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  t.year = static_cast<int>(yoe + era * 400 + (t.month <= 2 ? 1 : 0));
  t.hour = static_cast<int>(rest / 3600);
  t.minute = static_cast<int>(rest / 60 % 60);
  t.second = static_cast<int>(rest % 60);
  return t;
}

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
    const std::uint8_t low = i + 1 < nibbles.size() ? nibbles[i + 1] : kRecordEnd;
    bytes.push_back(static_cast<std::uint8_t>((nibbles[i] & 0xF) << 4 | (low & 0xF)));
  }
  return bytes;
}

std::uint16_t AltitudeCode(int metres) {
  const int code = metres + 1000;
  if (code < 0) return 0;
  if (code > 65535) return 65535;
  return static_cast<std::uint16_t>(code);
}

std::uint32_t PositionUnits(double degrees) {
  const double units = std::round(degrees * 16777216.0 / 360.0);
  auto v = static_cast<std::int64_t>(units);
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
    AppendDigits(n, v >> 16, 3);
    AppendDigits(n, v & 0xFFFF, 1);
  }
  for (const std::uint16_t value :
       {fix.elevation, fix.altitude, fix.vertEpe, fix.horzEpe, fix.statusFlag, fix.noise}) {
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
    record.resize(kDirectorySlot, 0xFF);
    out.insert(out.end(), record.begin(), record.end());
  }
  return out;
}

std::uint8_t XorOf(const std::uint8_t* data, std::size_t n) {
  std::uint8_t x = 0;
  for (std::size_t i = 0; i < n; ++i) x = static_cast<std::uint8_t>(x ^ data[i]);
  return x;
}

std::uint8_t EchoCheck(std::string_view command) {
  std::uint8_t x = 0;
  for (const char c : command) {
    if (c == '\r') break;
    x = static_cast<std::uint8_t>(x ^ static_cast<std::uint8_t>(c));
  }
  return x;
}

std::vector<std::uint8_t> Frame(std::string_view command, const std::vector<std::uint8_t>& data) {
  const std::size_t n = data.size() > kMaxFrameData ? kMaxFrameData : data.size();
  std::vector<std::uint8_t> out;
  out.reserve(n + 3);
  out.push_back(static_cast<std::uint8_t>(n + 3));
  out.push_back(EchoCheck(command));
  out.push_back(XorOf(data.data(), n));
  out.insert(out.end(), data.begin(), data.begin() + static_cast<std::ptrdiff_t>(n));
  return out;
}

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

bool BulkBlockGood(const std::uint8_t* block, std::size_t n) {
  if (n < 2) return false;
  std::uint32_t sum = 0;
  for (std::size_t i = 0; i + 2 < n; ++i) sum += block[i];
  sum += static_cast<std::uint32_t>(block[n - 2]) << 8 | block[n - 1];
  return (sum & 0xFFFFu) == 0;
}

std::size_t BulkBlockCount(std::size_t size) { return (size + kBulkBlock - 1) / kBulkBlock; }

std::vector<std::uint8_t> BulkStartReply(int area, bool ok, std::uint32_t size) {
  return {static_cast<std::uint8_t>(area & 0xFF), static_cast<std::uint8_t>(ok ? 0 : 0xFF), 0,
          static_cast<std::uint8_t>(size >> 16 & 0xFF), static_cast<std::uint8_t>(size >> 8 & 0xFF),
          static_cast<std::uint8_t>(size & 0xFF)};
}

std::string Escape(std::string_view bytes) {
  static const char* const kHex = "0123456789abcdef";
  std::string out;
  for (const char ch : bytes) {
    const auto c = static_cast<unsigned char>(ch);
    if (c == '\r') {
      out += "\\r";
    } else if (c >= 0x20 && c <= 0x7E) {
      out += static_cast<char>(c);
    } else {
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    }
  }
  return out;
}

std::string Unescape(std::string_view text) {
  std::string out;
  auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\' || i + 1 >= text.size()) {
      out += text[i];
      continue;
    }
    const char k = text[i + 1];
    if (k == 'r') {
      out += '\r';
      ++i;
    } else if (k == 'n') {
      out += '\n';
      ++i;
    } else if (k == '\\') {
      out += '\\';
      ++i;
    } else if (k == 'x' && i + 3 < text.size() && hex(text[i + 2]) >= 0 && hex(text[i + 3]) >= 0) {
      out += static_cast<char>(hex(text[i + 2]) * 16 + hex(text[i + 3]));
      i += 3;
    } else {
      out += text[i];
    }
  }
  return out;
}

}  // namespace recsim
