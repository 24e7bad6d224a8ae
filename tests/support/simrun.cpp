#include "simrun.h"

#include <signal.h>
#include <unistd.h>

#include <sstream>

namespace testsupport {

RunResult RunWithKeys(const std::vector<std::string>& argv, const RunOptions& options,
                      const std::vector<TimedKey>& keys) {
  RunOptions o = options;
  o.input.reset();
  std::size_t next = 0;        // next key
  std::size_t searchFrom = 0;  // output position after the previous trigger
  long long triggeredAt = -1;  // ms of the next key's trigger
  return Run(argv, o, [&](const RunResult& sofar, long long now, const RunControl& control) {
    if (next >= keys.size()) return;
    if (triggeredAt < 0) {
      std::size_t at = sofar.out.find(keys[next].after, searchFrom);
      if (at == std::string::npos) return;
      triggeredAt = now;
      searchFrom = at + keys[next].after.size();
    }
    if (now - triggeredAt < keys[next].delayMs) return;
    const std::string& b = keys[next].bytes;
    if (keys[next].signal != 0)
      ::kill(control.pid, keys[next].signal);
    else if (!b.empty() && ::write(control.stdinFd, b.data(), b.size()) < 0) {
      // The program has gone; its result tells.
    }
    ++next;
    triggeredAt = -1;
  });
}

int CountLines(const std::string& transcript, const std::string& prefix, const std::string& containing) {
  std::istringstream s(transcript);
  std::string line;
  int n = 0;
  while (std::getline(s, line))
    if (line.rfind(prefix, 0) == 0 && (containing.empty() || line.find(containing) != std::string::npos)) ++n;
  return n;
}

}  // namespace testsupport
