// PULLVRN2's pure parts: the command line, the names of the IGC files, the
// reply frames, the screen texts and the output file.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "pullvrn2/naming.h"
#include "pullvrn2/outputfile.h"
#include "pullvrn2/records.h"
#include "pullvrn2/screen.h"
#include "pullvrn2/screentext.h"
#include "pullvrn2/settings.h"
#include "pullvrn2/transfer.h"
#include "run.h"

namespace {

using namespace pullvrn2;

// ---- Command line ---------------------------------------------------------

TEST(Pullvrn2CommandLine, TableOfArguments) {
  using A = CommandLine::Action;
  // The right-hand fields are the whole state expected after the parse, so a row also catches a
  // switch that changes a setting it has no business with. noArg stays true for -x and -o alone,
  // and turns false once -p, -b, -d, -n, -q or -? is accepted.
  struct Case {
    std::vector<std::string> args;
    A action;
    std::string error;
    bool noArg;
    int port;
    std::string com, path, name;
    bool quiet, over, ver, debug;
  };
  // The switch letter is taken in either case, but the d after -x only in lower case. Only a row
  // that ends in Run has its path completed with a separator: "." becomes ".\", "/tmp/logs/" stays
  // and "/tmp/Logs" gets a backslash. Help and Error rows keep the bare ".". The first argument
  // that asks for help or is wrong decides, so "-? bogus" is Help and "bogus -?" is Error.
  const Case cases[] = {
      {{}, A::Run, "", true, 0, "COM1:", ".\\", "", false, false, false, false},
      {{"-P2"}, A::Run, "", false, 1, "COM2:", ".\\", "", false, false, false, false},
      {{"/p2"}, A::Run, "", false, 1, "COM2:", ".\\", "", false, false, false, false},
      {{"-p4"}, A::Run, "", false, 3, "COM4:", ".\\", "", false, false, false, false},
      // Above COM4 the library's first port carries the COM number's device.
      {{"-p5"}, A::Run, "", false, 0, "COM5:", ".\\", "", false, false, false, false},
      {{"-p12"}, A::Run, "", false, 0, "COM12:", ".\\", "", false, false, false, false},
      {{"-p255"}, A::Run, "", false, 0, "COM255:", ".\\", "", false, false, false, false},
      {{"-p"}, A::Error, "Unknown Port: \n\n", true, 0, "COM1:", ".", "", false, false, false, false},
      {{"-p0"}, A::Error, "Unknown Port: 0\n\n", true, 0, "COM1:", ".", "", false, false, false, false},
      {{"-p256"}, A::Error, "Unknown Port: 256\n\n", true, 0, "COM1:", ".", "", false, false, false, false},
      {{"-px"}, A::Error, "Unknown Port: x\n\n", true, 0, "COM1:", ".", "", false, false, false, false},
      {{"-p07"}, A::Error, "Unknown Port: 07\n\n", true, 0, "COM1:", ".", "", false, false, false, false},
      {{"-pCOM7"}, A::Error, "Unknown Port: COM7\n\n", true, 0, "COM1:", ".", "", false, false, false, false},
      {{"-xd"}, A::Run, "", true, 0, "COM1:", ".\\", "", false, false, false, true},
      {{"-xD"}, A::Run, "", true, 0, "COM1:", ".\\", "", false, false, false, false},
      {{"-Xd"}, A::Run, "", true, 0, "COM1:", ".\\", "", false, false, false, true},
      {{"-x"}, A::Run, "", true, 0, "COM1:", ".\\", "", false, false, false, false},
      {{"-o"}, A::Run, "", true, 0, "COM1:", ".\\", "", false, true, false, false},
      {{"-O", "-xd"}, A::Run, "", true, 0, "COM1:", ".\\", "", false, true, false, true},
      {{"-b"}, A::Run, "", false, 0, "COM1:", ".\\", "", false, false, false, false},
      // An empty path is the current folder, not the root.
      {{"-d"}, A::Run, "", false, 0, "COM1:", ".\\", "", false, false, false, false},
      {{"-dC:\\LOGS"}, A::Run, "", false, 0, "COM1:", "C:\\LOGS\\", "", false, false, false, false},
      {{"-dC:\\LOGS\\"}, A::Run, "", false, 0, "COM1:", "C:\\LOGS\\", "", false, false, false, false},
      {{"-d/tmp/logs/"}, A::Run, "", false, 0, "COM1:", "/tmp/logs/", "", false, false, false, false},
      {{"-D/tmp/Logs"}, A::Run, "", false, 0, "COM1:", "/tmp/Logs\\", "", false, false, false, false},
      {{"-nFlight"}, A::Run, "", false, 0, "COM1:", ".\\", "Flight", false, false, false, false},
      {{"-q", "-v"}, A::Run, "", false, 0, "COM1:", ".\\", "", true, false, true, false},
      {{"-q", "-?"}, A::Help, "", false, 0, "COM1:", ".", "", true, false, false, false},
      {{"-?", "bogus"}, A::Help, "", false, 0, "COM1:", ".", "", false, false, false, false},
      {{"bogus", "-?"}, A::Error, "Bad switch on the command line.\n\n", true, 0, "COM1:", ".", "", false, false,
       false, false},
      {{""}, A::Error, "Bad switch on the command line.\n\n", true, 0, "COM1:", ".", "", false, false, false, false},
      {{"-z9", "-?"}, A::Error, "Unknown switch: -z9\n\n", true, 0, "COM1:", ".", "", false, false, false, false},
      {{"-"}, A::Error, "Unknown switch: -\n\n", true, 0, "COM1:", ".", "", false, false, false, false},
  };
  for (const Case& c : cases) {
    std::string label;
    // The brackets tell a row with one empty argument, "[]", from the row with no arguments, whose
    // label is empty.
    for (const auto& a : c.args) label += "[" + a + "]";
    SCOPED_TRACE(label);
    const CommandLine cl = ParseCommandLine(c.args);
    EXPECT_EQ(cl.action, c.action);
    EXPECT_EQ(cl.error, c.error);
    const Settings& s = cl.settings;
    EXPECT_EQ(s.noArg, c.noArg);
    EXPECT_EQ(s.portIndex, c.port);
    EXPECT_EQ(s.com, c.com);
    EXPECT_EQ(s.path, c.path);
    EXPECT_EQ(s.name, c.name);
    EXPECT_EQ(s.quiet, c.quiet);
    EXPECT_EQ(s.over, c.over);
    EXPECT_EQ(s.ver, c.ver);
    EXPECT_EQ(s.debug, c.debug);
  }
}

// ---- Names ----------------------------------------------------------------

DirectoryEntry Entry(int year, int month, int day, int seconds) {
  DirectoryEntry e;
  // The casts are needed because narrowing an int inside braces does not compile. The year counts
  // from 2000, so 3 is 2003. The hour is fixed at 10, so entries made for one date differ in their
  // duration only.
  e.start = {static_cast<std::uint8_t>(year), static_cast<std::uint8_t>(month), static_cast<std::uint8_t>(day),
             10, 0, 0};
  e.end = e.start;
  // The duration is set by itself and does not follow from start and end, which are equal here.
  // The naming tests can thus pick a log's length freely, and they hold only as long as names are
  // made from this field.
  e.duration = seconds;
  return e;
}

// The list runs from the newest log to the oldest, as the expected flight numbers show: the last
// entry of a day is its first flight. Nothing checks the size against the room in d.entries, so a
// longer list than the 40 entries used below needs a look at that limit first.
Directory List(const std::vector<DirectoryEntry>& entries) {
  Directory d;
  d.count = static_cast<std::int16_t>(entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) d.entries[i] = entries[i];
  return d;
}

TEST(Pullvrn2Naming, ShortNames) {
  // e is the index in entries of the log to be named. The other entries matter only through the
  // flight number at the end of the name.
  struct Case {
    const char* what;
    std::vector<DirectoryEntry> entries;
    std::string serial;
    int e;
    std::string name;
  };
  // A name is the year's last digit, the month, the day, Q, the serial and the flight number, with
  // values from 10 up written as letters. 31 December 2009 gives 9, C for 12 and V for 31. The
  // flight number is 1 plus the entries further down the list that have the same date and last
  // more than 30 s: entry 0 of two such logs gets 2, entry 1 gets 1.
  const Case cases[] = {
      {"7 October 2003", {Entry(3, 10, 7, 3600)}, "ABC", 0, "3A7QABC1.IGC"},
      {"first of two on 31 December 2009", {Entry(9, 12, 31, 60), Entry(9, 12, 31, 60)}, "ABC", 0, "9CVQABC2.IGC"},
      {"second of two", {Entry(9, 12, 31, 60), Entry(9, 12, 31, 60)}, "ABC", 1, "9CVQABC1.IGC"},
      {"a later log of 20 s does not count", {Entry(9, 12, 31, 60), Entry(9, 12, 31, 20)}, "ABC", 0, "9CVQABC1.IGC"},
      {"31 s counts", {Entry(9, 12, 31, 60), Entry(9, 12, 31, 31)}, "ABC", 0, "9CVQABC2.IGC"},
      {"earlier logs do not count", {Entry(9, 12, 31, 60), Entry(9, 12, 31, 60)}, "ABC", 1, "9CVQABC1.IGC"},
      {"same day of another month does not count", {Entry(4, 5, 9, 60), Entry(4, 6, 9, 60)}, "ABC", 0, "459QABC1.IGC"},
      {"same day and month of another year does not count", {Entry(4, 5, 9, 60), Entry(3, 5, 9, 60)}, "ABC", 0, "459QABC1.IGC"},
      // Years ten apart share the name's date characters: one day for names.
      {"a year ten years on counts", {Entry(4, 5, 9, 60), Entry(14, 5, 9, 60)}, "ABC", 0, "459QABC2.IGC"},
      {"serial characters outside A-Z 0-9", {Entry(3, 1, 1, 60)}, "a/.", 0, "311Q___1.IGC"},
      {"blank and control byte", {Entry(3, 1, 1, 60)}, " \x1b" "Z", 0, "311Q__Z1.IGC"},
      {"a day past 31 names no directory", {Entry(3, 1, 37, 60)}, "ABC", 0, "31_QABC1.IGC"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Identity id;
    id.serial = c.serial;
    EXPECT_EQ(MakeShortName(List(c.entries), id, c.e), c.name);
  }
}

// Logs of 30 s or less take the numbers after the day's longer flights, so
// that no two logs of one list share a name; the longer flights keep the
// numbers the IGC rule gives them.
TEST(Pullvrn2Naming, EveryLogOfAListGetsANameOfItsOwn) {
  // A short log's number is the count of the day's longer flights, plus 1, plus the short logs
  // further down the list. In {3600, 5, 3600} the middle log gets 2 + 1 + 0 = 3. Counted like a
  // flight it would get 2, the number entry 0 already has. A log of exactly 30 s is still short,
  // as the last row shows.
  const struct {
    const char* what;
    std::vector<std::int32_t> durations;  // all on 12 May 2023
    std::vector<std::string> names;
  } cases[] = {
      {"a flight, then two short logs", {3600, 10, 20}, {"35CQK741.IGC", "35CQK743.IGC", "35CQK742.IGC"}},
      {"a short log first keeps its number", {20, 3600, 3600}, {"35CQK743.IGC", "35CQK742.IGC", "35CQK741.IGC"}},
      {"a short log between flights", {3600, 5, 3600}, {"35CQK742.IGC", "35CQK743.IGC", "35CQK741.IGC"}},
      {"short logs only", {0, 30, 1}, {"35CQK743.IGC", "35CQK742.IGC", "35CQK741.IGC"}},
  };
  Identity id;
  id.serial = "K74";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<DirectoryEntry> entries;
    for (std::int32_t d : c.durations) entries.push_back(Entry(23, 5, 12, d));
    // Each index is asked against the same full list, because a name depends on the logs around it
    // and not on its own entry alone.
    for (int e = 0; e < static_cast<int>(entries.size()); ++e)
      EXPECT_EQ(MakeShortName(List(entries), id, e), c.names[static_cast<std::size_t>(e)]) << e;
  }
}

// Which blocks can be a log's: of a log announced as 3 blocks of 4 bytes.
TEST(Pullvrn2Transfer, BlocksThatBelongToTheAnnouncedLog) {
  // A block before the last announced one must be full, so "AB" as block 1 and nothing as block 2
  // are refused. Block 3 may be short or empty, and a block 4 is still accepted, even a full one.
  // A NUL byte rules a block out wherever it stands. The strings with a NUL are built with their
  // length, since a plain literal would end at it.
  const struct {
    int number;
    std::string data;
    bool belongs;
  } cases[] = {
      {1, "ABCD", true},   {3, "AB", true},  {3, "", true},        {4, "", true},
      {4, "ABCD", true},   {1, "AB", false}, {2, "", false},       {1, std::string("A\0CD", 4), false},
      {3, std::string("A\0", 2), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.number) + ":" + c.data);
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(c.data.data());
    // The two numbers are the block size, 4, and the announced count, 3. The last argument views
    // the bytes of c.data without copying them, so c must outlive the call.
    EXPECT_EQ(BlockBelongs(c.number, static_cast<int>(c.data.size()), 4, 3, {bytes, c.data.size()}), c.belongs);
  }
}

