// Test helper: builds .ZOR log files from readable descriptions.
//
// A ZorFile describes one log file field by field, with sensible defaults;
// Bytes() lays it out exactly as PULL-VRN writes it: the header text padded
// with blanks to 100 bytes, the 64-byte security block, the log section,
// then the configuration, declaration and status sections and the navpoint
// area (auxiliary section first, then the navpoint records). The header
// fields that locate the sections are computed from the layout unless a
// test overrides them (fieldText, or rawHeader for the whole text).
//
// The fix encoder here is written on its own from the record layout
// (date and time nibbles, separator 14, base-14 digits, end nibble 15), so
// that it checks the program's decoder instead of mirroring it.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace zor {

using Bytes = std::string;  // raw file bytes

// A position in the recorder's 24-bit form: value / 2^24 of a full circle,
// two's complement (8388608 and up are negative).
std::int32_t DegreesToTangs(double degrees);
// Exact inverse for tests: thousandths of a minute of |value|, cut.
std::int64_t TangsToMilliMinutes(std::int32_t tangs);

// One fix record of the log section.
struct Fix {
  int year = 2023;  // full year; coded as year - 2000 (0..80) or year - 1900
  int month = 5, day = 14;
  int hour = 10, minute = 0, second = 0;
  std::int32_t lat = DegreesToTangs(47.5);   // 24-bit position value
  std::int32_t lon = DegreesToTangs(8.25);
  unsigned gpsAlt = 1520;       // Elevation code (IGC shows code - 1000)
  unsigned pressAlt = 1500;     // Altitude code (IGC shows code - 1000)
  unsigned vertEpe = 2;
  unsigned horzEpe = 3;
  unsigned status = 0;          // StatusFlag: 4 = pilot event, 128+ = no position
  unsigned noise = 10;          // ENL
  int fields = 8;               // 6, 7 or 8 fields after the date and time
  int yearCode = -1;            // raw year value (0..195) instead of year; -1: from year

  static Fix At(int hour, int minute, int second, double latDeg, double lonDeg);
};

// Nibble string (values 0..15) of one fix, ended by the end nibble 15.
std::vector<std::uint8_t> FixNibbles(const Fix& fix);
// Packs nibbles into bytes, high nibble first; an odd count is padded with 15.
Bytes PackNibbles(const std::vector<std::uint8_t>& nibbles);
// The fix as the bytes of one log record.
Bytes EncodeFix(const Fix& fix);
// Base-14 digits of value, most significant first, at least minDigits.
std::vector<std::uint8_t> Base14Digits(unsigned value, int minDigits = 1);

// Degrees and hundredths of minutes as the recorder stores a navpoint
// location (6 bytes: LatDeg, LatWMin, LatHMin, LonDeg, LonWMin, LonHMin;
// bit 7 of the WMin bytes: south / west).
struct DMLoc {
  std::uint8_t latDeg = 0, latWMin = 0, latHMin = 0;
  std::uint8_t lonDeg = 0, lonWMin = 0, lonHMin = 0;
  // From signed degrees and hundredths of minutes, e.g. Of(47, 30, 25, true, 8, 15, 50, false).
  static DMLoc Of(int latDeg, int latMin, int latHMin, bool south, int lonDeg, int lonMin,
                  int lonHMin, bool west);
  Bytes ToBytes() const;
};

struct Navpoint {
  DMLoc loc;
  std::int32_t latTangs = 0, lonTangs = 0;  // stored, not used by MAKE-VRN
  std::uint16_t elevation = 0;
  std::uint16_t npid = 0;
  std::uint16_t attr = 0;
  std::string name = "WAYPOINT";     // up to 12 characters, blank padded
  std::string remark = "";           // up to 12 characters, blank padded
  Bytes ToBytes(std::size_t length) const;  // length >= 42 pads with 0; < 42 cuts
};

struct TurnPoint {
  std::uint8_t ordinal = 0;  // 1-based navpoint number; 0 = none
  DMLoc loc;
};

struct Declaration {
  std::uint8_t year = 23, month = 5, day = 13;  // two-digit year
  std::uint8_t hour = 18, minute = 30, second = 5;
  std::vector<TurnPoint> points;  // up to 9 entries; missing ones are 0
  std::size_t length = 69;
  Bytes ToBytes() const;
};

