// Text from outside made safe for the screen, the same on every host.
#include "platform/console.h"

namespace platform {

std::string Printable(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    unsigned char u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F) c = '?';
  }
  return out;
}

// The one rule for the texts of the instruments, wherever a program shows
// or writes them: a byte of printable ASCII stays, every other byte (a
// control character, or a byte of a letter outside ASCII such as the two
// of a UTF-8 "ř") is one "?". One byte for one, so fixed widths hold, and
// the result is plain ASCII, as an IGC header needs.
std::string InstrumentText(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    unsigned char u = static_cast<unsigned char>(c);
    if (u < 0x20 || u > 0x7E) c = '?';
  }
  return out;
}

}  // namespace platform
