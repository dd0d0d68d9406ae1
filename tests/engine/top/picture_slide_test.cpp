// Pictures sliding under the move command, as a game sees them in the map scene's frames: each
// frame a parallel common event reads the place, the zoom and a corner through Set variable+,
// and the picture is drawn where the place says. Every frame of the move shows
// target + (start - target) x frames left / duration, truncated toward zero, the product taken
// before the division: a slide of 49 pixels over 49 frames reads 1 with one frame left, never 0.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/common_event.h"
#include "engine/core/game_runtime.h"
#include "engine/interpreter/variable_store.h"
#include "engine/picture/game_picture_list.h"
#include "engine/top/map_scene.h"
#include "tests/engine/map/map_draw_game.h"

namespace picture_slide_test {
namespace {

using map_test::Cmd;
using plavo::tools::TestCommand;
using plavo::tools::TestCommonEvent;
using plavo::tools::TestGame;

constexpr int32_t V(int i) { return 2000000 + i; }
constexpr uint32_t kDot = 0xE0A020;
constexpr int kDotSize = 8;

// The picture command (150): operation 0 shows, 1 moves; `fourPoint` places the image on four
// corners (x0, y0 .. x3, y3) instead of at (x, y).
TestCommand PictureCommand(int operation, int32_t number, int32_t duration, int32_t x, int32_t y, int32_t zoom,
                           const std::vector<int32_t>& corners = {}) {
  const bool fourPoint = !corners.empty();
  std::vector<int32_t> a(fourPoint ? 26 : 14, 0);
  a[0] = 150;
  a[1] = operation | (fourPoint ? 1 << 26 : 0);
  a[2] = number;
  a[3] = duration;
  a[4] = a[5] = 1;  // one cell
  a[6] = 1;         // the cell shown
  a[7] = 255;       // opacity
  a[8] = fourPoint ? corners[0] : x;
  a[9] = fourPoint ? corners[1] : y;
  a[10] = zoom;
  a[13] = 0x00646464;  // colour unchanged
  for (size_t i = 2; fourPoint && i < 8; ++i) a[18 + i] = corners[i];
  TestCommand c = Cmd(a);
  c.strings = {"Pictures/dot.png"};
  return c;
}
// Set variable+ of a picture's information item into a variable.
TestCommand PictureItem(int32_t target, int32_t picture, int32_t item) { return Cmd({124, target, 0x4000, picture, item}); }

// One slide: the place (x and y alike) and the four-point picture's first corner go from `start`
// to `target` over `frames`, the zoom from `zoomStart` to `zoomTarget`.
struct Slide {
  const char* name;
  int32_t start, target, frames, zoomStart, zoomTarget;
};

// What the move shows with `left` frames of `frames` left: the place and the zoom are kept with
// their fractions and truncated toward zero where they are read or drawn.
int32_t Between(int32_t start, int32_t target, int32_t left, int32_t frames) {
  return static_cast<int32_t>(std::trunc(target + static_cast<double>(start - target) * left / frames));
}

class PictureSlide : public map_test::MapDrawGame {
 protected:
  void Begin(const Slide& s) {
    TestGame game = MakeDrawGame(40, 30);
    // Neither the player nor an event stands in the pictures' rows.
    const std::vector<int32_t> from = {s.start, 300, s.start + 40, 300, s.start, 340, s.start + 40, 340};
    const std::vector<int32_t> to = {s.target, 300, s.target + 40, 300, s.target, 340, s.target + 40, 340};
    TestCommonEvent slide;
    slide.condition = 0x00;  // run when called
    slide.commands = {PictureCommand(0, 1, 0, s.start, s.start, s.zoomStart),
                      PictureCommand(1, 1, s.frames, s.target, s.target, s.zoomTarget),
                      PictureCommand(0, 2, 0, 0, 0, 100, from), PictureCommand(1, 2, s.frames, 0, 0, 100, to),
                      TestCommand{}};
    TestCommonEvent read;
    read.condition = 0x03;  // parallel, always
    read.commands = {PictureItem(V(1), 1, 0), PictureItem(V(2), 1, 1), PictureItem(V(3), 1, 11),
                     PictureItem(V(4), 2, 13), TestCommand{}};
    game.commonEvents = {slide, read};
    // The system database's type 14 sizes the normal variables (read from 16 types on).
    const std::vector<plavo::tools::TestDbItem> one = {{"v", 1000, 0}};
    while (game.system.types.size() < 16) game.system.types.push_back(plavo::tools::TestDbType{"t", "", -2, 0, one, {}, {}, {}});
    game.system.types[14].entryNames.assign(10, "");
    game.system.types[14].ints.assign(10, {0});
    game.system.types[14].strings.assign(10, {});
    StartDrawn(game, 30, 20);
    WriteImage(DataFolderPath + "Pictures/dot.png", kDotSize, kDotSize, [](int, int) { return 0xFF000000u | kDot; });
    g_CommonEvents.clear();
    ASSERT_TRUE(LoadCommonEventFile("BasicData/CommonEvent.dat"));
    g_VariableStore = Game_VariableStore();
    g_MapState = Game_MapState();
    g_GameRuntime.transferMap = 0;
    g_GameRuntime.transferX = 2 * 30;
    g_GameRuntime.transferY = 2 * 20;
    scene_ = std::make_unique<MapScene>();
    scene_->InitMapScene();
    Frame();
  }
  void Frame() {
    scene_->pacer.drawFlag = true;
    scene_->UpdateMapFrame();
  }
  void TearDown() override {
    scene_.reset();
    g_PictureList.ClearPictureList(true);
    map_test::MapDrawGame::TearDown();
  }
  static int32_t Get(int32_t id) { return g_VariableStore.GetIntByCallId(id); }
  // The first column of row y the picture covers, -1 none.
  static int32_t DrawnLeft(int y) {
    for (int x = 0; x < 640; ++x) {
      if (map_test::Pixel(x, y) == kDot) return x;
    }
    return -1;
  }

