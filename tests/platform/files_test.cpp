// Files and paths: DOS paths on the host, directory search, text files.
#include "platform/files.h"

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "fresh_dir.h"
#include "run.h"

namespace {

using platform::HostPath;
using platform::PathType;
using testsupport::TempDir;

// While it lives, a write that makes a file of this process larger than
// 'bytes' fails (EFBIG), as a write to a full disk does.
class FileSizeLimit {
 public:
  // By default SIGXFSZ ends the process when a write passes the limit. Ignoring it lets the write
  // fail with EFBIG instead, so the signal is set before the limit.
  explicit FileSizeLimit(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &old_);
    oldHandler_ = ::signal(SIGXFSZ, SIG_IGN);
    // Starts from the old values and lowers only the soft limit. The hard limit stays, so the
    // destructor can raise the soft one again without privileges.
    rlimit limit = old_;
    limit.rlim_cur = bytes;
    EXPECT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
  }
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &old_);
    ::signal(SIGXFSZ, oldHandler_);
  }
  // A copy would put the old limit and handler back a second time, possibly while another limit is
  // in force.
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  rlimit old_{};
  void (*oldHandler_)(int) = nullptr;
};

// Runs each test in a fresh current directory, so relative paths are local.
class Files : public InFreshDir {};

TEST_F(Files, HostPathResolvesExistingComponentsCaseBlind) {
  Dir("Logs");
  Dir("Logs/Sub");
  File("Logs/Sub/Flight.zor");
  // Names that differ only in case lie side by side here, so the test needs a file system that
  // tells case apart.
  Dir("both");
  Dir("BOTH");
  Dir("Both");
  File("both/x");
  File("Both/y");
  Dir("Mixed");
  Dir("mIXED");
  Dir("bb");
  File("bb/AbC");
  File("bb/aBc");
  struct Case {
    const char* dos;
    const char* host;
  };
  // The drive prefix is dropped, repeated separators become one, and a trailing one is kept. Each
  // component is looked up on its own: "bOTH" has no exact match among BOTH, Both and both, and
  // BOTH comes first because 'O' (0x4F) sorts before 'o' (0x6F). From the first missing component
  // on, the text stays as given.
  const std::vector<Case> cases = {
      {"", ""},
      {"A:", ""},
      {"LOGS\\SUB\\FLIGHT.ZOR", "Logs/Sub/Flight.zor"},
      {"logs/sub/flight.zor", "Logs/Sub/Flight.zor"},
      {"C:LOGS\\SUB", "Logs/Sub"},
      {"LOGS\\\\SUB//FLIGHT.ZOR", "Logs/Sub/Flight.zor"},
      {"LOGS\\", "Logs/"},
      {"LOGS\\NEW.IGC", "Logs/NEW.IGC"},                  // created as written
      {"LOGS\\NEWDIR\\FILE.IGC", "Logs/NEWDIR/FILE.IGC"},  // below a missing one too
      {"BOTH", "BOTH"},                                  // exact match wins
      {"both", "both"},
      {"bOTH", "BOTH"},                                  // else first in byte order
      {"MIXED", "Mixed"},
      {"mixed", "Mixed"},
      {"BB\\ABC", "bb/AbC"},
      {".\\LOGS", "./Logs"},
      {"LOGS\\..\\LOGS\\SUB", "Logs/../Logs/Sub"},
  };
  for (const Case& c : cases) EXPECT_EQ(HostPath(c.dos), c.host) << "\"" << c.dos << "\"";
}

TEST(HostPath, AbsolutePathsAndDrivePrefixes) {
  TempDir d;
  ASSERT_EQ(::mkdir((d / "Pilot").c_str(), 0755), 0);
  // The temporary folder itself is written in its own case; below it the
  // DOS form resolves.
  std::string dos = d.path();
  // Only the separators change. The letters keep their case, so the folder itself matches exactly
  // and just PILOT needs the case-blind lookup.
  for (char& c : dos)
    if (c == '/') c = '\\';
  EXPECT_EQ(HostPath("A:" + dos + "\\PILOT"), d / "Pilot");
  EXPECT_EQ(HostPath(dos + "\\PILOT\\"), d / "Pilot/");
  // A root path must stay "/". If its separator were dropped as a trailing one, the result would
  // be "", which means the current directory.
  EXPECT_EQ(HostPath("\\"), "/");
  EXPECT_EQ(HostPath("C:\\"), "/");
  EXPECT_EQ(HostPath("/"), "/");
  EXPECT_EQ(HostPath("\\\\"), "/");
}

