// A serial device for tests: records every call that would reach the line
// (open, close, line settings, DTR, RTS, break, bytes written, drains,
// discards) and serves scripted input and line error counts. Nothing
// waits: a read with nothing scripted returns 0 at once, as a timeout, and
// notes the time asked.
//
//   testsupport::RecordingSerial dev;
//   dev.onWrite = [](testsupport::RecordingSerial& d, std::string_view bytes) {
//     if (bytes == "W") d.Feed("reply");
//   };
//   ... code under test uses dev as a platform::SerialDevice ...
//   EXPECT_EQ(dev.written, "W");
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/serial.h"

namespace testsupport {

class RecordingSerial : public platform::SerialDevice {
 public:
  enum class Call { Open, Close, Configure, Write, Drain, Read, Discard, Dtr, Rts, Break };
  struct Event {
    Call call;
    bool on = false;                  // Dtr, Rts, Break: the state asked
    platform::LineSettings settings;  // Configure
    std::string data;                 // Open: the path; Write: the bytes; Read: the bytes served
    int timeoutMs = 0;                // Read
  };

  // --- Script -------------------------------------------------------------
  // Bytes that arrive on the line, served by Read() in order.
  void Feed(std::string_view bytes) { input_.append(bytes); }
  // The device goes away: reads return 0 with Gone() true, writes fail.
  void GoAway() { gone_ = true; }
  std::size_t PendingInput() const { return input_.size() - inputPos_; }

  int openResult = 0;           // what Open() returns (an errno value or 0)
  bool configureResult = true;  // what Configure() returns
  bool hasModemLines = true;    // false: modem calls fail, as on a pty
  platform::ModemLines lines;   // what GetModemLines() reports (cts, dsr, dcd, ri)
  int uartType = -1;            // what UartType() reports
  // Called after each Write() with the bytes written; may Feed() a reply.
  std::function<void(RecordingSerial&, std::string_view)> onWrite;
  // At most this many bytes per Read() (0: no limit), to test reassembly.
  std::size_t readChunk = 0;
  // Room in the output queue for WriteSome(): each byte taken uses one
  // (the default never runs out).
  std::size_t writeRoom = static_cast<std::size_t>(-1);
  int outputQueued = -1;  // what OutputQueued() reports (-1: cannot tell)
  bool hasLoopback = false;
  bool loopback = false;  // internal loopback on
  // The driver's counts of line errors and breaks received; raise them to
  // make errors happen. hasErrorCounts false: the driver keeps none, as a
  // pty.
  platform::LineErrorCounts errorCounts;
  bool hasErrorCounts = true;

  // --- Record -------------------------------------------------------------
  std::vector<Event> events;
  std::string written;               // every byte written, in order
  platform::LineSettings settings;   // the last settings taken
  bool dtr = false, rts = false, breakOn = false;
  std::size_t discarded = 0;         // bytes dropped by DiscardInput()
  int errorCountReads = 0;           // ReadLineErrorCounts() calls

  std::vector<Call> Calls() const {
    std::vector<Call> out;
    for (const Event& e : events) out.push_back(e.call);
    return out;
  }

  // --- platform::SerialDevice ----------------------------------------------
  int Open(const std::string& path) override {
    events.push_back({Call::Open, false, {}, path, 0});
    open_ = openResult == 0;
    gone_ = false;
    return openResult;
  }
  void Close() override {
    if (!open_) return;
    events.push_back({Call::Close, false, {}, {}, 0});
    open_ = false;
  }
  bool IsOpen() const override { return open_; }
  bool Configure(const platform::LineSettings& s) override {
    events.push_back({Call::Configure, false, s, {}, 0});
    if (!open_ || !configureResult) return false;
    settings = s;
    return true;
  }
  bool Write(const std::uint8_t* data, std::size_t n) override {
    std::string bytes(reinterpret_cast<const char*>(data), n);
    events.push_back({Call::Write, false, {}, bytes, 0});
    if (!open_ || gone_) return false;
    written += bytes;
    if (loopback) Feed(bytes);
    if (onWrite) onWrite(*this, bytes);
    return true;
  }
  void DrainOutput() override { events.push_back({Call::Drain, false, {}, {}, 0}); }
  std::size_t Read(std::uint8_t* data, std::size_t n, int timeoutMs) override {
    std::size_t count = 0;
    if (open_ && !gone_) {
      count = PendingInput() < n ? PendingInput() : n;
      if (readChunk > 0 && count > readChunk) count = readChunk;
      for (std::size_t i = 0; i < count; ++i) data[i] = static_cast<std::uint8_t>(input_[inputPos_ + i]);
    }
    events.push_back({Call::Read, false, {}, input_.substr(inputPos_, count), timeoutMs});
    inputPos_ += count;
    return count;
  }
  void DiscardInput() override {
    events.push_back({Call::Discard, false, {}, {}, 0});
    discarded += PendingInput();
    inputPos_ = input_.size();
  }
  bool Gone() const override { return gone_; }
  bool SetDtr(bool on) override {
    events.push_back({Call::Dtr, on, {}, {}, 0});
    if (!open_ || !hasModemLines) return false;
    dtr = on;
    return true;
  }
  bool SetRts(bool on) override {
    events.push_back({Call::Rts, on, {}, {}, 0});
    if (!open_ || !hasModemLines) return false;
    rts = on;
    return true;
  }
  bool GetModemLines(platform::ModemLines& out) override {
    if (!open_ || !hasModemLines) return false;
    out = lines;
    out.dtr = dtr;
    out.rts = rts;
    return true;
  }
  bool SetBreak(bool on) override {
    events.push_back({Call::Break, on, {}, {}, 0});
    if (!open_) return false;
    breakOn = on;
    return true;
  }
  int UartType() override { return open_ ? uartType : -1; }
  bool CurrentSettings(platform::LineSettings& s) override {
    if (!open_) return false;
    s = settings;
    return true;
  }
  std::size_t WriteSome(const std::uint8_t* data, std::size_t n) override {
    if (n > writeRoom) n = writeRoom;
    if (n == 0 || !Write(data, n)) return 0;
    writeRoom -= n;
    return n;
  }
  int InputQueued() override { return open_ ? static_cast<int>(PendingInput()) : -1; }
  int OutputQueued() override { return open_ ? outputQueued : -1; }
  // With hasLoopback, SetLoopback() works and, while on, written bytes
  // come back as input.
  bool SetLoopback(bool on) override {
    if (!open_ || !hasLoopback) return false;
    loopback = on;
    return true;
  }
  bool ReadLineErrorCounts(platform::LineErrorCounts& out) override {
    ++errorCountReads;
    if (!open_ || !hasErrorCounts) return false;
    out = errorCounts;
    return true;
  }

 private:
  bool open_ = false;
  bool gone_ = false;
  std::string input_;
  std::size_t inputPos_ = 0;
};

}  // namespace testsupport
