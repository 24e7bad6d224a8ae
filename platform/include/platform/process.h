// Starting a companion program in place of the running one.
#pragma once

#include <string>
#include <vector>

namespace platform {

// Directory of the running executable (from /proc/self/exe; on macOS from
// the loader), without a trailing "/"; empty when it cannot be found.
std::string ExecutableDirectory();

// Looks for 'name' in the directory of the running executable, then along
// the absolute directories of PATH, taking the first executable regular
// file. The current directory is not searched, neither through an empty
// PATH entry nor a relative one. A name with a "/" is taken as it stands.
// Empty when not found.
std::string FindCompanion(const std::string& name);

// Replaces the running program with 'name' (found as above), passing
// argv0 and args. Returns only on failure (not found or exec failed);
// the caller restores the terminal and the serial device and closes files
// before calling.
void ExecCompanion(const std::string& name, const std::string& argv0,
                   const std::vector<std::string>& args);

}  // namespace platform
