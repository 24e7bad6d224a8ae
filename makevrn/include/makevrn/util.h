// UTIL: text conversions of the IGC records, dates and times, and paths.
// (Log files are read through logformat::ByteReader.)
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace makevrn {

struct Date_tag {
  std::int16_t Y = 0, M = 0, D = 0;
};

struct Time_tag {
  std::int16_t H = 0, M = 0, S = 0;
};

// Exactly width digits of value taken as an unsigned 16-bit number
// (modulo 10^width). With negatives allowed a value above 40000 is the
// two's-complement negative: "-" and the low width - 1 digits of its
// magnitude. Writes width characters to out (no terminator).
void IntToStr(char* out, long value, int width, bool negatives = false);
std::string IntToStr(long value, int width, bool negatives = false);

std::string TimeToStr(const Time_tag& time);  // HHMMSS
std::string DateToStr(const Date_tag& date);  // DDMMYY
void TimeToStr(char* out, const Time_tag& time);

// DDMMmmmN/S (latitude, 8 characters) or DDDMMmmmE/W (longitude, 9).
void LocToStr(char* out, double degrees, bool latitude);
std::string LocToStr(double degrees, bool latitude);

// "0".."9", "A".."Z" for 0..35; "0" for anything else.
char ToB36(int n);

// Attribute letters T A M L S F H E for bits 0..7, then blanks up to width.
std::string MakeAttrStr(unsigned bits, int width = 8);

// The instruments' one form of their texts (platform::InstrumentText):
// every byte outside printable ASCII (0x20..0x7E) a "?", so no text from a
// log file can split or forge an IGC line.
std::string CleanText(std::string_view text);
// The bytes up to the first zero byte (at most max of them).
std::string CText(const std::uint8_t* bytes, std::size_t max);

// Src up to and including its last "\" (or "/"); empty without one.
std::string GetPath(std::string_view src);
// Appends "\" unless str already ends in a separator.
void MakePath(std::string& str);

}  // namespace makevrn
