// Log file header fields, serial numbers, base-36 codes and the two checks.
#include "common/logcheck.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <string>

#include "common/security.h"
#include "platform/files.h"

namespace common {
namespace {

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

std::int32_t ParseNumber(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && IsSpace(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  std::uint32_t value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    value = value * 10u + static_cast<std::uint32_t>(text[i] - '0');
  }
  if (negative) value = 0u - value;
  return static_cast<std::int32_t>(value);
}

// The open log file, closed on every way out.
class LogFile {
 public:
  explicit LogFile(std::string_view path) : file_(platform::OpenFile(path, "rb")) {}
  ~LogFile() {
    if (file_ != nullptr) std::fclose(file_);
  }
  LogFile(const LogFile&) = delete;
  LogFile& operator=(const LogFile&) = delete;
  bool IsOpen() const { return file_ != nullptr; }

  // Sets the position; false for an offset before the start.
  bool Seek(std::int64_t offset) {
    if (offset < 0 || offset > 0x7FFFFFFF) return false;
    return std::fseek(file_, static_cast<long>(offset), SEEK_SET) == 0;
  }
  std::size_t Read(std::uint8_t* dst, std::size_t n) { return n == 0 ? 0 : std::fread(dst, 1, n, file_); }

  // Reads n bytes at offset into dst; the bytes that the file does not
  // have are set to 0. True when all n were read.
  bool ReadAt(std::int64_t offset, std::uint8_t* dst, std::size_t n) {
    std::size_t got = Seek(offset) ? Read(dst, n) : 0;
    std::memset(dst + got, 0, n - got);
    return got == n;
  }

  // Passes the 'length' bytes at 'offset' to 'use' in pieces of at most
  // 'piece' bytes read into buffer. False when fewer could be read.
  template <typename Use>
  bool ReadSigned(std::int64_t offset, std::int32_t length, std::uint8_t* buffer, std::size_t piece,
                  Use use) {
    if (length <= 0) return true;
    if (!Seek(offset)) return false;
    auto left = static_cast<std::size_t>(length);
    while (left > 0) {
      const std::size_t got = Read(buffer, std::min(left, piece));
      if (got == 0) break;
      use(buffer, got);
      left -= got;
    }
    return left == 0;
  }

 private:
  std::FILE* file_;
};

// A header field as MAKE-VRN reads it: at most 'width' characters, blanks
// and tabs before a sign and up to 18 digits.
std::int64_t ConverterNumber(std::string_view field, std::size_t width) {
  field = field.substr(0, std::min(field.size(), width));
  std::size_t i = 0;
  while (i < field.size() && (field[i] == ' ' || field[i] == '\t')) ++i;
  bool negative = false;
  if (i < field.size() && (field[i] == '+' || field[i] == '-')) negative = field[i++] == '-';
  std::int64_t value = 0;
  for (int digits = 0; i < field.size() && field[i] >= '0' && field[i] <= '9' && digits < 18; ++i, ++digits)
    value = value * 10 + (field[i] - '0');
  return negative ? -value : value;
}

struct Header {
  char bibId[kHeaderBytes] = {};  // field 1
  bool sectionsSigned = false;    // SignedDataAreSections
  std::int32_t headerLength = 0;
  std::int32_t signatureLength = 0;
  std::int32_t flightSig = 0;
  std::int32_t confOffset = 0;
  std::int32_t confLength = 0;
  std::uint16_t firmware = 0;

