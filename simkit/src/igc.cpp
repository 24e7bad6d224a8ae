// IGC file reader (see igc.h).
#include "simkit/igc.h"

#include <cctype>
#include <cmath>
#include <fstream>
#include <sstream>

namespace simkit {

namespace {

// Reads exactly n decimal digits from 0-based index at. A field that runs past the end of s, or
// that holds another character, gives false. After a stop at a bad character, value holds the
// digits read so far, so use it only when the result is true.
bool Digits(std::string_view s, std::size_t at, std::size_t n, long& value) {
  if (at + n > s.size()) return false;
  value = 0;
  for (std::size_t i = at; i < at + n; ++i) {
    if (!std::isdigit(static_cast<unsigned char>(s[i]))) return false;
    value = value * 10 + (s[i] - '0');
  }
  return true;
}

// A signed decimal field ("-0012" or "00123"); false when not a number.
bool SignedField(std::string_view s, std::size_t at, std::size_t n, long& value) {
  if (at + n > s.size() || n == 0) return false;
  const bool negative = s[at] == '-';
  // The minus sign takes one of the n columns: "-0012" with n = 5 reads the four digits after the
  // sign and gives -12.
  if (!Digits(s, negative ? at + 1 : at, negative ? n - 1 : n, value)) return false;
  if (negative) value = -value;
  return true;
}

std::string Trim(std::string_view s) {
  std::size_t b = 0, e = s.size();
  while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
  while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
  return std::string(s.substr(b, e - b));
}

// The value of an H record: the text after the first ':' when there is one,
// else after the five-character code.
std::string HeaderValue(std::string_view line) {
  const std::size_t colon = line.find(':');
  if (colon != std::string_view::npos) return Trim(line.substr(colon + 1));
  // "HFGIDGLIDERID:ABC" gives "ABC" through the colon; "HFGIDABC" has none and gives "ABC" from
  // index 5. A line with nothing after the code gives an empty string.
  return line.size() > 5 ? Trim(line.substr(5)) : std::string();
}

std::string Upper(std::string_view s) {
  std::string u(s);
  // The cast to unsigned char is needed because toupper is undefined for negative values, which
  // bytes above 127 are where char is signed.
  for (char& c : u) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return u;
}

struct Extension {
  std::size_t start = 0, length = 0;  // 0-based
  std::string code;
};

std::uint16_t Clamp16(long v) {
  if (v < 0) return 0;
  if (v > 65535) return 65535;
  return static_cast<std::uint16_t>(v);
}

}  // namespace

// Builds a text of at most 12 characters, spaces removed from both parts. The id has priority with
// up to 8 characters, and the type gets what is left. Type "Discus 2" with id "D-1234" leaves 12 -
// 6 - 1 = 5, giving "Discu D-1234".
std::string AircraftText(const std::string& type, const std::string& id) {
  std::string ident;
  for (const char c : id)
    if (c != ' ') ident += c;
  ident = ident.substr(0, 8);
  std::string compact;
  for (const char c : type)
    if (c != ' ') compact += c;
  if (ident.empty()) return compact.substr(0, 12);
  // ident has 1 to 8 characters here, so room is 3 to 10 and the unsigned subtraction cannot wrap.
  const std::size_t room = 12 - ident.size() - 1;
  compact = compact.substr(0, room);
  return compact.empty() ? ident : compact + " " + ident;
}

// Goes through the text once, line by line. Fix times stay seconds from midnight of the flight's
// day until the end, because the date is only settled when all lines are read. flight is reset
// first, and a false return may leave it partly filled.
bool ReadIgc(std::string_view text, IgcFlight& flight, std::string& error) {
  flight = IgcFlight{};
  std::vector<Extension> extensions;
  bool pendingEvent = false;
  long previousTod = -1;
  std::int64_t dayOffset = 0;
  std::vector<std::pair<long, Fix>> raw;  // time of day (with day offset), fix

  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    // For a last line without a newline this puts pos past the end of the text, which ends the
    // loop.
    pos = end + 1;
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.remove_suffix(1);
    if (line.empty()) continue;
    const char kind = line[0];
    if (kind == 'H' && line.size() >= 5) {
      const std::string code = Upper(line.substr(2, 3));
      if (code == "DTE") {
        std::string_view rest = line.substr(5);
        // Both "HFDTE150724" and "HFDTEDATE:150724" are accepted; the digits are day, month and
        // year, here 15 July 2024.
        if (Upper(rest.substr(0, 5)) == "DATE:") rest.remove_prefix(5);
        long d = 0, m = 0, y = 0;
        if (Digits(rest, 0, 2, d) && Digits(rest, 2, 2, m) && Digits(rest, 4, 2, y)) {
          flight.day = static_cast<int>(d);
          flight.month = static_cast<int>(m);
          // Two-digit years turn over at 80: 79 becomes 2079 and 80 becomes 1980.
          flight.year = static_cast<int>(y < 80 ? 2000 + y : 1900 + y);
        }
      } else if (code == "PLT" && flight.pilot.empty()) {
        // For pilot, type and id the first non-empty value stays, while a later readable DTE
        // record replaces the date.
        flight.pilot = HeaderValue(line);
      } else if (code == "GTY" && flight.gliderType.empty()) {
        flight.gliderType = HeaderValue(line);
      } else if (code == "GID" && flight.gliderId.empty()) {
        flight.gliderId = HeaderValue(line);
      }
    } else if (kind == 'I') {
      long count = 0;
      if (!Digits(line, 1, 2, count)) continue;
      extensions.clear();
      for (long i = 0; i < count; ++i) {
        // Entries of seven characters (start, finish, code) follow the "I" and the two-digit
        // count. In "I023638FXA3940SIU" they begin at 3 and 10.
        const std::size_t at = 3 + static_cast<std::size_t>(i) * 7;
        long s = 0, f = 0;
        if (!Digits(line, at, 2, s) || !Digits(line, at + 2, 2, f) || at + 7 > line.size()) break;
        if (s < 1 || f < s) continue;
        // The file's columns are 1-based and inclusive: 36 to 38 becomes start 35, length 3.
        extensions.push_back({static_cast<std::size_t>(s - 1), static_cast<std::size_t>(f - s + 1),
                              Upper(line.substr(at + 4, 3))});
      }
    } else if (kind == 'E') {
      // The event waits for the next accepted B line; a malformed one in between does not use it
      // up.
      if (line.size() >= 10 && Upper(line.substr(7, 3)) == "PEV") pendingEvent = true;
    } else if (kind == 'B') {
      long hh, mi, ss, latD, latM, lonD, lonM, press, gps;
      // The fixed part of a B line is 35 characters. A line that fails here is skipped before it
      // can touch the day count or a waiting event.
      if (line.size() < 35 || !Digits(line, 1, 2, hh) || !Digits(line, 3, 2, mi) || !Digits(line, 5, 2, ss) ||
          !Digits(line, 7, 2, latD) || !Digits(line, 9, 5, latM) || !Digits(line, 15, 3, lonD) ||
          !Digits(line, 18, 5, lonM) || !SignedField(line, 25, 5, press) || !SignedField(line, 30, 5, gps))
        continue;
      const char ns = static_cast<char>(std::toupper(static_cast<unsigned char>(line[14])));
      const char ew = static_cast<char>(std::toupper(static_cast<unsigned char>(line[23])));
      if ((ns != 'N' && ns != 'S') || (ew != 'E' && ew != 'W')) continue;
      Fix fix;
      const long tod = hh * 3600 + mi * 60 + ss;
      // A drop of more than 12 hours counts as passing midnight: 23:59:58 to 00:00:02 falls by
      // 86396 seconds and adds a day. A smaller step back stays on the same day.
      if (previousTod >= 0 && previousTod - tod > 12 * 3600) dayOffset += 86400;
      previousTod = tod;
      fix.time = dayOffset + tod;  // the date is added below
      // Minutes come in thousandths, 60000 to the degree: 52 and 06343 give 52 + 6343 / 60000 =
      // 52.1057.
      fix.latitude = (static_cast<double>(latD) + static_cast<double>(latM) / 60000.0) * (ns == 'S' ? -1 : 1);
      fix.longitude = (static_cast<double>(lonD) + static_cast<double>(lonM) / 60000.0) * (ew == 'W' ? -1 : 1);
      fix.altitude = AltitudeCode(static_cast<int>(press));
      fix.elevation = AltitudeCode(static_cast<int>(gps));
      fix.horzEpe = 2;  // 30 m when the file states no accuracy
      bool haveVxa = false;
      for (const Extension& x : extensions) {
        long v = 0;
        // A field that this line is too short for, or that is not all digits, is passed over and
        // the default stays.
        if (!Digits(line, x.start, x.length, v)) continue;
        if (x.code == "FXA") {
          // Metres become steps of 15 m, rounded to the nearest: 40 m gives 3.
          fix.horzEpe = Clamp16(std::lround(static_cast<double>(v) / 15.0));
        } else if (x.code == "VXA") {
          fix.vertEpe = Clamp16(std::lround(static_cast<double>(v) / 15.0));
          haveVxa = true;
        } else if (x.code == "ENL") {
          fix.noise = Clamp16(v);
        }
      }
      // This has to follow the loop, since VXA and FXA may come in either order.
      if (!haveVxa) fix.vertEpe = fix.horzEpe;
      if (std::toupper(static_cast<unsigned char>(line[24])) == 'V') fix.statusFlag |= kInvalidFix;
      if (pendingEvent) fix.statusFlag |= kPilotEvent;
      pendingEvent = false;
      flight.fixes.push_back(fix);
    }
  }
  if (flight.year == 0 || flight.month < 1 || flight.month > 12 || flight.day < 1 || flight.day > 31) {
    error = "no date (HFDTE record)";
    return false;
  }
  if (flight.fixes.empty()) {
    error = "no fixes (B records)";
    return false;
  }
  // Fixes after midnight already carry their extra day, so one midnight serves them all.
  const std::int64_t midnight = ToEpoch(CivilTime{flight.year, flight.month, flight.day, 0, 0, 0});
  for (Fix& f : flight.fixes) f.time += midnight;
  return true;
}

bool ReadIgcFile(const std::string& path, IgcFlight& flight, std::string& error) {
  // Binary mode keeps the bytes as stored; ReadIgc strips the carriage returns itself.
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = "cannot open " + path;
    return false;
  }
  std::ostringstream text;
  text << in.rdbuf();
  if (!ReadIgc(text.str(), flight, error)) {
    error = path + ": " + error;
    return false;
  }
  return true;
}

}  // namespace simkit