TEST(Pullvrn2Naming, FlightNumbersOfABusyDay) {
  // All 40 entries are alike, so the position alone decides the number, which is 40 - e. Entry 31
  // gives 9, entry 30 gives 10 and is written A, and entry 5 gives 35, written Z. From 36 on the
  // number is written in decimal, which makes the name one character longer.
  std::vector<DirectoryEntry> day(40, Entry(3, 5, 7, 600));
  const Directory d = List(day);
  Identity id;
  id.serial = "ABC";
  // Entry 39 is the day's first flight, entry 0 its 40th.
  const struct {
    int e;
    std::string name;
  } cases[] = {{39, "357QABC1.IGC"}, {31, "357QABC9.IGC"}, {30, "357QABCA.IGC"}, {5, "357QABCZ.IGC"},
               {4, "357QABC36.IGC"}, {0, "357QABC40.IGC"}};
  for (const auto& c : cases) EXPECT_EQ(MakeShortName(d, id, c.e), c.name) << c.e;
}

TEST(Pullvrn2Naming, GivenNamesAndExistingFiles) {
  testsupport::TempDir dir;
  // The separator is added here because the name functions get the folder as a finished prefix.
  // The steps below build on each other: each put() changes what the next call finds, so they
  // cannot be reordered.
  const std::string path = dir.path() + "/";
  auto put = [&](const std::string& n) { testsupport::WriteFile(dir / n, "x"); };
  // An empty result means that no name can be given. value_or turns it into the word "refused", so
  // a refusal compares like any other result.
  EXPECT_EQ(MakeGivenName("FLIGHT", path).value_or("refused"), "FLIGHT.IGC");
  put("FLIGHT.IGC");
  EXPECT_EQ(MakeGivenName("FLIGHT", path).value_or("refused"), "FLIGHT-2.IGC");
  put("FLIGHT-2.IGC");
  EXPECT_EQ(MakeGivenName("FLIGHT", path).value_or("refused"), "FLIGHT-3.IGC");
  // The shorter names FLIGHT.IGC and FLIGHT-2.IGC do not stand in the way of FLIGHTS. Once
  // FLIGHTS.IGC exists there is no way out: seven letters and "-2" make nine characters, while
  // FLIGHT-2 has eight.
  EXPECT_EQ(MakeGivenName("FLIGHTS", path).value_or("refused"), "FLIGHTS.IGC");
  put("FLIGHTS.IGC");
  EXPECT_EQ(MakeGivenName("FLIGHTS", path).value_or("refused"), "refused");
  EXPECT_EQ(MakeGivenName("NOTES.TXT", path).value_or("refused"), "NOTES.TXT");
  put("NOTES.TXT");
  EXPECT_EQ(MakeGivenName("NOTES.TXT", path).value_or("refused"), "NOTES-2.TXT");
  // The drive and folder in front of a given name are dropped; the folder to search is the one
  // passed as path.
  EXPECT_EQ(MakeGivenName("A:\\X\\LOG", path).value_or("refused"), "LOG.IGC");
  // The first number that names no file is taken; none is written over.
  put("FOO.IGC");
  put("FOO-3.IGC");
  EXPECT_EQ(MakeGivenName("FOO", path).value_or("refused"), "FOO-2.IGC");
  put("FOO-2.IGC");
  EXPECT_EQ(MakeGivenName("FOO", path).value_or("refused"), "FOO-4.IGC");
  // Six letters take eight matches, five letters 98.
  for (int k = 1; k <= 8; ++k) put("SIXSIX" + std::to_string(k) + ".IGC");
  // SIXSIX.IGC itself is not on disk, yet the name gets a number: files that merely begin with the
  // given name count as matches. With the ninth match the name is refused, although SIXSIX-2.IGC
  // is still free.
  EXPECT_EQ(MakeGivenName("SIXSIX", path).value_or("refused"), "SIXSIX-2.IGC");
  put("SIXSIX9.IGC");
  EXPECT_EQ(MakeGivenName("SIXSIX", path).value_or("refused"), "refused");
  // A temporary file of a transfer is no match.
  put(".TEMP.IGC.Q1W2E3");
  EXPECT_EQ(MakeGivenName("TEMP", path).value_or("refused"), "TEMP.IGC");

  // The comparison ignores letter case, so FLIGHT.IGC is also found as flight.igc on a file system
  // that tells the two apart.
  EXPECT_TRUE(OutputFileExists(path, "FLIGHT.IGC"));
  EXPECT_TRUE(OutputFileExists(path, "flight.igc"));
  EXPECT_FALSE(OutputFileExists(path, "OTHER.IGC"));
  // The folder must really be there, or the next check would pass merely because nothing has that
  // name. A folder does not count as an existing output file.
  ASSERT_EQ(::mkdir((dir / "DIR.IGC").c_str(), 0700), 0);
  EXPECT_FALSE(OutputFileExists(path, "DIR.IGC"));
}

