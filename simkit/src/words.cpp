// The words of the stand-ins' command lines and fault texts (see words.h).
#include "simkit/words.h"

namespace simkit {

// One leading '+' is dropped before ToInt sees the text, so "+7" is read as "7". Both bounds are
// inclusive.
bool ParseInt(std::string_view s, long long lo, long long hi, long long& v) {
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  return ToInt(s, v) && v >= lo && v <= hi;
}

// Without a colon, find gives npos and substr returns the whole text as the kind.
std::string_view FaultKind(std::string_view text) { return text.substr(0, text.find(':')); }

// The result is false in every case, so a parser can fill in the error and fail in one return
// statement.
bool BadFault(std::string_view text, const char* why, std::string& error) {
  error = std::string("bad fault \"") + std::string(text) + "\": " + why;
  return false;
}

// Empty parts are kept: "k:1::2" gives "1", "" and "2", "k:" gives one empty part, and "k" gives
// none. The views point into the caller's text, which must outlive them.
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

// Only the first '=' splits, so a value may contain more of them. "--link=" sets inlineValue with
// an empty value, which keeps TakeValue from consuming the next argument.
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

// Moves i onto the word it consumes, so the caller's loop does not read that value as an option.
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

bool Option::Number(long long lo, long long hi, long long& v) {
  if (ParseInt(value_, lo, hi, v)) return true;
  error_ = "option " + name_ + ": \"" + value_ + "\" is not a number from " + std::to_string(lo) + " to " +
           std::to_string(hi);
  return false;
}

bool Option::Unknown() {
  error_ = "unknown option " + name_;
  return false;
}

// Stops at the first failure, leaving the options read before it already stored in o. A help flag
// does not end the loop, so a later bad word still fails.
bool ParseCommandLine(const std::vector<std::string>& args, CommonOptions& o, std::string& error,
                      const std::function<bool(const std::string&, std::string&)>& fault,
                      const std::function<bool(Option&)>& own) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    OptionWord word = SplitOption(args[i]);
    const std::string& name = word.name;
    auto flag = [&](const char* n) { return name == n; };
    // Flags must be matched before TakeValue, which would demand a value for them and reject "-h"
    // and "-?" as unexpected arguments.
    if (flag("--help") || flag("-h") || flag("-?")) {
      o.help = true;
      continue;
    }
    if (flag("--no-pace")) {
      o.pace = false;
      continue;
    }
    if (flag("--same-day")) {
      o.sameDay = true;
      continue;
    }
    if (!TakeValue(args, i, word, error)) return false;
    if (flag("--link")) {
      o.link = word.value;
    } else if (flag("--device")) {
      o.device = word.value;
    } else if (flag("--transcript")) {
      o.transcript = word.value;
    } else if (flag("--seed")) {
      long long v = 0;
      Option option(name, word.value, error);
      // The lower bound of 0 keeps the cast to unsigned from changing the value.
      if (!option.Number(0, INT64_MAX, v)) return false;
      o.seed = static_cast<std::uint64_t>(v);
    } else if (flag("--fault")) {
      if (!fault(word.value, error)) return false;
    } else {
      Option option(name, word.value, error);
      if (!own(option)) return false;
    }
  }
  return true;
}

}  // namespace simkit
