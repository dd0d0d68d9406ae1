// The tile passes: a golden picture of every autotile shape, chips, and characters below and
// above top tiles; the autotile pieces and their animation; the draw kinds holding higher
// layers back to the top pass; the camera's sub-tile offset, a narrow map and the row pass;
// the size warnings of small tileset images.
#include <gtest/gtest.h>

#include <filesystem>

#include "engine/core/game_runtime.h"
#include "engine/core/globals.h"
#include "engine/core/message_format.h"
#include "engine/core/whole_file.h"
#include "engine/interpreter/top_hooks.h"
#include "engine/map/character_sprite.h"
#include "engine/map/map_tile_renderer.h"
#include "engine/core/game_screen_state.h"
#include "library/graphics/draw_shape.h"
#include "tests/engine/map/map_draw_game.h"

namespace {

using map_test::MapDrawGame;
using map_test::Pixel;
using map_test::SetTile;

constexpr int32_t kAuto = 200000;  // autotile slot 1

class TileRendererTest : public MapDrawGame {
 protected:
  // One frame: ground pass, the characters, top pass.
  void DrawFrame(MapTileRenderer& r, std::vector<CharacterSprite*> sprites = {}) {
    ZeRad::ClearDrawTarget();
    g_MapTileRange.firstColumn = kTileRangeUnset;
    r.cameraX = g_MapState.cameraX / 4;
    r.cameraY = g_MapState.cameraY / 4;
    r.DrawTileLayer(0, -1);
    for (CharacterSprite* s : sprites) s->DrawCharacterSprite();
    r.DrawTileLayer(2, -1);
  }
};

// A character of the hero sheet standing at pixel (x, y) of the map, its cell's left edge at x.
Game_Character Standing(int32_t x, int32_t y, int16_t direction, int16_t pattern) {
  Game_Character c;
  c.graphicName = "Characters/hero.png";
  c.fineX = 4 * x;
  c.fineY = 4 * y;
  c.cellX = 2 * (x / 32);
  c.cellY = 2 * (y / 32);
  c.direction = direction;
  c.pattern = pattern;
  c.eightDirectionGraphic = 0;
  return c;
}

TEST_F(TileRendererTest, GoldenShapesChipsAndCharactersUnderTopTiles) {
  auto game = MakeDrawGame();
  // Row 1: the five shapes whole; row 2: quarters of mixed shapes.
  for (int s = 0; s < 5; ++s) SetTile(game, 0, 1 + s, 1, kAuto + 1111 * s);
  const int32_t mixed[] = {1234, 4321, 123, 3210, 2413, 4000, 40, 1};
  for (int i = 0; i < 8; ++i) SetTile(game, 0, 1 + i, 2, kAuto + mixed[i]);
  // Row 4: chips 1..15 on layer 0 (chip 5 is a top tile).
  for (int u = 1; u < 16; ++u) SetTile(game, 0, u, 4, u);
  // Top tiles on layer 1 over two of the characters.
  SetTile(game, 1, 12, 7, map_test::kFallThrough);
  SetTile(game, 1, 14, 7, map_test::kFallThrough);
  StartDrawn(game);
  MapTileRenderer r;
  Game_Character a = Standing(8 * 32, 7 * 32, 4, 1), b = Standing(12 * 32, 7 * 32, 2, 0),
                 c = Standing(14 * 32 - 16, 7 * 32, 6, 2), d = Standing(10 * 32, 7 * 32, 8, 2);
  CharacterSprite sa(&a), sb(&b), sc(&c), sd(&d);
  DrawFrame(r, {&sa, &sb, &sc, &sd});
  Golden("map_tiles_and_characters", 0x69462c594a5b3893ull);
  // The hidden character is under its top tile; the half-covered one shows left of it.
  EXPECT_EQ(Pixel(12 * 32 + 16, 7 * 32 + 20), map_test::ChipColour(map_test::kFallThrough));
  EXPECT_EQ(Pixel(14 * 32 - 6, 7 * 32 + 20), map_test::RowColour(2));
}

TEST_F(TileRendererTest, AutotilePiecesAndAnimation) {
  auto game = MakeDrawGame(20, 15, 256, 3);
  SetTile(game, 0, 0, 0, kAuto + 1234);
  StartDrawn(game);
  MapTileRenderer r;
  ASSERT_EQ(r.autotileFrameCounts[0], 3);
  // Quarter pieces of 201234 (m = 3) at frame 0, by quarter cell (x, y).
  const struct { int32_t cx, cy, digit, piece; } quarters[] = {
      {0, 0, 2, 13}, {1, 0, 3, 26}, {0, 1, 4, 43}, {1, 1, 5, 56}};
  for (const auto& q : quarters) {
    EXPECT_EQ(r.GetTileDrawInfo(0, 0, q.cx, q.cy, 0, true), q.digit) << q.cx << "," << q.cy;
    EXPECT_EQ(r.GetTileDrawInfo(3, 0, q.cx, q.cy, 0, true), q.piece) << q.cx << "," << q.cy;
  }
  EXPECT_EQ(r.GetTileDrawInfo(0, 0, 0, 0, 0, false), 1234 + 1111);
  EXPECT_EQ(r.GetTileDrawInfo(2, 0, 0, 0, 0, false), 3);
  EXPECT_EQ(r.GetTileDrawInfo(4, 0, 0, 0, 0, false), 60);
  EXPECT_EQ(r.GetTileDrawInfo(5, 77, 0, 0, 0, false), 77);
  // Three frames cycle every 60 map frames; each quarter shows its own shape of the frame.
  const struct { int32_t counter, frame; } steps[] = {{0, 0}, {19, 0}, {20, 1}, {40, 2}, {60, 0}};
  for (const auto& s : steps) {
    g_MapState.frameCounter = s.counter;
    DrawFrame(r);
    EXPECT_EQ(r.GetTileDrawInfo(1, 0, 0, 0, 0, false), s.frame + 1);
    EXPECT_EQ(Pixel(1, 1), map_test::ShapeColour(1, s.frame)) << s.counter;
    EXPECT_EQ(Pixel(30, 1), map_test::ShapeColour(2, s.frame)) << s.counter;
    EXPECT_EQ(Pixel(1, 30), map_test::ShapeColour(3, s.frame)) << s.counter;
    EXPECT_EQ(Pixel(30, 30), map_test::ShapeColour(4, s.frame)) << s.counter;
  }
}

TEST_F(TileRendererTest, TopTileHoldsHigherLayersAndNothingIsDrawnTwice) {
  auto game = MakeDrawGame();
  SetTile(game, 0, 3, 3, map_test::kFallThrough);
  SetTile(game, 1, 3, 3, 7);
  StartDrawn(game);
  MapTileRenderer r;
  ZeRad::ClearDrawTarget();
  g_MapTileRange.firstColumn = kTileRangeUnset;
  r.DrawTileLayer(0, -1);
  EXPECT_EQ(Pixel(3 * 32 + 8, 3 * 32 + 8), 0u);  // held back, layer 1 too
  EXPECT_EQ(Pixel(2 * 32 + 8, 3 * 32 + 8), map_test::ChipColour(0));
  // A mark over a drawn cell: the top pass does not draw it again.
  ZeRad::DrawRectangle(2 * 32 + 4, 3 * 32 + 4, 2 * 32 + 12, 3 * 32 + 12, 0xFF0000FFu, 1);
  r.DrawTileLayer(2, -1);
  EXPECT_EQ(Pixel(3 * 32 + 8, 3 * 32 + 8), map_test::ChipColour(7));  // layer 1 above the top tile
  EXPECT_EQ(Pixel(2 * 32 + 8, 3 * 32 + 8), 0x0000FFu);
}

TEST_F(TileRendererTest, CameraOffsetNarrowMapAndRowPass) {
  auto game = MakeDrawGame(10, 15);
  for (int y = 0; y < 15; ++y) SetTile(game, 0, 0, y, y % 16);
  StartDrawn(game);
  MapTileRenderer r;
  g_MapState.cameraY = 4 * 16;
  DrawFrame(r);
  EXPECT_EQ(Pixel(8, 0), map_test::ChipColour(0));      // row 0 drawn at y = -16
  EXPECT_EQ(Pixel(8, 17), map_test::ChipColour(1));     // row 1 at y = 16
  EXPECT_EQ(Pixel(10 * 32 + 8, 100), 0u);               // beyond the map's width, nothing

  // The row pass draws only its own map row; row -2 (above the map) draws nothing.
  g_MapState.cameraY = 0;
  ZeRad::ClearDrawTarget();
  g_MapTileRange.firstColumn = kTileRangeUnset;
  r.cameraY = 0;
  std::fill(r.layerMarks.begin(), r.layerMarks.end(), -1);
  r.DrawTileLayer(1, -2);
  r.DrawTileLayer(1, 3);
  EXPECT_EQ(Pixel(8, 3 * 32 + 8), map_test::ChipColour(3));
  EXPECT_EQ(Pixel(8, 2 * 32 + 8), 0u);
  EXPECT_EQ(Pixel(8, 4 * 32 + 8), 0u);
}

TEST_F(TileRendererTest, PictureTilesAnimateAtTheirOffsets) {
  auto game = MakeDrawGame();
  SetTile(game, 0, 2, 2, map_test::kEmpty);  // the empty slot: nothing
  SetTile(game, 1, 4, 4, 2);                  // a chip without a picture: nothing over layer 0
  StartDrawn(game);
  // Three frames of 32 x 48 side by side for chip 0 (list entry 0 + 33), drawn 16 pixels up;
  // its speed of 0 (from a damaged save) counts as 1.
  WriteImage(DataFolderPath + "Pictures/tall.png", 96, 48, [](int x, int) -> uint32_t {
    return 0xFF000000u | map_test::ChipColour(10 + x / 32);
  });
  Game_ScreenState& s = g_ScreenState;
  s.pictureTileNames.assign(40, "");
  for (auto* list : {&s.pictureTileOffsetsX, &s.pictureTileOffsetsY, &s.pictureTileFrameCounts, &s.pictureTileFrameSpeeds})
    list->assign(40, 0);
  s.pictureTileNames[33] = "Pictures/tall.png";
  s.pictureTileOffsetsY[33] = -16;
  s.pictureTileFrameCounts[33] = 3;
  s.pictureTileFrameSpeeds[33] = 0;
  g_VariableStore.SetSystemValue(121, 1);
  MapTileRenderer r;
  ASSERT_EQ(r.pictureTileParts[33].size(), 3u);
  EXPECT_EQ(s.pictureTileSizes[33], 96 * 10000 + 48);
  for (int32_t counter : {0, 4, 5}) {
    g_MapState.frameCounter = counter;
    DrawFrame(r);
    EXPECT_EQ(Pixel(3 * 32 + 8, 3 * 32 - 12), map_test::ChipColour(10 + counter % 3)) << counter;
  }
  EXPECT_EQ(Pixel(2 * 32 + 8, 2 * 32 + 8), 0u);  // the empty cell draws no picture
  g_VariableStore.SetSystemValue(121, 0);
}

// The passes step over columns whose cells hold only the empty slot (bench/map_scene measures
// what that saves); whatever the step, a row's pictures show, also one a tile command puts into
// an empty stretch and those of a view moved along.
TEST_F(TileRendererTest, PictureTilesShowAcrossEmptyStretches) {
  auto game = MakeDrawGame();
  for (int x = 0; x < 20; ++x) {
    for (int layer = 0; layer < 3; ++layer) SetTile(game, layer, x, 6, map_test::kEmpty);
  }
  SetTile(game, 1, 12, 6, 0);  // the row's one picture
  StartDrawn(game);
  WriteImage(DataFolderPath + "Pictures/p.png", 32, 32, [](int, int) { return 0xFF000000u | map_test::ChipColour(11); });
  Game_ScreenState& s = g_ScreenState;
  s.pictureTileNames.assign(40, "");
  s.pictureTileNames[33] = "Pictures/p.png";
  for (auto* list : {&s.pictureTileOffsetsX, &s.pictureTileOffsetsY}) list->assign(40, 0);
  s.pictureTileFrameCounts.assign(40, 1);
  s.pictureTileFrameSpeeds.assign(40, 1);
  g_VariableStore.SetSystemValue(121, 1);
  MapTileRenderer r;
  g_GameRuntime.autotileRebuild = 1;
  DrawFrame(r);
  EXPECT_EQ(g_GameRuntime.autotileRebuild, 0);  // the rebuild took the tile commands' changes
  const auto row = [](int column) { return Pixel(column * 32 + 8, 6 * 32 + 8); };
  EXPECT_EQ(row(12), map_test::ChipColour(11));
  for (int column : {0, 5, 11, 13, 19}) EXPECT_EQ(row(column), 0u) << column;
  EXPECT_EQ(Pixel(5 * 32 + 8, 5 * 32 + 8), map_test::ChipColour(11));  // the row above is full
  // A tile command puts a picture into the empty stretch: it shows in the next frame.
  g_MapState.map.layers[0][static_cast<size_t>(5 * 15 + 6)] = 0;
  g_GameRuntime.autotileRebuild = 1;
  DrawFrame(r);
  EXPECT_EQ(g_GameRuntime.autotileRebuild, 0);
  EXPECT_EQ(row(5), map_test::ChipColour(11));
  EXPECT_EQ(row(12), map_test::ChipColour(11));
  EXPECT_EQ(row(4), 0u);
  // The view moved a column on: both pictures follow it without being asked.
  g_MapState.cameraX = 4 * 32;
  DrawFrame(r);
  EXPECT_EQ(row(4), map_test::ChipColour(11));
  EXPECT_EQ(row(11), map_test::ChipColour(11));
  EXPECT_EQ(row(5), 0u);
  EXPECT_EQ(row(12), 0u);
  g_VariableStore.SetSystemValue(121, 0);
}

// A negative value names no tile: the map plays while no such cell is on screen; the first
// frame that shows one names its value and place in the error box, so the game's maker can
// find and overwrite it, and the game ends with exit code 1. A frame whose event went back to
// the title, where an error box says nothing, names it in a message box, which the log keeps.
TEST_F(TileRendererTest, ANegativeTileValueOnScreenIsNamedAndEndsTheGame) {
  auto game = MakeDrawGame(40, 15);
  SetTile(game, 0, 36, 4, 2);
  SetTile(game, 1, 36, 4, -100000);  // off the screen until the view moves there
  StartDrawn(game);
  MapTileRenderer r;
  // The exit here returns, so the frame goes on; what counts is the state at the first call.
  static int exits = 0;
  static int codeAtExit = 0;
  static long boxesAtExit = 0;
  exits = 0;
  const ProgramExitHook kept = g_ProgramExit;
  g_ProgramExit = [] {
    if (exits++ != 0) return;
    codeAtExit = ProgramExitCode;
    boxesAtExit = g_ErrorBoxCount;
  };
  const int keptCode = ProgramExitCode;
  ProgramExitCode = 0;
  const long boxes = g_ErrorBoxCount;
  DrawFrame(r);
  EXPECT_EQ(g_ErrorBoxCount, boxes);
  EXPECT_EQ(exits, 0);
  g_MapState.cameraX = 4 * 32 * 20;
  DrawFrame(r);
  ASSERT_GE(exits, 1);
  EXPECT_EQ(boxesAtExit, boxes + 1);
  const std::string place = LocalizeFormat("　=>　タイルID %d 　座標(レイヤー%d X:%d Y:%d)", -100000, 2, 36, 4);
  EXPECT_NE(g_GameRuntime.lastErrorText.find(place), std::string::npos) << g_GameRuntime.lastErrorText;
  EXPECT_EQ(codeAtExit, 1);

  std::filesystem::remove("Game_ErrorLog.txt");
  g_GameRuntime.sceneNumber = 0;
  exits = 0;
  ProgramExitCode = 0;
  DrawFrame(r);
  g_ProgramExit = kept;
  ProgramExitCode = keptCode;
  ASSERT_GE(exits, 1);
  EXPECT_EQ(codeAtExit, 1);
  EXPECT_NE(ReadWholeFile("Game_ErrorLog.txt").find(place), std::string::npos);
}

// The zoom command stretches every chip about the zoom centre; the tile range follows the zoom
// only while system value 139 asks for it, and a zoom of 0 draws nothing of the map.
TEST_F(TileRendererTest, ZoomStretchesChipsAndTheRangeMayFollowIt) {
  auto game = MakeDrawGame(50, 15);
  SetTile(game, 0, 1, 1, 3);
  SetTile(game, 0, 25, 1, 6);
  StartDrawn(game);
  MapTileRenderer r;
  const auto zoomTo = [](int32_t pct) {
    g_MapState.SetMapZoom(0, 0, pct, 0);
    g_MapState.UpdateMapZoom();
  };
  zoomTo(200);
  DrawFrame(r);
  EXPECT_EQ(Pixel(40, 40), map_test::ChipColour(0));    // tile (0, 0) covers 0..63
  EXPECT_EQ(Pixel(100, 100), map_test::ChipColour(3));  // tile (1, 1) covers 64..127
  EXPECT_EQ(Pixel(130, 100), map_test::ChipColour(0));
  // At half size tile (25, 1) lands at (400, 16), beyond the unzoomed range's last column.
  const struct { int32_t followZoom; uint32_t colour; } ranges[] = {{0, 0u}, {1, map_test::ChipColour(6)}};
  for (const auto& c : ranges) {
    g_VariableStore.SetSystemValue(139, c.followZoom);
    zoomTo(50);
    DrawFrame(r);
    EXPECT_EQ(Pixel(408, 24), c.colour) << c.followZoom;
    EXPECT_EQ(Pixel(24, 24), map_test::ChipColour(3)) << c.followZoom;  // tile (1, 1) at 16..31
  }
  zoomTo(0);
  DrawFrame(r);
  EXPECT_EQ(Pixel(24, 24), 0u);
}

TEST_F(TileRendererTest, SmallImagesWarnAndLoadingGoesOn) {
  auto game = MakeDrawGame(20, 15, 128);
  StartDrawn(game);
  const long boxes = g_ErrorBoxCount;
  MapTileRenderer r;
  EXPECT_EQ(g_ErrorBoxCount, boxes + 1);
  EXPECT_GE(r.tilesetImage, 0);
  EXPECT_GE(g_MapState.tileFlags.size(), 64u);
  DrawFrame(r);
  EXPECT_EQ(Pixel(8, 8), map_test::ChipColour(0));
}

}  // namespace
