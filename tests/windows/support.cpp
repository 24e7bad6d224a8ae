// The test helpers of run.h that the Windows build's unit tests use and
// that take the host's own calls: temporary folders and whether a file is
// there (whole files and folder listings are in ../support/files.cpp).
// Running programs is left to the end-to-end tests, which drive the .EXE
// files under Wine from the POSIX side (wine_e2e.sh).
#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <stdexcept>

#include "run.h"

namespace testsupport {

std::string Program(const std::string& name) { return std::string(VRN_BIN_DIR) + "/" + name + ".EXE"; }

RunResult Run(const std::vector<std::string>&, const RunOptions&) {
  throw std::runtime_error("Run() is not available in the Windows build's tests");
}

TempDir::TempDir() {
  char base[MAX_PATH + 1] = {};
  const DWORD n = ::GetTempPathA(sizeof base, base);
  if (n == 0 || n > MAX_PATH) throw std::runtime_error("GetTempPath failed");
  for (unsigned attempt = 0; attempt < 1000; ++attempt) {
    const std::string candidate = std::string(base) + "vrn-test-" + std::to_string(::GetCurrentProcessId()) + "-" +
                                  std::to_string(::GetTickCount64() % 100000) + "-" + std::to_string(attempt);
    if (::CreateDirectoryA(candidate.c_str(), nullptr)) {
      path_ = candidate;
      std::replace(path_.begin(), path_.end(), '\\', '/');
      return;
    }
  }
  throw std::runtime_error("CreateDirectory failed");
}

bool FileExists(const std::string& path) { return ::GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// Under Wine the POSIX root is drive Z:.
std::string SharedFlightsDir() {
  const std::string dir = std::string(VRN_SHARED_DIR) + "/flights";
  return dir.size() > 0 && dir[0] == '/' ? "Z:" + dir : dir;
}

bool ToolsRequired() {
  const char* v = std::getenv("VRN_REQUIRE_TOOLS");
  return v && std::string(v) == "1";
}

}  // namespace testsupport
