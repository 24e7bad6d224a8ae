// HEADER: reading and splitting the header text of a log file.
#include "makevrn/header.h"

#include <algorithm>
#include <cstring>

namespace makevrn {

namespace {
// The bar itself may come right after this many characters, so the scan covers one byte more, and
// Bin needs room for that many.
constexpr std::size_t kMaxBeforeBar = logformat::kConverterHeaderMax;
}

// Copies bytes into Bin until the bar is found. ObsBinLen counts the bar too: "ab|" gives 3.
// Without a bar in reach it stays 0, though Bin keeps the bytes copied so far.
bool ZORHeader::BinFromBytes(const std::uint8_t* bytes, std::size_t size) {
  ObsBinLen = 0;
  std::memset(Bin, 0, sizeof Bin);
  std::size_t n = size < kMaxBeforeBar + 1 ? size : kMaxBeforeBar + 1;
  for (std::size_t i = 0; i < n; ++i) {
    Bin[i] = static_cast<char>(bytes[i]);
    if (bytes[i] == logformat::kHeaderEnd) {
      ObsBinLen = static_cast<std::uint16_t>(i + 1);
      return true;
    }
  }
  return false;
}

// A file shorter than buf gives a smaller count, which keeps the scan off the unfilled rest of
// buf.
bool ZORHeader::BinFromFile(logformat::ByteReader& file) {
  std::uint8_t buf[kMaxBeforeBar + 1];
  return BinFromBytes(buf, file.ReadAt(0, buf));
}

namespace {

// Field n of the header text, cut as the loader cuts it, into dest.
void CopyField(char* dest, std::string_view text, int n) {
  std::string_view f = logformat::HeaderFieldText(text, n);
  // dest needs one char more than the field's width, for the terminator.
  f = f.substr(0, std::min(f.size(), logformat::ConverterFieldWidth(n)));
  f.copy(dest, f.size());
  dest[f.size()] = '\0';
}

}  // namespace

// Needs a successful BinFromFile or BinFromBytes first, since it splits only the ObsBinLen
// characters they accepted.
void ZORHeader::BinToData() {
  namespace field = logformat::field;
  std::string_view text(Bin, ObsBinLen);
  auto number = [text](int n) { return logformat::ConverterNumber(text, n); };
  CopyField(BibID, text, field::kBibID);
  Site = static_cast<std::int16_t>(number(field::kSite));
  CopyField(AircraftID, text, field::kAircraftID);
  Class = static_cast<std::int16_t>(number(field::kClass));
  CopyField(PilotName, text, field::kPilotName);
  RecordCount = static_cast<std::int32_t>(number(field::kRecordCount));
  Timezone = static_cast<std::int16_t>(number(field::kTimezone));
  HeaderLength = static_cast<std::int32_t>(number(field::kHeaderLength));
  SignatureLength = static_cast<std::int32_t>(number(field::kSignatureLength));
  FlightLogLength = static_cast<std::int32_t>(number(field::kFlightLogLength));
  FlightSig = static_cast<std::int32_t>(number(field::kFlightSig));
  ConfOffset = static_cast<std::int32_t>(number(field::kConfOffset));
  ConfLength = static_cast<std::uint16_t>(number(field::kConfLength));
  DeclLength = static_cast<std::uint16_t>(number(field::kDeclLength));
  StatLength = static_cast<std::uint16_t>(number(field::kStatLength));
  // Flight::Read steps through the navpoint table with this length and the count below, while it
  // takes the sections' places from the header text itself.
  NavpointLength = static_cast<std::uint16_t>(number(field::kNavpointLength));
  NavpointCount = static_cast<std::uint16_t>(number(field::kNavpointCount));  // above 255: 0
  AuxLength = static_cast<std::uint16_t>(number(field::kAuxLength));
  // Whatever follows field 18 up to the bar.
  std::memset(TheRest, 0, sizeof TheRest);
  std::size_t pos = 0;
  int commas = 0;
  // Stops just past separator number kCount, or at the bar if there are fewer; TheRest then stays
  // empty.
  while (pos < text.size() && commas < field::kCount && text[pos] != logformat::kHeaderEnd)
    commas += text[pos++] == logformat::kFieldSeparator;
  if (commas == field::kCount) {
    // Text too long for TheRest is cut, and its last byte stays 0 from the memset as terminator.
    std::size_t len = 0;
    while (pos < text.size() && text[pos] != logformat::kHeaderEnd && len < sizeof TheRest - 1) TheRest[len++] = text[pos++];
  }
}

}  // namespace makevrn
