/*
 * Turns the described log file into bytes. Fixes become nibble records of base-14 digits, the
 * section structs write their fields at fixed offsets, and ZorFile joins the sections and derives
 * the header from their sizes. AddFix() and AddRecord() extend log and records together. Nothing
 * is cached: the header is worked out again on each call, so a field changed later shows up in the
 * next Build(). A raw section replaces the described one before its size is taken, so the computed
 * header fields match the bytes that are written.
 */
#include "zor_builder.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <stdexcept>

namespace zor {

namespace {

constexpr std::int32_t kCircle = 16777216;  // 2^24

// Cuts text longer than width and pads shorter text. The buffer is not grown, so it must already
// hold at + width bytes.
void PutText(Bytes& out, std::size_t at, const std::string& text, std::size_t width, char pad) {
  for (std::size_t i = 0; i < width; ++i)
    out[at + i] = i < text.size() ? text[i] : pad;
}

void Put16(Bytes& out, std::size_t at, unsigned value) {
  out[at] = static_cast<char>((value >> 8) & 0xFF);
  out[at + 1] = static_cast<char>(value & 0xFF);
}

void Put24(Bytes& out, std::size_t at, std::int32_t value) {
  // The mask keeps the low 24 bits of the two's complement: -1 is stored as FF FF FF.
  auto v = static_cast<std::uint32_t>(value) & 0xFFFFFFu;
  out[at] = static_cast<char>((v >> 16) & 0xFF);
  out[at + 1] = static_cast<char>((v >> 8) & 0xFF);
  out[at + 2] = static_cast<char>(v & 0xFF);
}

// Lays 'full' out at 'length' bytes: cut, or padded with zeros.
Bytes Sized(Bytes full, std::size_t length) {
  full.resize(length, '\0');
  return full;
}

// Offsets past the end are skipped, so an override cannot lengthen a section.
void Apply(Bytes& out, const std::map<std::size_t, std::uint8_t>& bytes) {
  for (const auto& [at, value] : bytes)
    if (at < out.size()) out[at] = static_cast<char>(value);
}

}  // namespace

std::int32_t DegreesToTangs(double degrees) {
  // 47.5 degrees is 47.5 * 16777216 / 360 = 2213660.4, rounded to 2213660. Halves round away from
  // zero, so north and south mirror each other.
  return static_cast<std::int32_t>(std::llround(degrees * kCircle / 360.0));
}

std::int64_t TangsToMilliMinutes(std::int32_t tangs) {
  std::int64_t v = tangs & 0xFFFFFF;
  // Values from half a circle up stand for negative angles. 12582912 becomes -4194304, a quarter
  // circle, and so 5400000 thousandths of a minute. The 64-bit type is needed for the product with
  // 360 * 60000.
  if (v >= kCircle / 2) v -= kCircle;
  if (v < 0) v = -v;
  return v * 360 * 60000 / kCircle;
}

// Sets the time and position only; date, altitudes and the other fields keep their defaults.
Fix Fix::At(int hour, int minute, int second, double latDeg, double lonDeg) {
  Fix f;
  f.hour = hour;
  f.minute = minute;
  f.second = second;
  f.lat = DegreesToTangs(latDeg);
  f.lon = DegreesToTangs(lonDeg);
  return f;
}

std::vector<std::uint8_t> Base14Digits(unsigned value, int minDigits) {
  std::vector<std::uint8_t> digits;
  // 1520 gives the digits 7, 10, 8 (7 * 196 + 10 * 14 + 8). Zero gives no digit here and gets its
  // single 0 from the padding below.
  while (value > 0) {
    digits.insert(digits.begin(), static_cast<std::uint8_t>(value % 14));
    value /= 14;
  }
  while (static_cast<int>(digits.size()) < minDigits) digits.insert(digits.begin(), 0);
  return digits;
}

std::vector<std::uint8_t> FixNibbles(const Fix& fix) {
  std::vector<std::uint8_t> n;
  auto two = [&n](unsigned value) {  // two base-14 digits: 14 * a + b
    n.push_back(static_cast<std::uint8_t>((value / 14) % 14));
    n.push_back(static_cast<std::uint8_t>(value % 14));
  };
  // A yearCode of 0 or more wins over year. Otherwise 2023 is coded as 23 (digits 1, 9) and 1997
  // as 97 (digits 6, 13).
  unsigned yearCode = fix.yearCode >= 0 ? static_cast<unsigned>(fix.yearCode)
                      : fix.year >= 2000 ? static_cast<unsigned>(fix.year - 2000)
                                         : static_cast<unsigned>(fix.year - 1900);
  two(yearCode);
  n.push_back(0);  // not used
  n.push_back(static_cast<std::uint8_t>(fix.month % 14));
  two(static_cast<unsigned>(fix.day));
  two(static_cast<unsigned>(fix.hour));
  two(static_cast<unsigned>(fix.minute));
  two(static_cast<unsigned>(fix.second));

  auto position = [&n](std::int32_t tangs) {
    auto v = static_cast<std::uint32_t>(tangs) & 0xFFFFFFu;
    // The top byte takes three digits and the low 16 bits as many as they need, because the next
    // separator or the end nibble closes them. 2213660 splits into 33 and 50972, giving 0, 2, 5
    // and then 1, 4, 8, 0, 12.
    unsigned high = v >> 16, low = v & 0xFFFF;
    // Digits run from 0 to 13, so 14 and 15 cannot be mistaken for one.
    n.push_back(14);
    n.push_back(static_cast<std::uint8_t>(high / 196));
    n.push_back(static_cast<std::uint8_t>((high / 14) % 14));
    n.push_back(static_cast<std::uint8_t>(high % 14));
    for (auto d : Base14Digits(low)) n.push_back(d);
  };
  auto number = [&n](unsigned value) {
    n.push_back(14);
    for (auto d : Base14Digits(value & 0xFFFF)) n.push_back(d);
  };
  position(fix.lat);
  position(fix.lon);
  number(fix.gpsAlt);
  number(fix.pressAlt);
  number(fix.vertEpe);
  number(fix.horzEpe);
  // The two optional fields come last, and noise is written only when status is too, which keeps
  // their positions fixed.
  if (fix.fields >= 7) number(fix.status);
  if (fix.fields >= 8) number(fix.noise);
  n.push_back(15);
  return n;
}

Bytes PackNibbles(const std::vector<std::uint8_t>& nibbles) {
  Bytes out;
  for (std::size_t i = 0; i < nibbles.size(); i += 2) {
    unsigned hi = nibbles[i] & 0xF;
    // The nibbles 1, 2, 15 become the bytes 12 FF, so the filler looks like a second end nibble.
    unsigned lo = i + 1 < nibbles.size() ? nibbles[i + 1] & 0xF : 0xF;
    out.push_back(static_cast<char>((hi << 4) | lo));
  }
  return out;
}

Bytes EncodeFix(const Fix& fix) { return PackNibbles(FixNibbles(fix)); }

DMLoc DMLoc::Of(int latDeg, int latMin, int latHMin, bool south, int lonDeg, int lonMin,
                int lonHMin, bool west) {
  DMLoc d;
  d.latDeg = static_cast<std::uint8_t>(latDeg);
  // 30 minutes south is stored as 30 | 0x80 = 158. The minutes must stay below 128 to leave bit 7
  // free.
  d.latWMin = static_cast<std::uint8_t>(latMin | (south ? 0x80 : 0));
  d.latHMin = static_cast<std::uint8_t>(latHMin);
  d.lonDeg = static_cast<std::uint8_t>(lonDeg);
  d.lonWMin = static_cast<std::uint8_t>(lonMin | (west ? 0x80 : 0));
  d.lonHMin = static_cast<std::uint8_t>(lonHMin);
  return d;
}

Bytes DMLoc::ToBytes() const {
  Bytes b(6, '\0');
  b[0] = static_cast<char>(latDeg);
  b[1] = static_cast<char>(latWMin);
  b[2] = static_cast<char>(latHMin);
  b[3] = static_cast<char>(lonDeg);
  b[4] = static_cast<char>(lonWMin);
  b[5] = static_cast<char>(lonHMin);
  return b;
}

Bytes Navpoint::ToBytes(std::size_t length) const {
  // The full record is 3 + 3 + 6 + 3 * 2 + 2 * 12 = 42 bytes. It is laid out whole and cut
  // afterwards, so a short length loses the remark first.
  Bytes b(42, '\0');
  Put24(b, 0, latTangs);
  Put24(b, 3, lonTangs);
  b.replace(6, 6, loc.ToBytes());
  Put16(b, 12, elevation);
  Put16(b, 14, npid);
  Put16(b, 16, attr);
  PutText(b, 18, name, 12, ' ');
  PutText(b, 30, remark, 12, ' ');
  return Sized(b, length);
}

Bytes Declaration::ToBytes() const {
  Bytes b(69, '\0');
  b[0] = static_cast<char>(year);
  b[1] = static_cast<char>(month);
  b[2] = static_cast<char>(day);
  b[3] = static_cast<char>(hour);
  b[4] = static_cast<char>(minute);
  b[5] = static_cast<char>(second);
  // Entry i starts at 6 + 7 * i; the ninth takes bytes 62 to 68, the last of the 69. Further
  // points are dropped.
  for (std::size_t i = 0; i < points.size() && i < 9; ++i) {
    b[6 + 7 * i] = static_cast<char>(points[i].ordinal);
    b.replace(7 + 7 * i, 6, points[i].loc.ToBytes());
  }
  return Sized(b, length);
}

Bytes Config::ToBytes() const {
  // Bytes 1, 46, 49 to 91 and 94 have no field and stay 0 unless the bytes map sets them.
  Bytes b(100, '\0');
  b[0] = static_cast<char>(units);
  Put16(b, 2, serial);
  PutText(b, 4, pilot, 24, ' ');
  PutText(b, 28, aircraft, 12, ' ');
  b[40] = static_cast<char>(flags);
  b[41] = static_cast<char>(datum);
  b[42] = static_cast<char>(apprRad);
  b[43] = static_cast<char>(arrvRad);
  b[44] = static_cast<char>(fast);
  b[45] = static_cast<char>(slow);
  b[47] = static_cast<char>(utcOffset);
  b[48] = static_cast<char>(classCode);
  Put16(b, 92, firmware);
  b[95] = static_cast<char>(harNo & 7);
  b[96] = static_cast<char>(bibApn);
  for (int i = 0; i < 3; ++i) b[97 + static_cast<std::size_t>(i)] = static_cast<char>(firmDate[i]);
  b = Sized(b, length);
  // Comes after the sizing, so an override wins over its field and can also reach bytes added by a
  // longer length.
  Apply(b, bytes);
  return b;
}

Bytes Status::ToBytes() const {
  Bytes b(15, '\0');
  b[0] = static_cast<char>(volt1);
  b[1] = static_cast<char>(volt2);
  PutText(b, 9, version, 6, ' ');
  b = Sized(b, length);
  Apply(b, bytes);
  return b;
}

Bytes Aux::ToBytes() const {
  Bytes b(32, '\0');
  // The width is the text's own length, at most 32, so no blanks are written and the rest stays
  // zero.
  PutText(b, 0, site, std::min<std::size_t>(site.size(), 32), ' ');
  return Sized(b, length);
}

ZorFile& ZorFile::AddFix(const Fix& fix) { return AddRecord(EncodeFix(fix)); }

ZorFile& ZorFile::AddRecord(const Bytes& bytes) {
  log += bytes;
  ++records;
  return *this;
}

Bytes ZorFile::ConfBytes() const { return rawConf ? *rawConf : conf.ToBytes(); }
Bytes ZorFile::DeclBytes() const { return rawDecl ? *rawDecl : decl.ToBytes(); }
Bytes ZorFile::StatusBytes() const { return rawStatus ? *rawStatus : status.ToBytes(); }
Bytes ZorFile::AuxBytes() const { return rawAux ? *rawAux : aux.ToBytes(); }
Bytes ZorFile::NavpointBytes() const {
  if (rawNavpoints) return *rawNavpoints;
  Bytes b;
  for (const auto& np : navpoints) b += np.ToBytes(navpointLength);
  return b;
}

std::string ZorFile::HeaderText() const {
  if (rawHeader) return *rawHeader;
  // The text states the block size, so it depends on its own length. With 9898 bytes of security
  // and log, a block of 100 puts 9998 in field 12; if the text is 104 bytes, the next round writes
  // 10002, one character more, and a third round is needed.
  std::size_t block = headerBlock;
  for (;;) {
    std::string text = HeaderTextFor(block);
    if (text.size() <= block) return text;
    block = text.size();
  }
}

std::size_t ZorFile::HeaderBlockSize() const {
  return std::max(headerBlock, HeaderText().size());
}

std::string ZorFile::HeaderTextFor(std::size_t block) const {
  std::size_t confLen = ConfBytes().size(), dcl = DeclBytes().size();
  // Index 0 stays unused so that f[k] is header field k.
  std::vector<std::string> f(19);
  f[1] = bibId;
  f[2] = std::to_string(site);
  f[3] = aircraftId;
  f[4] = std::to_string(classCode);
  f[5] = pilotName;
  f[6] = std::to_string(recordCount >= 0 ? recordCount : records);
  f[7] = std::to_string(timezone);
  f[8] = std::to_string(block);
  f[9] = std::to_string(security.size());
  f[10] = std::to_string(log.size());
  f[11] = std::to_string(log.size() + confLen + dcl);
  // The offset just past the log: 100 + 64 + 500 = 664 for a log of 500 bytes.
  f[12] = std::to_string(block + security.size() + log.size());
  f[13] = std::to_string(confLen);
  f[14] = std::to_string(dcl);
  f[15] = std::to_string(StatusBytes().size());
  f[16] = std::to_string(navpointLength);
  // Raw bytes count as whole records; dividing by 1 when navpointLength is 0 avoids a division by
  // zero.
  f[17] = std::to_string(rawNavpoints ? rawNavpoints->size() / (navpointLength ? navpointLength : 1)
                                      : navpoints.size());
  f[18] = std::to_string(AuxBytes().size());
  // Overrides come after the computed values and change only the text, not the layout. Keys
  // outside 1 to 18 are ignored.
  for (const auto& [k, text] : fieldText)
    if (k >= 1 && k <= 18) f[static_cast<std::size_t>(k)] = text;
  std::string text = f[1];
  for (std::size_t k = 2; k <= 18; ++k) text += "," + f[k];
  return text + "|\n";
}

Bytes ZorFile::Build() const {
  std::string header = HeaderText();
  // Pads only; a longer text is kept whole, in step with HeaderBlockSize().
  if (header.size() < headerBlock) header.append(headerBlock - header.size(), ' ');
  Bytes sec = security;
  // The sum goes into a copy, so security keeps its own bytes 32 and 33. A block shorter than 34
  // bytes has no room for it and is written as it is.
  if (fillDataSum && sec.size() >= 34) {
    std::string signedData = log + ConfBytes() + DeclBytes();
    Put16(sec, 32, ByteSum(signedData));
  }
  return header + sec + log + ConfBytes() + DeclBytes() + StatusBytes() + AuxBytes() +
         NavpointBytes();
}

void ZorFile::WriteTo(const std::string& path) const {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) throw std::runtime_error("cannot create " + path);
  Bytes b = Build();
  out.write(b.data(), static_cast<std::streamsize>(b.size()));
}

Bytes ZorFile::DefaultSecurity() {
  Bytes b(64, '\0');
  for (std::size_t i = 0; i < b.size(); ++i) b[i] = static_cast<char>((i * 37 + 11) & 0xFF);
  return b;
}

SignedRange SignedDataRange(const ZorFile& file) {
  // Must follow the order in Build(): the range starts after header and security and ends with the
  // declaration.
  SignedRange r;
  r.offset = file.HeaderBlockSize() + file.security.size();
  r.length = file.log.size() + file.ConfBytes().size() + file.DeclBytes().size();
  return r;
}

std::uint16_t ByteSum(const Bytes& bytes) {
  std::uint16_t sum = 0;
  // char may be signed; reading unsigned char makes 0xFF add 255 and not -1. The cast back to 16
  // bits wraps 65535 + 1 to 0.
  for (unsigned char c : bytes) sum = static_cast<std::uint16_t>(sum + c);
  return sum;
}

}  // namespace zor
