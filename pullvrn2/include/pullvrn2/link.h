// The dialogue with the 740 variometer over a seriallib port.
//
// The PC always speaks first; every request has a reply of a length known
// in advance, read byte by byte with a timeout per byte. Commands are sent
// character by character and each one is echoed by the instrument before
// the next is sent; the carriage return brings the reply. The link returns
// results (codes.h) and prints nothing; the only output is the optional
// debug file, which receives a dump of the head of every block frame.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string_view>

#include "pullvrn2/codes.h"
#include "pullvrn2/records.h"
#include "seriallib/serial.h"

namespace pullvrn2 {

class OutputFile;

// Timeout values of the requests; the wait per reply byte is ten times the
// value, in BIOS ticks.
inline constexpr int kPingTimeout = 3;
inline constexpr int kCommandTimeout = 5;   // speed change, upload mode, identity
inline constexpr int kPageTimeout = 90;     // directory pages, signature
inline constexpr int kOpenTimeout = 32;
inline constexpr int kBlockTimeout = 9;

inline constexpr int kPingReply = 22;
inline constexpr int kUploadReply = 20;
inline constexpr int kIdentityReply = 41;
inline constexpr int kPageReply = 300;
inline constexpr int kOpenReply = 16;
inline constexpr int kSignatureReply = 214;
inline constexpr int kBlockOverhead = 13;   // a block reply is block size + 13 bytes
inline constexpr int kMaxBlockSize = static_cast<int>(kBufferSize) - kBlockOverhead;
inline constexpr int kMaxSignature = kSignatureReply - 7;

inline constexpr int kLowSpeed = seriallib::kBaud4800;
inline constexpr int kHighSpeed = seriallib::kBaud57600;

inline constexpr int kBlockAttempts = 6;    // short replies to one block
inline constexpr int kBlockRepeats = 6;     // "R" repeats of one block
inline constexpr int kSignatureAttempts = 3;
inline constexpr int kEchoFailures = 6;
inline constexpr int kSpeedAttempts = 11;
inline constexpr int kUploadTries = 3;

// "Exchange ... the library's negative code" (and every operation built on
// it) gives kLinkGone in place of the timeout when the device has gone.

// Called before each further try: what, the number of that try (2 for the
// first retry) and how many tries there are in all.
using RetryHook = std::function<void(Retry what, int attempt, int attempts)>;

class Link {
 public:
  Link(seriallib::SerialLibrary& library, int port);
  ~Link();
  Link(const Link&) = delete;
  Link& operator=(const Link&) = delete;

  // Port set-up: rings, 8N1, open at 4800 bit/s, DTR and RTS on, UART
  // detection. 0, or the first negative library code (the port may then be
  // partly set up: Close() it all the same).
  Result Open();
  void Close();
  bool IsOpen() const { return open_; }
  // The device has gone away (a cable or USB adapter pulled out), or the
  // port is not open. Every exchange then fails at once with kLinkGone.
  bool Gone();
  // Closes the port and opens it again by the same path, as Open(); 0 when
  // the device is back (the port is closed again on a failure).
  Result Reopen();
  // The last exchange that waited for a reply got not one byte of it in
  // time: the instrument did not answer (not a bad or short reply).
  bool NoAnswer() const { return noAnswer_; }
  void SetRetryHook(RetryHook hook) { retry_ = std::move(hook); }

  // Where block dumps go (none by default).
  void SetDebugFile(OutputFile* debug) { debug_ = debug; }
  // Asked before every retry (echo, block, signature, speed change): true
  // (Ctrl-C, SIGTERM) gives up at once with the operation's failure.
  void SetInterruptCheck(bool (*interrupted)()) { interrupted_ = interrupted; }
  // Run at every exchange and while a long reply comes in: what the
  // screen must do at once meanwhile (a redraw for a new window size).
  void SetIdleHook(std::function<void()> hook) { idle_ = std::move(hook); }

  Result Exchange(const std::uint8_t* bytes, std::size_t length, int wanted, int timeout);
  Result SendCommand(std::string_view text, int wanted, int timeout);

  Result Ping();
  Result CheckLink();
  Result FindBaud();
  Result GoToBaud(int target);
  Result UploadMode();
  Result Identify(Identity& identity);
  Result ReadDirectoryPage(int page);
  Result ReadDirectory(Directory& directory);
  Result OpenLog(int entry, int& blockSize, int& blockCount);
  // Data length 0..blockSize into destination (at least blockSize bytes);
  // with the letter R the block last sent is asked for again.
  Result ReadBlock(int blockSize, std::uint8_t* destination, char letter = 'N');
  // Signature length (1 or more) into destination (at least kMaxSignature
  // bytes); an empty signature is a failed attempt.
  Result ReadSignature(std::uint8_t* destination);

  // A ping at 4800 bit/s; when nothing answers, an instrument that was
  // left at 57600 bit/s (a run cut short) is looked for there and put back
  // to 4800 bit/s. The ping's result at 4800 bit/s.
  Result PingAtEitherSpeed();
  // After a transfer cut short (Ctrl-C, SIGTERM, Escape): the abort, and
  // the instrument and the line back to 4800 bit/s in one quick attempt,
  // whatever the break flag says; nothing when the device is gone.
  void Release();

  // The bytes of the last reply read so far.
  std::span<const std::uint8_t> Reply() const { return {reply_, replyCount_}; }
  int Speed() const { return speed_; }

 private:
  void Abort();
  // What the platform says to the 740 when the program ends at once (a
  // second Ctrl-C, SIGQUIT): as Release(), within about a second.
  void SetFarewell();
  // The line test alone: 0x55 comes back at the line's speed.
  bool LineTest();
  std::size_t AwaitBatch(std::size_t left);
  Result GetByte(int ticks);
  void DumpFrame();
  bool Interrupted() const { return interrupted_ && interrupted_(); }
  void Idle() const {
    if (idle_) idle_();
  }
  void Retried(Retry what, int attempt, int attempts) const {
    if (retry_) retry_(what, attempt, attempts);
  }

  seriallib::SerialLibrary& lib_;
  int port_;
  bool open_ = false;
  int speed_ = kLowSpeed;
  OutputFile* debug_ = nullptr;
  bool (*interrupted_)() = nullptr;
  std::function<void()> idle_;
  RetryHook retry_;
  bool noAnswer_ = false;
  std::size_t replyCount_ = 0;
  std::uint8_t rxRing_[2048] = {};
  std::uint8_t txRing_[512] = {};
  std::uint8_t reply_[kBufferSize] = {};
};

}  // namespace pullvrn2
