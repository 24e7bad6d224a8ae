// FIX: the nibble records of the log section, read from the log file in
// pieces and decoded into fixes, and the B and E records of a fix.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "logformat/reader.h"
#include "makevrn/util.h"

namespace makevrn {

inline constexpr int kMaxNibbles = 80;
inline constexpr std::uint8_t kFieldSep = 14;
inline constexpr std::uint8_t kRecordEnd = 15;

// One record of the log section as nibbles (one per byte, each 0 to 15),
// ended by 15. The bytes past the end nibble are room that the decoder
// reads whole words from (what they hold does not count).
struct TetRecord {
  std::uint8_t Nib[kMaxNibbles + 32] = {kRecordEnd};
  int Len = 0;  // nibbles before the end nibble
};

// Base-14 number of the digits before the next 14 or 15 (at most 'avail'
// nibbles are looked at). More than 5 digits give 0. Modulo 65536.
std::uint16_t TetToNum(const std::uint8_t* nibbles, int avail);

struct Point {
  double Latitude = 0;
  double Longitude = 0;
  std::int32_t Elevation = 0;
};

struct FixPoint : Point {
  std::int32_t Altitude = 0;
  std::uint16_t VertEPE = 0;
  std::uint16_t HorzEPE = 0;
  std::uint16_t StatusFlag = 0;
  std::uint16_t Noise = 0;
  Date_tag Date;
  Time_tag Time;

  // True when the record holds a plausible fix (then in *this).
  bool FromTet(const TetRecord& record);
  // True when the decoded values are implausible.
  bool Bogus() const;
  // B record, 47 characters and a terminator; returns the length.
  int ToIGC(char* out) const;
  // E record of a pilot event; returns the length.
  int MakePEVRec(char* out) const;
};

// Cuts the next record from a log section: from index up to and including
// the first byte that holds a nibble 15, or to the end. Returns the index
// after the record. A record that reaches 80 nibbles is made empty.
std::size_t GetRecord(const std::uint8_t* log, std::size_t logLength, std::size_t index,
                      TetRecord& record);

// The most of the log section taken from the reader at a time (which
// reads a file in pieces of its own, as large).
inline constexpr std::size_t kLogPieceSize = logformat::ByteReader::kPieceSize;

// The records of a log section, cut as GetRecord cuts them, from a reader
// that reads the file front to back in pieces: only the reader's piece is
// held, whatever the section's length, and a record may run across any
// number of pieces. Nothing else may use the reader while a record is cut.
class LogRecords {
 public:
  LogRecords(logformat::ByteReader& reader, std::int64_t offset, std::size_t length,
             std::size_t pieceSize = kLogPieceSize);
  // The next record; false at the end of the section, or when a piece
  // could not be read (then Unreadable()).
  bool Next(TetRecord& record);
  bool Unreadable() const { return unreadable_; }

 private:
  bool NextPiece();

  logformat::ByteReader& reader_;
  std::int64_t next_;   // offset of the next piece
  std::size_t left_;    // bytes of the section from there
  std::size_t most_;    // at most this many a piece
  std::span<const std::uint8_t> piece_;
  std::size_t at_ = 0;  // in piece_
  bool unreadable_ = false;
};

}  // namespace makevrn
