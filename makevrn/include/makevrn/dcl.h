// DCL: the task declaration of a log file and its C records.
#pragma once

#include <cstdint>
#include <string>

#include "makevrn/fix.h"
#include "makevrn/util.h"

namespace makevrn {

struct WayPoint;

// A location in degrees and hundredths of minutes, 6 bytes; bit 7 of the
// whole-minute bytes marks south / west.
struct DMLoc_Tag {
  std::uint8_t LatDeg = 0, LatWMin = 0, LatHMin = 0;
  std::uint8_t LonDeg = 0, LonWMin = 0, LonHMin = 0;
  void FromZOR(const std::uint8_t* bytes);
};

// Degrees of one half of a DMLoc_Tag.
double DMToLoc(std::uint8_t deg, std::uint8_t wmin, std::uint8_t hmin);

struct DclPoint : Point {
  DMLoc_Tag LocAsc;
  std::uint8_t Ordinal = 0;
  // "C" record of the turnpoint with the name of its navpoint.
  std::string ToIGC(const WayPoint* table, std::size_t tableSize) const;
};

struct Dcl {
  Date_tag Date;
  Time_tag Time;
  int Legs = 0;
  DclPoint Leg[9];

  // From the declaration section; bytes past length read as 0.
  void FromZOR(const std::uint8_t* bytes, std::size_t length);
  // All C records (each ended by "\n"), or nothing when Legs is 0.
  std::string ToIGC(const WayPoint* table, std::size_t tableSize, const Date_tag& flightDate) const;
};

}  // namespace makevrn
