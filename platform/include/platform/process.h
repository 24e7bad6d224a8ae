// Starting a companion program: in place of the running one, or as a
// child that the running one waits for.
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

// How a companion started as a child ended.
struct ChildResult {
  bool started = false;  // false: not found, or it could not be executed
  int error = 0;         // when not started: the errno that says why (ENOENT
                         // none found, EACCES only a file that may not be run)
  int exitCode = -1;     // its exit status (0..255) when it exited
  int signal = 0;        // the signal that ended it, 0 when it exited
  int passedOn = 0;      // the first break or hang-up signal passed on to it
                         // while it ran, 0 none
};

// How long a child may take to end after a signal was passed on to it
// before it is killed (SIGKILL).
inline constexpr int kChildGraceMs = 3000;

// Where a child's standard output goes.
enum class ChildOutput {
  Shared,   // the running program's own standard output
  Relayed,  // a pipe that the running program copies to its own standard
            // output as it comes: the same text, but the child does not see
            // a terminal there, so it sends no screen control (a clear
            // screen would wipe what the running program has shown)
};

// Starts 'name' (found as above) as a child with argv0 and args and waits
// until it has ended. The child gets the default handling of the break and
// hang-up signals and runs in a process group of its own. While it runs,
// each Ctrl-C (SIGINT), SIGTERM and SIGHUP that reaches the running program
// is passed on to that group and handled by the running program as ever
// (console.h: the first one is a break, a second one ends it at once); a
// child that has not ended kChildGraceMs after the first is killed with
// its group, so none outlives the run. (On Win32 the child shares the
// console, so Ctrl-C and Ctrl-Break reach it as they reach the running
// program; one that has not ended kChildGraceMs after the break is ended
// with TerminateProcess and reported as signal 9.)
// The break and hang-up handling is installed when KeyboardBegin() has not.
// Its standard input and error are the running program's.
// Flushes stdio and restores the terminal first, as the child must find it
// as the user had it; the caller releases the serial device and closes its
// files before calling.
ChildResult RunCompanion(const std::string& name, const std::string& argv0,
                         const std::vector<std::string>& args,
                         ChildOutput output = ChildOutput::Shared);

}  // namespace platform
