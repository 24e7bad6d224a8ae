// HEADER: the header text at the head of a .ZOR log file, split into its
// comma-separated fields.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "logformat/reader.h"
#include "logformat/zor.h"

namespace makevrn {

struct ZORHeader {
  char BibID[33] = {};
  std::int16_t Site = 0;
  char AircraftID[13] = {};
  std::int16_t Class = 0;
  char PilotName[25] = {};
  std::int32_t RecordCount = 0;
  std::int16_t Timezone = 0;
  std::int32_t HeaderLength = 0;
  std::int32_t SignatureLength = 0;
  std::int32_t FlightLogLength = 0;
  std::int32_t FlightSig = 0;
  std::int32_t ConfOffset = 0;
  std::uint16_t ConfLength = 0;
  std::uint16_t DeclLength = 0;
  std::uint16_t StatLength = 0;
  std::uint16_t NavpointLength = 0;
  std::uint16_t NavpointCount = 0;
  std::uint16_t AuxLength = 0;
  char TheRest[50] = {};
  char Bin[logformat::kConverterHeaderMax + 1] = {};  // raw header text, up to and including the bar
  std::uint16_t ObsBinLen = 0;  // bytes of Bin including the bar

  // Reads the raw text from offset 0 up to the bar: at most 200 bytes may
  // precede it. True when a bar was found.
  bool BinFromFile(logformat::ByteReader& file);
  // The same from bytes in memory.
  bool BinFromBytes(const std::uint8_t* bytes, std::size_t size);
  // Splits Bin into the members.
  void BinToData();
};

}  // namespace makevrn
