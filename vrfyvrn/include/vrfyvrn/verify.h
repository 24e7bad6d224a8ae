// VRFY-VRN's report on one log file: the banner, the openings, the report
// lines and its own form of the data integrity and security checks. The
// program's main only clears the screen and prints RunText().
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

namespace vrfyvrn {

inline constexpr double kVersion = 1.04;
// The header buffer: the header text first, later the configuration and
// then the status block. Longer blocks are read only as far as it holds.
inline constexpr std::size_t kHeaderBuffer = 1032;

// Where the report reads the log from.
class LogSource {
 public:
  virtual ~LogSource() = default;
  // Up to n bytes at offset into dst; the count read (0 past the end or
  // for an offset before the start).
  virtual std::size_t ReadAt(std::int64_t offset, std::uint8_t* dst, std::size_t n) = 0;
};

// An open file.
class FileSource : public LogSource {
 public:
  explicit FileSource(std::FILE* file) : file_(file) {}
  std::size_t ReadAt(std::int64_t offset, std::uint8_t* dst, std::size_t n) override;

 private:
  std::FILE* file_;
};

// Bytes in memory.
class MemorySource : public LogSource {
 public:
  MemorySource(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  std::size_t ReadAt(std::int64_t offset, std::uint8_t* dst, std::size_t n) override;

 private:
  const std::uint8_t* data_;
  std::size_t size_;
};

// The log file name from the option string: the first argument ("FID//")
// when it names an existing file or folder, else the key "LOG" ("LOG=name"
// or "LOGname"), else the first argument. Empty when none is given.
std::string LogFileName(std::string_view options);

// The report on an open log (after the opening "\n"), name as given.
std::string Report(LogSource& log, std::string_view name);

// Everything the program prints for these arguments (argv[1..]), from the
// banner to the closing rule. The screen clearing is the caller's.
std::string RunText(int argc, const char* const* argv);

}  // namespace vrfyvrn
