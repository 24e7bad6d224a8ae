// The temporary file a log is transferred into: created anew, owned until
// it takes the log file's name, removed at every other end (an emergency
// exit included).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "platform/files.h"

namespace pullvrn {

// A file opened for one piece of work, closed when it goes out of scope
// (fclose(file.release()) where the close's result counts).
struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using OwnedFile = std::unique_ptr<std::FILE, FileCloser>;

class TempLogFile {
 public:
  TempLogFile() = default;
  ~TempLogFile() { Discard(); }
  TempLogFile(const TempLogFile&) = delete;
  TempLogFile& operator=(const TempLogFile&) = delete;

  // Creates the file anew (platform::CreateFreshFile): a regular file left
  // there by a killed run is replaced, anything else there is not touched.
  // False, with errno and the reason in words, when it cannot be created.
  bool Create(const std::string& dosPath, std::string& reason);
  // The same, the file looked up through the run's folder listings, which
  // then follow its rename and removal; 'folders' outlives the file.
  bool Create(platform::FolderCache& folders, const std::string& dosPath, std::string& reason);
  bool IsOpen() const { return file_ != nullptr; }
  // The DOS path of the file, empty when there is none.
  const std::string& Name() const { return name_; }

  // Writes at the current position; a failure is remembered, so the
  // attempt cannot pass as complete.
  void Write(const std::uint8_t* data, std::size_t n);
  // Back to the start of the file, for the head.
  void Rewind();
  // Flushes it to the disk and closes it; the file stays, to be checked.
  void Close();
  // errno of the first failed operation, 0 while all went well.
  int WriteError() const { return error_; }

  // Renames the closed file onto the final name in one step; from then on
  // the file is the log file, no longer this object's. False when the
  // rename failed (the file is still owned), with the reason in words.
  bool Commit(const std::string& finalName, std::string& reason);
  // Closes and removes the file.
  void Discard();

 private:
  void NoteFailure();
  bool Open(const std::string& dosPath, std::string& reason);

  std::FILE* file_ = nullptr;
  platform::FolderCache* folders_ = nullptr;
  std::string name_;
  int removalSlot_ = -1;
  int error_ = 0;
};

}  // namespace pullvrn
