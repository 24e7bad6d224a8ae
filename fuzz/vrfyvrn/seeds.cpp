// Writes the seed corpus of fuzz-vrfyvrn into the folder argv[1]: signed
// log files of the layout PULL-VRN writes, for several firmware versions,
// id texts, header lengths and truncations.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "common/security.h"

namespace {

using Bytes = std::string;

struct Seed {
  std::string name;
  std::string id = "Q13J";
  std::uint16_t serial = 1423;
  std::uint16_t firmware = 12;
  std::size_t confLength = 100;
  std::size_t statLength = 15;
  int fields = 18;         // header fields written
  std::size_t cut = 0;     // bytes to cut off the end
  std::uint8_t flags = 0;
};

Bytes Build(const Seed& s) {
  Bytes log;
  for (int i = 0; i < 90; ++i) log += static_cast<char>((i * 7 + 3) & 0xFF);
  Bytes conf(s.confLength, '\0');
  auto put = [&](std::size_t at, std::uint8_t v) {
    if (at < conf.size()) conf[at] = static_cast<char>(v);
  };
  put(2, static_cast<std::uint8_t>(s.serial >> 8));
  put(3, static_cast<std::uint8_t>(s.serial));
  const std::string pilot = "JANE  PILOT             ";
  const std::string aircraft = "LS8   D-KXYZ";
  for (std::size_t i = 0; i < 24; ++i) put(4 + i, static_cast<std::uint8_t>(pilot[i]));
  for (std::size_t i = 0; i < 12; ++i) put(28 + i, static_cast<std::uint8_t>(aircraft[i]));
  put(40, s.flags);
  put(41, 100);
  put(44, 61);
  put(45, 31);
  put(47, 252);
  put(92, static_cast<std::uint8_t>(s.firmware >> 8));
  put(93, static_cast<std::uint8_t>(s.firmware));
  const Bytes decl(69, '\0');
  Bytes stat(s.statLength, ' ');
  if (stat.size() > 1) stat[0] = static_cast<char>(130), stat[1] = static_cast<char>(125);
  if (stat.size() >= 15) stat.replace(9, 6, "1.23  ");
  const Bytes aux = "HOME FIELD" + Bytes(22, '\0');

  const Bytes signedData = log + conf + decl;
  const std::vector<std::string> f = {
      s.id, "1684058400", "D-KXYZ", "3", "JANE PILOT", "2", "252", "100", "64",
      std::to_string(log.size()), std::to_string(signedData.size()), std::to_string(164 + log.size()),
      std::to_string(conf.size()), std::to_string(decl.size()), std::to_string(stat.size()), "42", "0",
      std::to_string(aux.size())};
  std::string header = f[0];
  for (int k = 1; k < s.fields && k < static_cast<int>(f.size()); ++k) header += "," + f[static_cast<std::size_t>(k)];
  header += "|\n";
  header.resize(100, ' ');
  const auto block = common::RecorderSecurityBlock(
      s.serial, s.firmware, reinterpret_cast<const std::uint8_t*>(signedData.data()), signedData.size());
  Bytes file = header + Bytes(block.begin(), block.end()) + signedData + stat + aux;
  if (s.cut < file.size()) file.resize(file.size() - s.cut);
  return file;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: fuzz-vrfyvrn-seeds <folder>\n");
    return 2;
  }
  const std::vector<Seed> seeds = {
      {.name = "plain"},
      {.name = "firmware10", .firmware = 10},
      {.name = "firmware15", .firmware = 15},
      {.name = "firmware99", .firmware = 99},
      {.name = "zorid", .id = "ZOR1423"},
      {.name = "fourteen", .fields = 14},
      {.name = "longconf", .confLength = 1500},
      {.name = "shortconf", .confLength = 40},
      {.name = "shortstat", .statLength = 5},
      {.name = "truncated", .cut = 150},
      {.name = "seal", .flags = 1},
  };
  for (const Seed& s : seeds) {
    const Bytes bytes = Build(s);
    const std::string path = std::string(argv[1]) + "/" + s.name + ".zor";
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size()) {
      std::fprintf(stderr, "cannot write %s\n", path.c_str());
      return 1;
    }
    std::fclose(file);
  }
  return 0;
}
