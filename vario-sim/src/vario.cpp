// The 740 variometer model (see vario.h).
#include "vario-sim/vario.h"

#include <algorithm>
#include <charconv>

#include "simkit/bytes.h"
#include "simkit/words.h"

namespace variosim {

namespace {

using simkit::ToInt;

// Decimal digits only (no sign, no blank).
bool Decimal(std::string_view s, int& value) {
  // At most five digits keeps the value at 99999 or below, so the cast to int cannot overflow. An
  // empty argument, as in "bau " with nothing after it, is refused here too.
  if (s.empty() || s.size() > 5) return false;
  for (const char c : s)
    if (c < '0' || c > '9') return false;
  long long v = 0;
  if (!ToInt(s, v)) return false;
  value = static_cast<int>(v);
  return true;
}

void Emit(std::vector<Event>& out, Event::Kind kind, std::string text = {}) {
  Event e;
  e.kind = kind;
  e.text = std::move(text);
  out.push_back(std::move(e));
}

void Send(std::vector<Event>& out, Bytes bytes) {
  Event e;
  e.kind = Event::Kind::Send;
  e.bytes = std::move(bytes);
  out.push_back(std::move(e));
}

void Note(std::vector<Event>& out, std::string text) { Emit(out, Event::Kind::Note, std::move(text)); }

// A wrong check: the long frame's sum or the short frame's payload XOR.
void SpoilLong(Bytes& frame) {
  // The XOR always changes the byte, where writing a fixed wrong value could happen to match the
  // right one. A frame of fewer than 5 bytes has no byte 4 and is left as it is.
  if (frame.size() >= 5) frame[4] = static_cast<std::uint8_t>(frame[4] ^ 0x01);
}

}  // namespace

// Number 3 is the first table entry, so "bau 7" gives kSpeeds[4], 9600. Returns 0 for a number
// outside 3 to 11, which Execute takes as "no such speed"; the bounds must move along with the
// table's nine entries.
std::uint32_t SpeedOfNumber(int number) {
  static const std::uint32_t kSpeeds[] = {300, 1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200};
  if (number < 3 || number > 11) return 0;
  return kSpeeds[number - 3];
}

// Adds one fault to f, so calls for several texts pile up; for the faults kept by block or
// command, a later text replaces an earlier one with the same key. f is written only after a text
// has passed its checks, so a refused text leaves it as it was.
bool ParseFault(std::string_view faultText, Faults& f, std::string& error) {
  auto fail = [&](const char* why) { return simkit::BadFault(faultText, why, error); };
  const std::size_t colon = faultText.find(':');
  const std::string_view kind = simkit::FaultKind(faultText);
  const std::vector<std::string_view> parts = simkit::FaultParts(faultText);
  auto number = [](std::string_view s, long long lo, long long hi, long long& v) {
    return ToInt(s, v) && v >= lo && v <= hi;
  };
  // An optional last part: how many times (a number from 1, or "always"); 1 when absent.
  auto times = [&](std::size_t at, int& t) {
    if (parts.size() <= at) {
      t = 1;
      return true;
    }
    // A part after the count is refused, not ignored: for bad-sum at is 1, so more than two parts
    // fail.
    if (parts.size() != at + 1) return false;
    if (parts[at] == "always") {
      t = kAlways;
      return true;
    }
    long long v = 0;
    if (!number(parts[at], 1, 1000000, v)) return false;
    t = static_cast<int>(v);
    return true;
  };
  long long a = 0, b = 0;
  // Tells "silent" from "silent:" with something behind it. The kinds that take no parts need this
  // to be true; with a colon they end up as an unknown fault.
  const bool noParts = colon == std::string_view::npos;
  if (kind == "silent" && noParts) {
    f.silent = true;
  } else if (kind == "no-high-speed" && noParts) {
    f.noHighSpeed = true;
  } else if (kind == "echo" && !noParts) {
    // Takes all that follows the first colon, so the command may hold colons itself. It is
    // unescaped because Receive compares it with the raw characters of line_.
    const std::string command = simkit::Unescape(faultText.substr(colon + 1));
    if (command.empty()) return fail("want echo:CMD");
    f.echo.insert(command);
  } else if (kind == "bad-frame" && !noParts) {
    // The command may hold no colon; a last part that is a count or "always" is the count.
    std::string_view command = faultText.substr(colon + 1);
    int t = 1;
    // "bad-frame:w:2" gives the tail "2", so the command becomes "w" and t is 2. With
    // "bad-frame:w" there is no further colon and t stays 1. A tail that is neither a count nor
    // "always" stays part of the command.
    const std::size_t last = command.rfind(':');
    if (last != std::string_view::npos) {
      const std::string_view tail = command.substr(last + 1);
      long long v = 0;
      if (tail == "always") {
        t = kAlways;
        command = command.substr(0, last);
      } else if (number(tail, 1, 1000000, v)) {
        t = static_cast<int>(v);
        command = command.substr(0, last);
      }
    }
    if (command.empty()) return fail("want bad-frame:CMD[:N|always]");
    // Unescaped only after the count is cut off. The key must equal the command as Execute sees
    // it, without the closing "\r".
    f.badFrame[simkit::Unescape(command)] = t;
  } else if (kind == "bad-sum") {
    int t = 1;
    if (parts.empty() || !number(parts[0], 1, 65535, a) || !times(1, t)) return fail("want bad-sum:BLOCK[:N|always]");
    f.badSum[static_cast<int>(a)] = t;
  } else if (kind == "short-block") {
    int t = 1;
    if (parts.size() < 2 || !number(parts[0], 1, 65535, a) || !number(parts[1], 0, 65535, b) || !times(2, t))
      return fail("want short-block:BLOCK:BYTES[:N|always]");
    f.shortBlock[static_cast<int>(a)] = {static_cast<std::size_t>(b), t};
  } else if (kind == "not-available") {
    if (parts.size() != 1 || !number(parts[0], 1, static_cast<long long>(kMaxLogs), a))
      return fail("want not-available:LOG with LOG from 1 to 64");
    f.notAvailable.insert(static_cast<int>(a));
  } else if (kind == "type" || kind == "count") {
    // The limit of 255 is what one byte of the reply can carry. 0 is a real value here: the
    // senders take a value below 0 as "not set".
    if (parts.size() != 1 || !number(parts[0], 0, 255, a)) return fail("want a number from 0 to 255");
    (kind == "type" ? f.type : f.count) = static_cast<int>(a);
  } else if (kind == "block-size") {
    // The upper limit leaves room for kBlockOverhead within 65535. 0 is refused because
    // BlockSize() reads it as "no fault set", and Open divides by the block size.
    if (parts.size() != 1 || !number(parts[0], 1, 65535 - static_cast<long long>(kBlockOverhead), a))
      return fail("want block-size:N with N from 1 to 65522");
    f.blockSize = static_cast<std::size_t>(a);
  } else if (kind == "frame-length" || kind == "data-length") {
    if (parts.size() != 2 || !number(parts[0], 1, 65535, a) || !number(parts[1], 0, 65535, b))
      return fail("want BLOCK:N");
    (kind == "frame-length" ? f.frameLength : f.dataLength)[static_cast<int>(a)] = static_cast<std::uint32_t>(b);
  } else if (kind == "block-count") {
    if (parts.size() != 1 || !number(parts[0], 0, 65535, a)) return fail("want block-count:N");
    f.blockCount = static_cast<int>(a);
  } else if (kind == "sig-length") {
    if (parts.size() != 1 || !number(parts[0], 0, 65535, a)) return fail("want sig-length:N");
    f.signatureLength = static_cast<int>(a);
  } else if (kind == "hangup" || kind == "unplug") {
    if (parts.size() != 1 || !number(parts[0], 1, 65535, a)) return fail("want BLOCK");
    (kind == "hangup" ? f.hangup : f.unplug).insert(static_cast<int>(a));
  } else if (kind == "pull") {
    // -1 stands for "no MS given" and must be set here, since 0 is a valid MS value. It is handed
    // on as it is to PullEvent.
    b = -1;
    if (parts.empty() || parts.size() > 2 || !number(parts[0], 1, 65535, a) ||
        (parts.size() == 2 && !number(parts[1], 0, 3600000, b)))
      return fail("want pull:BLOCK[:MS]");
    f.pull[static_cast<int>(a)] = static_cast<int>(b);
  } else if (kind == "slow") {
    if (parts.size() != 1 || !number(parts[0], 0, 10000, a)) return fail("want slow:MS");
    f.slowMs = static_cast<int>(a);
  } else {
    return fail("unknown fault");
  }
  return true;
}

Vario::Vario(std::shared_ptr<const Holdings> holdings, Faults faults)
    : holdings_(std::move(holdings)), faults_(std::move(faults)) {
  // The list is cut to kMaxLogs because Execute accepts only that many log numbers in a "b "
  // command. holdings must not be null: it is read here and in the senders.
  listSize_ = std::min(holdings_->logs.size(), kMaxLogs);
}

// Open counts the blocks and SendBlock places them with this same size; were the two to differ,
// the announced count would not fit the blocks sent.
std::size_t Vario::BlockSize() const { return faults_.blockSize != 0 ? faults_.blockSize : holdings_->blockSize; }

// Forgets the session but not the faults' progress: replies_ and blockSends_ go on counting, so a
// fault meant for two sends does not start afresh after a ping. The speed and the list size stay
// too; callers that need the command speed set it themselves.
void Vario::Reset() {
  mode_ = Mode::Command;
  line_.clear();
  spoiled_ = false;
  open_ = -1;
  last_ = -1;
  blockLast_ = undelivered_ = false;
}

void Vario::SetSpeed(std::uint32_t speed, std::vector<Event>& out) {
  // An event goes out only on a real change, so a "bau" for the speed already in use gives none.
  if (speed == speed_) return;
  speed_ = speed;
  out.push_back(simkit::SpeedEvent(speed));
}

void Vario::SetUnplugged(bool unplugged, std::vector<Event>& out) {
  if (unplugged == unplugged_) return;
  unplugged_ = unplugged;
  // Both directions drop the session: after plugging in again the unit is in command mode with no
  // log open, so "upl 0" has to come first.
  Reset();
  Note(out, unplugged ? "unplugged" : "plugged in again with " + std::to_string(listSize_) + " logs");
  if (!unplugged) SetSpeed(kCommandSpeed, out);
}

void Vario::PowerOn(std::vector<Event>& out) {
  Reset();
  SetSpeed(kCommandSpeed, out);
}

// The list can only shrink. With log index 4 open, a cut to 4 closes it, while index 3 stays open
// and its blocks can still be asked for.
void Vario::CutList(std::size_t n, std::vector<Event>& out) {
  if (n >= listSize_) return;
  listSize_ = n;
  if (open_ >= static_cast<int>(listSize_)) open_ = -1;
  Note(out, "the list now holds " + std::to_string(listSize_) + " logs");
}

void Vario::Garbled(std::size_t n, std::vector<Event>& out) {
  if (faults_.silent || unplugged_ || n == 0) return;
  // Only the first noise in a line is noted. The line then stays spoiled until a "\r", an abort or
  // a Reset, and its remaining characters cannot turn into a command.
  if (!spoiled_) Note(out, "garbled input: " + std::to_string(n) + " bytes of noise");
  line_.clear();
  spoiled_ = true;
}

// Takes one byte at a time and gathers line_ until "\r" hands it to Execute. Ping and abort are
// tested first, so they work in the middle of a line as well.
void Vario::Receive(std::uint8_t byte, std::vector<Event>& out) {
  if (faults_.silent || unplugged_) return;
  // The flag is cleared by any byte that gets this far, so an abort counts against a block only
  // when it is the very next byte after it.
  const bool afterBlock = blockLast_;
  blockLast_ = false;
  if (byte == kPing) {
    Reset();
    Emit(out, Event::Kind::Command, "\x03");
    const std::string r = PingReply();
    Send(out, Bytes(r.begin(), r.end()));
    return;
  }
  if (byte == kAbort) {
    line_.clear();
    spoiled_ = false;
    Emit(out, Event::Kind::Command, "\x1b");
    // The block is taken as not received, which makes the next "b N" send it again instead of
    // moving on.
    if (afterBlock) undelivered_ = true;
    return;
  }
  if (byte == '\r') {
    // Copied because line_ is cleared before Execute runs, which leaves the next line to start
    // empty whatever the command does.
    const std::string command = line_;
    const bool spoiled = spoiled_;
    line_.clear();
    spoiled_ = false;
    // A bare "\r" is passed over without an event, but one that ends a spoiled line is still
    // reported.
    if (command.empty() && !spoiled) return;
    Emit(out, Event::Kind::Command, command + "\r");
    if (spoiled) {
      Note(out, "not understood: no reply");
      return;
    }
    Execute(command, out);
    return;
  }
  // A line test only as the first byte of a line; later in a line the same byte is an ordinary
  // character of the command.
  if (byte == kLineTest && line_.empty() && !spoiled_) {
    Emit(out, Event::Kind::Command, "U");
    Send(out, {kLineTest});
    return;
  }
  // Other control bytes are dropped without an echo; they neither enter the line nor spoil it.
  if (byte < 0x20) return;
  // A character beyond the limit is not stored but spoils the line, so an overlong command is
  // never run in a shortened form. It is still echoed.
  if (line_.size() < kMaxCommandLength)
    line_ += static_cast<char>(byte);
  else
    spoiled_ = true;
  std::uint8_t echo = byte;
  // line_ already holds this byte, so the fault hits the echo of the command's last character: for
  // "b N" the N (0x4E) comes back as 0x4F. line_ itself keeps the right byte, and a "\r" would
  // still run the command.
  if (!spoiled_ && faults_.echo.count(line_) != 0) {
    echo = static_cast<std::uint8_t>(byte ^ 0x01);
    Note(out, "fault echo: " + simkit::Escape(line_));
  }
  Send(out, {echo});
}

// Counts one reply per call, so a sender must call it exactly once for each frame. With a count of
// 2 for "w", the first two replies are spoiled, and the third makes n 3 and goes out unspoiled.
bool Vario::BadFrame(const std::string& command, std::vector<Event>& out) {
  const auto it = faults_.badFrame.find(command);
  if (it == faults_.badFrame.end()) return false;
  const int n = ++replies_[command];
  if (it->second != kAlways && n > it->second) return false;
  Note(out, "fault bad-frame: " + simkit::Escape(command));
  return true;
}

// "bau " and "upl 0" work in either mode; everything below the mode test needs an earlier "upl 0".
// What is not understood gets a note and no reply.
void Vario::Execute(const std::string& command, std::vector<Event>& out) {
  if (command.rfind("bau ", 0) == 0) {
    int n = 0;
    const std::uint32_t speed = Decimal(std::string_view(command).substr(4), n) ? SpeedOfNumber(n) : 0;
    if (speed == 0) {
      Note(out, "no such speed number: " + simkit::Escape(command));
    } else if (faults_.noHighSpeed && speed >= kHighSpeed) {
      Note(out, "fault no-high-speed: " + command + " refused");
    } else {
      SetSpeed(speed, out);
    }
    return;
  }
  if (command == "upl 0") {
    mode_ = Mode::Upload;
    // Entering upload mode again closes the open log, so a block request needs a new open command
    // first.
    open_ = -1;
    last_ = -1;
    undelivered_ = false;
    const std::string r = UploadReply();
    Send(out, Bytes(r.begin(), r.end()));
    return;
  }
  if (mode_ != Mode::Upload) {
    Note(out, "not in upload mode: no reply");
    return;
  }
  if (command == "w") {
    SendIdentity(command, out);
    return;
  }
  if (command == "b N" || command == "b R" || command == "b s") {
    if (open_ < 0) {
      Note(out, "no log open: no reply");
      return;
    }
    // The signature leaves last_ alone, so "b N" afterwards goes on where the blocks had stopped.
    if (command == "b s") {
      SendSignature(command, out);
    } else {
      // Right after an open, last_ is -1 and both commands give block 0. With last_ at 4, "b N"
      // gives 5 and "b R" gives 4; after an abort of that block "b N" gives 4 as well.
      const long index = last_ < 0 ? 0 : command == "b N" && !undelivered_ ? last_ + 1 : last_;
      SendBlock(command, index, out);
    }
    return;
  }
  int n = 0;
  if (command.rfind("b ", 0) == 0 && Decimal(std::string_view(command).substr(2), n)) {
    // A number in neither this range nor the log range below falls through to the unknown command
    // note.
    if (n >= kFirstPageNumber && n <= 255) {
      SendPage(command, n - kFirstPageNumber, out);
      return;
    }
    if (n >= kFirstLogNumber && n < kFirstLogNumber + static_cast<int>(kMaxLogs)) {
      Open(command, n - kFirstLogNumber, out);
      return;
    }
  }
  Note(out, "unknown command: no reply");
}

void Vario::SendIdentity(const std::string& command, std::vector<Event>& out) {
  const Holdings& h = *holdings_;
  const auto type = static_cast<std::uint8_t>(faults_.type >= 0 ? faults_.type : h.type);
  Bytes frame = ShortFrame(command, IdentityPayload(h.serial, h.version, type, static_cast<std::uint8_t>(listSize_)));
  // The short frame has its check at byte 2, not at byte 4, so SpoilLong does not fit here.
  if (BadFrame(command, out)) frame[2] = static_cast<std::uint8_t>(frame[2] ^ 0x01);
  Send(out, std::move(frame));
}

void Vario::SendPage(const std::string& command, int page, std::vector<Event>& out) {
  std::vector<DirectoryItem> items;
  for (std::size_t i = 0; i < listSize_; ++i) items.push_back(holdings_->logs[i].item);
  // The count fault changes only this byte; the items passed on are still those of the real list.
  const auto countByte = static_cast<std::uint8_t>(faults_.count >= 0 ? faults_.count : static_cast<int>(listSize_));
  Bytes frame = LongFrame(command, DirectoryPayload(countByte, items, static_cast<std::size_t>(page)));
  if (BadFrame(command, out)) SpoilLong(frame);
  Send(out, std::move(frame));
}

// A log that is unlisted or refused still gets a reply frame, with zero sizes, and whatever log
// was open before is closed.
void Vario::Open(const std::string& command, int log, std::vector<Event>& out) {
  const bool listed = log < static_cast<int>(listSize_);
  const bool refused = faults_.notAvailable.count(log + 1) != 0;
  if (listed && refused) Note(out, "fault not-available: log " + std::to_string(log + 1));
  const bool available = listed && !refused;
  const std::size_t bs = BlockSize();
  std::size_t length = 0, signature = 0;
  if (available) {
    length = holdings_->logs[static_cast<std::size_t>(log)].text.size();
    signature = holdings_->logs[static_cast<std::size_t>(log)].signature.size();
  }
  // Rounds up: 1000 bytes in blocks of 256 give 1255 / 256 = 4, and an empty log gives 0.
  std::size_t blocks = available ? (length + bs - 1) / bs : 0;
  // Only the announced count changes. SendBlock goes by the log's text and does not stop at this
  // number.
  if (available && faults_.blockCount >= 0) {
    Note(out, "fault block-count: " + std::to_string(faults_.blockCount));
    blocks = static_cast<std::size_t>(faults_.blockCount);
  }
  Bytes frame =
      LongFrame(command, OpenPayload(available, static_cast<std::uint16_t>(available ? bs : 0),
                                     static_cast<std::uint16_t>(std::min<std::size_t>(blocks, 65535)),
                                     static_cast<std::uint32_t>(length), static_cast<std::uint16_t>(signature)));
  if (BadFrame(command, out)) SpoilLong(frame);
  open_ = available ? log : -1;
  last_ = -1;
  undelivered_ = false;
  Send(out, std::move(frame));
}

void Vario::SendBlock(const std::string& command, long index, std::vector<Event>& out) {
  // Set before the faults are looked at, so a block lost to a hangup or a pull still counts as the
  // last one and "b R" asks for it again, unless a Reset comes between.
  last_ = index;
  undelivered_ = false;
  blockLast_ = true;
  // Faults and frames number blocks from 1, while index starts at 0. The number is held at 65535,
  // the most that its 16-bit field can carry.
  const int number = static_cast<int>(std::min<long>(index + 1, 65535));
  // Not erased, so it strikes whenever this block is asked for; pull and unplug below are erased
  // and strike once.
  if (faults_.hangup.count(number) != 0) {
    Note(out, "fault hangup: the line goes away at block " + std::to_string(number));
    Emit(out, Event::Kind::Hangup);
    return;
  }
  const auto pull = faults_.pull.find(number);
  if (pull != faults_.pull.end()) {
    Note(out, "fault pull: the adapter is pulled out at block " + std::to_string(number));
    // The event must be made before the erase, which invalidates the iterator it reads from.
    out.push_back(simkit::PullEvent(pull->second));
    faults_.pull.erase(pull);
    return;
  }
  if (faults_.unplug.count(number) != 0) {
    Note(out, "fault unplug at block " + std::to_string(number));
    faults_.unplug.erase(number);
    SetUnplugged(true, out);
    return;
  }
  // Counted per log and block, so block 4 of another log has its own count. With "bad-sum:4:2" the
  // first two sends of block 4 are spoiled and the third is not.
  const int sends = ++blockSends_[{open_, index}];
  auto applies = [&](int times) { return times == kAlways || sends <= times; };
  const std::string& text = holdings_->logs[static_cast<std::size_t>(open_)].text;
  const std::size_t bs = BlockSize();
  const std::size_t offset = static_cast<std::size_t>(index) * bs;
  // With 1000 bytes and blocks of 256, index 3 starts at 768 and gets 232 bytes; index 4 starts at
  // 1024 and gets none. Without the test, substr would throw for an offset beyond the end.
  const std::string_view data = offset < text.size()
                                    ? std::string_view(text).substr(offset, std::min(bs, text.size() - offset))
                                    : std::string_view();
  std::uint16_t announced = static_cast<std::uint16_t>(data.size());
  if (const auto it = faults_.dataLength.find(number); it != faults_.dataLength.end()) {
    announced = static_cast<std::uint16_t>(it->second);
    Note(out, "fault data-length: block " + std::to_string(number) + " announces " + std::to_string(announced));
  }
  Bytes frame = LongFrame(command, BlockPayload(data, bs, announced, static_cast<std::uint16_t>(number),
                                                static_cast<std::uint32_t>(offset)));
  if (const auto it = faults_.frameLength.find(number); it != faults_.frameLength.end()) {
    // Written into the finished frame, high byte first: 300 gives 0x01 and 0x2C. The rest of the
    // frame stays as LongFrame made it.
    frame[0] = static_cast<std::uint8_t>(it->second >> 8 & 0xFF);
    frame[1] = static_cast<std::uint8_t>(it->second & 0xFF);
    Note(out, "fault frame-length: block " + std::to_string(number) + " announces " + std::to_string(it->second));
  }
  if (const auto it = faults_.badSum.find(number); it != faults_.badSum.end() && applies(it->second)) {
    SpoilLong(frame);
    Note(out, "fault bad-sum: block " + std::to_string(number) + " send " + std::to_string(sends));
  }
  if (const auto it = faults_.shortBlock.find(number); it != faults_.shortBlock.end() && applies(it->second.times)) {
    // The cut comes last because the steps above write to the first bytes, which a frame cut to 0
    // bytes no longer has. A number at or above the frame's size changes nothing.
    if (it->second.bytes < frame.size()) frame.resize(it->second.bytes);
    Note(out,
         "fault short-block: block " + std::to_string(number) + " cut to " + std::to_string(frame.size()) + " bytes");
  }
  Send(out, std::move(frame));
}

void Vario::SendSignature(const std::string& command, std::vector<Event>& out) {
  const std::string& signature = holdings_->logs[static_cast<std::size_t>(open_)].signature;
  std::uint16_t announced = static_cast<std::uint16_t>(std::min(signature.size(), kMaxSignature));
  // Replaces only the announced length; SignaturePayload is given the same signature with or
  // without the fault.
  if (faults_.signatureLength >= 0) {
    announced = static_cast<std::uint16_t>(faults_.signatureLength);
    Note(out, "fault sig-length: " + std::to_string(announced));
  }
  Bytes frame = LongFrame(command, SignaturePayload(signature, announced));
  if (BadFrame(command, out)) SpoilLong(frame);
  Send(out, std::move(frame));
}

}  // namespace variosim
