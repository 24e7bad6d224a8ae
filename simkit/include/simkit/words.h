// The words of the stand-ins' command lines and fault texts: whole
// numbers, the parts of a fault, "--name value" and "--name=value", and
// the pass over a command line with the options both stand-ins have.
// Shared by the stand-in recorder and the stand-in variometer.
#pragma once

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace simkit {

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

// The kind of a fault text: all before its first ':'.
std::string_view FaultKind(std::string_view text);
// The parts of a fault text after its kind, split at each ':'
// ("bulk-corrupt:1:2:3" gives 1, 2, 3); none when it has no ':'.
std::vector<std::string_view> FaultParts(std::string_view text);

// A fault text that does not parse: false, with the error
// "bad fault \"<text>\": <why>".
bool BadFault(std::string_view text, const char* why, std::string& error);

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

// The options both stand-ins have.
struct CommonOptions {
  std::string link, device, transcript;  // the line
  bool pace = true;
  std::uint64_t seed = 1;  // the flight generator's
  bool sameDay = false;    // generated logs all start on the same UTC day
  bool help = false;
};

// One of a stand-in's own options with its value, as ParseCommandLine()
// hands it on.
class Option {
 public:
  Option(const std::string& name, std::string& value, std::string& error) : name_(name), value_(value), error_(error) {}
  bool Is(const char* name) const { return name_ == name; }
  const std::string& Name() const { return name_; }
  std::string& Value() { return value_; }
  // The value as a number from lo to hi; false with the error when it is not.
  bool Number(long long lo, long long hi, long long& v);
  // An option the stand-in does not have: false with the error.
  bool Unknown();

 private:
  const std::string& name_;
  std::string& value_;
  std::string& error_;
};

// Parses the arguments (without the program name). The flags --help (-h,
// -?), --no-pace and --same-day, the line's --link, --device and
// --transcript and the generator's --seed go into options; the text of
// each --fault goes to fault, every other option, its value taken, to
// own; each returns false (with the error) when it cannot take it.
bool ParseCommandLine(const std::vector<std::string>& args, CommonOptions& options, std::string& error,
                      const std::function<bool(const std::string&, std::string&)>& fault,
                      const std::function<bool(Option&)>& own);

}  // namespace simkit
