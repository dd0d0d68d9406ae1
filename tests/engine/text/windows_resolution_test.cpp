// The message and choice windows of a 320 x 240 game shown at twice its size: what they draw
// lies where it lies at the game's own size times 2 and is twice that size. The games are
// generated: 16-pixel tiles at the game's own size (factor 1), and a custom screen size of
// 320 x 240, which the start-up doubles (factor 2).
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <functional>
#include <string>

#include "engine/text/choice_window.h"
#include "engine/text/message_window.h"
#include "engine/interpreter/escape_code_expander.h"
#include "engine/text/text_renderer.h"
#include "text_game.h"
#include "fixtures/small_screen_game.h"

namespace {

using interpreter_test::Common;
using text_test::Cmd;

// The drawn pixels of a screen cleared to black: their bounding box and their number.
struct WindowInk {
  int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;
  long count = 0;
};

class WindowsResolutionTest : public text_test::TextGame {
 protected:
  void SetUp() override {
    TextGame::SetUp();
    saved_ = {TileSize, WindowScale, ScreenWidth, ScreenHeight, FrameStep};
    ASSERT_NE(getcwd(cwd_, sizeof cwd_), nullptr);
  }
  void TearDown() override {
    TextGame::TearDown();
    TileSize = saved_[0];
    WindowScale = saved_[1];
    ScreenWidth = saved_[2];
    ScreenHeight = saved_[3];
    FrameStep = saved_[4];
    EXPECT_EQ(chdir(cwd_), 0);
  }

  // The game (its tiles `tile` pixels) booted on its own screen at `factor`, `commands` run from common event 0 for
  // `frames` frames; the ink of the last frame, the screen kept as <name>_x<factor>.png.
  WindowInk Run(int factor, const std::vector<plavo::tools::TestCommand>& commands,
                const std::function<void()>& settings, int frames, const std::string& name, int tile = 16) {
    if (booted_) {
      DestroySceneWindows();
      ReleaseAllGraphics();
      g_FontTable.ClearFontCache();
    }
    booted_ = true;
    plavo::tools::TestGame game = text_test::MakeTextGame();
    plavo_test::SetSmallScreenSettings(game, factor, tile);
    game.commonEvents = {Common("show", commands)};
    BootText(game, true);
    EXPECT_EQ(WindowScale, factor);
    settings();
    g_GameRuntime.reservedCommonEvent = 0;
    Frames(frames);
    return Ink(factor, name);
  }

  // The ink of the screen at `factor`, the screen kept as <name>_x<factor>.png.
  WindowInk Ink(int factor, const std::string& name) {
    const int w = 320 * factor, h = 240 * factor;
    if (const char* dir = std::getenv("PLAVO_GOLDEN_DIR")) {
      WriteImage(std::string(dir) + "/windows_resolution_" + name + "_x" + std::to_string(factor) + ".png", w, h,
                 [](int x, int y) { return 0xFF000000u | ScreenPixel(x, y); });
    }
    WindowInk ink;
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        if (ScreenPixel(x, y) == 0) continue;
        ink.left = std::min(ink.left, x);
        ink.top = std::min(ink.top, y);
        ink.right = std::max(ink.right, x + 1);
        ink.bottom = std::max(ink.bottom, y + 1);
        ++ink.count;
      }
    }
    return ink;
  }

  // At factor 2: twice the place and size of factor 1, within a few pixels of edge. Glyphs come
  // from a font of twice the size, with strokes a little thinner than doubled.
  static void ExpectTwice(const WindowInk& one, const WindowInk& two, const std::string& name) {
    ASSERT_GT(one.count, 100) << name;
    EXPECT_NEAR(two.left, 2 * one.left, 4) << name;
    EXPECT_NEAR(two.top, 2 * one.top, 4) << name;
    EXPECT_NEAR(two.right, 2 * one.right, 4) << name;
    EXPECT_NEAR(two.bottom, 2 * one.bottom, 4) << name;
    const double area = static_cast<double>(two.count) / one.count;
    EXPECT_GE(area, 3.0) << name;
    EXPECT_LE(area, 4.5) << name;
  }

  std::array<int, 5> saved_{};
  char cwd_[4096] = {};
  bool booted_ = false;
};

