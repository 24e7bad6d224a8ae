// The header's pilot name and aircraft identifier from the configuration.
#include "common/headertexts.h"

#include "logformat/zor.h"

namespace common {

std::string HeaderSafeText(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    const auto u = static_cast<unsigned char>(c);
    if (c == logformat::kFieldSeparator || c == logformat::kHeaderEnd || u < 0x20 || u > 0x7E) c = ' ';
  }
  return out;
}

HeaderTexts HeaderTextsOf(const RecorderFields& fields) {
  return {HeaderSafeText(fields.pilotName), HeaderSafeText(fields.aircraftId)};
}

HeaderTexts HeaderTextsOfConfiguration(const std::uint8_t* block, std::size_t length) {
  RecorderFields fields;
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
  if (aircraftId != signedTexts.aircraftId) return false;
  if (pilotName == signedTexts.pilotName) return true;
  return headerFull && pilotName.size() < signedTexts.pilotName.size() &&
         std::string_view(signedTexts.pilotName).starts_with(pilotName);
}

}  // namespace common
