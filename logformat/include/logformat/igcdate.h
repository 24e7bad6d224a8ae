// The date code of an IGC short file name (also the first three characters
// of the .ZOR names PULL-VRN gives the logs): the last digit of the year,
// the month 1 to 9, A to C, the day 1 to 9, A to V.
#pragma once

#include <array>
#include <cstdint>

namespace logformat {

// One base-36 digit: 0..9 as "0".."9", 10..35 as "A".."Z", anything else
// as "0".
char Base36Digit(int n);

// Three characters and a terminator.
using IgcDate = std::array<char, 4>;

// The code of a calendar date. The year's last digit is taken from its
// magnitude; a month or day outside 0..35 is written "0".
IgcDate IgcDateCode(int year, int month, int day);

// The code of a time in seconds since 1970-01-01 00:00 UTC, as a UTC date
// (no time zone applied). A time outside the host calendar gives "000".
IgcDate IgcDateCodeOfTime(std::int64_t time);

}  // namespace logformat
