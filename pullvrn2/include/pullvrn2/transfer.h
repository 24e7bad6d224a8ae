// Fetching one log into its IGC file, the same for the screen and for the
// unattended run: both hand in a Reporter of their own.
#pragma once

#include <functional>

#include <cstdint>
#include <span>
#include <string>

#include "platform/files.h"
#include "pullvrn2/codes.h"
#include "pullvrn2/records.h"
#include "pullvrn2/settings.h"

namespace pullvrn2 {

class Link;
class OutputFile;

// Where a transfer reports: the status line texts, the block progress and
// the outcome (0 or more: the number of blocks; else a transfer code).
class Reporter {
 public:
  virtual ~Reporter() = default;
  virtual void Status(const std::string& line) = 0;
  virtual void Progress(int blocks, int total) = 0;
  virtual void TransferResult(Result code) = 0;
  // A retry under way ("Block 5 of 12: no answer, try 3 of 6"); the
  // screen shows it on the status row, other reporters nothing.
  virtual void Retrying(const std::string& line) { (void)line; }
};

// What a transfer works with; built by the caller, nothing global.
struct TransferContext {
  const Settings& settings;
  const Identity& identity;
  const Directory& directory;
  Link& link;
  Reporter& reporter;
  // Asked between blocks: true ends the transfer (Ctrl-C, SIGTERM; on the
  // screen also Escape).
  std::function<bool()> interrupted;
  // Set by RunTransfer: the transfer failed because the instrument stopped
  // answering (no reply at all), not for a reason of the log's own.
  bool noAnswer = false;
  // Set by RunTransfer in the unattended run: the change to 57600 bit/s
  // failed after all its attempts, so the line cannot carry a log at all
  // (the transfer failed at once, without the upload-mode waits).
  bool highSpeedRefused = false;
  // The folder listings the output file's name is looked up through: the
  // unattended run keeps one for the whole run, the screen one per
  // transfer. None: the folder is read for the lookup each time.
  platform::FolderCache* folders = nullptr;
};

// The file name entry e gets: its short name, or with a given name (and
// not quiet) the name made from it; empty when that cannot be formed.
std::string OutputName(const TransferContext& context, int e);

// 1 when the output file was created and the transfer ran (successful or
// not), 0 when nothing was transferred (the file may not be overwritten,
// the name cannot be formed or the file cannot be created).
int TransferEntry(TransferContext& context, int e);

// Whether block 'number' (1-based) of a log announced as blockCount blocks
// of blockSize bytes can be the log's, with 'length' bytes of data: it
// does not end the log before the announced count, and its data hold no
// NUL byte.
bool BlockBelongs(int number, int length, int blockSize, int blockCount, std::span<const std::uint8_t> data);

// Whether a block that ends the log (shorter than the block size) leaves
// the log's text ending with a whole line: its last byte, or for an empty
// block the last byte before it ('before', 0 when there is none), is a line
// feed. IGC text always ends so; a text cut in the middle of a line is not
// the log the instrument holds.
bool EndsWithWholeLine(std::uint8_t before, std::span<const std::uint8_t> data);

// The transfer into the open file; commits it only when the log and its
// signature arrived and were written whole. The code shown at the end.
Result RunTransfer(TransferContext& context, OutputFile& file, int e);

// Back to 4800 bit/s and the final status line; returns the code.
Result ShowTransferResult(TransferContext& context, Result code);

}  // namespace pullvrn2
