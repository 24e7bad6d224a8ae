// The calls that take a FolderCache, on Windows: its file system is
// case-blind itself, so a lookup reads no folder and nothing is kept; each
// call is the one without the cache.
#include "platform/files.h"

namespace platform {

std::string HostPath(FolderCache&, std::string_view dosPath) { return HostPath(dosPath); }

PathType StatPath(FolderCache&, std::string_view dosPath) { return StatPath(dosPath); }

std::FILE* OpenFile(FolderCache&, std::string_view dosPath, const char* mode, OpenFailure* failure) {
  return OpenFile(dosPath, mode, failure);
}

long long FileSize(FolderCache&, std::string_view dosPath) { return FileSize(dosPath); }

bool RemoveFile(FolderCache&, std::string_view dosPath) { return RemoveFile(dosPath); }

bool RenameFile(FolderCache&, std::string_view from, std::string_view to, std::string& reason) {
  return RenameFile(from, to, reason);
}

std::vector<std::string> FindFiles(FolderCache&, std::string_view dosPattern) { return FindFiles(dosPattern); }

bool ReplacementFile::Create(FolderCache&, std::string_view dosPath, std::string& reason) {
  return Create(dosPath, reason);
}

int RememberForRemoval(FolderCache&, std::string_view dosPath) { return RememberForRemoval(dosPath); }

std::FILE* CreateFreshFile(FolderCache&, std::string_view dosPath, std::string& reason) {
  return CreateFreshFile(dosPath, reason);
}

}  // namespace platform
