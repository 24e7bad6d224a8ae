// The library-owned state that PULL-VRN's modules still share: one status
// line, one keyboard, one set of recorder fields and one log time zone.
// Everything here goes once those modules pass their own.
#include <cstdio>

#include "common/options.h"
#include "common/recorder.h"
#include "platform/console.h"

namespace common {
namespace {

struct LibraryState {
  StatusLine status{stdout};
  ConsoleKeys keys;
  RecorderFields recorder;
  LogTimeZone zone;
};

LibraryState& Library() {
  static LibraryState state;
  return state;
}

}  // namespace

std::int16_t ShowStatus(std::string_view text) {
  StatusLine& status = Library().status;
  status.SetTerminal(platform::StdoutIsTerminal());
  return status.Show(text);
}

std::int16_t ReadKey(std::int16_t wait) { return Library().keys.Read(wait); }

RecorderFields& Recorder() { return Library().recorder; }

std::int16_t DecodeRecorderInfo(const std::uint8_t* block, std::size_t length, char letter) {
  DecodeRecorderInfo(Recorder(), block, length, letter);
  return 1;
}

std::int16_t DecodeRecorderStatus(const std::uint8_t* block, std::size_t length) {
  DecodeRecorderStatus(Recorder(), block, length);
  return 1;
}

std::int16_t FormatLogTime(char* dst, std::int64_t time) { return FormatLogTime(dst, time, Library().zone); }

void SetLogTimeZone(std::int32_t utcOffsetSeconds) { Library().zone = LogTimeZone::Fixed(utcOffsetSeconds); }

void ResetLogTimeZone() { Library().zone = LogTimeZone::Utc(); }

void UseHostLogTimeZone() { Library().zone = LogTimeZone::Host(); }

}  // namespace common
