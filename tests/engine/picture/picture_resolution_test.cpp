// Pictures in a 320 x 240 game shown at twice its size: every kind of picture, zoomed and
// turned, lies where its place at the game's own size times 2 is and is twice that size. The
// games are generated: 16-pixel tiles at the game's own size (factor 1), and a custom screen
// size of 320 x 240, which the start-up doubles (factor 2).
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>

#include "engine/core/event_command.h"
#include "engine/interpreter/command_runner.h"
#include "engine/top/program_main.h"
#include "picture_test_support.h"
#include "tools/test_game_writer.h"
#include "fixtures/small_screen_game.h"

namespace {

using picture_test::PictureTest;

// The drawn pixels of a screen cleared to black: their bounding box and their number.
struct Ink {
  int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;
  long count = 0;
};

Ink ScreenInk(int width, int height) {
  Ink ink;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      if ((static_cast<uint32_t>(ZeRad::ReadDrawTargetPixel(x, y)) & 0xFFFFFF) == 0) continue;
      ink.left = std::min(ink.left, x);
      ink.top = std::min(ink.top, y);
      ink.right = std::max(ink.right, x + 1);
      ink.bottom = std::max(ink.bottom, y + 1);
      ++ink.count;
    }
  }
  return ink;
}

class PictureResolutionTest : public PictureTest {
 protected:
  void SetUp() override {
    PictureTest::SetUp();
    saved_ = {TileSize, WindowScale, ScreenWidth, ScreenHeight, FrameStep};
  }
  void TearDown() override {
    PictureTest::TearDown();
    TileSize = saved_[0];
    WindowScale = saved_[1];
    ScreenWidth = saved_[2];
    ScreenHeight = saved_[3];
    FrameStep = saved_[4];
  }

  // Restarts the graphics on the screen of the generated game at `factor`, with the live
  // objects fresh and the test images kept.
  void StartGameAtFactor(int factor) {
    g_PictureList.ClearPictureList(true);
    ZeRad::Graphics_End();
    plavo::tools::TestGame game = plavo::tools::MakeSmallTestGame();
    plavo_test::SetSmallScreenSettings(game, factor);
    std::string error;
    ASSERT_TRUE(plavo::tools::WriteTestGame(game, gameFolder_.path(), false, &error)) << error;
    ASSERT_TRUE(LoadGameSettings(g_GameSettings, gameFolder_.path() + "/Data/BasicData/Game.dat", false));
    g_GameSettings.values[kValueDataVersion] = kPlayerDataVersion;
    ApplyGameScreenMode(32);
    ASSERT_EQ(WindowScale, factor);
    ASSERT_EQ(ScreenWidth, 320 * factor);
    ASSERT_EQ(ZeRad::Graphics_Start(), 0);
    ZeRad::SoftImage_InitializeManage();
    ZeRad::SetDrawTarget(-2);
    g_PictureGraphicCache = PictureGraphicCache();
    g_PictureList = Game_PictureList();
    g_ScreenState = Game_ScreenState();
    g_ScreenMask = ScreenMask();
    g_MapState = Game_MapState();
    g_FontTable.ClearFontCache();
  }

  // The scene drawn in a frame at `factor`; its ink, the screen kept as <name>_x<factor>.png.
  Ink Draw(int factor, const std::function<void()>& scene, const std::string& name) {
    StartGameAtFactor(factor);
    scene();
    Frame();
    if (const char* dir = std::getenv("PLAVO_GOLDEN_DIR")) {
      std::filesystem::create_directories(dir);
      const std::string path = std::string(dir) + "/picture_resolution_" + name + "_x" + std::to_string(factor) + ".png";
      ZeRad::SaveDrawTargetRect(0, 0, 320 * factor, 240 * factor, ConvertUtf8ToWide(path).c_str(), 2, 0, 0, 6);
    }
    return ScreenInk(320 * factor, 240 * factor);
  }

  std::array<double, 4> StoredBox(int32_t number = 1) {
    const Game_PictureObject& p = Pic(number);
    return {p.drawnLeft, p.drawnTop, p.drawnRight, p.drawnBottom};
  }

  TempFolder gameFolder_;
  std::array<int, 5> saved_{};
};

