// The font table creates each combination of slot, outline width, variant and size once; the
// renderer then finds the handle by four small integers on every glyph. After more than 100
// creations the cache is cleared and refilled on demand.
#include "engine/text/font_table.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>

#include "engine/core/game_settings.h"
#include "engine/core/globals.h"
#include "engine/core/game_screen_state.h"
#include "engine/core/data_container.h"
#include "engine/core/error_box.h"
#include "engine/text/graph_list.h"
#include "library/files/file_handle.h"
#include "library/font/font.h"
#include "library/graphics/graph_handle.h"
#include "platform/win32/file_api.h"

// Chooses the game's fonts from settings and language, hands out cached library font handles, and
// loads the numbered icon images. SelectDefaultFonts fills the slot names, character sets and font
// types, which GetCachedFont then reads when it has to create a handle. The cache is indexed by
// slot and not by font name, so whatever changes a slot's name must also clear the cache, as
// SelectDefaultFonts and SetUserFont do. Icons are separate state: LoadIconImages rebuilds the
// graphs and their sizes, and IconGraph looks them up by number.
FontTable g_FontTable;

namespace {

constexpr int kSizesAfterClear = 200;
// The test is "more than", so 101 creations fit; the next GetCachedFont call then clears, even if
// its font was cached.
constexpr int kCreationsBeforeClear = 100;
constexpr int kFontSmoothingByte = 14;
constexpr int kLanguageByte = 17;
constexpr int kCharSet = 7;
constexpr int kGlyphCacheCount = 170;
// Bounds how far one request can grow a cache list: at most 4097 entries.
constexpr int kLargestSize = 4096;

// A settings list too short for the slot gives an empty name, which the callers replace with the
// default font.
std::string SettingFontName(int slot) {
  const size_t index = static_cast<size_t>(kStringFont0 + slot);
  return index < g_GameSettings.strings.size() ? g_GameSettings.strings[index] : std::string();
}

// Candidates are tried in order and the first installed one wins; otherwise is taken unchecked
// when none is.
struct LanguageFonts {
  std::vector<const char*> candidates;
  const char* otherwise;
};

// By the language byte modulo 100; null for remainders that keep the name.
const LanguageFonts* FontsForLanguage(int remainder) {
  // Function statics, so the returned pointers stay valid after the call.
  static const LanguageFonts japanese{{"Meiryo"}, "MS UI Gothic"};
  static const LanguageFonts korean{{"Malgun Gothic", "Batang", "Gulim"}, "Malgun Gothic"};
  static const LanguageFonts traditional{{"Microsoft JhengHei", "微軟正黑體", "PMingLiu", "新細明體"},
                                         "Microsoft JhengHei"};
  static const LanguageFonts simplified{
      {"Microsoft YaHei", "黑体", "SimHei", "KaiTi", "楷体", "SimSun", "宋体", "SimSun-ExtB", "中易宋体"},
      "Microsoft YaHei"};
  static const LanguageFonts western{{"Arial", "Segoe UI", "Times New Roman", "MS Serif", "System"}, "Arial"};
  static const LanguageFonts otherWestern{{"Segoe UI", "Times New Roman", "MS Serif"}, "Arial"};
  if (remainder <= 1) return &japanese;
  switch (remainder) {
    case 2: return &korean;
    case 3: return &traditional;
    case 4: return &simplified;
    case 5: return &western;
    case 6: case 7: return &otherWestern;
    default: return nullptr;
  }
}

bool CaseInsensitiveEqual(std::string_view a, std::string_view b) {
  // The size test comes first because std::equal reads as many characters from b as a has. The
  // casts matter too: std::tolower is undefined for negative char values, which UTF-8 bytes can
  // be.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// "iconNNN.png" (digits == 3) or "iconNNNN.png" (4); -1 when the name does not fit the pattern.
int IconNumberOfFile(const std::string& name, size_t digits) {
  // The 8 is "icon" plus ".png", four characters each, so a three-digit name has 11 characters.
  if (name.size() != 8 + digits) return -1;
  if (!CaseInsensitiveEqual(std::string_view(name).substr(0, 4), "icon") ||
      !CaseInsensitiveEqual(std::string_view(name).substr(4 + digits), ".png")) {
    return -1;
  }
  return std::atoi(name.substr(4, digits).c_str());
}

}  // namespace

FontTable::FontTable() {
  for (auto& list : fontCache) list.assign(kSizesAfterClear, 0);
}

void FontTable::SelectDefaultFonts() {
  // Names are taken raw here; empty ones are filled further down, once the default font is known.
  for (int slot = 0; slot < 4; ++slot) slotFontNames[static_cast<size_t>(slot)] = SettingFontName(slot);
  ZeRad::SetDefaultFontSize(10);
  ZeRad::SetDefaultFontThickness(5);
  // The hundreds of the byte play no part: 103 gives remainder 3 and so the traditional list. From
  // 8 on the result is null and defaultFontName stays as it was.
  if (const LanguageFonts* fonts = FontsForLanguage(SettingByte(kLanguageByte) % 100)) {
    defaultFontName = fonts->otherwise;
    for (const char* name : fonts->candidates) {
      if (ZeRad::IsFontNameAvailable(name, -1) == 1) {
        defaultFontName = name;
        break;
      }
    }
  }
  charCode = 65001;
  g_ScreenState.defaultFontName = defaultFontName;
  ZeRad::SetDefaultFontName(defaultFontName.c_str(), kCharSet);
  for (std::string& name : slotFontNames) {
    if (name.empty()) name = defaultFontName;
  }
  slotCharSets.fill(kCharSet);
  // Handles made from the former names would otherwise still be found under the same slots.
  ClearFontCache();
  glyphPercent = 100;
  switch (SettingByte(kFontSmoothingByte)) {
    case 0:
      plainFontType = 34;
      edgeFontType = 35;
      defaultVariant = 1;
      break;
    case 1:
      plainFontType = 0;
      edgeFontType = 1;
      defaultVariant = 0;
      break;
    case 2:
      plainFontType = 0;
      edgeFontType = 1;
      glyphPercent = 200;
      break;
    default:
      break;
  }
}

int32_t FontTable::GetCachedFont(int slot, int size, int thickness, int edgeWidth, int variant) {
  ZeRad::SetFontCacheGlyphCount(kGlyphCacheCount);
  // The callers pass slots 0 to 3, outline widths 0 to 9 and sizes the renderer has bounded, so
  // these hold nothing back from them; a stray value would index outside the cache's lists.
  slot = std::clamp(slot, 0, 3);
  edgeWidth = std::clamp(edgeWidth, 0, kEdgeWidths - 1);
  size = std::clamp(size, 0, kLargestSize);
  int plain = plainFontType, edged = edgeFontType;
  // Variants 0 and 1 fix the font types themselves. Any other value uses the types
  // SelectDefaultFonts set, and is filed under list 0 or 1 according to defaultVariant.
  if (variant == 0) {
    plain = 0;
    edged = 1;
  } else if (variant == 1) {
    plain = 34;
    edged = 35;
  } else {
    variant = defaultVariant == 0 ? 0 : 1;
  }
  const int type = edgeWidth == 0 ? plain : edged;
  // Must stay ahead of taking the list reference and of the look-up, so that no handle from before
  // the clear is returned.
  if (createdCount > kCreationsBeforeClear) ClearFontCache();
  // Twenty lists per slot, two per outline width: slot 2, width 3, variant 1 gives 40 + 6 + 1 =
  // 47. Thickness is not part of the key, so a cached handle keeps the thickness it was created
  // with.
  std::vector<int32_t>& list = fontCache[static_cast<size_t>(slot * 20 + edgeWidth * 2 + variant)];
  if (list.size() < static_cast<size_t>(size) + 1) list.resize(static_cast<size_t>(size) + 1, 0);
  int32_t& entry = list[static_cast<size_t>(size)];
  // Zero marks a size that has not been created yet.
  if (entry != 0) return entry;
  const std::string& name = slotFontNames[static_cast<size_t>(slot)];
  // Reads the slot's name at each call, so the last attempt below picks up the replaced name.
  auto create = [&] {
    return ZeRad::CreateFontToHandle(slotFontNames[static_cast<size_t>(slot)].c_str(), size, thickness, type,
                                     slotCharSets[static_cast<size_t>(slot)], edgeWidth, 0, -1);
  };
  int32_t handle = create();
  // The first failure empties the whole cache and tries the same font once more.
  if (handle <= 0) {
    ClearFontCache();
    handle = create();
  }
  if (handle <= 0) {
    // The box must come before the assignment: name refers to the slot's own string and would
    // already show the default font.
    ErrorBox(true, name, "This font was not generable.", "");
    slotFontNames[static_cast<size_t>(slot)] = defaultFontName;
    handle = create();
  }
  // The clear above may have replaced the list's storage: store through a fresh look-up.
  std::vector<int32_t>& stored = fontCache[static_cast<size_t>(slot * 20 + edgeWidth * 2 + variant)];
  // After a clear the list is back to 200 entries, so a size such as 250 has to grow it again.
  if (stored.size() < static_cast<size_t>(size) + 1) stored.resize(static_cast<size_t>(size) + 1, 0);
  stored[static_cast<size_t>(size)] = handle;
  ++createdCount;
  return handle;
}

void FontTable::ClearFontCache() {
  // The library reset and the zeroing belong together: an entry left over from before the reset
  // would be returned as a current handle.
  ZeRad::ResetFontHandles();
  createdCount = 0;
  for (auto& list : fontCache) list.assign(kSizesAfterClear, 0);
}

int32_t FontTable::UserFontState(const std::string& name) {
  if (name.empty()) return 0;
  return ZeRad::IsFontNameAvailable(name.c_str(), kCharSet) == 1 ? 1 : -1;
}

bool FontTable::SetUserFont(int slot, const std::string& requested) {
  // A copy: the caller may hand in an element of the list that is resized below.
  const std::string name = requested;
  // A slot out of range changes nothing and still returns true.
  if (slot < 0 || slot >= kSlots) return true;
  const size_t s = static_cast<size_t>(slot);
  std::vector<std::string>& names = g_ScreenState.userFontNames;
  std::vector<int32_t>& states = g_ScreenState.fontSlotStates;
  if (names.size() < kSlots) names.resize(kSlots);
  if (states.size() < kSlots) states.resize(kSlots);
  names[s] = name;
  if (UserFontState(name) == 1) {
    states[s] = 1;
    // Slots 0 to 3 are the table's own. Slot 4 stands for the default font, whose name lives in
    // the screen state; slotFontNames has no fifth element.
    if (slot < 4) {
      slotFontNames[s] = name;
    } else {
      g_ScreenState.defaultFontName = name;
    }
  } else {
    states[s] = -1;
    if (slot < 4) {
      // A slot without a usable user font goes back to its font from the settings, and to the
      // default font if that is empty.
      const std::string own = SettingFontName(slot);
      slotFontNames[s] = own.empty() ? defaultFontName : own;
    } else {
      g_ScreenState.defaultFontName = defaultFontName;
    }
  }
  // An empty name took the fallback branch above and was marked -1; this corrects it to "no name".
  if (name.empty()) states[s] = 0;
  ClearFontCache();
  return true;
}

void FontTable::ReleaseIconImages() {
  for (int32_t graph : iconGraphs) {
    // Numbers without an icon hold 0 and are passed over.
    if (graph > 0) ZeRad::ReleaseHandle(graph);
  }
  iconGraphs.clear();
}

void FontTable::LoadIconImages() {
  ClearFontCache();
  ReleaseIconImages();
  iconWidths.assign(kIconLimit, 0);
  iconHeights.assign(kIconLimit, 0);

  std::vector<std::pair<std::string, int>> pairs;
  const std::string listPath = DataFolderPath + "BasicData\\EncodedIconList.xxxxx";
  if (const int file = ZeRad::OpenFileHandle(listPath.c_str(), 0); file > 0) {
    const int64_t size = ZeRad::GetFileSizeByPath(listPath.c_str());
    std::string text(size > 0 ? static_cast<size_t>(static_cast<uint32_t>(size)) : 0, '\0');
    const int64_t got = text.empty() ? 0 : ZeRad::ReadFromFileHandle(text.data(), text.size(), file);
    // Cuts the buffer to what was really read, so a short or failed read leaves no zero bytes to
    // parse.
    text.resize(got > 0 ? static_cast<size_t>(got) : 0);
    ZeRad::ReleaseHandleTail(file);
    text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
    size_t from = 0;
    while (from < text.size()) {
      size_t lf = text.find('\n', from);
      // A last line without a line feed still counts.
      if (lf == std::string::npos) lf = text.size();
      const std::string line = text.substr(from, lf - from);
      from = lf + 1;
      // The number stands in the line's characters 5 to 8 (as many of them as the line has);
      // lines under four characters name no icon.
      if (line.size() < 4) continue;
      // For "icon012.png" the four characters are "012.", and atoi stops at the dot: 12. The path
      // stays relative because LoadDividedGraphic puts the data folder in front.
      pairs.emplace_back("BasicData\\" + line, std::atoi(line.substr(4, 4).c_str()));
    }
  } else {
    // Without its list the icons are found by their names in the folder; a list that is there
    // and damaged is named all the same.
    LogDamagedArchiveEntry(listPath);
    std::vector<std::string> names;
    std::error_code ec;
    // The folder as the game's file system finds it: in any letter case.
    const std::string folder = Win32File_ResolvePath(DataFolderPath + "BasicData");
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
      if (entry.is_regular_file(ec)) names.push_back(entry.path().filename().string());
    }
    // Directory order is unspecified; sorting makes it predictable which file wins when two give
    // the same number.
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
      if (const int n = IconNumberOfFile(name, 3); n >= 0) pairs.emplace_back("BasicData\\" + name, n);
    }
    for (const std::string& name : names) {
      // Four-digit names count from 1000 on, so "icon0005.png" cannot replace "icon005.png".
      if (const int n = IconNumberOfFile(name, 4); n >= 1000) pairs.emplace_back("BasicData\\" + name, n);
    }
  }
  for (const auto& [name, number] : pairs) {
    if (number < 0 || number >= kIconLimit) continue;
    const int32_t graph = LoadDividedGraphic(name, 1, 1, nullptr, true);
    // A failed load leaves an earlier icon of the same number in place.
    if (graph == -1) continue;
    if (iconGraphs.size() < static_cast<size_t>(number) + 1) iconGraphs.resize(static_cast<size_t>(number) + 1, 0);
    const size_t at = static_cast<size_t>(number);
    // A number that comes twice keeps the later image; the earlier graph is released first, or its
    // handle would be lost.
    if (iconGraphs[at] > 0) ZeRad::ReleaseHandle(iconGraphs[at]);
    iconGraphs[at] = graph;
    int width = 0, height = 0;
    ZeRad::GetGraphDimensions(graph, &width, &height);
    iconWidths[at] = width;
    iconHeights[at] = height;
  }
}

int32_t FontTable::IconGraph(int32_t number) const {
  // iconGraphs reaches only to the highest number loaded, so valid numbers above it also need this
  // check.
  if (number < 0 || static_cast<size_t>(number) >= iconGraphs.size()) return 0;
  return iconGraphs[static_cast<size_t>(number)];
}
