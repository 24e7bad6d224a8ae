// Whether a file can be replaced now, and cutting a file short, on POSIX.
#include <cerrno>
#include <filesystem>
#include <system_error>

#include "platform/files.h"

namespace platform {

// No lock of another program stops a rename onto a file (locks are
// advisory), so nothing is checked here; the replacement itself refuses
// what is not a regular file.
bool CheckReplaceable(std::string_view, std::string&) { return true; }

bool TruncateFile(std::string_view dosPath, long long length) {
  if (length < 0) return false;
  std::error_code error;
  std::filesystem::resize_file(HostPath(dosPath), static_cast<std::uintmax_t>(length), error);
  if (error) errno = error.value();
  return !error;
}

}  // namespace platform
