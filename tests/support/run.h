// Test helpers: run a built program as a user would, and temporary folders.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace testsupport {

struct RunResult {
  int exitCode = -1;     // exit status, or 128 + signal number
  bool timedOut = false;
  std::string out;       // standard output
  std::string err;       // standard error
};

struct RunOptions {
  std::string cwd;                            // empty: the test's own
  std::map<std::string, std::string> env;     // set (or, with value "\x01", unset) on top of ours
  std::optional<std::string> input;           // standard input; none: /dev/null
  int timeoutMs = 60000;                      // then SIGKILL
  // Largest file the program may write (RLIMIT_FSIZE, SIGXFSZ at its
  // default: the program must ignore it and see the failing write as on a
  // full disk). Below 0: no limit set.
  long long fileSizeLimit = -1;
  // Standard output a pseudo-terminal (as a pilot's screen) instead of a
  // pipe; its output processing is off, so 'out' holds the bytes written.
  bool terminal = false;
  // How often a ticker is called, in milliseconds (at the most).
  int tickMs = 50;
};

// Path of a built program in the build's bin folder.
std::string Program(const std::string& name);

// The built PULL-VRN copied into the folder bin with the shell script
// companion beside it as its MAKE-VRN, both executable by their owner.
void PullVrnWithCompanion(const std::string& bin, const std::string& companion);

RunResult Run(const std::vector<std::string>& argv, const RunOptions& options = {});

// What a ticker may do to the running program: write to its standard input
// (a pipe, open until the program ends) or send it a signal.
struct RunControl {
  int stdinFd = -1;
  int pid = -1;
};
// Called about every RunOptions::tickMs (50 ms) with the output so far and
// the time since start.
using RunTicker = std::function<void(const RunResult& sofar, long long elapsedMs, const RunControl& control)>;

// As Run(), but standard input stays open (options.input is written first)
// and the ticker drives the program while it runs.
RunResult Run(const std::vector<std::string>& argv, const RunOptions& options, const RunTicker& ticker);

// In a forked child: replaces it with argv[0] (a path) and its arguments;
// exits 127 when that fails.
[[noreturn]] void ExecChild(const std::vector<std::string>& argv);

// A fresh directory under $TMPDIR, removed with everything in it at the end.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& bytes);
bool FileExists(const std::string& path);
// Names in a directory (no "." and ".."), sorted.
std::vector<std::string> ListDir(const std::string& path);

// Folder of the shared real flights; tests that need them use
// NEED_SHARED_FLIGHTS (shared_flights.h).
std::string SharedFlightsDir();

// True when the test run demands the third-party tools (VRN_REQUIRE_TOOLS=1):
// a missing tool then fails the test instead of skipping it.
bool ToolsRequired();

}  // namespace testsupport
