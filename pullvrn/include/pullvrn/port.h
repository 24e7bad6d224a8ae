// PULL-VRN's serial port on a platform::SerialDevice.
//
// COM1..COM255 are the devices platform::ResolveComPort names. Speeds 4800 and
// 57600, 8N1, raw. Every timeout is real time, per byte: the device is
// asked to wait that long for the next byte (a sleeping poll).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>

#include "platform/serial.h"

namespace pullvrn {

inline constexpr int kReceiveByteMs = 500;   // ReceiveBytes, bulk blocks
inline constexpr int kPromptByteMs = 750;    // prompt characters
inline constexpr int kBlockByteMs = 1000;    // block reply bytes
inline constexpr std::uint32_t kBaseClock = 115200;
// Pause after the last byte has left, before the device is restored.
inline constexpr std::uint32_t kReleaseGraceMs = 50;

// Where devices come from: the termios device, or a test double.
using DeviceFactory = std::function<std::unique_ptr<platform::SerialDevice>()>;

// A device that would not open, told once for each path.
struct PortRefusal {
  int number = 1;     // COM number
  std::string path;
  int error = 0;      // errno of the open
  std::string group;  // the device's group, when the open was not permitted
};
// "Cannot open COM1 (/dev/ttyS0): No such file or directory - no such
// device: ..." (platform::PortFailureText).
std::string RefusalText(const PortRefusal& refusal);

class Port {
 public:
  explicit Port(DeviceFactory factory = &platform::MakeTermiosDevice) : factory_(std::move(factory)) {}
  ~Port() { Release(); }
  Port(const Port&) = delete;
  Port& operator=(const Port&) = delete;

  // Selects COMnumber (0 is COM1), unconfigured, and opens its device
  // unless it is open already. A device that cannot be opened leaves the
  // port silent; the first refusal of each path is returned.
  std::optional<PortRefusal> Select(int number);
  // Configures the selected port to the speed (as the UART's divisor of
  // the base clock gives it), with a pause before and after.
  void SetSpeed(std::uint32_t speed);
  // The speed in force, 0 when selected but not configured.
  std::uint32_t CurrentSpeed() const { return speed_; }
  // The selected COM number (1..255), its device and where that came from.
  int SelectedPort() const { return number_; }
  const platform::ComDevice& SelectedDevice() const { return device_info_; }

  void SendByte(std::uint8_t b);
  // Sends the bytes of text; drains pending input first unless text begins
  // with 0x03.
  void SendText(std::string_view text);
  // Drains pending input, then pauses 100 ms.
  void FlushInput();
  // Drains pending input without the pause.
  void DrainInput();
  // Up to n bytes, each awaited at most half a second; the count received.
  std::int32_t ReceiveBytes(std::uint8_t* buffer, std::int32_t n);
  // One byte within timeoutMs; platform::kReadTimeout (-1) or, at once,
  // platform::kReadGone (-2) for a device that is gone.
  int ReceiveByte(int timeoutMs);
  // The selected device has gone away (a cable or USB adapter pulled out):
  // every receive ends at once, nothing is sent.
  bool Gone() const { return device_ && device_->Gone(); }
  // "COM1 (/dev/ttyUSB0): the serial device is gone"
  std::string GoneText() const;

  // Closes the device (its settings restored).
  void Release();

 private:
  bool Ready() const { return device_ && device_->IsOpen(); }

  DeviceFactory factory_;
  std::unique_ptr<platform::SerialDevice> device_;
  int number_ = 1;
  std::string path_;          // the open (or last tried) device
  platform::ComDevice device_info_;
  std::uint32_t speed_ = 0;
  std::set<std::string> refusedPaths_;
};

}  // namespace pullvrn
