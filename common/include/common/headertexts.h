// The pilot name and aircraft identifier of a log file's header (fields 5
// and 3), as PULL-VRN writes them from the configuration section, which the
// recorder signs: written once here for PULL-VRN's header and for the
// security checks, which pass a file only when its header shows these
// texts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "common/recorder.h"

namespace common {

// A text from the recorder as the header carries it: the instruments' one
// form (platform::InstrumentText: every byte outside 0x20..0x7E a "?"),
// with "," and "|" blanks.
std::string HeaderSafeText(std::string_view text);

struct HeaderTexts {
  std::string pilotName;
  std::string aircraftId;
  // The same texts as files written before that form carry them (every
  // byte outside 0x20..0x7E a blank): such a file still passes.
  std::string earlierPilotName;
  std::string earlierAircraftId;
};

// The texts of decoded configuration fields (DecodeRecorderInfo: the
// pilot name with its blanks squeezed, the aircraft identifier the last
// word of its field), made header-safe.
HeaderTexts HeaderTextsOf(const RecorderFields& fields);
// The same of a configuration section's bytes (bytes it does not have
// count as 0).
HeaderTexts HeaderTextsOfConfiguration(const std::uint8_t* block, std::size_t length);

// Whether the header's bar ("|") is the last of its headerLength bytes:
// there was no room left, so PULL-VRN may have shortened the pilot name.
// head: the first bytes of the file.
bool HeaderIsFull(std::span<const std::uint8_t> head, std::int64_t headerLength);

// Whether a header's pilot name and aircraft identifier are the texts
// PULL-VRN writes (or wrote, in the earlier form): the aircraft identifier
// equal; the pilot name equal or, in a full header, a leading part of it
// (shortened to keep the header in its bytes).
bool HeaderTextsMatch(const HeaderTexts& signedTexts, std::string_view pilotName, std::string_view aircraftId,
                      bool headerFull);

}  // namespace common
