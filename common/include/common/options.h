// Option strings, the console status line, the keyboard queue, pauses and
// path checks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <string_view>

#include "platform/files.h"

namespace common {

// ---- Option string ------------------------------------------------------

// Longest option string (characters, without the terminator). The DOS
// programs held 63 characters; the host has long paths, so the limit is
// sized for them. The rule stays: an argument is appended only while the
// current length + argument length + 2 <= kOptionStringMax.
inline constexpr std::size_t kOptionStringMax = 16383;
// Longest option value (characters). DOS kept 32; host paths need more.
inline constexpr std::size_t kOptionValueMax = platform::kHostPathMax;

// Prefixes of the two programs.
inline constexpr std::string_view kPullPrefix = "/LOG";
inline constexpr std::string_view kVerifyPrefix = "/FID/";

// The text upper-cased as option strings are: a to z only.
std::string UpperAscii(std::string_view text);

// prefix + "/" + arg + "/" for every argument that still fits, then
// upper-cased (a to z only). A "/" inside an argument is carried as "\"
// (both separate path components on the host).
std::string BuildOptionString(std::string_view prefix, std::span<const std::string> args,
                              std::size_t limit = kOptionStringMax);
// The same for main()'s arguments (argv[1] .. argv[argc - 1]).
std::string BuildOptionString(std::string_view prefix, int argc, const char* const* argv,
                              std::size_t limit = kOptionStringMax);

// 1 when "/" + key occurs in the option string, with its value (of the last
// occurrence, at most kOptionValueMax characters) in out; 0 and an empty
// out when it does not occur. Keys beginning with "-" take the rest of the
// word; other keys take the text after an "=" met before the next "/".
std::int16_t OptionValue(std::string& out, std::string_view options, std::string_view key);

// The option string with the arguments as they were typed: built as
// BuildOptionString() builds it, without the upper-casing. Every value
// stands at the same place in both.
std::string BuildTypedOptionString(std::string_view prefix, std::span<const std::string> args,
                                   std::size_t limit = kOptionStringMax);
std::string BuildTypedOptionString(std::string_view prefix, int argc, const char* const* argv,
                                   std::size_t limit = kOptionStringMax);
// OptionValue() of the key in options, with the value as typed: taken from
// the same place of typed (BuildTypedOptionString() of the same arguments).
// A name the user typed is looked up in this form first; the upper-cased
// one serves the keys and the messages.
std::int16_t TypedOptionValue(std::string& out, std::string_view options, std::string_view typed,
                              std::string_view key);

// ---- Status line ----------------------------------------------------------

// Transient text at the end of the console line, erased with "\b \b".
// Command words "NODISP" (switch off for good, only while nothing is
// pending) and "INIT" (keep what stands, forget it). Returns the status
// length: characters pending, 0, or -1 when switched off.
//
// Output that is not a terminal (a file, a pipe) gets no erasing at all:
// there a transient text is counted as pending but not written, and only
// the texts that end their line (the final word, such as "complete\n")
// are written, so a log of the run holds plain lines.
class StatusLine {
 public:
  explicit StatusLine(std::FILE* out, bool terminal = true) : out_(out), terminal_(terminal) {}
  std::int16_t Show(std::string_view text);
  std::int16_t Length() const { return length_; }
  void SetTerminal(bool terminal) { terminal_ = terminal; }

 private:
  std::FILE* out_;
  bool terminal_;
  std::int16_t length_ = 0;
};

// ---- Texts and paths ---------------------------------------------------------

// Copies at most n characters of src, zero-fills the rest of the first n
// bytes, always writes a zero at dst[n]. dst holds n + 1 bytes.
char* CopyText(char* dst, const char* src, std::size_t n);

// Trailing blanks off (the first character stays), upper-cased (a to z),
// a "\" appended unless empty or already there. Returns 1.
std::int16_t NormaliseDirectory(std::string& path);

// 2 for an existing directory, 1 for an existing file, 0 otherwise.
std::int16_t PathKind(std::string_view path);

// The DOS critical-error handler. A POSIX file request already fails with
// an error, so there is nothing to install; the handler raises the
// platform's process-wide flag, which PathKind clears before each look.
void InstallCriticalErrorHandler();
// Sets the critical-error flag and returns -1 (the failed request's code).
int CriticalErrorHandler();
std::int16_t CriticalErrorFlag();

// ---- Pauses and keys ---------------------------------------------------------

// Sleeps tenths x 100 ms (0: 50 ms). Returns 0.
std::int16_t Pause(std::int16_t tenths);

// Where keys come from: KeyWait / GetCh as the platform console has them.
struct KeySource {
  bool (*wait)(int timeoutMs);  // true when a key can be read
  int (*get)();                 // next code, -1 when none
};

// 32 slots of key codes, oldest first. Codes: the character (a..z made
// A..Z) or, for an extended key (0 then a scan code), the negative scan code.
class KeyQueue {
 public:
  static constexpr std::size_t kSlots = 32;
  explicit KeyQueue(KeySource source) : source_(source) {}
  // The oldest key, or 0. wait < 0: without limit while the queue is empty;
  // wait > 0: at most wait x 100 ms; 0: no wait.
  std::int16_t Read(std::int16_t wait);

 private:
  KeySource source_;
  std::int16_t slots_[kSlots + 1] = {};
};

// The platform console's keyboard behind a key queue; the keyboard is set
// up on the first read.
class ConsoleKeys {
 public:
  ConsoleKeys();
  std::int16_t Read(std::int16_t wait);

 private:
  bool begun_ = false;
  KeyQueue queue_;
};

}  // namespace common
