// The recorder's configuration and status blocks, its number encodings,
// and the small formatting routines for log times, IGC date codes and
// logging intervals.
#pragma once

#include <cstddef>
#include <cstdint>

namespace common {

// The shared recorder fields: one set per program, owned by the library.
// Texts are terminated; each holds one byte more than its longest text.
struct RecorderFields {
  std::uint16_t serialNumber = 0;    // configuration bytes 2-3
  char idText[5] = {};               // letter + base-36 serial, e.g. "Q13J"
  char pilotName[25] = {};           // bytes 4-27, blanks squeezed
  char aircraftId[9] = {};           // last word of bytes 28-39
  char aircraftType[13] = {};        // the words before it, squeezed
  std::uint8_t flags = 0;            // byte 40; bit 0: seal broken
  std::uint8_t datum = 0;            // byte 41
  std::uint16_t intervalWord = 0;    // bytes 44-45: fast code high, slow low
  std::int16_t utcOffset = 0;        // byte 47, quarter hours
  std::int32_t utcOffsetSeconds = 0; // utcOffset x -900
  std::uint8_t classCode = 0;        // byte 48
  std::uint16_t firmwareVersion = 0; // bytes 92-93
  std::uint8_t voltage1 = 0;         // status byte 0
  std::uint8_t voltage2 = 0;         // status byte 1
  char versionText[7] = {};          // status bytes 9-14, trailing white space off
};

// Decodes a configuration block (94 bytes are read; bytes at or beyond
// 'length' count as 0) into 'fields'. letter: the manufacturer letter, 'Q'.
void DecodeRecorderInfo(RecorderFields& fields, const std::uint8_t* block, std::size_t length, char letter);
// Decodes a status block (15 bytes; missing bytes count as 0) into 'fields'.
void DecodeRecorderStatus(RecorderFields& fields, const std::uint8_t* block, std::size_t length);

// n bytes, most significant first, as an unsigned number (n = 0 gives 0).
std::uint16_t ReadBigEndian(const std::uint8_t* bytes, int n);
std::uint32_t ReadBigEndianLong(const std::uint8_t* bytes, int n);

// Up to n characters of text (fewer when it ends first) as base 14, digits
// carried as the bytes 1 to 14. The 16-bit form wraps around.
std::uint16_t Base14Value(const char* text, int n);
std::uint32_t Base14Long(const char* text, int n);

// The time zone in which log times are shown: the host's local time (TZ),
// or a fixed offset, as the recorder's utcOffsetSeconds in RecorderFields
// (seconds west of UTC, so local = UTC - secondsWest; no daylight saving).
struct LogTimeZone {
  bool host = true;
  std::int32_t secondsWest = 0;

  static LogTimeZone Host() { return {}; }
  static LogTimeZone Fixed(std::int32_t utcOffsetSeconds) { return {false, utcOffsetSeconds}; }
  static LogTimeZone Utc() { return Fixed(0); }
};

// "05 Mar 97 14:23:05" (18 characters) of a time in seconds since 1970 in
// the given zone, into dst (20 bytes); returns 1. Time 0 gives 19 hyphens
// and returns 0.
std::int16_t FormatLogTime(char* dst, std::int64_t time, const LogTimeZone& zone);

// The IGC date code (year digit, month 1-9 A-C, day 1-9 A-V) of a time,
// in UTC, and a terminator into dst (4 bytes). Returns 0.
std::int16_t IgcDateCode(char* dst, std::int64_t time);

// Logging interval in seconds for an interval code.
std::int16_t IntervalSeconds(std::int16_t code);

}  // namespace common
