// The selection screen: connection state, identity, the list of logs with
// its selection marker, the keys, and the automatic transfer on connection.
#pragma once

#include <functional>

#include <string>

#include "pullvrn2/codes.h"
#include "pullvrn2/records.h"
#include "pullvrn2/screentext.h"
#include "pullvrn2/settings.h"
#include "pullvrn2/transfer.h"

namespace pullvrn2 {

class Link;

inline constexpr int kKeyEnter = 13;
inline constexpr int kKeyEscape = 27;
inline constexpr int kKeyUp = 0x148;
inline constexpr int kKeyDown = 0x150;

// Writes whole lines at their rows on the text screen (nothing when quiet).
// It keeps the last line of every row, so that the screen can be drawn
// again whole when the window changes size: in a window smaller than the
// screen only one line saying what size it needs stands, and the rows are
// kept (a transfer goes on) until the window holds them again.
class ScreenReporter : public Reporter {
 public:
  explicit ScreenReporter(bool quiet) : quiet_(quiet) {}
  void Write(int row, const std::string& line);
  // A line that stands on the screen already, kept for a redraw.
  void Remember(int row, const std::string& line);
  // Looks at the window: after a change of its size (or with force) the
  // screen is drawn again whole, or the one line for a small window.
  void FitWindow(bool force = false);
  bool Shown() const { return shown_; }
  void Status(const std::string& line) override;
  void Progress(int blocks, int total) override;
  void TransferResult(Result) override {}
  // Retry rows only on a terminal: redirected output carries none.
  void Retrying(const std::string& line) override;

 private:
  void Put(int row, const std::string& line);
  bool quiet_;
  bool watching_ = false;
  bool shown_ = true;  // the window holds the screen (or output is no terminal)
  std::string rows_[kScreenRows + 1];
};

struct ScreenState {
  Result lastConnection = kNoPingYet;
  int selection = 0;
};

// The first entry shown in the eight list rows for a selection.
int FirstShown(int selection);
// A selection that points past a shorter list moves to its last entry.
int ClampSelection(int selection, int count);

class Screen {
 public:
  Screen(const Settings& settings, Link& link, std::function<bool()> interrupted = {});
  ~Screen();
  Screen(const Screen&) = delete;
  Screen& operator=(const Screen&) = delete;

  void PollConnection();
  void HandleKey(int key);
  void DrawList();
  int TransferEntry(int e);
  // The no-connection rows: no list, no identity (r: the ping result or
  // kLinkGone, kept as the last connection result).
  void ShowNoConnection(Result r);

  const ScreenState& state() const { return state_; }
  const Directory& directory() const { return directory_; }
  ScreenReporter& reporter() { return reporter_; }

 private:
  const Settings& settings_;
  Link& link_;
  std::function<bool()> interrupted_;
  // The status row says the device is gone: cleared once the list is back.
  bool goneShown_ = false;
  ScreenReporter reporter_;
  ScreenState state_;
  Identity identity_;
  Directory directory_;
};

}  // namespace pullvrn2
