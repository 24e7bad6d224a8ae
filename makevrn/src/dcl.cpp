// DCL: the declaration section and its C records.
#include "makevrn/dcl.h"

#include "makevrn/waypoint.h"

namespace makevrn {

// Decodes the 69-byte declaration block into a date, a time and nine turnpoints, and prints them
// as C records. Dcl::FromZOR must run first; Dcl::ToIGC then takes turnpoint names from the
// navpoint table.
void DMLoc_Tag::FromZOR(const std::uint8_t* b) {
  LatDeg = b[0];
  LatWMin = b[1];
  LatHMin = b[2];
  LonDeg = b[3];
  LonWMin = b[4];
  LonHMin = b[5];
}

// The sign sits in bit 7 of the minutes, so 0 degrees can be negative too: 47, 158, 50 gives -(47
// + 30.5 / 60), about -47.5083.
double DMToLoc(std::uint8_t deg, std::uint8_t wmin, std::uint8_t hmin) {
  double v = deg + ((wmin & 127) + hmin / 100.0) / 60.0;
  return (wmin & 128) ? -v : v;
}

void Dcl::FromZOR(const std::uint8_t* bytes, std::size_t length) {
  // 6 date and time bytes plus 9 legs of 7; a short section leaves zeros, hence unused legs.
  std::uint8_t b[69] = {};
  for (std::size_t i = 0; i < sizeof b && i < length; ++i) b[i] = bytes[i];
  Date = {b[0], b[1], b[2]};
  Time = {b[3], b[4], b[5]};
  Legs = 0;
  for (int i = 0; i < 9; ++i) {
    const std::uint8_t* e = b + 6 + 7 * i;
    DclPoint& p = Leg[i];
    p = DclPoint{};
    p.Ordinal = e[0];
    p.LocAsc.FromZOR(e + 1);
    p.Latitude = DMToLoc(p.LocAsc.LatDeg, p.LocAsc.LatWMin, p.LocAsc.LatHMin);
    p.Longitude = DMToLoc(p.LocAsc.LonDeg, p.LocAsc.LonWMin, p.LocAsc.LonHMin);
    if (p.Ordinal != 0) ++Legs;
  }
}

std::string DclPoint::ToIGC(const WayPoint* table, std::size_t tableSize) const {
  std::string s = "C" + LocToStr(Latitude, true) + LocToStr(Longitude, false) + IntToStr(Ordinal, 4);
  // Ordinals count from 1, and 0 must not index the table.
  if (Ordinal >= 1 && Ordinal <= tableSize)
    s += CleanText(table[Ordinal - 1].Name);
  else
    s += "            ";  // no navpoint of that number
  return s;
}

std::string Dcl::ToIGC(const WayPoint* table, std::size_t tableSize, const Date_tag& flightDate) const {
  if (Legs == 0) return {};
  // Clamped because IntToStr takes its value as unsigned: -1 would print as 35.
  std::string s = "C" + DateToStr(Date) + TimeToStr(Time) + DateToStr(flightDate) + "0001" +
                  IntToStr(Legs > 2 ? Legs - 2 : 0, 2) + "\n";
  s += "C0000000N00000000E0000TAKEOFF    \n";
  for (int i = 0; i < 9 && Leg[i].Ordinal != 0; ++i) s += Leg[i].ToIGC(table, tableSize) + "\n";
  s += "C0000000N00000000E0000LANDING    \n";
  return s;
}

}  // namespace makevrn
