// Folder listings kept for a run: what a case-blind lookup reads, and how
// the files the program itself makes, renames and removes keep them true.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/files.h"
#include "fresh_dir.h"
#include "run.h"

namespace {

using platform::FolderCache;
using platform::HostPath;
using testsupport::TempDir;

TEST(FolderCache, ListingMatchesCaseBlindAndFollowsTheProgramsChanges) {
  FolderCache c;
  EXPECT_FALSE(c.Holds("logs"));
  EXPECT_EQ(c.Match("logs", "a.zor"), "");
  c.Added("logs/a.zor");  // a folder not kept learns nothing
  EXPECT_FALSE(c.Holds("logs"));

  c.Keep("logs", {".", "..", "b.igc", "A.zor", "a.ZOR", "a.zor", "Notes.txt"});
  EXPECT_EQ(c.Reads(), 1u);
  // One folder, however it is spelt.
  for (const char* spelling : {"logs", "logs/", "./logs", "logs//", "./logs/./"}) {
    EXPECT_TRUE(c.Holds(spelling)) << spelling;
    EXPECT_EQ(c.Match(spelling, "A.ZOR"), "A.zor") << spelling;  // the match that sorts first
  }
  EXPECT_FALSE(c.Holds("/logs"));
  EXPECT_EQ(c.Match("logs", "NOTES.TXT"), "Notes.txt");
  EXPECT_EQ(c.Match("logs", "c.igc"), "");

  c.Added("logs/C.IGC");
  c.Added("./logs/Z.IGC");
  EXPECT_EQ(c.Match("logs", "c.igc"), "C.IGC");
  EXPECT_EQ(c.Match("logs/", "z.igc"), "Z.IGC");
  c.Removed("logs/A.zor");
  EXPECT_EQ(c.Match("logs", "a.zor"), "a.ZOR");  // the other spellings stay
  c.Removed("logs/a.ZOR");
  c.Removed("logs/a.zor");
  EXPECT_EQ(c.Match("logs", "A.ZOR"), "");
  c.Removed("logs/never.there");

  // The current directory and the root are folders like any other.
  c.Keep(".", {"Top.zor"});
  EXPECT_EQ(c.Match("", "TOP.ZOR"), "Top.zor");
  c.Added("New.igc");
  EXPECT_EQ(c.Match(".", "NEW.IGC"), "New.igc");
  c.Keep("/", {"Home"});
  c.Added("/Tmp");
  EXPECT_EQ(c.Match("/", "tmp"), "Tmp");

  // A listing read again takes the place of the kept one.
  c.Keep("logs/", {"Fresh.zor"});
  EXPECT_EQ(c.Reads(), 4u);
  EXPECT_EQ(c.Match("logs", "c.igc"), "");
  EXPECT_EQ(c.Match("logs", "fresh.zor"), "Fresh.zor");
}

// Each test in a fresh current directory, so relative paths are local.
class Folders : public InFreshDir {};

TEST_F(Folders, NameThatExistsAsWrittenOrUpperCasedCostsNoRead) {
  Dir("Logs");
  Dir("Logs/sub");
  Dir("Logs/sub/DEEP");
  File("Logs/sub/DEEP/c00000q13j1.zor");
  File("Logs/sub/DEEP/C00000Q13J1.ZOR");
  File("Logs/sub/DEEP/4b3Q13J1.zor");
  File("Logs/sub/DEEP/4B3Q13J1.ZOR");
  FolderCache c;
  struct Case {
    const char* dos;
    const char* host;
  };
  const Case cases[] = {
      {"Logs\\sub\\DEEP\\c00000q13j1.zor", "Logs/sub/DEEP/c00000q13j1.zor"},  // as written, though the
      {"Logs/sub/DEEP/C00000Q13J1.ZOR", "Logs/sub/DEEP/C00000Q13J1.ZOR"},     // other spelling exists
      {"logs\\SUB\\deep\\4b3q13j1.zor", "Logs/sub/DEEP/4B3Q13J1.ZOR"},        // upper-cased, the first match
      {"LOGS\\SUB\\DEEP\\", "Logs/sub/DEEP/"},
  };
  for (const Case& k : cases) EXPECT_EQ(HostPath(c, k.dos), k.host) << k.dos;
  EXPECT_EQ(platform::StatPath(c, "Logs/sub/DEEP/c00000q13j1.zor"), platform::PathType::File);
  std::FILE* f = platform::OpenFile(c, "Logs\\sub\\DEEP\\c00000q13j1.zor", "rb");
  ASSERT_NE(f, nullptr);
  std::fclose(f);
  // "LOGS" and "SUB" were not there as written or upper-cased.
  EXPECT_EQ(c.Reads(), 2u) << "only the folders that had to be searched, once each";
  EXPECT_EQ(HostPath(c, "logs\\sub\\deep\\4b3q13j1.zor"), "Logs/sub/DEEP/4B3Q13J1.ZOR");
  EXPECT_EQ(c.Reads(), 2u);

  FolderCache exact;
  EXPECT_EQ(HostPath(exact, "Logs\\sub\\DEEP\\c00000q13j1.zor"), "Logs/sub/DEEP/c00000q13j1.zor");
  EXPECT_EQ(HostPath(exact, "Logs\\sub\\DEEP\\4B3Q13J1.ZOR"), "Logs/sub/DEEP/4B3Q13J1.ZOR");
  EXPECT_EQ(exact.Reads(), 0u);
}

TEST_F(Folders, NewNamesReadTheirFolderOnceARun) {
  Dir("out");
  for (int i = 0; i < 50; ++i) File("out/old" + std::to_string(i) + ".igc");
  File("out/6a1q13j1.igc");
  FolderCache c;
  for (int i = 0; i < 20; ++i)
    EXPECT_EQ(HostPath(c, "OUT\\NEW" + std::to_string(i) + ".IGC"), "out/NEW" + std::to_string(i) + ".IGC");
  EXPECT_EQ(HostPath(c, "OUT\\6A1Q13J1.IGC"), "out/6a1q13j1.igc");  // the older file is found in the listing
  EXPECT_EQ(c.Reads(), 2u) << "the current directory for OUT, then out/";

  // What another program adds later is not in the listing; a name that
  // exists as written is still found.
  File("out/late.igc");
  EXPECT_EQ(HostPath(c, "OUT\\LATE.IGC"), "out/LATE.IGC");
  EXPECT_EQ(HostPath(c, "OUT\\late.igc"), "out/late.igc");
  EXPECT_EQ(c.Reads(), 2u);

  // Without a cache every new name reads the folder again, as before.
  EXPECT_EQ(HostPath("OUT\\LATE.IGC"), "out/late.igc");
}

TEST_F(Folders, WhatTheProgramMakesRenamesAndRemovesIsSeen) {
  Dir("out");
  File("out/Stale.tmp");
  FolderCache c;
  EXPECT_EQ(HostPath(c, "out\\A.IGC"), "out/A.IGC");
  ASSERT_EQ(c.Reads(), 1u);

  // A replacement file: the final name once renamed, no temporary one.
  {
    platform::ReplacementFile file;
    std::string reason;
    ASSERT_TRUE(file.Create(c, "out\\Flight.igc", reason)) << reason;
    file.Write("B\r\n", 3);
    ASSERT_TRUE(file.Commit(reason)) << reason;
    platform::ReplacementFile dropped;
    ASSERT_TRUE(dropped.Create(c, "out\\Gone.igc", reason)) << reason;
    dropped.Discard();
  }
  EXPECT_EQ(HostPath(c, "out\\flight.IGC"), "out/Flight.igc");
  EXPECT_EQ(HostPath(c, "out\\gone.IGC"), "out/gone.IGC");

  // A second replacement of the same log takes the same file's place.
  {
    platform::ReplacementFile again;
    std::string reason;
    ASSERT_TRUE(again.Create(c, "out\\flight.IGC", reason)) << reason;
    ASSERT_TRUE(again.Commit(reason)) << reason;
  }
  EXPECT_EQ(testsupport::ListDir(dir_ / "out"), (std::vector<std::string>{"Flight.igc", "Stale.tmp"}));

  // Renamed, removed, created fresh, opened for writing.
  std::string reason;
  ASSERT_TRUE(platform::RenameFile(c, "out\\STALE.TMP", "out\\Log.zor", reason)) << reason;
  EXPECT_EQ(HostPath(c, "out\\STALE.TMP"), "out/STALE.TMP");
  EXPECT_EQ(HostPath(c, "out\\LOG.ZOR"), "out/Log.zor");
  ASSERT_TRUE(platform::RemoveFile(c, "out\\LOG.ZOR"));
  EXPECT_EQ(HostPath(c, "out\\LOG.ZOR"), "out/LOG.ZOR");
  std::FILE* fresh = platform::CreateFreshFile(c, "out\\Fresh.tmp", reason);
  ASSERT_NE(fresh, nullptr) << reason;
  std::fclose(fresh);
  std::FILE* written = platform::OpenFile(c, "out\\Debug", "wb");
  ASSERT_NE(written, nullptr);
  std::fclose(written);
  EXPECT_EQ(HostPath(c, "out\\FRESH.TMP"), "out/Fresh.tmp");
  EXPECT_EQ(HostPath(c, "out\\DEBUG"), "out/Debug");
  EXPECT_EQ(c.Reads(), 1u) << "all of it from the one listing";
}

TEST_F(Folders, SearchKeepsItsListingForTheLookupsThatFollow) {
  Dir("Logs");
  File("Logs/a.zor");
  File("Logs/b.ZOR");
  File("Logs/old.igc");
  FolderCache c;
  EXPECT_EQ(platform::FindFiles(c, "Logs\\*.ZOR"), (std::vector<std::string>{"a.zor", "b.ZOR"}));
  EXPECT_EQ(c.Reads(), 1u);
  EXPECT_EQ(HostPath(c, "Logs\\OLD.IGC"), "Logs/old.igc");
  EXPECT_EQ(HostPath(c, "Logs\\NEW.IGC"), "Logs/NEW.IGC");
  EXPECT_EQ(c.Reads(), 1u);
  // A search always reads the folder: it sees what others made meanwhile.
  File("Logs/c.zor");
  EXPECT_EQ(platform::FindFiles(c, "Logs\\*.ZOR"), (std::vector<std::string>{"a.zor", "b.ZOR", "c.zor"}));
  EXPECT_EQ(c.Reads(), 2u);
  EXPECT_EQ(HostPath(c, "Logs\\C.ZOR"), "Logs/c.zor");
}

}  // namespace
