// Character sprites: the cell chosen for each kind of sheet, direction and pattern; directions
// and patterns that name no cell; the opacity and blend state; the translucent footing; the
// sprite division read by the information command.
#include <gtest/gtest.h>

#include "engine/map/character_sprite.h"
#include "engine/map/map_tile_renderer.h"
#include "tests/engine/map/map_draw_game.h"

namespace {

using map_test::MapDrawGame;
using map_test::Pixel;

class SpriteTest : public MapDrawGame {
 protected:
  void Begin(const map_test::TestGame& game) {
    StartDrawn(game);
    // Sheets of several layouts, 16 x 16 cells: a "T" and a "TX" sheet of an eight-direction
    // character (8 and 12 columns for P = 3) and a single "$" image.
    const std::string data = DataFolderPath;
    WriteImage(data + "Characters/t8.png", 16 * 8, 64, [](int, int) { return 0xFFFFFFFFu; });
    WriteImage(data + "Characters/tx8.png", 16 * 12, 64, [](int, int) { return 0xFFFFFFFFu; });
    WriteImage(data + "Characters/one.png", 20, 30, [](int, int) { return 0xFFFFFFFFu; });
  }

  Game_Character Character(const std::string& name, int16_t kind, uint8_t eight) {
    Game_Character c;
    c.graphicName = name;
    c.graphicKind = kind;
    c.eightDirectionGraphic = eight;
    c.fineX = 4 * 5 * 32;
    c.fineY = 4 * 5 * 32;
    c.cellX = c.cellY = 10;
    return c;
  }
};

TEST_F(SpriteTest, CellChoice) {
  Begin(MakeDrawGame());
  const struct Case {
    const char* name;
    int16_t kind;
    uint8_t eight;
    int16_t direction, pattern;
    bool moving;
    int32_t cell;
  } cases[] = {
      // Four-direction plain sheet, P = 3: N = 3; left (row 1), pattern 1 -> 5.
      {"Characters/hero.png", 0, 0, 4, 1, false, 5},
      {"Characters/hero.png", 0, 0, 8, 2, false, 12},
      // "T", eight directions: N = 8. Standing shows the row's first cell, walking p + 2.
      {"Characters/t8.png", 1, 1, 6, 2, false, 17},
      {"Characters/t8.png", 1, 1, 6, 2, true, 20},
      // Diagonals lie in the second half of a row: 9 -> row 3.
      {"Characters/t8.png", 1, 1, 9, 0, true, 24 + 4 + 2},
      // "TX", eight directions: N = 12; walking adds P straight, N / 4 diagonally.
      {"Characters/tx8.png", 2, 1, 2, 1, false, 2},
      {"Characters/tx8.png", 2, 1, 2, 1, true, 5},
      {"Characters/tx8.png", 2, 1, 3, 1, true, 12 + 6 + 3 + 2},
      // "$": always its single image.
      {"Characters/one.png", -1, 0, 4, 2, true, 1},
  };
  for (const Case& k : cases) {
    Game_Character c = Character(k.name, k.kind, k.eight);
    c.direction = k.direction;
    c.pattern = k.pattern;
    c.moving = k.moving ? 1 : 0;
    CharacterSprite s(&c);
    EXPECT_EQ(s.cell, k.cell) << k.name << " d" << k.direction << " p" << k.pattern << " m" << k.moving;
  }
  // A four-direction sheet takes the row (d - 2) / 2 of any direction; a direction below every
  // row (0) and a negative pattern keep the last cell; a fixed cell inside the image wins, one
  // beyond it is ignored.
  Game_Character c = Character("Characters/hero.png", 0, 0);
  c.direction = 6;
  c.pattern = 0;
  CharacterSprite s(&c);
  EXPECT_EQ(s.cell, 7);
  const struct { int16_t direction; int32_t cell; } rows[] = {{0, 7}, {3, 1}, {1, 1}, {5, 4}, {7, 7}, {9, 10}, {-4, 10}};
  for (const auto& r : rows) {
    c.direction = r.direction;
    s.DrawCharacterSprite();
    EXPECT_EQ(s.cell, r.cell) << r.direction;
  }
  c.direction = 6;
  s.DrawCharacterSprite();
  c.direction = 2;
  c.pattern = -1;
  s.DrawCharacterSprite();
  EXPECT_EQ(s.cell, 7);
  c.pattern = 0;
  c.fixedCell = 9;
  s.DrawCharacterSprite();
  EXPECT_EQ(s.cell, 9);
  c.fixedCell = 13;
  s.DrawCharacterSprite();
  EXPECT_EQ(s.cell, 1);
  EXPECT_EQ(s.GetSpriteDivision(0), 3);
  EXPECT_EQ(s.GetSpriteDivision(1), 4);
  EXPECT_EQ(s.GetSpriteDivision(2), 1);
  EXPECT_EQ(s.GetSpriteDivision(7), 5);
  // A tile graphic shows its chip of the tileset.
  c.tileGraphic = 3;
  s.DrawCharacterSprite();
  EXPECT_EQ(s.cell, 4);
  EXPECT_EQ(s.GetSpriteDivision(0), 1);
  EXPECT_EQ(s.cellWidth, 32);
}

TEST_F(SpriteTest, OpacityAndBlendState) {
  Begin(MakeDrawGame());
  Game_Character c = Character("Characters/hero.png", 0, 0);
  CharacterSprite s(&c);
  int mode = -1, param = -1;
  const struct { int soft; int16_t opacity, blend; int mode, param; } cases[] = {
      {0, 255, 0, 0, 255}, {1, 255, 0, 1, 254}, {0, 128, 0, 1, 128}, {0, 200, 1, 2, 200}, {0, 200, 2, 3, 200},
      {0, 90, 3, 11, 90},
  };
  for (const auto& k : cases) {
    SoftModeFlag = k.soft;
    c.opacity = k.opacity;
    c.blendMode = k.blend;
    s.DrawCharacterSprite();
    ZeRad::GetBlendMode(&mode, &param);
    EXPECT_EQ(mode, k.mode) << k.opacity << "/" << k.blend;
    EXPECT_EQ(param, k.param) << k.opacity << "/" << k.blend;
  }
  SoftModeFlag = 0;
  // The effect command's fade-out: a change towards -255 added to the opacity, frame by frame,
  // which leaves the character unseen once it has run its course and stays so.
  c.blendMode = 0;
  c.opacity = 255;
  c.StartCharacterOpacityChange(-255, 30);
  const auto drawn = [&](int frames) {
    for (int i = 0; i < frames; ++i) c.UpdateCharacter();
    ZeRad::ClearDrawTarget();
    s.DrawCharacterSprite();
    return s.opacity;
  };
  EXPECT_EQ(drawn(0), 255);
  EXPECT_NE(Pixel(5 * 32 + 16, 5 * 32 + 20), 0u);
  EXPECT_EQ(drawn(15), 127);  // halfway: 255 + (-255 - (-255) x 15 / 30)
  EXPECT_EQ(drawn(15), 0);
  EXPECT_EQ(Pixel(5 * 32 + 16, 5 * 32 + 20), 0u);
  EXPECT_EQ(drawn(10), 0);
  EXPECT_EQ(Pixel(5 * 32 + 16, 5 * 32 + 20), 0u);
  // A fade back in starts from what the first one reached.
  c.StartCharacterOpacityChange(0, 10);
  EXPECT_EQ(drawn(0), 0);
  EXPECT_EQ(drawn(10), 255);
  EXPECT_NE(Pixel(5 * 32 + 16, 5 * 32 + 20), 0u);
}

// Heights, lifts, zooms and opacity changes come from variables: a figure raised or lifted
// far off the screen is not drawn, a zoom far beyond the screen is sized without overflow, and
// an opacity change between the ends of the 32-bit range is held to the opacities.
TEST_F(SpriteTest, FarPlacesAndValuesDrawWithoutOverflow) {
  Begin(MakeDrawGame());
  WindowScale = 2;
  Game_Character c = Character("Characters/hero.png", 0, 0);
  CharacterSprite s(&c);
  const auto figureShown = [&] {
    ZeRad::ClearDrawTarget();
    s.DrawCharacterSprite();
    return Pixel(2 * (5 * 32 + 16), 2 * (5 * 32 + 20)) != 0u;
  };
  ASSERT_TRUE(figureShown());
  c.height = 2000000000;
  EXPECT_FALSE(figureShown());
  c.height = 0;
  g_VariableStore.SetSystemValue(49, INT32_MAX);
  EXPECT_FALSE(figureShown());
  g_VariableStore.SetSystemValue(49, 0);
  g_MapState.zoom[kZoomCurrentPct] = INT32_MAX;
  figureShown();
  g_MapState.zoom[kZoomCurrentPct] = 100;
  c.StartCharacterOpacityChange(INT32_MIN, 0);
  c.StartCharacterOpacityChange(INT32_MAX, 5);
  EXPECT_FALSE(figureShown());
  EXPECT_EQ(s.opacity, 0);
  c.opacityFramesLeft = 0;
  EXPECT_TRUE(figureShown());
  EXPECT_EQ(s.opacity, 255);
  WindowScale = 1;
}

TEST_F(SpriteTest, OverlaysAndColourEffects) {
  Begin(MakeDrawGame());
  const std::string data = DataFolderPath;
  // An overlay of the hero sheet's size: a white hat on every figure; another of a wrong size.
  WriteImage(data + "Characters/hat.png", 72, 128, [](int x, int y) -> uint32_t {
    return x % 24 >= 4 && x % 24 < 20 && y % 32 >= 6 && y % 32 < 9 ? 0xFFFFFFFFu : 0u;
  });
  WriteImage(data + "Characters/wide.png", 96, 128, [](int, int) { return 0xFF00FF00u; });
  Game_Character c = Character("Characters/hero.png", 0, 0);
  c.direction = 2;
  c.pattern = 0;
  CharacterSprite s(&c);
  const int32_t x = 5 * 32 + 16 - 12, top = 5 * 32;  // the cell's left edge and top
  c.SetCharacterOverlayChip("Characters/hat.png", 1);
  c.SetCharacterOverlayChip("Characters/wide.png", 2);
  const long boxes = g_ErrorBoxCount;
  ZeRad::ClearDrawTarget();
  s.DrawCharacterSprite();
  EXPECT_EQ(g_ErrorBoxCount, boxes + 1);  // the wide one: dropped, its name cleared
  ASSERT_EQ(c.overlayChips.size(), 2u);
  EXPECT_TRUE(c.overlayChips[1].empty());
  EXPECT_EQ(Pixel(x + 10, top + 7), 0xFFFFFFu);              // the hat over the body
  EXPECT_EQ(Pixel(x + 10, top + 20), map_test::RowColour(0));  // the body below it

  // A fade to no red at full strength darkens; a flash towards more green brightens in the
  // additive pass. Colours hold each channel + 100.
  c.overlayChips.clear();
  c.overlayChanged = 1;
  const struct {
    int32_t fade, flash, flashMode;
    uint32_t want;
  } cases[] = {
      {(0 << 16) | (100 << 8) | 100, 0, 0, 0x004040},
      {0, (100 << 16) | (200 << 8) | 100, 2, 0xFF8040},
  };
  for (const auto& k : cases) {
    c.StartCharacterColourFade(k.fade != 0 ? k.fade : (100 << 16) | (100 << 8) | 100, 30);
    c.SetCharacterFlash(k.flash, k.flashMode, k.flash != 0 ? 10 : 0);
    ZeRad::ClearDrawTarget();
    s.DrawCharacterSprite();
    // The library's brightness scaling may round by one.
    const uint32_t got = Pixel(x + 10, top + 20);
    for (int shift : {16, 8, 0}) {
      EXPECT_NEAR(static_cast<int>(got >> shift & 0xFF), static_cast<int>(k.want >> shift & 0xFF), 1)
          << std::hex << got << " for " << k.fade << " " << k.flash;
    }
  }
}

TEST_F(SpriteTest, TranslucentFootingDrawsLowerHalfTileFainter) {
  // Translucent tiles under the character's feet (the cells below its cell).
  auto game = MakeDrawGame();
  game.tilesets[0].flags[32 + 9] = 0x40;
  for (int x = 0; x < 20; ++x) map_test::SetTile(game, 2, x, 6, 9);
  Begin(game);
  Game_Character c = Character("Characters/hero.png", 0, 0);
  c.cellY = 11;
  ASSERT_TRUE(g_MapState.IsTranslucentFooting(c.cellX, c.cellY));
  ZeRad::ClearDrawTarget();
  CharacterSprite s(&c);
  // Rows 0..15 of the cell at full opacity, rows 16..31 at a third.
  const uint32_t upper = Pixel(5 * 32 + 16, 5 * 32 + 8), lower = Pixel(5 * 32 + 16, 5 * 32 + 24);
  EXPECT_EQ(upper, map_test::RowColour(0));
  EXPECT_NEAR(static_cast<int>(lower >> 16), 255 / 3, 1);
  c.jumpCounter = 4;  // jumping: drawn whole
  ZeRad::ClearDrawTarget();
  s.DrawCharacterSprite();
  int mode = -1, param = -1;
  ZeRad::GetBlendMode(&mode, &param);
  EXPECT_EQ(mode, 0);
}

}  // namespace
