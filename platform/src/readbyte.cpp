// One byte from a serial device, the same on every host: the byte, or
// whether the wait ran out or the device has gone.
#include "platform/serial.h"

namespace platform {

int ReadByte(SerialDevice& device, int timeoutMs) {
  std::uint8_t b = 0;
  if (device.Read(&b, 1, timeoutMs) == 1) return b;
  return device.Gone() ? kReadGone : kReadTimeout;
}

}  // namespace platform
