// The Win32 side of platform/ on a pilot's PC as it is: names in any
// script (UTF-8 inside, UTF-16 for the system), paths past MAX_PATH, and
// files that another program holds open. Checked under Wine.
#include <gtest/gtest.h>
#include <windows.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/process.h"
#include "platform/textout.h"
#include "run.h"
#include "text.h"

namespace {

using platform::win32::HostWide;
using platform::win32::LongPathForm;
using platform::win32::Narrow;
using platform::win32::Wide;
using testsupport::ListDir;
using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;

// The exact wording that several platform calls are compared with below, so a changed text in the
// library has to be changed here as well.
constexpr const char* kInUse = "in use by another program";

// Asks the system through a wide call, independently of the library's own lookups. The helper
// FileExists uses the narrow call, which goes through the ANSI code page and could miss these
// names.
bool ExistsWide(const std::string& utf8Path) {
  return ::GetFileAttributesW(HostWide(platform::HostPath(utf8Path)).c_str()) != INVALID_FILE_ATTRIBUTES;
}

TEST(Win32Names, TextIsUtf8InsideAndUtf16ForTheSystem) {
  // The bytes are spelled in hex so that the source file's encoding plays no part. C3 BC gives
  // U+00FC and E9 A3 9E gives U+98DE: 12 bytes become 7 UTF-16 units.
  EXPECT_EQ(Wide("\xC3\xBC\xE9\xA3\x9E\xE8\xA1\x8C.IGC"), std::wstring(L"\u00FC\u98DE\u884C.IGC"));
  EXPECT_EQ(Narrow(L"\u0410\u043D\u0434\u0440\u0435\u0439"), "\xD0\x90\xD0\xBD\xD0\xB4\xD1\x80\xD0\xB5\xD0\xB9");
  EXPECT_EQ(Narrow(Wide("A.ZOR")), "A.ZOR");
}

TEST(Win32Names, FilesOfAnyNameAreWrittenFoundReadAndRenamed) {
  TempDir dir;
  const std::string igc = "\xC3\xBC\xE9\xA3\x9E\xE8\xA1\x8C.IGC";  // ü飞行.IGC
  const std::string zor = "\xD0\x90\xD0\xBD\xD0\xB4\xD1\x80\xD0\xB5\xD0\xB9.ZOR";  // Андрей.ZOR
  std::string reason;
  platform::ReplacementFile file;
  ASSERT_TRUE(file.Create(dir / igc, reason)) << reason;
  file.Write("fix", 3);
  ASSERT_TRUE(file.Commit(reason)) << reason;
  // The system has the name itself, not "?" for what a code page lacks.
  EXPECT_TRUE(ExistsWide(dir / igc));
  // FindFiles gives bare names without the folder, so the result is compared with igc and not with
  // dir / igc.
  EXPECT_EQ(platform::FindFiles(dir / "*.IGC"), std::vector<std::string>{igc});
  std::FILE* in = platform::OpenFile(dir / igc, "rb");
  ASSERT_NE(in, nullptr);
  char buf[8] = {};
  EXPECT_EQ(std::fread(buf, 1, sizeof buf, in), 3u);
  std::fclose(in);
  EXPECT_EQ(platform::FileSize(dir / igc), 3);
  ASSERT_TRUE(platform::RenameFile(dir / igc, dir / zor, reason)) << reason;
  // One name in the list shows both halves of the rename: the new name is there and the old one is
  // gone.
  EXPECT_EQ(platform::FindFiles(dir / "*"), std::vector<std::string>{zor});
  EXPECT_EQ(platform::StatPath(dir / zor), platform::PathType::File);
  EXPECT_TRUE(platform::RemoveFile(dir / zor));
  EXPECT_TRUE(ListDir(dir.path()).empty());
}

TEST(Win32Names, AFileOfAnyNameIsCutShort) {
  TempDir dir;
  const std::string name = dir / "\xE9\xA3\x9E.TMP";  // 飞.TMP, as PULL-VRN keeps a log cut to its last good area
  platform::ReplacementFile file;
  std::string reason;
  ASSERT_TRUE(file.Create(name, reason)) << reason;
  file.Write("abcdef", 6);
  ASSERT_TRUE(file.Commit(reason)) << reason;
  ASSERT_TRUE(platform::TruncateFile(name, 3));
  EXPECT_EQ(platform::FileSize(name), 3);
  // A missing file is an error and is not created. errno has to be read straight after the call,
  // before another one can change it.
  EXPECT_FALSE(platform::TruncateFile(dir / "NONE.TMP", 0));
  EXPECT_EQ(errno, ENOENT);
  EXPECT_FALSE(platform::TruncateFile(dir / "NUL", 0));
}

// The command line as Explorer or a prompt gives it, in UTF-16; the
// helper's ANSI code page has no Chinese or Cyrillic letters.
TEST(Win32Names, TheCommandLineIsReadAsUtf16) {
  TempDir dir;
  const std::string out = platform::HostPath(dir / "ARGS.TXT");
  // The first word only fills the program-name slot, as the program itself is passed separately.
  // The output path comes next, quoted because a temporary folder may have blanks in it. The
  // string must be writable: CreateProcessW may change its command-line buffer.
  std::wstring line = L"args_helper \"" + Wide(out) +
                      L"\" A.ZOR -n\u00FC\u98DE\u884C.IGC \"C:\\Users\\\u0410\u043D\u0434\u0440\u0435\u0439\\Fl\u00FCge\"";
  const std::wstring exe = Wide(platform::HostPath(platform::ExecutableDirectory() + "\\args_helper.EXE"));
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  ASSERT_TRUE(::CreateProcessW(exe.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));
  ::WaitForSingleObject(pi.hProcess, 30000);
  // A value that is not success, in case the exit code cannot be read. A helper still running
  // after the 30 seconds gives STILL_ACTIVE (259), which fails the check for 0 too.
  DWORD code = 99;
  ::GetExitCodeProcess(pi.hProcess, &code);
  ::CloseHandle(pi.hThread);
  ::CloseHandle(pi.hProcess);
  // Checked only after both handles are closed, since a failed ASSERT returns from the test at
  // once.
  ASSERT_EQ(code, 0u);
  // One argument per line, without the quotes and without the output path. A hex escape runs on
  // over every hex digit that follows: "\xBCge" ends before the "g", but a letter from a to f
  // there would be swallowed.
  EXPECT_EQ(ReadFile(dir / "ARGS.TXT"),
            "A.ZOR\n-n\xC3\xBC\xE9\xA3\x9E\xE8\xA1\x8C.IGC\nC:\\Users\\\xD0\x90\xD0\xBD\xD0\xB4\xD1\x80\xD0\xB5\xD0\xB9\\Fl\xC3\xBCge\n");
}

TEST(Win32Names, SuperscriptDigitsMakeDeviceNamesInUtf8) {
  // C2 B9, C2 B2 and C2 B3 are the superscripts 1, 2 and 3. Neither lower case nor an extension
  // stops the name from being a device.
  for (const char* name : {"COM\xC2\xB9", "lpt\xC2\xB2.txt", "COM\xC2\xB3.IGC"})
    EXPECT_TRUE(platform::win32::IsDeviceName(name)) << name;
  // Near misses: another letter in place of the digit, a character after the digit, two digits,
  // and a digit with no COM or LPT before it.
  for (const char* name : {"COM\xC3\xBC.IGC", "COM\xC2\xB9X", "COM10", "\xC2\xB9"})
    EXPECT_FALSE(platform::win32::IsDeviceName(name)) << name;
}

TEST(Win32LongPaths, FullPathsTakeTheExtendedForm) {
  struct Case {
    const wchar_t* full;
    const wchar_t* form;
  };
  const Case cases[] = {
      {L"C:\\Users\\A\\B.IGC", L"\\\\?\\C:\\Users\\A\\B.IGC"},
      {L"C:/Users/A/B.IGC", L"\\\\?\\C:\\Users\\A\\B.IGC"},  // the extended form takes "\" only
      {L"\\\\SERVER\\SHARE\\B.IGC", L"\\\\?\\UNC\\SERVER\\SHARE\\B.IGC"},
      {L"\\\\?\\C:\\B.IGC", L"\\\\?\\C:\\B.IGC"},            // already in that form
      {L"\\\\.\\COM1", L"\\\\.\\COM1"},                      // the device namespace
      {L"LOGS\\B.IGC", L"LOGS\\B.IGC"},                      // not full: as it stands
      {L"\\LOGS\\B.IGC", L"\\LOGS\\B.IGC"},
  };
  for (const Case& c : cases) EXPECT_EQ(LongPathForm(c.full), c.form);
  // Short paths are left as they are; long ones become full and extended.
  EXPECT_EQ(HostWide("LOGS\\B.IGC"), L"LOGS\\B.IGC");
  // 309 characters, past MAX_PATH (260), although it would fold to a short path. The system does
  // not resolve ".." or "/" behind the extended prefix, so both must be gone before the prefix is
  // added.
  const std::string deep = std::string(300, 'd') + "\\..\\B.IGC";
  const std::wstring form = HostWide(deep);
  EXPECT_EQ(form.rfind(L"\\\\?\\", 0), 0u);
  EXPECT_EQ(form.find(L".."), std::wstring::npos);
  EXPECT_EQ(form.find(L'/'), std::wstring::npos);
}

TEST(Win32LongPaths, FilesPastMaxPathAreWrittenFoundAndReplaced) {
  TempDir dir;
  std::string deep = dir.path();
  for (int i = 0; i < 8; ++i) {
    deep += "/Flights-of-the-club-season-" + std::to_string(i);
    // One level at a time, because CreateDirectoryW makes only the last folder of a path.
    ASSERT_TRUE(::CreateDirectoryW(HostWide(platform::HostPath(deep)).c_str(), nullptr)) << deep;
  }
  const std::string path = deep + "/4AVQ13J1.IGC";
  // Eight levels of 29 characters and 13 for the file name make 245, so the temporary folder has
  // to add at least 16. Without this check the test could pass on a path that is not long at all.
  ASSERT_GT(path.size(), static_cast<std::size_t>(MAX_PATH));
  std::string reason;
  // The first round creates the file and the second replaces it. The size of 6 expected below is
  // that of "second"; "first" would give 5.
  for (const char* text : {"first", "second"}) {
    platform::ReplacementFile file;
    ASSERT_TRUE(file.Create(path, reason)) << reason;
    file.Write(text, std::strlen(text));
    ASSERT_TRUE(file.Commit(reason)) << reason;
  }
  EXPECT_EQ(platform::FindFiles(deep + "/*.IGC"), std::vector<std::string>{"4AVQ13J1.IGC"});
  EXPECT_EQ(platform::FileSize(path), 6);
  std::FILE* fresh = platform::CreateFreshFile(deep + "/4AVQ13J1.TMP", reason);
  ASSERT_NE(fresh, nullptr) << reason;
  std::fclose(fresh);
  ASSERT_TRUE(platform::RenameFile(deep + "/4AVQ13J1.TMP", deep + "/4AVQ13J1.ZOR", reason)) << reason;
  EXPECT_EQ(platform::StatPath(deep + "/4AVQ13J1.ZOR"), platform::PathType::File);
  EXPECT_TRUE(platform::RemoveFile(deep + "/4AVQ13J1.ZOR"));
  EXPECT_TRUE(platform::RemoveFile(path));
  // TempDir removes what is left with the narrow calls: the folders go here.
  for (; deep.size() > dir.path().size(); deep.erase(deep.rfind('/')))
    ::RemoveDirectoryW(HostWide(platform::HostPath(deep)).c_str());
}

// A file held open by another program, as a viewer holds it: no sharing.
class Held {
 public:
  // A constructor cannot use ASSERT, so a failed open is only kept as an invalid handle; callers
  // check Holds() before relying on the lock. The path gets no extended form here, so it has to be
  // a short one.
  explicit Held(const std::string& path)
      : h_(::CreateFileW(Wide(platform::HostPath(path)).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr)) {}
  ~Held() { Release(); }
  // A copy would close the same handle a second time.
  Held(const Held&) = delete;
  Held& operator=(const Held&) = delete;
  bool Holds() const { return h_ != INVALID_HANDLE_VALUE; }
  // May be called more than once: the handle is marked invalid after closing, so the destructor
  // does nothing after an early release.
  void Release() {
    if (h_ != INVALID_HANDLE_VALUE) ::CloseHandle(h_);
    h_ = INVALID_HANDLE_VALUE;
  }

