// Graphs the engine holds across a bulk delete of every graph (a load into the live game): the
// graphs made after the delete may carry the numbers of the deleted ones, and no late release
// of an old number may delete them.
#include <gtest/gtest.h>

#include "engine/core/game_runtime.h"
#include "engine/core/globals.h"
#include "engine/text/graph_list.h"
#include "engine/text/message_window.h"
#include "engine/text/scene_windows.h"
#include "engine/text/text_game.h"
#include "engine/top/main_loop.h"
#include "engine/top/save_file.h"
#include "library/core/handle_manager.h"
#include "library/graphics/graph_handle.h"

namespace {

class HeldGraphs : public text_test::TextGame {
 protected:
  void SetUp() override {
    TextGame::SetUp();
    AssignSaveCache(SaveCache());
    BootText(text_test::MakeTextGame());
  }
  void TearDown() override {
    AssignSaveCache(SaveCache());
    TextGame::TearDown();
  }
};

bool Alive(int graph) {
  int w = 0, h = 0;
  return graph > 0 && ZeRad::GetGraphDimensions(graph, &w, &h) == 0;
}

// The windows' images made first after a delete, and the check counter set so that the first
// graph of the next load's delete gets the very number of the message window's cursor: the
// reset of the windows in the frame after the load must not delete that graph (a capture).
TEST_F(HeldGraphs, TheWindowsResetAfterALoadDeletesNoNewGraph) {
  const std::string stem = "Save/SaveData";
  ASSERT_TRUE(SaveGame(1, stem));
  DestroySceneWindows();
  ReleaseHeldGraphsBeforeDeleteAll();
  ReleaseAllGraphics();
  ZeRad::DeleteAllGraphs();
  ResetSceneWindows();
  const int cursor = GetMessageWindow()->cursorGraph;
  ASSERT_TRUE(Alive(cursor)) << "the message window's cursor image";
  const int check = (cursor & ZeRad::kHandleCheckMask) >> ZeRad::kHandleCheckShift;
  ZeRad::Handle_GetType(ZeRad::HANDLETYPE_GRAPH)->checkCounter = (check + 254) % 255;
  ASSERT_TRUE(LoadSaveFile(1, true, false, stem));
  g_StateLoadedFlag = 0;
  ASSERT_EQ(g_GameRuntime.captureGraph1, cursor) << "the load's first graph takes the cursor's number";
  ResetSceneWindows();  // as the map frame after a load does
  EXPECT_TRUE(Alive(g_GameRuntime.captureGraph1));
  EXPECT_TRUE(Alive(GetMessageWindow()->cursorGraph));
}

}  // namespace
