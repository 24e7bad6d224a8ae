// Starting a companion program on Win32: CreateProcessW, waited for.
//
// The companion is looked for beside the running executable, then in the
// absolute folders of PATH; a name without an extension is looked for as
// NAME.EXE. The current directory is not searched (as on POSIX; Windows
// itself would look there first).
//
// The child runs in a job object of its own that ends it when the job's
// last handle closes (JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE): the job's
// handle is this program's, so the child is ended whenever this program
// ends, even when it is terminated from outside; the emergency exit
// terminates the job at once (EndChildAtOnce()).
#include "platform/process.h"

#include <windows.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>

#include "platform/console.h"
#include "platform/program.h"
#include "child.h"
#include "text.h"

namespace platform {
namespace {

using win32::ErrnoFor;
using win32::HostWide;
using win32::Narrow;
using win32::Wide;

bool HasDirectory(const std::string& name) { return name.find_first_of("\\/:") != std::string::npos; }

bool IsRegularFile(const std::string& path) {
  const DWORD a = ::GetFileAttributesW(HostWide(path).c_str());
  return a != INVALID_FILE_ATTRIBUTES && !(a & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE));
}

std::string Join(const std::string& dir, const std::string& name) {
  if (dir.empty()) return name;
  const char last = dir.back();
  return last == '\\' || last == '/' ? dir + name : dir + "\\" + name;
}

bool IsAbsolute(const std::string& dir) {
  return (dir.size() >= 3 && dir[1] == ':' && (dir[2] == '\\' || dir[2] == '/')) ||
         (dir.size() >= 2 && (dir[0] == '\\' || dir[0] == '/') && (dir[1] == '\\' || dir[1] == '/'));
}

// The name as it is looked for: NAME.EXE when it has no extension.
std::string WithExtension(const std::string& name) {
  const std::size_t cut = name.find_last_of("\\/:");
  const std::string base = cut == std::string::npos ? name : name.substr(cut + 1);
  return base.find('.') == std::string::npos ? name + ".EXE" : name;
}

// One argument as the run-time library's command-line parser reads it back.
void AppendQuoted(std::wstring& line, const std::wstring& arg) {
  if (!line.empty()) line += L' ';
  if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
    line += arg;
    return;
  }
  line += L'"';
  std::size_t backslashes = 0;
  for (wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    if (c == L'"') line.append(backslashes * 2 + 1, L'\\');
    else line.append(backslashes, L'\\');
    backslashes = 0;
    line += c;
  }
  line.append(backslashes * 2, L'\\');
  line += L'"';
}

std::wstring CommandLine(const std::string& argv0, const std::vector<std::string>& args) {
  std::wstring line;
  AppendQuoted(line, Wide(argv0));
  for (const std::string& a : args) AppendQuoted(line, Wide(a));
  return line;
}

// The running child for the emergency exit: whoever takes a handle out of
// its slot (exchange) owns it from then on.
std::atomic<HANDLE> g_childJob{nullptr};
std::atomic<HANDLE> g_childProcess{nullptr};

// A job that ends what is in it when its last handle closes; nullptr when
// the system makes none.
HANDLE KillOnCloseJob() {
  HANDLE job = ::CreateJobObjectW(nullptr, nullptr);
  if (job == nullptr) return nullptr;
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  if (!::SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits)) {
    ::CloseHandle(job);
    return nullptr;
  }
  return job;
}

// A handle the child gets as its own (a standard handle of ours).
HANDLE Inheritable(DWORD which) {
  HANDLE h = ::GetStdHandle(which);
  if (h != nullptr && h != INVALID_HANDLE_VALUE) ::SetHandleInformation(h, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
  return h;
}

}  // namespace

