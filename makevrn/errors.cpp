// ERRORS: the fatal-error report.
#include "makevrn/errors.h"

#include <cstdio>
#include <cstdlib>

namespace makevrn {

// Flushes stdout first so that earlier output comes before the message. Does not return: std::exit
// runs without destroying the callers' local objects.
void Fatal(const char* mess, int code) {
  std::fflush(stdout);
  std::fputs("\n\n", stderr);
  std::fputs(mess, stderr);
  std::fputs("\n\n", stderr);
  std::fflush(stderr);
  std::exit(code);
}

void Fatal(const char* mess, int code, std::string_view detail) {
  std::fflush(stdout);
  std::fputs("\n\n", stderr);
  std::fputs(mess, stderr);
  std::fputs("\n\n  ", stderr);
  // A string_view need not end in a NUL, so its length is passed explicitly.
  std::fwrite(detail.data(), 1, detail.size(), stderr);
  std::fputs("\n", stderr);
  std::fflush(stderr);
  std::exit(code);
}

}  // namespace makevrn
