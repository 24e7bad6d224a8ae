// The command line of recorder-sim and the recorder memory built from it.
#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "recorder-sim/recorder.h"
#include "simkit/words.h"

namespace recsim {

struct ProgramOptions : simkit::CommonOptions {
  // The line (besides the common options).
  std::uint32_t bulkTimeoutMs = 10000;
  // What the recorder holds.
  int logs = 3;
  int fixes = -1;     // -1: a flight of about 1 to 2 hours
  int interval = 2;   // 0: drawn per log, 1..4
  std::vector<std::string> igc;
  int extraRecords = 0;
  std::set<int> emptyLogs;  // 1-based
  RecorderSettings settings;
  bool pilotSet = false, aircraftSet = false;
  int navpoints = 5;
  int navpointLength = 48;
  std::string site;  // empty: the name of the generator's site
  bool siteSet = false;
  int declare = 0;
  Faults faults;
};

// Parses the arguments (without the program name). False with a reason.
bool ParseOptions(const std::vector<std::string>& args, ProgramOptions& options, std::string& error);

// The usage text of --help.
const char* UsageText();

// Builds what the recorder holds: generated or IGC logs, the extra
// directory records, navpoints, declaration and blocks. False with a
// reason when an IGC file cannot be read.
bool BuildMemory(const ProgramOptions& options, std::shared_ptr<Memory>& memory, std::string& error);

}  // namespace recsim
