/*
 * Decodes directory records and checks reply frames held in byte spans. DecodeRecord builds an
 * entry whose duration comes from Seconds, a scale with fixed month lengths, while
 * MinutesSince2000 follows the calendar. The frame functions test every length against the span
 * before reading by it.
 */
#include "pullvrn2/records.h"

#include "platform/console.h"

namespace pullvrn2 {
namespace {

constexpr std::int32_t kLeapMonths[12] = {0,      44640,  86400,  131040, 174240, 218880,
                                          262080, 306720, 351360, 394560, 439200, 482400};
constexpr std::int32_t kMonths[12] = {0,      44640,  84960,  129600, 172800, 217440,
                                      260640, 305280, 349920, 393120, 437760, 480960};

std::uint32_t Big16(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::uint32_t>(b[at]) << 8 | b[at + 1];
}

}  // namespace

// The unsigned factors make the sum wrap modulo 2^32 instead of overflowing: year 137 alone gives
// 4,320,432,000. Only differences between two results are meaningful.
std::int32_t Seconds(const LogTime& t) {
  std::uint32_t s = t.year * 31536000u + t.month * 2592000u + t.day * 86400u + t.hour * 3600u +
                    t.minute * 60u + t.second;
  return static_cast<std::int32_t>(s);
}

// Subtracting as unsigned cancels any wrap in Seconds; an end before the start comes out negative.
std::int32_t Duration(const LogTime& start, const LogTime& end) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(Seconds(end)) -
                                   static_cast<std::uint32_t>(Seconds(start)));
}

std::int32_t MinutesSince2000(const LogTime& t) {
  const std::int32_t y = t.year;
  // Leap years before year y, taking every fourth as one: y = 24 gives 27 / 4 = 6 (2000 to 2020),
  // y = 0 gives none.
  const std::int32_t leaps = (y + 3) / 4;
  std::int32_t m = 0;
  // A month outside 1 to 12 adds nothing, which keeps the table index in range.
  if (t.month >= 1 && t.month <= 12) m = (y % 4 == 0 ? kLeapMonths : kMonths)[t.month - 1];
  return leaps * 527040 + (y - leaps) * 525600 + m + (t.day - 1) * 1440 + t.hour * 60 + t.minute;
}

std::string FieldText(std::span<const std::uint8_t> bytes) {
  std::string out;
  for (std::uint8_t b : bytes) {
    // A field that fills its whole width needs no zero byte; the span's end stops it.
    if (b == 0) break;
    out += static_cast<char>(b);
  }
  return out;
}

DirectoryEntry DecodeRecord(std::span<const std::uint8_t, kRecordSize> r) {
  DirectoryEntry e;
  e.start = {r[0], r[1], r[2], r[3], r[4], r[5]};
  e.end = {r[6], r[7], r[8], r[9], r[10], r[11]};
  e.label = FieldText(std::span<const std::uint8_t>(r).subspan(12, kLabelSize));
  e.duration = Duration(e.start, e.end);
  return e;
}

std::string ScreenSafe(std::string_view text) { return platform::InstrumentText(text); }

std::uint8_t CommandXor(std::string_view command) {
  std::uint8_t x = 0;
  for (char c : command) x = static_cast<std::uint8_t>(x ^ static_cast<std::uint8_t>(c));
  return x;
}

// Byte 0 is the frame's whole length, byte 1 the XOR of the command, byte 2 the XOR of the rest.
// For command "AB" (41 ^ 42 = 03 hex), 05 03 06 02 04 passes, since 02 ^ 04 = 06.
bool CheckShortFrame(std::span<const std::uint8_t> frame, std::string_view command) {
  if (frame.size() < 3) return false;
  const std::size_t n = frame[0];
  if (n < 3 || n > frame.size()) return false;
  if (frame[1] != CommandXor(command)) return false;
  std::uint8_t x = 0;
  for (std::size_t i = 3; i < n; ++i) x = static_cast<std::uint8_t>(x ^ frame[i]);
  return x == frame[2];
}

bool CheckLongFrame(std::span<const std::uint8_t> frame, std::string_view command) {
  if (frame.size() < 5) return false;
  const std::size_t n = Big16(frame, 0);
  if (n < 5 || n > frame.size()) return false;
  if (frame[2] != CommandXor(command)) return false;
  std::uint32_t sum = 0;
  for (std::size_t i = 5; i < n; ++i) sum += frame[i];
  // Only the low 16 bits of the sum are sent, so the carry above them is dropped.
  return (sum & 0xFFFFu) == Big16(frame, 3);
}

// Tests lengths only, not the checksum. A length of 0 is a valid empty block; with n = 12 at most
// 5 data bytes fit after the 7 header bytes.
int FrameDataLength(std::span<const std::uint8_t> frame, std::size_t limit) {
  if (frame.size() < 7) return -1;
  const std::size_t n = Big16(frame, 0);
  const std::size_t length = Big16(frame, 5);
  if (length > limit || 7 + length > n || n > frame.size()) return -1;
  return static_cast<int>(length);
}

}  // namespace pullvrn2
