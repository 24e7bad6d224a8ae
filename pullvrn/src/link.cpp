// The recorder link protocol.
#include "pullvrn/link.h"

#include <cstdio>
#include <cstring>

#include "common/common.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "pullvrn/port.h"
#include "pullvrn/session.h"
#include "pullvrn/transfer.h"

namespace pullvrn {
namespace {

constexpr int kEscape = 27;

// The body and terminator of a command: a final control character is the
// terminator, else CR.
struct CommandBytes {
  std::string body;
  char terminator;
};

CommandBytes Split(std::string_view command) {
  if (!command.empty() && static_cast<unsigned char>(command.back()) < 0x20)
    return {std::string(command.substr(0, command.size() - 1)), command.back()};
  return {std::string(command), '\r'};
}

// A key waiting at the start of an attempt: Escape stops the exchange.
bool EscapePressed() {
  if (S().ignoreKeys) return false;
  return common::ReadKey(0) == kEscape;
}

void Send(const CommandBytes& c) {
  for (char ch : c.body) SendByte(static_cast<std::uint8_t>(ch));
  SendByte(static_cast<std::uint8_t>(c.terminator));
}

}  // namespace

std::int32_t BulkBlockLimit(std::int32_t announced) {
  const std::int32_t data = static_cast<std::int32_t>(kBulkBlock - 2);
  return (announced > 0 ? (announced + data - 1) / data : 0) + 2;
}

int PromptScanner::Feed(char c) {
  ++received;
  int result = -1;
  if (c == '>') {
    if (received <= 2)
      result = 0;
    else if (previous == 'd')
      result = 1;
    else if (previous == 'p')
      result = 2;
    else
      result = 0;
  }
  previous = c;
  return result;
}

std::uint8_t EchoCheck(std::string_view command) {
  std::uint8_t x = 0;
  for (char c : command) {
    if (c == '\r') break;
    x = static_cast<std::uint8_t>(x ^ static_cast<std::uint8_t>(c));
  }
  return x;
}

BlockFrame::BlockFrame(int mode_, int count, std::uint8_t seed, std::uint8_t echo_,
                       std::uint8_t* buffer_, std::size_t capacity_)
    : mode(mode_), expected(mode_ == 1 ? count : 3), check(seed), echo(echo_), buffer(buffer_),
      capacity(capacity_) {}

bool BlockFrame::Feed(std::uint8_t b) {
  ++received;
  if (mode == 2 && received <= 3) {
    if (received == 1) {
      expected = b;
    } else if (received == 2) {
      if (b != echo) expected = 0;
    } else {
      check = b;
    }
  } else {
    check = static_cast<std::uint8_t>(check ^ b);
    if (stored < capacity) buffer[stored] = b;
    ++stored;
  }
  return received < expected;
}

bool BulkBlockGood(const std::uint8_t* block, std::size_t n) {
  if (n < 2) return false;
  std::uint16_t sum = 0;
  for (std::size_t i = 0; i + 2 < n; ++i) sum = static_cast<std::uint16_t>(sum + block[i]);
  sum = static_cast<std::uint16_t>(sum + common::ReadBigEndian(block + n - 2, 2));
  return sum == 0;
}

std::int16_t RecorderVoltage(std::uint8_t first, std::uint8_t second) {
  if (second != 255) return second;
  return first > 0 ? first : 0;
}

std::string RecorderText(const char* idText, const char* versionText, int voltage, unsigned flags) {
  std::string text = platform::Printable(idText);
  if (versionText[0] != '\0') text += " (v" + platform::Printable(versionText) + ")";
  if (voltage != 0 && voltage < 115) {
    char v[48];
    std::snprintf(v, sizeof v, "  [%.1fv - low voltage]", voltage * 0.1);
    text += v;
  }
  if (flags & 1u) text += "  [seal broken]";
  return text;
}

int PromptCommand(std::string_view command) {
  CommandBytes c = Split(command);
  int limit = kPromptReplyLimit;
  int attempts = 2;
  if (!c.body.empty() && c.body[0] == '!') {
    c.body.erase(0, 1);
    limit = 0;
    attempts = 1;
  }
  for (int attempt = 0; attempt < attempts; ++attempt) {
    if (EscapePressed()) return -1;
    FlushInput();
    Send(c);
    if (limit == 0) continue;
    PromptScanner scanner;
    while (scanner.received < limit) {
      int b = ReceiveByte(kPromptByteMs);
      if (b < 0) break;
      int result = scanner.Feed(static_cast<char>(b));
      if (result >= 0) return result;
    }
  }
  return 0;
}

int BlockCommand(std::string_view command, int mode, int count, std::uint8_t* buffer,
                 std::size_t capacity) {
  int budget = kBlockByteMs;
  if (mode == 2 && count > 0) budget = count * 100;
  std::uint8_t seed = (mode == 1 && capacity > 0) ? buffer[0] : 0;
  std::uint8_t echo = EchoCheck(command);
  CommandBytes c = Split(command);
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (EscapePressed()) return -1;
    BlockFrame frame(mode, count, seed, echo, buffer, capacity);
    FlushInput();
    Send(c);
    while (frame.Wanting()) {
      int b = ReceiveByte(budget);
      if (b < 0) break;
      if (!frame.Feed(static_cast<std::uint8_t>(b))) break;
    }
    if (frame.Complete()) return frame.received;
  }
  return 0;
}

