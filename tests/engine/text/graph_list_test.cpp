// The graphic list and the font table on the test game: divisions by count and by part size,
// names loaded once, a failed load that resolves to no graph, the reload, the divided loader's
// parts, the movie-name test, the icon list and folder search, and the font cache.
#include <gtest/gtest.h>

#include "engine/core/game_screen_state.h"

#include <filesystem>
#include <cstring>
#include <fstream>
#include <utility>
#include <vector>

#include "engine/core/game_settings.h"
#include "engine/core/error_box.h"
#include "engine/text/font_table.h"
#include "engine/text/graph_list.h"
#include "library/font/font.h"
#include "library/files/archive_filesystem.h"
#include "library/graphics/graph_handle.h"
#include "tools/archive_writer.h"
#include "text_game.h"

namespace {

using text_test::TextGame;

class GraphListTest : public TextGame {
 protected:
  void SetUp() override {
    TextGame::SetUp();
    BootText(text_test::MakeTextGame());
    WriteImage(DataFolderPath + "System/sheet.png", 96, 128, [](int x, int y) { return 0xFF000000u | (x << 8) | y; });
    WriteImage(DataFolderPath + "System/odd.png", 100, 40, [](int, int) { return 0xFFFFFFFFu; });
  }
  int Width(int graph) {
    int w = 0, h = 0;
    ZeRad::GetGraphDimensions(graph, &w, &h);
    return w * 1000 + h;
  }
};

TEST_F(GraphListTest, DivisionsAndNames) {
  EXPECT_TRUE(LoadGraphic("", 3, 4, 0));
  EXPECT_TRUE(GraphList.graphs.empty());
  ASSERT_TRUE(LoadGraphic("System/sheet.png", 3, 4, 0));
  const int k = GraphicIndex("System/sheet.png");
  ASSERT_EQ(k, 0);
  ASSERT_EQ(GraphList.graphs[0].size(), 13u);
  EXPECT_EQ(Width(GraphList.graphs[0][0]), 96128);
  EXPECT_EQ(Width(GraphList.graphs[0][12]), 32032);
  // A second load with other divisions keeps the first.
  EXPECT_TRUE(LoadGraphic("System/sheet.png", 1, 1, 0));
  EXPECT_EQ(GraphList.graphs[0].size(), 13u);
  // By part size: 30-pixel parts of a 100-pixel image are 3 columns of 33 pixels.
  ASSERT_TRUE(LoadGraphic("System/odd.png", 30, 40, 1));
  EXPECT_EQ(GraphList.divisionCountsX[1], 3);
  EXPECT_EQ(Width(GraphList.graphs[1][1]), 33040);
  // A part size of 0 keeps the image whole.
  ASSERT_TRUE(LoadGraphic("System/ring.png", 0, 0, 1));
  EXPECT_EQ(GraphList.graphs[2].size(), 1u);
  EXPECT_TRUE(ReleaseAllGraphics());
  EXPECT_TRUE(GraphList.nameIndex.empty());
}

// An image packed in an archive whose entry is damaged (its packed bytes do not unpack) cannot
// be opened, which shows the box of a file that cannot be found, with its path; an entry of the
// same archive that unpacks still loads.
TEST_F(GraphListTest, DamagedArchiveEntryShowsTheBoxOfAFileThatCannotBeOpened) {
  const std::string loose = DataFolderPath + "System/sheet.png";
  std::ifstream in(loose, std::ios::binary);
  const std::vector<uint8_t> png((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_FALSE(png.empty());
  std::vector<uint8_t> runs(20000);
  for (size_t i = 0; i < runs.size(); ++i) runs[i] = static_cast<uint8_t>(i / 500);
  plavo::tools::ArchiveSourceEntry root;
  root.directory = true;
  for (const auto& [name, bytes] : {std::pair<std::string, std::vector<uint8_t>>{"good.png", png}, {"runs.png", runs}}) {
    plavo::tools::ArchiveSourceEntry file;
    file.name = name;
    file.data = bytes;
    root.children.push_back(file);
  }
  plavo::tools::ArchivePackOptions options;
  options.key = "damagetest";
  options.coding = plavo::tools::ArchiveCoding::Lz;
  std::vector<uint8_t> archive = plavo::tools::BuildArchive(root, options);
  // The stored bytes lie between the data offset (byte 8) and the index (byte 16); the last
  // stored entry's packed runs are overwritten.
  uint64_t dataOffset = 0, indexOffset = 0;
  std::memcpy(&dataOffset, archive.data() + 8, 8);
  std::memcpy(&indexOffset, archive.data() + 16, 8);
  ASSERT_GT(indexOffset, dataOffset + 200);
  for (uint64_t i = indexOffset - 40; i < indexOffset - 8; ++i) archive[i] ^= 0x5A;
  std::ofstream(DataFolderPath + "Packed.zelk", std::ios::binary)
      .write(reinterpret_cast<const char*>(archive.data()), static_cast<std::streamsize>(archive.size()));
  ZeRad::SetArchiveExtension("zelk");
  ZeRad::SetArchiveKeyString("damagetest");

  ClearErrorLogFile();
  EXPECT_TRUE(LoadGraphic("Packed/good.png", 1, 1, 0));
  EXPECT_EQ(ErrorLog(), "");
  // The icons' silent load shows no box, but the damaged entry is named all the same.
  const long boxes = g_ErrorBoxCount;
  EXPECT_EQ(LoadDividedGraphic("Packed/runs.png", 1, 1, nullptr, true), -1);
  EXPECT_EQ(g_ErrorBoxCount, boxes);
  // Named by its place in the game folder, as the game names its files.
  const std::string damaged = "ファイル Data/Packed/runs.png はアーカイブの中にありますが、破損していて";
  EXPECT_NE(ErrorLog().find(damaged), std::string::npos) << ErrorLog();
  // A load with a box shows that of a file that is not there; the entry was named once already.
  ClearErrorLogFile();
  EXPECT_FALSE(LoadGraphic("Packed/runs.png", 1, 1, 0));
  const std::string log = ErrorLog();
  EXPECT_NE(log.find("■LoadGraphic error:以下のファイルが見つかりません"), std::string::npos) << log;
  EXPECT_NE(log.find("■エラー:「" + DataFolderPath + "Packed/runs.png」が見つかりません"), std::string::npos) << log;
  EXPECT_EQ(log.find(damaged), std::string::npos) << log;
  ZeRad::SetArchiveKeyString(nullptr);
}

TEST_F(GraphListTest, FailedLoadsAndReload) {
  const long boxes = g_ErrorBoxCount;
  EXPECT_FALSE(LoadGraphic("System/none.png", 1, 1, 0));
  EXPECT_EQ(g_ErrorBoxCount, boxes + 1);
  // Tried once: no second box, and the name resolves to no graph rather than to entry 0.
  EXPECT_TRUE(LoadGraphic("System/none.png", 1, 1, 0));
  EXPECT_EQ(g_ErrorBoxCount, boxes + 1);
  ASSERT_TRUE(LoadGraphic("System/sheet.png", 1, 1, 0));
  EXPECT_EQ(GraphicIndex("System/none.png"), -1);
  EXPECT_EQ(GraphicHandle("System/none.png"), -1);
  // A file that is no image: the access box.
  std::ofstream(DataFolderPath + "System/clip.MP4") << "not a movie";
  EXPECT_FALSE(LoadGraphic("System/clip.MP4", 1, 1, 0));
  EXPECT_EQ(g_ErrorBoxCount, boxes + 2);
  EXPECT_NE(ErrorLog().find("動画ファイルは読み込めません"), std::string::npos);
  // Reload: in place, then rebuilt; a deleted file stops the walk with one box.
  ASSERT_TRUE(LoadGraphic("System/odd.png", 2, 1, 0));
  EXPECT_TRUE(ReLoadGraphic(0));
  EXPECT_TRUE(ReLoadGraphic(1));
  EXPECT_EQ(GraphList.graphs[GraphicIndex("System/odd.png")].size(), 3u);
  std::filesystem::remove(DataFolderPath + "System/odd.png");
  EXPECT_FALSE(ReLoadGraphic(1));
  EXPECT_EQ(GraphList.graphs[GraphicIndex("System/sheet.png")].size(), 2u);  // not reached, as it was

  EXPECT_EQ(LoadDividedGraphic("", 1, 1, nullptr, false), -1);
  std::vector<int32_t> parts{7};
  const int whole = LoadDividedGraphic("System/sheet.png", 1, 1, &parts, false);
  EXPECT_NE(whole, -1);
  EXPECT_EQ(parts, std::vector<int32_t>{7});
  EXPECT_NE(LoadDividedGraphic("System/sheet.png", 3, 3, &parts, false), -1);
  EXPECT_EQ(parts.size(), 10u);
  const long before = g_ErrorBoxCount;
  EXPECT_EQ(LoadDividedGraphic("System/none.png", 1, 1, nullptr, true), -1);
  EXPECT_EQ(g_ErrorBoxCount, before);
}

TEST_F(GraphListTest, MovieNames) {
  EXPECT_TRUE(IsMovieFileName("a.OgV"));
  EXPECT_TRUE(IsMovieFileName("clip.mp4"));
  EXPECT_FALSE(IsMovieFileName("ogv"));
  EXPECT_FALSE(IsMovieFileName("x.mp3"));
}

TEST_F(GraphListTest, IconListAndFolderSearch) {
  // The folder search: three-digit names, and four-digit names from 1000 on.
  WriteImage(DataFolderPath + "BasicData/icon005.png", 8, 8, [](int, int) { return 0xFFFFFFFFu; });
  WriteImage(DataFolderPath + "BasicData/icon1234.png", 8, 8, [](int, int) { return 0xFFFFFFFFu; });
  WriteImage(DataFolderPath + "BasicData/icon0007.png", 8, 8, [](int, int) { return 0xFFFFFFFFu; });
  g_FontTable.LoadIconImages();
  EXPECT_GT(g_FontTable.IconGraph(3), 0);
  EXPECT_GT(g_FontTable.IconGraph(5), 0);
  EXPECT_GT(g_FontTable.IconGraph(1234), 0);
  EXPECT_EQ(g_FontTable.IconGraph(7), 0);
  EXPECT_EQ(g_FontTable.iconWidths[5], 8);
  // The list file wins; lines under four characters are skipped, and a line too short for the
  // four digits reads what it has there (none: icon 0).
  std::ofstream(DataFolderPath + "BasicData/EncodedIconList.xxxxx") << "icon0003.png\r\nab\nx.png\nicon0010.png";
  WriteImage(DataFolderPath + "BasicData/x.png", 8, 8, [](int, int) { return 0xFFFFFFFFu; });
  WriteImage(DataFolderPath + "BasicData/icon0003.png", 8, 8, [](int, int) { return 0xFFFFFFFFu; });
  WriteImage(DataFolderPath + "BasicData/icon0010.png", 8, 8, [](int, int) { return 0xFFFFFFFFu; });
  g_FontTable.LoadIconImages();
  ASSERT_EQ(g_FontTable.iconGraphs.size(), 11u);
  EXPECT_GT(g_FontTable.IconGraph(3), 0);
  EXPECT_GT(g_FontTable.IconGraph(10), 0);
  EXPECT_GT(g_FontTable.IconGraph(0), 0);
  EXPECT_EQ(g_FontTable.IconGraph(5), 0);
}

// The folder search reaches BasicData in another letter case on disk, as on the
// case-insensitive file system the game was made on.
TEST_F(GraphListTest, IconFolderInAnotherCase) {
  std::filesystem::rename(DataFolderPath + "BasicData", DataFolderPath + "basicdata");
  WriteImage(DataFolderPath + "basicdata/ICON005.PNG", 8, 8, [](int, int) { return 0xFFFFFFFFu; });
  g_FontTable.LoadIconImages();
  EXPECT_GT(g_FontTable.IconGraph(5), 0);
}

TEST_F(GraphListTest, FontCacheAndSlots) {
  FontTable& t = g_FontTable;
  t.ClearFontCache();
  const int font = t.GetCachedFont(0, 24, 5, 0, 1);
  EXPECT_GT(font, 0);
  EXPECT_EQ(t.GetCachedFont(0, 24, 5, 0, 1), font);
  EXPECT_EQ(t.createdCount, 1);
  for (int size = 1; size <= 100; ++size) t.GetCachedFont(1, size, 5, 0, 0);
  EXPECT_EQ(t.createdCount, 101);
  t.GetCachedFont(0, 24, 5, 0, 1);  // over 100: the cache is cleared first
  EXPECT_EQ(t.createdCount, 1);
  // An empty name gives the slot state 0 and the game's own font name back.
  t.SetUserFont(2, "");
  EXPECT_EQ(g_ScreenState.fontSlotStates[2], 0);
  EXPECT_EQ(t.slotFontNames[2], t.defaultFontName);
  t.SetUserFont(1, "No Such Font Family");
  EXPECT_EQ(g_ScreenState.fontSlotStates[1], -1);
  // Smoothing byte 2: double-size glyphs and plain fonts; language byte 9 keeps the name.
  g_GameSettings.settingBytes[14] = 2;
  g_GameSettings.settingBytes[17] = 9;
  t.defaultFontName = "kept";
  t.SelectDefaultFonts();
  EXPECT_EQ(t.glyphPercent, 200);
  EXPECT_EQ(t.plainFontType, 0);
  EXPECT_EQ(t.defaultFontName, "kept");
  g_GameSettings.settingBytes[14] = 0;
  g_GameSettings.settingBytes[17] = 1;
  t.SelectDefaultFonts();
  EXPECT_EQ(t.glyphPercent, 100);
  EXPECT_EQ(t.defaultVariant, 1);
}

}  // namespace
