#include "platform/keydecode.h"

namespace platform {
namespace {

constexpr char kEsc = '\x1b';
// An unfinished control sequence this long is dropped without waiting.
constexpr std::size_t kMaxSequence = 16;

DecodedKey Extended(std::size_t used, int scanCode) {
  return {DecodedKey::Kind::Extended, used, scanCode};
}
DecodedKey Ignored(std::size_t used) { return {DecodedKey::Kind::Ignored, used, 0}; }

// Final letter of ESC [ x or ESC O x (cursor keys, Home/End, F1..F4 and
// the Linux console's ESC [ [ A..E for F1..F5 are handled by the caller).
int LetterKey(char c) {
  switch (c) {
    case 'A': return scan::kUp;
    case 'B': return scan::kDown;
    case 'C': return scan::kRight;
    case 'D': return scan::kLeft;
    case 'H': return scan::kHome;
    case 'F': return scan::kEnd;
    case 'P': return scan::kF1;
    case 'Q': return scan::kF1 + 1;
    case 'R': return scan::kF1 + 2;
    case 'S': return scan::kF1 + 3;
    default: return -1;
  }
}

// Number of ESC [ n ~ (VT220 style keys).
int TildeKey(int n) {
  switch (n) {
    case 1: case 7: return scan::kHome;
    case 2: return scan::kIns;
    case 3: return scan::kDel;
    case 4: case 8: return scan::kEnd;
    case 5: return scan::kPgUp;
    case 6: return scan::kPgDn;
    case 11: case 12: case 13: case 14: case 15: return scan::kF1 + (n - 11);
    case 17: case 18: case 19: case 20: case 21: return scan::kF1 + 5 + (n - 17);
    default: return -1;
  }
}

DecodedKey Plain(unsigned char c) {
  if (c == 0) return Extended(1, 3);  // Ctrl-@ comes as 0, 3 on DOS
  int code = c;
  if (c == '\n') code = '\r';
  if (c == 0x7F) code = 8;
  return {DecodedKey::Kind::Key, 1, code};
}

// bytes starts with ESC [ ; finds the end of the control sequence.
DecodedKey Csi(std::string_view bytes, bool complete) {
  // Linux console function keys: ESC [ [ A .. ESC [ [ E.
  if (bytes.size() >= 3 && bytes[2] == '[') {
    if (bytes.size() < 4) return complete ? Ignored(3) : DecodedKey{};
    char c = bytes[3];
    if (c >= 'A' && c <= 'E') return Extended(4, scan::kF1 + (c - 'A'));
    return Ignored(4);
  }
  int first = -1;      // first numeric parameter
  bool inFirst = true;  // still reading it
  for (std::size_t i = 2; i < bytes.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(bytes[i]);
    if (c >= 0x30 && c <= 0x3F) {  // parameter bytes
      if (c >= '0' && c <= '9' && inFirst) {
        first = (first < 0 ? 0 : first) * 10 + (c - '0');
        if (first > 9999) first = 9999;
      } else {
        inFirst = false;
      }
      continue;
    }
    if (c >= 0x20 && c <= 0x2F) {  // intermediate bytes
      inFirst = false;
      continue;
    }
    if (c >= 0x40 && c <= 0x7E) {  // final byte
      int key = c == '~' ? TildeKey(first) : LetterKey(static_cast<char>(c));
      return key < 0 ? Ignored(i + 1) : Extended(i + 1, key);
    }
    // Not part of a control sequence: drop what came so far, keep this byte.
    return Ignored(i);
  }
  if (!complete && bytes.size() < kMaxSequence) return {};
  return Ignored(bytes.size());
}

}  // namespace

DecodedKey DecodeKey(std::string_view bytes, bool complete) {
  if (bytes.empty()) return {};
  if (bytes[0] != kEsc) return Plain(static_cast<unsigned char>(bytes[0]));
  if (bytes.size() == 1) return complete ? DecodedKey{DecodedKey::Kind::Key, 1, 27} : DecodedKey{};
  if (bytes[1] == '[') return Csi(bytes, complete);
  if (bytes[1] == 'O') {
    if (bytes.size() == 2) return complete ? Ignored(2) : DecodedKey{};
    int key = LetterKey(bytes[2]);
    return key < 0 ? Ignored(3) : Extended(3, key);
  }
  // ESC followed by anything else: the Escape key, then that byte on its own.
  return {DecodedKey::Kind::Key, 1, 27};
}

}  // namespace platform
