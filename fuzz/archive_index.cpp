// Fuzz target: a whole archive image from outside, opened in memory (header, stored index,
// index walk), then every file it lists read through archived-file streams and a find run.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "library/core/char_code.h"
#include "library/files/archive_open.h"
#include "library/files/archive_stream.h"

namespace {

using namespace ZeRad;

// Lists one folder completely, then reads its files and calls itself for its subfolders. `folder`
// is empty for the root or ends in a backslash, because names are appended to it directly.
void ReadFolder(ARCHIVE_STATE* state, const std::string& folder, int depth) {
  // The root is depth 0, so nine levels (0 to 8) are walked and a folder that contains itself
  // cannot recurse forever.
  if (depth > 8) return;
  FILEINFO info;
  ARCHIVE_FIND* find = Archive_FindFirst(state, (folder + "*").c_str(), &info);
  if (find == nullptr) return;
  std::vector<FILEINFO> entries{info};
  while (entries.size() < 64 && Archive_FindNext(find, &info) == 0) {
    entries.push_back(info);
    ++find->Position;
  }
  // Freed before the entries are visited, so nested calls never hold more than one find open.
  Archive_FindFree(find);
  for (const auto& entry : entries) {
    char name[1024];
    CharCode_ConvertString(entry.name, -1, CHARCODE_UTF16LE, name, sizeof name, state->CodePage);
    // Following these would walk the same folders again until the depth limit.
    if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
    const std::string path = folder + name;
    if (entry.isDirectory) {
      ReadFolder(state, path + "\\", depth + 1);
      continue;
    }
    ARCHIVE_FILE_STREAM stream;
    if (Archive_Stream_Initialize(&stream, state, path.c_str(), 0) != 0) continue;
    uint8_t buffer[4096];
    while (Archive_Stream_Read(&stream, buffer, sizeof buffer) > 0) {
    }
    Archive_Stream_Seek(&stream, -7, 2);
    Archive_Stream_Read(&stream, buffer, 16);
    Archive_Stream_Terminate(&stream);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The input is const, so the archive is opened on a copy, which outlives the close below.
  std::vector<uint8_t> image(data, data + size);
  ARCHIVE_STATE state;
  Archive_ClearState(&state);
  if (Archive_OpenFromMemory(&state, image.data(), image.size(), nullptr, nullptr) != 0) return 0;
  ReadFolder(&state, "", 0);
  uint64_t entry;
  // Looks a fixed path up directly, whether or not the walk met it.
  Archive_FindFileEntry(&state, "BASICDATA\\GAME.DAT", &entry, nullptr);
  Archive_Close(&state);
  return 0;
}
