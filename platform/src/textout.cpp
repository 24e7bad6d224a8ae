// Formatted text for WriteText(), the same on every host.
#include <cstdarg>
#include <string>

#include "platform/textout.h"

namespace platform {

void PrintText(std::FILE* stream, const char* format, ...) {
  char small[512];
  std::va_list args;
  va_start(args, format);
  std::va_list again;
  // The first vsnprintf uses up args, so a second pass needs its own copy, ended on every way out.
  va_copy(again, args);
  const int n = std::vsnprintf(small, sizeof small, format, args);
  va_end(args);
  if (n < 0) {
    va_end(again);
    return;
  }
  // n leaves out the closing NUL: 511 characters still fit, 512 take the second pass.
  if (static_cast<std::size_t>(n) < sizeof small) {
    va_end(again);
    WriteText(stream, std::string_view(small, static_cast<std::size_t>(n)));
    return;
  }
  std::string text(static_cast<std::size_t>(n) + 1, '\0');
  std::vsnprintf(text.data(), text.size(), format, again);
  va_end(again);
  // Drops the NUL's place again.
  text.resize(static_cast<std::size_t>(n));
  WriteText(stream, text);
}

}  // namespace platform
