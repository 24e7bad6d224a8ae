// Log file header fields, recorder serial numbers, base-36 codes and the
// two checks on a finished log file (data integrity and security).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace common {

// Header bytes read from offset 0 and split with kHeaderSpec.
inline constexpr std::size_t kHeaderBytes = 128;
inline constexpr const char* kHeaderSpec = ",128|";
inline constexpr int kHeaderMinFields = 2;
inline constexpr int kHeaderMaxFields = 20;
// A header with fewer fields is not a valid log file.
inline constexpr int kHeaderValidFields = 14;
// The signed data are read in pieces of at most this many bytes, and the
// checks' work buffer must hold at least this many.
inline constexpr std::size_t kWorkBufferMin = 512;

// Splits text in place. spec: separator, decimal length limit, end
// character (",128|"). With a limit L the text is cut to L - 1 characters
// (only when it is that long: a shorter text is not written past its end);
// then it ends at the first end character. fields[1..] point at the fields;
// every number above the count up to minfields points at an empty field.
// fields must hold max(minfields, maxfields) + 1 pointers. Returns the
// count (1 for an empty text).
std::int16_t SplitFields(char* text, char** fields, const char* spec, int minfields, int maxfields);

// A header field as a number: leading blanks, a sign, digits up to the
// first non-digit; no digits read 0. Wraps around at 32 bits.
std::int32_t HeaderNumber(const char* field);

// Field n (1-based) of a split header, or "" when n is above the count.
const char* HeaderField(char* const* fields, int count, int n);

// Whether the signed data that a header names are exactly the log,
// configuration and declaration sections where MAKE-VRN finds them: they
// begin where the log section begins (HeaderLength + SignatureLength),
// ConfOffset = HeaderLength + SignatureLength + FlightLogLength and
// FlightSig = FlightLogLength + ConfLength + DeclLength. The header must
// end (its bar) within the characters that the checks split, and fields
// 8 to 14 must read alike in the checks and in MAKE-VRN, which takes at
// most 12 characters (13 for ConfLength and DeclLength), skips only blanks
// and tabs, and keeps ConfLength and DeclLength as 16-bit numbers.
// header: the first kHeaderBytes bytes of the file, not yet split (fewer
// when the file is shorter).
bool SignedDataAreSections(const std::uint8_t* header, std::size_t size);

// The check results: 1 pass, 0 fail, -1 the file cannot be opened (or the
// work buffer is smaller than kWorkBufferMin), -2 not a valid log file.
//
// The work buffer is overwritten. On return it holds: after
// LogSecurityCheck with 0 or 1, the file's 64-byte security block (bytes
// the file did not have read as 0); after LogDataCheck with firmware 11 or
// more, the last piece of signed data read (the security block when there
// were none); after -2, the split header text; after -1, what it held.
//
// ConfLength above the buffer size: only bufferSize bytes of the
// configuration block are read; bytes beyond what was read count as 0.
// A file shorter than its header says fails the check. The security check
// fails as well when the signed data are not exactly the sections that
// are converted (SignedDataAreSections).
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
