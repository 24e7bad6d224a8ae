// PULLVRN2 run with a command line only: COM1 and COM2 name devices that do
// not exist, so a port that is tried says so ("ERROR -14:").
#pragma once

#include <string>
#include <vector>

#include "run.h"

namespace pullvrn2test {

inline testsupport::RunResult RunPullvrn2(const std::vector<std::string>& args, const std::string& cwd = "") {
  std::vector<std::string> argv{testsupport::Program("PULLVRN2")};
  argv.insert(argv.end(), args.begin(), args.end());
  testsupport::RunOptions options;
  options.cwd = cwd;
  options.env["VRN_COM1"] = "/nonexistent/com1";
  options.env["VRN_COM2"] = "/nonexistent/com2";
  options.timeoutMs = 20000;
  return testsupport::Run(argv, options);
}

}  // namespace pullvrn2test
