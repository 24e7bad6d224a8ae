/*
 * Wraps a platform file so that callers get plain success or failure: a failed creation's reason
 * shrinks to one in-use flag, and each write counts as done only once its flush succeeds.
 */
#include "pullvrn2/outputfile.h"

namespace pullvrn2 {

bool OutputFile::Create(std::string_view finalName) {
  std::string reason;
  open_ = file_.Create(finalName, reason);
  inUse_ = !open_ && reason == platform::kInUseReason;
  return open_;
}

bool OutputFile::Create(platform::FolderCache& folders, std::string_view finalName) {
  std::string reason;
  open_ = file_.Create(folders, finalName, reason);
  inUse_ = !open_ && reason == platform::kInUseReason;
  return open_;
}

bool OutputFile::Write(const std::uint8_t* data, std::size_t n) {
  file_.Write(data, n);
  return file_.Flush();
}

bool OutputFile::Write(std::string_view text) {
  file_.Write(text.data(), text.size());
  return file_.Flush();
}

bool OutputFile::Commit() {
  std::string reason;
  // Cleared before the commit, so even a failed one leaves this object not open.
  open_ = false;
  return file_.Commit(reason);
}

void OutputFile::Discard() {
  open_ = false;
  file_.Discard();
}

}  // namespace pullvrn2
