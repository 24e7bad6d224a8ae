// What the pilot is told of a serial port that would not open, the same on
// every host but for the advice.
#include <cerrno>
#include <cstring>
#include <string>

#include "platform/console.h"
#include "platform/serial.h"

namespace platform {
namespace {

// Named in the advice when the device's group is unknown or is root.
constexpr const char* kUsualGroup = "dialout";

// Picks the advice by the raw error code and the host. An empty string means there is none to
// give, and the caller then leaves out the " - " as well.
std::string Advice(const PortFailure& f, SerialHost host) {
  const std::string var = "VRN_COM" + std::to_string(f.com);
  switch (f.error) {
    case ENOENT:
    case ENODEV:
    case ENXIO:
      if (host == SerialHost::Windows)
        return "no such port: look up the adapter's COM number in the Device Manager and give it with -p";
      return "no such device: plug the adapter in (see dmesg and ls /dev/serial/by-id), or set " + var +
             " to the device";
    case EACCES:
    case EPERM:
      if (host == SerialHost::Linux) {
        // Nobody should be told to join root, so a device of group root gets the usual group in
        // the text, just as an empty group does.
        const std::string group = f.group.empty() || f.group == "root" ? kUsualGroup : f.group;
        return "the user must be in the device's group " + group + " (sudo adduser $USER " + group +
               "), then log in again";
      }
      // Windows refuses access to a COM port that another program holds open, so here the code
      // means a busy port, not missing rights.
      if (host == SerialHost::Windows) return "in use by another program: end that program and try again";
      return "the user may not open the device: ask for access to it";
    case EBUSY:
    case EAGAIN:
#if EWOULDBLOCK != EAGAIN
    // Where both names have one value, as on Linux, a second case label would not compile.
    case EWOULDBLOCK:
#endif
      return "in use by another program: end that program and try again";
    case ENOTTY:
    case EISDIR:
    case ENOTDIR:
    case EINVAL:
      if (host == SerialHost::Windows)
        return "not a serial port: check the COM number in the Device Manager, or " + var;
      return "not a serial port: check " + var;
    default:
      return std::string();
  }
}

}  // namespace

// Joins the port, the system's words for the error and the advice, if any. The path goes through
// Printable(), so control characters in it cannot reach the screen.
std::string PortFailureText(const PortFailure& f, SerialHost host) {
  std::string text = "Cannot open COM" + std::to_string(f.com) + " (" + Printable(f.path) + "): ";
  // A lock held elsewhere is the same as a port in use.
  const int error = f.error == EAGAIN || f.error == EWOULDBLOCK ? EBUSY : f.error;
  text += std::strerror(error);
  // Takes the unchanged f: Advice() has its own cases for EAGAIN and EWOULDBLOCK, which give the
  // same text as EBUSY.
  const std::string advice = Advice(f, host);
  if (!advice.empty()) text += " - " + advice;
  return text;
}

std::string PortFailureText(const PortFailure& f) {
#if defined(_WIN32)
  return PortFailureText(f, SerialHost::Windows);
#elif defined(__linux__)
  return PortFailureText(f, SerialHost::Linux);
#else
  return PortFailureText(f, SerialHost::OtherPosix);
#endif
}

// With com 2, one adapter and the path /dev/ttyS1 this gives "COM2: only 1 USB serial adapter
// found; trying the fixed port /dev/ttyS1".
std::string FixedPortText(int com, const ComDevice& device) {
  std::string text = "COM" + std::to_string(com) + ": ";
  if (device.adapters == 0)
    text += "no USB serial adapter found";
  else
    text += "only " + std::to_string(device.adapters) + " USB serial adapter" + (device.adapters == 1 ? "" : "s") +
            " found";
  return text + "; trying the fixed port " + Printable(device.path);
}

}  // namespace platform
