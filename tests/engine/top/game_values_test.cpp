// The values a game sets that another part of the engine acts on, one row a value: each is set
// the way a game sets it (an event command or a system value, run by the interpreter in the map
// scene's own frame on a generated game) and seen in what its reader does (a value a command
// reads back, a drawn pixel, what the graphic cache keeps, what a save and a load keep). The
// rows follow docs/GAME-VALUES.md.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "engine/core/common_event.h"
#include "engine/core/game_runtime.h"
#include "engine/core/player_input.h"
#include "engine/interpreter/interpreter_state.h"
#include "engine/interpreter/variable_store.h"
#include "engine/picture/picture_cache.h"
#include "engine/text/font_table.h"
#include "engine/text/scene_windows.h"
#include "engine/top/debug_keys.h"
#include "engine/top/map_scene.h"
#include "tests/engine/map/map_draw_game.h"

namespace {

using map_test::Cmd;
using plavo::tools::TestCommand;
using plavo::tools::TestCommonEvent;

constexpr int32_t V(int i) { return 2000000 + i; }
constexpr int32_t Sv(int i) { return 9000000 + i; }

TestCommand WithText(std::vector<int32_t> arguments, std::string text) {
  TestCommand c = Cmd(std::move(arguments));
  c.strings = {std::move(text)};
  return c;
}
// The player's start, in cells.
constexpr int32_t kStartX = 10, kStartY = 8;
TestCommand SetTo(int32_t target, int32_t value) { return Cmd({121, target, value, 0, 0x4}); }
TestCommand SaveTo(int32_t slot) { return Cmd({220, 0, slot}); }
TestCommand LoadFrom(int32_t slot) { return Cmd({220, 1, slot}); }
// Set variable+ of a picture's information item into a variable.
TestCommand PictureItem(int32_t target, int32_t picture, int32_t item) { return Cmd({124, target, 0x4000, picture, item}); }

// Show picture: a file (source 0) or a text (source 2) at (x, y), with the command's zoom.
TestCommand ShowPicture(int32_t number, const std::string& nameOrText, bool text, int32_t x, int32_t y,
                        int32_t zoom = 100) {
  std::vector<int32_t> a(14, 0);
  a[0] = 150;
  a[1] = (text ? 2 : 0) << 4;
  a[2] = number;
  a[4] = a[5] = 1;  // one cell
  a[6] = 1;         // pattern
  a[7] = 255;       // opacity
  a[8] = x;
  a[9] = y;
  a[10] = zoom;
  a[13] = 0x00646464;
  TestCommand c = Cmd(a);
  c.strings = {nameOrText};
  return c;
}

class GameValues : public map_test::MapDrawGame {
 public:
  // A game whose common events 0, 1, ... hold `lists`, those numbered in `parallel` running
  // every frame, the others when called; its map scene begun on map 0.
  void Begin(const std::vector<std::vector<TestCommand>>& lists, const std::vector<size_t>& parallel = {}) {
    auto game = MakeDrawGame();
    for (size_t i = 0; i < lists.size(); ++i) {
      TestCommonEvent e;
      e.name = "e" + std::to_string(i);
      const bool always = std::find(parallel.begin(), parallel.end(), i) != parallel.end();
      e.condition = always ? 0x03 : 0x00;
      e.commands = lists[i];
      e.commands.push_back(Cmd({0}));
      game.commonEvents.push_back(e);
    }
    // The system database's type 14 sizes the normal variables.
    const std::vector<plavo::tools::TestDbItem> one = {{"v", 1000, 0}};
    while (game.system.types.size() < 24) game.system.types.push_back(plavo::tools::TestDbType{"t", "", -2, 0, one, {}, {}, {}});
    game.system.types[14].entryNames.assign(100, "");
    game.system.types[14].ints.assign(100, {0});
    game.system.types[14].strings.assign(100, {});
    // A changeable database, without which a save holds nothing a load would take.
    game.changeable.types.push_back(plavo::tools::TestDbType{"c", "", -2, 0, one, {"e"}, {{0}}, {}});
    StartDrawn(game);
    // The font table's fonts ended with the graphics of the row before.
    g_FontTable.ClearFontCache();
    g_CommonEvents.clear();
    ASSERT_TRUE(LoadCommonEventFile("BasicData/CommonEvent.dat"));
    g_ScreenState = Game_ScreenState();
    g_ScreenState.zoomSetting129 = g_ScreenState.zoomSetting130 = 100;
    ResetMainRunner();
    CreateScreenCaptureGraphs(g_GameRuntime);
    ResetSceneWindows();
    // As the title start leaves it: no map yet, the start position pending.
    g_MapState = Game_MapState();
    g_GameRuntime.transferMap = 0;
    g_GameRuntime.transferX = kStartX;
    g_GameRuntime.transferY = kStartY;
    live = LiveInput();
    live.active = true;
    history_ = InputHistory();
    scene_ = std::make_unique<MapScene>();
    scene_->InitMapScene();
    scene_->pacer.drawFlag = true;
    Frames(1);
  }
  // Turns of the map scene's loop: the input the library reports (`live`), the frame, the frame
  // counters.
  void Frames(int n) {
    for (int i = 0; i < n; ++i) {
      UpdateInputStateFrom(g_InputState, history_, live, g_ScreenState);
      scene_->UpdateMapFrame();
      UpdateFrameCounters(true);
    }
  }
  // Runs common event `c` in the next frame.
  void Run(int c) {
    g_GameRuntime.reservedCommonEvent = c;
    Frames(1);
  }
  int32_t Get(int32_t id) { return g_VariableStore.GetIntByCallId(id); }
  bool Cached(const std::string& name) const {
    for (const auto& e : g_PictureGraphicCache.entries) {
      if (e.name == name) return true;
    }
    return false;
  }
  void TearDown() override {
    scene_.reset();
    DestroySceneWindows();
    g_PictureList.ClearPictureList(true);
    g_StateLoadedFlag = 0;
    MapDrawGame::TearDown();
  }

