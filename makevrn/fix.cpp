// FIX: nibble records of the log section, fix decoding, B and E records.
#include "makevrn/fix.h"

namespace makevrn {

std::size_t GetRecord(const std::uint8_t* log, std::size_t logLength, std::size_t index,
                      TetRecord& record) {
  int count = 0;
  bool ended = false;
  while (index < logLength && !ended) {
    std::uint8_t b = log[index++];
    std::uint8_t hi = static_cast<std::uint8_t>(b >> 4), lo = static_cast<std::uint8_t>(b & 0x0F);
    if (count < kMaxNibbles) record.Nib[count++] = hi;
    if (count < kMaxNibbles) record.Nib[count++] = lo;
    ended = hi == kRecordEnd || lo == kRecordEnd;
  }
  if (count >= kMaxNibbles) count = 0;  // too long: an empty record
  record.Nib[count] = kRecordEnd;
  record.Len = count;
  return index;
}

std::uint16_t TetToNum(const std::uint8_t* nibbles, int avail) {
  unsigned value = 0;
  int digits = 0;
  for (int i = 0; i < avail && nibbles[i] < kFieldSep; ++i, ++digits)
    value = value * 14u + nibbles[i];
  if (digits > 5) return 0;
  return static_cast<std::uint16_t>(value & 0xFFFFu);
}

namespace {

// Degrees of a position field: three digits of high part H, then the low
// part L; v = H x 65536 + L, above 8388607 negative. Missing high digits
// read as 0.
double Position(unsigned high, int highDigits, unsigned low, int lowDigits) {
  for (int i = highDigits; i < 3; ++i) high *= 14;
  if (lowDigits > 5) low = 0;
  long long v = static_cast<long long>(high) * 65536 + (low & 0xFFFFu);
  if (v > 8388607) v -= 16777216;
  return static_cast<double>(v) * 360.0 / 16777216.0;
}

}  // namespace

int FixPoint::FromTet(const TetRecord& record) {
  // One pass over the nibbles before the end nibble: the date and time
  // nibbles, and the digits of the fields after the first 8 separators.
  const std::uint8_t* n = record.Nib;
  std::uint8_t dt[12] = {};
  unsigned value[8] = {}, low[2] = {};
  int digits[8] = {}, lowDigits[2] = {};
  int ns = 0;
  for (int i = 0; i < record.Len; ++i) {
    std::uint8_t x = n[i];
    if (x == kRecordEnd) break;
    if (i < 12) dt[i] = x;
    if (x == kFieldSep) {
      if (ns == 8) {
        if (i >= 12) break;  // the last field ends here
        continue;
      }
      ++ns;
      continue;
    }
    if (ns == 0) continue;
    int f = ns - 1;
    if (f < 2 && digits[f] >= 3) {
      low[f] = low[f] * 14u + x;
      ++lowDigits[f];
    } else {
      value[f] = value[f] * 14u + x;
      ++digits[f];
    }
  }
  if (ns < 6) return 0;

  auto two = [&dt](int i) { return static_cast<std::int16_t>(14 * dt[i] + dt[i + 1]); };
  int year = two(0);
  Date.Y = static_cast<std::int16_t>(year <= 80 ? 2000 + year : 1900 + year);
  Date.M = dt[3];
  Date.D = two(4);
  Time.H = two(6);
  Time.M = two(8);
  Time.S = two(10);

  auto num = [&](int f) { return static_cast<std::uint16_t>(digits[f] > 5 ? 0 : value[f] & 0xFFFFu); };
  Latitude = Position(value[0], digits[0], low[0], lowDigits[0]);
  Longitude = Position(value[1], digits[1], low[1], lowDigits[1]);
  Elevation = num(2);
  Altitude = num(3);
  VertEPE = num(4);
  HorzEPE = num(5);
  if (ns >= 7) StatusFlag = num(6);
  if (ns >= 8) Noise = num(7);
  return Bogus() ? 0 : 1;
}

int FixPoint::Bogus() const {
  // The record carries the years 1981 to 2095; those of GPS recorders pass.
  if (Date.Y < 1990 || Date.Y > 2079) return 1;
  if (Date.M < 1 || Date.M > 12) return 1;
  if (Date.D < 1 || Date.D > 31) return 1;
  if (Time.H < 0 || Time.H > 24) return 1;
  if (Time.M < 0 || Time.M > 60) return 1;
  if (Time.S < 0 || Time.S > 60) return 1;
  if (Latitude > 90 || Latitude < -90) return 1;
  if (Longitude > 180 || Longitude < -180) return 1;
  return 0;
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
