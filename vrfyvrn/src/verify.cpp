// VRFY-VRN: the report on one log file and its own form of the two checks.
#include "vrfyvrn/verify.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

#include "common/common.h"
#include "platform/console.h"
#include "platform/files.h"

namespace vrfyvrn {
namespace {

const std::string kRule = std::string(79, '-') + "\n";

std::string Number(long long value) { return std::to_string(value); }

// Reads n bytes at offset; what the log does not have reads as 0. True
// when all n bytes were there.
bool ReadFull(LogSource& log, std::int64_t offset, std::uint8_t* dst, std::size_t n) {
  const std::size_t got = log.ReadAt(offset, dst, n);
  std::memset(dst + got, 0, n - got);
  return got == n;
}

// The signed data in pieces; false when the log ends before all of them.
template <typename Use>
bool ReadSigned(LogSource& log, std::int64_t offset, std::int32_t length, Use use) {
  std::uint8_t piece[common::kWorkBufferMin];
  std::int64_t left = length > 0 ? length : 0;
  while (left > 0) {
    const std::size_t got = log.ReadAt(offset, piece, static_cast<std::size_t>(std::min<std::int64_t>(left, sizeof piece)));
    if (got == 0) break;
    use(piece, got);
    offset += static_cast<std::int64_t>(got);
    left -= static_cast<std::int64_t>(got);
  }
  return left == 0;
}

}  // namespace

std::size_t FileSource::ReadAt(std::int64_t offset, std::uint8_t* dst, std::size_t n) {
  if (file_ == nullptr || n == 0 || offset < 0 || offset > 0x7FFFFFFF) return 0;
  if (std::fseek(file_, static_cast<long>(offset), SEEK_SET) != 0) return 0;
  return std::fread(dst, 1, n, file_);
}

std::size_t MemorySource::ReadAt(std::int64_t offset, std::uint8_t* dst, std::size_t n) {
  if (offset < 0 || static_cast<std::uint64_t>(offset) >= size_) return 0;
  const std::size_t got = std::min(n, size_ - static_cast<std::size_t>(offset));
  std::memcpy(dst, data_ + offset, got);
  return got;
}

std::string LogFileName(std::string_view options) {
  // A first argument that names something on disk is that file, whatever
  // it begins with ("LOGS\67JQ13J1.ZOR", "LOGBOOK.ZOR").
  std::string first;
  common::OptionValue(first, options, "FID//");
  if (!first.empty() && platform::StatPath(first) != platform::PathType::None) return first;
  std::string name;
  if (common::OptionValue(name, options, "LOG") == 0) name = first;
  return name;
}

std::string Report(LogSource& log, std::string_view name) {
  std::string out;
  const std::string shownName = platform::Printable(name);
  std::array<std::uint8_t, kHeaderBuffer> buffer{};

  // Header text, split in place.
  ReadFull(log, 0, buffer.data(), common::kHeaderBytes);
  // Only signed data that are exactly the converted sections can pass.
  const bool sectionsSigned = common::SignedDataAreSections(buffer.data(), common::kHeaderBytes);
  char* fields[common::kHeaderMaxFields + 1] = {};
  const int count = common::SplitFields(reinterpret_cast<char*>(buffer.data()), fields, common::kHeaderSpec,
                                        common::kHeaderMinFields, common::kHeaderMaxFields);
  const std::size_t idLength = std::strlen(fields[1]);
  if (count < common::kHeaderValidFields || (idLength != 4 && idLength != 7)) {
    return "  File " + shownName + " is not a valid ZOR log file\n";
  }
  auto field = [&](int n) { return common::HeaderField(fields, count, n); };
  auto number = [&](int n) { return common::HeaderNumber(field(n)); };

  out += "                  Log file: " + shownName + "\n";
  out += "                     Pilot: " + platform::Printable(field(5)) + "\n";
  out += "               Aircraft ID: " + platform::Printable(field(3)) + "\n";
  out += "           Flight Recorder: " + platform::Printable(field(1));

  const std::uint16_t serial = idLength == 7 ? static_cast<std::uint16_t>(common::HeaderNumber(fields[1] + 3))
                                             : common::RecorderSerial(fields[1], name);
  const std::int32_t headerLength = number(8);
  const std::int32_t signatureLength = number(9);
  const std::int32_t flightSig = number(11);
  const std::int32_t confOffset = number(12);
  const auto confLength = static_cast<std::int16_t>(number(13));
  const std::int32_t declLength = number(14);
  const auto statLength = static_cast<std::int16_t>(number(15));

  // From here on the buffer holds the blocks, no longer the header.
  std::array<std::uint8_t, 64> security{};
  const bool securityComplete = ReadFull(log, headerLength, security.data(), security.size());

  auto readBlock = [&](std::int64_t offset, std::int16_t length) {
    const std::size_t want = length > 0 ? std::min<std::size_t>(static_cast<std::size_t>(length), buffer.size()) : 0;
    return want == 0 ? 0 : log.ReadAt(offset, buffer.data(), want);
  };
  common::DecodeRecorderInfo(buffer.data(), readBlock(confOffset, confLength), 'Q');
  const std::int64_t statOffset = static_cast<std::int64_t>(confOffset) + confLength + declLength;
  common::DecodeRecorderStatus(buffer.data(), readBlock(statOffset, statLength));
  const common::RecorderFields& recorder = common::Recorder();

  out += " (v" + platform::Printable(recorder.versionText) + ")\n";
  out += "                     Datum: " + Number(recorder.datum) + "\n";
  if (recorder.firmwareVersion >= 15) {
    const auto word = static_cast<std::int16_t>(recorder.intervalWord);
    out += "         Logging intervals: " + Number(common::IntervalSeconds(static_cast<std::int16_t>(word % 256))) +
           "/" + Number(common::IntervalSeconds(static_cast<std::int16_t>(word / 256))) + "\n";
  } else {
    out += "          Logging interval: " + Number(recorder.intervalWord) + "\n";
  }
  out += "\n                      Seal: " + std::string((recorder.flags & 1) != 0 ? "BROKEN" : "intact") + "\n";

  const std::int64_t signedStart = static_cast<std::int64_t>(headerLength) + signatureLength;
  std::uint16_t sum = 0;
  const bool sumComplete = ReadSigned(log, signedStart, flightSig, [&](const std::uint8_t* data, std::size_t n) {
    sum = common::DataSum(data, n, sum);
  });
  const auto storedSum = static_cast<std::uint16_t>(security[32] << 8 | security[33]);
  if (securityComplete && sumComplete && sum == storedSum) out += "      Data integrity check: pass\n";

  // This program always seeds with the first table half.
  common::CheckBlock check(serial, 0);
  const bool foldComplete = ReadSigned(log, signedStart, flightSig, [&](const std::uint8_t* data, std::size_t n) {
    check.Fold(data, n);
  });
  const auto block = check.Finish();
  const bool pass = securityComplete && foldComplete && sectionsSigned && std::equal(block.begin(), block.end(), security.begin());
  out += "            Security check: " + std::string(pass ? "pass" : "FAIL") + "\n";
  return out;
}

std::string RunText(int argc, const char* const* argv) {
  const std::string options = common::BuildOptionString(common::kVerifyPrefix, argc, argv);
  char banner[96];
  std::snprintf(banner, sizeof banner, "Kestrane   %s  ---- v%.2f\n", "Flight Log Validation", kVersion);
  std::string out = banner + kRule;

  const std::string name = LogFileName(options);
  if (name.empty()) {
    out += "\n  No flight log file was specified";
  } else if (platform::OpenFailure why; std::FILE* file = platform::OpenFile(name, "rb", &why)) {
    out += "\n";
    FileSource source(file);
    out += Report(source, name);
    std::fclose(file);
  } else {
    out += "\n  Unable to open file " + platform::Printable(name);
    // A FIFO or a device is named for what it is (a folder, as on DOS, is not).
    if (why.notRegular && why.error != EISDIR) out += " (" + why.reason + ")";
  }
  return out + "\n" + kRule;
}

}  // namespace vrfyvrn
