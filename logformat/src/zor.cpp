// The layout of a log file: blocks, sections and the header's fields.
#include "logformat/zor.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "logformat/decimal.h"

namespace logformat {

std::uint16_t StoredDataSum(std::span<const std::uint8_t, kSecurityBlockLength> block) {
  // The high byte comes first: 0x12 followed by 0x34 gives 0x1234.
  return static_cast<std::uint16_t>(block[kDataSumOffset] << 8 | block[kDataSumOffset + 1]);
}

// A configuration too short for either byte reads that byte as 0 instead of going past the end.
std::uint16_t FirmwareVersion(std::span<const std::uint8_t> configuration) {
  const std::uint8_t hi = configuration.size() > kFirmwareOffset ? configuration[kFirmwareOffset] : 0;
  const std::uint8_t lo = configuration.size() > kFirmwareOffset + 1 ? configuration[kFirmwareOffset + 1] : 0;
  return static_cast<std::uint16_t>(hi << 8 | lo);
}

// Header, security and log are placed from the start of the file, while the other sections follow
// one another from confOffset. The places are plain sums of the layout's numbers and are not
// compared with a file size here.
Place Locate(const Layout& l, Section section) {
  const std::int64_t declaration = l.confOffset + l.confLength;
  const std::int64_t status = declaration + l.declLength;
  const std::int64_t auxiliary = status + l.statLength;
  switch (section) {
    case Section::Header:
      return {0, l.headerLength};
    case Section::Security:
      return {l.headerLength, l.signatureLength};
    case Section::Log:
      return {l.headerLength + l.signatureLength, l.flightLogLength};
    case Section::Configuration:
      return {l.confOffset, l.confLength};
    case Section::Declaration:
      return {declaration, l.declLength};
    case Section::Status:
      return {status, l.statLength};
    case Section::Auxiliary:
      return {auxiliary, l.auxLength};
    case Section::Navpoints:
      // The table's length is kept to 16 bits: 300 entries of 300 bytes make 90000, which becomes
      // 24464. Flight::Read cuts its product the same way.
      return {auxiliary + l.auxLength, static_cast<std::uint16_t>(l.navpointLength * l.navpointCount)};
  }
  return {};
}

// Starts where the log section starts, but its length is a header field of its own and may reach
// beyond the log.
Place SignedData(const Layout& l) { return {l.headerLength + l.signatureLength, l.flightSig}; }

// Splits text in place, so the pointers in fields live only as long as text. Numbering starts at
// 1, and fields needs room for index max(minfields, maxfields). The result counts the fields
// found, without the padding.
std::int16_t SplitFields(char* text, char** fields, const char* separators, int minfields, int maxfields) {
  const std::size_t setLength = std::strlen(separators);
  if (setLength > 1) {
    // After the separator itself, the string may carry a length limit and an end character. With
    // ",10;" the text is cut to 9 characters, then at the first ';', and split at commas. A letter
    // or digit in last place is not taken as an end character.
    const std::int64_t limit = ReadDecimal(separators + 1, DecimalRule::Checks);
    if (limit > 0) {
      const auto cut = static_cast<std::size_t>(limit - 1);
      if (strnlen(text, cut) == cut) text[cut] = '\0';
    }
    const char end = separators[setLength - 1];
    const bool alnum = (end >= '0' && end <= '9') || (end >= 'A' && end <= 'Z') || (end >= 'a' && end <= 'z');
    if (!alnum) {
      if (char* bar = std::strchr(text, end)) *bar = '\0';
    }
  }
  const char separator = separators[0];
  // Measured after the cuts but before separators become NULs; a strlen taken later would stop at
  // the first field.
  const std::size_t length = std::strlen(text);
  int count = 1;
  fields[1] = text;
  if (separator != '\0') {
    for (std::size_t i = 0; i < length; ++i) {
      if (text[i] != separator) continue;
      text[i] = '\0';
      // Separators beyond maxfields are still turned into NULs, so the last field ends at its own
      // separator and the remaining text is dropped.
      if (count < maxfields) fields[++count] = text + i + 1;
    }
  }
  // Missing fields point at the final NUL and read as empty strings.
  for (int n = count + 1; n <= minfields; ++n) fields[n] = text + length;
  return static_cast<std::int16_t>(count);
}

const char* HeaderField(char* const* fields, int count, int n) {
  return n >= 1 && n <= count ? fields[n] : "";
}

SplitHeader::SplitHeader(std::span<const std::uint8_t> bytes) {
  const std::size_t size = std::min(bytes.size(), kHeaderBytes);
  std::memcpy(text_.data(), bytes.data(), size);
  char* fields[kHeaderMaxFields + 1] = {};
  count_ = SplitFields(text_.data(), fields, kHeaderSeparators, kHeaderMinFields, kHeaderMaxFields);
  // Fields are kept as offsets into text_, one byte each, so a field must start below 256.
  for (int n = 1; n <= count_; ++n) start_[n] = static_cast<std::uint8_t>(fields[n] - text_.data());
}

bool SplitHeader::Valid() const {
  const std::size_t id = Text(field::kBibID).size();
  return count_ >= kHeaderValidFields && (id == kShortBibIDLength || id == kLongBibIDLength);
}

// The view ends at the NUL that SplitFields wrote and is valid only while this object's text is. A
// field that is absent gives an empty view, which Number() reads as 0.
std::string_view SplitHeader::Text(int n) const {
  if (n < 1 || n > count_) return {};
  return std::string_view(text_.data() + start_[n]);
}

std::int32_t SplitHeader::Number(int n) const {
  return static_cast<std::int32_t>(ReadDecimal(Text(n), DecimalRule::Checks));
}

Layout ChecksLayout(const SplitHeader& h) {
  Layout l;
  l.headerLength = h.Number(field::kHeaderLength);
  l.signatureLength = h.Number(field::kSignatureLength);
  l.flightLogLength = h.Number(field::kFlightLogLength);
  l.flightSig = h.Number(field::kFlightSig);
  l.confOffset = h.Number(field::kConfOffset);
  l.confLength = h.Number(field::kConfLength);
  l.declLength = h.Number(field::kDeclLength);
  l.statLength = h.Number(field::kStatLength);
  l.navpointLength = h.Number(field::kNavpointLength);
  l.navpointCount = h.Number(field::kNavpointCount);
  l.auxLength = h.Number(field::kAuxLength);
  return l;
}

Layout VerifierLayout(const SplitHeader& h) {
  Layout l = ChecksLayout(h);
  // These two lengths are narrowed to signed 16 bits, so 40000 becomes -25536; the other numbers
  // stay as ChecksLayout read them.
  l.confLength = static_cast<std::int16_t>(l.confLength);
  l.statLength = static_cast<std::int16_t>(l.statLength);
  return l;
}

// Finds field n, counted from 1, without changing the text. The search does not cross kHeaderEnd,
// so a field beyond it comes back empty.
std::string_view HeaderFieldText(std::string_view text, int n) {
  std::size_t pos = 0;
  for (int k = 1; k < n; ++k) {
    std::size_t next = std::string_view::npos;
    for (std::size_t i = pos; i < text.size(); ++i) {
      if (text[i] == kHeaderEnd) break;
      if (text[i] == kFieldSeparator) {
        next = i;
        break;
      }
    }
    if (next == std::string_view::npos) return {};
    pos = next + 1;
  }
  std::size_t end = pos;
  while (end < text.size() && text[end] != kFieldSeparator && text[end] != kHeaderEnd) ++end;
  return text.substr(pos, end - pos);
}

std::size_t ConverterFieldWidth(int n) {
  if (n == field::kPilotName) return 24;
  return n >= field::kConfLength ? 13 : 12;
}

std::int64_t ConverterNumber(std::string_view text, int n) {
  const std::string_view f = HeaderFieldText(text, n);
  // The field is cut to its width before it is read, so leading blanks and the sign use up room: a
  // 12-wide field of 14 digits gives the number of its first 12.
  const std::int64_t value = ReadDecimal(f.substr(0, std::min(f.size(), ConverterFieldWidth(n))), DecimalRule::Converter);
  switch (n) {
    case field::kSite:
    case field::kClass:
    case field::kTimezone:
      return static_cast<std::int16_t>(value);
    case field::kNavpointCount: {
      const auto count = static_cast<std::uint16_t>(value);
      // The wrap to 16 bits comes before the limit, so 65537 is judged as 1. A count above the
      // limit becomes 0, meaning no navpoints.
      return count > kNavpointCountMax ? 0 : count;
    }
    default:
      // From kConfLength on, numbers are unsigned 16-bit, so "-1" gives 65535 here where
      // SplitHeader::Number() gives -1. Earlier fields wrap to signed 32 bits.
      return n >= field::kConfLength ? static_cast<std::int64_t>(static_cast<std::uint16_t>(value))
                                     : static_cast<std::int64_t>(static_cast<std::int32_t>(value));
  }
}

Layout ConverterLayout(std::string_view text) {
  Layout l;
  l.headerLength = ConverterNumber(text, field::kHeaderLength);
  l.signatureLength = ConverterNumber(text, field::kSignatureLength);
  l.flightLogLength = ConverterNumber(text, field::kFlightLogLength);
  l.flightSig = ConverterNumber(text, field::kFlightSig);
  l.confOffset = ConverterNumber(text, field::kConfOffset);
  l.confLength = ConverterNumber(text, field::kConfLength);
  l.declLength = ConverterNumber(text, field::kDeclLength);
  l.statLength = ConverterNumber(text, field::kStatLength);
  l.navpointLength = ConverterNumber(text, field::kNavpointLength);
  l.navpointCount = ConverterNumber(text, field::kNavpointCount);
  l.auxLength = ConverterNumber(text, field::kAuxLength);
  return l;
}

// True when the signed data are exactly log, configuration and declaration, lying one after
// another, and both readers agree on the numbers compared below. For header 200, signature 50, log
// 1000, configuration 100 and declaration 60, confOffset must be 1250 and flightSig 1160.
bool SignedDataAreSections(std::span<const std::uint8_t> header) {
  const std::size_t size = std::min(header.size(), kHeaderBytes);
  // The split keeps kHeaderBytes - 1 characters: the header must end
  // within them, or MAKE-VRN would read fields that the checks do not see.
  const std::size_t kept = std::min(size, kHeaderBytes - 1);
  std::size_t end = kept;
  for (std::size_t i = 0; i < kept; ++i) {
    if (header[i] == kHeaderEnd || header[i] == 0) {
      end = i;
      break;
    }
  }
  if (end == kept) return false;
  // SplitHeader works on its own copy, so the separators in header are still there for
  // ConverterNumber below.
  const SplitHeader split(header.first(size));
  if (split.Count() < kHeaderValidFields) return false;
  const std::string_view text(reinterpret_cast<const char*>(header.data()), end);
  const std::int64_t headerLength = ConverterNumber(text, field::kHeaderLength);
  const std::int64_t signatureLength = ConverterNumber(text, field::kSignatureLength);
  const std::int64_t logLength = ConverterNumber(text, field::kFlightLogLength);
  const std::int64_t flightSig = ConverterNumber(text, field::kFlightSig);
  const std::int64_t confOffset = ConverterNumber(text, field::kConfOffset);
  const std::int64_t confLength = ConverterNumber(text, field::kConfLength);
  const std::int64_t declLength = ConverterNumber(text, field::kDeclLength);
  // The checks' own reading must give the same numbers.
  for (const auto& [n, value] : {std::pair<int, std::int64_t>{field::kHeaderLength, headerLength},
                                 {field::kSignatureLength, signatureLength},
                                 {field::kFlightSig, flightSig},
                                 {field::kConfOffset, confOffset}}) {
    if (split.Number(n) != value) return false;
  }
  // confLength and declLength need no sign test, because ConverterNumber returns them as unsigned
  // 16-bit values.
  return headerLength >= 0 && signatureLength >= 0 && logLength >= 0 &&
         confOffset == headerLength + signatureLength + logLength &&
         flightSig == logLength + confLength + declLength;
}

}  // namespace logformat
