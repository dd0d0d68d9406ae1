// F12 or F11 held while an error box waits, when the box was raised in the middle of a walk
// over the game's lists: pictures shown over a range, one file loaded again into its pictures,
// every graph rebuilt, and the runners of the main event, a parallel common event and a map
// event. The walk finishes over the lists it started with; the reset or the data reload comes
// with the frame's debug-key pass after it. F12 in the box of a played replay's end resets as
// the replay ends, and not again in the next game's first frame. A program of its own: the boxes wait for keys, so
// the whole library is started, and its start and end leave settings that the drawing suites
// of the top floor would see.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "engine/core/globals.h"
#include "engine/core/input_replay.h"
#include "engine/core/player_input.h"
#include "engine/core/text_encoding.h"
#include "engine/interpreter/graphics_reload.h"
#include "engine/interpreter/runner_game.h"
#include "engine/picture/game_picture_list.h"
#include "engine/picture/picture_cache.h"
#include "engine/top/debug_keys.h"
#include "engine/top/map_scene.h"
#include "library/graphics/draw_state.h"
#include "library/image/base_image.h"
#include "library/core/clock.h"
#include "library/image/png_libpng.h"
#include "library/system/library_init.h"
#include "platform/win32/user32_inject.h"
#include "tests/engine/top/steady_frame_clock.h"

namespace {

using interpreter_test::Add;
using interpreter_test::Cmd;
using interpreter_test::Common;
using interpreter_test::V;

// DirectInput codes of the function keys.
constexpr int kBoxKeyF11 = 87, kBoxKeyF12 = 88;
// A call of common event 99, which the game does not have: a box in test play.
const interpreter_test::TestCommand kBoxCallOfAMissingCommon = Cmd({210, 500099, 0});

class BoxFunctionKeys : public interpreter_test::RunnerGame {
 protected:
  void SetUp() override {
    savedIni_ = g_GameIni;
    ASSERT_EQ(ZeRad::InitializeLibrary(), 0);
    ZeRad::SetDrawTarget(-2);
    g_InputState = InputState();
  }
  void TearDown() override {
    Win32Inject_ReleaseAll();
    ZeRad::PumpMessages();
    UpdateInputState(g_InputState);
    g_InputState = InputState();
    g_ErrorBoxWaitsHeadless = false;
    TestPlayFlag = 0;
    g_PictureList.ClearPictureList(true);
    g_GameIni = savedIni_;
    ZeRad::TerminateLibrary();
    RunnerGame::TearDown();
  }
  // The game booted with F12 allowed to reset; the boxes wait for scripted input.
  void BootWithKeys(const interpreter_test::TestGame& game) {
    Boot(game);
    g_GameSettings.settingBytes[kSettingAllowF12] = 1;
    g_GameIni.f12Reset = 1;
    g_ErrorBoxWaitsHeadless = true;
  }
  // The key goes down before the walk; every box it raises sees it held.
  void HoldDuring(int key, const std::function<void()>& walk) {
    Win32Inject_Key(key, true);
    const long boxes = g_ErrorBoxCount;
    walk();
    ASSERT_GT(g_ErrorBoxCount, boxes) << "the walk raised no box";
    // The frame's own poll sees the key up again: only what the boxes kept is left of it. The
    // library reads the keyboard at most once a millisecond: a poll sooner after the box's last
    // one would see the key still down, and the next walk's box would not find it newly pressed.
    Win32Inject_Key(key, false);
    ZeRad::WaitMilliseconds(2);
    ZeRad::PumpMessages();
    UpdateInputState(g_InputState);
  }
  std::string Image(const std::string& name) {
    const std::string path = DataFolderPath + "Pictures/" + name;
    std::filesystem::create_directories(DataFolderPath + "Pictures");
    ZeRad::BASEIMAGE image{};
    EXPECT_EQ(ZeRad::CreateARGB8BaseImage(8, 8, &image), 0);
    EXPECT_EQ(ZeRad::SaveBaseImageToPng(ConvertUtf8ToWide(path).c_str(), &image, 1), 0);
    ZeRad::FreeBaseImage(&image);
    return "Pictures/" + name;
  }
  void ShowOneToThree(const std::string& name) {
    g_PictureList.ShowPicturesInRange(1, 3, name, 1, 1, 10, 20, 1, 255, 0, 0, 100, 100, 0, 0, kNeutralPackedColour, 0,
                                      false, false);
  }
  // Pictures 1 to 3 are listed, each with `name`.
  void ExpectOneToThree(const std::string& name) {
    ASSERT_EQ(g_PictureList.pictures.size(), 3u);
    for (int32_t n = 1; n <= 3; ++n) {
      const Game_PictureObject& p = g_PictureList.pictures[static_cast<size_t>(n - 1)];
      EXPECT_EQ(p.number, n);
      EXPECT_EQ(p.fileName, name) << n;
    }
  }

