// The recorder link protocol.
#include "pullvrn/link.h"

#include "platform/serial.h"

#include <cstdio>
#include <cstring>

#include "common/common.h"
#include "platform/clock.h"
#include "platform/console.h"

namespace pullvrn {
namespace {

// The body and terminator of a command: a final control character is the
// terminator, else CR.
struct CommandBytes {
  std::string body;
  char terminator;
};

// "DIE\r" gives the body "DIE" and CR, "UPL 1" gets its CR added, and an empty command is a bare
// CR. The unsigned cast keeps bytes from 0x80 up from counting as control characters.
CommandBytes Split(std::string_view command) {
  if (!command.empty() && static_cast<unsigned char>(command.back()) < 0x20)
    return {std::string(command.substr(0, command.size() - 1)), command.back()};
  return {std::string(command), '\r'};
}

}  // namespace

// The blocks needed, rounded up, and two to spare. With 1024 data bytes to a block, 2500 announced
// bytes need 3 and allow 5; an announced 0 allows 2.
std::int32_t BulkBlockLimit(std::int32_t announced) {
  const std::int32_t data = static_cast<std::int32_t>(kBulkBlock - 2);
  return (announced > 0 ? (announced + data - 1) / data : 0) + 2;
}

// No value means read on; a value ends the reply. The letter before ">" tells the prompt, "d" for
// command and "p" for upload, and a ">" among the first two characters is not taken as either.
std::optional<Prompt> PromptScanner::Feed(char c) {
  ++received;
  std::optional<Prompt> result;
  if (c == '>') {
    if (received <= 2)
      result = Prompt::None;
    else if (previous == 'd')
      result = Prompt::Command;
    else if (previous == 'p')
      result = Prompt::Upload;
    else
      result = Prompt::None;
  }
  previous = c;
  return result;
}

// XOR of the command up to its CR, which the recorder returns in the second byte of a mode 2
// reply. "B 129" gives 0x58.
std::uint8_t EchoCheck(std::string_view command) {
  std::uint8_t x = 0;
  for (char c : command) {
    if (c == '\r') break;
    x = static_cast<std::uint8_t>(x ^ static_cast<std::uint8_t>(c));
  }
  return x;
}

// In mode 1 the caller knows the length and the seed. In mode 2 both come from the reply, so just
// its three head bytes are expected at first.
BlockFrame::BlockFrame(int mode_, int count, std::uint8_t seed, std::uint8_t echo_,
                       std::uint8_t* buffer_, std::size_t capacity_)
    : mode(mode_), expected(mode_ == 1 ? count : 3), check(seed), echo(echo_), buffer(buffer_),
      capacity(capacity_) {}

// Takes one byte and tells whether more are wanted. A mode 2 head holds the total length, the echo
// and the check value; a length of 10 thus leaves 7 data bytes.
bool BlockFrame::Feed(std::uint8_t b) {
  ++received;
  if (mode == 2 && received <= 3) {
    if (received == 1) {
      expected = b;
    } else if (received == 2) {
      // A wrong echo means the reply belongs to some other command: nothing more is expected and
      // the frame ends here.
      if (b != echo) expected = 0;
    } else {
      check = b;
    }
  } else {
    check = static_cast<std::uint8_t>(check ^ b);
    // Bytes beyond the buffer still enter the check and the count, so a long reply can be verified
    // although its tail is dropped.
    if (stored < capacity) buffer[stored] = b;
    ++stored;
  }
  return received < expected;
}

// The data bytes and the big-endian word after them must add up to 0 in 16 bits: data 01 02 needs
// the word 0xFFFD. Two zero bytes alone pass as a block without data, which BulkReceive refuses.
bool BulkBlockGood(const std::uint8_t* block, std::size_t n) {
  if (n < 2) return false;
  std::uint16_t sum = 0;
  for (std::size_t i = 0; i + 2 < n; ++i) sum = static_cast<std::uint16_t>(sum + block[i]);
  sum = static_cast<std::uint16_t>(sum + common::ReadBigEndian(block + n - 2, 2));
  return sum == 0;
}

// The second reading counts unless it is 255; then the first one does. 118 and 255 give 118, that
// is 11.8 volts.
std::int16_t RecorderVoltage(std::uint8_t first, std::uint8_t second) {
  if (second != 255) return second;
  return first > 0 ? first : 0;
}

std::string NoConnectionText(int com, const std::string& path) {
  std::string text = "No connection via COM" + std::to_string(com);
  if (!path.empty()) text += " (" + platform::Printable(path) + ")";
  return text;
}

std::string NoConnectionAnyText(const std::vector<int>& tried) {
  std::string text = "No connection via any COM port";
  for (std::size_t i = 0; i < tried.size(); ++i)
    text += (i == 0 ? " (tried COM" : ", COM") + std::to_string(tried[i]);
  if (!tried.empty()) text += ")";
  return text;
}

std::string RecorderText(const char* idText, const char* versionText, int voltage, unsigned flags) {
  std::string text = platform::InstrumentText(idText);
  if (versionText[0] != '\0') text += " (v" + platform::InstrumentText(versionText) + ")";
  // Below 11.5 volts the text warns: 108 shows as "[10.8v - low voltage]". A 0 is no reading and
  // gives no warning.
  if (voltage != 0 && voltage < 115) {
    char v[48];
    std::snprintf(v, sizeof v, "  [%.1fv - low voltage]", voltage * 0.1);
    text += v;
  }
  if (flags & 1u) text += "  [seal broken]";
  return text;
}

// A key waiting at the start of an attempt: Escape stops the exchange.
bool Link::EscapePressed() {
  if (session_.ignoreKeys) return false;
  return reporter_.EscapeTyped(0);
}

void Link::Send(std::string_view body, char terminator) {
  for (char ch : body) port_.SendByte(static_cast<std::uint8_t>(ch));
  port_.SendByte(static_cast<std::uint8_t>(terminator));
}

// Up to two attempts for a prompt. A leading "!" is not sent: it asks for one sending without
// waiting for an answer, and the result is then None.
Prompt Link::PromptCommand(std::string_view command) {
  CommandBytes c = Split(command);
  int limit = kPromptReplyLimit;
  int attempts = 2;
  if (!c.body.empty() && c.body[0] == '!') {
    c.body.erase(0, 1);
    limit = 0;
    attempts = 1;
  }
  for (int attempt = 0; attempt < attempts; ++attempt) {
    if (EscapePressed()) return Prompt::Escaped;
    // Bytes left from an earlier reply must not be read as the answer to this command.
    port_.FlushInput();
    Send(c.body, c.terminator);
    if (limit == 0) continue;
    PromptScanner scanner;
    while (scanner.received < limit) {
      int b = port_.ReceiveByte(kPromptByteMs);
      if (b < 0) break;
      // A ">" that is no known prompt returns None at once; the second attempt is for silence or a
      // reply that reaches the limit.
      if (std::optional<Prompt> result = scanner.Feed(static_cast<char>(b))) return *result;
    }
  }
  return Prompt::None;
}

Reply Link::BlockCommand(std::string_view command, int mode, int count, std::uint8_t* buffer,
                         std::size_t capacity) {
  int budget = kBlockByteMs;
  if (mode == 2 && count > 0) budget = count * 100;
  // Saved before the loop, because the first data byte received overwrites buffer[0] and a second
  // attempt needs the same seed.
  std::uint8_t seed = (mode == 1 && capacity > 0) ? buffer[0] : 0;
  std::uint8_t echo = EchoCheck(command);
  CommandBytes c = Split(command);
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (EscapePressed()) return {ReplyStatus::Escaped, 0};
    // A new frame for the attempt, so the data of a broken reply is overwritten from the start of
    // the buffer.
    BlockFrame frame(mode, count, seed, echo, buffer, capacity);
    port_.FlushInput();
    Send(c.body, c.terminator);
    while (frame.Wanting()) {
      int b = port_.ReceiveByte(budget);
      if (b < 0) break;
      if (!frame.Feed(static_cast<std::uint8_t>(b))) break;
    }
    if (frame.Complete()) return {ReplyStatus::Received, frame.received};
  }
  return {ReplyStatus::Failed, 0};
}