int GatedCommand(std::string_view command) {
  Session& s = S();
  if (s.abortLevel > 1) return 0;
  int r = PromptCommand(command);
  if (r == -1) {
    // Escape inside an exchange interrupts the run as at a check point.
    ++s.abortLevel;
    Interrupted();
  }
  return r;
}

int GatedBlockCommand(std::string_view command, int mode, int count, std::uint8_t* buffer,
                      std::size_t capacity) {
  Session& s = S();
  if (s.abortLevel > 1) return 0;
  int r = BlockCommand(command, mode, count, buffer, capacity);
  if (r == -1) {
    ++s.abortLevel;
    Interrupted();
  }
  return r;
}

int Probe() {
  if (CurrentSpeed() != 4800) ConfigurePort(4800);
  common::Pause(static_cast<std::int16_t>(S().attemptCounter + 1));
  return GatedCommand(kAttention);
}

int EnterUploadMode() {
  for (int i = 0; i < 3; ++i) {
    common::Pause(0);
    if (GatedCommand(kAttention) == 1 && GatedCommand("UPL 1") == 2) return 1;
  }
  return 0;
}

int IdentifyRecorder() {
  Session& s = S();
  int r = GatedBlockCommand("X", 2, 0, s.reply, kReplySize);
  if (r <= 0) return 1;
  bool show = s.settings.displayLevel != kDisplayQuiet;
  if (show) {
    std::printf("\n  Connected via COM%d", SelectedPort());
    std::fflush(stdout);
  }
  CheckInterrupt(1);
  common::DecodeRecorderInfo(s.reply, static_cast<std::size_t>(r - 3), 'Q');
  const common::RecorderFields& f = common::Recorder();
  s.recorder.serialNumber = f.serialNumber;
  std::memcpy(s.recorder.idText, f.idText, sizeof s.recorder.idText);
  CheckInterrupt(2);
  r = GatedBlockCommand("W", 2, 0, s.reply, kReplySize);
  if (r <= 0) return 3;
  common::DecodeRecorderStatus(s.reply, static_cast<std::size_t>(r - 3));
  s.recorder.voltage = RecorderVoltage(f.voltage1, f.voltage2);
  if (show) {
    std::string text = " to recorder " +
                       RecorderText(f.idText, f.versionText, s.recorder.voltage, f.flags);
    text += "\n  Pilot: ";
    text += f.pilotName[0] ? platform::Printable(f.pilotName) : "(blank)";
    text += "   Aircraft: ";
    text += f.aircraftId[0] ? platform::Printable(f.aircraftId) : "(blank)";
    if (f.aircraftType[0]) text += " (" + platform::Printable(f.aircraftType) + ")";
    text += "\n";
    std::fputs(text.c_str(), stdout);
    std::fflush(stdout);
  }
  return 0;
}

