#include "pullvrn2/screen.h"

#include <cstdio>

#include "platform/console.h"
#include "platform/textout.h"
#include "pullvrn2/link.h"
#include "pullvrn2/naming.h"
#include "pullvrn2/screentext.h"

namespace pullvrn2 {

void ScreenReporter::Put(int row, const std::string& line) {
  platform::GotoXY(1, row);
  platform::WriteText(stdout, line);
  std::fflush(stdout);
}

void ScreenReporter::Remember(int row, const std::string& line) {
  if (row >= 1 && row <= kScreenRows) rows_[row] = line;
}

void ScreenReporter::Write(int row, const std::string& line) {
  if (quiet_) return;
  Remember(row, line);
  // A change of the window between two lines (during a transfer, too).
  if (watching_ && platform::WindowResized()) FitWindow(true);
  if (shown_) Put(row, line);
}

void ScreenReporter::FitWindow(bool force) {
  if (quiet_) return;
  if (!watching_) {
    platform::WatchWindowSize();
    watching_ = true;
    force = true;
  }
  if (!platform::WindowResized() && !force) return;
  const std::optional<platform::WindowSize> size = platform::TerminalSize();
  const bool holds = !size || WindowHoldsScreen(size->columns, size->rows);
  if (!size && shown_) return;  // no terminal: the lines stand as written
  platform::ClearScreen();
  shown_ = holds;
  if (holds) {
    for (int row = 1; row <= kScreenRows; ++row)
      if (!rows_[row].empty()) Put(row, rows_[row]);
  } else {
    Put(1, WindowTooSmallText(size->columns, size->rows));
  }
}

void ScreenReporter::Status(const std::string& line) { Write(kRowStatus, line); }

void ScreenReporter::Retrying(const std::string& line) {
  if (platform::StdoutIsTerminal()) Write(kRowStatus, line);
}

void ScreenReporter::Progress(int blocks, int total) { Write(kRowStatus, ProgressText(blocks, total)); }

int FirstShown(int selection) { return selection >= kListRows ? selection - (kListRows - 1) : 0; }

int ClampSelection(int selection, int count) {
  if (count > 0 && selection >= count) return count - 1;
  return selection;
}

Screen::Screen(const Settings& settings, Link& link, std::function<bool()> interrupted)
    : settings_(settings), link_(link), interrupted_(std::move(interrupted)), reporter_(settings.quiet) {
  // A new window size is drawn at once, also while the link is busy.
  link_.SetIdleHook([this] { reporter_.FitWindow(); });
}

Screen::~Screen() { link_.SetIdleHook({}); }

void Screen::ShowNoConnection(Result r) {
  reporter_.Write(kRowConnection, NoConnectionText());
  state_.lastConnection = r;
  directory_.count = -1;
  DrawList();
}

void Screen::PollConnection() {
  // A device that has gone (the cable or adapter pulled out) is opened
  // again by its path at every poll until it is back.
  if (link_.Gone()) {
    if (state_.lastConnection != kLinkGone) ShowNoConnection(kLinkGone);
    if (link_.Reopen() < 0) return;
  }
  // The first poll, and the first after the device came back, also find
  // an instrument that a run cut short left fast.
  const bool probe = state_.lastConnection == kNoPingYet || state_.lastConnection == kLinkGone;
  const Result r = probe ? link_.PingAtEitherSpeed() : link_.Ping();
  if (r == state_.lastConnection) return;
  if (r < 0) {
    ShowNoConnection(r);
    return;
  }
  reporter_.Write(kRowConnection, ConnectingText());
  if (link_.Identify(identity_) <= 0) return;
  if (link_.ReadDirectory(directory_) <= 0) return;
  state_.selection = ClampSelection(state_.selection, directory_.count);
  reporter_.Write(kRowConnection, identity_.valid == 1 ? IdentityText(identity_) : NotA740Text());
  DrawList();
  state_.lastConnection = r;
  if (goneShown_) {
    // The instrument is back: the gone device's error no longer holds.
    if (platform::StdoutIsTerminal()) reporter_.Status(BlankStatusText());
    goneShown_ = false;
  }
  if (settings_.noArg && directory_.count > 0 &&
      (settings_.over || !OutputFileExists(settings_.path, MakeShortName(directory_, identity_, 0)))) {
    TransferEntry(0);
    DrawList();
  }
}

void Screen::HandleKey(int key) {
  if (identity_.valid != 1 || directory_.count <= 0) return;
  const int n = directory_.count;
  switch (key) {
    case kKeyEnter:
      TransferEntry(state_.selection);
      DrawList();
      break;
    case kKeyUp:
      state_.selection = state_.selection - 1 < 0 ? n - 1 : state_.selection - 1;
      DrawList();
      break;
    case kKeyDown:
      state_.selection = state_.selection + 1 > n - 1 ? 0 : state_.selection + 1;
      DrawList();
      break;
    default:
      break;
  }
}

void Screen::DrawList() {
  const int count = directory_.count;
  state_.selection = ClampSelection(state_.selection, count);
  reporter_.Write(kRowCount, count < 0 ? NoListText() : CountText(count));
  const int first = FirstShown(state_.selection);
  for (int i = 0; i < kListRows; ++i) {
    const int k = first + i;
    if (i < count && k < count) {
      const std::string name = MakeShortName(directory_, identity_, k);
      const bool exists = OutputFileExists(settings_.path, name);
      reporter_.Write(kRowFirstEntry + i,
                      ListLine(k == state_.selection, directory_.entries[k], exists ? name : std::string()));
    } else {
      reporter_.Write(kRowFirstEntry + i, EmptyLine());
    }
  }
  for (int i = 0; i < 3; ++i) reporter_.Write(kRowInstructions + i, InstructionText(i));
}

int Screen::TransferEntry(int e) {
  // Listings kept for this transfer only: between transfers started by
  // hand the pilot may change the folder with another program, and its
  // next lookup sees that.
  platform::FolderCache folders;
  TransferContext context{settings_, identity_, directory_, link_, reporter_, interrupted_, false, false, &folders};
  const int transferred = pullvrn2::TransferEntry(context, e);
  // The device went away during the transfer: no connection at once.
  if (link_.Gone()) {
    ShowNoConnection(kLinkGone);
    goneShown_ = true;
  }
  return transferred;
}

}  // namespace pullvrn2
