// The long help's lines about a Windows host.
#include "platform/usage.h"

namespace platform {

// Puts program into the example line, so the help names whichever program prints it. The doubled
// backslashes come out as \\.\COMn.
std::string HostPortHelp(std::string_view program) {
  return "-p takes any port from COM1 to COM255 (-p7 is COM7).\n"
         "COMn is the device named by the environment variable VRN_COMn, for\n"
         "example set VRN_COM1=COM7 before " + std::string(program) + "; when it is not set, COMn\n"
         "is Windows' own \\\\.\\COMn (a USB serial adapter shows its COM number in\n"
         "the Device Manager).\n";
}

// One line with its own newline; program tells the reader which section to look for.
std::string HostManualHelp(std::string_view program) {
  return "GUIDE.TXT beside the programs tells the rest (" + std::string(program) + " has a section there).\n";
}

}  // namespace platform
