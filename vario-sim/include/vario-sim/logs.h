// What the 740 holds: its identity and its logs, each the IGC text it sends
// in blocks, the signature it sends after them and the directory item it
// lists. Logs come from IGC files (their G records are left out: the
// instrument signs the text itself) or from the stand-ins' shared flight
// generator, written as IGC text here.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "simkit/fix.h"
#include "vario-sim/frames.h"

namespace variosim {

struct VarioLog {
  std::string text;       // the IGC text, sent in blocks
  std::string signature;  // sent after the last block
  DirectoryItem item;
};

struct Holdings {
  std::string serial = "K74";    // bytes 18..20 of the identity frame, up to 3 bytes
  std::string version = "2.04";  // bytes 21..26, up to 6 bytes
  std::uint8_t type = kType740;
  std::size_t blockSize = 1024;  // announced by the open-log reply; up to 65522
  std::vector<VarioLog> logs;    // in list order, at most 64
};

// The file's text without its G records (lines that begin with "G"); every
// other byte as it stands, line ends included.
std::string LogTextFromIgc(std::string_view fileText);

// The instrument's signature of a log text: three G records of 64
// upper-case hex digits each, CR LF after each (201 bytes). A fixed mix
// (FNV-1a, 64-bit, four seeds per line) of the text: not a security check,
// but the same text always gets the same signature and different logs get
// different ones.
std::string SignatureOf(std::string_view text);

// IGC text for a generated flight: A, H and B records, CR LF line ends.
struct IgcHeader {
  std::string serial;  // after the manufacturer code of the A record
  std::string pilot = "Jan Novak";
  std::string gliderType = "LS8";
  std::string gliderId = "D-7400";
  std::string firmware = "2.04";
};
std::string IgcTextOf(const std::vector<simkit::Fix>& fixes, const IgcHeader& header);

// A directory label: "ID PILOT" (the glider identifier, else its type, then
// the pilot), blanks trimmed, cut to 24 bytes.
std::string LabelOf(std::string_view gliderId, std::string_view gliderType, std::string_view pilot);

}  // namespace variosim