// A finished message with an inline picture before its text (a face) and its key-wait cursor,
// and a choice in its box with its cursor, placed in game pixels. The margins of the choice
// box are set in game pixels too: their start value is a count of screen pixels.
TEST_F(WindowsResolutionTest, MessageAndChoiceAreTwiceTheirPlaceAndSizeAtFactorTwo) {
  struct Case {
    const char* name;
    std::vector<plavo::tools::TestCommand> commands;
    std::function<void()> settings;
    int frames;
  };
  const int32_t twoChoices = 2 | ((-1 + 2) << 4);
  const Case cases[] = {
      {"message_face", {Cmd({101}, 0, {"\\img[System/ring.png]Hello there\nsecond line"})}, [] {}, 12},
      {"choice",
       {Cmd({102, twoChoices}, 0, {"Yes, go on", "No"})},
       [] {
         for (const auto& [value, setting] : {std::pair{3, 160}, {4, 60}, {14, 1}, {26, 8}, {27, 8}}) {
           g_VariableStore.SetSystemValue(value, setting);
         }
       },
       14},
  };
  for (const Case& c : cases) {
    const WindowInk one = Run(1, c.commands, c.settings, c.frames, c.name);
    const WindowInk two = Run(2, c.commands, c.settings, c.frames, c.name);
    ExpectTwice(one, two, c.name);
  }
}

// An icon on a line that a larger font makes taller than the icon, upright and turned, and a
// ruby over a base on a line set taller than its font, drawn by a renderer as a string picture
// draws them.
TEST_F(WindowsResolutionTest, IconsAndRubiesSitOnTheirLineAtFactorTwo) {
  struct Case {
    const char* name;
    const char* text;
    double angle;
  };
  for (const Case& c : {Case{"icon_upright", "\\f[40]\\i[3]", 0.0}, Case{"icon_turned", "\\f[40]\\i[3]", 0.5},
                        Case{"ruby", "\\m[40]\\r[base,ruby]", 0.0}}) {
    const std::string name = c.name;
    const double angle = c.angle;
    std::array<WindowInk, 2> inks;
    for (int factor = 1; factor <= 2; ++factor) {
      Run(factor, {}, [] {}, 1, name);
      TextRenderer r;
      r.instant = true;
      r.originX = r.originY = static_cast<float>(100 * factor);
      r.sourceText = EscapeCodeExpander(-1, -1, 0, false, false, nullptr, nullptr, false, c.text);
      r.DrawRendererText(1.0, 1.0, false, 0.0);
      ZeRad::ClearDrawTarget();
      r.DrawRendererText(1.0, 1.0, true, angle);
      inks[static_cast<size_t>(factor - 1)] = Ink(factor, name);
    }
    ExpectTwice(inks[0], inks[1], name);
  }
}

// The key-wait cursor under a message in its automatic place, in a 320 x 240 game of 32-pixel
// tiles at factor 2: its frame is drawn as tall as its rows doubled, as it is under a message
// placed by hand at the same height, not stretched down past the screen.
TEST_F(WindowsResolutionTest, TheKeyWaitCursorKeepsItsSizeUnderAMessageInItsAutomaticPlace) {
  const std::vector<plavo::tools::TestCommand> message = {Cmd({101}, 0, {"Hi"})};
  std::array<std::vector<uint32_t>, 2> cursors;
  for (int placed = 0; placed < 2; ++placed) {
    const auto settings = [placed] {
      g_VariableStore.SetSystemValue(5, 160);
      if (placed == 0) return;
      // The text at the top; the cursor at row 227, where the automatic place puts it.
      g_VariableStore.SetSystemValue(2, 20);
      g_VariableStore.SetSystemValue(6, 207);
    };
    Run(2, message, settings, 12, placed == 0 ? "cursor_automatic" : "cursor_placed", 32);
    ASSERT_TRUE(GetMessageWindow()->waitingForKey);
    for (int y = 440; y < 480; ++y) {
      for (int x = 280; x < 360; ++x) cursors[static_cast<size_t>(placed)].push_back(ScreenPixel(x, y));
    }
  }
  EXPECT_EQ(cursors[0], cursors[1]);
  EXPECT_GT(std::count_if(cursors[1].begin(), cursors[1].end(), [](uint32_t p) { return p != 0; }), 200);
}

}  // namespace
