// The recorder's configuration and status blocks, number encodings and
// formatting of log times, IGC date codes and logging intervals.
#include "common/recorder.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "common/logcheck.h"

namespace common {
namespace {

RecorderFields g_recorder;

// A block with the bytes it does not have read as 0.
template <std::size_t N>
std::array<std::uint8_t, N> Padded(const std::uint8_t* block, std::size_t length) {
  std::array<std::uint8_t, N> bytes{};
  if (block != nullptr) std::memcpy(bytes.data(), block, length < N ? length : N);
  return bytes;
}

// Leading blanks off, runs of blanks to one, a final blank off.
void SqueezeBlanks(char* text) {
  char* out = text;
  bool blank = true;  // drops leading blanks
  for (const char* in = text; *in != '\0'; ++in) {
    if (*in == ' ') {
      if (!blank) *out++ = ' ';
      blank = true;
    } else {
      *out++ = *in;
      blank = false;
    }
  }
  if (out > text && out[-1] == ' ') --out;
  *out = '\0';
}

enum class ZoneMode { Host, Fixed };
ZoneMode g_zoneMode = ZoneMode::Host;
std::int32_t g_zoneSecondsWest = 0;

}  // namespace

RecorderFields& Recorder() { return g_recorder; }

std::int16_t DecodeRecorderInfo(const std::uint8_t* block, std::size_t length, char letter) {
  const auto b = Padded<94>(block, length);
  RecorderFields& r = g_recorder;
  r.serialNumber = ReadBigEndian(&b[2], 2);
  r.idText[0] = letter;
  FormatBase36(r.idText + 1, r.serialNumber);
  r.flags = b[40];
  r.datum = b[41];
  r.intervalWord = ReadBigEndian(&b[44], 2);
  r.firmwareVersion = ReadBigEndian(&b[92], 2);
  r.classCode = b[48];
  r.utcOffset = static_cast<std::int16_t>(b[47] > 128 ? b[47] - 256 : b[47]);
  r.utcOffsetSeconds = r.utcOffset * -900;

  std::memcpy(r.pilotName, &b[4], 24);
  r.pilotName[24] = '\0';
  SqueezeBlanks(r.pilotName);

  char aircraft[13];
  std::memcpy(aircraft, &b[28], 12);
  aircraft[12] = '\0';
  std::size_t end = std::strlen(aircraft);
  while (end > 0 && aircraft[end - 1] == ' ') --end;
  std::size_t word = end;
  while (word > 0 && static_cast<unsigned char>(aircraft[word - 1]) > 32) --word;
  const std::size_t idLength = end - word < 8 ? end - word : 8;
  std::memcpy(r.aircraftId, aircraft + word, idLength);
  r.aircraftId[idLength] = '\0';
  std::memcpy(r.aircraftType, aircraft, word);
  r.aircraftType[word] = '\0';
  SqueezeBlanks(r.aircraftType);
  return 1;
}

std::int16_t DecodeRecorderStatus(const std::uint8_t* block, std::size_t length) {
  const auto b = Padded<15>(block, length);
  RecorderFields& r = g_recorder;
  r.voltage1 = b[0];
  r.voltage2 = b[1];
  std::memcpy(r.versionText, &b[9], 6);
  r.versionText[6] = '\0';
  std::size_t end = std::strlen(r.versionText);
  auto white = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; };
  while (end > 1 && white(r.versionText[end - 1])) r.versionText[--end] = '\0';
  return 1;
}

std::uint16_t ReadBigEndian(const std::uint8_t* bytes, int n) {
  return static_cast<std::uint16_t>(ReadBigEndianLong(bytes, n));
}

std::uint32_t ReadBigEndianLong(const std::uint8_t* bytes, int n) {
  std::uint32_t value = 0;
  std::uint32_t weight = 1;
  for (int i = n - 1; i >= 0; --i) {
    value += bytes[i] * weight;
    weight *= 256u;
  }
  return value;
}

std::uint32_t Base14Long(const char* text, int n) {
  if (n <= 0) return 0;
  const std::size_t length = strnlen(text, static_cast<std::size_t>(n));
  std::uint32_t value = 0;
  std::uint32_t weight = 1;
  for (std::size_t i = length; i-- > 0;) {
    value += (static_cast<unsigned char>(text[i]) - 1u) * weight;
    weight *= 14u;
  }
  return value;
}

std::uint16_t Base14Value(const char* text, int n) { return static_cast<std::uint16_t>(Base14Long(text, n)); }

void SetLogTimeZone(std::int32_t utcOffsetSeconds) {
  g_zoneMode = ZoneMode::Fixed;
  g_zoneSecondsWest = utcOffsetSeconds;
}

void ResetLogTimeZone() { SetLogTimeZone(0); }

void UseHostLogTimeZone() {
  g_zoneMode = ZoneMode::Host;
  g_zoneSecondsWest = 0;
}

std::int16_t FormatLogTime(char* dst, std::int64_t time) {
  static constexpr const char* kMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  static constexpr const char* kNoTime = "-------------------";
  if (time == 0) {
    std::memcpy(dst, kNoTime, 20);
    return 0;
  }
  std::tm* tm = nullptr;
  if (g_zoneMode == ZoneMode::Host) {
    const auto t = static_cast<std::time_t>(time);
    tm = std::localtime(&t);
  } else {
    const auto t = static_cast<std::time_t>(time - g_zoneSecondsWest);
    tm = std::gmtime(&t);
  }
  if (tm == nullptr || tm->tm_mon < 0 || tm->tm_mon > 11) {
    std::memcpy(dst, kNoTime, 20);  // outside what the calendar can show
    return 0;
  }
  const int year = ((tm->tm_year + 1900) % 100 + 100) % 100;
  std::snprintf(dst, 20, "%02d %s %02d %02d:%02d:%02d", tm->tm_mday % 100, kMonths[tm->tm_mon], year,
                tm->tm_hour % 100, tm->tm_min % 100, tm->tm_sec % 100);
  return 1;
}

std::int16_t IgcDateCode(char* dst, std::int64_t time) {
  static constexpr char kDigits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUV";
  const auto t = static_cast<std::time_t>(time);
  const std::tm* tm = std::gmtime(&t);
  if (tm == nullptr) {
    std::memcpy(dst, "000", 4);
    return 0;
  }
  dst[0] = kDigits[((tm->tm_year + 1900) % 10 + 10) % 10];
  dst[1] = kDigits[(tm->tm_mon + 1) % 32];
  dst[2] = kDigits[tm->tm_mday % 32];
  dst[3] = '\0';
  return 0;
}

std::int16_t IntervalSeconds(std::int16_t code) {
  std::int32_t seconds = code;
  if (code > 60) {
    seconds = code * 30 - 1620;
  } else if (code > 30) {
    seconds = code * 5 - 120;
  }
  return static_cast<std::int16_t>(seconds);
}

}  // namespace common
