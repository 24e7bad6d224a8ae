// Files that PULLVRN2 writes (the IGC files and the debug file). Each is
// written under a temporary name beside its final one ("NAME.part", which
// no short-name or given-name pattern matches), flushed to the disk and
// renamed over the final name only when it is complete. A file that is
// given up, or never committed, is removed: an earlier file of the final
// name stays as it was. The temporary file is also removed when the
// program is ended by a signal.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

namespace pullvrn2 {

class OutputFile {
 public:
  OutputFile();
  ~OutputFile();  // discards what was not committed
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Creates the temporary file for 'finalName' (a DOS path). It is a new
  // file of our own: an existing temporary name is never written through.
  bool Create(std::string_view finalName);
  bool IsOpen() const { return file_ != nullptr; }
  // Writes all bytes through to the system; false (and remembered) when
  // the disk did not take them.
  bool Write(const std::uint8_t* data, std::size_t n);
  bool Write(std::string_view text);
  bool Failed() const { return failed_; }
  // Flush, fsync, close and rename onto the final name. False, and the
  // temporary file removed, when any write, the sync, the close or the
  // rename failed.
  bool Commit();
  // Closes and removes the temporary file.
  void Discard();

  const std::string& finalName() const { return finalName_; }
  const std::string& tempName() const { return tempName_; }

 private:
  std::FILE* file_ = nullptr;
  bool failed_ = false;
  int slot_ = -1;  // entry in the table the signal-time cleanup removes
  std::string finalName_;
  std::string tempName_;
};

}  // namespace pullvrn2
