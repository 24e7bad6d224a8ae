// MAKE-VRN: converts .ZOR flight log files into IGC files. The only place
// the program ends: a fatal error is reported here and ends it with 1.
#include "makevrn/errors.h"
#include "makevrn/toigc.h"
#include "platform/program.h"

int main(int argc, char** argv) {
  platform::BeginProgram();
  platform::ArgumentVector args(argc, argv);
  const makevrn::Result<makevrn::RunEnd> run = makevrn::RunMakeVrn(args.Count(), args.Values());
  if (run.Failed()) {
    makevrn::ReportFatal(run.Error());
    return makevrn::kFatalExitCode;
  }
  return makevrn::ExitCode(run.Value());
}
