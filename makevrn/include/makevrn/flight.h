// FLIGHT: loading one .ZOR log file (header, sections, navpoints,
// declaration, first fix), and its configuration and auxiliary sections.
// The log section stays in the file: it is read in pieces while the IGC
// file is written, so memory does not grow with the log.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "makevrn/dcl.h"
#include "makevrn/errors.h"
#include "makevrn/fix.h"
#include "makevrn/header.h"
#include "makevrn/util.h"
#include "makevrn/waypoint.h"
#include "logformat/reader.h"

namespace makevrn {

struct Config {
  std::uint8_t Units = 0;
  std::uint8_t Reserved1 = 0;
  std::uint16_t BIBId = 0;
  char PilotID[25] = {};
  char ACID[13] = {};
  std::uint8_t Reserved2 = 0;
  std::uint8_t Datum = 0;
  std::uint8_t ApprRad = 0, ArrvRad = 0;
  std::uint8_t Fast = 0, Slow = 0;
  std::int8_t UserCfg[9] = {};
  std::uint8_t Config1 = 0, Config2 = 0;
  std::uint8_t HarNo = 0;
  std::uint8_t BIBApn = 0;
  std::int8_t FirmDate[3] = {};
  // From the configuration section; bytes past length read as 0.
  void FromZOR(const std::uint8_t* bytes, std::size_t length);
};

struct Auxil {
  char Site[33] = {};
  void FromZOR(const std::uint8_t* bytes, std::size_t length);
};

// One raw section of the file, owned by the flight.
struct Section {
  std::unique_ptr<std::uint8_t[]> Data;
  std::size_t Length = 0;
  const std::uint8_t* Bytes() const { return Data.get(); }
};

// The flight character of a log file name: the character before the first
// "." of the name after its last "\" or "/", upper-cased; "0" without one
// (or when the name begins with the dot, or the character is not one of
// 0-9 and A-Z).
char FlightNoFromName(std::string_view fileName);

// How loading a file ended.
enum class Load {
  kLoaded,
  kNotALogFile,  // unreadable, no header, or a section outside the file
  kBadAuxiliary, // not a log file either: its auxiliary section lies outside it
  kOutOfMemory,  // a section could not be held
};

// Whether the IGC text was written whole: the log section is read while
// it is written, and a read that fails (the file shrank under the run, an
// input error) leaves it unfinished.
enum class LogRead { kWhole, kUnreadable };

// Where the log section lies in the file.
struct LogPlace {
  std::int64_t Offset = 0;
  std::size_t Length = 0;
};

// The G records show the first and the last 36 bytes of the security
// block: that much of it is held.
inline constexpr std::size_t kSignatureShown = 36;

class Flight {
 public:
  // Signature: the whole security block, or when it is longer than
  // 2 x kSignatureShown bytes, its first and its last kSignatureShown.
  Section Signature, Configuration, Declaration, Status, Auxiliary, Navpoints;
  LogPlace Log;
  std::vector<WayPoint> Wpts;
  Dcl Decl;
  ZORHeader Header;
  Date_tag Date;
  Time_tag Time;
  char FlightNo = '0';
  Config Conf;
  Auxil Aux;
  std::size_t PieceSize = kLogPieceSize;  // the most of the log taken at a time

  // Loads the file that source reads; fileName gives the flight character.
  // The log section is only located (and its first records read for the
  // flight date): source must stay open until the IGC file is written.
  Load Read(logformat::ByteReader& source, std::string_view fileName);
  // Frees the sections and the navpoint table.
  void Blow();

  // Writes the IGC file of the flight loaded from source into outputPath
  // under outName, or the IGC-standard name when outName is empty. Fatal
  // when it cannot be created or written; an older file of the name stays
  // as it was then, and when the log could not be read to its end.
  Result<LogRead> ToIGC(logformat::ByteReader& source, const std::string& outputPath, const std::string& outName) const;
  // The same, the output folder looked up through the run's listings.
  Result<LogRead> ToIGC(logformat::ByteReader& source, platform::FolderCache& folders, const std::string& outputPath,
                        const std::string& outName) const;
  // The name ToIGC gives the file: outName, or the IGC-standard name.
  std::string OutputName(const std::string& outName) const;
  // The IGC-standard name of the loaded flight, e.g. 7CPQ1231.IGC.
  std::string IgcName() const;
};

}  // namespace makevrn
