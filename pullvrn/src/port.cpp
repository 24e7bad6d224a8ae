// PULL-VRN's serial port driver on a platform::SerialDevice.
#include "pullvrn/port.h"

#include <cstring>
#include <set>

#include "common/options.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "pullvrn/session.h"

namespace pullvrn {
namespace {

struct Driver {
  DeviceFactory factory = &platform::MakeTermiosDevice;
  std::unique_ptr<platform::SerialDevice> device;
  int number = 1;
  std::string path;          // the open (or last tried) device
  std::uint32_t speed = 0;
  std::set<std::string> refusedPaths;  // each reported once: they would not open
};

Driver g_driver;

bool Ready() { return g_driver.device && g_driver.device->IsOpen(); }

// Opens the selected port's device unless it is open already. A device that
// cannot be opened leaves the port silent; the reason is reported once.
void OpenSelected() {
  std::string path = platform::ComDevicePath(g_driver.number);
  if (Ready() && path == g_driver.path) return;
  if (g_driver.device) g_driver.device->Close();
  g_driver.device = g_driver.factory();
  g_driver.path = path;
  int error = g_driver.device->Open(path);
  if (error == 0) return;
  g_driver.device.reset();
  if (g_driver.refusedPaths.insert(path).second) {
    Report(0, "Cannot open COM" + std::to_string(g_driver.number) + " (" + platform::Printable(path) +
                  "): " + std::strerror(error));
  }
}

}  // namespace

void SetDeviceFactory(DeviceFactory factory) {
  ReleasePort();
  g_driver.factory = factory;
  g_driver.refusedPaths.clear();
}

std::int16_t ConfigurePort(std::int32_t value) {
  if (value >= 0 && value <= 4) {
    g_driver.number = value == 0 ? 1 : static_cast<int>(value);
    g_driver.speed = 0;
    OpenSelected();
    return 0;
  }
  platform::SleepMs(200);
  if (g_driver.speed != 0) DrainInput();
  std::uint32_t divisor = kBaseClock / static_cast<std::uint32_t>(value);
  if (divisor == 0) divisor = 1;
  std::uint32_t speed = kBaseClock / divisor;
  if (Ready()) {
    platform::LineSettings line;
    line.speed = speed;
    g_driver.device->Configure(line);
  }
  g_driver.speed = speed;
  platform::SleepMs(200);
  return 1;
}

std::uint32_t CurrentSpeed() { return g_driver.speed; }
int SelectedPort() { return g_driver.number; }

void SendByte(std::uint8_t b) {
  if (Ready()) g_driver.device->Write(&b, 1);
}

std::int16_t SendText(std::string_view text) {
  if (text.empty()) return 1;
  if (static_cast<unsigned char>(text[0]) != 0x03) DrainInput();
  if (Ready())
    g_driver.device->Write(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
  return 1;
}

void DrainInput() {
  if (Ready()) g_driver.device->DiscardInput();
}

std::int16_t FlushInput() {
  DrainInput();
  common::Pause(1);
  return 1;
}

std::int32_t ReceiveBytes(std::uint8_t* buffer, std::int32_t n) {
  std::int32_t got = 0;
  if (!Ready()) return 0;
  while (got < n) {
    std::size_t r = g_driver.device->Read(buffer + got, static_cast<std::size_t>(n - got),
                                          kReceiveByteMs);
    if (r == 0) break;
    got += static_cast<std::int32_t>(r);
  }
  return got;
}

int ReceiveByte(int timeoutMs) {
  if (!Ready()) return -1;
  return platform::ReadByte(*g_driver.device, timeoutMs);
}

void ReleasePort() {
  if (Ready()) {
    // What was sent last (the end of the connection) leaves the port
    // before the device's old settings come back.
    g_driver.device->DrainOutput();
    platform::SleepMs(kReleaseGraceMs);
  }
  if (g_driver.device) g_driver.device->Close();
  g_driver.device.reset();
  g_driver.path.clear();
  g_driver.speed = 0;
}

}  // namespace pullvrn
