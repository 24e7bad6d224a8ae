// DOS text files (CR LF line ends) on top of OpenFile(), the same on every host.
#include <cstdio>

#include "platform/files.h"

namespace platform {

TextFile::~TextFile() { Close(); }

bool TextFile::Create(std::string_view dosPath) {
  Close();
  failed_ = false;
  file_ = OpenFile(dosPath, "wb");
  // A file that could not be created makes Close() report the failure.
  failed_ = file_ == nullptr;
  return file_ != nullptr;
}

void TextFile::Write(std::string_view text) {
  if (!file_) {
    if (!text.empty()) failed_ = true;
    return;
  }
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t nl = text.find('\n', start);
    std::size_t end = nl == std::string_view::npos ? text.size() : nl;
    if (end > start && std::fwrite(text.data() + start, 1, end - start, file_) != end - start)
      failed_ = true;
    if (nl == std::string_view::npos) break;
    if (std::fwrite("\r\n", 1, 2, file_) != 2) failed_ = true;
    start = nl + 1;
  }
}

bool TextFile::Close() {
  if (!file_) return !failed_;
  if (std::fclose(file_) != 0) failed_ = true;
  file_ = nullptr;
  return !failed_;
}

}  // namespace platform
