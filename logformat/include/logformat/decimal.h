// Decimal numbers in header fields and option values.
//
// Every reader takes leading blanks, one sign and the digits up to the
// first other character; a text without digits reads 0. The readers of the
// suite differ on purpose in which blanks they skip and in how far a long
// run of digits is read; each such way is one rule below, named once.
#pragma once

#include <cstdint>
#include <string_view>

namespace logformat {

enum class DecimalRule {
  // The library's log checks and VRFY-VRN: leading white space (blank,
  // tab, line feed, vertical tab, form feed, carriage return), every
  // digit, the value wrapping around at 32 bits (a signed 32-bit result).
  Checks,
  // MAKE-VRN's header loader: leading blanks and tabs, at most 18 digits
  // (later digits are not read).
  Converter,
  // PULL-VRN's option values and its reading of existing log headers:
  // leading blanks only, every digit read but the value no longer grows
  // once it has reached 100000000.
  Options,
};

// The number at the start of text by the given rule.
std::int64_t ReadDecimal(std::string_view text, DecimalRule rule);

}  // namespace logformat
