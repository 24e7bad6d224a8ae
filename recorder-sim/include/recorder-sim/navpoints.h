// The navpoints the stand-in recorder holds, generated around the flight
// generator's site: the home field first, then turnpoints.
#pragma once

#include <vector>

#include "recorder-sim/blocks.h"
#include "simkit/flightgen.h"

namespace recsim {

// Navpoints around a site: the home field first, then turnpoints.
std::vector<Navpoint> GenerateNavpoints(simkit::Rng& rng, const simkit::Site& site, int count);

}  // namespace recsim
