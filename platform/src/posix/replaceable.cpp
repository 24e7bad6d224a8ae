// Whether a file can be replaced now, on POSIX: no lock of another program
// stops a rename onto it (locks are advisory), so nothing is checked here;
// the replacement itself refuses what is not a regular file.
#include "platform/files.h"

namespace platform {

bool CheckReplaceable(std::string_view, std::string&) { return true; }

}  // namespace platform
