// The long help's lines about a POSIX host.
#include "platform/usage.h"

namespace platform {

// The program's name goes only into the example line. Every line ends in a newline, so the text
// can be joined to other help as it is.
std::string HostPortHelp(std::string_view program) {
  const std::string name(program);
  // For COM1 the fixed port is /dev/ttyS0, as ttyS counts from 0.
  return "-p takes any port from COM1 to COM255 (-p7 is COM7).\n"
         "COMn is the device named by the environment variable VRN_COMn, for\n"
         "example VRN_COM1=/dev/ttyUSB0 " + name + "; when it is not set, COMn is the\n"
         "n-th USB serial adapter in /dev/serial/by-id (in name order), or the\n"
         "fixed port /dev/ttyS<n-1> when fewer adapters are plugged in.\n";
}

std::string HostManualHelp(std::string_view program) {
  return "The manual page tells the rest: man " + std::string(program) + "\n";
}

}  // namespace platform
