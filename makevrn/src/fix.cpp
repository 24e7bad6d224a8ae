// FIX: nibble records of the log section, fix decoding, B and E records.
#include "makevrn/fix.h"

#include <bit>
#include <cmath>
#include <cstring>

// SSE2 is part of every x86-64 processor: there the nibbles are split and
// searched sixteen bytes at a time. Elsewhere eight at a time in 64-bit
// words, with the same results.
#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define MAKEVRN_SSE2 1
#endif

namespace makevrn {

namespace {

// The two nibbles of every byte, high first, and whether it ends a record
// (either nibble 15).
struct NibbleSplit {
  std::uint8_t pair[256][2];
  bool ends[256];
  constexpr NibbleSplit() : pair(), ends() {
    for (int b = 0; b < 256; ++b) {
      pair[b][0] = static_cast<std::uint8_t>(b >> 4);
      pair[b][1] = static_cast<std::uint8_t>(b & 0x0F);
      ends[b] = (b >> 4) == kRecordEnd || (b & 0x0F) == kRecordEnd;
    }
  }
};
constexpr NibbleSplit kSplit;

// Bytes in memory order as a word, the first in the low byte, and back
// (whatever the machine's byte order).
template <typename Word>
inline Word Load(const std::uint8_t* p) {
  Word w = 0;
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(&w, p, sizeof w);
  } else {
    for (std::size_t i = 0; i < sizeof w; ++i) w = static_cast<Word>(w | static_cast<Word>(p[i]) << (8 * i));
  }
  return w;
}

inline void Store(std::uint8_t* p, std::uint64_t w) {
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(p, &w, sizeof w);
  } else {
    for (std::size_t i = 0; i < sizeof w; ++i) p[i] = static_cast<std::uint8_t>(w >> (8 * i));
  }
}

constexpr std::uint64_t kOnes = 0x0101010101010101ull, kBit4 = 0x1010101010101010ull;

// Adds the nibbles of the bytes from index on to the record (count of
// them so far in count) until a byte holds the end nibble (then ended) or
// length is reached; returns the index after the last byte taken. Past
// kMaxNibbles nibbles the bytes are still taken but not kept (the count
// stays even, so a byte is kept whole or not at all). Sixteen (with SSE2)
// or four bytes at a time go in as whole words of nibbles (what lands past
// the record's end does not count), so the decoder's word reads meet whole
// stores.
std::size_t TakeBytes(const std::uint8_t* bytes, std::size_t length, std::size_t index, TetRecord& record, int& count,
                      bool& ended) {
#ifdef MAKEVRN_SSE2
  // Sixteen bytes as two stores of sixteen nibbles.
  const __m128i low4 = _mm_set1_epi8(0x0F);
  while (count < kMaxNibbles && !ended && index < length && length - index >= 16) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + index));
    const __m128i lo = _mm_and_si128(x, low4), hi = _mm_and_si128(_mm_srli_epi16(x, 4), low4);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(record.Nib + count), _mm_unpacklo_epi8(hi, lo));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(record.Nib + count + 16), _mm_unpackhi_epi8(hi, lo));
    const auto ends = static_cast<unsigned>(
        _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(hi, low4), _mm_cmpeq_epi8(lo, low4))));
    const int taken = ends == 0 ? 16 : std::countr_zero(ends) + 1;
    index += static_cast<std::size_t>(taken);
    count += 2 * taken;
    ended = ends != 0;
  }
#endif
  while (count < kMaxNibbles && !ended && length - index >= 4 && index < length) {
    std::uint64_t t = Load<std::uint32_t>(bytes + index);
    t = (t | t << 16) & 0x0000FFFF0000FFFFull;  // byte i to bits 16i..16i+7
    t = (t | t << 8) & 0x00FF00FF00FF00FFull;
    const std::uint64_t nibbles = ((t >> 4) & 0x000F000F000F000Full) | ((t & 0x000F000F000F000Full) << 8);
    Store(record.Nib + count, nibbles);
    const std::uint64_t ends = (nibbles + kOnes) & kBit4;  // a nibble 15
    const int taken = ends == 0 ? 4 : std::countr_zero(ends) / 16 + 1;
    index += static_cast<std::size_t>(taken);
    count += 2 * taken;
    ended = ends != 0;
  }
  while (index < length && !ended) {
    const std::uint8_t b = bytes[index++];
    if (count < kMaxNibbles) {
      std::memcpy(record.Nib + count, kSplit.pair[b], 2);
      count += 2;
    }
    ended = kSplit.ends[b];
  }
  return index;
}

