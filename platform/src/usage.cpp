// The shared command-line texts; the host's own lines come from the host
// part (HostPortHelp, HostManualHelp).
#include "platform/usage.h"

#include "platform/console.h"

namespace platform {

std::string BlankValueText(std::string_view switchText, std::string_view what, std::string_view word) {
  const std::string shown = Printable(switchText);
  return shown + " takes its " + std::string(what) + " without a blank: " + shown + Printable(word);
}

}  // namespace platform
