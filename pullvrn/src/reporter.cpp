// The console and quiet reporters, and the progress text.
#include "pullvrn/reporter.h"

#include "platform/console.h"
#include "platform/textout.h"

namespace pullvrn {

namespace {
constexpr int kEscape = 27;
}  // namespace

bool Keyboard::KeyWait(int timeoutMs) { return platform::KeyWait(timeoutMs); }
int Keyboard::GetKey() { return platform::GetCh(); }

bool Keyboard::EscapeTyped(int tenths) {
  return queue_.Read(static_cast<std::int16_t>(tenths)) == kEscape;
}

void ConsoleReporter::Message(Code, std::string_view text) {
  platform::WriteText(stdout, "\n  ");
  platform::WriteText(stdout, text);
  std::fflush(stdout);
}

void ConsoleReporter::PortTrouble(std::string_view line) {
  // After what standard output has so far; on a screen it stands on a
  // line of its own below the last message.
  std::fflush(stdout);
  std::fputs("\n  ", stderr);
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fputs("\n", stderr);
  std::fflush(stderr);
}

void ConsoleReporter::Text(std::string_view text) {
  platform::WriteText(stdout, text);
  std::fflush(stdout);
}

void ConsoleReporter::Status(std::string_view text) {
  status_.SetTerminal(platform::StdoutIsTerminal());
  status_.Show(text);
}

void ConsoleReporter::KeepStatus() { status_.Show("INIT"); }

bool ConsoleReporter::StatusPending() const { return status_.Length() > 0; }

void ConsoleReporter::Progress(const ProgressFigures& figures) { Status(ProgressText(figures)); }

std::string ProgressText(const ProgressFigures& p) {
  char text[96];
  const double share = p.total > 0 ? static_cast<double>(p.counter) / static_cast<double>(p.total) : 0.0;
  std::snprintf(text, sizeof text, "%.0f%%", share * 100.0);
  std::string out = text;
  if (p.bytes < 0 || p.bytesTotal <= 0) return out;
  const std::int32_t bytes = p.bytes < p.bytesTotal ? p.bytes : p.bytesTotal;
  const double kb = bytes / 1024.0, totalKb = p.bytesTotal / 1024.0;
  // Tenths of a kilobyte while they tell something, whole ones beyond.
  if (p.bytesTotal < 100 * 1024)
    std::snprintf(text, sizeof text, " %.1f/%.1f KB", kb, totalKb);
  else
    std::snprintf(text, sizeof text, " %.0f/%.0f KB", kb, totalKb);
  out += text;
  if (bytes > 0 && bytes < p.bytesTotal && p.elapsedMs > 0) {
    // At the rate so far, rounded up to the next second.
    const std::int64_t leftMs = p.elapsedMs * (p.bytesTotal - bytes) / bytes;
    const std::int64_t seconds = (leftMs + 999) / 1000;
    std::snprintf(text, sizeof text, ", %lld:%02lld left", static_cast<long long>(seconds / 60),
                  static_cast<long long>(seconds % 60));
    out += text;
  }
  return out;
}

}  // namespace pullvrn
