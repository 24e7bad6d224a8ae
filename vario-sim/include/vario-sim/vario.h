// The 740 variometer model: the faults a test can switch on (Faults) and
// the dialogue itself (Vario), as a pure state machine. Bytes go in;
// commands heard, bytes to send, speed changes, notes and a hang-up come
// out as events (the stand-ins' shared Event, simkit/event.h). The program
// puts it on a line.
//
// The instrument's side of the dialogue:
// - 0x03 (ping) answers the 22-byte ping reply and drops back to command
//   mode (no upload mode, no open log, the command line emptied).
// - 0x55 at the start of a line (line test) comes straight back.
// - 0x1B (abort) ends the reply in flight (the program does that) and
//   empties the command line; nothing is sent. An abort straight after a
//   block (nothing else heard in between) means the block did not arrive:
//   the next "b N" sends that block again.
// - Every other byte above 0x1F is echoed at once and kept in the command
//   line (at most 40 bytes); other control bytes are ignored. A carriage
//   return (never echoed) ends the command:
//   "bau N"  the speed changes to N = 3..11 (300, 1200, 2400, 4800, 9600,
//            19200, 38400, 57600, 115200 bit/s) once the echo has left; no
//            reply. Any other N: no change.
//   "upl 0"  upload mode; the 20-byte reply. Closes an open log.
//   In upload mode only (otherwise no reply):
//   "w"      the identity short frame (41 bytes)
//   "b 196".."b 255"  directory page 0..59 (300 bytes)
//   "b 64".."b 127"   opens log 0..63 (16 bytes; "N" past the list's end)
//   "b N"    the next block of the open log (block size + 13 bytes), the
//            first one after opening, the same one again after an abort
//            that followed it; past the log's end, empty blocks
//   "b R"    the block last sent again (the first one if none was sent)
//   "b s"    the open log's signature (214 bytes)
//   Anything else, or "b N", "b R" and "b s" without an open log: no reply.
// - Bytes heard at a speed other than the instrument's are noise: they
//   spoil the command line and get no reply.
// - Unplugged, it hears and sends nothing; plugged in again it starts
//   afresh at 4800 bit/s in command mode.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "simkit/event.h"
#include "vario-sim/logs.h"

namespace variosim {

using simkit::Event;

inline constexpr std::uint32_t kCommandSpeed = 4800;
inline constexpr std::uint32_t kHighSpeed = 57600;
inline constexpr std::size_t kMaxCommandLength = 40;
inline constexpr int kAlways = -1;  // a fault's count: every time

// The speed of the instrument's speed number N ("bau N"), 0 for none.
std::uint32_t SpeedOfNumber(int number);

struct Faults {
  bool silent = false;
  bool noHighSpeed = false;             // "bau 10" (and 11) is echoed but not obeyed
  std::set<std::string> echo;           // a wrong echo once the command line spells CMD
  std::map<std::string, int> badFrame;  // command -> how many replies get a wrong check (kAlways)
  std::map<int, int> badSum;            // block (1-based) -> how many sends get a wrong sum
  struct Cut {
    std::size_t bytes = 0;
    int times = 1;
  };
  std::map<int, Cut> shortBlock;             // block -> reply cut after 'bytes' bytes
  std::set<int> notAvailable;                // logs (1-based) that answer "N" to the open
  int type = -1;                             // the identity's instrument type (-1: the holdings')
  int count = -1;                            // the directory's count byte (-1: the list's size)
  std::size_t blockSize = 0;                 // announced and used (0: the holdings')
  std::map<int, std::uint32_t> frameLength;  // block -> total length in bytes 0-1
  std::map<int, std::uint32_t> dataLength;   // block -> data length in bytes 5-6 (sum kept right)
  int signatureLength = -1;                  // announced signature length (sum kept right)
  int blockCount = -1;                       // announced number of blocks of every log (-1: the real one)
  std::set<int> hangup, unplug;              // blocks at which the line goes away / is pulled out
  std::map<int, int> pull;                   // block -> the adapter pulled, replugged after ms (-1: signal)
  int slowMs = 0;                            // extra delay per byte sent
};

// Adds one --fault FAULT. False with a reason when the text is not a fault.
bool ParseFault(std::string_view faultText, Faults& faults, std::string& error);

class Vario {
 public:
  enum class Mode { Command, Upload };

  Vario(std::shared_ptr<const Holdings> holdings, Faults faults);

  // One byte heard at the instrument's own speed.
  void Receive(std::uint8_t byte, std::vector<Event>& out);
  // n bytes that arrived at another speed.
  void Garbled(std::size_t n, std::vector<Event>& out);

  // Pulled out (true) or plugged in again (false).
  void SetUnplugged(bool unplugged, std::vector<Event>& out);
  bool Unplugged() const { return unplugged_; }
  // Plugged in again after the adapter was pulled: command mode at 4800 bit/s.
  void PowerOn(std::vector<Event>& out);
  // The list shrinks to its first n logs (never grows).
  void CutList(std::size_t n, std::vector<Event>& out);
  std::size_t ListSize() const { return listSize_; }

  std::uint32_t Speed() const { return speed_; }
  Mode CurrentMode() const { return mode_; }
  std::size_t BlockSize() const;
  // The open log (0-based), -1 when none.
  int OpenLog() const { return open_; }

 private:
  void Execute(const std::string& command, std::vector<Event>& out);
  void SendIdentity(const std::string& command, std::vector<Event>& out);
  void SendPage(const std::string& command, int page, std::vector<Event>& out);
  void Open(const std::string& command, int log, std::vector<Event>& out);
  void SendBlock(const std::string& command, long index, std::vector<Event>& out);
  void SendSignature(const std::string& command, std::vector<Event>& out);
  // True (and counted) when this reply to the command is to carry a bad check.
  bool BadFrame(const std::string& command, std::vector<Event>& out);
  void SetSpeed(std::uint32_t speed, std::vector<Event>& out);
  void Reset();

  std::shared_ptr<const Holdings> holdings_;
  Faults faults_;
  std::size_t listSize_ = 0;
  bool unplugged_ = false;
  Mode mode_ = Mode::Command;
  std::uint32_t speed_ = kCommandSpeed;
  std::string line_;
  bool spoiled_ = false;  // noise or an overlong line: the command is not understood
  int open_ = -1;
  long last_ = -1;                                  // index of the block last sent
  bool blockLast_ = false;                          // nothing heard since that block went
  bool undelivered_ = false;                        // an abort followed it straight away
  std::map<std::string, int> replies_;              // bad-frame counts
  std::map<std::pair<int, long>, int> blockSends_;  // (log, block index) -> sends
};

}  // namespace variosim
