// The built-in flight generator: deterministic from a seed, a glider flight
// from a real gliding site with a ground run, an aerotow, thermals (circling
// climbs drifting with the wind), glides between them, a final glide home
// and a landing, at a 1 to 4 second fix interval; and the days on which
// both stand-ins' generated logs fly (FlightDays).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "simkit/fix.h"

namespace simkit {

// The generator's geometry: pi and the metres of a degree of latitude.
inline constexpr double kPi = 3.14159265358979323846;
inline constexpr double kMetresPerDegree = 111320.0;

// A small, portable generator (splitmix64): the same seed gives the same
// numbers on every host and standard library.
class Rng {
 public:
  explicit Rng(std::uint64_t seed) : state_(seed) {}
  std::uint64_t Next();
  double Uniform(double lo, double hi);  // [lo, hi)
  int Int(int lo, int hi);               // [lo, hi]
 private:
  std::uint64_t state_;
};

struct Site {
  std::string name;
  double latitude, longitude;
  int elevation;  // metres
};

const std::vector<Site>& Sites();

// One generated flight of 'fixes' fixes, 'interval' seconds apart, starting
// at 'start' (UTC) from the site.
std::vector<Fix> GenerateFlight(Rng& rng, const Site& site, std::int64_t start, int fixes, int interval);

// The days generated logs fly on, the same way for both stand-ins: made,
// it draws the site and the first day; then the start of one flight after
// another.
class FlightDays {
 public:
  explicit FlightDays(Rng& rng);

  Site site;              // where the flights start
  std::int64_t firstDay;  // 00:00 UTC of the first day
  std::int64_t day;       // the day of the latest flight (at first firstDay)

  // The fixes of a flight at interval: given when not negative, else a
  // flight of about 1 to 2 hours.
  int Fixes(int given, int interval);
  // The start (UTC) of flight k: late morning at the site on day, which
  // moves on 1 to 3 days for every flight after the first (k > 0).
  std::int64_t NextDay(int k);
  // The start of flight k of count, all on the first day in slots of 22
  // hours / count, up to jitterS seconds into its slot; fixes are cut to
  // fit the slot less marginS seconds (at least a minute).
  std::int64_t SameDay(int k, int count, int jitterS, int marginS, int interval, int& fixes);

 private:
  Rng& rng_;
};

}  // namespace simkit