  std::int64_t SignedStart() const {
    return static_cast<std::int64_t>(headerLength) + signatureLength;
  }
};

// Reads and splits the header, then the configuration block for the
// firmware version number. 1 when valid, -2 when not.
int ReadHeader(LogFile& file, std::uint8_t* buffer, std::size_t bufferSize, Header& header) {
  char* text = reinterpret_cast<char*>(buffer);
  file.ReadAt(0, buffer, kHeaderBytes);
  header.sectionsSigned = SignedDataAreSections(buffer, kHeaderBytes);
  char* fields[kHeaderMaxFields + 1] = {};
  const int count = SplitFields(text, fields, kHeaderSpec, kHeaderMinFields, kHeaderMaxFields);
  const std::size_t idLength = std::strlen(fields[1]);
  if (count < kHeaderValidFields || (idLength != 4 && idLength != 7)) return -2;
  std::memcpy(header.bibId, fields[1], idLength + 1);
  header.headerLength = HeaderNumber(HeaderField(fields, count, 8));
  header.signatureLength = HeaderNumber(HeaderField(fields, count, 9));
  header.flightSig = HeaderNumber(HeaderField(fields, count, 11));
  header.confOffset = HeaderNumber(HeaderField(fields, count, 12));
  header.confLength = HeaderNumber(HeaderField(fields, count, 13));

  // The configuration block, as much of it as the buffer holds.
  const std::size_t want =
      header.confLength > 0 ? std::min(static_cast<std::size_t>(header.confLength), bufferSize) : 0;
  std::size_t got = file.Seek(header.confOffset) ? file.Read(buffer, want) : 0;
  const std::uint8_t hi = got > 92 ? buffer[92] : 0;
  const std::uint8_t lo = got > 93 ? buffer[93] : 0;
  header.firmware = static_cast<std::uint16_t>(hi << 8 | lo);
  return 1;
}

}  // namespace

std::int16_t SplitFields(char* text, char** fields, const char* spec, int minfields, int maxfields) {
  const std::size_t specLength = std::strlen(spec);
  if (specLength > 1) {
    const std::int32_t limit = ParseNumber(spec + 1);
    if (limit > 0) {
      const auto cut = static_cast<std::size_t>(limit - 1);
      if (strnlen(text, cut) == cut) text[cut] = '\0';
    }
    const char end = spec[specLength - 1];
    const bool alnum = (end >= '0' && end <= '9') || (end >= 'A' && end <= 'Z') || (end >= 'a' && end <= 'z');
    if (!alnum) {
      if (char* bar = std::strchr(text, end)) *bar = '\0';
    }
  }
  const char separator = spec[0];
  const std::size_t length = std::strlen(text);
  int count = 1;
  fields[1] = text;
  if (separator != '\0') {
    for (std::size_t i = 0; i < length; ++i) {
      if (text[i] != separator) continue;
      text[i] = '\0';
      if (count < maxfields) fields[++count] = text + i + 1;
    }
  }
  for (int n = count + 1; n <= minfields; ++n) fields[n] = text + length;
  return static_cast<std::int16_t>(count);
}

std::int32_t HeaderNumber(const char* field) { return ParseNumber(field); }

bool SignedDataAreSections(const std::uint8_t* header, std::size_t size) {
  char text[kHeaderBytes + 1] = {};
  size = std::min(size, kHeaderBytes);
  std::memcpy(text, header, size);
  // The split keeps kHeaderBytes - 1 characters: the header must end
  // within them, or MAKE-VRN would read fields that the checks do not see.
  const std::size_t kept = std::min(size, kHeaderBytes - 1);
  bool ends = false;
  for (std::size_t i = 0; i < kept && !ends; ++i) ends = text[i] == '|' || text[i] == '\0';
  if (!ends) return false;
  char* fields[kHeaderMaxFields + 1] = {};
  const int count = SplitFields(text, fields, kHeaderSpec, kHeaderMinFields, kHeaderMaxFields);
  if (count < kHeaderValidFields) return false;
  auto field = [&](int n) { return std::string_view(HeaderField(fields, count, n)); };
  // Fields 8 to 12 as MAKE-VRN keeps them (32-bit), 13 and 14 (16-bit).
  auto wide = [&](int n) { return static_cast<std::int64_t>(static_cast<std::int32_t>(ConverterNumber(field(n), 12))); };
  auto narrow = [&](int n) { return static_cast<std::int64_t>(static_cast<std::uint16_t>(ConverterNumber(field(n), 13))); };
  const std::int64_t headerLength = wide(8), signatureLength = wide(9), logLength = wide(10);
  const std::int64_t flightSig = wide(11), confOffset = wide(12);
  const std::int64_t confLength = narrow(13), declLength = narrow(14);
  // The checks' own reading must give the same numbers.
  for (const auto& [n, value] : {std::pair<int, std::int64_t>{8, headerLength}, {9, signatureLength},
                                 {11, flightSig}, {12, confOffset}}) {
    if (HeaderNumber(fields[n]) != value) return false;
  }
  return headerLength >= 0 && signatureLength >= 0 && logLength >= 0 &&
         confOffset == headerLength + signatureLength + logLength &&
         flightSig == logLength + confLength + declLength;
}

const char* HeaderField(char* const* fields, int count, int n) {
  return n >= 1 && n <= count ? fields[n] : "";
}

std::int16_t LogDataCheck(std::string_view path, std::uint8_t* buffer, std::size_t bufferSize) {
  if (bufferSize < kWorkBufferMin) return -1;
  Header header;
  {
    LogFile file(path);
    if (!file.IsOpen()) return -1;
    const int valid = ReadHeader(file, buffer, bufferSize, header);
    if (valid != 1) return static_cast<std::int16_t>(valid);
    if (header.firmware >= 11) {
      bool complete = file.ReadAt(header.headerLength, buffer, 64);
      const auto stored = static_cast<std::uint16_t>(buffer[32] << 8 | buffer[33]);
      std::uint16_t sum = 0;
      complete &= file.ReadSigned(header.SignedStart(), header.flightSig, buffer, kWorkBufferMin,
                                  [&](const std::uint8_t* data, std::size_t n) { sum = DataSum(data, n, sum); });
      return complete && sum == stored ? 1 : 0;
    }
  }
  // Older firmware keeps no data sum: the security check stands for it.
  return LogSecurityCheck(path, buffer, bufferSize);
}

std::int16_t LogSecurityCheck(std::string_view path, std::uint8_t* buffer, std::size_t bufferSize) {
  if (bufferSize < kWorkBufferMin) return -1;
  LogFile file(path);
  if (!file.IsOpen()) return -1;
  Header header;
  const int valid = ReadHeader(file, buffer, bufferSize, header);
  if (valid != 1) return static_cast<std::int16_t>(valid);

  std::uint16_t serial = 0;
  if (std::strlen(header.bibId) == 7 && std::strncmp(header.bibId, "ZOR", 3) == 0) {
    serial = static_cast<std::uint16_t>(HeaderNumber(header.bibId + 3));
  } else {
    serial = RecorderSerial(header.bibId, path);
  }
  CheckBlock check(serial, CheckTableHalf(header.firmware));
  bool complete = file.ReadSigned(header.SignedStart(), header.flightSig, buffer, kWorkBufferMin,
                                  [&](const std::uint8_t* data, std::size_t n) { check.Fold(data, n); });
  const auto block = check.Finish();
  complete &= file.ReadAt(header.headerLength, buffer, 64);
  return complete && header.sectionsSigned && std::equal(block.begin(), block.end(), buffer) ? 1 : 0;
}

std::uint16_t RecorderSerial(std::string_view idText, std::string_view path) {
  std::uint16_t fromName = 0;
  const std::size_t dot = path.rfind('.');
  if (dot != std::string_view::npos && dot >= 2) {
    // The three characters before the flight number (fewer when the name
    // is that short).
    const std::size_t end = dot - 1;
    const std::size_t start = end >= 3 ? end - 3 : 0;
    fromName = Base36Value(path.substr(start, end - start));
  }
  const std::int32_t number = idText.empty() ? 0 : ParseNumber(idText.substr(1));
  if (number != 0 && number == fromName) return static_cast<std::uint16_t>(number);
  return Base36Value(idText);
}

std::uint16_t Base36Value(std::string_view text) {
  if (text.size() > 3) text = text.substr(text.size() - 3);
  std::uint16_t value = 0;
  std::uint16_t weight = 1;
  for (std::size_t i = text.size(); i-- > 0;) {
    const auto code = static_cast<unsigned char>(text[i]);
    const unsigned digit = code < 65 ? code - 48u : code - 55u;
    value = static_cast<std::uint16_t>(value + digit * weight);
    weight = static_cast<std::uint16_t>(weight * 36u);
  }
  return value;
}

std::int16_t FormatBase36(char* dst, std::uint16_t value) {
  unsigned v = value;
  for (int i = 2; i >= 0; --i) {
    const unsigned digit = v % 36;
    dst[i] = static_cast<char>(digit < 10 ? 48 + digit : 55 + digit);
    v /= 36;
  }
  dst[3] = '\0';
  return 1;
}

}  // namespace common
