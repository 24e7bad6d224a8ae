// ERRORS: the fatal-error report.
#include "makevrn/errors.h"

#include <cstdio>

#include "platform/textout.h"

namespace makevrn {

namespace {

// Builds the text of a fatal error and writes it to standard error. ReportFatal prints what
// FatalReport assembles from the fixed wording in Message and, for four of the kinds, the caller's
// detail.
const char* Message(FatalError error) {
  switch (error) {
    case FatalError::kUnknownSwitch: return "  Unknown switch: ";
    case FatalError::kBlankValue: return "  ";
    case FatalError::kTooManyArguments: return "To many arguments!!";
    case FatalError::kNoSourceFile: return "No source file specified";
    case FatalError::kUnsupportedMode: return "  Unsupported mode!";
    case FatalError::kOutOfMemory: return "Out of Memory (Mod Flight)";
    case FatalError::kCannotOpenOutput: return "Can't open output file";
    case FatalError::kCannotWriteOutput: return "Can't write output file";
  }
  return "";
}

}  // namespace

std::string FatalReport(const Fatal& fatal) {
  std::string text = "\n\n";
  text += Message(fatal.error);
  switch (fatal.error) {
    case FatalError::kUnknownSwitch:
    case FatalError::kBlankValue:
      // The detail continues the message's own line, which is why those messages end in blanks.
      text += fatal.detail + "\n\n\n";
      break;
    case FatalError::kCannotOpenOutput:
    case FatalError::kCannotWriteOutput:
      text += "\n\n  " + fatal.detail + "\n";
      break;
    // These kinds ignore detail, even when it is set.
    default:
      text += "\n\n";
  }
  return text;
}

void ReportFatal(const Fatal& fatal) {
  // Flushed first so that earlier buffered output comes before the report when both streams share
  // a terminal.
  std::fflush(stdout);
  const std::string text = FatalReport(fatal);
  platform::WriteText(stderr, text);
  std::fflush(stderr);
}

}  // namespace makevrn
