// libFuzzer target: VRFY-VRN's report on arbitrary file bytes, and the
// library's two log checks and block decoders on the same bytes.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "common/common.h"
#include "logformat/reader.h"
#include "vrfyvrn/verify.h"

namespace {

// The log checks read a file, so each input goes through one scratch file in
// the build folder (VRN_FUZZ_SCRATCH_DIR), removed again after every input:
// a run leaves nothing behind, and an input that kills the run leaves its
// file in the build folder only.
const std::string& ScratchPath() {
  static const std::string path = [] {
    std::error_code ec;
    std::filesystem::create_directories(VRN_FUZZ_SCRATCH_DIR, ec);
    std::random_device random;
    return std::string(VRN_FUZZ_SCRATCH_DIR) + "/fuzz-vrfyvrn-" + std::to_string(random()) + ".zor";
  }();
  return path;
}

bool WriteScratch(const std::uint8_t* data, std::size_t size) {
  std::FILE* file = std::fopen(ScratchPath().c_str(), "wb");
  if (file == nullptr) return false;
  const bool ok = std::fwrite(data, 1, size, file) == size;
  return std::fclose(file) == 0 && ok;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  logformat::ByteReader source(std::span(data, size));
  const std::string report = vrfyvrn::Report(source, "4B3Q13J1.ZOR");
  if (report.empty()) std::abort();

  common::RecorderFields recorder;
  common::DecodeRecorderInfo(recorder, data, size, 'Q');
  common::DecodeRecorderStatus(recorder, data, size);

  if (WriteScratch(data, size)) {
    // Exactly the minimum buffer, so that an overrun shows at once.
    std::vector<std::uint8_t> buffer(common::kWorkBufferMin);
    const int dataResult = common::LogDataCheck(ScratchPath(), buffer.data(), buffer.size());
    const int security = common::LogSecurityCheck(ScratchPath(), buffer.data(), buffer.size());
    std::remove(ScratchPath().c_str());
    if (dataResult < -2 || dataResult > 1 || security < -2 || security > 1) std::abort();
  }
  return 0;
}
