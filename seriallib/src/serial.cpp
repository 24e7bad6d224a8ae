// Interface stubs; the library follows.
#include "seriallib/serial.h"

namespace seriallib {

struct SerialLibrary::State {};
SerialLibrary::SerialLibrary() : state_(std::make_unique<State>()) {}
SerialLibrary::SerialLibrary(DeviceFactory, PortPathFunction) : state_(std::make_unique<State>()) {}
SerialLibrary::~SerialLibrary() = default;
const char* SerialBaudName(int) { return nullptr; }
const char* SerialUartName(int) { return nullptr; }
const char* SerialErrorText(int) { return ""; }
int UartTypeFromDriver(int) { return 0; }
std::int16_t SerialSetRxBuffer(SerialLibrary&, int, std::uint8_t*, int) { return kSerialInternalError; }
std::int16_t SerialSetTxBuffer(SerialLibrary&, int, std::uint8_t*, int) { return kSerialInternalError; }
std::int16_t SerialSetLine(SerialLibrary&, int, int, int, int) { return kSerialInternalError; }
std::int16_t SerialOpen(SerialLibrary&, int, int) { return kSerialInternalError; }
std::int16_t SerialClose(SerialLibrary&, int) { return kSerialInternalError; }
std::int16_t SerialSetBaud(SerialLibrary&, int, int) { return kSerialInternalError; }
std::int16_t SerialDtr(SerialLibrary&, int, int) { return kSerialInternalError; }
std::int16_t SerialRts(SerialLibrary&, int, int) { return kSerialInternalError; }
std::int16_t SerialDetectUart(SerialLibrary&, int, int) { return kSerialInternalError; }
std::int16_t SerialLoopbackTest(SerialLibrary&, int) { return kSerialInternalError; }
std::int16_t SerialBreak(SerialLibrary&, int, int) { return kSerialInternalError; }
std::int16_t SerialSetBase(SerialLibrary&, int, int) { return kSerialInternalError; }
std::int16_t SerialSetIrq(SerialLibrary&, int, int) { return kSerialInternalError; }
std::int16_t SerialConfigureBoard(SerialLibrary&, int, int, int, int) { return kSerialInternalError; }
std::int16_t SerialReadRegister(SerialLibrary&, int, int) { return kSerialInternalError; }
std::int16_t SerialReadDivisor(SerialLibrary&, int) { return kSerialInternalError; }
std::int16_t SerialSetCustomDivisor(SerialLibrary&, int) { return kSerialInternalError; }
std::int16_t SerialPrintError(int) { return kSerialInternalError; }
std::int16_t SerialGetByte(SerialLibrary&, int, int) { return kSerialInternalError; }
std::int16_t SerialGetBlock(SerialLibrary&, int, std::uint8_t*, int) { return kSerialInternalError; }
std::int16_t SerialPutByte(SerialLibrary&, int, int) { return kSerialInternalError; }
std::int16_t SerialPutBlock(SerialLibrary&, int, const std::uint8_t*, int) { return kSerialInternalError; }
std::int16_t SerialPushBack(SerialLibrary&, int, int) { return kSerialInternalError; }
std::int16_t SerialRxCount(SerialLibrary&, int) { return kSerialInternalError; }
std::int16_t SerialTxCount(SerialLibrary&, int) { return kSerialInternalError; }
std::int16_t SerialRxFlush(SerialLibrary&, int) { return kSerialInternalError; }
std::int16_t SerialTxFlush(SerialLibrary&, int) { return kSerialInternalError; }
std::int16_t SerialKick(SerialLibrary&, int) { return kSerialInternalError; }
std::int16_t SerialFlowControl(SerialLibrary&, int, int) { return kSerialInternalError; }
std::int16_t SerialLineStatus(SerialLibrary&, int) { return kSerialInternalError; }
std::int16_t SerialModemStatus(SerialLibrary&, int, int) { return kSerialInternalError; }
std::int16_t SerialDcd(SerialLibrary&, int) { return kSerialInternalError; }
std::int16_t SerialRi(SerialLibrary&, int) { return kSerialInternalError; }
std::int16_t SerialDsr(SerialLibrary&, int) { return kSerialInternalError; }
std::int16_t SerialCts(SerialLibrary&, int) { return kSerialInternalError; }
std::int16_t SerialRxInterruptOnly(SerialLibrary&, int) { return kSerialInternalError; }
std::int16_t SerialWaitTxEmpty(SerialLibrary&, int) { return kSerialInternalError; }
std::int16_t SerialDelay(SerialLibrary&, int) { return kSerialInternalError; }
std::int32_t SerialTicks() { return kSerialInternalError; }
std::int16_t SerialBreakFlag(SerialLibrary&) { return kSerialInternalError; }
std::int16_t SerialInfo(SerialLibrary&, int) { return kSerialInternalError; }
}  // namespace seriallib