// The picture command (code 150) as an event runs it: show (operation 0) or erase (2) picture
// `number`, from the file or marker `name`.
void RunPictureCommand(int operation, int32_t number, const std::string& name = "", int32_t x = 0, int32_t y = 0,
                       int32_t anchor = 0, int32_t zoom = 100, int32_t angle = 0) {
  Game_CommandRunner runner;
  EventCommand command;
  // After the code: operation and anchor, number, duration, columns, rows, cell, opacity, x, y,
  // zoom, angle, string variable, colour.
  command.arguments = {150, operation | anchor << 12, number, 0, 1, 1, 1, 255, x, y, zoom, angle, 0,
                       kNeutralPackedColour};
  if (operation == 2) command.arguments = {150, 2, number, 0, 0};
  command.strings = {name};
  runner.ownList = {command, EventCommand()};
  runner.StartCommandRunner(CommandListSource::Own, -1, -1);
  runner.RunCommandRunner();
}

// One picture of each kind, zoomed and turned. At factor 2 its ink lies at twice its place at
// factor 1 and covers four times the pixels, within a few pixels of edge; glyphs are drawn
// from a font of twice the size, not doubled, so a text's ink grows a little less.
TEST_F(PictureResolutionTest, EveryKindIsTwiceItsPlaceAndSizeAtFactorTwo) {
  const std::string sprite = Image("sprite.png", "sprite", 48, 48);
  const std::string sheet = Image("sheet.png", "sheet", 64, 64);
  const std::string frame = Image("frame.png", "frame", 24, 24);
  auto image = [](const std::string& name, int32_t x, int32_t y, int32_t anchor, int32_t zoom, int32_t angle) {
    g_PictureList.ShowPicturesInRange(1, 1, name, 1, 1, x, y, 1, 255, 0, 0, zoom, zoom, angle, anchor,
                                      kNeutralPackedColour, 0, false, false);
  };
  auto text = [](const std::string& s, int32_t x, int32_t y, int32_t anchor, int32_t zoom, int32_t angle) {
    g_PictureList.ShowStringPicturesInRange(1, 1, s, x, y, 1, 255, 0, 0, zoom, zoom, angle, anchor,
                                            kNeutralPackedColour, 0, false);
  };
  auto sized = [](const std::string& name, int32_t x, int32_t y, int32_t w, int32_t h, int32_t zoom) {
    g_PictureList.ShowPicturesInRange(1, 1, name, w, h, x, y, 1, 255, 0, 0, zoom, zoom, 0, 0, kNeutralPackedColour, 0,
                                      false, true);
  };
  struct Case {
    const char* name;
    std::function<void()> scene;
    bool text;
  };
  const Case cases[] = {
      {"image", [&] { image(sprite, 40, 30, 0, 100, 0); }, false},
      {"image_zoomed", [&] { image(sheet, 160, 120, 1, 150, 0); }, false},
      {"image_turned", [&] { image(sheet, 160, 120, 1, 120, 300); }, false},
      {"string", [&] { text("Plavo pictures\nsecond line", 20, 30, 0, 100, 0); }, true},
      {"string_zoomed", [&] { text("Zoomed text", 30, 100, 0, 150, 0); }, true},
      {"string_turned", [&] { text("Turned text", 160, 120, 1, 120, 300); }, true},
      {"window_skin", [&] { sized(frame, 20, 20, 140, 90, 100); }, false},
      {"window_skin_zoomed", [&] { sized(frame, 20, 20, 100, 60, 150); }, false},
      {"shape", [&] { sized("<CIRCLE>", 100, 60, 80, 50, 100); }, false},
      {"shape_zoomed", [&] { sized("<GRADX-911-119>", 30, 40, 100, 40, 200); }, false},
  };
  for (const Case& c : cases) {
    const Ink one = Draw(1, c.scene, c.name);
    const std::array<double, 4> box = StoredBox();
    const Ink two = Draw(2, c.scene, c.name);
    ASSERT_GT(one.count, 50) << c.name;
    const int edge = c.text ? 4 : 3;
    EXPECT_NEAR(two.left, 2 * one.left, edge) << c.name;
    EXPECT_NEAR(two.top, 2 * one.top, edge) << c.name;
    EXPECT_NEAR(two.right, 2 * one.right, edge) << c.name;
    EXPECT_NEAR(two.bottom, 2 * one.bottom, edge) << c.name;
    // A font of twice the size draws its strokes a little thinner than doubled ones.
    const double area = static_cast<double>(two.count) / one.count;
    EXPECT_GE(area, c.text ? 2.6 : 3.75) << c.name;
    EXPECT_LE(area, c.text ? 4.5 : 4.25) << c.name;
    // The stored box, in game pixels, is the same at both factors; an unturned text's ink lies
    // inside it, for the mouse test and the property values.
    EXPECT_EQ(StoredBox(), box) << c.name;
    if (c.text && Pic(1).angle == 0) {
      for (const auto& [factor, ink] : {std::pair{1, one}, std::pair{2, two}}) {
        EXPECT_GE(ink.left, factor * box[0] - 2) << c.name << " x" << factor;
        EXPECT_GE(ink.top, factor * box[1] - 2) << c.name << " x" << factor;
        EXPECT_LE(ink.right, factor * box[2] + 2) << c.name << " x" << factor;
        EXPECT_LE(ink.bottom, factor * box[3] + 2) << c.name << " x" << factor;
      }
    }
  }
}

