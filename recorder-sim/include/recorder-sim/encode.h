// The recorder's byte encodings: half-byte (nibble) records with base-14
// numbers, fix records, directory records, framed replies and checksummed
// bulk blocks. Pure functions; the recorder model and the tests use them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "simkit/bytes.h"
#include "simkit/fix.h"

namespace recsim {

// The stand-ins' shared fix, civil time, byte check and escapes, as the
// recorder's own.
using simkit::AltitudeCode;
using simkit::CivilTime;
using simkit::Escape;
using simkit::Fix;
using simkit::FromEpoch;
using simkit::kInvalidFix;
using simkit::kPilotEvent;
using simkit::ToEpoch;
using simkit::Unescape;
using simkit::XorOf;

// Nibble values with a meaning of their own.
inline constexpr std::uint8_t kFieldEnd = 0xE;
inline constexpr std::uint8_t kRecordEnd = 0xF;

// Base-14 digits of value, most significant first, at least minDigits long.
std::vector<std::uint8_t> Base14Digits(std::uint32_t value, int minDigits = 1);

// Nibbles packed two to a byte, high nibble first. An odd count gets a
// final end nibble (0xF) in the low half of the last byte.
std::vector<std::uint8_t> PackNibbles(const std::vector<std::uint8_t>& nibbles);

// Degrees as the recorder's 24-bit position units (2^24 to the full circle,
// negative values as their 24-bit two's complement).
std::uint32_t PositionUnits(double degrees);

// The nibbles of one fix record: date and time, then eight fields each
// introduced by 0xE (latitude, longitude, Elevation, Altitude, VertEPE,
// HorzEPE, StatusFlag, Noise), then the end nibble.
std::vector<std::uint8_t> FixNibbles(const Fix& fix);
// The fix record as bytes (byte aligned; ends in a byte holding 0xF).
std::vector<std::uint8_t> FixRecord(const Fix& fix);
// A log's data: its fix records one after the other.
std::vector<std::uint8_t> LogData(const std::vector<Fix>& fixes);

// The directory's length value for a log of dataSize bytes: the data size
// is about 23 times it. Rounded, at most 14^5 - 1 (five base-14 digits).
std::uint32_t LengthValue(std::size_t dataSize);

// One directory record: start time, end time (twelve digits each: year,
// month, day, hour, minute, second as two-digit base-14 numbers, UTC) and
// the length value (five digits), fields ended by 0xE, the record by a low
// nibble 0xF. Always 16 bytes.
struct DirectoryEntry {
  std::int64_t start = 0, end = 0;
  std::uint32_t lengthValue = 0;
};
std::vector<std::uint8_t> DirectoryRecord(const DirectoryEntry& entry);
// Bytes per record in the directory: the record and 0xFF padding.
inline constexpr std::size_t kDirectorySlot = 20;
std::vector<std::uint8_t> Directory(const std::vector<DirectoryEntry>& entries);

// Echo check of a command: XOR of its characters before the first CR.
std::uint8_t EchoCheck(std::string_view command);

// A framed reply: total length (these three bytes included), echo check
// of the command, check seed of the data, then the data (at most 252 bytes).
std::vector<std::uint8_t> Frame(std::string_view command, const std::vector<std::uint8_t>& data);
inline constexpr std::size_t kMaxFrameData = 252;

// Bulk blocks: up to 1024 data bytes and a big-endian checksum that makes
// the 16-bit sum of data and checksum 0.
inline constexpr std::size_t kBulkBlock = 1024;
std::uint16_t BulkChecksum(const std::uint8_t* data, std::size_t n);
std::vector<std::uint8_t> BulkBlock(const std::uint8_t* data, std::size_t n);
// True when the bytes (data and checksum) sum to 0 modulo 65536.
bool BulkBlockGood(const std::uint8_t* block, std::size_t n);
// Number of blocks of a data area of size bytes.
std::size_t BulkBlockCount(std::size_t size);

// The 6-byte bulk start reply: byte 0 the area number, byte 1 0 when the
// area can be sent (else 0xFF), byte 2 0, bytes 3-5 the size big-endian.
std::vector<std::uint8_t> BulkStartReply(int area, bool ok, std::uint32_t size);

}  // namespace recsim
