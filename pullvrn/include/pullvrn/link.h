// The recorder link: prompt and block exchanges, the gate, waking the
// recorder, upload mode, identification, the end of the connection and the
// bulk download of a data area in checksummed blocks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pullvrn/port.h"
#include "pullvrn/reporter.h"
#include "pullvrn/session.h"

namespace pullvrn {

inline constexpr char kAttention[] = "\x03";
inline constexpr std::size_t kBulkBlock = 1026;     // 1024 data + 2 checksum
inline constexpr std::size_t kBulkGather = 3942;    // bytes gathered per file write
inline constexpr int kBulkRepeatLimit = 10;
inline constexpr int kPromptReplyLimit = 40;

// The prompt the recorder answered with.
enum class Prompt {
  Escaped = -1,  // Escape was typed before an attempt
  None = 0,      // no usable prompt
  Command = 1,   // "d>"
  Upload = 2,    // "p>"
};
inline bool IsPrompt(Prompt p) { return p == Prompt::Command || p == Prompt::Upload; }

// A prompt character by character.
struct PromptScanner {
  int received = 0;
  char previous = 0;
  // The prompt once a ">" ends it; nothing while waiting.
  std::optional<Prompt> Feed(char c);
};

// XOR of the command's characters up to its end or a CR.
std::uint8_t EchoCheck(std::string_view command);

// How a block exchange ended.
enum class ReplyStatus { Received, Failed, Escaped };
struct Reply {
  ReplyStatus status = ReplyStatus::Failed;
  int length = 0;  // mode 2: L, its header included; mode 1: the count
  bool Received() const { return status == ReplyStatus::Received; }
};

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

// "No connection via COM1 (/dev/ttyS0)": the port and the device tried.
std::string NoConnectionText(int com, const std::string& path);
// "No connection via any COM port (tried COM1, COM2, COM3, COM4, COM7)".
std::string NoConnectionAnyText(const std::vector<int>& tried);

// The recorder text of the identification line.
std::string RecorderText(const char* idText, const char* versionText, int voltage, unsigned flags);
// The voltage in use: reading 2 unless 255, else reading 1 when above 0.
std::int16_t RecorderVoltage(std::uint8_t first, std::uint8_t second);

// How the connection came about.
enum class Connection { Connected, Failed, Interrupted };

// How a bulk download ended.
enum class Bulk {
  Received,     // size holds the bytes received
  Failed,       // too many repeats, an empty block or more blocks than the size needs
  Interrupted,  // Escape
};

// The exchanges with the recorder on a port, for a run's session; what
// they have to say goes to the reporter.
class Link {
 public:
  Link(Session& session, Port& port, Reporter& reporter)
      : session_(session), port_(port), reporter_(reporter) {}

  Session& session() { return session_; }
  Port& port() { return port_; }
  Reporter& reporter() { return reporter_; }
  void Report(Code code, std::string_view text) { pullvrn::Report(session_, reporter_, code, text); }
  bool CheckInterrupt(int tenths) { return pullvrn::CheckInterrupt(session_, reporter_, tenths); }
  void StepProgress() { pullvrn::StepProgress(session_, reporter_); }

  Prompt PromptCommand(std::string_view command);
  Reply BlockCommand(std::string_view command, int mode, int count, std::uint8_t* buffer,
                     std::size_t capacity);
  // The same, not sent once the run is stopping (abort level above 1);
  // Escape interrupts the run.
  Prompt GatedCommand(std::string_view command);
  Reply GatedBlockCommand(std::string_view command, int mode, int count, std::uint8_t* buffer,
                          std::size_t capacity);
  // Attention at 4800 baud: true when the recorder gave a prompt.
  bool Probe();
  bool EnterUploadMode();
  // Reads the recorder's configuration and status into the session and
  // shows them; false when a reply failed.
  bool IdentifyRecorder();
  Connection Connect();
  void EndConnection();
  // What the platform says to the recorder when the program ends at once
  // (a second Ctrl-C, SIGQUIT): the bulk stop and EndConnection()'s words,
  // within about a second.
  void SetFarewell();
  // The announced size of the data area, nothing when there is no good reply.
  std::optional<std::int32_t> StartBulk(int number);
  // The data area into the transfer's file.
  Bulk BulkReceive(std::int32_t& size, bool single);

 private:
  bool EscapePressed();
  void Send(std::string_view body, char terminator);

  Session& session_;
  Port& port_;
  Reporter& reporter_;
};

}  // namespace pullvrn
