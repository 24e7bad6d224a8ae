// The built-in flight generator: deterministic from a seed, a glider flight
// from a real gliding site with a ground run, an aerotow, thermals (circling
// climbs drifting with the wind), glides between them, a final glide home
// and a landing, at a 1 to 4 second fix interval.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "recorder-sim/blocks.h"
#include "recorder-sim/encode.h"

namespace recsim {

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

// Navpoints around a site: the home field first, then turnpoints.
std::vector<Navpoint> GenerateNavpoints(Rng& rng, const Site& site, int count);

}  // namespace recsim
