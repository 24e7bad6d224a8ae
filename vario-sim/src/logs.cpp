// What the 740 holds (see logs.h).
#include "vario-sim/logs.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>

namespace variosim {

namespace {

// Makes the text, signature and directory label of a log. The text comes either from an IGC file
// with its G lines dropped or from fixes written out as IGC records. SignatureOf then hashes the
// finished text into new G lines, so any change to the text has to come before it. LabelOf works
// apart from these, on the glider and pilot names alone.
std::string Trim(std::string_view s) {
  std::size_t b = 0, e = s.size();
  while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
  while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
  return std::string(s.substr(b, e - b));
}

std::uint64_t Fnv1a(std::string_view text, std::uint64_t seed) {
  // The seed changes the start value, so one text gives a different hash for each of the twelve
  // seeds SignatureOf uses.
  std::uint64_t h = 0xcbf29ce484222325ull ^ seed;
  for (const char c : text) {
    h ^= static_cast<std::uint8_t>(c);
    h *= 0x100000001b3ull;
  }
  return h;
}

// Degrees as IGC's DDMMmmm (or DDDMMmmm) and hemisphere letter.
std::string Coordinate(double degrees, int degreeDigits, char positive, char negative) {
  const char hemisphere = degrees < 0 ? negative : positive;
  // Rounding before the split lets minutes carry into degrees: 47.9999999 becomes 2880000, so 48
  // and 00000, not 47 and 60000.
  const long thousandths = std::lround(std::fabs(degrees) * 60000.0);
  const long d = thousandths / 60000;
  const long m = thousandths % 60000;
  char buf[48];
  std::snprintf(buf, sizeof buf, "%0*ld%05ld%c", degreeDigits, d % 1000, m, hemisphere);
  return buf;
}

// An altitude in metres as IGC's five characters ("-0042" below zero).
std::string Altitude(long metres) {
  char buf[16];
  // The minus sign takes one of the five places, so the lowest value is -9999.
  if (metres < 0)
    std::snprintf(buf, sizeof buf, "-%04ld", std::min(9999L, -metres));
  else
    std::snprintf(buf, sizeof buf, "%05ld", std::min(99999L, metres));
  return buf;
}

}  // namespace

std::string LogTextFromIgc(std::string_view fileText) {
  std::string out;
  out.reserve(fileText.size());
  std::size_t at = 0;
  while (at < fileText.size()) {
    std::size_t end = fileText.find('\n', at);
    end = end == std::string_view::npos ? fileText.size() : end + 1;
    // The line's own ending is copied with it, and a last line without a newline is kept.
    if (fileText[at] != 'G') out.append(fileText.substr(at, end - at));
    at = end;
  }
  return out;
}

std::string SignatureOf(std::string_view text) {
  std::string out;
  // Each line is G, four hashes of 16 hex digits and CR LF, 67 bytes, so 201 in all.
  for (int line = 0; line < 3; ++line) {
    out += 'G';
    for (int k = 0; k < 4; ++k) {
      char buf[20];
      std::snprintf(buf, sizeof buf, "%016llX",
                    static_cast<unsigned long long>(Fnv1a(text, static_cast<std::uint64_t>(line * 4 + k + 1))));
      out += buf;
    }
    out += "\r\n";
  }
  return out;
}

std::string IgcTextOf(const std::vector<simkit::Fix>& fixes, const IgcHeader& h) {
  std::string out;
  auto line = [&](const std::string& s) { out += s + "\r\n"; };
  line("AXKV" + h.serial + "FLIGHT:1");
  if (!fixes.empty()) {
    const simkit::CivilTime d = simkit::FromEpoch(fixes.front().time);
    char buf[32];
    std::snprintf(buf, sizeof buf, "HFDTE%02d%02d%02d", d.day, d.month, d.year % 100);
    line(buf);
  }
  line("HFFXA035");
  line("HFPLTPILOTINCHARGE:" + h.pilot);
  line("HFGTYGLIDERTYPE:" + h.gliderType);
  line("HFGIDGLIDERID:" + h.gliderId);
  line("HFDTM100GPSDATUM:WGS-1984");
  line("HFRFWFIRMWAREVERSION:" + h.firmware);
  line("HFFTYFRTYPE:KESTRANE,740");
  for (const simkit::Fix& f : fixes) {
    const simkit::CivilTime t = simkit::FromEpoch(f.time);
    char head[16];
    std::snprintf(head, sizeof head, "B%02d%02d%02d", t.hour, t.minute, t.second);
    // Heights are held 1000 m up: a stored 958 is written as -0042.
    line(std::string(head) + Coordinate(f.latitude, 2, 'N', 'S') + Coordinate(f.longitude, 3, 'E', 'W') +
         (f.statusFlag >= simkit::kInvalidFix ? "V" : "A") + Altitude(static_cast<long>(f.altitude) - 1000) +
         Altitude(static_cast<long>(f.elevation) - 1000));
  }
  return out;
}

std::string LabelOf(std::string_view gliderId, std::string_view gliderType, std::string_view pilot) {
  std::string glider = Trim(gliderId);
  if (glider.empty()) glider = Trim(gliderType);
  // The outer Trim drops the blank left over when glider or pilot is empty.
  std::string label = Trim(glider + " " + Trim(pilot));
  if (label.size() > kLabelLength) label.resize(kLabelLength);
  // The cut can leave a blank at the end, hence one more trim.
  return Trim(label);
}

}  // namespace variosim
