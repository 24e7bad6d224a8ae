#include "pullvrn2/naming.h"

#include "platform/files.h"

namespace pullvrn2 {
namespace {

// 1..9, then A for 10 up to Z for 35.
char Base36Digit(int value) {
  return value < 10 ? static_cast<char>('0' + value) : static_cast<char>(value + 55);
}

}  // namespace

char NameSafe(char c) {
  if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return c;
  return '_';
}

int FlightOfDay(const Directory& directory, int e) {
  int c = 1;
  for (int j = e + 1; j < directory.count && j < kMaxEntries; ++j) {
    const DirectoryEntry& other = directory.entries[j];
    if (other.start.day == directory.entries[e].start.day && other.duration > 30) ++c;
  }
  return c;
}

std::string MakeShortName(const Directory& directory, const Identity& identity, int e) {
  const LogTime& t = directory.entries[e].start;
  std::string name;
  name += static_cast<char>('0' + t.year % 10);
  name += t.month < 10 ? static_cast<char>('0' + t.month) : static_cast<char>('A' + t.month % 10);
  // A day byte past 35 would run into punctuation and path separators.
  name += NameSafe(t.day < 10 ? static_cast<char>('0' + t.day) : static_cast<char>(t.day + 55));
  name += 'Q';
  for (char c : identity.serial) name += NameSafe(c);
  const int flight = FlightOfDay(directory, e);
  if (flight <= 35)
    name += Base36Digit(flight);
  else
    name += std::to_string(flight);
  name += ".IGC";
  return name;
}

bool OutputFileExists(std::string_view path, std::string_view fileName) {
  return !platform::FindFiles(std::string(path) + std::string(fileName)).empty();
}

std::optional<std::string> MakeGivenName(std::string_view name, std::string_view path) {
  // Drive and directory are dropped: the file always goes to the path.
  const std::size_t cut = name.find_last_of("\\/:");
  std::string_view file = cut == std::string_view::npos ? name : name.substr(cut + 1);
  const std::size_t dot = file.find_last_of('.');
  std::string base(dot == std::string_view::npos ? file : file.substr(0, dot));
  std::string ext = dot == std::string_view::npos ? std::string(".IGC") : std::string(file.substr(dot));
  const std::string pattern = base + (base.size() < 8 ? "*" : "") + ext;
  const std::size_t k = platform::FindFiles(std::string(path) + pattern).size();
  if (k == 0) return base + ext;
  const std::size_t b = base.size();
  if (b >= 7 || (b == 6 && k > 8) || (b == 5 && k > 98)) return std::nullopt;
  return base + "-" + std::to_string(k + 1) + ext;
}

}  // namespace pullvrn2
