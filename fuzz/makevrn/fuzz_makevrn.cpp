// Any bytes as a .ZOR file: loading, the IGC name and the whole IGC text.
// Every line written must be printable ASCII, whatever the file holds.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "makevrn/flight.h"
#include "makevrn/igc.h"

namespace {

class CheckingSink : public makevrn::IgcSink {
 public:
  void Write(std::string_view text) override {
    for (char c : text) {
      auto u = static_cast<unsigned char>(c);
      if (c != '\n' && (u < 0x20 || u > 0x7E)) std::abort();
    }
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static makevrn::Flight flight;  // reused from file to file, as in a run
  flight.QuietMode = true;
  makevrn::MemorySource source(data, size);
  if (flight.Read(source, "FUZZ\\35EQ13J1.ZOR")) {
    std::string name = flight.IgcName();
    for (char c : name)
      if (c == '\\' || c == '/') std::abort();
    CheckingSink sink;
    makevrn::WriteIGC(flight, sink);
    flight.Blow();
  }
  return 0;
}