 private:
  HANDLE h_;
};

TEST(Win32InUse, AHeldFileIsNamedAsInUseAndLeftAsItWas) {
  TempDir dir;
  const std::string target = dir / "4AVQ13J1.IGC";
  WriteFile(target, "earlier");
  WriteFile(dir / "NEW.TMP", "new");
  Held held(target);
  ASSERT_TRUE(held.Holds());

  platform::OpenFailure why;
  EXPECT_EQ(platform::OpenFile(target, "rb", &why), nullptr);
  EXPECT_TRUE(why.inUse);
  EXPECT_FALSE(why.notRegular);
  EXPECT_EQ(why.reason, kInUse);
  std::string reason;
  EXPECT_FALSE(platform::CheckReplaceable(target, reason));
  EXPECT_EQ(reason, kInUse);
  // Emptied before each call, so that the text left by the call before cannot satisfy the next
  // check.
  reason.clear();
  platform::ReplacementFile file;
  EXPECT_FALSE(file.Create(target, reason)) << "said before anything is written";
  EXPECT_EQ(reason, kInUse);
  reason.clear();
  EXPECT_FALSE(platform::RenameFile(dir / "NEW.TMP", target, reason));
  EXPECT_EQ(reason, kInUse);
  reason.clear();
  EXPECT_EQ(platform::CreateFreshFile(target, reason), nullptr);
  EXPECT_EQ(reason, kInUse);
  // The hold shares nothing, not even reading, so the contents can be compared only once it is
  // gone.
  held.Release();
  EXPECT_EQ(ReadFile(target), "earlier");
  // NEW.TMP is still there after the refused rename, and the refused Create left no temporary
  // file.
  EXPECT_EQ(ListDir(dir.path()), (std::vector<std::string>{"4AVQ13J1.IGC", "NEW.TMP"}));

  // Free again: replaceable, and nothing there is replaceable too.
  reason.clear();
  EXPECT_TRUE(platform::CheckReplaceable(target, reason)) << reason;
  EXPECT_TRUE(platform::CheckReplaceable(dir / "NONE.ZOR", reason)) << reason;
  // The check itself must not empty or change the file it asks about.
  EXPECT_EQ(ReadFile(target), "earlier");
}

TEST(Win32InUse, ReasonsOfTheSystemsErrors) {
  EXPECT_EQ(platform::win32::ReasonFor(ERROR_SHARING_VIOLATION), kInUse);
  EXPECT_EQ(platform::win32::ReasonFor(ERROR_LOCK_VIOLATION), kInUse);
  // Access denied keeps the run-time library's own text and is not reported as a file in use.
  EXPECT_EQ(platform::win32::ReasonFor(ERROR_ACCESS_DENIED), std::strerror(EACCES));
  EXPECT_EQ(platform::win32::ReasonFor(ERROR_FILE_NOT_FOUND), std::strerror(ENOENT));
}

TEST(Win32Text, RedirectedTextKeepsItsBytes) {
  // tmpfile opens in binary mode, so "\n" is not turned into CR LF and the bytes can be compared
  // exactly.
  std::FILE* f = std::tmpfile();
  ASSERT_NE(f, nullptr);
  const std::string text = "  Translating: \xC3\xBC.ZOR\n";
  platform::WriteText(f, text);
  platform::PrintText(f, "%s|%d", "\xE9\xA3\x9E", 7);
  // A stream open for both needs a reposition between writing and reading; this also goes back to
  // the start.
  std::rewind(f);
  char buf[64] = {};
  const std::size_t n = std::fread(buf, 1, sizeof buf, f);
  std::fclose(f);
  // Built from the count read, as fread adds no NUL. The 27 bytes expected fit in the buffer with
  // room to show extra ones.
  EXPECT_EQ(std::string(buf, n), text + "\xE9\xA3\x9E|7");
}

}  // namespace
