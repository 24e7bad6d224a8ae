// Test helper: how often a built program read a folder's listing, counted
// with strace on the program's own process (not its children).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "run.h"

namespace testsupport {

// Empty when strace can trace a program here; else why not.
std::string StraceMissing();

struct CountedRun {
  RunResult run;
  int folderReads = 0;  // whole listings of the folder read (readdir to its end)
};

// Runs argv as Run() does, under strace, and counts the listings of
// 'folder' the program read. StraceMissing() must be empty.
CountedRun RunCountingFolderReads(const std::vector<std::string>& argv, const RunOptions& options,
                                  const std::string& folder);

}  // namespace testsupport
