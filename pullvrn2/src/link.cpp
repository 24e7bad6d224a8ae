#include "pullvrn2/link.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/clock.h"
#include "platform/serial.h"
#include "pullvrn2/outputfile.h"

namespace pullvrn2 {

using namespace seriallib;

namespace {

constexpr std::uint8_t kPingByte = 0x03;
constexpr std::uint8_t kLineTestByte = 0x55;
constexpr std::uint8_t kAbortByte = 0x1B;
constexpr int kSettleTicks = 5;
constexpr int kProbeTimeout = 1;  // 10 ticks per byte

// The command text without its carriage return, as the frames check it.
std::string_view Bare(std::string_view command) {
  while (!command.empty() && static_cast<unsigned char>(command.back()) <= 0x1F) command.remove_suffix(1);
  return command;
}

int InstrumentSpeedNumber(int baudCode) { return baudCode == kHighSpeed ? 10 : 6; }

// A long reply is taken in batches of this many bytes (see AwaitBatch).
constexpr std::size_t kBatch = 64;

}  // namespace

Link::Link(SerialLibrary& library, int port) : lib_(library), port_(port) {}

Link::~Link() { Close(); }

Result Link::Open() {
  Result r = SerialSetRxBuffer(lib_, port_, rxRing_, kBuf2048);
  if (r < 0) return r;
  r = SerialSetTxBuffer(lib_, port_, txRing_, kBuf512);
  if (r < 0) return r;
  r = SerialSetLine(lib_, port_, kParityNone, kStopBits1, kWordLength8);
  if (r < 0) return r;
  r = SerialOpen(lib_, port_, kLowSpeed);
  if (r < 0) return r;
  open_ = true;
  speed_ = kLowSpeed;
  SetFarewell();
  r = SerialDtr(lib_, port_, 'S');
  if (r < 0) return r;
  r = SerialRts(lib_, port_, 'S');
  if (r < 0) return r;
  SerialDetectUart(lib_, port_, kTrigger14);
  return 0;
}

void Link::SetFarewell() {
  // As Release() says it: the abort at the line's speed, then the speed
  // change at 57600 bit/s, wherever the line was, and its settling time.
  static constexpr char kAbort[] = {static_cast<char>(kAbortByte), '\0'};
  const platform::FarewellStep steps[] = {
      {0, {kAbort, 1}, 60},
      {57600, "bau 6\r", kSettleTicks * 55},
  };
  platform::SetSerialFarewell(steps);
}

void Link::Close() {
  if (!open_) return;
  SerialClose(lib_, port_);
  open_ = false;
}

bool Link::Gone() { return !open_ || SerialPortStatus(lib_, port_) == kSerialPortGone; }

Result Link::Reopen() {
  Close();
  const Result r = Open();
  if (r < 0) Close();
  return r;
}

Result Link::Exchange(const std::uint8_t* bytes, std::size_t length, int wanted, int timeout) {
  replyCount_ = 0;
  if (Gone()) return kLinkGone;
  Idle();
  SerialRxFlush(lib_, port_);
  if (length > 0) SerialPutBlock(lib_, port_, bytes, static_cast<int>(length));
  replyCount_ = 0;
  const std::size_t want = std::min<std::size_t>(static_cast<std::size_t>(std::max(wanted, 0)), kBufferSize);
  std::size_t ready = 0;  // bytes known to wait in the receive ring
  while (replyCount_ < want) {
    if (ready == 0) {
      Idle();
      ready = AwaitBatch(want - replyCount_);
    }
    const Result b = GetByte(10 * timeout);
    if (b < 0) {
      if (Gone()) return kLinkGone;
      noAnswer_ = replyCount_ == 0;
      return b;
    }
    noAnswer_ = false;
    reply_[replyCount_++] = static_cast<std::uint8_t>(b);
    if (ready > 0) --ready;
  }
  return static_cast<Result>(replyCount_);
}

// The wait for a byte of a reply: with an idle hook, one tick change at a
// time (as many of them in all), the hook run between them, so that the
// screen does at once what cannot wait for the reply.
Result Link::GetByte(int ticks) {
  if (!idle_ || ticks <= 1) return SerialGetByte(lib_, port_, ticks);
  for (int t = 1;; ++t) {
    const Result b = SerialGetByte(lib_, port_, 1);
    if (b >= 0 || t >= ticks || Gone()) return b;
    Idle();
  }
}

// A long reply comes at the line's pace, a few bytes per arrival. While
// the receive ring is dry and more than a batch is still to come, sleep
// for the line time of one batch, so that a block costs a few dozen
// wake-ups instead of one per arrival. The sleep cannot outlast the reply:
// no more than a batch can arrive in it, and more than that is still due.
// The per-byte timeouts start after it as before. Returns how many bytes
// wait in the ring (0 after a sleep, or when no batch is due): the caller
// asks again only once those are taken, so the device is not asked per byte.
std::size_t Link::AwaitBatch(std::size_t left) {
  if (left <= kBatch) return 0;
  const std::int16_t waiting = SerialRxCount(lib_, port_);
  if (waiting > 0) return static_cast<std::size_t>(waiting);
  const std::int16_t divisor = SerialReadDivisor(lib_, port_);
  if (divisor <= 0) return 0;
  // 10 bit times a byte at 115200 / divisor bit/s.
  const std::uint32_t ms = static_cast<std::uint32_t>(kBatch * 10u * 1000u * static_cast<unsigned>(divisor) / 115200u);
  if (ms > 0) platform::SleepMs(ms);
  return 0;
}

Result Link::SendCommand(std::string_view text, int wanted, int timeout) {
  SerialRxFlush(lib_, port_);
  int failures = 0;
  std::size_t i = 0;
  while (i < text.size() && static_cast<unsigned char>(text[i]) > 0x1F) {
    const auto c = static_cast<std::uint8_t>(text[i]);
    const Result r = Exchange(&c, 1, 1, timeout);
    if (r == 1) {
      if (reply_[0] != c) return kEchoDiffers;
      ++i;
      continue;
    }
    if (r == kLinkGone) return kLinkGone;
    if (++failures >= kEchoFailures || Interrupted()) return kEchoTimeout;
  }
  if (i >= text.size()) return static_cast<Result>(replyCount_);
  const auto last = static_cast<std::uint8_t>(text[i]);
  return Exchange(&last, 1, wanted, timeout);
}

Result Link::Ping() { return Exchange(&kPingByte, 1, kPingReply, kPingTimeout); }

Result Link::CheckLink() {
  if (Ping() == kLinkGone) return 0;
  SerialDelay(lib_, kSettleTicks);
  SerialRxFlush(lib_, port_);
  SerialDelay(lib_, 2);
  SerialRxFlush(lib_, port_);
  SerialPutByte(lib_, port_, kLineTestByte);
  return SerialGetByte(lib_, port_, 10) == kLineTestByte ? 1 : 0;
}

Result Link::FindBaud() {
  for (int code : {kHighSpeed, kLowSpeed}) {
    SerialSetBaud(lib_, port_, code);
    if (CheckLink() == 1) {
      speed_ = code;
      return static_cast<Result>(code);
    }
  }
  speed_ = kLowSpeed;
  return kFailed;
}

Result Link::GoToBaud(int target) {
  char command[16];
  std::snprintf(command, sizeof command, "bau %d\r", InstrumentSpeedNumber(target));
  for (int attempt = 0; attempt < kSpeedAttempts; ++attempt) {
    if (Gone()) return kLinkGone;
    if (attempt > 0) Retried(Retry::SpeedChange, attempt + 1, kSpeedAttempts);
    FindBaud();
    SerialDelay(lib_, kSettleTicks);
    Ping();
    Exchange(reinterpret_cast<const std::uint8_t*>(command), std::strlen(command), 0, kCommandTimeout);
    SerialDelay(lib_, kSettleTicks);
    SerialSetBaud(lib_, port_, target);
    speed_ = target;
    if (CheckLink() == 1) return static_cast<Result>(target);
    SerialDelay(lib_, kSettleTicks);
    SerialRxFlush(lib_, port_);
    if (Interrupted()) break;
  }
  return kFailed;
}

Result Link::UploadMode() {
  Result r = kFailed;
  for (int i = 0; i < kUploadTries; ++i) {
    Ping();
    r = SendCommand("upl 0\r", kUploadReply, kCommandTimeout);
    if (r > 0 || r == kLinkGone || Interrupted()) return r;
  }
  return r;
}

Result Link::Identify(Identity& identity) {
  if (Ping() < 0) return kIdentifyPing;
  if (UploadMode() < 0) return kIdentifyUpload;
  const Result r = SendCommand("w\r", kIdentityReply, kCommandTimeout);
  if (r < 0 || !CheckShortFrame(Reply(), "w")) return kIdentifyFrame;
  if (replyCount_ > 33 && reply_[33] == 3) {
    identity.valid = 1;
    identity.serial = FieldText({reply_ + 18, kSerialSize});
    identity.version = FieldText({reply_ + 21, kVersionSize});
  } else {
    identity.valid = 0;
  }
  return 1;
}

Result Link::ReadDirectoryPage(int page) {
  const std::string command = "b " + std::to_string(196 + page) + "\r";
  const Result r = SendCommand(command, kPageReply, kPageTimeout);
  if (r <= 0) return r;
  if (!CheckLongFrame(Reply(), Bare(command))) return kFrameCheck;
  return r;
}

Result Link::ReadDirectory(Directory& directory) {
  Result r = ReadDirectoryPage(0);
  if (r <= 0) return r;
  // Decoded aside: a page that fails leaves the list as it was.
  Directory read;
  read.count = static_cast<std::int16_t>(std::min<int>(reply_[5], kMaxEntries));
  for (int p = 0; p <= read.count / kRecordsPerPage; ++p) {
    if (p > 0) {
      r = ReadDirectoryPage(p);
      if (r < 0) return r;
    }
    for (int k = 0; k < kRecordsPerPage; ++k) {
      const int index = kRecordsPerPage * p + k;
      if (index >= read.count) break;
      read.entries[index] = DecodeRecord(std::span<const std::uint8_t, kRecordSize>(reply_ + 6 + kRecordSize * k, kRecordSize));
    }
  }
  directory = read;
  return 1;
}

Result Link::OpenLog(int entry, int& blockSize, int& blockCount) {
  const std::string command = "b " + std::to_string(64 + entry) + "\r";
  const Result r = SendCommand(command, kOpenReply, kOpenTimeout);
  if (r <= 0) return r;
  if (!CheckLongFrame(Reply(), Bare(command))) return kFrameCheck;
  if (reply_[5] != 'Y') return kLogNotAvailable;
  const int size = reply_[6] << 8 | reply_[7];
  // A block must fit the reply buffer with its frame.
  if (size > kMaxBlockSize) return kFrameCheck;
  blockSize = size;
  blockCount = reply_[8] << 8 | reply_[9];
  return r;
}

void Link::Abort() { Exchange(&kAbortByte, 1, 0, kBlockTimeout); }

void Link::DumpFrame() {
  if (!debug_) return;
  std::string text;
  char item[8];
  for (int line = 0; line < 2; ++line) {
    for (int i = 0; i < 16; ++i) {
      std::snprintf(item, sizeof item, "%02X ", reply_[16 * line + i]);
      text += item;
    }
    text += "\n";
  }
  text += "\n";
  debug_->Write(text);
}

Result Link::ReadBlock(int blockSize, std::uint8_t* destination, char letter) {
  if (blockSize < 0 || blockSize > kMaxBlockSize) return kFailed;
  int attempts = 0;
  int repeats = 0;
  for (;;) {
    const char command[] = {'b', ' ', letter, '\r', '\0'};
    const Result r = SendCommand(command, blockSize + kBlockOverhead, kBlockTimeout);
    if (r == kLinkGone) return kLinkGone;
    if (replyCount_ <= static_cast<std::size_t>(kBlockOverhead)) {
      Abort();
      if (Gone()) return kLinkGone;
      if (++attempts >= kBlockAttempts || Interrupted()) return kFailed;
      Retried(Retry::BlockNoAnswer, attempts + 1, kBlockAttempts);
      continue;
    }
    const int length = r < 0 ? -1 : FrameDataLength(Reply(), static_cast<std::size_t>(blockSize));
    if (r < 0 || !CheckLongFrame(Reply(), std::string_view(command, 3)) || length < 0) {
      Abort();
      letter = 'R';
      if (Gone()) return kLinkGone;
      if (++repeats > kBlockRepeats || Interrupted()) return kFailed;
      Retried(Retry::BlockBadReply, repeats, kBlockRepeats);
      continue;
    }
    DumpFrame();
    std::memcpy(destination, reply_ + 7, static_cast<std::size_t>(length));
    return static_cast<Result>(length);
  }
}

Result Link::ReadSignature(std::uint8_t* destination) {
  for (int attempt = 0; attempt < kSignatureAttempts; ++attempt) {
    const Result r = SendCommand("b s\r", kSignatureReply, kPageTimeout);
    if (r == kLinkGone) return kLinkGone;
    if (r == kSignatureReply && CheckLongFrame(Reply(), "b s")) {
      const int length = FrameDataLength(Reply(), kMaxSignature);
      if (length > 0) {
        std::memcpy(destination, reply_ + 7, static_cast<std::size_t>(length));
        return static_cast<Result>(length);
      }
    }
    Abort();
    if (Gone()) return kLinkGone;
    if (Interrupted()) break;
    if (attempt + 1 < kSignatureAttempts) Retried(Retry::SignatureNoAnswer, attempt + 2, kSignatureAttempts);
  }
  return kFailed;
}

Result Link::PingAtEitherSpeed() {
  // A ping can be answered by the rest of a reply that a run cut short
  // left on its way: only the line test tells the speed is right.
  const Result r = Ping();
  if (r >= 0 && LineTest()) return r;
  SerialSetBaud(lib_, port_, kHighSpeed);
  speed_ = kHighSpeed;
  // The abort ends a reply still on its way; at 57600 bit/s the ping
  // reply takes 4 ms: a short wait is enough.
  Abort();
  SerialDelay(lib_, 2);
  Exchange(&kPingByte, 1, kPingReply, kProbeTimeout);
  if (LineTest() && GoToBaud(kLowSpeed) == kLowSpeed) return Ping();
  SerialSetBaud(lib_, port_, kLowSpeed);
  speed_ = kLowSpeed;
  return r;
}

bool Link::LineTest() {
  SerialDelay(lib_, 2);
  SerialRxFlush(lib_, port_);
  SerialPutByte(lib_, port_, kLineTestByte);
  return SerialGetByte(lib_, port_, 10) == kLineTestByte;
}

void Link::Release() {
  if (!open_) return;
  SerialRxFlush(lib_, port_);  // also clears the library's break flag
  SerialPutByte(lib_, port_, kAbortByte);
  // A device that is gone takes nothing: no speed change dialogue then.
  if (SerialWaitTxEmpty(lib_, port_) < 0) return;
  // Said at 57600 bit/s even where the line was thought slow: a speed
  // change cut short leaves the instrument fast, and one at 4800 bit/s
  // hears noise and stays where it is.
  static constexpr char kBack[] = "bau 6\r";
  if (speed_ != kHighSpeed) SerialSetBaud(lib_, port_, kHighSpeed);
  SerialDelay(lib_, 1);
  Exchange(reinterpret_cast<const std::uint8_t*>(kBack), sizeof kBack - 1, 0, kCommandTimeout);
  SerialDelay(lib_, kSettleTicks);
  SerialSetBaud(lib_, port_, kLowSpeed);
  speed_ = kLowSpeed;
}

}  // namespace pullvrn2
