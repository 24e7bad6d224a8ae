// HEADER: reading and splitting the header text of a log file.
#include "makevrn/header.h"

#include <cstring>

namespace makevrn {

namespace {
constexpr std::size_t kMaxBeforeBar = 200;
}

bool ZORHeader::BinFromBytes(const std::uint8_t* bytes, std::size_t size) {
  ObsBinLen = 0;
  std::memset(Bin, 0, sizeof Bin);
  std::size_t n = size < kMaxBeforeBar + 1 ? size : kMaxBeforeBar + 1;
  for (std::size_t i = 0; i < n; ++i) {
    Bin[i] = static_cast<char>(bytes[i]);
    if (bytes[i] == '|') {
      ObsBinLen = static_cast<std::uint16_t>(i + 1);
      return true;
    }
  }
  return false;
}

bool ZORHeader::BinFromFile(ByteSource& file) {
  std::uint8_t buf[kMaxBeforeBar + 1];
  long long size = file.Size();
  if (size < 0) return false;
  std::size_t n = size < static_cast<long long>(sizeof buf) ? static_cast<std::size_t>(size) : sizeof buf;
  return file.ReadAt(0, n, buf) && BinFromBytes(buf, n);
}

long long HeaderNumber(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  long long value = 0;
  for (int digits = 0; i < text.size() && text[i] >= '0' && text[i] <= '9' && digits < 18; ++i, ++digits)
    value = value * 10 + (text[i] - '0');
  return negative ? -value : value;
}

int Field(char* dest, std::string_view text, int n, int maxLen, char d1, char d2) {
  std::size_t pos = 0;
  for (int k = 0; k < n; ++k) {
    // Fields are separated by d1; the text ends at d2.
    std::size_t next = std::string_view::npos;
    for (std::size_t i = pos; i < text.size(); ++i) {
      if (text[i] == d2) break;
      if (text[i] == d1) {
        next = i;
        break;
      }
    }
    if (next == std::string_view::npos) {
      dest[0] = '\0';
      return 0;
    }
    pos = next + 1;
  }
  int len = 0;
  while (pos < text.size() && text[pos] != d1 && text[pos] != d2 && len < maxLen)
    dest[len++] = text[pos++];
  dest[len] = '\0';
  return len;
}

namespace {
template <typename T>
T NumberField(std::string_view text, int n, int maxLen) {
  char buf[16];
  Field(buf, text, n, maxLen, ',', '|');
  return static_cast<T>(HeaderNumber(buf));
}
}  // namespace

void ZORHeader::BinToData() {
  std::string_view text(Bin, ObsBinLen);
  Field(BibID, text, 0, 12, ',', '|');
  Site = static_cast<std::int16_t>(NumberField<std::int64_t>(text, 1, 12));
  Field(AircraftID, text, 2, 12, ',', '|');
  Class = static_cast<std::int16_t>(NumberField<std::int64_t>(text, 3, 12));
  Field(PilotName, text, 4, 24, ',', '|');
  RecordCount = static_cast<std::int32_t>(NumberField<std::int64_t>(text, 5, 12));
  Timezone = static_cast<std::int16_t>(NumberField<std::int64_t>(text, 6, 12));
  HeaderLength = static_cast<std::int32_t>(NumberField<std::int64_t>(text, 7, 12));
  SignatureLength = static_cast<std::int32_t>(NumberField<std::int64_t>(text, 8, 12));
  FlightLogLength = static_cast<std::int32_t>(NumberField<std::int64_t>(text, 9, 12));
  FlightSig = static_cast<std::int32_t>(NumberField<std::int64_t>(text, 10, 12));
  ConfOffset = static_cast<std::int32_t>(NumberField<std::int64_t>(text, 11, 12));
  ConfLength = static_cast<std::uint16_t>(NumberField<std::int64_t>(text, 12, 13));
  DeclLength = static_cast<std::uint16_t>(NumberField<std::int64_t>(text, 13, 13));
  StatLength = static_cast<std::uint16_t>(NumberField<std::int64_t>(text, 14, 13));
  NavpointLength = static_cast<std::uint16_t>(NumberField<std::int64_t>(text, 15, 13));
  NavpointCount = static_cast<std::uint16_t>(NumberField<std::int64_t>(text, 16, 13));
  if (NavpointCount > 255) NavpointCount = 0;
  AuxLength = static_cast<std::uint16_t>(NumberField<std::int64_t>(text, 17, 13));
  // Whatever follows field 18 up to the bar.
  std::memset(TheRest, 0, sizeof TheRest);
  std::size_t pos = 0;
  int commas = 0;
  while (pos < text.size() && commas < 18 && text[pos] != '|') commas += text[pos++] == ',';
  if (commas == 18) {
    std::size_t len = 0;
    while (pos < text.size() && text[pos] != '|' && len < sizeof TheRest - 1) TheRest[len++] = text[pos++];
  }
}

}  // namespace makevrn