// ---- Frames and records ---------------------------------------------------

std::vector<std::uint8_t> LongFrame(const std::string& command, const std::vector<std::uint8_t>& payload) {
  // The head is five bytes: the length of the whole frame, high byte first, the XOR of the
  // command's characters, and the sum of the payload bytes, high byte first. For the payload {1,
  // 2, 3, 250, 250} the length is 10 and the sum 506, so the head is 0, 10, the XOR, 0x01, 0xFA.
  std::vector<std::uint8_t> f(5);
  const std::size_t n = 5 + payload.size();
  f[0] = static_cast<std::uint8_t>(n >> 8);
  f[1] = static_cast<std::uint8_t>(n);
  f[2] = CommandXor(command);
  unsigned sum = 0;
  for (auto b : payload) sum += b;
  // The casts keep the low 16 bits of the sum, so a larger sum wraps at 65536 just as the check
  // expects.
  f[3] = static_cast<std::uint8_t>(sum >> 8);
  f[4] = static_cast<std::uint8_t>(sum);
  f.insert(f.end(), payload.begin(), payload.end());
  return f;
}

TEST(Pullvrn2Frames, CommandXorExamples) {
  // Worked through: 0x62 ^ 0x20 ^ 0x31 ^ 0x39 ^ 0x36 = 0x7C. A command of one character is its own
  // XOR.
  EXPECT_EQ(CommandXor("b 196"), 0x7C);
  EXPECT_EQ(CommandXor("w"), 0x77);
}

