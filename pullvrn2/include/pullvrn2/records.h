// What the 740 reports: its identity, its list of logs, and the two reply
// frames with their checks. Pure data and pure functions; the link fills
// them from the replies.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace pullvrn2 {

inline constexpr std::size_t kBufferSize = 2048;   // reply and transfer buffers
inline constexpr int kMaxEntries = 64;
inline constexpr std::size_t kRecordSize = 36;     // one directory record
inline constexpr int kRecordsPerPage = 8;
inline constexpr std::size_t kLabelSize = 24;
inline constexpr std::size_t kSerialSize = 3;
inline constexpr std::size_t kVersionSize = 6;

// A start or end time as the instrument keeps it.
struct LogTime {
  std::uint8_t year = 0;  // two digits, 0 = 2000
  std::uint8_t month = 0;
  std::uint8_t day = 0;
  std::uint8_t hour = 0;
  std::uint8_t minute = 0;
  std::uint8_t second = 0;
};

struct Identity {
  std::string serial;    // up to 3 characters, as sent (a NUL ends it)
  std::string version;   // up to 6 characters
  std::uint16_t valid = 0;  // 1: the instrument reports type 3, a 740
};

struct DirectoryEntry {
  LogTime start;
  LogTime end;
  std::string label;     // up to 24 characters, as sent
  std::int32_t duration = 0;
};

struct Directory {
  std::int16_t count = -1;  // -1 while no instrument answers, else 0..64
  DirectoryEntry entries[kMaxEntries];
};

// Seconds(t) with 365-day years and 30-day months, in 32 bits that wrap as
// the instrument's own arithmetic did.
std::int32_t Seconds(const LogTime& t);
// Seconds(end) - Seconds(start), wrapping in 32 bits.
std::int32_t Duration(const LogTime& start, const LogTime& end);

// Minutes since 2000-01-01 00:00, every fourth year from 2000 a leap year.
// A month outside 1..12 adds no month minutes.
std::int32_t MinutesSince2000(const LogTime& t);

// A text field of the instrument: the bytes up to the first NUL.
std::string FieldText(std::span<const std::uint8_t> bytes);

// Decodes one 36-byte directory record.
DirectoryEntry DecodeRecord(std::span<const std::uint8_t, kRecordSize> record);

// The instrument's texts for the screen, in the instruments' one form
// (platform::InstrumentText: every byte outside 0x20..0x7E a "?").
std::string ScreenSafe(std::string_view text);

// XOR of the characters of a command text (without its carriage return).
std::uint8_t CommandXor(std::string_view command);

// Short frame: byte 0 the length n, byte 1 the command's XOR, byte 2 the
// XOR of bytes 3..n-1. 'frame' holds the bytes that arrived; a frame that
// claims more bytes than arrived, or fewer than its own head, fails.
bool CheckShortFrame(std::span<const std::uint8_t> frame, std::string_view command);

// Long frame: bytes 0..1 the length n, byte 2 the command's XOR, bytes
// 3..4 the sum of bytes 5..n-1 modulo 65536. Fails as above when n is
// more than arrived or less than 5.
bool CheckLongFrame(std::span<const std::uint8_t> frame, std::string_view command);

// The data length of a block or signature frame (bytes 5..6) when it fits
// both the frame and 'limit'; -1 otherwise.
int FrameDataLength(std::span<const std::uint8_t> frame, std::size_t limit);

}  // namespace pullvrn2