struct Config {
  std::uint8_t units = 1;
  std::uint16_t serial = 1423;           // bytes 2-3 (Q13J)
  std::string pilot = "JANE PILOT";      // bytes 4-27, blank padded
  std::string aircraft = "LS8 D-KXYZ";   // bytes 28-39, blank padded
  std::uint8_t flags = 0;                // byte 40 (bit 0: seal broken)
  std::uint8_t datum = 100;              // byte 41
  std::uint8_t apprRad = 0, arrvRad = 0;
  std::uint8_t fast = 1, slow = 4;       // bytes 44, 45: logging intervals
  std::uint8_t utcOffset = 0;            // byte 47: quarter hours, signed byte
  std::uint8_t classCode = 3;            // byte 48
  std::uint16_t firmware = 12;           // bytes 92-93
  std::uint8_t harNo = 1;                // byte 95 (low three bits)
  std::uint8_t bibApn = 2;               // byte 96: hardware version
  std::uint8_t firmDate[3] = {97, 6, 1}; // bytes 97-99
  std::size_t length = 100;
  std::map<std::size_t, std::uint8_t> bytes;  // any byte set last
  Bytes ToBytes() const;
};

struct Status {
  std::uint8_t volt1 = 130, volt2 = 125;  // bytes 0, 1
  std::string version = "1.23  ";          // bytes 9-14, blank padded
  std::size_t length = 15;
  std::map<std::size_t, std::uint8_t> bytes;
  Bytes ToBytes() const;
};

struct Aux {
  std::string site = "HOME FIELD";  // up to 32 bytes, then zeros
  std::size_t length = 32;
  Bytes ToBytes() const;
};

struct ZorFile {
  // Header text fields (numbers written in decimal).
  std::string bibId = "Q13J";
  long site = 1684058400;        // log start, seconds since 1970
  std::string aircraftId = "D-KXYZ";
  int classCode = 3;
  std::string pilotName = "JANE PILOT";
  long recordCount = -1;         // -1: number of records added to the log
  int timezone = 0;              // 0..255
  // Overrides of single header fields, by field number 1..18 (raw text).
  std::map<int, std::string> fieldText;
  // The whole header text instead (up to and including the bar); it is
  // padded with blanks to headerBlock bytes when shorter.
  std::optional<std::string> rawHeader;
  std::size_t headerBlock = 100;  // bytes of the header block in the file

  Bytes security = DefaultSecurity();  // 64 bytes
  bool fillDataSum = true;             // put the data sum into bytes 32-33

  Bytes log;                     // the log section; use AddFix / AddRecord
  long records = 0;
  Config conf;
  Declaration decl;
  Status status;
  Aux aux;
  std::vector<Navpoint> navpoints;
  std::size_t navpointLength = 42;

  // Raw section bytes instead of the described ones.
  std::optional<Bytes> rawConf, rawDecl, rawStatus, rawAux, rawNavpoints;

  ZorFile& AddFix(const Fix& fix);
  ZorFile& AddRecord(const Bytes& bytes);

  Bytes ConfBytes() const;
  Bytes DeclBytes() const;
  Bytes StatusBytes() const;
  Bytes AuxBytes() const;
  Bytes NavpointBytes() const;

  // The header text as written (ends with "|\n"), before padding.
  std::string HeaderText() const;
  // Bytes of the header block: headerBlock, or the text's length when longer.
  std::size_t HeaderBlockSize() const;
  // The whole file.
  Bytes Build() const;
  void WriteTo(const std::string& path) const;

  static Bytes DefaultSecurity();

 private:
  std::string HeaderTextFor(std::size_t block) const;
};

// The signed data of a built file: FlightSig bytes from HeaderLength +
// SignatureLength (log, configuration and declaration sections).
struct SignedRange {
  std::size_t offset = 0;
  std::size_t length = 0;
};
SignedRange SignedDataRange(const ZorFile& file);
// 16-bit wrap-around byte sum over bytes.
std::uint16_t ByteSum(const Bytes& bytes);

}  // namespace zor
