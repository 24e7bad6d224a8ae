// PULL-VRN's serial port driver on a platform::SerialDevice.
//
// COM1..COM4 are the devices platform::ComDevicePath names. Speeds 4800 and
// 57600, 8N1, raw. Every timeout is real time, per byte: the device is
// asked to wait that long for the next byte (a sleeping poll).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/serial.h"

namespace pullvrn {

inline constexpr int kReceiveByteMs = 500;   // ReceiveBytes, bulk blocks
inline constexpr int kPromptByteMs = 750;    // prompt characters
inline constexpr int kBlockByteMs = 1000;    // block reply bytes
inline constexpr std::uint32_t kBaseClock = 115200;
// Pause after the last byte has left, before the device is restored.
inline constexpr std::uint32_t kReleaseGraceMs = 50;

// Where devices come from: the termios device, or a test double.
using DeviceFactory = std::unique_ptr<platform::SerialDevice> (*)();
void SetDeviceFactory(DeviceFactory factory);

// 0..4 select a port (0 is COM1) and return 0; a larger value configures
// the selected port to that speed and returns 1.
std::int16_t ConfigurePort(std::int32_t value);
// The speed in force, 0 when selected but not configured.
std::uint32_t CurrentSpeed();
// The selected COM number (1..4).
int SelectedPort();

void SendByte(std::uint8_t b);
// Sends the bytes of text; drains pending input first unless text begins
// with 0x03. Returns 1.
std::int16_t SendText(std::string_view text);
// Drains pending input, then pauses 100 ms. Returns 1.
std::int16_t FlushInput();
// Drains pending input without the pause.
void DrainInput();
// Up to n bytes, each awaited at most half a second; the count received.
std::int32_t ReceiveBytes(std::uint8_t* buffer, std::int32_t n);
// One byte within timeoutMs, -1 on a timeout (or a device gone).
int ReceiveByte(int timeoutMs);

// Closes the device (its settings restored).
void ReleasePort();

}  // namespace pullvrn
