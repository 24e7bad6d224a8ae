// Result codes of PULLVRN2's operations, in one place.
//
// Operations return a signed 16-bit value: 0 or a positive count on
// success, one of the negative codes below on failure. The serial
// library's own codes (seriallib/serial.h) pass through unchanged where an
// exchange fails on the line.
#pragma once

#include <cstdint>

namespace pullvrn2 {

using Result = std::int16_t;

// Exit codes of the program.
inline constexpr int kExitOk = 0;
inline constexpr int kExitInfo = 4;      // help text or -v
inline constexpr int kExitFailure = 16;  // command line, port, unattended run, break signal

// Link results.
inline constexpr Result kEchoTimeout = -1;      // six echo reads failed
inline constexpr Result kEchoDiffers = -2;      // the instrument echoed another byte
inline constexpr Result kFailed = -1;           // generic failure (FindBaud, GoToBaud, ReadBlock, ReadSignature)
inline constexpr Result kFrameCheck = -10;      // a reply frame failed its checks
inline constexpr Result kLogNotAvailable = -9;  // open-log reply without "Y"
inline constexpr Result kLinkGone = -30;        // the serial device has gone away (or is not open)

// Identify results.
inline constexpr Result kIdentifyPing = -1;
inline constexpr Result kIdentifyUpload = -2;
inline constexpr Result kIdentifyFrame = -3;

// Transfer results (ShowTransferResult); 0 or above is the number of blocks.
inline constexpr Result kTransferNoHighBaud = -1;
inline constexpr Result kTransferNotAvailable = -2;
inline constexpr Result kTransferCommunication = -3;
inline constexpr Result kTransferNoSignature = -4;
inline constexpr Result kTransferWriteError = -5;
inline constexpr Result kTransferInterrupted = -6;
inline constexpr Result kTransferDeviceGone = -7;  // the serial device went away

// What the link tries again (Link's retry hook, the screen's retry rows).
enum class Retry {
  BlockNoAnswer,      // a block request got no (or too short a) reply
  BlockBadReply,      // a block reply failed its checks: asked for again ("R")
  SignatureNoAnswer,  // the signature did not come whole
  SpeedChange,        // the speed change did not take
};

// The ping result that no ping returns: the screen's "nothing seen yet".
inline constexpr Result kNoPingYet = 99;

}  // namespace pullvrn2
