// Writes valid .ZOR files into the folder given as the first argument.
#include <cstdio>
#include <string>

#include "zor_builder.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
    return 2;
  }
  std::string dir = argv[1];
  int written = 0;
  auto write = [&](const zor::ZorFile& z) {
    z.WriteTo(dir + "/seed" + std::to_string(++written) + ".zor");
  };

  zor::ZorFile plain;
  for (int i = 0; i < 20; ++i) plain.AddFix(zor::Fix::At(10, i / 60, i % 60, 47.5 + i * 0.001, 8.25 - i * 0.001));
  write(plain);

  zor::ZorFile full = plain;
  zor::Navpoint np;
  np.npid = 7;
  np.loc = zor::DMLoc::Of(47, 30, 25, false, 8, 15, 50, true);
  np.attr = 0x11;
  np.name = "START";
  full.navpoints = {np, np, np};
  full.decl.points = {{1, np.loc}, {2, np.loc}, {3, np.loc}};
  zor::Fix ev = zor::Fix::At(11, 0, 0, -33.5, 151.25);
  ev.status = 132;
  ev.fields = 7;
  full.AddFix(ev);
  zor::Fix six = ev;
  six.fields = 6;
  full.AddFix(six);
  write(full);

  zor::ZorFile shortSections = plain;
  shortSections.conf.length = 10;
  shortSections.status.length = 11;
  shortSections.aux.length = 3;
  shortSections.decl.length = 13;
  shortSections.navpointLength = 20;
  shortSections.navpoints = {np};
  write(shortSections);

  zor::ZorFile empty;
  write(empty);

  std::printf("%d seeds written to %s\n", written, dir.c_str());
  return 0;
}
