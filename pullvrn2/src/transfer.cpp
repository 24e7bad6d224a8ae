#include "pullvrn2/transfer.h"

#include <algorithm>

#include "pullvrn2/link.h"
#include "pullvrn2/naming.h"
#include "pullvrn2/outputfile.h"
#include "pullvrn2/screentext.h"

namespace pullvrn2 {

std::string OutputName(const TransferContext& c, int e) {
  if (c.settings.name.empty() || c.settings.quiet) return MakeShortName(c.directory, c.identity, e);
  return MakeGivenName(c.settings.name, c.settings.path).value_or(std::string());
}

int TransferEntry(TransferContext& c, int e) {
  const Settings& s = c.settings;
  if (s.name.empty() && !s.over && OutputFileExists(s.path, MakeShortName(c.directory, c.identity, e))) {
    c.reporter.Status(NoOverwriteText());
    return 0;
  }
  const std::string name = OutputName(c, e);
  if (name.empty()) {
    c.reporter.Status(NameTooLongText());
    return 0;
  }
  const std::string fullName = s.path + name;
  OutputFile file;
  if (!(c.folders ? file.Create(*c.folders, fullName) : file.Create(fullName))) {
    c.reporter.Status(CannotOpenText(fullName, file.InUse()));
    return 0;
  }
  RunTransfer(c, file, e);
  return 1;  // the file's destructor removes what was not committed
}

bool BlockBelongs(int number, int length, int blockSize, int blockCount, std::span<const std::uint8_t> data) {
  // A block shorter than the size ends the log: not before the announced
  // count (the empty block after full ones is number count + 1).
  if (length < blockSize && number < blockCount) return false;
  // IGC text never holds a NUL byte: those are padding sent as data.
  return std::find(data.begin(), data.end(), std::uint8_t{0}) == data.end();
}

bool EndsWithWholeLine(std::uint8_t before, std::span<const std::uint8_t> data) {
  return (data.empty() ? before : data.back()) == '\n';
}

namespace {

// The link's retries on the status row while one transfer runs; the
// row the transfer showed last comes back when a retry succeeds.
class RetryRows {
 public:
  explicit RetryRows(TransferContext& c) : c_(c) {
    c_.link.SetRetryHook([this](Retry what, int attempt, int attempts) {
      shown_ = true;
      c_.reporter.Retrying(RetryText(what, block_, blocks_, attempt, attempts));
    });
  }
  ~RetryRows() { c_.link.SetRetryHook({}); }
  RetryRows(const RetryRows&) = delete;
  RetryRows& operator=(const RetryRows&) = delete;

  void Block(int number, int count) {
    block_ = number;
    blocks_ = count;
  }
  // The row to come back to once the retried step went through.
  void Restore(const std::string& row) {
    if (shown_) c_.reporter.Status(row);
    shown_ = false;
  }
  void Forget() { shown_ = false; }

