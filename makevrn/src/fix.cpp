// FIX: nibble records of the log section, fix decoding, B and E records.
#include "makevrn/fix.h"

namespace makevrn {

namespace {

// Adds the nibbles of the bytes from index on to the record (count of
// them so far in count) until a byte holds the end nibble (then ended) or
// length is reached; returns the index after the last byte taken.
std::size_t TakeBytes(const std::uint8_t* bytes, std::size_t length, std::size_t index, TetRecord& record, int& count,
                      bool& ended) {
  while (index < length && !ended) {
    std::uint8_t b = bytes[index++];
    std::uint8_t hi = static_cast<std::uint8_t>(b >> 4), lo = static_cast<std::uint8_t>(b & 0x0F);
    if (count < kMaxNibbles) record.Nib[count++] = hi;
    if (count < kMaxNibbles) record.Nib[count++] = lo;
    ended = hi == kRecordEnd || lo == kRecordEnd;
  }
  return index;
}

void EndRecord(TetRecord& record, int count) {
  if (count >= kMaxNibbles) count = 0;  // too long: an empty record
  record.Nib[count] = kRecordEnd;
  record.Len = count;
}

}  // namespace

std::size_t GetRecord(const std::uint8_t* log, std::size_t logLength, std::size_t index,
                      TetRecord& record) {
  int count = 0;
  bool ended = false;
  index = TakeBytes(log, logLength, index, record, count, ended);
  EndRecord(record, count);
  return index;
}

LogRecords::LogRecords(logformat::ByteReader& reader, std::int64_t offset, std::size_t length, std::size_t pieceSize)
    : reader_(reader), next_(offset), left_(length), most_(pieceSize ? pieceSize : 1) {}

bool LogRecords::NextPiece() {
  if (left_ == 0 || unreadable_) return false;
  piece_ = reader_.Piece(next_, left_ < most_ ? left_ : most_);
  if (piece_.empty()) {  // the file ends before the section, or a read failed
    unreadable_ = true;
    return false;
  }
  next_ += static_cast<std::int64_t>(piece_.size());
  left_ -= piece_.size();
  at_ = 0;
  return true;
}

bool LogRecords::Next(TetRecord& record) {
  if (at_ == piece_.size() && !NextPiece()) return false;
  int count = 0;
  bool ended = false;
  for (;;) {
    at_ = TakeBytes(piece_.data(), piece_.size(), at_, record, count, ended);
    if (ended || !NextPiece()) break;  // the piece is used up: on into the next
  }
  if (unreadable_) return false;
  EndRecord(record, count);
  return true;
}

std::uint16_t TetToNum(const std::uint8_t* nibbles, int avail) {
  unsigned value = 0;
  int digits = 0;
  for (int i = 0; i < avail && nibbles[i] < kFieldSep; ++i, ++digits)
    value = value * 14u + nibbles[i];
  if (digits > 5) return 0;
  return static_cast<std::uint16_t>(value & 0xFFFFu);
}

bool FixPoint::FromTet(const TetRecord& record) {
  // Positions of the separators before the end nibble, without a branch
  // per separator: seps[k] is separator k (1 to 8); the 9th ends field 8.
  // Slot 11 takes the stores of the other nibbles.
  const std::uint8_t* n = record.Nib;
  int seps[12] = {};
  unsigned ns = 0;
  int end = 0;
  for (; end < record.Len; ++end) {
    unsigned x = n[end];
    if (x == kRecordEnd) break;
    unsigned sep = x == kFieldSep;
    ns += sep & (ns < 10);
    seps[sep ? ns : 11] = end;
  }
  if (ns < 6) return false;
  // Field k: the nibbles after separator k up to the next one or the end.
  auto length = [&](unsigned k) { return (k < ns ? seps[k + 1] : end) - (seps[k] + 1); };
  auto digitsAt = [&](unsigned k) { return n + seps[k] + 1; };

  std::uint8_t dt[12] = {};
  for (int i = 0; i < 12 && i < end; ++i) dt[i] = n[i];
  auto two = [&dt](int i) { return static_cast<std::int16_t>(14 * dt[i] + dt[i + 1]); };
  int year = two(0);
  Date.Y = static_cast<std::int16_t>(year <= 80 ? 2000 + year : 1900 + year);
  Date.M = dt[3];
  Date.D = two(4);
  Time.H = two(6);
  Time.M = two(8);
  Time.S = two(10);

  auto num = [&](unsigned k) { return TetToNum(digitsAt(k), length(k)); };
  // Position fields: three digits of high part H, then the low part L;
  // v = H x 65536 + L, above 8388607 negative; missing high digits are 0.
  auto position = [&](unsigned k) {
    const std::uint8_t* f = digitsAt(k);
    int digits = length(k);
    long long high = 0;
    for (int i = 0; i < 3; ++i) high = high * 14 + (i < digits ? f[i] : 0);
    long long low = digits > 3 ? TetToNum(f + 3, digits - 3) : 0;
    long long v = high * 65536 + low;
    if (v > 8388607) v -= 16777216;
    return static_cast<double>(v) * 360.0 / 16777216.0;
  };
  Latitude = position(1);
  Longitude = position(2);
  Elevation = num(3);
  Altitude = num(4);
  VertEPE = num(5);
  HorzEPE = num(6);
  if (ns >= 7) StatusFlag = num(7);
  if (ns >= 8) Noise = num(8);
  return !Bogus();
}

bool FixPoint::Bogus() const {
  // The record carries the years 1981 to 2095; those of GPS recorders pass.
  if (Date.Y < 1990 || Date.Y > 2079) return true;
  if (Date.M < 1 || Date.M > 12) return true;
  if (Date.D < 1 || Date.D > 31) return true;
  if (Time.H < 0 || Time.H > 24) return true;
  if (Time.M < 0 || Time.M > 60) return true;
  if (Time.S < 0 || Time.S > 60) return true;
  if (Latitude > 90 || Latitude < -90) return true;
  if (Longitude > 180 || Longitude < -180) return true;
  return false;
}

int FixPoint::ToIGC(char* out) const {
  out[0] = 'B';
  TimeToStr(out + 1, Time);
  LocToStr(out + 7, Latitude, true);
  LocToStr(out + 15, Longitude, false);
  out[24] = StatusFlag >= 128 ? 'V' : 'A';
  IntToStr(out + 25, static_cast<std::uint16_t>(Altitude - 1000), 5, true);
  IntToStr(out + 30, static_cast<std::uint16_t>(Elevation - 1000), 5, true);
  IntToStr(out + 35, static_cast<std::uint16_t>(HorzEPE * 15), 3);
  IntToStr(out + 38, Noise, 3);
  IntToStr(out + 41, static_cast<std::uint16_t>(VertEPE * 15), 3);
  IntToStr(out + 44, StatusFlag, 3);
  out[47] = '\0';
  return 47;
}

int FixPoint::MakePEVRec(char* out) const {
  out[0] = 'E';
  TimeToStr(out + 1, Time);
  out[7] = 'P';
  out[8] = 'E';
  out[9] = 'V';
  out[10] = '\0';
  return 10;
}

}  // namespace makevrn