// Sends nothing once the abort level is above 1, so after an interruption the callers' remaining
// commands fall through quickly. EndConnection sets the level to 0 to get past this.
Prompt Link::GatedCommand(std::string_view command) {
  if (session_.abortLevel > 1) return Prompt::None;
  Prompt r = PromptCommand(command);
  if (r == Prompt::Escaped) {
    // Escape inside an exchange interrupts the run as at a check point.
    ++session_.abortLevel;
    Interrupt(session_, reporter_);
  }
  return r;
}

Reply Link::GatedBlockCommand(std::string_view command, int mode, int count, std::uint8_t* buffer,
                              std::size_t capacity) {
  if (session_.abortLevel > 1) return {};
  Reply r = BlockCommand(command, mode, count, buffer, capacity);
  if (r.status == ReplyStatus::Escaped) {
    ++session_.abortLevel;
    Interrupt(session_, reporter_);
  }
  return r;
}

bool Link::Probe() {
  // A bulk download leaves the line at 57600, while prompts are exchanged at 4800.
  if (port_.CurrentSpeed() != 4800) port_.SetSpeed(4800);
  common::Pause(static_cast<std::int16_t>(session_.attemptCounter + 1));
  return IsPrompt(GatedCommand(kAttention));
}

// Three tries, and "UPL 1" goes out only after the attention brought the command prompt. After an
// Escape the gated commands of the remaining tries send nothing.
bool Link::EnterUploadMode() {
  for (int i = 0; i < 3; ++i) {
    common::Pause(0);
    if (GatedCommand(kAttention) == Prompt::Command && GatedCommand("UPL 1") == Prompt::Upload)
      return true;
  }
  return false;
}

