// FontTable: the one owner of the font handles the text renderer draws with and of the icon
// graphs. It chooses the game's default font by the data's language, keeps four user font
// slots and the default font, creates library fonts on demand and caches them by slot, outline
// width, variant and size, and loads the icon images from the game folder.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

class FontTable {
 public:
  static constexpr int kSlots = 5;
  static constexpr int kEdgeWidths = 10;
  static constexpr int kLists = kSlots * kEdgeWidths * 2;
  static constexpr int kIconLimit = 10000;

  FontTable();

  void SelectDefaultFonts();
  // Makes sure the font exists and returns its handle (variant 0 plain, 1 antialiased, any
  // other value the default variant).
  int32_t GetCachedFont(int slot, int size, int thickness, int edgeWidth, int variant);
  void ClearFontCache();
  bool SetUserFont(int slot, const std::string& name);
  // The state a user font slot given `name` takes: 1 the font is there, -1 it falls back, 0 no
  // name.
  static int32_t UserFontState(const std::string& name);
  void LoadIconImages();
  // Releases the icons' graphs and forgets them.
  void ReleaseIconImages();
  // The icon's graph, 0 when there is none.
  int32_t IconGraph(int32_t number) const;

  std::array<std::vector<int32_t>, kLists> fontCache;
  int32_t plainFontType = 34;
  int32_t edgeFontType = 35;
  int32_t createdCount = 0;
  std::array<int32_t, 4> slotCharSets{7, 7, 7, 7};
  int32_t defaultVariant = 1;
  std::string defaultFontName;
  std::array<std::string, 4> slotFontNames;
  std::vector<int32_t> iconGraphs;
  std::vector<int32_t> iconWidths = std::vector<int32_t>(kIconLimit);
  std::vector<int32_t> iconHeights = std::vector<int32_t>(kIconLimit);
  int32_t glyphPercent = 100;
  int32_t charCode = 65001;
  // The five user font names, the default font's name and the state of each slot (1 own font,
  // -1 fell back, 0 no name) live in the live screen state, which saves them.
};

extern FontTable g_FontTable;
