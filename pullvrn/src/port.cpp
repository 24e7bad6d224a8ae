// PULL-VRN's serial port on a platform::SerialDevice.
#include "pullvrn/port.h"

#include <cerrno>
#include <cstring>

#include "common/options.h"
#include "platform/clock.h"
#include "platform/console.h"

namespace pullvrn {

std::string RefusalText(const PortRefusal& r) {
  return platform::PortFailureText(platform::PortFailure{r.number, r.path, r.error, r.group});
}

// An empty result means either that the device is open or that it was refused on this path before,
// so a caller that needs to know which must ask the port itself.
std::optional<PortRefusal> Port::Select(int number) {
  number_ = number == 0 ? 1 : number;
  // Cleared even when the open device is kept, so the next SetSpeed doesn't drain input first.
  speed_ = 0;
  device_info_ = platform::ResolveComPort(number_);
  const std::string path = device_info_.path;
  // Selecting the same path again keeps the connection: Initialise does this with the port that
  // answered its scan.
  if (Ready() && path == path_) return std::nullopt;
  if (device_) device_->Close();
  device_ = factory_();
  path_ = path;
  const int error = device_->Open(path);
  if (error == 0) return std::nullopt;
  // Only the device is dropped; with no device, a later Select of this path tries to open it
  // again.
  device_.reset();
  if (!refusedPaths_.insert(path).second) return std::nullopt;
  const bool denied = error == EACCES || error == EPERM;
  return PortRefusal{number_, path, error, denied ? platform::DeviceGroup(path) : std::string()};
}

void Port::SetSpeed(std::uint32_t value) {
  // A device that is gone takes no settings: no pauses for it either.
  const bool gone = Gone();
  if (!gone) platform::SleepMs(200);
  // Bytes that came in at the old speed are dropped; a speed of zero means none was set since
  // Select or Release.
  if (speed_ != 0) DrainInput();
  // The value must not be zero. The division rounds down, so the speed set can be above the one
  // asked for; a value above kBaseClock gives divisor 0, raised to 1.
  std::uint32_t divisor = kBaseClock / value;
  if (divisor == 0) divisor = 1;
  const std::uint32_t speed = kBaseClock / divisor;
  if (Ready()) {
    platform::LineSettings line;
    line.speed = speed;
    device_->Configure(line);
  }
  speed_ = speed;
  if (!gone) platform::SleepMs(200);
}

void Port::SendByte(std::uint8_t b) {
  if (Ready()) device_->Write(&b, 1);
}

void Port::SendText(std::string_view text) {
  if (text.empty()) return;
  // Input still waiting is dropped so that it isn't taken for the reply, except before text that
  // starts with byte 0x03.
  if (static_cast<unsigned char>(text[0]) != 0x03) DrainInput();
  if (Ready()) device_->Write(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

void Port::DrainInput() {
  if (Ready()) device_->DiscardInput();
}

void Port::FlushInput() {
  DrainInput();
  if (!Gone()) common::Pause(1);
}

std::int32_t Port::ReceiveBytes(std::uint8_t* buffer, std::int32_t n) {
  std::int32_t got = 0;
  if (!Ready()) return 0;
  while (got < n) {
    // The time limit holds for each read, not for the whole block; one read without data ends the
    // loop and the caller gets a short count.
    std::size_t r = device_->Read(buffer + got, static_cast<std::size_t>(n - got), kReceiveByteMs);
    if (r == 0) break;
    got += static_cast<std::int32_t>(r);
  }
  return got;
}

std::string Port::GoneText() const {
  return "COM" + std::to_string(number_) + " (" + platform::Printable(path_) + "): the serial device is gone";
}

int Port::ReceiveByte(int timeoutMs) {
  if (!Ready()) return -1;
  return platform::ReadByte(*device_, timeoutMs);
}

void Port::Release() {
  if (Ready()) {
    // What was sent last (the end of the connection) leaves the port
    // before the device's old settings come back.
    device_->DrainOutput();
    platform::SleepMs(kReleaseGraceMs);
  }
  if (device_) device_->Close();
  device_.reset();
  path_.clear();
  speed_ = 0;
}

}  // namespace pullvrn
