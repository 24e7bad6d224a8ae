// IGC: the IGC file writer: A, H, I, L, C, E, B and G records of a flight.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "makevrn/flight.h"
#include "makevrn/util.h"

namespace makevrn {

inline constexpr const char* VersionNo = "MAKE-VRN Version 2.0.2    IGC File Creation";

// The first seven characters of the IGC-standard name: date code of the
// flight date, first four characters of the identifier.
std::string GetFileName(std::string_view identifier, const Date_tag& date);

// "AVRN00000" with the serial of the identifier right-aligned into it.
std::string ARecord(std::string_view bibId);

// Unit set text of the HFUNT record ("" for an unknown set).
const char* UnitsText(unsigned units);

// HFTZO value: header Timezone in quarter hours to whole hours.
int TimezoneHours(int timezone);

// The two G records of a security block (each ended by "\n").
std::string GRecords(const std::uint8_t* block, std::size_t length);

// Receives the IGC text in pieces, its lines ended by LineEnd() ("\n"
// unless the sink asks for another).
class IgcSink {
 public:
  virtual ~IgcSink() = default;
  virtual void Write(std::string_view text) = 0;
  virtual std::string_view LineEnd() const { return "\n"; }
};

// Writes the whole IGC text of a flight loaded from source to sink,
// buffered; the fixes as the log section is read, flight.PieceSize bytes
// at a time. kUnreadable: the text stops where the log could not be read.
[[nodiscard]] LogRead WriteIGC(const Flight& flight, logformat::ByteReader& source, IgcSink& sink);

}  // namespace makevrn