// A capture of the screen shown as a picture is the screen in game pixels: at factor 2 the
// capture, taken at the screen's size, is not doubled again. Shown whole at (0, 0) it gives back
// the screen it captured, pixel for pixel, at both factors; zoomed, turned or cut, it lies at
// twice its place at factor 1 and is twice that size.
TEST_F(PictureResolutionTest, ACaptureShownAsAPictureIsTheScreenAtFactorTwo) {
  const std::string sheet = Image("sheet.png", "sheet", 64, 64);
  struct Case {
    const char* name;
    const char* shown;  // the marker the capture is shown by
    int32_t x, y, anchor, zoom, angle;
    std::array<double, 4> box;  // the stored box, in game pixels at both factors
  };
  const Case cases[] = {
      {"capture_whole", "<SCREENSHOT>", 0, 0, 0, 100, 0, {0, 0, 320, 240}},
      {"capture_zoomed", "<SCREENSHOT>", 160, 120, 1, 50, 0, {80, 60, 240, 180}},
      {"capture_turned", "<SCREENSHOT>", 160, 120, 1, 60, 300, {64, 48, 256, 192}},
      {"capture_cut", "<CUT/X32-112/Y24-104><SCREENSHOT>", 100, 50, 0, 100, 0, {100, 50, 180, 130}},
      {"map_capture_whole", "<MAP_SCREENSHOT>", 0, 0, 0, 100, 0, {0, 0, 320, 240}},
  };
  for (const Case& c : cases) {
    std::array<Ink, 2> inks;
    for (const int factor : {1, 2}) {
      std::vector<uint32_t> captured;
      const Ink ink = Draw(
          factor,
          [&] {
            // A frame with a picture, captured: the capture then shows alone.
            RunPictureCommand(0, 1, sheet, 40, 30);
            Frame();
            for (int y = 0; y < 240 * factor; ++y) {
              for (int x = 0; x < 320 * factor; ++x) captured.push_back(picture_test::Pixel(x, y));
            }
            if (std::string(c.shown) == "<MAP_SCREENSHOT>") {
              ASSERT_EQ(g_ScreenState.CaptureScreenImage(1), 1);
            }
            RunPictureCommand(0, 2, c.shown, c.x, c.y, c.anchor, c.zoom, c.angle);
            RunPictureCommand(2, 1);
          },
          c.name);
      inks[static_cast<size_t>(factor - 1)] = ink;
      EXPECT_EQ(g_PictureList.FindPicture(1), nullptr) << c.name;
      EXPECT_EQ(StoredBox(2), c.box) << c.name << " x" << factor;
      if (c.box == std::array<double, 4>{0, 0, 320, 240}) {
        long differ = 0;
        for (int y = 0; y < 240 * factor; ++y) {
          for (int x = 0; x < 320 * factor; ++x) {
            differ += picture_test::Pixel(x, y) != captured[static_cast<size_t>(y) * 320 * factor + x];
          }
        }
        EXPECT_EQ(differ, 0) << c.name << " x" << factor;
      }
    }
    const Ink& one = inks[0];
    const Ink& two = inks[1];
    ASSERT_GT(one.count, 50) << c.name;
    EXPECT_NEAR(two.left, 2 * one.left, 3) << c.name;
    EXPECT_NEAR(two.top, 2 * one.top, 3) << c.name;
    EXPECT_NEAR(two.right, 2 * one.right, 3) << c.name;
    EXPECT_NEAR(two.bottom, 2 * one.bottom, 3) << c.name;
    const double area = static_cast<double>(two.count) / one.count;
    EXPECT_GE(area, 3.75) << c.name;
    EXPECT_LE(area, 4.25) << c.name;
  }
}

}  // namespace