TEST(Pullvrn2Frames, LongFrameChecks) {
  const auto good = LongFrame("b 196", {1, 2, 3, 250, 250});
  struct Case {
    const char* what;
    std::vector<std::uint8_t> frame;
    std::string command;
    bool ok;
  };
  auto with = [&](std::size_t at, std::uint8_t v) {
    // Works on a copy, so each damaged frame differs from the good one in exactly one byte.
    auto f = good;
    f[at] = v;
    return f;
  };
  auto padded = good;
  padded.resize(good.size() + 20, 0xEE);  // bytes after the frame are not summed
  // 300 bytes of 255 add up to 76500, which leaves 10964 (0x2AD4) after the wrap.
  auto sumWraps = LongFrame("b N", std::vector<std::uint8_t>(300, 0xFF));
  // Each refused row breaks one rule. Byte 7 is the third payload byte: 9 in place of 3 makes the
  // sum 512 against the 506 in the head. The frame without its last byte announces 10 bytes and
  // has 9. A length of 4 is less than the head alone.
  const Case cases[] = {
      {"good", good, "b 196", true},
      {"other command", good, "b 197", false},
      {"sum differs", with(4, static_cast<std::uint8_t>(good[4] + 1)), "b 196", false},
      {"payload byte differs", with(7, 9), "b 196", false},
      {"padding after the frame", padded, "b 196", true},
      {"sum modulo 65536", sumWraps, "b N", true},
      {"length beyond what arrived", std::vector<std::uint8_t>(good.begin(), good.end() - 1), "b 196", false},
      {"length below the head", with(1, 4), "b 196", false},
      {"fewer than five bytes", {0, 5, 0x7C, 0}, "b 196", false},
  };
  for (const Case& c : cases) EXPECT_EQ(CheckLongFrame(c.frame, c.command), c.ok) << c.what;
}

