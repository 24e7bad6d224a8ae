// Any bytes as a .ZOR file: loading, the IGC name and the whole IGC text,
// the same when the flight is loaded again and the log read a few bytes at
// a time. Every line written must be printable ASCII, whatever the file holds.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <span>
#include <string_view>

#include "logformat/reader.h"

#include "makevrn/flight.h"
#include "makevrn/igc.h"

namespace {

class CheckingSink : public makevrn::IgcSink {
 public:
  void Write(std::string_view piece) override {
    for (char c : piece) {
      auto u = static_cast<unsigned char>(c);
      if (c != '\n' && (u < 0x20 || u > 0x7E)) std::abort();
    }
    text.append(piece);
  }
  std::string text;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  makevrn::Flight flight;
  logformat::ByteReader source(std::span<const std::uint8_t>(data, size));
  if (flight.Read(source, "FUZZ\\35EQ13J1.ZOR") != makevrn::Load::kLoaded) return 0;
  std::string name = flight.IgcName();
  for (char c : name)
    if (c == '\\' || c == '/') std::abort();
  // The log lies inside the bytes, so it reads to its end.
  CheckingSink sink;
  if (makevrn::WriteIGC(flight, source, sink) != makevrn::LogRead::kWhole) std::abort();
  flight.Blow();

  // The same flight loaded again, as a run reuses it from file to file, and
  // the log taken a few bytes at a time, records across the seams: the
  // same text.
  flight.PieceSize = 1 + size % 7;
  if (flight.Read(source, "FUZZ\\35EQ13J1.ZOR") != makevrn::Load::kLoaded) std::abort();
  CheckingSink again;
  if (makevrn::WriteIGC(flight, source, again) != makevrn::LogRead::kWhole) std::abort();
  if (again.text != sink.text) std::abort();
  return 0;
}
