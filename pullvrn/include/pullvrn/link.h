// The recorder link: prompt and block exchanges, the gate, waking the
// recorder, upload mode, identification, the end of the connection and the
// bulk download of a data area in checksummed blocks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace pullvrn {

inline constexpr char kAttention[] = "\x03";
inline constexpr std::size_t kBulkBlock = 1026;     // 1024 data + 2 checksum
inline constexpr std::size_t kBulkGather = 3942;    // bytes gathered per file write
inline constexpr int kBulkRepeatLimit = 10;
inline constexpr int kPromptReplyLimit = 40;

// Result of a prompt character by character: -1 while waiting, else the
// result of PromptCommand (0 no usable prompt, 1 "d>", 2 "p>").
struct PromptScanner {
  int received = 0;
  char previous = 0;
  int Feed(char c);
};

// XOR of the command's characters up to its end or a CR.
std::uint8_t EchoCheck(std::string_view command);

// The frame of a binary reply (mode 2) or of a counted reply (mode 1).
// Data bytes are stored from buffer[0], but never at or past capacity.
struct BlockFrame {
  BlockFrame(int mode, int count, std::uint8_t seed, std::uint8_t echo, std::uint8_t* buffer,
             std::size_t capacity);
  // Takes the next byte; false when the frame is finished (complete or failed).
  bool Feed(std::uint8_t b);
  bool Complete() const { return received == expected && check == 0; }
  bool Wanting() const { return received < expected; }

  int mode;
  int expected;
  int received = 0;
  std::uint8_t check;
  std::uint8_t echo;
  std::uint8_t* buffer;
  std::size_t capacity;
  std::size_t stored = 0;
};

// The most blocks a data area of the announced size may take: as many as
// it needs at 1024 data bytes per block, plus two.
std::int32_t BulkBlockLimit(std::int32_t announced);

// The 16-bit sum of the first n - 2 bytes plus the big-endian last two is 0.
bool BulkBlockGood(const std::uint8_t* block, std::size_t n);

// The recorder text of the identification line.
std::string RecorderText(const char* idText, const char* versionText, int voltage, unsigned flags);
// The voltage in use: reading 2 unless 255, else reading 1 when above 0.
std::int16_t RecorderVoltage(std::uint8_t first, std::uint8_t second);

int PromptCommand(std::string_view command);
// Returns the reply length (mode 2: L, header included; mode 1: count), 0 on
// failure, -1 on Escape.
int BlockCommand(std::string_view command, int mode, int count, std::uint8_t* buffer,
                 std::size_t capacity);
int GatedCommand(std::string_view command);
int GatedBlockCommand(std::string_view command, int mode, int count, std::uint8_t* buffer,
                      std::size_t capacity);
int Probe();
int EnterUploadMode();
int IdentifyRecorder();
int Connect();
int EndConnection();
// The announced size of the data area, -1 when there is no good reply.
std::int32_t StartBulk(int number);
// 0 (size = bytes received), 3 too many repeats, an empty block or more
// blocks than the size needs (BulkBlockLimit), 98 interrupted.
int BulkReceive(std::int32_t& size, bool single);

}  // namespace pullvrn
