// manifest_check EXE...: each program carries its application manifest as
// the loader finds it (RT_MANIFEST, id 1) and the manifest asks for long
// paths and UTF-8. Prints one line per program; exit 1 when one lacks it.
#include <windows.h>
#include <shellapi.h>

#include <cstdio>
#include <string>

namespace {

std::string ManifestOf(const wchar_t* exe) {
  HMODULE m = ::LoadLibraryExW(exe, nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
  if (m == nullptr) return std::string();
  std::string text;
  if (HRSRC r = ::FindResourceW(m, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24)); r != nullptr) {
    HGLOBAL g = ::LoadResource(m, r);
    const void* data = g != nullptr ? ::LockResource(g) : nullptr;
    if (data != nullptr) text.assign(static_cast<const char*>(data), ::SizeofResource(m, r));
  }
  ::FreeLibrary(m);
  return text;
}

}  // namespace

int main() {
  int argc = 0;
  LPWSTR* argv = ::CommandLineToArgvW(::GetCommandLineW(), &argc);
  if (argv == nullptr || argc < 2) {
    std::fputs("usage: manifest_check EXE...\n", stderr);
    return 2;
  }
  int failed = 0;
  for (int i = 1; i < argc; ++i) {
    const std::string m = ManifestOf(argv[i]);
    const bool ok = m.find("<longPathAware") != std::string::npos &&
                    m.find(">true</longPathAware>") != std::string::npos &&
                    m.find(">UTF-8</activeCodePage>") != std::string::npos;
    std::printf("%ls: %s\n", argv[i], m.empty() ? "no manifest" : ok ? "manifest with longPathAware and UTF-8"
                                                                      : "manifest without longPathAware or UTF-8");
    if (!ok) failed = 1;
  }
  return failed;
}
