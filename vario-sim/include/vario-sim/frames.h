// The 740's byte encodings: its fixed text replies, the short frame (the
// identity reply), the long frame (every "b" reply), the directory record
// and the payloads of the directory page, the open-log reply, a data block
// and the signature. Pure functions; the instrument model and the tests use
// them. All multi-byte numbers are big-endian.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace variosim {

using Bytes = std::vector<std::uint8_t>;

// Reply lengths on the wire.
inline constexpr std::size_t kPingReplyLength = 22;
inline constexpr std::size_t kUploadReplyLength = 20;
inline constexpr std::size_t kIdentityLength = 41;
inline constexpr std::size_t kDirectoryPageLength = 300;
inline constexpr std::size_t kOpenReplyLength = 16;
inline constexpr std::size_t kBlockOverhead = 13;  // a block reply is block size + 13 bytes
inline constexpr std::size_t kSignatureReplyLength = 214;
inline constexpr std::size_t kMaxSignature = kSignatureReplyLength - 7;  // 207

inline constexpr std::size_t kRecordsPerPage = 8;
inline constexpr std::size_t kRecordLength = 36;
inline constexpr std::size_t kLabelLength = 24;
inline constexpr std::size_t kMaxLogs = 64;
inline constexpr int kFirstPageNumber = 196;  // "b 196" is directory page 0
inline constexpr int kFirstLogNumber = 64;    // "b 64" opens log 0

// The byte that ends the reply in flight, the ping and the line test byte.
inline constexpr std::uint8_t kAbort = 0x1B;
inline constexpr std::uint8_t kPing = 0x03;
inline constexpr std::uint8_t kLineTest = 0x55;

// The fixed replies to the ping (22 bytes) and to "upl 0" (20 bytes).
std::string PingReply();
std::string UploadReply();

// XOR of a command's characters before the first carriage return.
std::uint8_t CommandXor(std::string_view command);
// Sum of the bytes modulo 65536.
std::uint16_t Sum16(const std::uint8_t* data, std::size_t n);

// Short frame: byte 0 the total length, byte 1 the command's XOR, byte 2
// the XOR of the payload, then the payload (at most 252 bytes).
Bytes ShortFrame(std::string_view command, const Bytes& payload);
// Long frame: bytes 0-1 the total length, byte 2 the command's XOR, bytes
// 3-4 the 16-bit sum of the payload, then the payload (at most 65530 bytes).
Bytes LongFrame(std::string_view command, const Bytes& payload);

// Start and end of a log: year (two digits, 0 = 2000), month, day, hour,
// minute, second.
using LogTime = std::array<std::uint8_t, 6>;
LogTime ToLogTime(std::int64_t epochSeconds);

struct DirectoryItem {
  LogTime start{}, end{};
  std::string label;  // at most 24 bytes; NUL-padded in the record
};

// One 36-byte directory record: start, end, label.
Bytes DirectoryRecord(const DirectoryItem& item);

// The payload of directory page p (295 bytes): byte 0 the count byte, then
// the eight records of entries 8p .. 8p+7 (zeros past the list's end), then
// six bytes: the page number and the number of pages, each 16-bit, and two
// zeros.
Bytes DirectoryPayload(std::uint8_t countByte, const std::vector<DirectoryItem>& items, std::size_t page);

// The payload of the open-log reply (11 bytes): "Y" or "N", block size,
// block count, the log's length in bytes (32-bit) and the signature's
// length (16-bit).
Bytes OpenPayload(bool available, std::uint16_t blockSize, std::uint16_t blockCount, std::uint32_t logLength,
                  std::uint16_t signatureLength);

// The payload of one data block (block size + 8 bytes): the data length
// (announced, normally data.size()), the data, zeros up to the block size,
// then six bytes: the block number (16-bit, 1-based) and the log offset of
// the block's first byte (32-bit).
Bytes BlockPayload(std::string_view data, std::size_t blockSize, std::uint16_t announcedLength,
                   std::uint16_t blockNumber, std::uint32_t offset);

// The payload of the signature reply (209 bytes): the length (announced,
// normally signature.size()), the signature (at most 207 bytes), zeros.
Bytes SignaturePayload(std::string_view signature, std::uint16_t announcedLength);

// Identity payload (38 bytes; frame offsets 3..40): offsets 3..17 the
// instrument's name "Kestrane 740" blank-padded, 18..20 the serial, 21..26
// the version (both NUL-padded), 27..32 zeros, 33 the instrument type,
// 34 the number of logs, 35..40 zeros.
Bytes IdentityPayload(std::string_view serial, std::string_view version, std::uint8_t type, std::uint8_t logs);
inline constexpr std::size_t kSerialOffset = 18, kSerialLength = 3;
inline constexpr std::size_t kVersionOffset = 21, kVersionLength = 6;
inline constexpr std::size_t kTypeOffset = 33;
inline constexpr std::uint8_t kType740 = 3;

}  // namespace variosim
