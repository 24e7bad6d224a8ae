// The decimal readers of the header's numbers and option values.
#include "logformat/decimal.h"

namespace logformat {
namespace {

bool Skipped(char c, DecimalRule rule) {
  switch (rule) {
    case DecimalRule::Checks:
      return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
    case DecimalRule::Converter:
      return c == ' ' || c == '\t';
    case DecimalRule::Options:
      return c == ' ';
  }
  return false;
}

}  // namespace

// Skips the rule's blanks, takes at most one sign, then reads digits up to the first other
// character. Text without digits gives 0.
std::int64_t ReadDecimal(std::string_view text, DecimalRule rule) {
  std::size_t i = 0;
  while (i < text.size() && Skipped(text[i], rule)) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  auto digit = [&](std::size_t k) { return k < text.size() && text[k] >= '0' && text[k] <= '9'; };
  switch (rule) {
    case DecimalRule::Checks: {
      std::uint32_t value = 0;
      // Unsigned arithmetic wraps modulo 2^32 without undefined behaviour, so "2147483648" comes
      // out as -2147483648.
      for (; digit(i); ++i) value = value * 10u + static_cast<std::uint32_t>(text[i] - '0');
      if (negative) value = 0u - value;
      return static_cast<std::int32_t>(value);
    }
    case DecimalRule::Converter: {
      std::int64_t value = 0;
      // Reading stops after 18 digits, which always fit in 64 bits.
      for (int digits = 0; digit(i) && digits < 18; ++i, ++digits) value = value * 10 + (text[i] - '0');
      return negative ? -value : value;
    }
    case DecimalRule::Options: {
      std::int64_t value = 0;
      for (; digit(i); ++i) {
        // From 100000000 on, further digits are passed over without changing the value, so
        // 999999999 is the largest result: "1234567890" gives 123456789.
        if (value < 100000000) value = value * 10 + (text[i] - '0');
      }
      return negative ? -value : value;
    }
  }
  return 0;
}

}  // namespace logformat
