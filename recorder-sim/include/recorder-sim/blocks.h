// The recorder's data areas as it sends them: the configuration block, the
// status block, the declaration, the navpoint layout and the navpoint area
// (auxiliary data, then the navpoint records). Pure builders.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace recsim {

// What the recorder reports about itself.
struct RecorderSettings {
  std::uint16_t serial = 1423;          // Q13J
  std::string pilot = "Jan Novak";      // 24 characters in the block
  std::string aircraft = "ASW20 D-1234";  // 12 characters: type, then identifier
  std::uint8_t units = 1;               // 1 = km, m, m/s
  std::uint8_t flags = 0;               // bit 0 seal broken, bit 4 keep running
  std::uint8_t datum = 100;
  std::uint8_t fastInterval = 2, slowInterval = 4;  // interval codes
  std::int8_t utcOffset = 0;            // quarter hours
  std::uint8_t classCode = 0;
  std::uint16_t firmware = 15;
  std::uint8_t harNo = 1, hardware = 3;
  std::array<std::uint8_t, 3> firmwareDate{3, 6, 15};  // yy, mm, dd
  std::uint8_t voltageA = 0, voltageB = 124;  // tenths of a volt; B = 255: not present
  std::string version = "1.50";         // 6 characters in the status block
};

// Lengths of the blocks' data (without the 6 trailing bytes).
inline constexpr std::size_t kConfigLength = 100;
inline constexpr std::size_t kStatusLength = 20;
inline constexpr std::size_t kDeclarationLength = 69;
inline constexpr std::size_t kTrailerLength = 6;

// The 6 bytes the recorder puts after a block's data: serial number and
// firmware version number (big-endian), then the 16-bit byte sum of the data.
std::array<std::uint8_t, kTrailerLength> BlockTrailer(const RecorderSettings& s,
                                                      const std::vector<std::uint8_t>& data);

// Reply data to "X": 100 bytes of configuration and the trailer.
std::vector<std::uint8_t> ConfigBlock(const RecorderSettings& s);
// Reply data to "W": 20 bytes of status and the trailer. Byte 2 is the
// number of logs held, bytes 3-4 the free memory in kilobytes.
std::vector<std::uint8_t> StatusBlock(const RecorderSettings& s, int logs, std::uint16_t freeKb);

// A location as degrees, minutes and hundredths of minutes; bit 7 of the
// minutes byte marks south or west.
std::array<std::uint8_t, 6> DMLocation(double latitude, double longitude);

struct Navpoint {
  double latitude = 0, longitude = 0;
  std::uint16_t elevation = 0;  // metres
  std::uint16_t id = 0;
  std::uint16_t attributes = 0;  // bit 0 T, 1 A, 2 M, 3 L, 4 S, 5 F, 6 H, 7 E
  std::string name, remark;      // 12 characters each
};

inline constexpr std::size_t kNavpointRecordMin = 42;
inline constexpr std::size_t kAuxLength = 64;  // site text (32) and 32 reserved bytes

std::vector<std::uint8_t> NavpointRecord(const Navpoint& p, std::size_t recordLength);
// Reply data to "C": navpoint count (big-endian), record length, aux
// length, free navpoint slots (big-endian), two zero bytes.
std::vector<std::uint8_t> NavpointLayout(std::size_t count, std::size_t recordLength, std::size_t auxLength);
// Bulk area 130: the auxiliary data (site text) and the navpoint records.
std::vector<std::uint8_t> NavpointArea(const std::string& site, const std::vector<Navpoint>& points,
                                       std::size_t recordLength);

// Reply data to "D": 69 bytes (date and time of the declaration, then 9
// entries of ordinal and location) and the trailer. Ordinals are 1-based
// navpoint numbers; at most 9 are used; none gives an all-zero declaration.
std::vector<std::uint8_t> DeclarationBlock(const RecorderSettings& s, std::int64_t when,
                                           const std::vector<int>& ordinals,
                                           const std::vector<Navpoint>& points);

// A text cut or padded with blanks to n bytes.
std::string Padded(const std::string& text, std::size_t n);

}  // namespace recsim