// Reads the configuration with "X" and the status with "W". Both use the same reply buffer, so the
// first is decoded before the second is asked for. The 3 taken off the lengths is the reply's
// head, which is not stored.
bool Link::IdentifyRecorder() {
  Session& s = session_;
  Reply r = GatedBlockCommand("X", 2, 0, s.reply, kReplySize);
  if (!r.Received()) return false;
  reporter_.Text("\n  Connected via COM" + std::to_string(port_.SelectedPort()));
  CheckInterrupt(1);
  common::DecodeRecorderInfo(s.recorder.fields, s.reply, static_cast<std::size_t>(r.length - 3), 'Q');
  const common::RecorderFields& f = s.recorder.fields;
  std::memcpy(s.recorder.idText, f.idText, sizeof s.recorder.idText);
  CheckInterrupt(2);
  r = GatedBlockCommand("W", 2, 0, s.reply, kReplySize);
  if (!r.Received()) return false;
  common::DecodeRecorderStatus(s.recorder.fields, s.reply, static_cast<std::size_t>(r.length - 3));
  s.recorder.voltage = RecorderVoltage(f.voltage1, f.voltage2);
  std::string text = " to recorder " + RecorderText(f.idText, f.versionText, s.recorder.voltage, f.flags);
  text += "\n  Pilot: ";
  text += f.pilotName[0] ? platform::InstrumentText(f.pilotName) : "(blank)";
  text += "   Aircraft: ";
  text += f.aircraftId[0] ? platform::InstrumentText(f.aircraftId) : "(blank)";
  if (f.aircraftType[0]) text += " (" + platform::InstrumentText(f.aircraftType) + ")";
  text += "\n";
  reporter_.Text(text);
  return true;
}

Connection Link::Connect() {
  Session& s = session_;
  SetFarewell();
  CheckInterrupt(2);
  const bool answered = Probe();
  // The abort level is looked at before the answer, so an Escape is not reported as a missing
  // connection.
  if (s.abortLevel != 0) return Connection::Interrupted;
  if (!answered || !EnterUploadMode()) {
    if (s.abortLevel != 0) return Connection::Interrupted;
    Report(Code::Communication, s.settings.scanAllPorts
                                    ? NoConnectionAnyText(s.portsTried)
                                    : NoConnectionText(port_.SelectedPort(), port_.SelectedDevice().path));
    return Connection::Failed;
  }
  if (CheckInterrupt(1)) return Connection::Interrupted;
  if (!IdentifyRecorder()) {
    if (s.abortLevel != 0) return Connection::Interrupted;
    // The recorder answered: report the failure and release it.
    Report(Code::Communication, "Communication problem - check connection & retry");
    EndConnection();
    return Connection::Failed;
  }
  if (CheckInterrupt(1)) return Connection::Interrupted;
  // 95 is 9.5 volts: 96 goes on, and so does 0, which is no reading.
  if (s.recorder.voltage != 0 && s.recorder.voltage <= 95) {
    Report(Code::Communication, "Insufficient voltage for transfer");
    EndConnection();
    return Connection::Failed;
  }
  SetFarewell();  // now that the recorder's flags are known
  if (CheckInterrupt(1)) return Connection::Interrupted;
  return Connection::Connected;
}

void Link::SetFarewell() {
  // A bulk transfer stopped at the line's speed (at 4800 bit/s that is
  // the attention and a stray byte), then EndConnection()'s words at
  // 4800 bit/s: the attention and, unless the recorder keeps awake, DIE.
  const bool die = !(session_.recorder.fields.flags & 0x10u);
  const platform::FarewellStep steps[] = {
      // Time for a block already on its way (1026 bytes at 57600 bit/s)
      // to end, so that the stop is heard at the bulk speed.
      {0, "\x03\x1b", 250},
      {4800, kAttention, 150},
      {4800, "DIE\r", 50},  // the line kept raw while the recorder reads it
  };
  platform::SetSerialFarewell(std::span(steps, die ? 3 : 2));
}

