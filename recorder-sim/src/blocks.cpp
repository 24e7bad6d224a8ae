// The recorder's data areas (see blocks.h).
#include "recorder-sim/blocks.h"

#include <cmath>
#include <cstdlib>

#include "recorder-sim/encode.h"

namespace recsim {

namespace {

// Builds the byte images of the recorder's configuration, status, navpoint and declaration areas.
// Each block starts as a zero-filled vector and has fields written into it at fixed offsets, so a
// byte that is not set stays 0. Put16 and PutText write in place and never grow the vector, so the
// caller must have sized it first. The configuration, status and declaration blocks end with
// AppendTrailer, which has to come last because its sum covers what is already there; the navpoint
// data carries no such trailer. Positions go through DMLocation, for navpoints and declarations
// alike.
void PutText(std::vector<std::uint8_t>& v, std::size_t at, const std::string& text, std::size_t n) {
  const std::string p = Padded(text, n);
  for (std::size_t i = 0; i < n; ++i) v[at + i] = static_cast<std::uint8_t>(p[i]);
}

// High byte first, and bits above the low 16 are dropped: 1423 (0x058F) is stored as 05 8F.
void Put16(std::vector<std::uint8_t>& v, std::size_t at, std::uint32_t value) {
  v[at] = static_cast<std::uint8_t>(value >> 8 & 0xFF);
  v[at + 1] = static_cast<std::uint8_t>(value & 0xFF);
}

// The trailer is worked out before the insert, so its sum covers the data but not the trailer
// itself. A field changed after this call would leave the sum stale.
void AppendTrailer(const RecorderSettings& s, std::vector<std::uint8_t>& v) {
  const auto t = BlockTrailer(s, v);
  v.insert(v.end(), t.begin(), t.end());
}

}  // namespace

// Gives exactly n characters, which is what lets PutText index up to n - 1 without a check.
std::string Padded(const std::string& text, std::size_t n) {
  std::string p = text.substr(0, n);
  p.resize(n, ' ');
  return p;
}

std::array<std::uint8_t, kTrailerLength> BlockTrailer(const RecorderSettings& s,
                                                      const std::vector<std::uint8_t>& data) {
  // A 32-bit total whose low 16 bits go out, so the sum counts modulo 65536.
  std::uint32_t sum = 0;
  for (const std::uint8_t b : data) sum += b;
  return {static_cast<std::uint8_t>(s.serial >> 8), static_cast<std::uint8_t>(s.serial & 0xFF),
          static_cast<std::uint8_t>(s.firmware >> 8), static_cast<std::uint8_t>(s.firmware & 0xFF),
          static_cast<std::uint8_t>(sum >> 8 & 0xFF), static_cast<std::uint8_t>(sum & 0xFF)};
}

std::vector<std::uint8_t> ConfigBlock(const RecorderSettings& s) {
  std::vector<std::uint8_t> v(kConfigLength, 0);
  v[0] = s.units;
  Put16(v, 2, s.serial);
  PutText(v, 4, s.pilot, 24);
  PutText(v, 28, s.aircraft, 12);
  v[40] = s.flags;
  v[41] = s.datum;
  v[42] = 10;  // approach radius
  v[43] = 5;   // arrival radius
  v[44] = s.fastInterval;
  v[45] = s.slowInterval;
  // A negative offset goes out in two's complement: -4 quarter hours becomes 0xFC.
  v[47] = static_cast<std::uint8_t>(s.utcOffset);
  v[48] = s.classCode;
  Put16(v, 92, s.firmware);
  v[95] = static_cast<std::uint8_t>(s.harNo & 7);
  v[96] = s.hardware;
  v[97] = s.firmwareDate[0];
  v[98] = s.firmwareDate[1];
  v[99] = s.firmwareDate[2];
  AppendTrailer(s, v);
  return v;
}

std::vector<std::uint8_t> StatusBlock(const RecorderSettings& s, int logs, std::uint16_t freeKb) {
  std::vector<std::uint8_t> v(kStatusLength, 0);
  v[0] = s.voltageA;
  v[1] = s.voltageB;
  // Clamped, since a bare cast would wrap and show 256 logs as 0.
  v[2] = static_cast<std::uint8_t>(logs < 0 ? 0 : (logs > 255 ? 255 : logs));
  Put16(v, 3, freeKb);
  v[5] = 8;   // satellites in view
  v[6] = 21;  // temperature, degrees C
  PutText(v, 9, s.version, 6);
  AppendTrailer(s, v);
  return v;
}

// Three bytes per coordinate: degrees, minutes with the sign in the top bit, hundredths of a
// minute. A longitude of -0.5 gives 3000 hundredths, so 0, 30 | 0x80 = 0x9E, 0.
std::array<std::uint8_t, 6> DMLocation(double latitude, double longitude) {
  std::array<std::uint8_t, 6> out{};
  const double values[2] = {latitude, longitude};
  for (int k = 0; k < 2; ++k) {
    const double a = std::fabs(values[k]);
    // The whole angle is rounded before it is split, so a carry reaches the degrees: 49.99999
    // becomes 300000 and then 50 degrees 0, not 49 degrees with 60 minutes.
    long hundredths = std::lround(a * 6000.0);  // hundredths of a minute
    const long deg = hundredths / 6000;
    hundredths -= deg * 6000;
    out[static_cast<std::size_t>(3 * k)] = static_cast<std::uint8_t>(deg);
    // Minutes are 0..59 and need six bits, which leaves bit 7 free for south or west.
    out[static_cast<std::size_t>(3 * k + 1)] =
        static_cast<std::uint8_t>(hundredths / 100 | (values[k] < 0 ? 0x80 : 0));
    out[static_cast<std::size_t>(3 * k + 2)] = static_cast<std::uint8_t>(hundredths % 100);
  }
  return out;
}

std::vector<std::uint8_t> NavpointRecord(const Navpoint& p, std::size_t recordLength) {
  // A length below the minimum is raised, because the writes below reach up to byte 41 whatever
  // was asked for.
  std::vector<std::uint8_t> v(recordLength < kNavpointRecordMin ? kNavpointRecordMin : recordLength, 0);
  const std::uint32_t lat = PositionUnits(p.latitude), lon = PositionUnits(p.longitude);
  for (int i = 0; i < 3; ++i) {
    v[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(lat >> (16 - 8 * i) & 0xFF);
    v[static_cast<std::size_t>(3 + i)] = static_cast<std::uint8_t>(lon >> (16 - 8 * i) & 0xFF);
  }
  const auto loc = DMLocation(p.latitude, p.longitude);
  for (std::size_t i = 0; i < 6; ++i) v[6 + i] = loc[i];
  Put16(v, 12, p.elevation);
  Put16(v, 14, p.id);
  Put16(v, 16, p.attributes);
  PutText(v, 18, p.name, 12);
  PutText(v, 30, p.remark, 12);
  return v;
}

std::vector<std::uint8_t> NavpointLayout(std::size_t count, std::size_t recordLength, std::size_t auxLength) {
  std::vector<std::uint8_t> v(8, 0);
  Put16(v, 0, static_cast<std::uint32_t>(count));
  v[2] = static_cast<std::uint8_t>(recordLength);
  v[3] = static_cast<std::uint8_t>(auxLength);
  // Free places out of 250. The comparison keeps the unsigned subtraction from wrapping when count
  // is larger.
  Put16(v, 4, static_cast<std::uint32_t>(count < 250 ? 250 - count : 0));
  return v;
}

std::vector<std::uint8_t> NavpointArea(const std::string& site, const std::vector<Navpoint>& points,
                                       std::size_t recordLength) {
  std::vector<std::uint8_t> v(kAuxLength, 0);
  // Site text is cut at 32 bytes and the rest of the auxiliary part stays zero; the records follow
  // from kAuxLength on.
  for (std::size_t i = 0; i < site.size() && i < 32; ++i) v[i] = static_cast<std::uint8_t>(site[i]);
  for (const Navpoint& p : points) {
    const auto r = NavpointRecord(p, recordLength);
    v.insert(v.end(), r.begin(), r.end());
  }
  return v;
}

std::vector<std::uint8_t> DeclarationBlock(const RecorderSettings& s, std::int64_t when,
                                           const std::vector<int>& ordinals,
                                           const std::vector<Navpoint>& points) {
  std::vector<std::uint8_t> v(kDeclarationLength, 0);
  // Without ordinals the date bytes and the slots stay zero, but the trailer is still added.
  if (!ordinals.empty()) {
    const CivilTime t = FromEpoch(when);
    v[0] = static_cast<std::uint8_t>(t.year % 100);
    v[1] = static_cast<std::uint8_t>(t.month);
    v[2] = static_cast<std::uint8_t>(t.day);
    v[3] = static_cast<std::uint8_t>(t.hour);
    v[4] = static_cast<std::uint8_t>(t.minute);
    v[5] = static_cast<std::uint8_t>(t.second);
  }
  // Nine slots of seven bytes from offset 6, so the last one covers bytes 62 to 68. More ordinals
  // are ignored.
  for (std::size_t i = 0; i < ordinals.size() && i < 9; ++i) {
    const int ordinal = ordinals[i];
    const std::size_t at = 6 + 7 * i;
    v[at] = static_cast<std::uint8_t>(ordinal & 0xFF);
    // Ordinals count from 1. One with no matching point keeps its number but has a zero location.
    if (ordinal >= 1 && static_cast<std::size_t>(ordinal) <= points.size()) {
      const Navpoint& p = points[static_cast<std::size_t>(ordinal - 1)];
      const auto loc = DMLocation(p.latitude, p.longitude);
      for (std::size_t k = 0; k < 6; ++k) v[at + 1 + k] = loc[k];
    }
  }
  AppendTrailer(s, v);
  return v;
}

}  // namespace recsim
