// The registration of the game's font files and its removal at the exit and the restart.
#include "engine/core/private_fonts.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/globals.h"
#include "platform/win32/file_api.h"
#include "platform/win32/gdi32_font.h"
#include "platform/win32/text_utf.h"

namespace {

// The file names in a folder whose extension is the given one (any letter case, as the folder
// patterns match on Windows), in name order so that the registration order does not depend on
// the file system.
std::vector<std::string> FontFilesIn(const std::string& folder, std::string_view extension) {
  std::vector<std::string> names;
  std::error_code ec;
  // The folder in any letter case, as the game's file system finds it ("data" for "Data/").
  const std::string onDisk = folder.empty() ? "." : Win32File_ResolvePath(folder);
  for (const auto& entry : std::filesystem::directory_iterator(onDisk, ec)) {
    const std::string name = entry.path().filename().string();
    if (!entry.is_regular_file(ec) || name.size() <= extension.size()) continue;
    const std::string_view tail = std::string_view(name).substr(name.size() - extension.size());
    if (std::equal(tail.begin(), tail.end(), extension.begin(), extension.end(),
                   [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == b; }))
      names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace

void RegisterPrivateFonts() {
  PrivateFontList.clear();
  // The data folder's fonts are registered by the same path they are recorded (and later
  // removed) by, relative to the game folder, so that the removal finds them.
  for (const std::string& prefix : {std::string(), DataFolderPrefix}) {
    for (const char* extension : {".ttf", ".ttc"}) {
      for (const std::string& name : FontFilesIn(prefix, extension)) {
        PrivateFontList.push_back(Win32Text_Utf8ToUtf16(prefix + name));
        AddFontResourceExW(PrivateFontList.back().c_str(), FR_PRIVATE, nullptr);
      }
    }
  }
}

void RemovePrivateFonts() {
  for (const std::u16string& font : PrivateFontList)
    RemoveFontResourceExW(font.c_str(), FR_PRIVATE, nullptr);
}