void EndRecord(TetRecord& record, int count) {
  if (count >= kMaxNibbles) count = 0;  // too long: an empty record
#ifdef MAKEVRN_SSE2
  // The end nibble goes in with its whole sixteen: the decoder's read of
  // them then meets one store, not two.
  const int base = count & ~15;
  __m128i* at = reinterpret_cast<__m128i*>(record.Nib + base);
  const __m128i place = _mm_cmpeq_epi8(
      _mm_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15), _mm_set1_epi8(static_cast<char>(count - base)));
  const __m128i v = _mm_loadu_si128(at);
  _mm_storeu_si128(at, _mm_or_si128(_mm_andnot_si128(place, v), _mm_and_si128(place, _mm_set1_epi8(kRecordEnd))));
#else
  record.Nib[count] = kRecordEnd;
#endif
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

namespace {

#ifndef MAKEVRN_SSE2
// One bit per byte of a word whose bytes are 0 or 0x10: byte i to bit i.
inline std::uint64_t Gather(std::uint64_t marks) {
  return ((marks >> 4) * 0x0102040810204080ull) >> 56;
}

// Bit i set where nibble i of the eight is 14 (in seps) or 15 (in ends).
inline void Marks(const std::uint8_t* n, std::uint64_t& seps, std::uint64_t& ends) {
  const std::uint64_t x = Load<std::uint64_t>(n);
  const std::uint64_t plus1 = x + kOnes, plus2 = x + 2 * kOnes;
  seps = Gather(plus2 & ~plus1 & kBit4);
  ends = Gather(plus1 & kBit4);
}
#endif

// The value of the 'count' base-14 digits at f (0 to 5 of them; a field of
// more reads 0); f must have 5 bytes readable.
inline unsigned Digits14(const std::uint8_t* f, int count) {
  unsigned v = 0;
  for (int i = 0; i < 5; ++i) v = i < count ? v * 14u + f[i] : v;
  return count > 5 ? 0u : v;
}

}  // namespace

bool FixPoint::FromTet(const TetRecord& record) {
  // Separators (14) and end nibbles (15) as bit masks over the 80 nibbles:
  // sixteen at a time with SSE2, else eight a word, where with nibbles 0
  // to 15 a byte reaches 16 (bit 4) by adding 1 exactly when it is 15, by
  // adding 2 when it is 14 or 15.
  const std::uint8_t* n = record.Nib;
  const int limit = record.Len < 0 ? 0 : record.Len > kMaxNibbles ? kMaxNibbles : record.Len;
  std::uint64_t sepBits[2] = {0, 0}, endBits[2] = {0, 0};
#ifdef MAKEVRN_SSE2
  const __m128i fourteen = _mm_set1_epi8(kFieldSep), fifteen = _mm_set1_epi8(kRecordEnd);
  for (int w = 0; w < kMaxNibbles / 16; ++w) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(n + 16 * w));
    const auto seps = static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, fourteen))));
    const auto ends = static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, fifteen))));
    sepBits[w / 4] |= seps << (16 * (w % 4));
    endBits[w / 4] |= ends << (16 * (w % 4));
  }
#else
  for (int w = 0; w < kMaxNibbles / 8; ++w) {
    std::uint64_t seps = 0, ends = 0;
    Marks(n + 8 * w, seps, ends);
    if (w < 8) {
      sepBits[0] |= seps << (8 * w);
      endBits[0] |= ends << (8 * w);
    } else {
      sepBits[1] |= seps << (8 * (w - 8));
      endBits[1] |= ends << (8 * (w - 8));
    }
  }
