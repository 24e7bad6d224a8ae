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

// Latitude or longitude field: three digits of high part, then the low part.
double Position(const std::uint8_t* f, int avail) {
  long long high = 0, low = 0;
  int digits = 0;
  while (digits < 3 && digits < avail && f[digits] < kFieldSep) high = high * 14 + f[digits++];
  if (digits < 3) {
    high = high * (digits == 0 ? 1 : digits == 1 ? 196 : 14);  // missing digits read as 0
    if (digits == 0) high = 0;
  } else {
    low = TetToNum(f + 3, avail - 3);
  }
  long long v = high * 65536 + low;
  if (v > 8388607) v -= 16777216;
  return static_cast<double>(v) * 360.0 / 16777216.0;
}

}  // namespace

int FixPoint::FromTet(const TetRecord& record) {
  int end = 0;
  while (end < record.Len && record.Nib[end] != kRecordEnd) ++end;
  int seps[8];
  int ns = 0;
  for (int i = 0; i < end && ns < 8; ++i)
    if (record.Nib[i] == kFieldSep) seps[ns++] = i;
  if (ns < 6) return 0;

  auto nib = [&](int i) -> int { return i < end ? record.Nib[i] : 0; };
  auto two = [&](int i) { return static_cast<std::int16_t>(14 * nib(i) + nib(i + 1)); };
  int year = two(0);
  Date.Y = static_cast<std::int16_t>(year <= 80 ? 2000 + year : 1900 + year);
  Date.M = static_cast<std::int16_t>(nib(3));
  Date.D = two(4);
  Time.H = two(6);
  Time.M = two(8);
  Time.S = two(10);

  auto field = [&](int k) { return record.Nib + seps[k] + 1; };
  auto avail = [&](int k) { return end - (seps[k] + 1); };
  Latitude = Position(field(0), avail(0));
  Longitude = Position(field(1), avail(1));
  Elevation = TetToNum(field(2), avail(2));
  Altitude = TetToNum(field(3), avail(3));
  VertEPE = TetToNum(field(4), avail(4));
  HorzEPE = TetToNum(field(5), avail(5));
  if (ns >= 7) StatusFlag = TetToNum(field(6), avail(6));
  if (ns >= 8) Noise = TetToNum(field(7), avail(7));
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
