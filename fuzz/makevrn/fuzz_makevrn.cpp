// Any bytes as a .ZOR file: loading, the IGC name and the whole IGC text.
// Every line written must be printable ASCII, whatever the file holds.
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
  static makevrn::Flight flight;  // reused from file to file, as in a run
  flight.QuietMode = true;
  logformat::ByteReader source(std::span<const std::uint8_t>(data, size));
  if (flight.Read(source, "FUZZ\\35EQ13J1.ZOR") == makevrn::Load::kLoaded) {
    std::string name = flight.IgcName();
    for (char c : name)
      if (c == '\\' || c == '/') std::abort();
    // The log lies inside the bytes, so it reads to its end; read in
    // pieces of a few bytes, records across their seams, the text is the same.
    CheckingSink sink;
    if (makevrn::WriteIGC(flight, source, sink) != makevrn::LogRead::kWhole) std::abort();
    flight.PieceSize = 1 + size % 7;
    CheckingSink seams;
    if (makevrn::WriteIGC(flight, source, seams) != makevrn::LogRead::kWhole) std::abort();
    if (seams.text != sink.text) std::abort();
    flight.PieceSize = makevrn::kLogPieceSize;
    flight.Blow();
  }
  return 0;
}
