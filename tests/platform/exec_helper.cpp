// Test helper for starting companion programs.
//
//   exec <name> <argv0> <args...>  prints "before" (left in the stdio
//                                  buffer), then ExecCompanion(); prints
//                                  "exec failed" and ends with 3 if it
//                                  returns.
//   spawn <name> <argv0> <args...> prints "before", then RunCompanion()
//                                  and how the child ended, then "after".
//   relay <name> <argv0> <args...> the same with the child's output relayed.
//   tty                            says whether its standard output is a
//                                  terminal.
//   die <signal>                   ends itself with that signal.
//   echo <status> <args...>        prints each argv entry in brackets, one
//                                  a line, and ends with <status>.
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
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
  if (argc >= 4 && (std::string(argv[1]) == "spawn" || std::string(argv[1]) == "relay")) {
    std::printf("before\n");
    std::vector<std::string> args(argv + 4, argv + argc);
    platform::ChildResult r = platform::RunCompanion(
        argv[2], argv[3], args,
        std::string(argv[1]) == "relay" ? platform::ChildOutput::Relayed : platform::ChildOutput::Shared);
    if (!r.started)
      std::printf("not started: %s\n", std::strerror(r.error));
    else if (r.signal != 0)
      std::printf("signal %d\n", r.signal);
    else
      std::printf("exit %d\n", r.exitCode);
    std::printf("after\n");
    return 0;
  }
  if (argc >= 2 && std::string(argv[1]) == "tty") {
    std::printf("%s\n", ::isatty(1) ? "stdout terminal" : "stdout no terminal");
    return 0;
  }
  if (argc >= 3 && std::string(argv[1]) == "die") {
    std::fflush(stdout);
    ::raise(std::atoi(argv[2]));
    return 2;
  }
  if (argc >= 3 && std::string(argv[1]) == "echo") {
    for (int i = 0; i < argc; ++i) std::printf("[%s]\n", argv[i]);
    return std::atoi(argv[2]);
  }
  return 2;
}
