// The bounded byte reader over a log file.
#include "logformat/reader.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace logformat {

ByteReader::ByteReader(std::span<const std::uint8_t> bytes)
    : memory_(true), bytes_(bytes.data()), size_(static_cast<std::int64_t>(bytes.size())) {}

ByteReader::~ByteReader() { Close(); }

ByteReader::ByteReader(ByteReader&& other) noexcept { *this = std::move(other); }

ByteReader& ByteReader::operator=(ByteReader&& other) noexcept {
  if (this != &other) {
    // Releases this reader's own file first; overwriting file_ without it would leak the open
    // stream.
    Close();
    file_ = std::exchange(other.file_, nullptr);
    memory_ = std::exchange(other.memory_, false);
    bytes_ = std::exchange(other.bytes_, nullptr);
    size_ = std::exchange(other.size_, 0);
    // The heap block keeps its address when its owner moves, so the bytes_ pointer taken above
    // still points into it.
    buffer_ = std::move(other.buffer_);
    bufferStart_ = std::exchange(other.bufferStart_, 0);
    bufferLength_ = std::exchange(other.bufferLength_, 0);
    position_ = std::exchange(other.position_, -1);
  }
  return *this;
}

bool ByteReader::Open(std::string_view dosPath, platform::OpenFailure* failure) {
  Close();
  return Adopt(platform::OpenFile(dosPath, "rb", failure));
}

bool ByteReader::Open(platform::FolderCache& folders, std::string_view dosPath, platform::OpenFailure* failure) {
  Close();
  return Adopt(platform::OpenFile(folders, dosPath, "rb", failure));
}

// Takes ownership of the stream: each failure path closes it and leaves the reader in the state
// Close() set. A null file means that the open failed.
bool ByteReader::Adopt(std::FILE* file) {
  if (file == nullptr) return false;
  // The reader keeps its own buffer: the stream reads straight into it.
  std::setvbuf(file, nullptr, _IONBF, 0);
  if (std::fseek(file, 0, SEEK_END) != 0) {
    std::fclose(file);
    return false;
  }
  const long end = std::ftell(file);
  if (end < 0) {
    std::fclose(file);
    return false;
  }
  file_ = file;
  size_ = end;
  // The seek to the end left the stream there, so a first read at another offset makes Fill()
  // seek.
  position_ = end;
  buffer_ = std::make_unique<std::uint8_t[]>(kPieceSize);
  bytes_ = buffer_.get();
  bufferStart_ = 0;
  bufferLength_ = 0;
  return true;
}

void ByteReader::Close() {
  if (file_ != nullptr) std::fclose(file_);
  file_ = nullptr;
  memory_ = false;
  bytes_ = nullptr;
  size_ = 0;
  buffer_.reset();
  bufferStart_ = 0;
  bufferLength_ = 0;
  position_ = -1;
}

// Loads the buffer with the bytes from offset on. It needs an open file and an offset from 0 to
// below size_, which Piece() checks before calling.
bool ByteReader::Fill(std::int64_t offset) {
  bufferStart_ = offset;
  bufferLength_ = 0;
  if (position_ != offset) {
    // long may have only 32 bits, so larger offsets are refused before the cast could change them.
    // After a failed seek the position is unknown, and -1 forces a new seek next time.
    if (offset > 0x7FFFFFFF || std::fseek(file_, static_cast<long>(offset), SEEK_SET) != 0) {
      position_ = -1;
      return false;
    }
    position_ = offset;
  }
  // No more than the file had when it was opened.
  const auto want = static_cast<std::size_t>(std::min<std::int64_t>(size_ - offset, kPieceSize));
  // fread may deliver less than asked for, so the loop goes on until the piece is complete or
  // nothing more comes.
  while (bufferLength_ < want) {
    const std::size_t got = std::fread(buffer_.get() + bufferLength_, 1, want - bufferLength_, file_);
    if (got == 0) break;
    bufferLength_ += got;
  }
  // Clears the end-of-file and error marks, so that they do not stop a later read from the same
  // stream.
  std::clearerr(file_);
  position_ = offset + static_cast<std::int64_t>(bufferLength_);
  return bufferLength_ > 0;
}

// May return fewer bytes than asked for: for a file, the piece ends where the buffer ends. Such a
// span is valid only until a later call refills the buffer or the reader closes.
std::span<const std::uint8_t> ByteReader::Piece(std::int64_t offset, std::size_t most) {
  if (!IsOpen() || offset < 0 || offset >= size_ || most == 0) return {};
  if (memory_) {
    const auto n = static_cast<std::size_t>(std::min<std::int64_t>(size_ - offset, static_cast<std::int64_t>(most)));
    return {bytes_ + offset, n};
  }
  const bool inBuffer = offset >= bufferStart_ && offset < bufferStart_ + static_cast<std::int64_t>(bufferLength_);
  if (!inBuffer && !Fill(offset)) return {};
  const auto at = static_cast<std::size_t>(offset - bufferStart_);
  return {bytes_ + at, std::min(most, bufferLength_ - at)};
}

// Joins pieces until dst is full or no more bytes come. The count returned is short when the range
// runs past the end.
std::size_t ByteReader::ReadAt(std::int64_t offset, std::span<std::uint8_t> dst) {
  std::size_t done = 0;
  while (done < dst.size()) {
    const std::span<const std::uint8_t> piece = Piece(offset + static_cast<std::int64_t>(done), dst.size() - done);
    if (piece.empty()) break;
    std::memcpy(dst.data() + done, piece.data(), piece.size());
    done += piece.size();
  }
  return done;
}

bool ByteReader::ReadFull(std::int64_t offset, std::span<std::uint8_t> dst) {
  const std::size_t got = ReadAt(offset, dst);
  // The part that was not read is zeroed, so dst holds defined bytes even when the result is
  // false.
  std::memset(dst.data() + got, 0, dst.size() - got);
  return got == dst.size();
}

}  // namespace logformat
