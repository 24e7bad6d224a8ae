// What both stand-ins hold of a flight: one logged position (Fix) in the
// stand-in recorder's units, which the IGC reader and the flight generator
// give and each stand-in encodes its own way, the altitude code, and civil
// date and time (UTC) <-> seconds since 1970. Pure functions.
#pragma once

#include <cstdint>

namespace simkit {

// Civil date and time (UTC) <-> seconds since 1970-01-01 00:00 UTC.
struct CivilTime {
  int year = 1970, month = 1, day = 1, hour = 0, minute = 0, second = 0;
};
std::int64_t ToEpoch(const CivilTime& t);
CivilTime FromEpoch(std::int64_t seconds);

// One logged position. Altitude codes are metres + 1000 (the log's form);
// the EPE figures are in units of 15 m; StatusFlag 4 marks a pilot event,
// 128 and above a fix without a valid position.
struct Fix {
  std::int64_t time = 0;  // seconds since 1970, UTC
  double latitude = 0, longitude = 0;  // degrees, north and east positive
  std::uint16_t elevation = 1000;      // GPS altitude code
  std::uint16_t altitude = 1000;       // pressure altitude code
  std::uint16_t vertEpe = 0, horzEpe = 0, statusFlag = 0, noise = 0;
};

inline constexpr std::uint16_t kPilotEvent = 4;
inline constexpr std::uint16_t kInvalidFix = 128;

// Altitude in metres as an altitude code (metres + 1000, kept in 0..65535).
std::uint16_t AltitudeCode(int metres);

}  // namespace simkit
