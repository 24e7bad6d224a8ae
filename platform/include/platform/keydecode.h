// Decoding of the bytes a terminal sends for one key into DOS key codes.
//
// Used by the keyboard code in console.cpp; kept apart as a pure function
// so that every sequence can be checked directly.
#pragma once

#include <cstddef>
#include <string_view>

namespace platform {

struct DecodedKey {
  enum class Kind {
    Incomplete,  // a prefix of a sequence: wait for more bytes (about 50 ms)
    Key,         // an ordinary key: 'code' is its character code
    Extended,    // a cursor or function key: 0, then 'code' as scan code
    Ignored,     // a sequence that maps to no DOS key: drop 'used' bytes
  };
  Kind kind = Kind::Incomplete;
  std::size_t used = 0;  // bytes of the input this key takes
  int code = 0;
};

// PC scan codes of the extended keys.
namespace scan {
inline constexpr int kF1 = 0x3B;  // F1..F10 are 0x3B..0x44
inline constexpr int kHome = 0x47, kUp = 0x48, kPgUp = 0x49, kLeft = 0x4B, kRight = 0x4D;
inline constexpr int kEnd = 0x4F, kDown = 0x50, kPgDn = 0x51, kIns = 0x52, kDel = 0x53;
}  // namespace scan

// Decodes the first key in 'bytes'. 'complete' says that no further byte
// came in time (or input ended): an ESC that starts no finished sequence
// is then the Escape key itself (27), and an unfinished sequence after it
// is dropped. Enter comes as 13 whether the terminal sends CR or LF, and
// the DEL byte that terminals send for Backspace comes as 8, and a NUL
// byte (Ctrl-@) as the extended key 3, as on DOS.
// Modifier parameters (Shift, Ctrl, Alt: ESC [ 1 ; 5 A) are ignored.
DecodedKey DecodeKey(std::string_view bytes, bool complete);

}  // namespace platform
