// TileSetData.dat and the upgrade of older tile formats.
#include <gtest/gtest.h>

#include <algorithm>

#include "engine/core/localized_text.h"
#include "engine/core/temp_folder.h"
#include "engine/core/tileset.h"
#include "tools/test_game_writer.h"

using namespace plavo::tools;

namespace {

// Encodes small tilesets at file versions 207 to 211, parses them back and checks how older
// layouts are brought to the present one, then how damaged files are met. Versions 207 to 209 hold
// fewer leading tiles and images, so empty tiles are inserted behind the leading ones and later
// tiles move up. TenTiles gives each tile its own tag, which shows where a moved tile ended up,
// and fills all 32 image names, which shows how many a version stores.
TestTileset TenTiles() {
  TestTileset t;
  t.name = "Old";
  t.imageFiles.assign(32, "img.png");
  for (int i = 0; i < 10; ++i) {
    t.tags.push_back(static_cast<uint8_t>(i + 1));
    t.flags.push_back(i == 9 ? 0xF0 : (i == 1 ? 0x110 : 0x0F));
  }
  return t;
}

TEST(TilesetFile, FormatOneUpgrade) {
  std::vector<Tileset> list;
  int format = 0;
  ASSERT_EQ(ParseTilesetFile(list, EncodeTilesetDat(207, {TenTiles()}, {}), &format), DataParseResult::Ok);
  EXPECT_EQ(format, 1);
  ASSERT_EQ(list.size(), 1u);
  const Tileset& t = list[0];
  // The first 8 tiles stay, 24 empty ones follow, and old tiles 8 and 9 land at 32 and 33: 8 + 24
  // + 2 = 34. Tags move in step with flags.
  ASSERT_EQ(t.tileFlags.size(), 34u);
  ASSERT_EQ(t.tileTags.size(), 34u);
  // 0x0F lacks bit 0x10 and so gains nothing; the two flags below that have it gain 0x200.
  EXPECT_EQ(t.tileFlags[0], 0x0F);
  EXPECT_EQ(t.tileFlags[1], 0x210);  // one byte per flag: 0x110 is stored as 0x10, gaining 0x200
  for (size_t i = 8; i < 32; ++i) EXPECT_EQ(t.tileFlags[i], 0) << i;
  EXPECT_EQ(t.tileFlags[33], 0x2F0);  // read unsigned
  EXPECT_EQ(t.tileTags[32], 9);
  EXPECT_EQ(t.imageFiles[7], "img.png");
  EXPECT_EQ(t.imageFiles[8], "");
}

TEST(TilesetFile, FormatTwoFlagsAndLaterFormats) {
  std::vector<Tileset> list;
  ASSERT_EQ(ParseTilesetFile(list, EncodeTilesetDat(208, {TenTiles()}, {}), nullptr), DataParseResult::Ok);
  // From version 208 on a flag is wider than one byte: 0x110 keeps its 0x100 and gains 0x200,
  // making 0x310.
  EXPECT_EQ(list[0].tileFlags[1], 0x310);
  EXPECT_EQ(list[0].tileFlags[0], 0x0F);
  ASSERT_EQ(ParseTilesetFile(list, EncodeTilesetDat(209, {TenTiles()}, {}), nullptr), DataParseResult::Ok);
  EXPECT_EQ(list[0].tileFlags.size(), 32u);  // padded to 16, then 16 inserted
  EXPECT_EQ(list[0].imageFiles[15], "img.png");
  EXPECT_EQ(list[0].imageFiles[16], "");
  ASSERT_EQ(ParseTilesetFile(list, EncodeTilesetDat(210, {TenTiles()}, {}), nullptr), DataParseResult::Ok);
  // Version 210 is the present layout, so ten tiles stay ten, with no padding or insertion.
  EXPECT_EQ(list[0].tileFlags.size(), 10u);
  EXPECT_EQ(list[0].imageFiles[31], "img.png");
  EXPECT_EQ(ParseTilesetFile(list, EncodeTilesetDat(211, {TenTiles()}, {}), nullptr), DataParseResult::BadVersion);
}

TEST(TilesetFile, ShortFlagListsArePaddedBeforeTheInsertion) {
  TestTileset t;
  t.tags = {1, 2, 3};
  t.flags = {0x10, 0, 0};
  std::vector<Tileset> list;
  ASSERT_EQ(ParseTilesetFile(list, EncodeTilesetDat(207, {t}, {}), nullptr), DataParseResult::Ok);
  // Three tiles are padded to 8 before the 24 go in. Without the padding, the insertion point at
  // index 8 would lie past the end of the list.
  EXPECT_EQ(list[0].tileFlags.size(), 32u);
  EXPECT_EQ(list[0].tileFlags[0], 0x210);
  EXPECT_EQ(list[0].tileTags.size(), 32u);
}

TEST(TilesetFile, ScrambledSmallGameAndDamage) {
  TestFileOptions options;
  options.form = TestFileForm::ExtraBlock;
  const TestGame game = MakeSmallTestGame();
  std::vector<Tileset> list;
  ASSERT_EQ(ParseTilesetFile(list, EncodeTilesetDat(210, game.tilesets, options), nullptr), DataParseResult::Ok);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[1].name, "Town");
  EXPECT_EQ(list[0].imageFiles[1], "Autotiles/water.png");
  std::vector<uint8_t> bytes = EncodeTilesetDat(210, game.tilesets, {});
  // The - 1 leaves out the literal's terminating zero, so only the four letters are searched for.
  const auto at = std::search(bytes.begin(), bytes.end(), std::begin("Town"), std::end("Town") - 1);
  ASSERT_NE(at, bytes.end());
  *at = 'G';
  EXPECT_EQ(ParseTilesetFile(list, bytes, nullptr), DataParseResult::SumMismatch);
  // Encoded anew because the bytes above were altered; each cut must fail for its missing end
  // alone. Lengths run from 0 in steps of 5, and the longest still lacks at least two bytes.
  const std::vector<uint8_t> full = EncodeTilesetDat(210, game.tilesets, {});
  for (size_t cut = 0; cut + 1 < full.size(); cut += 5) {
    EXPECT_NE(ParseTilesetFile(list, std::vector<uint8_t>(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(cut)), nullptr),
              DataParseResult::Ok) << cut;
  }
}

