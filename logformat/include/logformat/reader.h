// The bounded byte reader over a log file.
//
// One reader serves every program that reads log files. It opens only a
// regular file (through platform's file open, which refuses folders,
// FIFOs and devices without blocking on them), learns the file's size
// once, and reads sequentially in large pieces into its own buffer: a read
// that continues where the last one ended costs no seek, and bytes already
// in the buffer cost no read. Every read is bounded by what is really
// there, whatever length a header claims. The same reader also serves
// bytes in memory (tests, fuzzing) with the same answers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <span>
#include <string_view>

#include "platform/files.h"

namespace logformat {

class ByteReader {
 public:
  // Bytes read from the file in one request.
  static constexpr std::size_t kPieceSize = 64 * 1024;

  ByteReader() = default;
  // Bytes in memory, not owned; they must outlive the reader.
  explicit ByteReader(std::span<const std::uint8_t> bytes);
  ~ByteReader();
  ByteReader(const ByteReader&) = delete;
  ByteReader& operator=(const ByteReader&) = delete;
  ByteReader(ByteReader&& other) noexcept;
  ByteReader& operator=(ByteReader&& other) noexcept;

  // Opens a DOS path for reading; only a regular file. False, with the
  // reason in 'failure' when given, when it cannot be opened.
  bool Open(std::string_view dosPath, platform::OpenFailure* failure = nullptr);
  // The same, the path looked up through the run's folder listings.
  bool Open(platform::FolderCache& folders, std::string_view dosPath, platform::OpenFailure* failure = nullptr);
  // Closes the file (also done by the destructor).
  void Close();
  bool IsOpen() const { return file_ != nullptr || memory_; }

  // Bytes there when the file was opened (0 when nothing is open).
  std::int64_t Size() const { return size_; }

  // Up to dst.size() bytes at offset into dst. Returns the count that was
  // there: 0 for an offset before the start or at or past the end.
  std::size_t ReadAt(std::int64_t offset, std::span<std::uint8_t> dst);
  // The same, with the bytes that were not there set to 0. True when all
  // of dst was read.
  bool ReadFull(std::int64_t offset, std::span<std::uint8_t> dst);

  // The next piece of a sequential scan: at most 'most' bytes from offset
  // (fewer at the end of a buffered piece or of the file; empty past the
  // end). The view stays valid until the next call on this reader.
  std::span<const std::uint8_t> Piece(std::int64_t offset, std::size_t most);

  // Hands the 'length' bytes at offset to use(const std::uint8_t*,
  // std::size_t) in order, in pieces. Returns the count handed over: less
  // than length when the file ends first (a negative length hands none).
  template <typename Use>
  std::int64_t Scan(std::int64_t offset, std::int64_t length, Use&& use) {
    std::int64_t done = 0;
    while (done < length) {
      const auto left = static_cast<std::uint64_t>(length - done);
      const std::size_t most = left < kPieceSize ? static_cast<std::size_t>(left) : kPieceSize;
      const std::span<const std::uint8_t> piece = Piece(offset + done, most);
      if (piece.empty()) break;
      use(piece.data(), piece.size());
      done += static_cast<std::int64_t>(piece.size());
    }
    return done;
  }

 private:
  bool Fill(std::int64_t offset);
  // Takes an open file (false for none).
  bool Adopt(std::FILE* file);

  std::FILE* file_ = nullptr;
  bool memory_ = false;
  const std::uint8_t* bytes_ = nullptr;  // memory, or the buffer's bytes
  std::int64_t size_ = 0;
  std::unique_ptr<std::uint8_t[]> buffer_;
  std::int64_t bufferStart_ = 0;  // file offset of buffer_[0]
  std::size_t bufferLength_ = 0;
  std::int64_t position_ = -1;  // the file's position, -1 when unknown
};

}  // namespace logformat
