// Readers of the recorder's records written for the tests from the record
// descriptions alone (cutting a log into records, decoding a fix, parsing
// the directory), so that the encoders are checked against another hand.
#pragma once

#include <cstdint>
#include <vector>

namespace recsim_test {

struct DecodedFix {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  double latitude = 0, longitude = 0;
  unsigned elevation = 0, altitude = 0, vertEpe = 0, horzEpe = 0, statusFlag = 0, noise = 0;
  std::uint32_t latUnits = 0, lonUnits = 0;
};

// The log section cut into nibble records (each ends with 15), as the
// converter reads it: a record ends with the first byte holding a 15.
std::vector<std::vector<std::uint8_t>> CutRecords(const std::vector<std::uint8_t>& data);
// A nibble record as a fix; false when it has fewer than 6 separators.
bool DecodeFix(const std::vector<std::uint8_t>& record, DecodedFix& fix);

struct DirectoryRecordFields {
  std::vector<std::vector<std::uint8_t>> fields;  // digits of each field
};
// The directory as the download program parses it: records end at a low
// nibble 15, 0xFF after a record is padding.
std::vector<DirectoryRecordFields> ParseDirectory(const std::vector<std::uint8_t>& bytes);
// Base-14 value of digits.
std::uint64_t Base14(const std::vector<std::uint8_t>& digits, std::size_t maxDigits = 99);

}  // namespace recsim_test
