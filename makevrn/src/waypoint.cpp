// WAYPOINT: navpoint records and their L records.
#include "makevrn/waypoint.h"

#include <cstring>

namespace makevrn {

// The low 24 bits are read as a two's complement fraction of a full circle, and higher bits are
// dropped: 0x400000 gives 90.0, 0xC00000 becomes -4194304 and gives -90.0.
double TangToLoc(std::uint32_t tangs) {
  long long v = tangs & 0xFFFFFFu;
  if (v >= 8388608) v -= 16777216;
  return static_cast<double>(v) * 360.0 / 16777216.0;
}

void WayPoint::Blank() {
  *this = WayPoint{};
}

// Copies the record into a zero-filled 42-byte buffer first, so the fixed offsets below stay in
// bounds when length is short. Numbers are high byte first.
void WayPoint::FromZOR(const std::uint8_t* bytes, std::size_t length) {
  std::uint8_t b[42] = {};
  for (std::size_t i = 0; i < sizeof b && i < length; ++i) b[i] = bytes[i];
  LatTangs = (static_cast<std::uint32_t>(b[0]) << 16) | (static_cast<std::uint32_t>(b[1]) << 8) | b[2];
  LonTangs = (static_cast<std::uint32_t>(b[3]) << 16) | (static_cast<std::uint32_t>(b[4]) << 8) | b[5];
  LocAsc.FromZOR(b + 6);
  // Degrees come from the LocAsc fields, not from LatTangs and LonTangs, which are only stored.
  Latitude = DMToLoc(LocAsc.LatDeg, LocAsc.LatWMin, LocAsc.LatHMin);
  Longitude = DMToLoc(LocAsc.LonDeg, LocAsc.LonWMin, LocAsc.LonHMin);
  Elevation = static_cast<std::int32_t>((b[12] << 8) | b[13]);
  NPID = static_cast<std::uint16_t>((b[14] << 8) | b[15]);
  ATTR = static_cast<std::uint16_t>((b[16] << 8) | b[17]);
  // Texts keep their 12 columns: a zero byte, and whatever the record
  // does not hold, reads as blanks.
  bool ended = false;
  for (std::size_t i = 0; i < 12; ++i) {
    // Once set, ended stays set, so bytes after the first zero are blanked too.
    ended = ended || b[18 + i] == 0 || 18 + i >= length;
    Name[i] = ended ? ' ' : static_cast<char>(b[18 + i]);
  }
  Name[12] = '\0';
  ended = false;
  for (std::size_t i = 0; i < 12; ++i) {
    ended = ended || b[30 + i] == 0 || 30 + i >= length;
    Remark[i] = ended ? ' ' : static_cast<char>(b[30 + i]);
  }
  Remark[12] = '\0';
}

std::string WayPoint::ToIGC() const {
  // MakeAttrStr packs the set letters to the left: ATTR 0x05 gives "TM" and six blanks.
  return "LVRNN" + IntToStr(NPID, 5) + LocToStr(Latitude, true) + LocToStr(Longitude, false) +
         IntToStr(static_cast<std::uint16_t>(Elevation * 10), 6) + MakeAttrStr(ATTR, 8) +
         CleanText(Name);
}

}  // namespace makevrn
