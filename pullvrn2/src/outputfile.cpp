#include "pullvrn2/outputfile.h"

#include <csignal>
#include <cstring>

#include "platform/console.h"
#include "platform/files.h"

namespace pullvrn2 {
namespace {

// Host paths of the temporary files now open, for the cleanup that runs at
// an emergency exit (a second Ctrl-C or SIGTERM, a hang-up). Fixed storage
// and plain flags only: the cleanup runs in a signal handler.
constexpr int kSlots = 4;
constexpr std::size_t kPathBytes = platform::kHostPathMax + 16;
char g_paths[kSlots][kPathBytes];
volatile std::sig_atomic_t g_inUse[kSlots] = {};
bool g_registered = false;

void RemoveTemporaryFiles() {
  for (int i = 0; i < kSlots; ++i) {
    if (g_inUse[i]) {
      platform::RemoveHostPathNow(g_paths[i]);
      g_inUse[i] = 0;
    }
  }
}

int TakeSlot(const std::string& hostPath) {
  if (!g_registered) {
    g_registered = true;
    platform::AtEmergencyExit(RemoveTemporaryFiles);
  }
  if (hostPath.size() >= kPathBytes) return -1;
  for (int i = 0; i < kSlots; ++i) {
    if (!g_inUse[i]) {
      std::memcpy(g_paths[i], hostPath.c_str(), hostPath.size() + 1);
      g_inUse[i] = 1;
      return i;
    }
  }
  return -1;
}

void FreeSlot(int& slot) {
  if (slot >= 0) g_inUse[slot] = 0;
  slot = -1;
}

}  // namespace

OutputFile::OutputFile() = default;

OutputFile::~OutputFile() { Discard(); }

bool OutputFile::Create(std::string_view finalName) {
  Discard();
  finalName_ = std::string(finalName);
  failed_ = false;
  // A temporary name left by a run that was killed outright is not ours to
  // reuse or remove: the next free one is taken.
  for (int n = 0; n < 10 && !file_; ++n) {
    tempName_ = finalName_ + ".part" + (n == 0 ? std::string() : std::to_string(n));
    if (platform::StatPath(tempName_) != platform::PathType::None) continue;
    // Registered before the file exists, so that no moment leaves it behind.
    slot_ = TakeSlot(platform::HostPath(tempName_));
    file_ = platform::OpenFile(tempName_, "wbx");
    if (!file_) FreeSlot(slot_);
  }
  if (!file_) tempName_.clear();
  return file_ != nullptr;
}

bool OutputFile::Write(const std::uint8_t* data, std::size_t n) {
  if (!file_ || failed_) return false;
  // Handed to the system at once, so that a full disk ends the transfer at
  // the block it refused rather than after the whole log.
  if (n > 0 && (std::fwrite(data, 1, n, file_) != n || std::fflush(file_) != 0)) failed_ = true;
  return !failed_;
}

bool OutputFile::Write(std::string_view text) {
  return Write(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

bool OutputFile::Commit() {
  if (!file_) return false;
  bool ok = !failed_ && platform::SyncFile(file_);
  ok = std::fclose(file_) == 0 && ok;
  file_ = nullptr;
  ok = ok && platform::RenameFile(tempName_, finalName_);
  if (!ok) {
    platform::RemoveFile(tempName_);
    failed_ = true;
  }
  FreeSlot(slot_);
  tempName_.clear();
  return ok;
}

void OutputFile::Discard() {
  if (file_) {
    std::fclose(file_);
    file_ = nullptr;
    platform::RemoveFile(tempName_);
  }
  FreeSlot(slot_);
  tempName_.clear();
}

}  // namespace pullvrn2
