// The IGC date code.
#include "logformat/igcdate.h"

#include <ctime>

namespace logformat {

char Base36Digit(int n) {
  if (n >= 0 && n <= 9) return static_cast<char>('0' + n);
  if (n >= 10 && n <= 35) return static_cast<char>('A' + n - 10);
  return '0';
}

IgcDate IgcDateCode(int year, int month, int day) {
  // The remainder of a negative year is zero or negative, hence the sign change. The date
  // 2024-12-31 gives the digits 4, C and V.
  const int digit = year < 0 ? -(year % 10) : year % 10;
  return IgcDate{Base36Digit(digit), Base36Digit(month), Base36Digit(day), '\0'};
}

IgcDate IgcDateCodeOfTime(std::int64_t time) {
  const auto t = static_cast<std::time_t>(time);
  const std::tm* tm = std::gmtime(&t);
  // gmtime returns null for a time whose year it cannot represent.
  if (tm == nullptr) return IgcDate{'0', '0', '0', '\0'};
  return IgcDateCode(tm->tm_year + 1900, tm->tm_mon + 1, tm->tm_mday);
}

}  // namespace logformat
