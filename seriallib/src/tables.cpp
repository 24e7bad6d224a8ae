// The tables and texts: the error texts, the speed and UART names, the
// default port table, the checks every operation opens with, and the
// library object that holds the tables.
#include <algorithm>

#include "internal.h"
#include "platform/console.h"

namespace seriallib {

using namespace detail;

namespace {

constexpr const char* kErrorTexts[] = {
    "No error.\r\n",
    "Timeout waiting for I/O.\r\n",
    "Port not enabled.\r\n",
    "No buffer available.\r\n",
    "No such port.\r\n",
    "Expecting 'S', 'C', or 'R' as 2nd argument.\r\n",
    "Expecting 'A', 'C', or 'D' as 2nd argument.\r\n",
    "Bad parity code.\r\n",
    "Bad stop bits code.\r\n",
    "Bad wordlength code.\r\n",
    "Bad buffer size code.\r\n",
    "Bad baud rate code.\r\n",
    "LOOP_BACK test fails.\r\n",
    "UART undefined.\r\n",
    "Bad or missing UART.\r\n",
    "Port already enabled.\r\n",
    "ISR already in use\r\n",
    "No such IRQ\r\n",
    "ISR limit exceeded\r\n",
    "Internal error\r\n",
    "TX buffer is full\r\n",
};
constexpr const char* kNoSuchError = "No such error code.\r\n";

constexpr const char* kBaudNames[] = {"0", "300", "1200", "2400", "4800", "9600", "19200", "38400", "57600", "115200"};
constexpr const char* kUartNames[] = {"8250/16450", "16550", "16650", "16750"};
constexpr std::uint16_t kDefaultDivisors[10] = {4, 384, 96, 48, 24, 12, 6, 3, 2, 1};
constexpr std::uint16_t kDefaultBase[4] = {0x3F8, 0x2F8, 0x3E8, 0x2E8};
constexpr std::uint8_t kDefaultIrq[4] = {4, 3, 4, 3};

}  // namespace

namespace detail {

std::int16_t I16(long v) { return static_cast<std::int16_t>(static_cast<std::uint16_t>(v & 0xFFFF)); }

bool Exists(const State& s, int port) { return port >= 0 && port < s.portCount; }

// 0 when the port is open, else -4 or -2.
std::int16_t CheckEnabled(const State& s, int port) {
  if (!Exists(s, port)) return kSerialNoSuchPort;
  return s.ports[port].enabled ? kSerialNoError : kSerialNotEnabled;
}
// 0 when the port exists and is closed, else -4 or -15.
std::int16_t CheckClosed(const State& s, int port) {
  if (!Exists(s, port)) return kSerialNoSuchPort;
  return s.ports[port].enabled ? kSerialAlreadyEnabled : kSerialNoError;
}

bool IsBoardPort(const State& s, int port) { return port >= s.firstBoardPort; }

}  // namespace detail

// ---------------------------------------------------------------------------
// Names and texts.

const char* SerialBaudName(int baudCode) { return baudCode >= 0 && baudCode <= kBaudMax ? kBaudNames[baudCode] : nullptr; }

const char* SerialUartName(int uartType) { return uartType >= 0 && uartType <= 3 ? kUartNames[uartType] : nullptr; }

const char* SerialErrorText(int code) {
  if (code >= 0) return kErrorTexts[0];
  if (code < -20) return kNoSuchError;
  return kErrorTexts[-code];
}

int UartTypeFromDriver(int driverType) {
  // The kernel's serial port type numbers (linux/serial_core.h).
  switch (driverType) {
    case 3:   // 16550
    case 4:   // 16550A
    case 10:  // 16C950
    case 11:  // 16654
    case 12:  // 16850
    case 14:  // NS16550A
    case 19:  // U6_16550A
      return kUart16550;
    case 6:  // 16650
    case 7:  // 16650V2
      return kUart16650;
    case 8:  // 16750
      return kUart16750;
    default:  // 8250, 16450, unknown, none
      return kUart8250;
  }
}

std::int16_t SerialPrintError(int code) {
  platform::TeletypeWrite(SerialErrorText(code));
  return kSerialNoError;
}

// ---------------------------------------------------------------------------
// The library object.

SerialLibrary::SerialLibrary() : SerialLibrary(DeviceFactory{}) {}

SerialLibrary::SerialLibrary(DeviceFactory factory, PortPathFunction pathOf) : state_(std::make_unique<State>()) {
  State& s = *state_;
  s.factory = factory ? std::move(factory) : DeviceFactory([] { return platform::MakeTermiosDevice(); });
  s.pathOf = pathOf ? std::move(pathOf) : PortPathFunction([](int port) {
    return port >= 0 && port < kDefaultPorts ? platform::ComDevicePath(port + 1) : std::string();
  });
  std::copy(std::begin(kDefaultDivisors), std::end(kDefaultDivisors), s.divisors);
  for (int i = 0; i < kDefaultPorts; ++i) {
    s.ports[i].base = kDefaultBase[i];
    s.ports[i].irq = kDefaultIrq[i];
  }
  ClearBreakFlag(s);
}

SerialLibrary::~SerialLibrary() {
  State& s = *state_;
  for (int i = 0; i < kMaxPorts; ++i)
    if (s.ports[i].enabled) ClosePort(s, i);
}

}  // namespace seriallib
