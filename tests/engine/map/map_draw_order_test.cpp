// The draw order of the map: the draw list's buckets by screen row (event index order within a
// row, the party after the events of its list, through characters under tile layer 1, on-top
// ones over it), the row of tile layer 1 that follows each tile's lower edge, the rows kept
// above the screen; and a golden picture of the whole map drawn in order: panorama behind an
// open corner, characters in front of and behind a middle-layer row, a top tile, the fog.
#include <gtest/gtest.h>

#include <vector>

#include "engine/map/map_draw_list.h"
#include "engine/map/map_draw_set.h"
#include "engine/core/game_screen_state.h"
#include "tests/engine/map/map_draw_game.h"

namespace {

using map_test::MapDrawGame;
using map_test::Pixel;
using map_test::SetTile;

constexpr int32_t kRowChip = map_test::kTagged;  // made a row-pass tile (flag 0x100) below

class DrawOrderTest : public MapDrawGame {
 protected:
  // A game with events 0..n-1 standing on the hero sheet, all at tile (x, 3).
  void Begin(int events) {
    auto game = MakeDrawGame();
    for (int i = 0; i < events; ++i) {
      game.maps[0].events.push_back(map_test::EventAt(i, 2 + 2 * i, 3, {map_test::EventPageWith(0, "Characters/hero.png")}));
    }
    StartDrawn(game);
  }
  // Places a character's feet at screen row `feet` (camera at 0).
  static void FeetAt(Game_Character& c, int32_t feet) { c.fineY = 4 * (feet - TileSize); }