void Link::EndConnection() {
  Session& s = session_;
  std::int16_t level = s.abortLevel;
  // With the level left at 2, GatedCommand would send nothing and the recorder would not be
  // released. ignoreKeys likewise keeps a waiting Escape from stopping these commands; the level
  // is put back at the end.
  s.abortLevel = 0;
  s.ignoreKeys = true;
  GatedCommand(kAttention);
  if (!(s.recorder.fields.flags & 0x10u)) GatedCommand("!DIE");
  s.ignoreKeys = false;
  s.abortLevel = level;
}

// No value means a bad answer, 0 an empty area; in both cases the stop is sent here. The line
// stays at 57600 on return.
std::optional<std::int32_t> Link::StartBulk(int number) {
  session_.bulkArea = number;
  char command[16];
  std::snprintf(command, sizeof command, "B %d\r", number);
  port_.SendText(command);
  // The command goes out at the old speed; the answer is read at the new one.
  port_.SetSpeed(57600);
  port_.SendText("\x03\x03");
  std::uint8_t reply[6] = {};
  std::optional<std::int32_t> size;
  // The size is the last three of the six bytes, high byte first: 00 24 00 is 9216.
  if (port_.ReceiveBytes(reply, 6) == 6 && reply[1] == 0)
    size = static_cast<std::int32_t>(common::ReadBigEndianLong(reply + 3, 3));
  if (!size || *size <= 0) port_.SendText("\x03\x1b");
  return size;
}

// Takes the announced length in 'size' and, when all came, puts the length received there; it can
// be larger, as blocks are taken whole. On failure or Escape 'size' is unchanged, though earlier
// blocks may already be in the file.
Bulk Link::BulkReceive(std::int32_t& size, bool single) {
  Session& s = session_;
  const std::int32_t expected = size;
  std::int32_t received = 0;
  int accepted = 0;
  int repeats = 0;
  std::string repeatList;
  bool bad = false;
  std::int32_t records = 0;
  std::size_t buffered = 0;
  const std::int32_t blockLimit = BulkBlockLimit(expected);
  // The total in steps of the status line: 9216 bytes give 17. Areas from 128 up keep a total that
  // is already set.
  if (s.bulkArea < 128 || s.progress.total == 0) s.progress.total = expected / 1024 + 8;
  if (single) {
    s.progress.bytes = 0;
    s.progress.bytesTotal = expected;
    s.progress.startMs = platform::Millis();
  }
  bool done = false;
  while (!done) {
    if (bad) {
      // A device that is gone sends no block again: the area fails at once.
      if (++repeats > kBulkRepeatLimit || port_.Gone()) {
        port_.SendText("\x03\x1b");
        return Bulk::Failed;
      }
      // The block being asked for again, counted from 1 and kept as one raw byte, so block 257
      // appears as 1.
      repeatList += static_cast<char>(static_cast<std::uint8_t>(accepted + 1));
      port_.SendText("\x03\x07");
    } else {
      port_.SendText("\x03\x11");
    }
    // The block lands behind the data gathered so far. After a bad one 'buffered' has not moved,
    // so its repeat overwrites it.
    std::int32_t n = port_.ReceiveBytes(s.reply + buffered, static_cast<std::int32_t>(kBulkBlock));
    bad = n == 0 || !BulkBlockGood(s.reply + buffered, static_cast<std::size_t>(n));
    if (bad) continue;
    // A good block without data, or more blocks than the announced length
    // needs: the recorder is not delivering what it announced, and waiting
    // for it would never end.
    if (n == 2 || accepted >= blockLimit) {
      port_.SendText("\x03\x1b");
      return Bulk::Failed;
    }
    ++accepted;
    // The two check bytes are left out, and the next block is received over them, which keeps the
    // data in one piece. The reply buffer must have room for a whole block beyond the gathered
    // data.
    buffered += static_cast<std::size_t>(n - 2);
    received += n - 2;
    if (single) s.progress.bytes = received;
    if (received >= expected || buffered >= kBulkGather) {
      s.transfer.file.Write(s.reply, buffered);
      if (single) {
        // A byte with 0xF in either half counts as one record, and 0xFF counts once too.
        for (std::size_t i = 0; i < buffered; ++i)
          if ((s.reply[i] & 0x0F) == 0x0F || (s.reply[i] & 0xF0) == 0xF0) ++records;
      }
      buffered = 0;
    }
    StepProgress();
    if (received >= expected) {
      port_.SendText("\x03\x1b");
      done = true;
    }
    // An Escape after the last block still gives Interrupted, but the stop is not sent twice.
    if (CheckInterrupt(1)) {
      if (!done) port_.SendText("\x03\x1b");
      return Bulk::Interrupted;
    }
  }
  if (single && s.current >= 0) {
    s.logs[s.current].countedRecords = records;
    if (!repeatList.empty()) s.transfer.repeatText = ">>" + repeatList;
  }
  size = received;
  return Bulk::Received;
}

}  // namespace pullvrn