 private:
  TransferContext& c_;
  int block_ = 0, blocks_ = 0;
  bool shown_ = false;
};

// The failure of a transfer step: the device gone, else the step's own.
Result Failure(TransferContext& c, Result own) {
  if (c.link.Gone()) return kTransferDeviceGone;
  c.noAnswer = c.link.NoAnswer();
  return own;
}

}  // namespace

Result RunTransfer(TransferContext& c, OutputFile& file, int e) {
  const Settings& s = c.settings;
  c.noAnswer = false;
  c.highSpeedRefused = false;
  // Once asked for (an Escape is read only once), the stop holds.
  bool stop = false;
  const auto stopped = [&] {
    if (!stop && c.interrupted) stop = c.interrupted();
    return stop;
  };
  const auto interrupted = [&] {
    file.Discard();
    return ShowTransferResult(c, kTransferInterrupted);
  };
  RetryRows retries(c);
  c.reporter.Status(LogText());
  const Result fast = c.link.GoToBaud(kHighSpeed);
  retries.Restore(LogText());
  if (stopped()) return interrupted();
  // Unattended, one speed-change budget is all a run spends on a line that
  // does not carry 57600 bit/s: the log fails here and the run ends.
  if (fast < 0 && s.quiet) {
    c.highSpeedRefused = true;
    return ShowTransferResult(c, Failure(c, kTransferNoHighBaud));
  }
  if (c.link.UploadMode() < 0)
    return ShowTransferResult(c, stopped() ? kTransferInterrupted : Failure(c, kTransferNoHighBaud));
  int blockSize = 0;
  int blockCount = 0;
  if (c.link.OpenLog(e, blockSize, blockCount) < 0)
    return ShowTransferResult(c, stopped() ? kTransferInterrupted : Failure(c, kTransferNotAvailable));
  std::uint8_t buffer[kBufferSize];
  int blocks = 0;
  std::uint8_t lastWritten = 0;  // the text's last byte so far
  for (;;) {
    // A full block one beyond the announced count is more than the
    // instrument said it holds: the log is not the one announced, and a
    // line that sends full blocks for ever ends here.
    if (blocks > blockCount) {
      file.Discard();
      return ShowTransferResult(c, kTransferCommunication);
    }
    retries.Block(blocks + 1, blockCount);
    const auto belongs = [&](Result n) {
      const std::span<const std::uint8_t> data{buffer, static_cast<std::size_t>(n >= 0 ? n : 0)};
      return n >= 0 && BlockBelongs(blocks + 1, n, blockSize, blockCount, data) &&
             (n == blockSize || EndsWithWholeLine(lastWritten, data));
    };
    Result length = c.link.ReadBlock(blockSize, buffer);
    bool belonging = belongs(length);
    // A block that cannot be the log's is asked for again, as a spoilt one.
    for (int repeat = 0; length >= 0 && !belonging && repeat < kBlockRepeats && !stopped(); ++repeat) {
      length = c.link.ReadBlock(blockSize, buffer, 'R');
      belonging = belongs(length);
    }
    if (stopped()) return interrupted();
    retries.Forget();  // the progress row below takes the retry row's place
    if (length < 0) {
      file.Discard();
      return ShowTransferResult(c, Failure(c, kTransferCommunication));
    }
    ++blocks;
    if (!belonging) {
      file.Discard();
      return ShowTransferResult(c, kTransferCommunication);
    }
    // A block the disk refused ends the transfer there.
    if (!file.Write(buffer, static_cast<std::size_t>(length))) {
      file.Discard();
      return ShowTransferResult(c, kTransferWriteError);
    }
    if (length > 0) lastWritten = buffer[length - 1];
    c.reporter.Progress(blocks, blockCount);
    if (length != blockSize) break;
  }
  c.reporter.Status(SignatureText());
  const Result length = c.link.ReadSignature(buffer);
  retries.Forget();  // the final row takes the retry row's place
  if (stopped()) return interrupted();
  if (length < 0) return ShowTransferResult(c, Failure(c, kTransferNoSignature));
  if (!file.Write(buffer, static_cast<std::size_t>(length)) || !file.Commit()) {
    file.Discard();
    return ShowTransferResult(c, kTransferWriteError);
  }
  return ShowTransferResult(c, static_cast<Result>(blocks));
}

Result ShowTransferResult(TransferContext& c, Result code) {
  // Cut short, the instrument is released in one quick attempt: the
  // program ends (Ctrl-C, SIGTERM) or the pilot is waiting (Escape). A
  // device that has gone takes no speed change dialogue.
  if (code == kTransferInterrupted)
    c.link.Release();
  else if (code != kTransferDeviceGone)
    c.link.GoToBaud(kLowSpeed);
  c.reporter.TransferResult(code);
  c.reporter.Status(code >= 0 ? CompleteText() : ErrorText(code));
  return code;
}

}  // namespace pullvrn2