  std::unique_ptr<MapScene> scene_;
};

TEST_F(PictureSlide, EveryFrameOfAMoveShowsTheTruncatedShareOfTheWayLeft) {
  const Slide slides[] = {
      {"49 to 0 over 49 frames", 49, 0, 49, 100, 149},
      {"0 to 49 over 49 frames, the zoom 50 to 1", 0, 49, 49, 50, 1},
      {"-49 to 0 over 49 frames", -49, 0, 49, 150, 101},
      {"300 to -200 over 30 frames, across 0", 300, -200, 30, 100, 2},
      {"98 to 0 over 49 frames", 98, 0, 49, 99, 1},
  };
  for (const Slide& s : slides) {
    SCOPED_TRACE(s.name);
    Begin(s);
    g_GameRuntime.reservedCommonEvent = 0;
    Frame();
    // The move began in this frame's command run; the parallel read comes after it, the
    // pictures' timers count down after both.
    int mismatches = 0;
    for (int32_t left = s.frames; left >= 0; --left) {
      const int32_t x = Between(s.start, s.target, left, s.frames);
      const int32_t zoom = Between(s.zoomStart, s.zoomTarget, left, s.frames);
      const bool same = Get(V(1)) == x && Get(V(2)) == x && Get(V(3)) == zoom && Get(V(4)) == x;
      EXPECT_TRUE(same) << left << " frames left: X " << Get(V(1)) << " Y " << Get(V(2)) << " zoom " << Get(V(3))
                        << " corner " << Get(V(4)) << ", not " << x << ", " << x << ", " << zoom;
      // The frame draws the picture after its timer has counted down: one frame less left
      // (when it is on the screen and at least a pixel wide).
      const int32_t drawnX = Between(s.start, s.target, std::max(0, left - 1), s.frames);
      const int32_t drawnZoom = Between(s.zoomStart, s.zoomTarget, std::max(0, left - 1), s.frames);
      if (drawnX >= 0 && drawnX < 470 && drawnZoom * kDotSize >= 100) {
        EXPECT_EQ(DrawnLeft(drawnX), drawnX) << left - 1 << " frames left, drawn";
      }
      mismatches += same ? 0 : 1;
      if (mismatches > 3) break;
      Frame();
    }
    TearDown();
    SetUp();
  }
}

}  // namespace
}  // namespace picture_slide_test
