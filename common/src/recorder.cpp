// The recorder's configuration and status blocks, number encodings and
// formatting of log times, IGC date codes and logging intervals.
#include "common/recorder.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "common/logcheck.h"
#include "logformat/igcdate.h"
#include "logformat/zor.h"

namespace common {
namespace {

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

}  // namespace

void DecodeRecorderInfo(RecorderFields& r, const std::uint8_t* block, std::size_t length, char letter) {
  const auto b = Padded<logformat::kConfigurationMin>(block, length);
  r.serialNumber = ReadBigEndian(&b[2], 2);
  r.idText[0] = letter;
  FormatBase36(r.idText + 1, r.serialNumber);
  r.flags = b[40];
  r.datum = b[41];
  r.intervalWord = ReadBigEndian(&b[44], 2);
  r.firmwareVersion = logformat::FirmwareVersion(b);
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
}

void DecodeRecorderStatus(RecorderFields& r, const std::uint8_t* block, std::size_t length) {
  const auto b = Padded<logformat::kStatusMin>(block, length);
  r.voltage1 = b[0];
  r.voltage2 = b[1];
  std::memcpy(r.versionText, &b[logformat::kVersionTextOffset], logformat::kVersionTextLength);
  r.versionText[logformat::kVersionTextLength] = '\0';
  std::size_t end = std::strlen(r.versionText);
  auto white = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; };
  while (end > 1 && white(r.versionText[end - 1])) r.versionText[--end] = '\0';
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

std::int16_t FormatLogTime(char* dst, std::int64_t time, const LogTimeZone& zone) {
  static constexpr const char* kMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  static constexpr const char* kNoTime = "-------------------";
  if (time == 0) {
    std::memcpy(dst, kNoTime, 20);
    return 0;
  }
  std::tm* tm = nullptr;
  if (zone.host) {
    const auto t = static_cast<std::time_t>(time);
    tm = std::localtime(&t);
  } else {
    const auto t = static_cast<std::time_t>(time - zone.secondsWest);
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
  const logformat::IgcDate code = logformat::IgcDateCodeOfTime(time);
  std::memcpy(dst, code.data(), code.size());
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
