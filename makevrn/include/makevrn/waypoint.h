// WAYPOINT: the navpoint records of a log file and their L records.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "makevrn/dcl.h"
#include "makevrn/fix.h"

namespace makevrn {

// 24-bit position value to degrees (8388608 and up are negative).
double TangToLoc(std::uint32_t tangs);

struct WayPoint : Point {
  std::uint32_t LatTangs = 0, LonTangs = 0;
  DMLoc_Tag LocAsc;
  std::uint16_t NPID = 0;
  std::uint16_t ATTR = 0;
  char Name[13] = "            ";
  char Remark[13] = "            ";

  // From one navpoint record of length bytes; bytes past it read as 0 and
  // text bytes past it (or zero bytes) as blanks.
  void FromZOR(const std::uint8_t* bytes, std::size_t length);
  // The blank entry of the table.
  void Blank();
  // "LVRNN" record.
  std::string ToIGC() const;
};

}  // namespace makevrn
