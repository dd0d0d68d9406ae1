// Whole-file writing for the image writers: temporary file beside the target, then rename.
//
// Stand-in until the library's write-only file functions (File_Write_Open and its kin) are on
// main: this writes through POSIX directly.
#include "library/image/image_file_write.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

namespace ZeRad {

std::string ImageFile_PathToUtf8(const char16_t* path) {
  std::string out;
  for (size_t i = 0; path[i] != 0; ++i) {
    uint32_t c = path[i];
    if (c >= 0xD800 && c < 0xDC00 && path[i + 1] >= 0xDC00 && path[i + 1] < 0xE000) {
      c = 0x10000 + ((c - 0xD800) << 10) + (path[i + 1] - 0xDC00);
      ++i;
    }
    if (c == '\\') c = '/';
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

int ImageFile_WriteAll(const char16_t* path, std::span<const uint8_t> bytes) {
  if (path == nullptr || path[0] == 0) return -1;
  const std::string target = ImageFile_PathToUtf8(path);
  std::string temp = target + ".tmpXXXXXX";
  const int fd = mkstemp(temp.data());
  if (fd < 0) return -1;
  size_t done = 0;
  bool ok = true;
  while (done < bytes.size()) {
    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) {
      ok = false;
      break;
    }
    done += static_cast<size_t>(n);
  }
  if (ok) fchmod(fd, 0644);
  if (close(fd) != 0) ok = false;
  if (!ok || std::rename(temp.c_str(), target.c_str()) != 0) {
    unlink(temp.c_str());
    return -1;
  }
  return 0;
}

}  // namespace ZeRad
