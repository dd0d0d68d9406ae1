// The log's file side: creating "Log.txt" anew with its byte-order mark and appending one built
// line in UTF-8. The file is opened and closed for every entry; a file that cannot be opened
// loses the entry silently, so a log that cannot be written never stops the program.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <string>

#include "library/core/log.h"
#include "library/core/memory.h"
#include "library/core/stubs_text.h"

namespace ZeRad {

using namespace pending;

namespace {

// Stand-in for the file stand-in's path mapping until it lands: '\' separates folders.
std::string NativePath(const char16_t* path) {
  std::string utf8;
  Utf16ToUtf8(path, &utf8);
  for (char& c : utf8) {
    if (c == '\\') c = '/';
  }
  return utf8;
}

void WriteAll(int fd, const char* data, size_t n) {
  while (n > 0) {
    const ssize_t w = write(fd, data, n);
    if (w <= 0) return;
    data += w;
    n -= static_cast<size_t>(w);
  }
}

}  // namespace

int Log_CreateFile(const char16_t* path) {
  const std::string native = NativePath(path);
  unlink(native.c_str());
  const int fd = open(native.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) return 0;
  WriteAll(fd, "\xEF\xBB\xBF", 3);
  close(fd);
  return 0;
}

int Log_AppendToFile(const char16_t* path, const char16_t* text) {
  const std::string native = NativePath(path);
  const int fd = open(native.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return 0;
  std::string utf8;
  Utf16ToUtf8(text, &utf8);
  WriteAll(fd, utf8.data(), utf8.size());
  close(fd);
  return 0;
}

}  // namespace ZeRad
