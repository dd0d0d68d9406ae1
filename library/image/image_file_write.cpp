// Whole-file writing for the image writers through the library's write-only files, which write
// beside the target and rename over it only when every write succeeded.
#include "library/image/image_file_write.h"

#include "library/core/char_code.h"
#include "library/files/file_access.h"

namespace ZeRad {

// Each code point is put together first and then written as one to four bytes, so a surrogate pair
// becomes one four-byte sequence.
std::string ImageFile_PathToUtf8(const char16_t* path) {
  std::string out;
  for (size_t i = 0; path[i] != 0; ++i) {
    uint32_t c = path[i];
    // D83D DE00 gives 10000 + (3D << 10) + 200 = 1F600 in hex. Looking one unit ahead stays inside
    // the string, because the closing zero fails the range test.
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

// The result is either the caller's own wide path, with out untouched, or out itself, so it must
// not outlive whichever one it points to.
const char16_t* ImageFile_ChoosePath(const char16_t* widePath, const char* narrowPath,
                                     char16_t (&out)[512]) {
  if (widePath != nullptr) return widePath;
  if (narrowPath == nullptr) return nullptr;
  EnsureDefaultCharCodes();
  const CharCodeId narrow = GetNarrowCharCode();
  const CharCodeId wide = GetWideCharCode();
  // This call has no buffer and only measures, so a name too long for out is refused before
  // anything is written to it.
  const int needed = CharCode_ConvertString(narrowPath, -1, narrow, nullptr, 0, wide);
  if (needed <= 0 || needed > static_cast<int>(sizeof(out))) return nullptr;
  if (CharCode_ConvertString(narrowPath, -1, narrow, out, sizeof(out), wide) <= 0) return nullptr;
  return out;
}

int ImageFile_WriteAll(const char16_t* path, std::span<const uint8_t> bytes) {
  if (path == nullptr || path[0] == 0) return -1;
  WRITEONLY_FILE* file = File_Write_Open(path);
  if (file == nullptr) return -1;
  // With no bytes the write is skipped, but the file is still opened and closed.
  const int wrote = bytes.empty() ? 0 : File_Write_Data(file, bytes.data(), bytes.size(), nullptr);
  // Close renames the file over its target only when every write succeeded.
  const int closed = File_Write_Close(file);
  return wrote == 0 && closed == 0 ? 0 : -1;
}

}  // namespace ZeRad
