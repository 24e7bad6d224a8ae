// Test helper: reads argv[1] keys from the console's key queue, each with
// the wait argv[2] (default 0), and prints their codes on one line.
#include <cstdio>
#include <cstdlib>

#include "common/options.h"

int main(int argc, char** argv) {
  const int count = argc > 1 ? std::atoi(argv[1]) : 1;
  const auto wait = static_cast<std::int16_t>(argc > 2 ? std::atoi(argv[2]) : 0);
  common::Pause(2);  // let the whole input arrive
  common::ConsoleKeys keys;
  for (int i = 0; i < count; ++i) std::printf(i == 0 ? "%d" : " %d", keys.Read(wait));
  std::printf("\n");
  return 0;
}
