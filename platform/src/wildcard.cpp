// Wildcard matching of names, the same on every host.
#include <cctype>

#include "platform/files.h"

namespace platform {
namespace {

// Iterative match with backtracking to the last "*".
bool PlainWildcardMatch(std::string_view pattern, std::string_view name) {
  std::size_t p = 0, n = 0, star = std::string_view::npos, mark = 0;
  auto same = [](char a, char b) {
    return std::tolower(static_cast<unsigned char>(a)) ==
           std::tolower(static_cast<unsigned char>(b));
  };
  while (n < name.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || (pattern[p] != '*' && same(pattern[p], name[n])))) {
      ++p;
      ++n;
    } else if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      mark = n;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      n = ++mark;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

}  // namespace

bool WildcardMatch(std::string_view pattern, std::string_view name) {
  if (PlainWildcardMatch(pattern, name)) return true;
  // As on DOS, an extension of ".*" also takes names without any extension:
  // "*.*" finds every file, "LOG.*" finds "LOG" too.
  if (pattern.size() >= 2 && pattern.substr(pattern.size() - 2) == ".*" &&
      name.find('.') == std::string_view::npos)
    return PlainWildcardMatch(pattern.substr(0, pattern.size() - 2), name);
  return false;
}

}  // namespace platform
