// Test helper for starting companion programs.
//
//   exec <name> <argv0> <args...>  prints "before" (left in the stdio
//                                  buffer), then ExecCompanion(); prints
//                                  "exec failed" and ends with 3 if it
//                                  returns.
//   echo <status> <args...>        prints each argv entry in brackets, one
//                                  a line, and ends with <status>.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/process.h"

int main(int argc, char** argv) {
  if (argc >= 4 && std::string(argv[1]) == "exec") {
    std::printf("before\n");
    std::vector<std::string> args(argv + 4, argv + argc);
    platform::ExecCompanion(argv[2], argv[3], args);
    std::printf("exec failed\n");
    return 3;
  }
  if (argc >= 3 && std::string(argv[1]) == "echo") {
    for (int i = 0; i < argc; ++i) std::printf("[%s]\n", argv[i]);
    return std::atoi(argv[2]);
  }
  return 2;
}
