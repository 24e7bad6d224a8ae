#include "folderreads.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>

namespace testsupport {

std::string StraceMissing() {
  static const std::string why = [] {
    TempDir dir;
    RunResult r = Run({"/bin/sh", "-c", "exec strace -o " + dir.path() + "/probe.txt true"});
    if (r.exitCode == 127) return std::string("strace is not installed");
    if (r.exitCode != 0) return "strace cannot trace here: " + r.err;
    return std::string();
  }();
  return why;
}

CountedRun RunCountingFolderReads(const std::vector<std::string>& argv, const RunOptions& options,
                                  const std::string& folder) {
  TempDir dir;
  const std::string log = dir / "strace.txt";
  // -y names each descriptor's file: a listing is read to its end by the
  // getdents64 call that returns 0.
  std::vector<std::string> traced{"/usr/bin/env", "strace", "-y", "-e", "trace=getdents64", "-o", log};
  traced.insert(traced.end(), argv.begin(), argv.end());
  // The leak check of a sanitizer build cannot run under a tracer: off
  // for this run, the build's other checks as they are.
  RunOptions traceable = options;
  const char* asan = std::getenv("ASAN_OPTIONS");
  traceable.env["ASAN_OPTIONS"] = std::string(asan != nullptr && *asan != '\0' ? std::string(asan) + ":" : "") +
                                  "detect_leaks=0";
  CountedRun counted;
  counted.run = Run(traced, traceable);
  const std::string real = std::filesystem::canonical(folder).string();
  std::ifstream in(log);
  const std::string prefix = "getdents64(";
  const std::regex end(R"(\)\s*=\s*0$)");
  for (std::string line; std::getline(in, line);) {
    if (line.rfind(prefix, 0) != 0) continue;
    const std::size_t open = line.find('<');
    const std::size_t close = line.find(">,");
    if (open == std::string::npos || close == std::string::npos || open > close) continue;
    if (line.substr(open + 1, close - open - 1) != real) continue;
    if (std::regex_search(line, end)) ++counted.folderReads;
  }
  return counted;
}

}  // namespace testsupport
