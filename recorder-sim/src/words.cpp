// The words of the stand-ins' command lines and fault texts (see words.h).
#include "recorder-sim/words.h"

namespace recsim {

bool ParseInt(std::string_view s, long long lo, long long hi, long long& v) {
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  return ToInt(s, v) && v >= lo && v <= hi;
}

std::vector<std::string_view> FaultParts(std::string_view text) {
  std::vector<std::string_view> parts;
  const std::size_t colon = text.find(':');
  if (colon == std::string_view::npos) return parts;
  const std::string_view rest = text.substr(colon + 1);
  std::size_t p = 0;
  while (true) {
    const std::size_t q = rest.find(':', p);
    parts.push_back(rest.substr(p, q == std::string_view::npos ? std::string_view::npos : q - p));
    if (q == std::string_view::npos) break;
    p = q + 1;
  }
  return parts;
}

OptionWord SplitOption(const std::string& arg) {
  OptionWord w;
  w.name = arg;
  if (arg.rfind("--", 0) == 0) {
    const std::size_t eq = arg.find('=');
    if (eq != std::string::npos) {
      w.value = arg.substr(eq + 1);
      w.name = arg.substr(0, eq);
      w.inlineValue = true;
    }
  }
  return w;
}

bool TakeValue(const std::vector<std::string>& args, std::size_t& i, OptionWord& word, std::string& error) {
  if (word.inlineValue) return true;
  if (word.name.rfind("--", 0) != 0) {
    error = "unexpected argument \"" + word.name + "\"";
    return false;
  }
  if (i + 1 >= args.size()) {
    error = "option " + word.name + " needs a value";
    return false;
  }
  word.value = args[++i];
  return true;
}

}  // namespace recsim