#endif
  // Nothing from Len on counts: the record ends there at the latest.
  auto below = [](int bit, int word) {
    const int b = bit - 64 * word;
    return b <= 0 ? 0ull : b >= 64 ? ~0ull : (1ull << b) - 1;
  };
  endBits[0] &= below(limit, 0);
  endBits[1] &= below(limit, 1);
  endBits[limit / 64] |= 1ull << (limit % 64);
  const int end = endBits[0] != 0 ? std::countr_zero(endBits[0]) : 64 + std::countr_zero(endBits[1]);
  sepBits[0] &= below(end, 0);
  sepBits[1] &= below(end, 1);
  // seps[k] is separator k (1 to 9; 128 where there are fewer); the 9th
  // ends field 8. ns: how many of the nine there are.
  int seps[10] = {};
  unsigned ns = 0;
  for (unsigned k = 1; k <= 9; ++k) {
    const bool low = sepBits[0] != 0;
    seps[k] = low ? std::countr_zero(sepBits[0]) : 64 + std::countr_zero(sepBits[1]);
    ns += seps[k] < end;
    sepBits[0] &= sepBits[0] - 1;
    sepBits[1] = low ? sepBits[1] : sepBits[1] & (sepBits[1] - 1);
  }
  if (ns < 6) return false;
  // Field k: the nibbles after separator k up to the next one or the end.
  auto length = [&](unsigned k) { return (k < ns ? seps[k + 1] : end) - (seps[k] + 1); };
  auto digitsAt = [&](unsigned k) { return n + seps[k] + 1; };

  std::uint8_t dt[12] = {};
  if (end >= 12) {
    std::memcpy(dt, n, sizeof dt);
  } else {
    for (int i = 0; i < end; ++i) dt[i] = n[i];
  }
  auto two = [&dt](int i) { return static_cast<std::int16_t>(14 * dt[i] + dt[i + 1]); };
  int year = two(0);
  Date.Y = static_cast<std::int16_t>(year <= 80 ? 2000 + year : 1900 + year);
  Date.M = dt[3];
  Date.D = two(4);
  Time.H = two(6);
  Time.M = two(8);
  Time.S = two(10);

  auto num = [&](unsigned k) { return static_cast<std::uint16_t>(Digits14(digitsAt(k), length(k)) & 0xFFFFu); };
  // Position fields: three digits of high part H, then the low part L;
  // v = H x 65536 + L, above 8388607 negative; missing high digits are 0.
  auto position = [&](unsigned k) {
    const std::uint8_t* f = digitsAt(k);
    const int digits = length(k);
    long long high = 0;
    for (int i = 0; i < 3; ++i) high = high * 14 + (i < digits ? f[i] : 0);
    const long long low = digits > 3 ? Digits14(f + 3, digits - 3) & 0xFFFFu : 0;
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

namespace {

// "000" to "999", so that a B record's digits are copied three at a time.
struct DigitTriples {
  char text[1000][3];
  constexpr DigitTriples() : text() {
    for (int i = 0; i < 1000; ++i) {
      text[i][0] = static_cast<char>('0' + i / 100);
      text[i][1] = static_cast<char>('0' + i / 10 % 10);
      text[i][2] = static_cast<char>('0' + i % 10);
    }
  }
};
constexpr DigitTriples kTriples;

inline void Put3(char* out, unsigned v) { std::memcpy(out, kTriples.text[v % 1000], 3); }
inline void Put2(char* out, unsigned v) { std::memcpy(out, kTriples.text[v % 100] + 1, 2); }
inline void Put5(char* out, unsigned v) {  // the low five digits
  Put2(out, v / 1000);
  Put3(out + 2, v);
}

// As IntToStr with width 5 and negatives: above 40000 "-" and four digits
// of the magnitude.
inline void PutSigned5(char* out, std::uint16_t v) {
  if (v > 40000) {
    const unsigned magnitude = 65536u - v;
    out[0] = '-';
    out[1] = static_cast<char>('0' + magnitude / 1000 % 10);
    Put3(out + 2, magnitude);
  } else {
    Put5(out, v);
  }
}

inline void PutTwo(char* out, int value) {  // as TimeToStr's fields
  Put2(out, static_cast<unsigned>(value < 0 ? -value : value));
}

// As LocToStr.
inline void PutLocation(char* out, double degrees, bool latitude) {
  const bool negative = degrees < 0;
  double a = std::fabs(degrees);
  if (!(a <= 1000.0)) a = 0;
  const auto total = static_cast<unsigned long>(a * 60000.0 + 1e-7);
  const auto deg = static_cast<unsigned>(total / 60000), milli = static_cast<unsigned>(total % 60000);
  if (latitude) {
    Put2(out, deg);
    Put5(out + 2, milli);
    out[7] = negative ? 'S' : 'N';
  } else {
    Put3(out, deg);
    Put5(out + 3, milli);
    out[8] = negative ? 'W' : 'E';
  }
}

}  // namespace

int FixPoint::ToIGC(char* out) const {
  // The same characters as TimeToStr, LocToStr and IntToStr give, written
  // straight into out.
  out[0] = 'B';
  PutTwo(out + 1, Time.H);
  PutTwo(out + 3, Time.M);
  PutTwo(out + 5, Time.S);
  PutLocation(out + 7, Latitude, true);
  PutLocation(out + 15, Longitude, false);
  out[24] = StatusFlag >= 128 ? 'V' : 'A';
  PutSigned5(out + 25, static_cast<std::uint16_t>(Altitude - 1000));
  PutSigned5(out + 30, static_cast<std::uint16_t>(Elevation - 1000));
  Put3(out + 35, static_cast<std::uint16_t>(HorzEPE * 15));
  Put3(out + 38, Noise);
  Put3(out + 41, static_cast<std::uint16_t>(VertEPE * 15));
  Put3(out + 44, StatusFlag);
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