TEST(Pullvrn2Frames, ShortFrameChecksAndDataLengths) {
  // The short frame has a head of three bytes: the length in one byte, the command's XOR, and the
  // XOR of the payload in place of a sum. Here that is 8, 0x77 and 31.
  std::vector<std::uint8_t> f = {8, 0x77, 0, 1, 2, 4, 8, 16};
  f[2] = 1 ^ 2 ^ 4 ^ 8 ^ 16;
  EXPECT_TRUE(CheckShortFrame(f, "w"));
  EXPECT_FALSE(CheckShortFrame(f, "x"));
  auto bad = f;
  bad[2] ^= 1;
  EXPECT_FALSE(CheckShortFrame(bad, "w"));
  auto longer = f;
  // The length now claims one byte more than the frame holds, so the check must refuse it before
  // it reads that far.
  longer[0] = 9;
  EXPECT_FALSE(CheckShortFrame(longer, "w"));

  // Data length (bytes 5, 6) must fit the frame and the limit.
  auto block = LongFrame("b N", {0x01, 0x80});
  // The payload's first two bytes, 0x01 and 0x80, announce 384 bytes of data. The frame grows to 5
  // + 2 + 384 = 391 bytes, and its length in bytes 0 and 1 is written anew because LongFrame set
  // it for a payload of two bytes.
  block.resize(5 + 2 + 384);
  block[1] = static_cast<std::uint8_t>(block.size());
  block[0] = static_cast<std::uint8_t>(block.size() >> 8);
  EXPECT_EQ(FrameDataLength(block, 384), 384);
  // The frame holds its 384 bytes, so only the limit of 383 can refuse it. In the last check it is
  // the other way round: 385 is well under 2035, but one more than the frame has.
  EXPECT_EQ(FrameDataLength(block, 383), -1);
  block[6] = 0x81;  // 385 bytes: more than the frame holds
  EXPECT_EQ(FrameDataLength(block, 2035), -1);
}

