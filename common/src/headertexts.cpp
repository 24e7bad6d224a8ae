// The header's pilot name and aircraft identifier from the configuration.
#include "common/headertexts.h"

#include "logformat/zor.h"
#include "platform/console.h"

namespace common {
namespace {

// How files written before the instruments' texts had one form carry them:
// every byte outside 0x20..0x7E a blank.
std::string EarlierHeaderText(std::string_view text) {
  // Replaces byte for byte, so the length stays the same. The unsigned cast makes bytes from 0x80
  // up fail the range test where char is signed.
  std::string out(text);
  for (char& c : out) {
    const auto u = static_cast<unsigned char>(c);
    if (c == logformat::kFieldSeparator || c == logformat::kHeaderEnd || u < 0x20 || u > 0x7E) c = ' ';
  }
  return out;
}

// The aircraft identifier has to be equal even in a full header; only the pilot name may be cut.
// With "ABCDEF" signed, "ABCD" passes in a full header and fails in one with room left.
bool TextsMatch(std::string_view signedPilot, std::string_view signedAircraft, std::string_view pilotName,
                std::string_view aircraftId, bool headerFull) {
  if (aircraftId != signedAircraft) return false;
  if (pilotName == signedPilot) return true;
  return headerFull && pilotName.size() < signedPilot.size() && signedPilot.starts_with(pilotName);
}

}  // namespace

std::string HeaderSafeText(std::string_view text) {
  std::string out = platform::InstrumentText(text);
  for (char& c : out)
    if (c == logformat::kFieldSeparator || c == logformat::kHeaderEnd) c = ' ';
  return out;
}

HeaderTexts HeaderTextsOf(const RecorderFields& fields) {
  return {HeaderSafeText(fields.pilotName), HeaderSafeText(fields.aircraftId), EarlierHeaderText(fields.pilotName),
          EarlierHeaderText(fields.aircraftId)};
}

HeaderTexts HeaderTextsOfConfiguration(const std::uint8_t* block, std::size_t length) {
  RecorderFields fields;
  // The letter goes only into idText, which HeaderTextsOf does not read, so it has no effect on
  // the result.
  DecodeRecorderInfo(fields, block, length, 'Q');
  return HeaderTextsOf(fields);
}

bool HeaderIsFull(std::span<const std::uint8_t> head, std::int64_t headerLength) {
  for (std::size_t i = 0; i < head.size(); ++i)
    if (head[i] == static_cast<std::uint8_t>(logformat::kHeaderEnd))
      return static_cast<std::int64_t>(i) + 1 == headerLength;
  return false;
}

bool HeaderTextsMatch(const HeaderTexts& signedTexts, std::string_view pilotName, std::string_view aircraftId,
                      bool headerFull) {
  // Both texts have to match in the same form; a pilot name in one form does not pair with an
  // aircraft identifier found only in the other.
  return TextsMatch(signedTexts.pilotName, signedTexts.aircraftId, pilotName, aircraftId, headerFull) ||
         TextsMatch(signedTexts.earlierPilotName, signedTexts.earlierAircraftId, pilotName, aircraftId, headerFull);
}

}  // namespace common
