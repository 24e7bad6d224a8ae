// Test helper for runs against the stand-in 740 variometer: start vario-sim
// on a pseudo-terminal, signal it (SIGUSR1 pulls it out and plugs it in,
// SIGUSR2 drops the last log) and stop it again.
#pragma once

#include <string>
#include <vector>

#include "run.h"
#include "standin.h"

namespace testsupport {

// The stand-in variometer (standin.h); runs of PULLVRN2 against it may take
// up to 3 minutes.
class VarioSim : public StandIn {
 public:
  explicit VarioSim(const std::vector<std::string>& options) : StandIn("vario-sim", options, 180000) {}
};

}  // namespace testsupport