TEST(Pullvrn2Records, RecordDecodingDurationsAndMinutes) {
  // A record is six bytes of start (year, month, day, hour, minute, second), six of end, then the
  // label from byte 12. This log runs from 31 December 2009 23:50:00 to 1 January 2010 00:20:30,
  // so every field but the second rolls over.
  std::uint8_t raw[kRecordSize] = {9, 12, 31, 23, 50, 0, 10, 1, 1, 0, 20, 30};
  // All 13 bytes are copied, the NUL and the junk behind it too, to show that the label ends at
  // the NUL.
  std::memcpy(raw + 12, "Club Cup\0junk", 13);
  const DirectoryEntry e = DecodeRecord(std::span<const std::uint8_t, kRecordSize>(raw, kRecordSize));
  EXPECT_EQ(e.label, "Club Cup");
  // 365-day years and 30-day months: one year less 11 months less 30 days ...
  EXPECT_EQ(e.duration, 31536000 - 11 * 2592000 - 30 * 86400 - 23 * 3600 - 30 * 60 + 30);
  // The text shows the real 30 minutes, although the duration checked above comes to 347430 s
  // because of its even years and months.
  EXPECT_EQ(EntryText(e), "09-12-31 23:50 (00:30)  Club Cup");
  DirectoryEntry same;
  same.start = same.end = {5, 5, 5, 5, 5, 5};
  EXPECT_EQ(Duration(same.start, same.end), 0);
  // Year 99 overflows 31 bits of seconds: the difference still holds.
  EXPECT_EQ(Duration({99, 1, 1, 0, 0, 0}, {99, 1, 1, 1, 0, 0}), 3600);

  EXPECT_EQ(MinutesSince2000({0, 1, 1, 0, 0, 0}), 0);
  // January and February 2000 have 31 + 29 = 60 days of 1440 minutes.
  EXPECT_EQ(MinutesSince2000({0, 3, 1, 0, 0, 0}), 86400);   // 2000 is a leap year
  EXPECT_EQ(MinutesSince2000({1, 1, 1, 0, 0, 0}), 527040);
  // Year 2000 has 366 days, 527040 minutes. In 2001 February has 28 days, so 59 days make 84960.
  EXPECT_EQ(MinutesSince2000({1, 3, 1, 0, 0, 0}), 527040 + 84960);
  // The five years before 2005 hold two leap years, 2000 and 2004, and three common ones.
  EXPECT_EQ(MinutesSince2000({5, 1, 1, 0, 0, 0}), 2 * 527040 + 3 * 525600);
  EXPECT_EQ(MinutesSince2000({1, 0, 1, 0, 0, 0}), 527040);  // no month 0 to read past
}

// ---- Screen texts ---------------------------------------------------------

