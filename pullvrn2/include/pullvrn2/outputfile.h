// Files that PULLVRN2 writes (the IGC files and the debug file), on the
// platform's replacement file: each is written under a hidden temporary
// name beside its final one (which no short-name or given-name pattern
// finds), flushed to the disk and renamed over the final name only when it
// is complete. A file that is given up, or never committed, is removed: an
// earlier file of the final name stays as it was. The temporary file is
// also removed when the program is ended by a signal. Only a regular file
// (or nothing) at the final name is ever replaced.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/files.h"

namespace pullvrn2 {

class OutputFile {
 public:
  // Creates the temporary file for 'finalName' (a DOS path); false when
  // the final name may not be replaced or nothing can be created there.
  bool Create(std::string_view finalName);
  // The same, the final name looked up through the folder listings the
  // caller keeps (for the run, or for one transfer), which then follow the
  // temporary file and the rename; 'folders' outlives the file.
  bool Create(platform::FolderCache& folders, std::string_view finalName);
  bool IsOpen() const { return open_; }
  // After a failed Create(): another program holds the file of the final
  // name open (Windows).
  bool InUse() const { return inUse_; }
  // Appends bytes and hands them to the system at once, so that a full
  // disk shows at the block it refused. False when this or an earlier
  // write failed; the failure is kept and fails the commit.
  bool Write(const std::uint8_t* data, std::size_t n);
  bool Write(std::string_view text);
  // Flush, fsync, close and rename onto the final name. False, and the
  // temporary file removed, when any write, the sync, the close or the
  // rename failed.
  bool Commit();
  // Closes and removes the temporary file.
  void Discard();

 private:
  platform::ReplacementFile file_;
  bool open_ = false;
  bool inUse_ = false;
};

}  // namespace pullvrn2
