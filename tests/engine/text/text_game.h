// A test game for the text suites: the interpreter's test game with the window images of
// System database type 10 (key-wait cursor, choice box, choice cursor), a colour table in
// type 12, an icon and an inline image, drawn as PNG files into the game folder. Graphics run
// headless on the software renderer at 640 x 480; the windows are built as the title start
// builds them.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "engine/core/database.h"
#include "fixtures/quick_vertical_blanks.h"
#include "engine/core/player_input.h"
#include "engine/core/software_screen.h"
#include "engine/interpreter/runner_game.h"
#include "engine/text/font_table.h"
#include "engine/text/graph_list.h"
#include "engine/text/scene_windows.h"
#include "engine/picture/game_picture_list.h"
#include "library/core/char_code.h"
#include "library/graphics/draw_state.h"
#include "library/graphics/graphics_system.h"
#include "library/graphics/screen_flip.h"
#include "library/graphics/screen_mode.h"
#include "library/image/base_image.h"
#include "library/image/png_libpng.h"
#include "engine/core/text_encoding.h"
#include "engine/top/map_scene.h"
#include "engine/top/program_main.h"

namespace text_test {

using interpreter_test::Cmd;
using plavo::tools::TestDbType;
using plavo::tools::TestGame;

inline TestGame MakeTextGame() {
  TestGame game = interpreter_test::MakeInterpreterGame();
  TestDbType images{"ウィンドウ画像", "", -2, 0, {{"画像", 2000, 0}, {"分割", 1000, 1}},
                    {"cursor", "box", "choice"}, {{2}, {1}, {2}},
                    {{"System/wait.png"}, {"System/box.png"}, {"System/choice.png"}}};
  game.system.types[10] = images;
  TestDbType colours{"色", "", -2, 0, {{"R", 1000, 0}, {"G", 1001, 0}, {"B", 1002, 0}}, {}, {}, {}};
  const int table[14][3] = {{255, 255, 255}, {255, 80, 80},  {80, 255, 80}, {90, 140, 255}, {255, 255, 0},
                            {0, 255, 255},   {255, 0, 255}, {128, 128, 128}, {0, 0, 0},     {255, 160, 0},
                            {160, 0, 255},   {0, 128, 0},   {128, 0, 0},     {255, 200, 200}};
  for (const auto& c : table) {
    colours.entryNames.push_back("");
    colours.ints.push_back({c[0], c[1], c[2]});
    colours.strings.push_back({});
  }
  game.system.types[12] = colours;
  return game;
}

class TextGame : public interpreter_test::RunnerGame {
 protected:
  plavo_test::QuickVerticalBlanks quickBlanks_;
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(StartSoftwareScreen());
  }
  void TearDown() override {
    DestroySceneWindows();
    // The pictures' cached graphs go while they are alive: kept past the end of the graphics,
    // the cache would show in the next test's overlays and release its handle numbers there.
    g_PictureList.ClearPictureList(true);
    ReleaseAllGraphics();
    g_FontTable.ClearFontCache();
    ZeRad::Graphics_End();
    RunnerGame::TearDown();
  }

  // Boots the game with its images and builds the windows and fonts as the title start does;
  // with `gameScreen` on the screen the game's settings give (size and scale) instead of the
  // 640 x 480 one.
  void BootText(TestGame game, bool gameScreen = false) {
    Boot(game);
    if (gameScreen) {
      ZeRad::Graphics_End();
      ApplyGameScreenMode(32);
      ASSERT_EQ(ZeRad::Graphics_Start(), 0);
      ZeRad::SetDrawTarget(-2);
    }
    const std::string data = DataFolderPath;
    std::filesystem::create_directories(data + "System");
    std::filesystem::create_directories(data + "BasicData");
    // Key-wait cursor: two 16 x 16 frames, a yellow and an orange triangle.
    WriteImage(data + "System/wait.png", 16, 32, [](int x, int y) -> uint32_t {
      const int fy = y % 16;
      if (x < fy / 2 || x > 15 - fy / 2) return 0;
      return y < 16 ? 0xFFFFE040u : 0xFFFF8000u;
    });
    // Choice box: 24 x 24, a light border around a dark blue middle.
    WriteImage(data + "System/box.png", 24, 24, [](int x, int y) -> uint32_t {
      const bool border = x < 2 || y < 2 || x > 21 || y > 21;
      return border ? 0xFFE0E0F0u : 0xE0202860u;
    });
    // Choice cursor: two frames of 24 x 24, a white frame.
    WriteImage(data + "System/choice.png", 24, 48, [](int x, int y) -> uint32_t {
      const int fy = y % 24;
      const bool edge = x < 2 || fy < 2 || x > 21 || fy > 21;
      return edge ? 0xFFFFFFFFu : 0x40FFFFFFu;
    });
    // Icon 3: a red diamond; the inline image: a 32 x 32 green ring.
    WriteImage(data + "BasicData/icon003.png", 24, 24, [](int x, int y) -> uint32_t {
      return std::abs(x - 12) + std::abs(y - 12) < 11 ? 0xFFE02020u : 0;
    });
    WriteImage(data + "System/ring.png", 32, 32, [](int x, int y) -> uint32_t {
      const int d = (x - 16) * (x - 16) + (y - 16) * (y - 16);
      return d < 225 && d > 80 ? 0xFF20C040u : 0;
    });
    ReleaseAllGraphics();
    g_FontTable.SelectDefaultFonts();
    g_FontTable.LoadIconImages();
    ResetSceneWindows();
  }

  // One map frame: the interpreter, then the windows' update and drawing on a cleared screen.
  void Frame() {
    RunInterpreterFrame();
    UpdateSceneWindows();
    ZeRad::ClearDrawTarget();
    DrawSceneWindows();
    g_InputState.buttonNew = {};
    g_InputState.code4Repeat = 0;
    g_InputState.leftNew = g_InputState.rightNew = 0;
    g_InputState.mouseLeftNew = g_InputState.mouseRightNew = 0;
  }
  void Frames(int n) {
    for (int i = 0; i < n; ++i) Frame();
  }
  void Press(int button) { g_InputState.buttonNew[static_cast<size_t>(button)] = 1; }

  // Lit pixels (not black) in a rectangle of the back screen.
  int Lit(int x1, int y1, int x2, int y2) {
    int lit = 0;
    for (int y = y1; y < y2; ++y) {
      for (int x = x1; x < x2; ++x) lit += (ZeRad::ReadDrawTargetPixel(x, y) & 0xFFFFFF) != 0;
    }
    return lit;
  }
};

}  // namespace text_test
