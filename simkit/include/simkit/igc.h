// Reading an IGC file into fixes (fix.h): B records give time,
// position, validity, pressure and GPS altitude and the extensions named by
// the I record (FXA -> HorzEPE in 15 m units, VXA -> VertEPE, ENL -> Noise);
// a "V" fix gets StatusFlag 128; a PEV event (E record) marks the next fix
// as a pilot event (StatusFlag value 4). Date from HFDTE (both the
// "HFDTEddmmyy" and the "HFDTEDATE:ddmmyy,nn" form), pilot and glider from
// the H records.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "simkit/fix.h"

namespace simkit {

struct IgcFlight {
  std::vector<Fix> fixes;
  std::string pilot, gliderType, gliderId;
  int year = 0, month = 0, day = 0;  // 0 when no HFDTE record was found
};

// Parses the text. False (with a reason) when it has no date or no fix.
bool ReadIgc(std::string_view text, IgcFlight& flight, std::string& error);
bool ReadIgcFile(const std::string& path, IgcFlight& flight, std::string& error);

// The 12-character aircraft text for a glider type and identifier: the
// identifier (at most 8 characters) last, the type without blanks before it.
std::string AircraftText(const std::string& type, const std::string& id);

}  // namespace simkit