TEST(Pullvrn2ScreenText, RowsPaddedAsShown) {
  Identity id;
  // Bytes outside printable ASCII are to come out as one '?' each, so that an instrument's reply
  // cannot send control sequences to the terminal. The '[' after the escape byte is printable and
  // stays.
  id.serial = "A\x1b[";
  id.version = "1.2\x7f\xff";
  const struct {
    // The trailing blanks are a fixed count for each kind of row and do not fill it to a common
    // width: the ErrorText rows end in 31 of them, whatever the length of the message.
    std::string got, want;
  } cases[] = {
      {NoConnectionText(), "No Connection" + std::string(25, ' ') + "\n"},
      {ConnectingText(), "Connecting....." + std::string(25, ' ') + "\n"},
      {IdentityText(id), "740 SN:A?[   Version:1.2??" + std::string(10, ' ') + "\n"},
      {NotA740Text(), "Its not a 740" + std::string(19, ' ') + "\n"},
      {CountText(12), "12 Files Available." + std::string(30, ' ') + "\n"},
      {NoListText(), std::string(37, 'x') + "\n"},
      {EmptyLine(), " " + std::string(52, '-') + "\n"},
      {LogText(), "Transferring Log ....." + std::string(49, ' ') + "\n"},
      {ProgressText(3, 2), "3 of 2 Blocks Transferred" + std::string(36, ' ') + "\n"},
      {SignatureText(), "Transferring Signature ....." + std::string(39, ' ') + "\n"},
      {CompleteText(), "Transfer Complete" + std::string(31, ' ') + "\n"},
      {ErrorText(-1), "Transfer Error: Could not go to high baud rate." + std::string(31, ' ') + "\n"},
      {ErrorText(-2), "Transfer Error: Flight log not available." + std::string(31, ' ') + "\n"},
      {ErrorText(-3), "Transfer Error: Communication problem during transfer." + std::string(31, ' ') + "\n"},
      {ErrorText(-4), "Transfer Error: Could not get signature." + std::string(31, ' ') + "\n"},
      {ErrorText(-5), "Transfer Error: Could not write output file." + std::string(31, ' ') + "\n"},
      {ErrorText(kTransferDeviceGone), "Transfer Error: The serial device is gone." + std::string(31, ' ') + "\n"},
      {RetryText(Retry::BlockNoAnswer, 5, 12, 3, 6), "Block 5 of 12: no answer, try 3 of 6" + std::string(36, ' ') + "\n"},
      {RetryText(Retry::BlockBadReply, 5, 12, 1, 6), "Block 5 of 12: bad reply, repeat 1 of 6" + std::string(36, ' ') + "\n"},
      {RetryText(Retry::SignatureNoAnswer, 0, 0, 2, 3), "Signature: no good reply, try 2 of 3" + std::string(36, ' ') + "\n"},
      {RetryText(Retry::SpeedChange, 0, 0, 2, 11), "Speed change: no answer, try 2 of 11" + std::string(36, ' ') + "\n"},
      {NoOverwriteText(), "Can't overwrite existing file (Use -o switch to overwrite files)\n"},
      {NameTooLongText(), "Given file name is too long to add IGC mandated information.\n"},
      {CannotOpenText("\\X\\A.IGC"), "Can't open \\X\\A.IGC for writing." + std::string(34, ' ') + "\n"},
      {CannotOpenText("\\X\\A.IGC", true),
       "Can't open \\X\\A.IGC for writing: in use by another program." + std::string(34, ' ') + "\n"},
      {InstructionText(0), "Use Up and Down keys to select a file.\n"},
      {InstructionText(1), "Press Enter to transfer the selected file.\n"},
      {InstructionText(2), "Press Escape to exit.\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want);

  DirectoryEntry e;
  e.start = {3, 10, 7, 9, 5, 0};
  e.end = {3, 10, 7, 11, 45, 0};
  e.label = "Ridge\x1b[2J";
  // The selected row starts with '>' and the other with a blank, so the columns stay in line.
  // Without a file name the "exists as" part is left out. The 02:40 comes from start and end, as
  // e.duration is not set here.
  EXPECT_EQ(ListLine(true, e, "3A7QABC1.IGC"),
            ">03-10-07 09:05 (02:40)  Ridge?[2J exists as 3A7QABC1.IGC" + std::string(31, ' ') + "\n");
  EXPECT_EQ(ListLine(false, e, ""), " 03-10-07 09:05 (02:40)  Ridge?[2J" + std::string(31, ' ') + "\n");
}

TEST(Pullvrn2ScreenText, ListWindowAndSelection) {
  // With the selection at 10 the rows show entries 3 to 10.
  EXPECT_EQ(FirstShown(10), 3);
  // The list has eight rows, so it starts to scroll at selection 8: the first entry shown is the
  // selection less 7, but not below 0.
  EXPECT_EQ(FirstShown(7), 0);
  EXPECT_EQ(FirstShown(8), 1);
  // A selection past the end moves to the last entry, here 3 of four. A count of -1 leaves the
  // selection as it is.
  EXPECT_EQ(ClampSelection(10, 4), 3);
  EXPECT_EQ(ClampSelection(2, 4), 2);
  EXPECT_EQ(ClampSelection(5, -1), 5);
}

// ---- Output file ----------------------------------------------------------

TEST(Pullvrn2OutputFile, CommitReplacesOnlyWhenComplete) {
  testsupport::TempDir dir;
  const std::string final = dir / "A.IGC";
  testsupport::WriteFile(final, "earlier");
  {
    // The inner block ends without a Commit, so the destructor has to discard what was written.
    OutputFile f;
    ASSERT_TRUE(f.Create(final));
    f.Write("new");
    const auto names = testsupport::ListDir(dir.path());
    // While the transfer is open the folder holds the temporary file and the earlier A.IGC side by
    // side. The next check takes the temporary one as names[0], since '.' sorts before 'A'.
    ASSERT_EQ(names.size(), 2u);
    EXPECT_EQ(names[0].substr(0, 7), ".A.IGC.");  // hidden: no name search finds it
  }  // given up: removed, the earlier file untouched
  EXPECT_EQ(testsupport::ListDir(dir.path()), std::vector<std::string>{"A.IGC"});
  EXPECT_EQ(testsupport::ReadFile(final), "earlier");

  OutputFile f;
  ASSERT_TRUE(f.Create(final));
  f.Write("new data");
  EXPECT_TRUE(f.Commit());
  EXPECT_EQ(testsupport::ReadFile(final), "new data");
  EXPECT_EQ(testsupport::ListDir(dir.path()), std::vector<std::string>{"A.IGC"});

  // Something other than a regular file at the final name is left alone.
  ASSERT_EQ(::mkfifo((dir / "B.IGC").c_str(), 0600), 0);
  OutputFile g;
  // The refusal comes from Create, before any data is fetched, and the listing below shows that no
  // temporary file stays behind.
  EXPECT_FALSE(g.Create(dir / "B.IGC"));
  EXPECT_EQ(testsupport::ListDir(dir.path()), (std::vector<std::string>{"A.IGC", "B.IGC"}));
}

TEST(Pullvrn2OutputFile, DiskThatTakesTooLittleIsAFailureAndLeavesNothing) {
  testsupport::TempDir dir;
  const std::string final = dir / "C.IGC";
  testsupport::WriteFile(final, "earlier");
  // In a child whose files may not grow past 100 bytes.
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    // With SIGXFSZ ignored, a write past the limit fails with an error instead of killing the
    // process. The limit is set in the child alone, so the test program can still write its own
    // files.
    rlimit limit{100, 100};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    OutputFile f;
    // Exit code 2 says that the file could not be created at all, 1 that the short file was
    // committed, and 0 that Commit refused it. _exit runs no destructors, so the child cannot
    // clean up the folder the parent still needs.
    if (!f.Create(final)) ::_exit(2);
    const std::string block(4096, 'x');
    // The result of the write is not looked at here: a failed write has to be remembered until
    // Commit, which reports it.
    f.Write(block);
    ::_exit(f.Commit() ? 1 : 0);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  // A child ended by a signal has no exit code to compare, so this is checked first.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "a short file was committed";
  EXPECT_EQ(testsupport::ReadFile(final), "earlier");
  // The child left through _exit and f's destructor did not run, so the temporary file must have
  // been removed by the time Commit returned.
  EXPECT_EQ(testsupport::ListDir(dir.path()), std::vector<std::string>{"C.IGC"});
}


// -p: the COM numbers 1 to 255, and the serial library's port for each.
TEST(Pullvrn2CommandLine, PortNumbers) {
  struct Case {
    std::string arg;
    int com;    // 0: refused
    int index;  // the library's port
  };
  // COM1 to COM4 have the index one below their number, and higher numbers use index 0. Leading
  // zeros, a sign, a blank or trailing letters are refused, not skipped.
  const Case cases[] = {{"-p1", 1, 0}, {"-p4", 4, 3},     {"-p5", 5, 0},    {"-p11", 11, 0}, {"-p255", 255, 0},
                        {"-p0", 0, 0}, {"-p256", 0, 0},   {"-p999", 0, 0},  {"-p1000", 0, 0}, {"-p011", 0, 0},
                        {"-p", 0, 0},  {"-p-1", 0, 0},    {"-p 5", 0, 0},   {"-p5x", 0, 0}};
  for (const Case& c : cases) {
    const CommandLine cl = ParseCommandLine({c.arg});
    if (c.com == 0) {
      EXPECT_EQ(cl.action, CommandLine::Action::Error) << c.arg;
      // The message repeats what follows -p unchanged, so "-p 5" is reported with its blank.
      EXPECT_EQ(cl.error, "Unknown Port: " + c.arg.substr(2) + "\n\n");
      continue;
    }
    EXPECT_EQ(cl.action, CommandLine::Action::Run) << c.arg;
    EXPECT_EQ(cl.settings.comNumber, c.com) << c.arg;
    EXPECT_EQ(cl.settings.portIndex, c.index) << c.arg;
    EXPECT_EQ(cl.settings.com, "COM" + std::to_string(c.com) + ":") << c.arg;
    // rfind from position 0 finds a match only at the start, so this tests how the line begins and
    // leaves the rest of it open.
    EXPECT_EQ(PortLine(cl.settings).rfind("Using COM" + std::to_string(c.com) + ":   ", 0), 0u) << c.arg;
  }
}
}  // namespace

// The block that ends a log must leave its text ending with a line feed.
TEST(Pullvrn2Transfer, TheLastBlockEndsTheTextWithAWholeLine) {
  // The field before is the byte ahead of the data and counts only when the data is empty: '\n'
  // with nothing after it is whole, 0 or '\r' is not. Otherwise the last byte of the data decides,
  // so 'x' followed by "\n" is whole and '\n' followed by "B1134292" is not. A carriage return
  // alone does not end a line.
  const struct {
    std::uint8_t before;
    std::string data;
    bool whole;
  } cases[] = {
      {0, "G1234\r\n", true}, {'x', "\n", true}, {'\n', "", true},  {0, "", false},
      {'\n', "B1134292", false}, {'\r', "", false}, {0, "G1234\r", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.data);
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(c.data.data());
    EXPECT_EQ(EndsWithWholeLine(c.before, {bytes, c.data.size()}), c.whole);
  }
}
