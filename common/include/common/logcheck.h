// The two checks on a finished log file (data integrity and security),
// recorder serial numbers and base-36 codes. The file's layout is
// logformat's (logformat/zor.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "logformat/zor.h"
#include "platform/files.h"

namespace common {

// The library's header splitting: the log format's, under the names the
// programs know.
using logformat::HeaderField;
using logformat::kHeaderBytes;
using logformat::kHeaderMaxFields;
using logformat::kHeaderMinFields;
using logformat::kHeaderValidFields;
using logformat::SplitFields;

// A header field as the checks read a number (DecimalRule::Checks): leading
// white space, a sign, digits up to the first non-digit; no digits read 0.
// Wraps around at 32 bits.
std::int32_t HeaderNumber(const char* field);

// The signed data are read in pieces of at most this many bytes into the
// caller's work buffer, which must hold at least this many.
inline constexpr std::size_t kWorkBufferMin = 512;

// What a check says of a log file.
enum class CheckResult {
  Pass,
  Fail,         // the check block or data sum does not match, or the file is short
  CannotOpen,   // no regular file there, or a work buffer below kWorkBufferMin
  NotALogFile,  // fewer than 14 header fields or a field 1 of the wrong length
};

// The numbers the programs report and test: 1 pass, 0 fail, -1 the file
// cannot be opened, -2 not a valid log file.
std::int16_t CheckResultCode(CheckResult result);

// The checks. The work buffer is overwritten; on return it holds: after
// the security check passed or failed, the file's 64-byte security block
// (bytes the file did not have read as 0); after the data check with
// firmware 11 or more, the last piece of signed data read (the security
// block when there were none); after NotALogFile, the split header text;
// after CannotOpen, what it held.
//
// ConfLength above the buffer size: only as much of the configuration
// block is read as the buffer holds; bytes beyond what was read count as
// 0. A file shorter than its header says fails the check. The security
// check fails as well when the signed data are not exactly the sections
// that are converted (logformat::SignedDataAreSections), or when the
// header's pilot name and aircraft identifier are not those of the signed
// configuration section as PULL-VRN writes them (HeaderTextsMatch,
// headertexts.h). Firmware below 11
// keeps no data sum: there the data check is the security check.
CheckResult CheckLogData(std::string_view path, std::span<std::uint8_t> buffer);
CheckResult CheckLogSecurity(std::string_view path, std::span<std::uint8_t> buffer);
// The same, the file looked up through the run's folder listings.
CheckResult CheckLogData(platform::FolderCache& folders, std::string_view path, std::span<std::uint8_t> buffer);
CheckResult CheckLogSecurity(platform::FolderCache& folders, std::string_view path, std::span<std::uint8_t> buffer);

// The same as numbers (CheckResultCode).
std::int16_t LogDataCheck(std::string_view path, std::uint8_t* buffer, std::size_t bufferSize);
std::int16_t LogSecurityCheck(std::string_view path, std::uint8_t* buffer, std::size_t bufferSize);

// The recorder serial number from header field 1 and the log file's path.
std::uint16_t RecorderSerial(std::string_view idText, std::string_view path);

// Value of the last three characters (all when shorter) as base 36,
// unsigned 16-bit arithmetic.
std::uint16_t Base36Value(std::string_view text);

// Three base-36 characters and a terminator into dst (4 bytes). Returns 1.
std::int16_t FormatBase36(char* dst, std::uint16_t value);

}  // namespace common
