// One message window and one choice window for the whole run.
#include "engine/text/scene_windows.h"

#include <memory>

#include "engine/core/game_runtime.h"
#include "engine/text/choice_window.h"
#include "engine/text/message_window.h"
#include "library/graphics/graph_handle.h"

// Owns both scene windows behind one pointer, which stays null until the first reset, and forwards
// each frame's update and draw to them. The getters return null before that, and updating, drawing
// and releasing images then do nothing. Closing works either way, because the pending text and the
// runner link live in g_GameRuntime.
struct SceneWindows {
  MessageWindow message;
  ChoiceWindow choice;
};

namespace {
std::unique_ptr<SceneWindows> g_windows;
}  // namespace

SceneWindows* GetSceneWindows() { return g_windows.get(); }
MessageWindow* GetMessageWindow() { return g_windows ? &g_windows->message : nullptr; }
ChoiceWindow* GetChoiceWindow() { return g_windows ? &g_windows->choice : nullptr; }

void ResetSceneWindows() {
  if (!g_windows) {
    g_windows = std::make_unique<SceneWindows>();
    return;
  }
  g_windows->choice.ResetChoiceWindow();
  g_windows->message.ResetMessageWindow();
}

void UpdateSceneWindows() {
  if (!g_windows) return;
  // The choice goes first so that the message window, which closes along with the choice shown
  // with it, sees this frame's choice state and not the last one's.
  g_windows->choice.UpdateChoiceWindow();
  g_windows->message.UpdateMessageWindow();
}

void DrawSceneWindows() {
  if (!g_windows) return;
  g_windows->message.DrawMessageWindow();
  g_windows->choice.DrawChoiceWindow();
}

void DestroySceneWindows() { g_windows.reset(); }

void ReleaseSceneWindowImages() {
  if (!g_windows) return;
  ChoiceWindow& choice = g_windows->choice;
  choice.FreeChoiceWindowImages();
  choice.windowLoaded = choice.cursorLoaded = false;
  MessageWindow& message = g_windows->message;
  if (message.cursorGraph != -1) ZeRad::ReleaseHandle(message.cursorGraph);
  // With -1 stored, a second release skips the handle instead of freeing it twice.
  message.cursorGraph = -1;
  message.cursorLoaded = false;
}

void CloseSceneMessageWindow() {
  if (g_windows) {
    g_windows->message.CloseMessageWindow();
    return;
  }
  g_GameRuntime.messageText.clear();
  LinkMessageWindowRunner(g_GameRuntime, -1, kNoRunner);
}

void CloseSceneChoiceWindow() {
  if (g_windows) {
    g_windows->choice.CloseChoiceWindow();
    return;
  }
  g_GameRuntime.choiceText.clear();
  LinkChoiceWindowRunner(g_GameRuntime, -1, kNoRunner);
}
