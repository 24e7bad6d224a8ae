// The words of the stand-ins' command lines and fault texts: whole
// numbers, the parts of a fault, "--name value" and "--name=value".
// Shared by the stand-in recorder and the stand-in variometer.
#pragma once

#include <charconv>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace recsim {

// A decimal number that is the whole text (a leading '-' as from_chars
// takes it); false for an empty text, anything after it or overflow.
template <class Int>
bool ToInt(std::string_view s, Int& value) {
  if (s.empty()) return false;
  const auto r = std::from_chars(s.data(), s.data() + s.size(), value);
  return r.ec == std::errc() && r.ptr == s.data() + s.size();
}

// As ToInt, with a leading '+' allowed, and only lo..hi.
bool ParseInt(std::string_view s, long long lo, long long hi, long long& v);

// The parts of a fault text after its kind, split at each ':'
// ("bulk-corrupt:1:2:3" gives 1, 2, 3); none when it has no ':'.
std::vector<std::string_view> FaultParts(std::string_view text);

// One option of a command line: "--name=value" comes apart at once; for
// "--name value" TakeValue() takes the next argument.
struct OptionWord {
  std::string name;
  std::string value;
  bool inlineValue = false;
};
OptionWord SplitOption(const std::string& arg);
// The option's value: inline, or args[++i]. False with error when the
// word is no option or the value is missing.
bool TakeValue(const std::vector<std::string>& args, std::size_t& i, OptionWord& word, std::string& error);

}  // namespace recsim