// Each record with a wrong marker shows its own box, and the records are read on.
TEST(TilesetFile, EachWrongMarkerShowsItsBox) {
  TempFolder folder;
  TestFileOptions options;
  options.seeds = {0, 0, 0};  // no sum to check: the markers are altered below
  TestTileset one;
  one.name = "A";
  TestTileset two = one;
  two.name = "B";
  std::vector<uint8_t> bytes = EncodeTilesetDat(210, {one, two}, options);
  std::vector<size_t> markers;
  // The search starts at 15, behind the front of the file. The count below must be exactly two,
  // one marker a record, or the loop would alter some other 0xFF byte as well.
  for (size_t i = 15; i < bytes.size(); ++i) {
    if (bytes[i] == 0xFF) markers.push_back(i);
  }
  ASSERT_EQ(markers.size(), 2u);
  for (const size_t at : markers) bytes[at] = 0xFE;
  const std::string path = folder.path() + "/TileSetData.dat";
  ASSERT_TRUE(WriteBytesToFile(path, bytes));
  std::vector<Tileset> list;
  // The boxes are read from stderr here, so the capture has to start before the load.
  testing::internal::CaptureStderr();
  EXPECT_TRUE(LoadTilesetFileAt(list, path));
  const std::string shown = testing::internal::GetCapturedStderr();
  // The expected text goes through the same localization as the shown one, so the check does not
  // depend on the language in use.
  const std::string box = "[] " + LocalizeUtf8("タイルセットのロードに失敗しました、ファイル破損の可能性があります");
  size_t boxes = 0;
  for (size_t at = shown.find(box); at != std::string::npos; at = shown.find(box, at + 1)) ++boxes;
  EXPECT_EQ(boxes, 2u) << shown;
  ASSERT_EQ(list.size(), 2u);
  // The second name still reads correctly, so a wrong marker does not shift the reading position.
  EXPECT_EQ(list[1].name, "B");
}

}  // namespace
