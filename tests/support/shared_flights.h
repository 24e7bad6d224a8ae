// The real flights some tests read live outside the project, in
// VRN_SHARED_DIR/flights (the CMake cache variable; by default
// ../shared/flights beside the checkout). A test that needs them begins with
//
//   NEED_SHARED_FLIGHTS();                  // the folder
//   NEED_SHARED_FLIGHTS("654G6NG1.IGC");    // the folder and these flights
//
// Where they are absent the test skips with one line naming the folder it
// looked in, and the rest of the suite runs. A run that demands them
// (VRN_REQUIRE_FLIGHTS=1, as CI does) fails the test instead.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <string>

#include "run.h"

namespace testsupport {

// Empty when the folder and each named flight are there, else one line
// saying what is missing and where it was looked for.
inline std::string MissingSharedFlights(std::initializer_list<std::string> names = {}) {
  const std::string dir = std::filesystem::path(SharedFlightsDir()).lexically_normal().string();
  std::error_code ec;
  if (!std::filesystem::is_directory(dir, ec))
    return "no real flights: folder " + dir + " not found (VRN_SHARED_DIR names the folder above it)";
  for (const std::string& name : names)
    if (!std::filesystem::is_regular_file(dir + "/" + name, ec))
      return "no real flight " + name + " in folder " + dir;
  return {};
}

// True when the run demands the real flights (VRN_REQUIRE_FLIGHTS=1).
inline bool SharedFlightsRequired() {
  const char* v = std::getenv("VRN_REQUIRE_FLIGHTS");
  return v != nullptr && std::string(v) == "1";
}

}  // namespace testsupport

#define NEED_SHARED_FLIGHTS(...)                                                         \
  do {                                                                                   \
    const std::string vrnMissingFlights_ = testsupport::MissingSharedFlights({__VA_ARGS__}); \
    if (!vrnMissingFlights_.empty()) {                                                   \
      if (testsupport::SharedFlightsRequired())                                          \
        FAIL() << vrnMissingFlights_ << "; VRN_REQUIRE_FLIGHTS=1 demands them";          \
      GTEST_SKIP() << vrnMissingFlights_;                                                \
    }                                                                                    \
  } while (0)
