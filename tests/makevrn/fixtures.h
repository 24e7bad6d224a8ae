// Fixtures shared by the MAKE-VRN tests.
#pragma once

#include <string>

#include "zor_builder.h"

// A small flight: navpoints, a declaration, pilot events, an invalid
// record, a fix without position and one of six fields.
zor::ZorFile SmallFlight();
// Its whole IGC text, "\n" line ends.
std::string SmallFlightIgc(const zor::ZorFile& z);
