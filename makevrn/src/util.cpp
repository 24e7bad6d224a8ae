// UTIL: text conversions and paths.
#include "makevrn/util.h"

#include <cmath>

#include "logformat/igcdate.h"
#include "platform/console.h"

namespace makevrn {

namespace {

// "00" to "99", so that digits are written two at a time.
struct DigitPairs {
  char text[200];
  constexpr DigitPairs() : text() {
    for (int i = 0; i < 100; ++i) {
      text[2 * i] = static_cast<char>('0' + i / 10);
      text[2 * i + 1] = static_cast<char>('0' + i % 10);
    }
  }
};
constexpr DigitPairs kPairs;

constexpr char kAttributeLetters[] = "TAMLSFHE";  // bits 0 to 7

// The low 'count' decimal digits of value, zero-padded, ending at out + count.
void Digits(char* out, unsigned long value, int count) {
  while (count >= 2) {
    unsigned pair = static_cast<unsigned>(value % 100);
    value /= 100;
    count -= 2;
    out[count] = kPairs.text[2 * pair];
    out[count + 1] = kPairs.text[2 * pair + 1];
  }
  if (count == 1) out[0] = static_cast<char>('0' + value % 10);
}

}  // namespace

void IntToStr(char* out, long value, int width, bool negatives) {
  auto v = static_cast<std::uint16_t>(static_cast<unsigned long>(value) & 0xFFFFu);
  unsigned magnitude = v;
  int digits = width;
  char* p = out;
  if (negatives && v > 40000 && width > 0) {
    magnitude = 65536u - v;
    *p++ = '-';
    --digits;
  }
  if (digits > 0) Digits(p, magnitude, digits);
}

std::string IntToStr(long value, int width, bool negatives) {
  if (width <= 0) return {};
  std::string s(static_cast<std::size_t>(width), '0');
  IntToStr(s.data(), value, width, negatives);
  return s;
}

namespace {
void Two(char* out, int value) {
  unsigned v = static_cast<unsigned>(value < 0 ? -value : value) % 100;
  out[0] = kPairs.text[2 * v];
  out[1] = kPairs.text[2 * v + 1];
}
}  // namespace

void TimeToStr(char* out, const Time_tag& time) {
  Two(out, time.H);
  Two(out + 2, time.M);
  Two(out + 4, time.S);
}

std::string TimeToStr(const Time_tag& time) {
  std::string s(6, '0');
  TimeToStr(s.data(), time);
  return s;
}

std::string DateToStr(const Date_tag& date) {
  std::string s(6, '0');
  Two(s.data(), date.D);
  Two(s.data() + 2, date.M);
  Two(s.data() + 4, date.Y);
  return s;
}

void LocToStr(char* out, double degrees, bool latitude) {
  bool negative = degrees < 0;
  double a = std::fabs(degrees);
  if (!(a <= 1000.0)) a = 0;  // also catches NaN
  // Thousandths of a minute, cut. The small allowance keeps a location
  // stored as hundredths of a minute (30.25') from being cut one below
  // (30.249') by the binary fraction; recorder positions are multiples of
  // 2^-16 thousandths and never come that close to a whole number.
  auto total = static_cast<long>(a * 60000.0 + 1e-7);
  long deg = total / 60000, milli = total % 60000;
  int degWidth = latitude ? 2 : 3;
  Digits(out, static_cast<unsigned long>(deg), degWidth);
  Digits(out + degWidth, static_cast<unsigned long>(milli), 5);
  out[degWidth + 5] = latitude ? (negative ? 'S' : 'N') : (negative ? 'W' : 'E');
}

std::string LocToStr(double degrees, bool latitude) {
  std::string s(latitude ? 8 : 9, ' ');
  LocToStr(s.data(), degrees, latitude);
  return s;
}

char ToB36(int n) { return logformat::Base36Digit(n); }

std::string MakeAttrStr(unsigned bits, int width) {
  std::string s;
  for (int bit = 0; bit < 8; ++bit)
    if (bits & (1u << bit)) s.push_back(kAttributeLetters[bit]);
  if (width > 0 && s.size() < static_cast<std::size_t>(width))
    s.append(static_cast<std::size_t>(width) - s.size(), ' ');
  return s;
}

std::string CleanText(std::string_view text) { return platform::InstrumentText(text); }

std::string CText(const std::uint8_t* bytes, std::size_t max) {
  std::string s;
  for (std::size_t i = 0; i < max && bytes[i] != 0; ++i) s.push_back(static_cast<char>(bytes[i]));
  return s;
}

std::string GetPath(std::string_view src) {
  std::size_t cut = src.find_last_of("\\/");
  if (cut == std::string_view::npos) return {};
  return std::string(src.substr(0, cut + 1));
}

void MakePath(std::string& str) {
  if (str.empty() || (str.back() != '\\' && str.back() != '/')) str.push_back('\\');
}

}  // namespace makevrn
