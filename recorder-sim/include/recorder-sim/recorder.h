// The recorder model: what the recorder holds (Memory), the faults a test
// can switch on (Faults) and the dialogue itself (Recorder), as a pure state
// machine. Bytes go in; commands heard, replies to send, speed changes,
// notes and a hang-up come out as events (simkit's Event). The program
// puts it on a line.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "recorder-sim/blocks.h"
#include "recorder-sim/encode.h"
#include "simkit/event.h"

namespace recsim {

// The dialogue's events are the stand-ins' shared ones.
using simkit::Event;
using simkit::SpeedEvent;

inline constexpr std::uint32_t kCommandSpeed = 4800;
inline constexpr std::uint32_t kBulkSpeed = 57600;
inline constexpr int kNavpointAreaNumber = 130;
inline constexpr int kMaxLogAreas = 16;
// The largest size a bulk start reply can announce (3 bytes): about 16 MB.
inline constexpr std::uint32_t kLargestArea = 0xFFFFFF;

// Prompts: the last two characters tell the mode; no ">" comes early.
inline constexpr std::string_view kCommandPrompt = "\r\nVRN cmd>";
inline constexpr std::string_view kUploadPrompt = "\r\nVRN up>";
inline constexpr std::string_view kErrorPrompt = "\r\nVRN err>";
inline constexpr std::size_t kMaxCommandLength = 40;

struct StoredLog {
  std::vector<Fix> fixes;
  std::vector<std::uint8_t> data;  // fix records as sent in bulk mode
  std::int64_t start = 0, end = 0;
  std::uint32_t lengthValue = 0;
};

// Everything the recorder holds, built once at start-up.
struct Memory {
  RecorderSettings settings;
  std::vector<StoredLog> logs;  // in directory order; the first 16 are data areas 1..16
  std::vector<std::uint8_t> directory;
  std::vector<std::uint8_t> config, status, declaration;  // reply data with the trailer
  std::vector<std::uint8_t> layout, navArea;
};

// Fills the directory and the block replies from the settings and logs.
void FinishMemory(Memory& m, const std::string& site, const std::vector<Navpoint>& points,
                  std::size_t navpointLength, std::int64_t declaredAt, const std::vector<int>& ordinals);

struct Faults {
  bool silent = false;
  bool noUpload = false;
  bool badSum = false;  // the security block's data sum is off by one; its check block stays right
  std::set<std::string> echo, check;              // command texts without CR
  std::set<std::pair<std::string, int>> noReply;  // command text, receipt number (1-based)
  struct Corrupt {
    int area, block, times;
  };
  std::vector<Corrupt> corrupt;
  std::set<std::pair<int, int>> silence, hangup;  // area, block (1-based)
  std::map<std::pair<int, int>, int> pull;        // area, block -> replug after ms (-1: on a signal)
  std::set<int> emptyBlocks;                      // areas announced at 16 MB, sent as empty blocks
  std::map<int, int> shortBlocks;                 // area -> data bytes per block
  int directoryClaim = 0;                         // "B 129" claims this many bytes more than "B" sends
  int slowMs = 0;
};

// Adds one --fault FAULT. False with a reason when the text is not a fault.
bool ParseFault(std::string_view faultText, Faults& faults, std::string& error);

class Recorder {
 public:
  enum class Mode { Asleep, Command, Upload, BulkWait, Bulk };

  Recorder(std::shared_ptr<const Memory> memory, Faults faults, std::uint32_t bulkTimeoutMs = 10000);

  // One byte heard at the recorder's own speed, at nowMs.
  void Receive(std::uint8_t byte, std::uint32_t nowMs, std::vector<Event>& out);
  // n bytes that arrived at another speed: noise to the recorder.
  void Garbled(std::size_t n, std::uint32_t nowMs, std::vector<Event>& out);
  // Time passes: a bulk session left idle ends and the recorder returns to
  // command mode at 4800 bit/s.
  void Idle(std::uint32_t nowMs, std::vector<Event>& out);

  std::uint32_t Speed() const { return speed_; }
  Mode CurrentMode() const { return mode_; }
  // Plugged in again after the adapter was pulled: asleep at 4800 bit/s.
  void PowerOn(std::vector<Event>& out);
  // The bytes signed by the security block reply: the log data of the
  // log last downloaded, the configuration and the declaration sections.
  std::vector<std::uint8_t> SignedData() const;

 private:
  void Attention(std::vector<Event>& out);
  void Line(const std::string& command, std::vector<Event>& out);
  void BulkPair(std::uint8_t second, std::vector<Event>& out);
  void SendBlock(std::size_t index, std::vector<Event>& out);
  // Data bytes per block of the current area.
  std::size_t BlockSize() const;
  void FrameReply(const std::string& command, const std::vector<std::uint8_t>& data, std::vector<Event>& out);
  bool CountReceipt(const std::string& command, std::vector<Event>& out);
  void SetSpeed(std::uint32_t speed, std::vector<Event>& out);
  const std::vector<std::uint8_t>* AreaData(int area) const;
  static void Send(std::string_view bytes, std::vector<Event>& out);
  static void Send(std::vector<std::uint8_t> bytes, std::vector<Event>& out);
  static void Note(std::string text, std::vector<Event>& out);

  std::shared_ptr<const Memory> memory_;
  Faults faults_;
  std::uint32_t bulkTimeoutMs_;
  Mode mode_ = Mode::Asleep;
  std::uint32_t speed_ = kCommandSpeed;
  std::string line_;
  bool overflow_ = false;
  bool pairPending_ = false;
  int area_ = 0;
  long lastBlock_ = -1;     // index of the block last sent in this session
  bool silenced_ = false;   // a silence fault was reached in this session
  int lastLogArea_ = 0;     // data area of the log last downloaded
  std::uint32_t lastInputMs_ = 0;
  std::map<std::string, int> receipts_;
  std::map<std::pair<int, int>, int> blockSends_;
};

}  // namespace recsim
