// The two log checks, serial numbers and base-36 codes.
#include "common/logcheck.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "common/headertexts.h"
#include "common/security.h"
#include "logformat/decimal.h"
#include "logformat/igcdate.h"
#include "logformat/reader.h"

namespace common {
namespace {

using logformat::ByteReader;

// The header as both checks read it.
struct CheckedHeader {
  // One byte longer than the header and zeroed, so the identifier copied in stays terminated for
  // the strlen in SecurityCheck.
  std::array<char, logformat::kHeaderBytes + 1> bibId{};
  logformat::Layout layout;
  // This and textsBound are only recorded by ReadHeader; SecurityCheck is where they count towards
  // the result.
  bool sectionsSigned = false;
  bool textsBound = false;  // the pilot and aircraft are those of the configuration
  std::uint16_t firmware = 0;
};

// Reads and splits the header (split in place in the buffer as well),
// then as much of the configuration block as the buffer holds for the
// firmware version number. False when it is not a valid log file.
bool ReadHeader(ByteReader& file, std::span<std::uint8_t> buffer, CheckedHeader& header) {
  const std::span<std::uint8_t> head = buffer.first(logformat::kHeaderBytes);
  // A short read is not tested here: split.Valid() rejects a broken header, and later reads notice
  // missing data.
  file.ReadFull(0, head);
  // Has to look at the header before SplitFields below changes the same bytes in place.
  header.sectionsSigned = logformat::SignedDataAreSections(head);
  // The untouched copy is for HeaderIsFull, which needs the bar where the file has it; by then the
  // buffer has been split and overwritten by the configuration.
  std::array<std::uint8_t, logformat::kHeaderBytes> raw{};
  std::copy(head.begin(), head.end(), raw.begin());
  const logformat::SplitHeader split(head);
  char* fields[logformat::kHeaderMaxFields + 1] = {};
  // The pointers are not used further. The call is made for its effect on the buffer, which holds
  // the split text when the next line returns false.
  logformat::SplitFields(reinterpret_cast<char*>(buffer.data()), fields, logformat::kHeaderSeparators,
                         logformat::kHeaderMinFields, logformat::kHeaderMaxFields);
  if (!split.Valid()) return false;
  const std::string_view id = split.Text(logformat::field::kBibID);
  std::memcpy(header.bibId.data(), id.data(), id.size());
  header.layout = logformat::ChecksLayout(split);

  const logformat::Place conf = logformat::Locate(header.layout, logformat::Section::Configuration);
  // The sign is tested before the cast, since a negative length would become a huge unsigned one.
  const std::size_t want = conf.length > 0 ? std::min(static_cast<std::size_t>(conf.length), buffer.size()) : 0;
  const std::size_t got = file.ReadAt(conf.offset, buffer.first(want));
  // Only the bytes really read are passed on, here and to the header texts below, so header text
  // left further along in the buffer is not taken for configuration.
  header.firmware = logformat::FirmwareVersion(buffer.first(got));
  header.textsBound = HeaderTextsMatch(HeaderTextsOfConfiguration(buffer.data(), got),
                                       split.Text(logformat::field::kPilotName),
                                       split.Text(logformat::field::kAircraftID),
                                       HeaderIsFull(raw, header.layout.headerLength));
  return true;
}

// Hands the signed data to use in order, and leaves in the work buffer
// what reading them in pieces of kWorkBufferMin bytes would leave there.
// True when all of them were there.
template <typename Use>
bool ScanSigned(ByteReader& file, const logformat::Layout& layout, std::span<std::uint8_t> buffer, Use use) {
  const logformat::Place data = logformat::SignedData(layout);
  std::int64_t at = 0;
  const std::int64_t handed = file.Scan(data.offset, data.length, [&](const std::uint8_t* bytes, std::size_t n) {
    use(bytes, n);
    for (std::size_t k = 0; k < n;) {
      // The buffer is filled as a ring of kWorkBufferMin bytes, whatever piece sizes Scan
      // delivers. At position 1000 the slot is 488, so at most 24 bytes are copied before the next
      // run starts at slot 0. A short last piece leaves the tail of the one before behind it.
      const auto slot = static_cast<std::size_t>(at % static_cast<std::int64_t>(kWorkBufferMin));
      const std::size_t run = std::min(n - k, kWorkBufferMin - slot);
      std::memcpy(buffer.data() + slot, bytes + k, run);
      k += run;
      at += static_cast<std::int64_t>(run);
    }
  });
  return handed >= data.length;
}

// Finds the serial, folds the signed data into a check block seeded with it, and compares the
// result with the block stored in the file. The verdict also needs the two findings ReadHeader
// left in the header.
CheckResult SecurityCheck(ByteReader& file, const CheckedHeader& header, std::string_view path,
                          std::span<std::uint8_t> buffer) {
  const char* id = header.bibId.data();
  std::uint16_t serial = 0;
  if (std::strlen(id) == logformat::kLongBibIDLength &&
      std::string_view(id).starts_with(logformat::kLongBibIDPrefix)) {
    // The digits after the prefix are the serial in decimal, cut to 16 bits: 70000 would become
    // 4464.
    serial = static_cast<std::uint16_t>(HeaderNumber(id + logformat::kLongBibIDPrefix.size()));
  } else {
    serial = RecorderSerial(id, path);
  }
  CheckBlock check(serial, CheckTableHalf(header.firmware));
  bool complete = ScanSigned(file, header.layout, buffer,
                             [&](const std::uint8_t* data, std::size_t n) { check.Fold(data, n); });
  const auto block = check.Finish();
  const std::span<std::uint8_t> security = buffer.first(logformat::kSecurityBlockLength);
  // Read after the scan, which overwrites the front of the buffer; the caller is to find the
  // security block there on return. "&=" does not short-circuit, so the block is read even when
  // signed data were missing.
  complete &= file.ReadFull(header.layout.headerLength, security);
  const bool same = std::equal(block.begin(), block.end(), security.begin() + logformat::kCheckBlockOffset);
  return complete && header.sectionsSigned && header.textsBound && same ? CheckResult::Pass : CheckResult::Fail;
}

}  // namespace

std::int32_t HeaderNumber(const char* field) {
  return static_cast<std::int32_t>(logformat::ReadDecimal(field, logformat::DecimalRule::Checks));
}

std::int16_t CheckResultCode(CheckResult result) {
  switch (result) {
    case CheckResult::Pass:
      return 1;
    case CheckResult::Fail:
      return 0;
    case CheckResult::CannotOpen:
      return -1;
    case CheckResult::NotALogFile:
      return -2;
  }
  // Reached only by a value that is none of the enumerators.
  return 0;
}

CheckResult CheckLogData(std::string_view path, std::span<std::uint8_t> buffer) {
  // This cache lasts for one call. To share folder listings between files, use the overload that
  // takes one.
  platform::FolderCache folders;
  return CheckLogData(folders, path, buffer);
}

CheckResult CheckLogData(platform::FolderCache& folders, std::string_view path, std::span<std::uint8_t> buffer) {
  // Tested before the file is opened and before anything is written, so the buffer keeps its
  // content on CannotOpen.
  if (buffer.size() < kWorkBufferMin) return CheckResult::CannotOpen;
  ByteReader file;
  if (!file.Open(folders, path)) return CheckResult::CannotOpen;
  CheckedHeader header;
  if (!ReadHeader(file, buffer, header)) return CheckResult::NotALogFile;
  // Older firmware keeps no data sum: the security check stands for it.
  if (header.firmware < 11) return SecurityCheck(file, header, path, buffer);

  const std::span<std::uint8_t, logformat::kSecurityBlockLength> security =
      buffer.first<logformat::kSecurityBlockLength>();
  bool complete = file.ReadFull(header.layout.headerLength, security);
  // The stored sum has to be taken before ScanSigned, which reuses these bytes; SecurityCheck
  // reads the block afterwards instead. This order leaves the last signed data in the buffer.
  const std::uint16_t stored = logformat::StoredDataSum(security);
  std::uint16_t sum = 0;
  complete &= ScanSigned(file, header.layout, buffer,
                         [&](const std::uint8_t* data, std::size_t n) { sum = DataSum(data, n, sum); });
  return complete && sum == stored ? CheckResult::Pass : CheckResult::Fail;
}

CheckResult CheckLogSecurity(std::string_view path, std::span<std::uint8_t> buffer) {
  platform::FolderCache folders;
  return CheckLogSecurity(folders, path, buffer);
}

CheckResult CheckLogSecurity(platform::FolderCache& folders, std::string_view path, std::span<std::uint8_t> buffer) {
  if (buffer.size() < kWorkBufferMin) return CheckResult::CannotOpen;
  ByteReader file;
  if (!file.Open(folders, path)) return CheckResult::CannotOpen;
  CheckedHeader header;
  if (!ReadHeader(file, buffer, header)) return CheckResult::NotALogFile;
  return SecurityCheck(file, header, path, buffer);
}

std::int16_t LogDataCheck(std::string_view path, std::uint8_t* buffer, std::size_t bufferSize) {
  // bufferSize has to be the real size of the buffer; one below kWorkBufferMin gives -1.
  return CheckResultCode(CheckLogData(path, std::span(buffer, bufferSize)));
}

std::int16_t LogSecurityCheck(std::string_view path, std::uint8_t* buffer, std::size_t bufferSize) {
  return CheckResultCode(CheckLogSecurity(path, std::span(buffer, bufferSize)));
}

// An identifier such as "Q123" can be read as decimal 123 or as base 36, 1371. The file name
// decides: if its three characters are "03F", also 123, the decimal reading holds; otherwise the
// base-36 one is returned.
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
  const std::int64_t number =
      idText.empty() ? 0 : logformat::ReadDecimal(idText.substr(1), logformat::DecimalRule::Checks);
  // Zero stands for no number and no usable name, so two zeros do not count as agreement.
  if (number != 0 && number == fromName) return static_cast<std::uint16_t>(number);
  return Base36Value(idText);
}

// Works from the last character with weights 1, 36 and 1296: "13J" is 19 + 3 x 36 + 1296 = 1423.
// Digits and capital letters are expected; other characters are not rejected but give other
// values. The largest code, "ZZZ", is 46655 and fits 16 bits.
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

// Fills from the right: 1423 leaves 19 (J), then 3, then 1, giving "13J". Values above 46655 lose
// their top digit, so 46656 gives "000".
std::int16_t FormatBase36(char* dst, std::uint16_t value) {
  unsigned v = value;
  for (int i = 2; i >= 0; --i) {
    dst[i] = logformat::Base36Digit(static_cast<int>(v % 36));
    v /= 36;
  }
  dst[3] = '\0';
  return 1;
}

}  // namespace common