TEST_F(Files, StatPathTellsFilesFromDirectories) {
  Dir("Logs");
  File("Logs/A.zor");
  ASSERT_EQ(::symlink("Logs/A.zor", (dir_ / "link").c_str()), 0);
  ASSERT_EQ(::symlink("nowhere", (dir_ / "dangling").c_str()), 0);
  EXPECT_EQ(platform::StatPath("LOGS"), PathType::Directory);
  EXPECT_EQ(platform::StatPath("LOGS\\"), PathType::Directory);
  EXPECT_EQ(platform::StatPath("logs\\a.ZOR"), PathType::File);
  // Links are followed: one to a file counts as a file, while one to a missing target counts as
  // nothing at all.
  EXPECT_EQ(platform::StatPath("LINK"), PathType::File);
  EXPECT_EQ(platform::StatPath("DANGLING"), PathType::None);
  EXPECT_EQ(platform::StatPath("LOGS\\B.ZOR"), PathType::None);
  EXPECT_EQ(platform::StatPath(""), PathType::Directory) << "the current directory";
  // The size is in bytes. A directory and a missing name both give -1, so the size alone does not
  // tell them apart.
  EXPECT_EQ(platform::FileSize("LOGS\\A.ZOR"), 1);
  EXPECT_EQ(platform::FileSize("LOGS"), -1);
  EXPECT_EQ(platform::FileSize("MISSING"), -1);
}

TEST_F(Files, FindFilesMatchesCaseBlindRegularVisibleFilesInOrder) {
  Dir("Logs");
  // Some names are there to be left out by "*.ZOR": ".hidden.zor" is hidden, "zor" has no dot, and
  // "d.zor.bak" goes on after the match. The folder dir.zor and the dangling dead.zor match by
  // name but are no regular files.
  for (const char* n : {"b.zor", "A.ZOR", "c.Zor", "a.zor", "x.igc", ".hidden.zor", "zor", "d.zor.bak"})
    File(std::string("Logs/") + n);
  Dir("Logs/dir.zor");
  ASSERT_EQ(::symlink("a.zor", (dir_ / "Logs/link.zor").c_str()), 0);
  ASSERT_EQ(::symlink("gone", (dir_ / "Logs/dead.zor").c_str()), 0);
  using V = std::vector<std::string>;
  // The order is by byte value, so "A.ZOR" comes before "a.zor". A link to a regular file counts
  // as one.
  EXPECT_EQ(platform::FindFiles("LOGS\\*.ZOR"), (V{"A.ZOR", "a.zor", "b.zor", "c.Zor", "link.zor"}));
  EXPECT_EQ(platform::FindFiles("C:logs/?.zor"), (V{"A.ZOR", "a.zor", "b.zor", "c.Zor"}));
  // Even a name without wildcards is matched case-blind and can find more than one file.
  EXPECT_EQ(platform::FindFiles("LOGS\\A.ZOR"), (V{"A.ZOR", "a.zor"}));
  EXPECT_EQ(platform::FindFiles("LOGS\\*"), (V{"A.ZOR", "a.zor", "b.zor", "c.Zor", "d.zor.bak", "link.zor", "x.igc", "zor"}));
  EXPECT_EQ(platform::FindFiles("LOGS\\*.*"), platform::FindFiles("LOGS\\*")) << "*.* finds every file, as on DOS";
  EXPECT_EQ(platform::FindFiles("LOGS\\*.IGC"), (V{"x.igc"}));
  EXPECT_EQ(platform::FindFiles("LOGS\\"), V{}) << "no name part, nothing found";
  EXPECT_EQ(platform::FindFiles("NOWHERE\\*.ZOR"), V{});
  // The pattern itself fits ".hidden.zor", with the first '*' empty and the second taking ".zor".
  // The name is still left out because it is hidden.
  EXPECT_EQ(platform::FindFiles("LOGS\\*.HIDDEN*"), V{});
  ASSERT_EQ(::chdir((dir_ / "Logs").c_str()), 0);
  EXPECT_EQ(platform::FindFiles("?.IGC"), (V{"x.igc"})) << "no directory part: the current directory";
}

