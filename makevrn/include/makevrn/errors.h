// ERRORS: the fatal errors of MAKE-VRN and how they are reported. Library
// code returns a Fatal; only the program's main() reports it and ends with
// kFatalExitCode.
#pragma once

#include <optional>
#include <string>
#include <utility>

namespace makevrn {

enum class FatalError {
  kUnknownSwitch,      // "  Unknown switch: <switch>\n"
  kBlankValue,         // a switch's value after a blank: the refusal line
  kTooManyArguments,   // "To many arguments!!"
  kNoSourceFile,       // "No source file specified"
  kUnsupportedMode,    // "  Unsupported mode!"
  kOutOfMemory,        // "Out of Memory (Mod Flight)"
  kCannotOpenOutput,   // "Can't open output file", then the path and why
  kCannotWriteOutput,  // "Can't write output file", then the path and why
};

inline constexpr int kFatalExitCode = 1;

struct Fatal {
  FatalError error;
  // kUnknownSwitch: the switch as shown; the output errors: "path: reason".
  std::string detail;
};

// The text a fatal error puts on standard error: "\n\n", the message,
// "\n\n", and for the output errors a line "  " + detail.
std::string FatalReport(const Fatal& fatal);
// Writes FatalReport() to standard error, standard output flushed first.
void ReportFatal(const Fatal& fatal);

// Done, or the fatal error that stopped it. A function returns {} when
// done and a Fatal (converted implicitly) when not.
class [[nodiscard]] Status {
 public:
  Status() = default;
  Status(Fatal fatal) : fatal_(std::move(fatal)) {}
  bool Failed() const { return fatal_.has_value(); }
  const Fatal& Error() const { return *fatal_; }

 private:
  std::optional<Fatal> fatal_;
};

// A value, or the fatal error that stopped its making (both converted
// implicitly, so that a function returns either).
template <typename T>
class [[nodiscard]] Result {
 public:
  Result(T value) : value_(std::move(value)) {}
  Result(Fatal fatal) : fatal_(std::move(fatal)) {}
  bool Failed() const { return fatal_.has_value(); }
  const T& Value() const { return value_; }
  const Fatal& Error() const { return *fatal_; }

 private:
  T value_{};
  std::optional<Fatal> fatal_;
};

}  // namespace makevrn
