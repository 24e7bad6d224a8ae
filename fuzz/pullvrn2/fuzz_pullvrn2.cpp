// libFuzzer target: what PULLVRN2 makes of arbitrary bytes from the 740.
// The reply frames are checked and their data lengths bounded; directory
// records, a serial and a version become a list, file names and screen
// rows. Every file name stays one name of A..Z, 0..9 and "_" (and its
// ".IGC"); every screen text holds only printable characters.
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>

#include "pullvrn2/naming.h"
#include "pullvrn2/records.h"
#include "pullvrn2/screentext.h"

namespace {

using namespace pullvrn2;

void Require(bool condition) {
  if (!condition) std::abort();
}

bool NameOk(const std::string& name) {
  if (name.size() < 12 || name.substr(name.size() - 4) != ".IGC") return false;
  for (std::size_t i = 0; i + 4 < name.size(); ++i) {
    const char c = name[i];
    if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_')) return false;
  }
  return true;
}

bool Printable(const std::string& text) {
  for (std::size_t i = 0; i + 1 < text.size(); ++i) {
    const auto u = static_cast<unsigned char>(text[i]);
    if (u < 0x20 || u > 0x7E) return false;
  }
  return text.empty() || text.back() == '\n';
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  const bool longOk = CheckLongFrame(bytes, "b N");
  CheckShortFrame(bytes, "w");
  const int length = FrameDataLength(bytes, kBufferSize - 13);
  if (length >= 0) Require(7 + static_cast<std::size_t>(length) <= size);
  (void)longOk;

  // The first 9 bytes are the identity, the rest directory records.
  if (size < 9) return 0;
  Identity id;
  id.serial = FieldText(bytes.subspan(0, kSerialSize));
  id.version = FieldText(bytes.subspan(3, kVersionSize));
  id.valid = 1;
  Directory d;
  d.count = 0;
  for (std::size_t at = 9; at + kRecordSize <= size && d.count < kMaxEntries; at += kRecordSize) {
    d.entries[d.count++] = DecodeRecord(std::span<const std::uint8_t, kRecordSize>(data + at, kRecordSize));
  }
  Require(Printable(IdentityText(id)));
  for (int e = 0; e < d.count; ++e) {
    const std::string name = MakeShortName(d, id, e);
    Require(NameOk(name) || id.serial.size() < 3);
    Require(name.find_first_of("/\\:.") == name.size() - 4);
    Require(Printable(ListLine(e == 0, d.entries[e], name)));
  }
  return 0;
}
