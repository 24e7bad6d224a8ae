#include "pullvrn2/naming.h"

#include <algorithm>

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

std::string DateCharacters(const LogTime& t) {
  std::string date;
  date += static_cast<char>('0' + t.year % 10);
  date += t.month < 10 ? static_cast<char>('0' + t.month) : static_cast<char>('A' + t.month % 10);
  // A day byte past 35 would run into punctuation and path separators.
  date += NameSafe(t.day < 10 ? static_cast<char>('0' + t.day) : static_cast<char>(t.day + 55));
  return date;
}

int FlightOfDay(const Directory& directory, int e) {
  const int count = std::min<int>(directory.count, kMaxEntries);
  const std::string day = DateCharacters(directory.entries[e].start);
  const auto counts = [&](int j) { return directory.entries[j].duration > 30; };
  int flights = 0;      // logs of the day over 30 s in the whole list
  int laterFlights = 0;  // of those, the ones listed after e
  int laterShort = 0;    // logs of the day of 30 s or less listed after e
  for (int j = 0; j < count; ++j) {
    if (j == e || DateCharacters(directory.entries[j].start) != day) continue;
    if (counts(j)) {
      ++flights;
      if (j > e) ++laterFlights;
    } else if (j > e) {
      ++laterShort;
    }
  }
  if (counts(e)) return 1 + laterFlights;
  // The numbers 1 .. flights belong to the day's flights; the short logs
  // take the numbers after them, the last listed one the lowest.
  return flights + 1 + laterShort;
}

std::string MakeShortName(const Directory& directory, const Identity& identity, int e) {
  std::string name = DateCharacters(directory.entries[e].start);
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
  // The first sequence number from 2 on that names nothing yet. Every
  // candidate that exists is one of the k matches, so one of 2 .. k + 2
  // is free.
  const auto taken = [&](std::size_t n) {
    const std::string candidate = std::string(path) + base + "-" + std::to_string(n) + ext;
    return !platform::FindFiles(candidate).empty() || platform::StatPath(candidate) != platform::PathType::None;
  };
  std::size_t number = 2;
  while (number <= k + 2 && taken(number)) ++number;
  // The name must keep to eight characters: the count of matches refuses
  // as it always did, and so does a number too long for the base.
  const std::size_t b = base.size();
  if (b >= 7 || (b == 6 && (k > 8 || number > 9)) || (b == 5 && (k > 98 || number > 99))) return std::nullopt;
  return base + "-" + std::to_string(number) + ext;
}

}  // namespace pullvrn2
