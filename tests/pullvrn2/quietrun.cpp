#include "quietrun.h"

#include <cctype>
#include <sstream>

#include "terminal.h"

namespace pullvrn2test {

using namespace testsupport;

std::uint32_t InstrumentSpeed(const VarioSim& sim) {
  std::istringstream in(sim.Transcript());
  std::string line, last;
  // Each later SPEED line replaces the one before, so the last change counts. The word after its
  // last space must start with a number, or std::stoul throws.
  while (std::getline(in, line))
    if (line.rfind("SPEED", 0) == 0) last = line;
  if (last.empty()) return 4800;
  return static_cast<std::uint32_t>(std::stoul(last.substr(last.find_last_of(' ') + 1)));
}

std::vector<std::string> With(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

RunResult Quiet(const VarioSim& sim, const std::string& dir, const std::vector<std::string>& extra,
                const std::string& wrapper, int timeoutMs) {
  std::vector<std::string> argv;
  std::vector<std::string> args{"-q", "-d" + dir};
  args.insert(args.end(), extra.begin(), extra.end());
  if (!wrapper.empty()) {
    // The wrapper must leave exec in command position, for example by ending in a semicolon. exec
    // puts the program in the shell's own process, so limits set there hold for it.
    std::string cmd = wrapper + " exec " + Quote(Program("PULLVRN2"));
    for (const auto& a : args) cmd += " " + Quote(a);
    argv = {"/bin/sh", "-c", cmd};
  } else {
    argv = {Program("PULLVRN2")};
    argv.insert(argv.end(), args.begin(), args.end());
  }
  RunOptions o;
  o.env["VRN_COM1"] = sim.device();
  o.timeoutMs = timeoutMs;
  return testsupport::Run(argv, o);
}

void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.what; }

std::string FaultCaseName(const ::testing::TestParamInfo<FaultCase>& param) {
  std::string name;
  // GoogleTest takes only letters, digits and underscores in these names, so "no answer, twice"
  // becomes "noanswertwice". Texts that differ only in dropped characters would clash.
  for (const char* p = param.param.what; *p; ++p)
    if (std::isalnum(static_cast<unsigned char>(*p))) name += *p;
  return name;
}

void CheckFault(const FaultCase& c, int timeoutMs) {
  const std::vector<std::string> names{"3A7QABC1.IGC", "3A8QABC1.IGC"};
  const std::size_t logs = c.arrives.size();
  ASSERT_TRUE(logs == 1 || logs == 2);
  TempDir out, exp;
  std::vector<std::string> options{"--no-pace", "--logs", std::to_string(logs), "--serial", "ABC",
                                   "--time", "1:031007090000,031007100000", "--export", exp.path()};
  if (logs == 2) options = With(options, {"--time", "2:031008090000,031008100000"});
  VarioSim sim(With(options, c.fault));
  ASSERT_TRUE(sim.ok());
  // Log 1's name is taken beforehand, so the run must either replace this text or leave it as it
  // was.
  WriteFile(out / names[0], "earlier complete file");
  RunResult r = Quiet(sim, out.path(), {"-o"}, c.wrapper, timeoutMs);
  EXPECT_FALSE(r.timedOut);
  EXPECT_EQ(r.exitCode, c.exitCode);
  EXPECT_EQ(r.out + r.err, "");
  std::vector<std::string> want{names[0]};
  if (logs == 2 && c.arrives[1]) want.push_back(names[1]);
  // Comparing the whole listing also catches a partial file left under another name.
  EXPECT_EQ(ListDir(out.path()), want);
  EXPECT_EQ(ReadFile(out / names[0]), c.arrives[0] ? ReadFile(exp / "log01.igc") : "earlier complete file");
  if (logs == 2 && c.arrives[1]) {
    EXPECT_EQ(ReadFile(out / names[1]), ReadFile(exp / "log02.igc"));
  }
  for (const auto& [command, times] : c.asked) EXPECT_EQ(Commands(sim, command), times) << command;
}

}  // namespace pullvrn2test
