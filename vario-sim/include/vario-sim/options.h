// The command line of vario-sim and the holdings built from it.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "simkit/words.h"
#include "vario-sim/vario.h"

namespace variosim {

struct ProgramOptions : simkit::CommonOptions {
  // What the instrument holds.
  std::vector<std::string> igc;
  int logs = 3;
  int fixes = -1;    // -1: a flight of about 1 to 2 hours
  int interval = 4;  // seconds between generated fixes
  std::string serial = "K74", version = "2.04";
  std::string pilot = "Jan Novak";
  std::size_t blockSize = 1024;
  std::map<int, std::string> labels;                 // log (1-based) -> label bytes
  std::map<int, std::string> signatures;             // log (1-based) -> signature bytes
  std::map<int, std::pair<LogTime, LogTime>> times;  // log (1-based) -> directory start and end
  // Plugging in again.
  int replugLogs = -1;  // -1: the list stays as it is
  std::string exportDir;
  Faults faults;
};

// Parses the arguments (without the program name). False with a reason.
bool ParseOptions(const std::vector<std::string>& args, ProgramOptions& options, std::string& error);

// The usage text of --help.
const char* UsageText();

// Builds the logs: from the IGC files, or generated; then the labels and
// times and signatures given. False with a reason when an IGC file cannot be read.
bool BuildHoldings(const ProgramOptions& options, std::shared_ptr<Holdings>& holdings, std::string& error);

// "YYMMDDhhmmss" as a log time (each pair of digits a byte, unchecked).
bool ParseLogTime(const std::string& text, LogTime& time);

}  // namespace variosim