  static std::vector<int32_t> Order(MapDrawList& list, int32_t b = 0) {
    std::vector<int32_t> keys;
    for (int32_t e = list.NextDrawOrderEntry(b); e != kDrawEntryEnd && keys.size() < 10000; e = list.NextDrawOrderEntry(b)) {
      keys.push_back(e);
    }
    return keys;
  }
  static std::ptrdiff_t At(const std::vector<int32_t>& keys, int32_t key) {
    for (size_t i = 0; i < keys.size(); ++i)
      if (keys[i] == key) return static_cast<std::ptrdiff_t>(i);
    return -1;
  }
};

TEST_F(DrawOrderTest, BucketsListsAndTileRows) {
  Begin(5);
  auto& ev = g_MapState.events;
  // Events 0 and 1 share a row; the party stands there too; event 2 is through, event 3 on top.
  FeetAt(ev[0], 100);
  FeetAt(ev[1], 100);
  FeetAt(g_Player, 100);
  FeetAt(ev[2], 300);
  ev[2].through = 1;
  FeetAt(ev[3], 20);
  ev[3].onTop = 1;
  // Event 4's feet at 33 (bucket 8): drawn under tile row 0, which follows bucket 8.
  FeetAt(ev[4], 33);
  for (Game_Character& f : g_Player.followers) f = Game_Character();  // no followers drawn
  for (Game_Character& f : g_Player.followers) FeetAt(f, 100);
  MapDrawList list;
  list.BuildDrawOrder();
  const auto keys = Order(list);
  // List 0 first (the through event), list 2 last (the on-top one).
  EXPECT_EQ(keys.front(), 2);
  EXPECT_EQ(keys.back(), 3);
  // Same row: events by index, then the followers 4..0, then the player.
  const std::ptrdiff_t e0 = At(keys, 0), e1 = At(keys, 1), f4 = At(keys, -15), f0 = At(keys, -11), p = At(keys, -10);
  EXPECT_TRUE(e0 < e1 && e1 < f4 && f4 < f0 && f0 < p) << e0 << " " << e1 << " " << f4 << " " << f0 << " " << p;
  // Tile rows: the rows above the map (-2, drawing nothing) first, then row 0 after screen
  // bucket 8, row 1 after bucket 16.
  EXPECT_EQ(At(keys, kDrawEntryTileRowBase + 2), 1);
  EXPECT_LT(At(keys, 4), At(keys, kDrawEntryTileRowBase));
  EXPECT_LT(At(keys, kDrawEntryTileRowBase - 2), e0);  // row 2 (lower edge 96) before feet 100
  EXPECT_GT(At(keys, kDrawEntryTileRowBase - 3), p);   // row 3 (lower edge 128) after them
  // Every tile row of the map comes once, in order.
  std::vector<int32_t> rows;
  for (int32_t k : keys)
    if (k <= -20 && k != kDrawEntryTileRowBase + 2) rows.push_back(kDrawEntryTileRowBase - k);
  ASSERT_GE(rows.size(), 15u);
  for (size_t i = 0; i < 15; ++i) EXPECT_EQ(rows[i], static_cast<int32_t>(i));
}

TEST_F(DrawOrderTest, AboveTheScreenOnlyWithRowsKeptAbove) {
  Begin(1);
  FeetAt(g_MapState.events[0], -40);
  FeetAt(g_Player, -40);
  MapDrawList list;
  // Without rows above the screen the event is left out; the player is clamped to row 0.
  g_VariableStore.SetSystemValue(139, 0);
  list.BuildDrawOrder();
  auto keys = Order(list);
  EXPECT_EQ(At(keys, 0), -1);
  EXPECT_EQ(keys[0], kDrawEntryPlayer);
  // With the zoom range and a first visible row above the screen, the lists reach up to it.
  g_VariableStore.SetSystemValue(139, 1);
  g_MapTileRange.firstRow = -3;
  list.BuildDrawOrder();
  EXPECT_EQ(list.rowsAbove, 3 * 32 / list.rowHeight);
  keys = Order(list);
  EXPECT_GE(At(keys, 0), 0);
}

TEST_F(DrawOrderTest, GoldenMapInDrawOrder) {
  auto game = MakeDrawGame();
  // An open corner at the top left shows the panorama; a middle-layer row at tile row 6; a
  // top tile over the right end of it.
  for (int x = 0; x < 4; ++x)
    for (int y = 0; y < 3; ++y) SetTile(game, 0, x, y, map_test::kEmpty);
  for (int x = 2; x < 14; ++x) SetTile(game, 1, x, 6, kRowChip);
  SetTile(game, 2, 13, 6, map_test::kFallThrough);
  for (int i = 0; i < 4; ++i) {
    game.maps[0].events.push_back(map_test::EventAt(i, 3 + 3 * i, 6, {map_test::EventPageWith(0, "Characters/hero.png")}));
  }
  g_GameSettings.settingBytes[kSettingCharacterDirections] = 4;
  StartDrawn(game, 18, 12);
  const std::string data = DataFolderPath;
  // The panorama: vertical stripes; the fog: a white band across the lower third.
  WriteImage(data + "Pictures/pano.png", 640, 480, [](int x, int) -> uint32_t {
    return x / 16 % 2 ? 0xFFE0A0C0u : 0xFF8040A0u;
  });
  WriteImage(data + "Pictures/fog.png", 640, 480, [](int, int y) -> uint32_t {
    return y >= 320 && y < 400 ? 0xFFFFFFFFu : 0u;
  });
  g_MapState.tileFlags[32 + kRowChip] = 0x100;
  g_ScreenState.panoramaSetting66 = -2;
  g_ScreenState.panoramaFileName = "Pictures/pano.png";
  g_ScreenState.fogSetting61 = -2;
  g_ScreenState.fogFileName = "Pictures/fog.png";
  g_ScreenState.fogSetting65 = 128;
  auto& ev = g_MapState.events;
  // Event 0 half a tile into the row: over it; event 1 half a tile above: its legs under it;
  // event 2 like event 0 but through: under the row; event 3 on top, above the row but half
  // under the top tile to its right.
  for (Game_Event& e : ev) e.fineX = 4 * (e.cellX * 16);
  ev[0].fineY = 4 * (6 * 32 + 16);
  ev[1].fineY = 4 * (6 * 32 - 16);
  ev[2].fineY = 4 * (6 * 32 + 16);
  ev[2].through = 1;
  ev[3].fineX = 4 * (12 * 32 + 16);
  ev[3].fineY = 4 * (6 * 32 - 16);
  ev[3].onTop = 1;
  MapDrawSet set;
  ZeRad::ClearDrawTarget();
  set.tileRenderer->cameraX = g_MapState.cameraX / 4;
  set.tileRenderer->cameraY = g_MapState.cameraY / 4;
  set.DrawMapLayers();
  Golden("map_draw_order", 0xe765467ed81fb4b3ull);
  const uint32_t row = map_test::ChipColour(kRowChip), body = map_test::RowColour(0);
  EXPECT_EQ(Pixel(3 * 32 + 20, 6 * 32 + 26), body);  // event 0 over the row
  EXPECT_EQ(Pixel(6 * 32 + 12, 6 * 32 + 8), row);    // event 1's legs under it
  EXPECT_EQ(Pixel(6 * 32 + 20, 5 * 32 + 26), body);  // its head above
  EXPECT_EQ(Pixel(9 * 32 + 20, 6 * 32 + 26), row);   // through: under the row
  EXPECT_EQ(Pixel(12 * 32 + 24, 6 * 32 + 8), body);  // on top: over the row
  EXPECT_EQ(Pixel(13 * 32 + 2, 6 * 32 + 8), map_test::ChipColour(map_test::kFallThrough));  // under the top tile
  EXPECT_EQ(Pixel(8, 8), 0x8040A0u);  // the panorama in the open corner
}

}  // namespace
