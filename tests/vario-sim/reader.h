// An independent reader of the 740's replies, written from the description
// of the link (not from the stand-in's encoders): the two frame checks and
// the fields the download program takes from each reply.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace varioread {

using Bytes = std::vector<std::uint8_t>;

inline unsigned Be16(const Bytes& f, std::size_t at) { return static_cast<unsigned>(f.at(at) << 8 | f.at(at + 1)); }

inline std::uint8_t XorOfCommand(std::string_view command) {
  std::uint8_t x = 0;
  for (const char c : command) {
    if (c == '\r') break;
    x ^= static_cast<std::uint8_t>(c);
  }
  return x;
}

// Byte 0 the length n, byte 1 the command's XOR, byte 2 the XOR of bytes 3..n-1.
inline bool ShortFrameHolds(const Bytes& f, std::string_view command) {
  if (f.size() < 3 || f[0] > f.size() || f[0] < 3) return false;
  std::uint8_t x = 0;
  for (std::size_t i = 3; i < f[0]; ++i) x ^= f[i];
  return f[1] == XorOfCommand(command) && f[2] == x;
}

// Bytes 0-1 the length n, byte 2 the command's XOR, bytes 3-4 the sum of
// bytes 5..n-1 modulo 65536. A length beyond what arrived does not hold.
inline bool LongFrameHolds(const Bytes& f, std::string_view command) {
  if (f.size() < 5) return false;
  const std::size_t n = Be16(f, 0);
  if (n < 5 || n > f.size()) return false;
  unsigned sum = 0;
  for (std::size_t i = 5; i < n; ++i) sum = (sum + f[i]) & 0xFFFF;
  return f[2] == XorOfCommand(command) && Be16(f, 3) == sum;
}

struct Identity {
  std::string serial, version;
  int type = -1;
};
inline Identity ReadIdentity(const Bytes& f) {
  Identity id;
  id.serial.assign(f.begin() + 18, f.begin() + 21);
  id.version.assign(f.begin() + 21, f.begin() + 27);
  id.type = f.at(33);
  return id;
}

struct Record {
  std::vector<int> start, end;  // year, month, day, hour, minute, second
  std::string label;            // up to the first NUL, at most 24 bytes
};
// Record k (0..7) of a directory page.
inline Record ReadRecord(const Bytes& page, std::size_t k) {
  Record r;
  const std::size_t at = 6 + 36 * k;
  for (std::size_t i = 0; i < 6; ++i) r.start.push_back(page.at(at + i));
  for (std::size_t i = 0; i < 6; ++i) r.end.push_back(page.at(at + 6 + i));
  for (std::size_t i = 0; i < 24 && page.at(at + 12 + i) != 0; ++i) r.label += static_cast<char>(page[at + 12 + i]);
  return r;
}

struct Opened {
  bool available = false;
  unsigned blockSize = 0, blocks = 0;
};
inline Opened ReadOpen(const Bytes& f) { return {f.at(5) == 'Y', Be16(f, 6), Be16(f, 8)}; }

// The data (or signature) of a block or signature reply: length at 5..6, bytes from 7.
inline std::string ReadData(const Bytes& f) {
  const std::size_t n = Be16(f, 5);
  return std::string(f.begin() + 7, f.begin() + 7 + static_cast<std::ptrdiff_t>(n));
}

}  // namespace varioread