int Connect() {
  Session& s = S();
  CheckInterrupt(2);
  int r = Probe();
  if (s.abortLevel != 0) return -1;
  if (r == 0 || EnterUploadMode() == 0) {
    if (s.abortLevel != 0) return -1;
    std::string text = "No connection via ";
    text += s.settings.scanAllPorts ? std::string("any COM port")
                                    : "COM" + std::to_string(SelectedPort());
    Report(3, text);
    return 0;
  }
  if (CheckInterrupt(1)) return -1;
  if (IdentifyRecorder() != 0) {
    if (s.abortLevel != 0) return -1;
    // The recorder answered: report the failure and release it.
    Report(3, "Communication problem - check connection & retry");
    EndConnection();
    return 0;
  }
  if (CheckInterrupt(1)) return -1;
  if (s.recorder.voltage != 0 && s.recorder.voltage <= 95) {
    Report(3, "Insufficient voltage for transfer");
    EndConnection();
    return 0;
  }
  if (CheckInterrupt(1)) return -1;
  return 1;
}

int EndConnection() {
  Session& s = S();
  std::int16_t level = s.abortLevel;
  s.abortLevel = 0;
  s.ignoreKeys = true;
  GatedCommand(kAttention);
  if (!(common::Recorder().flags & 0x10u)) GatedCommand("!DIE");
  s.ignoreKeys = false;
  s.abortLevel = level;
  return 1;
}

std::int32_t StartBulk(int number) {
  Session& s = S();
  s.bulkArea = number;
  char command[16];
  std::snprintf(command, sizeof command, "B %d\r", number);
  SendText(command);
  ConfigurePort(57600);
  SendText("\x03\x03");
  std::uint8_t reply[6] = {};
  std::int32_t size = -1;
  if (ReceiveBytes(reply, 6) == 6 && reply[1] == 0)
    size = static_cast<std::int32_t>(common::ReadBigEndianLong(reply + 3, 3));
  if (size <= 0) SendText("\x03\x1b");
  return size;
}

int BulkReceive(std::int32_t& size, bool single) {
  Session& s = S();
  const std::int32_t expected = size;
  std::int32_t received = 0;
  int accepted = 0;
  int repeats = 0;
  std::string repeatList;
  bool bad = false;
  std::int32_t records = 0;
  std::size_t buffered = 0;
  const std::int32_t blockLimit = BulkBlockLimit(expected);
  if (s.bulkArea < 128 || s.progressTotal == 0) s.progressTotal = expected / 1024 + 8;
  if (single) {
    s.progressBytes = 0;
    s.progressBytesTotal = expected;
    s.progressStartMs = platform::Millis();
  }
  bool done = false;
  while (!done) {
    if (bad) {
      if (++repeats > kBulkRepeatLimit) {
        SendText("\x03\x1b");
        return 3;
      }
      repeatList += static_cast<char>(static_cast<std::uint8_t>(accepted + 1));
      SendText("\x03\x07");
    } else {
      SendText("\x03\x11");
    }
    std::int32_t n = ReceiveBytes(s.reply + buffered, static_cast<std::int32_t>(kBulkBlock));
    bad = n == 0 || !BulkBlockGood(s.reply + buffered, static_cast<std::size_t>(n));
    if (bad) continue;
    // A good block without data, or more blocks than the announced length
    // needs: the recorder is not delivering what it announced, and waiting
    // for it would never end.
    if (n == 2 || accepted >= blockLimit) {
      SendText("\x03\x1b");
      return 3;
    }
    ++accepted;
    buffered += static_cast<std::size_t>(n - 2);
    received += n - 2;
    if (single) s.progressBytes = received;
    if (received >= expected || buffered >= kBulkGather) {
      WriteTemp(s.reply, buffered);
      if (single) {
        for (std::size_t i = 0; i < buffered; ++i)
          if ((s.reply[i] & 0x0F) == 0x0F || (s.reply[i] & 0xF0) == 0xF0) ++records;
      }
      buffered = 0;
    }
    StepProgress();
    if (received >= expected) {
      SendText("\x03\x1b");
      done = true;
    }
    if (CheckInterrupt(1)) {
      if (!done) SendText("\x03\x1b");
      return 98;
    }
  }
  if (single && s.current >= 0) {
    s.logs[s.current].countedRecords = records;
    if (!repeatList.empty()) s.repeatText = ">>" + repeatList;
  }
  size = received;
  return 0;
}

}  // namespace pullvrn
