// PULL-VRN's run flow: it creates the session, the reporter, the port and
// the link, and hands them to the steps of the run; the banner and help,
// the closing messages and summary, the conversions by MAKE-VRN and the
// run's exit status.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "common/logcheck.h"
#include "pullvrn/reporter.h"
#include "pullvrn/session.h"

namespace pullvrn {

// Info -> 0; NoLogs, NoneTransferred -> 4; anything else -> 16.
int ExitCode(Code code);

// The closing line of one log: file name, size and the two checks of the
// finished file, e.g.
// "7CPQ13J1.ZOR: 41398 bytes, data integrity check: pass, security check: pass".
std::string LogSummary(std::string_view fileName, long long size, common::CheckResult dataCheck,
                       common::CheckResult securityCheck);

// The IGC name for the index-th (0-based) of count conversions of a run:
// the name itself for the first (and for the standard name "IGC"), then
// "-2", "-3", ... before its extension: MYFLIGHT.IGC, MYFLIGHT-2.IGC.
std::string IgcNameFor(std::string_view igcName, int index, int count);

// How a conversion ended, as the run counts it: 0 or 2 as MAKE-VRN gave
// them (its exit codes); anything else (1, another code, ended by a
// signal) as 1.
int ConversionResult(bool bySignal, int exitCode);
// The line that says a conversion was ended by a signal:
// "MAKE-VRN was ended by signal 9".
std::string ConversionSignalText(int signal);

// The run's exit status: its own (ExitCode of the first error) when that
// is not 0, else the worst of the conversions, in the order 1, 2, 0.
int RunExitCode(int ownExitCode, const std::vector<int>& conversions);

// The help lines, in order, as printed (level 998 prints the introduction
// first).
std::string HelpText(int displayLevel);
// The lines --help and -h add after the help: the log count, the port on
// this host, the manual page.
std::string HostHelpText();
// "PULL-VRN Version 1.04    Data Transfer\n"
std::string BannerText();

// The COM numbers -pANY tries, in order: COM1 to COM4, then every other
// of the ports that are there (platform::PresentComPorts), by number.
std::vector<int> ScanOrder(const std::vector<int>& present);

// The arguments for MAKE-VRN, empty ones left out.
std::vector<std::string> CompanionArguments(const Settings& settings, std::string_view fileName);

// The whole run; returns the exit code.
int Main(int argc, char** argv);

}  // namespace pullvrn
