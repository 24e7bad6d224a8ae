// Texts every program's command line shares: the refusal of a switch whose
// value was typed after a blank, and the lines the long help (--help, -h)
// adds about this host.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// "-d takes its folder without a blank: -dflights": the switch as typed,
// what its value is, and the word that followed it.
std::string BlankValueText(std::string_view switchText, std::string_view what, std::string_view word);

// What a long help says about the port on this host: how COMn is found
// (VRN_COMn, then the USB serial adapters, or Windows' own COMn).
std::string HostPortHelp(std::string_view program);

// Where the full manual of a program is on this host ("man PULL-VRN").
std::string HostManualHelp(std::string_view program);

}  // namespace platform
