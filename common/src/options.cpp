// Option strings, texts and path checks.
#include "common/options.h"

#include <vector>

#include "platform/console.h"

namespace common {
namespace {

char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

}  // namespace

std::string UpperAscii(std::string_view text) {
  std::string upper(text);
  for (char& c : upper) c = Upper(c);
  return upper;
}

std::string BuildTypedOptionString(std::string_view prefix, std::span<const std::string> args, std::size_t limit) {
  std::string options(prefix);
  for (const std::string& arg : args) {
    // The 2 is for the enclosing slashes. Skipping instead of stopping lets a later, shorter
    // argument still get in.
    if (options.size() + arg.size() + 2 > limit) continue;  // does not fit: left out
    options += '/';
    // One character replaces one, so places do not shift: "a/b" after "/LOG" gives "/LOG/a\b/".
    for (char c : arg) options += c == '/' ? '\\' : c;
    options += '/';
  }
  return options;
}

std::string BuildTypedOptionString(std::string_view prefix, int argc, const char* const* argv, std::size_t limit) {
  std::vector<std::string> args;
  // A null entry becomes an empty argument, which still adds its two slashes.
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i] != nullptr ? argv[i] : "");
  return BuildTypedOptionString(prefix, args, limit);
}

std::string BuildOptionString(std::string_view prefix, std::span<const std::string> args, std::size_t limit) {
  std::string options = BuildTypedOptionString(prefix, args, limit);
  // Upper-casing the finished string keeps its length, which TypedOptionValue relies on when it
  // uses one index for both strings.
  for (char& c : options) c = Upper(c);
  return options;
}

std::string BuildOptionString(std::string_view prefix, int argc, const char* const* argv, std::size_t limit) {
  std::string options = BuildTypedOptionString(prefix, argc, argv, limit);
  for (char& c : options) c = Upper(c);
  return options;
}

std::int16_t OptionValue(std::string& out, std::string_view options, std::string_view key) {
  return TypedOptionValue(out, options, options, key);
}

// The search runs in options and only the value's characters come from typed. The key matches as a
// prefix: "OUT" finds "/OUT=X" and "/OUTPUT=X", both with the value "X". The last hit wins, so a
// later argument overrides an earlier one.
std::int16_t TypedOptionValue(std::string& out, std::string_view options, std::string_view typed,
                              std::string_view key) {
  out.clear();
  std::string pattern = "/";
  pattern += key;
  std::size_t hit = std::string_view::npos;
  for (std::size_t at = options.find(pattern); at != std::string_view::npos; at = options.find(pattern, at + 1)) {
    hit = at;
  }
  if (hit == std::string_view::npos) return 0;
  std::size_t start = hit + pattern.size();
  // For "-D", "/-DTEMP/" gives "TEMP", and an "=" would stay part of the value. For other keys
  // without an "=", the value is whatever follows the key.
  if (key.empty() || key[0] != '-') {
    for (std::size_t i = start; i < options.size() && options[i] != '/'; ++i) {
      if (options[i] == '=') {
        start = i + 1;
        break;
      }
    }
  }
  for (std::size_t i = start; i < options.size() && options[i] != '/' && out.size() < kOptionValueMax; ++i) {
    out += i < typed.size() ? typed[i] : options[i];
  }
  return 1;
}

char* CopyText(char* dst, const char* src, std::size_t n) {
  std::size_t i = 0;
  for (; i < n && src[i] != '\0'; ++i) dst[i] = src[i];
  // Clears the rest, so no old bytes stay behind a short text.
  for (; i < n; ++i) dst[i] = '\0';
  dst[n] = '\0';
  return dst;
}

// An empty path stays empty; a single blank is kept and becomes a blank followed by "\".
std::int16_t NormaliseDirectory(std::string& path) {
  while (path.size() > 1 && path.back() == ' ') path.pop_back();
  for (char& c : path) c = Upper(c);
  if (!path.empty() && path.back() != '\\') path += '\\';
  return 1;
}

std::int16_t PathKind(std::string_view path) {
  if (path.empty() || path.size() > platform::kHostPathMax) return 0;
  std::string copy(path);
  // "C:\" keeps its separator, since "C:" alone does not name the root; the size test below does
  // the same for a lone "\".
  const bool driveRoot = copy.size() == 3 && copy[1] == ':';
  if (copy.size() > 1 && (copy.back() == '\\' || copy.back() == '/') && !driveRoot) copy.pop_back();
  platform::SetCriticalError(false);
  const platform::PathType type = platform::StatPath(copy);
  // The flag was cleared just before the look, so a raised one belongs to it and overrides the
  // type found.
  if (platform::CriticalErrorRaised()) return 0;
  switch (type) {
    case platform::PathType::Directory:
      return 2;
    case platform::PathType::File:
      return 1;
    case platform::PathType::None:
      break;
  }
  return 0;
}

void InstallCriticalErrorHandler() {}

int CriticalErrorHandler() {
  platform::SetCriticalError(true);
  return -1;
}

std::int16_t CriticalErrorFlag() { return platform::CriticalErrorRaised() ? 1 : 0; }

}  // namespace common