namespace win32 {

void EndChildAtOnce() {
  HANDLE job = g_childJob.exchange(nullptr);
  HANDLE process = g_childProcess.exchange(nullptr);
  if (process == nullptr && job == nullptr) return;
  // A moment to remove its temporary file; then the whole job goes.
  constexpr DWORD kEndWaitMs = 300;
  if (process != nullptr && ::WaitForSingleObject(process, kEndWaitMs) == WAIT_OBJECT_0) process = nullptr;
  if (job != nullptr) ::TerminateJobObject(job, 1);
  if (process != nullptr) {
    if (job == nullptr) ::TerminateProcess(process, 1);
    ::WaitForSingleObject(process, 1000);
  }
}

}  // namespace win32

std::string ExecutableDirectory() {
  std::wstring buf(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = ::GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
    if (n == 0) return std::string();
    if (n < buf.size()) {
      buf.resize(n);
      break;
    }
    buf.resize(buf.size() * 2);
  }
  const std::string exe = Narrow(buf);
  const std::size_t cut = exe.find_last_of("\\/");
  if (cut == std::string::npos) return std::string();
  return exe.substr(0, cut == 2 && exe[1] == ':' ? cut + 1 : cut);
}

std::string FindCompanion(const std::string& name) {
  if (name.empty()) return std::string();
  const std::string file = WithExtension(name);
  if (HasDirectory(file)) return IsRegularFile(file) ? file : std::string();
  const std::string own = ExecutableDirectory();
  if (!own.empty() && IsRegularFile(Join(own, file))) return Join(own, file);
  // PATH as the system holds it, in UTF-16: its folders may have any name.
  const DWORD size = ::GetEnvironmentVariableW(L"PATH", nullptr, 0);
  if (size == 0) return std::string();
  std::wstring widePath(size, L'\0');
  const DWORD got = ::GetEnvironmentVariableW(L"PATH", widePath.data(), size);
  if (got == 0 || got >= size) return std::string();
  widePath.resize(got);
  const std::string path = Narrow(widePath);
  std::string_view rest = path;
  for (;;) {
    const std::size_t semi = rest.find(';');
    std::string dir(rest.substr(0, semi));
    if (dir.size() >= 2 && dir.front() == '"' && dir.back() == '"') dir = dir.substr(1, dir.size() - 2);
    if (IsAbsolute(dir) && IsRegularFile(Join(dir, file))) return Join(dir, file);
    if (semi == std::string_view::npos) break;
    rest.remove_prefix(semi + 1);
  }
  return std::string();
}

void ExecCompanion(const std::string& name, const std::string& argv0, const std::vector<std::string>& args) {
  // Windows has no exec: the companion runs as a child, and this program
  // ends with its exit code once it has ended, as the companion would.
  ChildResult r = RunCompanion(name, argv0, args);
  if (!r.started) {
    errno = r.error;
    return;
  }
  std::fflush(nullptr);
  // The end of the run: a window made for it stays until a key is pressed.
  if (r.signal == 0) WaitBeforeWindowCloses();
  ::TerminateProcess(::GetCurrentProcess(), static_cast<UINT>(r.signal != 0 ? 128 + r.signal : r.exitCode));
}