  GameIniSettings savedIni_;
};

// F12 held in the boxes of a picture walk: the walk ends over the whole list, and the frame's
// debug-key pass resets to the title after it.
TEST_F(BoxFunctionKeys, F12InTheBoxesOfAPictureWalkResetsAfterTheWalk) {
  struct Walk {
    const char* what;
    std::function<std::string()> prepare;  // the file name the walk uses
    std::function<void(const std::string&)> walk;
    bool nameKept;  // a file that never loaded leaves its pictures without a name
  };
  const Walk walks[] = {
      {"range show of a missing file", [] { return std::string("Pictures/missing.png"); },
       [this](const std::string& name) { ShowOneToThree(name); }, false},
      {"reload of a file that went away",
       [this] {
         const std::string name = Image("gone.png");
         ShowOneToThree(name);
         std::filesystem::remove(DataFolderPath + name);
         return name;
       },
       [](const std::string& name) { ReloadPictureFile(name); }, true},
      {"rebuild of every graph after the cache dropped a file that went away",
       [this] {
         const std::string name = Image("dropped.png");
         ShowOneToThree(name);
         std::filesystem::remove(DataFolderPath + name);
         g_PictureGraphicCache.Clear();
         return name;
       },
       [](const std::string&) { ReloadAllGraphics(); }, true},
  };
  BootWithKeys(interpreter_test::MakeInterpreterGame());
  for (const Walk& w : walks) {
    SCOPED_TRACE(w.what);
    g_GameRuntime.sceneNumber = 1;
    g_PictureList.ClearPictureList(true);
    const std::string name = w.prepare();
    HoldDuring(kBoxKeyF12, [&] { w.walk(name); });
    EXPECT_EQ(g_GameRuntime.sceneNumber, 1) << "the reset waits for the walk to end";
    ExpectOneToThree(w.nameKept ? name : std::string());
    HandleDebugKeys();
    EXPECT_EQ(g_GameRuntime.sceneNumber, 0) << "the frame's pass resets to the title";
    EXPECT_TRUE(g_PictureList.pictures.empty());
  }
}

// The runners F11 in a box can meet: the main runner on a reserved common event, a parallel
// common event and a started map event.
enum class BoxRunner { kMain, kParallelCommon, kMapEvent };

class BoxFunctionKeysInEvents : public BoxFunctionKeys, public ::testing::WithParamInterface<BoxRunner> {};

// F11 held in a box of a running event in test play: the event goes on past the box over the
// lists it runs, and the frame's debug-key pass reloads the data after it.
TEST_P(BoxFunctionKeysInEvents, F11InTheBoxReloadsTheDataAfterTheFrame) {
  const std::vector<interpreter_test::TestCommand> boxing = {Add(V(1), 1), kBoxCallOfAMissingCommon, Add(V(1), 1)};
  interpreter_test::TestGame game = interpreter_test::MakeInterpreterGame();
  game.commonEvents = {Common("called", GetParam() == BoxRunner::kMain ? boxing : std::vector<interpreter_test::TestCommand>{}),
                       Common("parallel", GetParam() == BoxRunner::kParallelCommon ? boxing : std::vector<interpreter_test::TestCommand>{})};
  game.commonEvents[1].condition = 0x23;  // parallel, always
  plavo::tools::TestMap map;
  map.fileName = "MapData/Map000.map";
  plavo::tools::TestMapEvent event;
  event.id = 1;
  if (GetParam() == BoxRunner::kMapEvent) {
    event.pages[0].commands = boxing;
    event.pages[0].commands.push_back(interpreter_test::End());
  }
  map.events = {event};
  game.maps = {map};
  BootWithKeys(game);
  TestPlayFlag = 1;
  HoldDuring(kBoxKeyF11, [&] {
    if (GetParam() == BoxRunner::kMain) {
      RunCommon(0);
    } else {
      if (GetParam() == BoxRunner::kMapEvent) g_MapState.events[0].started = 1;
      RunFrames(1);
    }
  });
  EXPECT_EQ(Get(V(1)), 2) << "the event went on past the box";
  EXPECT_EQ(g_GameRuntime.stateReplaced, 0) << "the reload waits for the frame's pass";
  HandleDebugKeys();
  EXPECT_EQ(g_GameRuntime.stateReplaced, 1) << "the frame's pass reloads the data";
  EXPECT_EQ(g_MainRunner.stopRequest, 1);
}


// F12 held in the box that tells a played replay has ended: the map scene goes back to the title
// at once and the reset comes with it (the restarted game learns it from its reset history); the
// next game's first debug-key pass finds nothing left to reset.
TEST_F(BoxFunctionKeys, F12InTheReplaysEndBoxResetsAsTheReplayEnds) {
  BootWithKeys(interpreter_test::MakeInterpreterGame());
  g_GameRuntime.sceneNumber = 1;
  g_GameRuntime.titleMode = 0;
  g_MapState.events.clear();  // no sprite to build, so the end's box is the only one
  g_ReplayRecorder.codes = {kReplaySeedRecord};
  g_ReplayRecorder.values = {1};
  g_ReplayRecorder.readPosition = 0;
  ReplayPlaying = 1;
  ReplayEnded = 0;
  const long boxes = g_ErrorBoxCount;
  Win32Inject_Key(kBoxKeyF12, true);
  ZeRad::WaitMilliseconds(2);
  MapScene scene;
  top_test::SteadyFrameClock clock;
  scene.RunMapFrameLoop(clock);
  Win32Inject_Key(kBoxKeyF12, false);
  EXPECT_EQ(g_ErrorBoxCount - boxes, 1);
  EXPECT_EQ(ReplayPlaying, 0);
  EXPECT_EQ(g_GameRuntime.sceneNumber, 0);
  EXPECT_EQ(g_GameRuntime.titleMode, 1) << "the reset came with the replay's end";
  // The next game's first frame.
  g_GameRuntime.sceneNumber = 1;
  g_GameRuntime.titleMode = 0;
  ZeRad::WaitMilliseconds(2);
  ZeRad::PumpMessages();
  UpdateInputState(g_InputState);
  HandleDebugKeys();
  EXPECT_EQ(g_GameRuntime.sceneNumber, 1) << "the next game is not reset";
  EXPECT_EQ(g_GameRuntime.titleMode, 0);
  g_ReplayRecorder = ReplayRecorder();
}

INSTANTIATE_TEST_SUITE_P(Runners, BoxFunctionKeysInEvents,
                         ::testing::Values(BoxRunner::kMain, BoxRunner::kParallelCommon, BoxRunner::kMapEvent));

}  // namespace