TEST(Wildcard, MatchTable) {
  struct Case {
    const char* pattern;
    const char* name;
    bool match;
  };
  // In "9?D*.zor" against "9AD13J1.ZOR", '?' takes 'A' and '*' takes "13J1". "*ab" against "aab"
  // needs a second try: the first 'a' is followed by another 'a', so '*' must take one character
  // more. A final ".*" also accepts a name without a dot, hence "LOG.*" fits "log" but not "logx".
  // The last row makes '*' retry along the whole name before it fails.
  const std::vector<Case> cases = {
      {"*.ZOR", "a.zor", true},        {"*.ZOR", "A.ZOR", true},       {"*.ZOR", ".zor", true},
      {"*.ZOR", "a.zorx", false},      {"*.ZOR", "azor", false},       {"?", "a", true},
      {"?", "", false},                {"?", "ab", false},             {"??.IGC", "AB.igc", true},
      {"??.IGC", "A.IGC", false},      {"*", "", true},                {"*", "anything.at.all", true},
      {"", "", true},                  {"", "a", false},               {"a*b*c", "aXXbYYc", true},
      {"a*b*c", "aXXbYY", false},      {"*ab", "aab", true},           {"**a", "ba", true},
      {"*?", "", false},               {"*?", "q", true},              {"9?D*.zor", "9AD13J1.ZOR", true},
      {"9?D*.zor", "9ADX", false},     {"*.*", "noext", true},         {"*.*", "a.b", true},
      {"LOG.*", "log", true},          {"LOG.*", "logx", false},       {"*.*", ".", true},
      {"a.b", "A.B", true},            {"\xe9*", "\xe9t\xe9", true},   {"*x", "xxxxxxxxxxxxxxxxxxxxy", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(platform::WildcardMatch(c.pattern, c.name), c.match) << c.pattern << " vs " << c.name;
}

TEST_F(Files, TextFileWritesCrLfAndReportsFailures) {
  platform::TextFile f;
  ASSERT_TRUE(f.Create("OUT.IGC"));
  EXPECT_TRUE(f.IsOpen());
  // Only '\n' becomes CR LF. A lone '\r' passes unchanged, and a call adds no line end of its own,
  // so "B" and "123\n" form the single line B123.
  f.Write("AQXX\nHFDTE010203\n");
  f.Write("B");
  f.Write("123\n\nL\r");
  f.Write("");
  EXPECT_TRUE(f.Close());
  EXPECT_FALSE(f.IsOpen());
  EXPECT_EQ(testsupport::ReadFile(dir_ / "OUT.IGC"), "AQXX\r\nHFDTE010203\r\nB123\r\n\r\nL\r");

  // Re-creating truncates.
  ASSERT_TRUE(f.Create("out.igc")) ;
  f.Write("x\n");
  EXPECT_TRUE(f.Close());
  EXPECT_EQ(testsupport::ReadFile(dir_ / "OUT.IGC"), "x\r\n") << "resolved to the existing name";

  platform::TextFile bad;
  EXPECT_FALSE(bad.Create("NO\\SUCH\\DIR\\X.IGC"));
  // Writing without an open file is allowed. The loss is remembered and reported by Close().
  bad.Write("lost\n");
  EXPECT_FALSE(bad.Close()) << "text that was never written is a failure";

  {
    // Declared before the file, so the limit is still in force when the file is closed and
    // destroyed.
    FileSizeLimit limit(1000);
    platform::TextFile full;
    ASSERT_TRUE(full.Create("FULL.IGC"));
    // About 100,000 bytes against a limit of 1000. Write() is not asked for a result here; the
    // failure comes out of Close().
    full.Write(std::string(100000, 'x') + "\n");
    EXPECT_FALSE(full.Close()) << "a full disk is a failure";
  }
}

TEST_F(Files, RenameReplacesRemoveDeletes) {
  File("Old.tmp", "new");
  File("Final.zor", "old");
  ASSERT_TRUE(platform::RenameFile("OLD.TMP", "FINAL.ZOR"));
  // The target keeps its existing spelling, "Final.zor", although the call named it FINAL.ZOR.
  EXPECT_EQ(testsupport::ListDir(dir_.path()), (std::vector<std::string>{"Final.zor"}));
  EXPECT_EQ(testsupport::ReadFile(dir_ / "Final.zor"), "new");
  EXPECT_FALSE(platform::RenameFile("OLD.TMP", "FINAL.ZOR"));
  EXPECT_TRUE(platform::RemoveFile("final.zor"));
  EXPECT_FALSE(platform::RemoveFile("final.zor"));
  // The empty path stands for the current directory in StatPath(), but it is no file to remove or
  // to open.
  EXPECT_FALSE(platform::RemoveFile(""));

  std::FILE* f = platform::OpenFile("SYNC.ZOR", "wb");
  ASSERT_NE(f, nullptr);
  std::fputs("data", f);
  // The stream stays open and remains the caller's to close.
  EXPECT_TRUE(platform::SyncFile(f));
  std::fclose(f);
  EXPECT_EQ(testsupport::ReadFile(dir_ / "SYNC.ZOR"), "data");
  EXPECT_FALSE(platform::SyncFile(nullptr));
  EXPECT_EQ(platform::OpenFile("", "rb"), nullptr);
}

TEST_F(Files, CurrentDirectoryInDosForm) {
  std::string dos = platform::CurrentDirectory();
  std::string expect;
  char buf[PATH_MAX];
  ASSERT_NE(::getcwd(buf, sizeof buf), nullptr);
  // The expected text is built from getcwd() by swapping the separators, with no drive letter in
  // front.
  for (const char* p = buf; *p; ++p) expect += *p == '/' ? '\\' : *p;
  EXPECT_EQ(dos, expect);
  EXPECT_EQ(dos.find('/'), std::string::npos);
  EXPECT_EQ(HostPath(dos), std::string(buf)) << "the DOS form leads back";
}

}  // namespace

namespace {

// Ends this test process (and fails it) if a call hangs.
class HangGuard {
 public:
  // SIGALRM ends the process by default, so a blocked open is cut off after 20 seconds. A process
  // has only one alarm, so two guards must not overlap.
  HangGuard() { ::alarm(20); }
  ~HangGuard() { ::alarm(0); }
};

// lstat() looks at the name itself, so a link to a FIFO does not count. A missing name gives
// false.
bool IsFifo(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISFIFO(st.st_mode);
}

// With stat() in place of lstat() the link would be followed and this could not be true.
bool IsLink(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

}  // namespace

TEST_F(Files, OnlyRegularFilesOpenAndNothingElseBlocks) {
  HangGuard guard;
  // Opening a FIFO normally blocks until the other end is opened, which is what the guard above
  // watches for.
  ASSERT_EQ(::mkfifo((dir_ / "FIFO.ZOR").c_str(), 0644), 0);
  Dir("FOLDER.ZOR");
  struct Case {
    std::string path;
    std::string reason;
    int error;
  };
  const std::vector<Case> refused = {
      {"FIFO.ZOR", "a FIFO, not a regular file", EINVAL},
      {"fifo.zor", "a FIFO, not a regular file", EINVAL},  // found case-blind, refused all the same
      {"/dev/null", "a device, not a regular file", EINVAL},
      {"FOLDER.ZOR", "a directory, not a regular file", EISDIR},
  };
  for (const Case& c : refused) {
    // The modes cover reading, truncating, updating and appending, since each of them must be
    // refused before the open can block or change something.
    for (const char* mode : {"rb", "wb", "r+b", "w+b", "ab"}) {
      // A fresh record and a cleared errno for each call, so that no result of the previous one
      // can pass for this one's.
      platform::OpenFailure why;
      errno = 0;
      EXPECT_EQ(platform::OpenFile(c.path, mode, &why), nullptr) << c.path << " " << mode;
      EXPECT_EQ(errno, c.error) << c.path << " " << mode;
      EXPECT_TRUE(why.notRegular) << c.path << " " << mode;
      EXPECT_EQ(why.reason, c.reason) << c.path << " " << mode;
    }
  }
  EXPECT_TRUE(IsFifo(dir_ / "FIFO.ZOR")) << "left as it was";

  platform::OpenFailure why;
  // A missing file is an ordinary failure: notRegular stays false and the reason is the system's
  // own text for the error.
  EXPECT_EQ(platform::OpenFile("NONE.ZOR", "rb", &why), nullptr);
  EXPECT_EQ(why.error, ENOENT);
  EXPECT_FALSE(why.notRegular);
  EXPECT_EQ(why.reason, std::strerror(ENOENT));
}

TEST_F(Files, RegularFilesOpenInEveryModeAndThroughLinks) {
  File("REAL.ZOR", "abc");
  ASSERT_EQ(::symlink("REAL.ZOR", (dir_ / "LINK.ZOR").c_str()), 0);
  // A failed open returns a marker text instead of reading from a null stream, so it shows up as a
  // plain mismatch.
  auto readAll = [](const char* path, const char* mode) {
    std::FILE* f = platform::OpenFile(path, mode);
    if (f == nullptr) return std::string("(not opened)");
    char buf[16] = {};
    std::size_t n = std::fread(buf, 1, sizeof buf, f);
    std::fclose(f);
    return std::string(buf, n);
  };
  // OpenFile() follows a link to a regular file. RenameFile() and ReplacementFile refuse a link as
  // their target.
  EXPECT_EQ(readAll("link.zor", "rb"), "abc");
  EXPECT_EQ(readAll("REAL.ZOR", "r+b"), "abc");
  std::FILE* f = platform::OpenFile("REAL.ZOR", "ab");
  ASSERT_NE(f, nullptr);
  std::fputs("de", f);
  std::fclose(f);
  EXPECT_EQ(testsupport::ReadFile(dir_ / "REAL.ZOR"), "abcde");
  f = platform::OpenFile("REAL.ZOR", "w+b");  // truncated, and readable
  ASSERT_NE(f, nullptr);
  std::fputs("z", f);
  // C requires a repositioning call between writing and reading on an update stream; it also takes
  // the reading back to the start.
  std::rewind(f);
  EXPECT_EQ(std::fgetc(f), 'z');
  std::fclose(f);
  EXPECT_EQ(testsupport::ReadFile(dir_ / "REAL.ZOR"), "z");
  f = platform::OpenFile("NEW.ZOR", "wb");
  ASSERT_NE(f, nullptr);
  std::fclose(f);
  EXPECT_TRUE(testsupport::FileExists(dir_ / "NEW.ZOR"));
}

TEST_F(Files, RenameLeavesWhatIsNoRegularFileAlone) {
  File("OTHER.ZOR", "someone else's");
  ASSERT_EQ(::symlink("OTHER.ZOR", (dir_ / "LINK.ZOR").c_str()), 0);
  ASSERT_EQ(::mkfifo((dir_ / "FIFO.ZOR").c_str(), 0644), 0);
  File("NEW.TMP", "new");
  // A bare rename() would replace the link or the FIFO without complaint, so the refusal has to
  // come from RenameFile() itself.
  EXPECT_FALSE(platform::RenameFile("NEW.TMP", "LINK.ZOR"));
  EXPECT_FALSE(platform::RenameFile("NEW.TMP", "FIFO.ZOR"));
  EXPECT_TRUE(IsLink(dir_ / "LINK.ZOR"));
  EXPECT_TRUE(IsFifo(dir_ / "FIFO.ZOR"));
  EXPECT_EQ(testsupport::ReadFile(dir_ / "OTHER.ZOR"), "someone else's");
  // After a refusal the source keeps its name and content, so the new data is not lost.
  EXPECT_EQ(testsupport::ReadFile(dir_ / "NEW.TMP"), "new");
}

// ---- Replacement files --------------------------------------------------------

class Replacement : public Files {
 protected:
  // The visible and the hidden names in the folder.
  std::vector<std::string> Names() { return testsupport::ListDir(dir_.path()); }
};

TEST_F(Replacement, TakesTheNameOnlyWhenWhole) {
  File("OUT.IGC", "old");
  platform::ReplacementFile f;
  std::string reason;
  ASSERT_TRUE(f.Create("out.igc", reason)) << reason;  // the existing name, found case-blind
  f.Write("new ", 4);
  f.Write("text", 4);
  EXPECT_EQ(testsupport::ReadFile(dir_ / "OUT.IGC"), "old") << "untouched while written";
  // While it is written, the new text lies in the same folder under a hidden name that begins with
  // the final one. The rfind() with start 0 tests for that beginning only.
  const auto during = Names();
  ASSERT_EQ(during.size(), 2u);
  EXPECT_EQ(during[0].rfind(".OUT.IGC.", 0), 0u) << during[0];
  ASSERT_TRUE(f.Commit(reason)) << reason;
  EXPECT_EQ(testsupport::ReadFile(dir_ / "OUT.IGC"), "new text");
  EXPECT_EQ(Names(), std::vector<std::string>{"OUT.IGC"});

  // The same object can be used again after Commit(). Without a single Write() it yields an empty
  // file.
  ASSERT_TRUE(f.Create("NEW.IGC", reason)) << reason;
  ASSERT_TRUE(f.Commit(reason)) << reason;
  EXPECT_EQ(testsupport::ReadFile(dir_ / "NEW.IGC"), "");
}

TEST_F(Replacement, FailureOrDiscardLeavesTheOlderFile) {
  File("OUT.IGC", "old");
  std::string reason;
  {
    platform::ReplacementFile f;
    ASSERT_TRUE(f.Create("OUT.IGC", reason));
    f.Write("x", 1);
    f.Discard();
    // After Discard() there is nothing left to put in place, so Commit() must fail rather than
    // replace the older file.
    EXPECT_FALSE(f.Commit(reason));
  }
  {
    platform::ReplacementFile f;  // the destructor discards
    ASSERT_TRUE(f.Create("OUT.IGC", reason));
    f.Write("x", 1);
  }
  {
    FileSizeLimit limit(1000);  // the disk fills up
    platform::ReplacementFile f;
    ASSERT_TRUE(f.Create("OUT.IGC", reason));
    const std::string big(100000, 'x');
    f.Write(big.data(), big.size());
    // The failed write is kept until Commit(), which then gives that error as the reason and
    // leaves the old file in place.
    EXPECT_FALSE(f.Commit(reason));
    EXPECT_EQ(reason, std::strerror(EFBIG));
  }
  {
    platform::ReplacementFile f;  // a FIFO takes the name meanwhile
    ASSERT_TRUE(f.Create("LATE.IGC", reason));
    // The name was free at Create() and is taken before Commit(), so the check at Create() is not
    // enough and must be repeated.
    ASSERT_EQ(::mkfifo((dir_ / "LATE.IGC").c_str(), 0644), 0);
    EXPECT_FALSE(f.Commit(reason));
    EXPECT_EQ(reason, "a FIFO, not a regular file");
    EXPECT_TRUE(IsFifo(dir_ / "LATE.IGC"));
    ::unlink((dir_ / "LATE.IGC").c_str());
  }
  EXPECT_EQ(testsupport::ReadFile(dir_ / "OUT.IGC"), "old");
  // None of the four failures may leave a temporary file behind, hidden or not.
  EXPECT_EQ(Names(), std::vector<std::string>{"OUT.IGC"});
}

// Files of many megabytes are synced piece by piece while they are written
// (in the background where the system can): the file still takes the name
// only whole, byte for byte, and a write that fails after such a sync has
// started, or a discard while one runs, leaves the older file.
TEST_F(Replacement, LargeFilesSyncedWhileWrittenStayWholeOrNothing) {
  File("BIG.IGC", "old");
  std::string text;
  // About 13 MiB of lines. Each carries a different number, so a piece that is lost, doubled or
  // out of place changes the text.
  for (std::size_t i = 0; text.size() < (std::size_t{13} << 20); ++i) text += "B" + std::to_string(i * 7919) + "\r\n";
  auto write = [&text](platform::ReplacementFile& f, std::size_t upTo) {
    // The sizes run 1, 4, 13, 40, 121 and so on, and stay at or below 300007. They do not line up
    // with round block sizes, and min() cuts the last piece so that the total is exactly upTo.
    for (std::size_t at = 0, n = 1; at < upTo; at += n, n = n * 3 % 300007 + 1)  // pieces of every size
      f.Write(text.data() + at, std::min(n, upTo - at));
  };
  std::string reason;
  {
    platform::ReplacementFile f;
    ASSERT_TRUE(f.Create("BIG.IGC", reason));
    write(f, (std::size_t{9} << 20) + 5);  // a sync may be running when it is discarded
    f.Discard();
  }
  {
    // The limit of 6 MiB lies well inside the 13 MiB of text, so many writes succeed before one
    // fails.
    FileSizeLimit limit(std::size_t{6} << 20);
    platform::ReplacementFile f;
    ASSERT_TRUE(f.Create("BIG.IGC", reason));
    write(f, text.size());
    EXPECT_FALSE(f.Commit(reason));
    EXPECT_EQ(reason, std::strerror(EFBIG));
  }
  EXPECT_EQ(testsupport::ReadFile(dir_ / "BIG.IGC"), "old");
  EXPECT_EQ(Names(), std::vector<std::string>{"BIG.IGC"});
  platform::ReplacementFile f;
  ASSERT_TRUE(f.Create("BIG.IGC", reason));
  write(f, text.size());
  ASSERT_TRUE(f.Commit(reason)) << reason;
  // Compared inside EXPECT_TRUE because EXPECT_EQ would print both texts of 13 MiB on a mismatch.
  EXPECT_TRUE(testsupport::ReadFile(dir_ / "BIG.IGC") == text) << "not byte for byte";
  EXPECT_EQ(Names(), std::vector<std::string>{"BIG.IGC"});
}

TEST_F(Replacement, RefusesWhatIsNoRegularFile) {
  HangGuard guard;
  File("VICTIM.TXT", "keep");
  ASSERT_EQ(::symlink("VICTIM.TXT", (dir_ / "LINK.IGC").c_str()), 0);
  ASSERT_EQ(::symlink("NOWHERE.TXT", (dir_ / "DANGLING.IGC").c_str()), 0);
  ASSERT_EQ(::mkfifo((dir_ / "FIFO.IGC").c_str(), 0644), 0);
  Dir("FOLDER.IGC");
  // Links are refused whether or not their target exists. The last row is different: its folder is
  // missing, so the reason is the system's error text.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"LINK.IGC", "a symbolic link, not a regular file"},
      {"DANGLING.IGC", "a symbolic link, not a regular file"},
      {"FIFO.IGC", "a FIFO, not a regular file"},
      {"FOLDER.IGC", "a directory, not a regular file"},
      {"/dev/null", "a device, not a regular file"},
      {"NO\\SUCH\\X.IGC", std::strerror(ENOENT)},
  };
  for (const auto& [path, expected] : cases) {
    platform::ReplacementFile f;
    std::string reason;
    EXPECT_FALSE(f.Create(path, reason)) << path;
    EXPECT_EQ(reason, expected) << path;
    EXPECT_FALSE(f.IsOpen());
  }
  // The list is unchanged, so a refused Create() leaves no temporary file either.
  EXPECT_EQ(Names(), (std::vector<std::string>{"DANGLING.IGC", "FIFO.IGC", "FOLDER.IGC", "LINK.IGC", "VICTIM.TXT"}));
  EXPECT_TRUE(IsLink(dir_ / "LINK.IGC"));
  EXPECT_TRUE(IsFifo(dir_ / "FIFO.IGC"));
  EXPECT_EQ(testsupport::ReadFile(dir_ / "VICTIM.TXT"), "keep");
  // Writing through the dangling link would have created this file.
  EXPECT_FALSE(testsupport::FileExists(dir_ / "NOWHERE.TXT"));
}

TEST_F(Replacement, SignalOrExitTakesOnlyTheTemporaryFile) {
  File("OUT.IGC", "old");
  // The 0 is no signal here; it selects the end through std::exit().
  for (int how : {SIGTERM, SIGINT, SIGHUP, 0}) {
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    // The child must end inside this block. If it went on, it would run the rest of the test a
    // second time. The codes 3 and 4 tell a failed Create() from a signal that did not end it.
    if (pid == 0) {
      platform::EndOnSignalsRemovingTemporaries();
      platform::ReplacementFile f;
      std::string reason;
      if (!f.Create("OUT.IGC", reason)) ::_exit(3);
      f.Write("partial", 7);
      // std::exit() does not destroy local objects, so the destructor of f does not run and the
      // temporary file must be removed by other means.
      if (how == 0) std::exit(1);  // as a fatal error ends the program
      ::kill(::getpid(), how);
      ::_exit(4);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    if (how == 0) {
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
    } else {
      // The child must die by the signal itself, not exit with a code, so that its parent can see
      // what ended it.
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == how) << "ends by its signal: " << how;
    }
    // Checked only after waitpid(), when the child can no longer change the folder.
    EXPECT_EQ(Names(), std::vector<std::string>{"OUT.IGC"}) << how;
    EXPECT_EQ(testsupport::ReadFile(dir_ / "OUT.IGC"), "old");
  }
}
