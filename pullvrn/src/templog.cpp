// The temporary log file.
#include "pullvrn/templog.h"

#include <cerrno>

#include "platform/files.h"

namespace pullvrn {

bool TempLogFile::Create(const std::string& dosPath, std::string& reason) {
  Discard();
  folders_ = nullptr;
  return Open(dosPath, reason);
}

bool TempLogFile::Create(platform::FolderCache& folders, const std::string& dosPath, std::string& reason) {
  Discard();
  folders_ = &folders;
  return Open(dosPath, reason);
}

bool TempLogFile::Open(const std::string& dosPath, std::string& reason) {
  error_ = 0;
  file_ = folders_ ? platform::CreateFreshFile(*folders_, dosPath, reason) : platform::CreateFreshFile(dosPath, reason);
  if (!file_) return false;
  name_ = dosPath;
  // The emergency exit removes it as well.
  removalSlot_ = folders_ ? platform::RememberForRemoval(*folders_, name_) : platform::RememberForRemoval(name_);
  return true;
}

void TempLogFile::NoteFailure() {
  if (error_ == 0) error_ = errno != 0 ? errno : EIO;
}

void TempLogFile::Write(const std::uint8_t* data, std::size_t n) {
  if (!file_ || n == 0) return;
  if (std::fwrite(data, 1, n, file_) != n) NoteFailure();
}

void TempLogFile::Rewind() {
  if (file_ && std::fseek(file_, 0, SEEK_SET) != 0) NoteFailure();
}

void TempLogFile::Close() {
  if (!file_) return;
  if (!platform::SyncFile(file_)) NoteFailure();
  if (std::fclose(file_) != 0) NoteFailure();
  file_ = nullptr;
}

bool TempLogFile::Commit(const std::string& finalName, std::string& reason) {
  if (name_.empty()) {
    reason = "no file to rename";
    return false;
  }
  if (!(folders_ ? platform::RenameFile(*folders_, name_, finalName, reason)
                 : platform::RenameFile(name_, finalName, reason)))
    return false;
  name_.clear();
  platform::ForgetForRemoval(removalSlot_);
  removalSlot_ = -1;
  return true;
}

void TempLogFile::Discard() {
  if (file_) {
    std::fclose(file_);
    file_ = nullptr;
  }
  if (!name_.empty()) {
    if (folders_)
      platform::RemoveFile(*folders_, name_);
    else
      platform::RemoveFile(name_);
    name_.clear();
  }
  platform::ForgetForRemoval(removalSlot_);
  removalSlot_ = -1;
}

}  // namespace pullvrn
