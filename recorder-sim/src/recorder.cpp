// The recorder model (see recorder.h).
#include "recorder-sim/recorder.h"

#include <algorithm>
#include <charconv>

#include "common/security.h"
#include "simkit/words.h"

namespace recsim {

using simkit::BadFault;
using simkit::FaultKind;
using simkit::FaultParts;
using simkit::ToInt;

namespace {

// "B n" with n a decimal number.
bool BulkStartNumber(const std::string& command, int& area) {
  if (command.size() < 3 || command[0] != 'B' || command[1] != ' ') return false;
  return ToInt(std::string_view(command).substr(2), area);
}

}  // namespace

void FinishMemory(Memory& m, const std::string& site, const std::vector<Navpoint>& points,
                  std::size_t navpointLength, std::int64_t declaredAt, const std::vector<int>& ordinals) {
  std::vector<DirectoryEntry> entries;
  std::size_t used = 0;
  for (const StoredLog& log : m.logs) {
    entries.push_back({log.start, log.end, log.lengthValue});
    used += log.data.size();
  }
  m.directory = Directory(entries);
  m.config = ConfigBlock(m.settings);
  const std::size_t capacityKb = 2048;
  const std::size_t usedKb = (used + 1023) / 1024;
  m.status = StatusBlock(m.settings, static_cast<int>(m.logs.size()),
                         static_cast<std::uint16_t>(usedKb < capacityKb ? capacityKb - usedKb : 0));
  m.declaration = DeclarationBlock(m.settings, declaredAt, ordinals, points);
  m.layout = NavpointLayout(points.size(), navpointLength, kAuxLength);
  m.navArea = NavpointArea(site, points, navpointLength);
}

bool ParseFault(std::string_view faultText, Faults& f, std::string& error) {
  auto fail = [&](const char* why) { return BadFault(faultText, why, error); };
  const std::size_t colon = faultText.find(':');
  const std::string_view kind = FaultKind(faultText);
  const std::string_view rest = colon == std::string_view::npos ? std::string_view() : faultText.substr(colon + 1);
  const std::vector<std::string_view> parts = FaultParts(faultText);
  auto numbers = [&](std::size_t count, int* out) {
    if (parts.size() != count) return false;
    for (std::size_t i = 0; i < count; ++i)
      if (!ToInt(parts[i], out[i]) || out[i] < 0) return false;
    return true;
  };
  auto area = [](int a) { return (a >= 1 && a <= kMaxLogAreas) || a == kNavpointAreaNumber; };
  if (kind == "silent" && parts.empty()) {
    f.silent = true;
  } else if (kind == "no-upload" && parts.empty()) {
    f.noUpload = true;
  } else if (kind == "bad-sum" && parts.empty()) {
    f.badSum = true;
  } else if ((kind == "echo" || kind == "check") && colon != std::string_view::npos) {
    const std::string command = Unescape(rest);
    if (command.empty()) return fail("no command");
    (kind == "echo" ? f.echo : f.check).insert(command);
  } else if (kind == "noreply") {
    const std::size_t last = rest.rfind(':');
    int n = 0;
    if (colon == std::string_view::npos || last == std::string_view::npos || !ToInt(rest.substr(last + 1), n) || n < 1)
      return fail("want noreply:CMD:N with N from 1");
    f.noReply.insert({Unescape(rest.substr(0, last)), n});
  } else if (kind == "bulk-corrupt") {
    int v[3];
    if (!numbers(3, v) || !area(v[0]) || v[1] < 1) return fail("want bulk-corrupt:AREA:BLOCK:N");
    f.corrupt.push_back({v[0], v[1], v[2]});
  } else if (kind == "bulk-silence" || kind == "hangup") {
    int v[2];
    if (!numbers(2, v) || !area(v[0]) || v[1] < 1) return fail("want AREA:BLOCK");
    (kind == "hangup" ? f.hangup : f.silence).insert({v[0], v[1]});
  } else if (kind == "pull") {
    int v[3] = {0, 0, -1};
    const bool ok = parts.size() == 2 ? numbers(2, v) : numbers(3, v);
    if (!ok || !area(v[0]) || v[1] < 1) return fail("want pull:AREA:BLOCK[:MS]");
    f.pull[{v[0], v[1]}] = v[2];
  } else if (kind == "bulk-empty") {
    int v[1];
    if (!numbers(1, v) || !area(v[0])) return fail("want bulk-empty:AREA");
    f.emptyBlocks.insert(v[0]);
  } else if (kind == "bulk-short") {
    int v[2];
    if (!numbers(2, v) || !area(v[0]) || v[1] < 1 || v[1] >= static_cast<int>(kBulkBlock))
      return fail("want bulk-short:AREA:N with N from 1 to 1023");
    f.shortBlocks[v[0]] = v[1];
  } else if (kind == "dir-claim") {
    int v[1];
    if (!numbers(1, v) || v[0] < 1 || v[0] > 65535) return fail("want dir-claim:N with N from 1 to 65535");
    f.directoryClaim = v[0];
  } else if (kind == "slow") {
    int v[1];
    if (!numbers(1, v) || v[0] > 10000) return fail("want slow:MS");
    f.slowMs = v[0];
  } else {
    return fail("unknown fault");
  }
  return true;
}

Recorder::Recorder(std::shared_ptr<const Memory> memory, Faults faults, std::uint32_t bulkTimeoutMs)
    : memory_(std::move(memory)), faults_(std::move(faults)), bulkTimeoutMs_(bulkTimeoutMs) {}

void Recorder::Send(std::string_view bytes, std::vector<Event>& out) {
  Event e;
  e.kind = Event::Kind::Send;
  e.bytes.assign(bytes.begin(), bytes.end());
  out.push_back(std::move(e));
}

void Recorder::Send(std::vector<std::uint8_t> bytes, std::vector<Event>& out) {
  Event e;
  e.kind = Event::Kind::Send;
  e.bytes = std::move(bytes);
  out.push_back(std::move(e));
}

void Recorder::Note(std::string text, std::vector<Event>& out) {
  Event e;
  e.kind = Event::Kind::Note;
  e.text = std::move(text);
  out.push_back(std::move(e));
}

void Recorder::SetSpeed(std::uint32_t speed, std::vector<Event>& out) {
  if (speed == speed_) return;
  speed_ = speed;
  out.push_back(SpeedEvent(speed));
}

void Recorder::Receive(std::uint8_t byte, std::uint32_t nowMs, std::vector<Event>& out) {
  lastInputMs_ = nowMs;
  if (mode_ == Mode::BulkWait || mode_ == Mode::Bulk) {
    if (!pairPending_) {
      if (byte == 0x03) {
        pairPending_ = true;
      } else {
        Note("bulk mode: stray byte " + Escape(std::string(1, static_cast<char>(byte))) + " ignored", out);
      }
      return;
    }
    pairPending_ = false;
    Event e;
    e.kind = Event::Kind::Command;
    e.text = std::string{'\x03', static_cast<char>(byte)};
    out.push_back(std::move(e));
    if (!faults_.silent) BulkPair(byte, out);
    return;
  }
  if (byte == 0x03) {
    line_.clear();
    overflow_ = false;
    Event e;
    e.kind = Event::Kind::Command;
    e.text = "\x03";
    out.push_back(std::move(e));
    if (!faults_.silent && CountReceipt("\x03", out)) Attention(out);
    return;
  }
  if (byte == '\r') {
    Event e;
    e.kind = Event::Kind::Command;
    e.text = line_ + "\r";
    out.push_back(std::move(e));
    const std::string command = line_;
    const bool overflow = overflow_;
    line_.clear();
    overflow_ = false;
    if (faults_.silent) return;
    if (mode_ == Mode::Asleep) {
      Note("asleep: command ignored", out);
      return;
    }
    if (overflow) {
      Note("command longer than 40 characters", out);
      Send(kErrorPrompt, out);
      return;
    }
    if (CountReceipt(command, out)) Line(command, out);
    return;
  }
  if (byte == '\n' || byte == 0) return;
  if (line_.size() >= kMaxCommandLength) {
    overflow_ = true;
  } else {
    line_ += static_cast<char>(byte);
  }
}

void Recorder::Garbled(std::size_t n, std::uint32_t nowMs, std::vector<Event>& out) {
  if (n == 0) return;
  lastInputMs_ = nowMs;
  line_.clear();
  overflow_ = false;
  pairPending_ = false;
  Note("garbled input: " + std::to_string(n) + " bytes at a speed other than " + std::to_string(speed_), out);
}

void Recorder::Idle(std::uint32_t nowMs, std::vector<Event>& out) {
  if ((mode_ == Mode::BulkWait || mode_ == Mode::Bulk) && nowMs - lastInputMs_ > bulkTimeoutMs_) {
    Note("bulk mode left idle: back to command mode", out);
    mode_ = Mode::Command;
    pairPending_ = false;
    SetSpeed(kCommandSpeed, out);
  }
}

bool Recorder::CountReceipt(const std::string& command, std::vector<Event>& out) {
  const int n = ++receipts_[command];
  if (faults_.noReply.count({command, n}) != 0) {
    Note("fault noreply: receipt " + std::to_string(n) + " of " + Escape(command) + " not answered", out);
    return false;
  }
  return true;
}

void Recorder::Attention(std::vector<Event>& out) {
  if (mode_ == Mode::Asleep) Note("woken", out);
  mode_ = Mode::Command;
  Send(kCommandPrompt, out);
}

void Recorder::FrameReply(const std::string& command, const std::vector<std::uint8_t>& data,
                          std::vector<Event>& out) {
  std::vector<std::uint8_t> frame = Frame(command, data);
  if (faults_.echo.count(command) != 0) {
    frame[1] = static_cast<std::uint8_t>(frame[1] ^ 0xFF);
    Note("fault echo: wrong echo byte for " + command, out);
  }
  if (faults_.check.count(command) != 0) {
    frame[2] = static_cast<std::uint8_t>(frame[2] ^ 0x01);
    Note("fault check: bad check byte for " + command, out);
  }
  Send(std::move(frame), out);
}

std::vector<std::uint8_t> Recorder::SignedData() const {
  std::vector<std::uint8_t> data;
  if (lastLogArea_ >= 1 && static_cast<std::size_t>(lastLogArea_) <= memory_->logs.size())
    data = memory_->logs[static_cast<std::size_t>(lastLogArea_ - 1)].data;
  const auto& c = memory_->config;
  const auto& d = memory_->declaration;
  data.insert(data.end(), c.begin(), c.begin() + static_cast<std::ptrdiff_t>(c.size() - kTrailerLength));
  data.insert(data.end(), d.begin(), d.begin() + static_cast<std::ptrdiff_t>(d.size() - kTrailerLength));
  return data;
}

void Recorder::Line(const std::string& command, std::vector<Event>& out) {
  const Memory& m = *memory_;
  if (command.empty()) {
    Send(mode_ == Mode::Upload ? kUploadPrompt : kCommandPrompt, out);
    return;
  }
  if (command == "UPL 1") {
    if (faults_.noUpload) {
      Note("fault no-upload: upload mode refused", out);
      mode_ = Mode::Command;
      Send(kCommandPrompt, out);
      return;
    }
    mode_ = Mode::Upload;
    Send(kUploadPrompt, out);
    return;
  }
  if (command == "DIE") {
    mode_ = Mode::Asleep;
    Note("asleep", out);
    return;
  }
  if (mode_ != Mode::Upload) {
    Note("not in upload mode: " + Escape(command) + " refused", out);
    Send(kErrorPrompt, out);
    return;
  }
  if (command == "X") {
    FrameReply(command, m.config, out);
  } else if (command == "W") {
    FrameReply(command, m.status, out);
  } else if (command == "C") {
    FrameReply(command, m.layout, out);
  } else if (command == "D") {
    FrameReply(command, m.declaration, out);
  } else if (command == "B 129") {
    auto size = static_cast<std::uint16_t>(m.directory.size());
    if (faults_.directoryClaim > 0) {
      size = static_cast<std::uint16_t>(std::min<std::size_t>(0xFFFF, m.directory.size() + static_cast<std::size_t>(faults_.directoryClaim)));
      Note("fault dir-claim: the directory length claims " + std::to_string(size) + " bytes, " +
               std::to_string(m.directory.size()) + " follow",
           out);
    }
    FrameReply(command, {static_cast<std::uint8_t>(size >> 8), static_cast<std::uint8_t>(size & 0xFF),
                         XorOf(m.directory), 0},
               out);
  } else if (command == "B 128") {
    const std::vector<std::uint8_t> data = SignedData();
    auto block = common::RecorderSecurityBlock(m.settings.serial, m.settings.firmware, data.data(), data.size());
    if (faults_.badSum) {
      block[33] = static_cast<std::uint8_t>(block[33] + 1);
      Note("fault bad-sum: the data sum does not match the data", out);
    }
    FrameReply(command, std::vector<std::uint8_t>(block.begin(), block.end()), out);
  } else if (command == "B") {
    std::vector<std::uint8_t> bytes = m.directory;
    if (faults_.check.count(command) != 0 && !bytes.empty()) {
      bytes.back() = static_cast<std::uint8_t>(bytes.back() ^ 0x01);
      Note("fault check: directory bytes do not check", out);
    }
    if (!bytes.empty()) Send(std::move(bytes), out);
  } else if (int area = 0; BulkStartNumber(command, area) &&
                           ((area >= 1 && area <= kMaxLogAreas) || area == kNavpointAreaNumber)) {
    area_ = area;
    mode_ = Mode::BulkWait;
    pairPending_ = false;
    lastBlock_ = -1;
    silenced_ = false;
    SetSpeed(kBulkSpeed, out);
  } else {
    Note("unknown command " + Escape(command), out);
    Send(kErrorPrompt, out);
  }
}

const std::vector<std::uint8_t>* Recorder::AreaData(int area) const {
  if (area == kNavpointAreaNumber) return &memory_->navArea;
  if (area >= 1 && static_cast<std::size_t>(area) <= memory_->logs.size())
    return &memory_->logs[static_cast<std::size_t>(area - 1)].data;
  return nullptr;
}

void Recorder::BulkPair(std::uint8_t second, std::vector<Event>& out) {
  const std::vector<std::uint8_t>* data = AreaData(area_);
  switch (second) {
    case 0x03: {  // start
      mode_ = Mode::Bulk;
      lastBlock_ = -1;
      silenced_ = false;
      if (data == nullptr) {
        Note("no data area " + std::to_string(area_), out);
        Send(BulkStartReply(area_, false, 0), out);
        return;
      }
      if (area_ <= kMaxLogAreas) lastLogArea_ = area_;
      if (faults_.emptyBlocks.count(area_) != 0) {
        Note("fault bulk-empty: area " + std::to_string(area_) + " announced at 16 MB", out);
        Send(BulkStartReply(area_, true, kLargestArea), out);
        return;
      }
      Send(BulkStartReply(area_, true, static_cast<std::uint32_t>(data->size())), out);
      return;
    }
    case 0x11:  // next block
    case 0x07: {  // the last block again
      if (mode_ != Mode::Bulk || data == nullptr) {
        Note("bulk request before the start", out);
        return;
      }
      if (faults_.emptyBlocks.count(area_) != 0) {
        Note("fault bulk-empty: an empty block for area " + std::to_string(area_), out);
        Send(BulkBlock(nullptr, 0), out);
        return;
      }
      const long index = second == 0x11 ? lastBlock_ + 1 : (lastBlock_ < 0 ? 0 : lastBlock_);
      const std::size_t size = BlockSize();
      if (static_cast<std::size_t>(index) >= (data->size() + size - 1) / size) {
        Note("no more blocks in area " + std::to_string(area_), out);
        return;
      }
      SendBlock(static_cast<std::size_t>(index), out);
      return;
    }
    case 0x1B:  // stop
      mode_ = Mode::Upload;
      SetSpeed(kCommandSpeed, out);
      return;
    default:
      Note("unknown bulk pair", out);
      return;
  }
}

std::size_t Recorder::BlockSize() const {
  const auto it = faults_.shortBlocks.find(area_);
  return it == faults_.shortBlocks.end() ? kBulkBlock : static_cast<std::size_t>(it->second);
}

void Recorder::PowerOn(std::vector<Event>& out) {
  mode_ = Mode::Asleep;
  line_.clear();
  overflow_ = pairPending_ = silenced_ = false;
  lastBlock_ = -1;
  SetSpeed(kCommandSpeed, out);
}

void Recorder::SendBlock(std::size_t index, std::vector<Event>& out) {
  const std::vector<std::uint8_t>& data = *AreaData(area_);
  const int block = static_cast<int>(index) + 1;
  if (faults_.hangup.count({area_, block}) != 0) {
    Note("fault hangup: line closed instead of block " + std::to_string(block) + " of area " + std::to_string(area_),
         out);
    Event e;
    e.kind = Event::Kind::Hangup;
    out.push_back(std::move(e));
    return;
  }
  const auto pull = faults_.pull.find({area_, block});
  if (pull != faults_.pull.end()) {
    Note("fault pull: the adapter is pulled out instead of block " + std::to_string(block) + " of area " +
             std::to_string(area_),
         out);
    out.push_back(simkit::PullEvent(pull->second));
    faults_.pull.erase(pull);
    return;
  }
  for (const auto& [a, b] : faults_.silence)
    if (a == area_ && block >= b) silenced_ = true;
  if (silenced_) {
    Note("fault bulk-silence: block " + std::to_string(block) + " of area " + std::to_string(area_) + " not sent",
         out);
    return;
  }
  lastBlock_ = static_cast<long>(index);
  const std::size_t size = BlockSize();
  const std::size_t from = index * size;
  const std::size_t n = std::min(size, data.size() - from);
  std::vector<std::uint8_t> bytes = BulkBlock(data.data() + from, n);
  const int sent = blockSends_[{area_, block}]++;
  for (const Faults::Corrupt& c : faults_.corrupt) {
    if (c.area == area_ && c.block == block && sent < c.times) {
      bytes[0] = static_cast<std::uint8_t>(bytes[0] ^ 0x55);
      Note("fault bulk-corrupt: block " + std::to_string(block) + " of area " + std::to_string(area_) +
               " sent corrupt (" + std::to_string(sent + 1) + " of " + std::to_string(c.times) + ")",
           out);
      break;
    }
  }
  Send(std::move(bytes), out);
}

}  // namespace recsim
