// The navpoints the stand-in recorder holds (see navpoints.h).
#include "recorder-sim/navpoints.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace recsim {

using simkit::kMetresPerDegree;
using simkit::kPi;

// Makes the home field as navpoint 1 and places the others round it at even bearings and random
// distances of 15 to 60 km. The ids follow the order in the list, so declaration ordinals can
// refer to them. The random draws happen in a fixed order, which makes the list repeatable for a
// given generator state.
std::vector<Navpoint> GenerateNavpoints(simkit::Rng& rng, const simkit::Site& site, int count) {
  std::vector<Navpoint> points;
  if (count <= 0) return points;
  Navpoint home;
  home.latitude = site.latitude;
  home.longitude = site.longitude;
  home.elevation = static_cast<std::uint16_t>(site.elevation);
  home.id = 1;
  home.attributes = 0x02 | 0x08 | 0x10 | 0x20 | 0x40;  // A L S F H
  home.name = site.name.substr(0, 12);
  home.remark = "HOME FIELD";
  points.push_back(home);
  static const char* const kCompass[8] = {"N", "NE", "E", "SE", "S", "SW", "W", "NW"};
  const double first = rng.Uniform(0, 360);
  for (int i = 1; i < count; ++i) {
    // Five navpoints leave four turnpoints, 90 degrees apart from the random first bearing.
    const double bearing = std::fmod(first + 360.0 * (i - 1) / std::max(1, count - 1), 360.0);
    const int km = rng.Int(15, 60);
    const double rad = bearing * kPi / 180.0;
    Navpoint p;
    p.latitude = site.latitude + km * 1000.0 * std::cos(rad) / kMetresPerDegree;
    // A degree of longitude shrinks with the cosine of the latitude: at 60 degrees it is half as
    // long, so the offset doubles.
    p.longitude = site.longitude +
                  km * 1000.0 * std::sin(rad) / (kMetresPerDegree * std::cos(site.latitude * kPi / 180.0));
    // Held at 0 because a negative height would wrap in the unsigned field.
    p.elevation = static_cast<std::uint16_t>(std::max(0, site.elevation + rng.Int(-150, 250)));
    p.id = static_cast<std::uint16_t>(i + 1);
    p.attributes = 0x01 | (rng.Int(0, 2) == 0 ? 0x08 : 0);  // T, sometimes landable
    // Rounds to the nearest of eight sectors; 350 / 45 rounds to 8, and the remainder brings it
    // back to N.
    const int sector = static_cast<int>(std::lround(bearing / 45.0)) % 8;
    p.name = site.name.substr(0, 4) + " " + kCompass[sector] + std::to_string(km);
    p.remark = "TURNPOINT";
    points.push_back(p);
  }
  return points;
}

}  // namespace recsim