ChildResult RunCompanion(const std::string& name, const std::string& argv0, const std::vector<std::string>& args,
                         ChildOutput output) {
  ChildResult result;
  const std::string path = FindCompanion(name);
  if (path.empty()) {
    result.error = ENOENT;
    return result;
  }
  std::wstring line = CommandLine(argv0, args);
  KeyboardEnd();
  std::fflush(nullptr);

  HANDLE relayRead = nullptr, relayWrite = nullptr;
  if (output == ChildOutput::Relayed) {
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    if (!::CreatePipe(&relayRead, &relayWrite, &sa, 0)) {
      result.error = ErrnoFor(::GetLastError());
      return result;
    }
    ::SetHandleInformation(relayRead, HANDLE_FLAG_INHERIT, 0);
  }
  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = Inheritable(STD_INPUT_HANDLE);
  si.hStdOutput = relayWrite != nullptr ? relayWrite : Inheritable(STD_OUTPUT_HANDLE);
  si.hStdError = Inheritable(STD_ERROR_HANDLE);
  PROCESS_INFORMATION pi{};
  // Started suspended, so that it runs only once it is in its job (a job
  // the system refuses leaves it ended by the waits below alone).
  HANDLE job = KillOnCloseJob();
  const BOOL started = ::CreateProcessW(Wide(path).c_str(), line.data(), nullptr, nullptr, TRUE,
                                        job != nullptr ? CREATE_SUSPENDED : 0, nullptr, nullptr, &si, &pi);
  const DWORD startError = started ? 0 : ::GetLastError();
  if (relayWrite != nullptr) ::CloseHandle(relayWrite);
  if (!started) {
    if (relayRead != nullptr) ::CloseHandle(relayRead);
    if (job != nullptr) ::CloseHandle(job);
    result.error = ErrnoFor(startError);
    return result;
  }
  if (job != nullptr) {
    if (!::AssignProcessToJobObject(job, pi.hProcess)) {
      ::CloseHandle(job);
      job = nullptr;
    }
    g_childJob = job;
  }
  g_childProcess = pi.hProcess;
  if (::ResumeThread(pi.hThread) == static_cast<DWORD>(-1) && job != nullptr) ::TerminateJobObject(job, 1);
  ::CloseHandle(pi.hThread);
  // While it runs, what the child writes goes on to our standard output,
  // and a break (Ctrl-C, Ctrl-Break), which reached it too through the
  // console both share, is noted as passed on: a child that has not ended
  // kChildGraceMs later is ended, so none outlives the run. Each wait
  // sleeps up to a slice.
  HANDLE out = ::GetStdHandle(STD_OUTPUT_HANDLE);
  const auto relay = [&] {
    DWORD waiting = 0;
    char buf[4096];
    while (relayRead != nullptr && ::PeekNamedPipe(relayRead, nullptr, 0, nullptr, &waiting, nullptr) &&
           waiting > 0) {
      DWORD got = 0;
      if (!::ReadFile(relayRead, buf, waiting < sizeof buf ? waiting : static_cast<DWORD>(sizeof buf), &got,
                      nullptr) ||
          got == 0)
        break;
      for (DWORD off = 0; off < got;) {
        DWORD wrote = 0;
        if (!::WriteFile(out, buf + off, got - off, &wrote, nullptr) || wrote == 0) break;
        off += wrote;
      }
    }
  };
  constexpr DWORD kSliceMs = 50;
  constexpr int kKilled = 9;  // reported as POSIX reports SIGKILL
  ULONGLONG brokeAt = 0;
  bool killed = false;
  for (;;) {
    const DWORD w = ::WaitForSingleObject(pi.hProcess, kSliceMs);
    relay();
    if (w != WAIT_TIMEOUT) break;
    if (brokeAt == 0 && BreakRequested()) {
      brokeAt = ::GetTickCount64();
      result.passedOn = SIGINT;
    }
    if (brokeAt != 0 && ::GetTickCount64() - brokeAt >= static_cast<ULONGLONG>(kChildGraceMs)) {
      ::TerminateProcess(pi.hProcess, 1);
      ::WaitForSingleObject(pi.hProcess, INFINITE);
      killed = true;
      break;
    }
  }
  relay();
  if (relayRead != nullptr) ::CloseHandle(relayRead);
  DWORD code = 0;
  ::GetExitCodeProcess(pi.hProcess, &code);
  // Handles the emergency exit has taken are its own (the process ends).
  if (HANDLE j = g_childJob.exchange(nullptr)) ::CloseHandle(j);
  if (g_childProcess.exchange(nullptr) != nullptr) ::CloseHandle(pi.hProcess);
  result.started = true;
  // An exception or Ctrl-C that ended the child is reported as a signal.
  if (killed) {
    result.signal = kKilled;
  } else if (code == 0xC000013AUL) {
    result.signal = SIGINT;
  } else if (code >= 0xC0000000UL) {
    result.signal = code == 0xC0000005UL ? SIGSEGV : SIGABRT;
  } else {
    // Codes beyond a byte stay failures (a batch file sees 255).
    result.exitCode = code <= 255 ? static_cast<int>(code) : 255;
  }
  return result;
}

}  // namespace platform
