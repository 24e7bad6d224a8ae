// FLIGHT: loading one .ZOR log file (header, sections, navpoints,
// declaration, first fix), and its configuration and auxiliary sections.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "makevrn/dcl.h"
#include "makevrn/fix.h"
#include "makevrn/header.h"
#include "makevrn/util.h"
#include "makevrn/waypoint.h"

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

// Where Read takes the file's bytes from: a file, or memory (tests, fuzzing).
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  virtual long long Size() = 0;
  // Reads length bytes at offset; true when all were read.
  virtual bool ReadAt(long long offset, std::size_t length, std::uint8_t* to) = 0;
};

class MemorySource : public ByteSource {
 public:
  MemorySource(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  long long Size() override { return static_cast<long long>(size_); }
  bool ReadAt(long long offset, std::size_t length, std::uint8_t* to) override;

 private:
  const std::uint8_t* data_;
  std::size_t size_;
};

// One raw section of the file, owned by the flight.
struct Section {
  std::unique_ptr<std::uint8_t[]> Data;
  std::size_t Length = 0;
  const std::uint8_t* Bytes() const { return Data.get(); }
};

// The flight character of a log file name: the character before the first
// "." of the name after its last "\" or "/"; "0" without one (or when the
// name begins with the dot).
char FlightNoFromName(std::string_view fileName);

class Flight {
 public:
  Section Signature, Log, Configuration, Declaration, Status, Auxiliary, Navpoints;
  std::vector<WayPoint> Wpts;
  Dcl Decl;
  ZORHeader Header;
  Date_tag Date;
  Time_tag Time;
  char FlightNo = '0';
  Config Conf;
  Auxil Aux;
  bool QuietMode = false;  // console text of Read and ToIGC suppressed

  // 1 when the file was loaded, 0 when it is not a valid log file.
  int Read(const std::string& fileName);
  int Read(ByteSource& source, std::string_view fileName);
  // Frees the sections and the navpoint table.
  void Blow();

  // Writes the IGC file into outputPath under outName, or the IGC-standard
  // name when outName is empty. Returns 1; fatal when it cannot be created
  // or written (an older file of the name then stays as it was).
  int ToIGC(const std::string& outputPath, const std::string& outName);
  // The name ToIGC gives the file: outName, or the IGC-standard name.
  std::string OutputName(const std::string& outName) const;
  // The IGC-standard name of the loaded flight, e.g. 7CPQ1231.IGC.
  std::string IgcName() const;

  // Next record of the log section from index; returns the index after it.
  std::size_t GetRecord(std::size_t index, TetRecord& record) const;
};

}  // namespace makevrn
