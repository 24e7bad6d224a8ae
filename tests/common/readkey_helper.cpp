// Test helper: reads argv[1] keys with ReadKey(argv[2], default 0) and
// prints their codes on one line.
#include <cstdio>
#include <cstdlib>

#include "common/options.h"

int main(int argc, char** argv) {
  const int count = argc > 1 ? std::atoi(argv[1]) : 1;
  const auto wait = static_cast<std::int16_t>(argc > 2 ? std::atoi(argv[2]) : 0);
  common::Pause(2);  // let the whole input arrive
  for (int i = 0; i < count; ++i) std::printf(i == 0 ? "%d" : " %d", common::ReadKey(wait));
  std::printf("\n");
  return 0;
}