  LiveInput live;

 private:
  std::unique_ptr<MapScene> scene_;
  InputHistory history_;
};

struct ValueRow {
  const char* value;
  std::vector<std::vector<TestCommand>> events;
  std::function<void(GameValues&)> check;
  std::vector<size_t> parallel = {};
};

const std::vector<ValueRow>& Rows() {
  static const std::vector<ValueRow> rows = {
      // A string picture's text at two characters a frame (measured at the show, then two more
      // each update): "text shown completely" reads 1 once the update before the last had reached
      // the end too, one update after the one that showed the last character.
      {"picture item 10, text shown completely",
       {{SetTo(Sv(11), 60), ShowPicture(1, "abcd", true, 10, 10)}, {PictureItem(V(1), 1, 10)}},
       [](GameValues& g) {
         g.Run(0);
         std::vector<int32_t> seen;
         for (int i = 0; i < 4; ++i) {
           g.Run(1);
           seen.push_back(g.Get(V(1)));
         }
         EXPECT_EQ(seen, (std::vector<int32_t>{0, 0, 1, 1}));
       }},
      // A picture read from a save lets its file go when it is shown with another one.
      {"picture's file in the graphic cache, after a load",
       {{ShowPicture(1, "Pictures/a.png", false, 0, 0)}, {SaveTo(1)}, {LoadFrom(1)},
        {ShowPicture(1, "Pictures/b.png", false, 0, 0)}},
       [](GameValues& g) {
         WriteImage(DataFolderPath + "Pictures/a.png", 8, 8, [](int, int) { return 0xFF00FF00u; });
         WriteImage(DataFolderPath + "Pictures/b.png", 8, 8, [](int, int) { return 0xFF0000FFu; });
         g.Run(0);
         g.Run(1);
         g.Run(2);
         g.Frames(30);  // the load's transition
         ASSERT_TRUE(g.Cached("Pictures/a.png"));
         g.Run(3);
         g.Frames(1);
         EXPECT_FALSE(g.Cached("Pictures/a.png"));
         EXPECT_EQ(map_test::Pixel(4, 4), 0x0000FFu);
       }},
      // The text before and after every message (system strings 26 and 27) frames the text the
      // message command shows, which system string 25 reads back.
      {"message prefix and suffix",
       {{WithText({122, 9900026, 0, 0}, "<"), WithText({122, 9900027, 0, 0}, ">"), WithText({101}, "hi")}},
       [](GameValues& g) {
         g.Run(0);
         EXPECT_EQ(g_VariableStore.GetSystemString(25), "<hi>");
       }},
      // A tone of 0% in every channel, at once, turns the drawn map black.
      {"screen tone",
       {{Cmd({151, 0, 0})}},
       [](GameValues& g) {
         ASSERT_NE(map_test::Pixel(6 * 32 + 8, 4 * 32 + 8), 0u);
         g.Run(0);
         g.Frames(1);
         EXPECT_EQ(map_test::Pixel(6 * 32 + 8, 4 * 32 + 8), 0u);
       }},
      // A save names its slot in system value 25.
      {"last save slot",
       {{SaveTo(3)}},
       [](GameValues& g) {
         g.Run(0);
         EXPECT_EQ(g.Get(Sv(25)), 3);
       }},
  };
  return rows;
}

TEST_F(GameValues, EachValueAGameSetsTakesEffectInItsReader) {
  for (const ValueRow& row : Rows()) {
    SCOPED_TRACE(row.value);
    Begin(row.events, row.parallel);
    row.check(*this);
    TearDown();
    SetUp();
  }
}

}  // namespace
