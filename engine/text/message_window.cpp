// The message window's frame: update (open, reveal, wait for the key, close) and draw (the
// key-wait cursor and the text).
#include "engine/text/message_window.h"

#include <algorithm>

#include "engine/core/database.h"
#include "engine/core/database_access.h"
#include "engine/core/game_runtime.h"
#include "engine/core/game_screen_state.h"
#include "engine/core/game_settings.h"
#include "engine/core/globals.h"
#include "engine/core/player_input.h"
#include "engine/text/graph_list.h"
#include "library/graphics/draw_graph.h"
#include "library/graphics/draw_state.h"
#include "library/graphics/graph_handle.h"

namespace {

// Runs one message at a time from opening to closing and draws its text and key-wait cursor.
// UpdateMessageWindow is the state machine: it finds text in g_GameRuntime, opens and places the
// window, advances the text renderer, and closes on a key, auto-close, a finished choice or the
// close flag. DrawMessageWindow shows the state the updates left behind. The cursor's image and
// frame count come from the system database and are read in ResetMessageWindow.
constexpr int kWindowImageType = 10;


// Checks the upper bounds alone; entry and item must not be negative.
bool WindowImageCellExists(int entry, int item) {
  return entry < GetDatabaseEntryCount(g_SystemDatabase, kWindowImageType) &&
         item < GetDatabaseItemCount(g_SystemDatabase, kWindowImageType);
}

bool ConfirmOrCancel() {
  return g_InputState.buttonNew[0] != 0 || g_InputState.buttonNew[1] != 0 ||
         (ScreenSystemValue(73) == 1 && g_InputState.mouseLeftNew != 0);
}

}  // namespace

std::string WindowImageText(int entry, int item) {
  // Item kinds: 1 number, 2 string.
  if (!WindowImageCellExists(entry, item) || GetDatabaseItemKind(g_SystemDatabase, kWindowImageType, item) != 2) return {};
  const std::string text = GetDatabaseString(g_SystemDatabase, kWindowImageType, entry, item);
  // The error text becomes an empty name, which LoadDividedGraphic turns down without showing a
  // box.
  return text == "<<ERROR>>" ? std::string() : text;
}

int32_t WindowImageValue(int entry, int item) {
  if (!WindowImageCellExists(entry, item)) return 0;
  if (GetDatabaseItemKind(g_SystemDatabase, kWindowImageType, item) != 1) return 0;
  return GetDatabaseInt(g_SystemDatabase, kWindowImageType, entry, item);
}

// ResetMessageWindow tests cursorGraph before setting it, so the member has to start out as -1.
MessageWindow::MessageWindow() { ResetMessageWindow(); }

MessageWindow::~MessageWindow() {
  if (cursorGraph != -1) ZeRad::ReleaseHandle(cursorGraph);
}

void MessageWindow::ResetMessageWindow() {
  if (cursorGraph != -1) ZeRad::ReleaseHandle(cursorGraph);
  open = waitingForKey = false;
  justOpened = textTop = openDelay = 0;
  // At least 1, because UpdateMessageWindow takes a remainder by cursorFrames * 5; a missing
  // database cell gives 0.
  cursorFrames = std::max(1, WindowImageValue(0, 1));
  cursorGraph = LoadDividedGraphic(WindowImageText(0, 0), 1, 1, nullptr, false);
  cursorLoaded = cursorGraph != -1;
  textRenderer.InvalidateRendererColors();
  cursorWidth = cursorHeight = 0;
  if (cursorLoaded) ZeRad::GetGraphDimensions(cursorGraph, &cursorWidth, &cursorHeight);
  cursorTick = 0;
}

void MessageWindow::OpenMessageWindow() {
  Game_Runtime& rt = g_GameRuntime;
  textRenderer.speed = static_cast<float>(ScreenSystemValue(9));
  if (!rt.messageText.empty()) {
    // Drops the former message's layout together with its source.
    textRenderer.laidOutText.clear();
    textRenderer.sourceText = rt.messageText;
  }
  const int version = CurrentDataVersion();
  // Data from version 315 on brings its own opening delay; older data uses the system value.
  openDelay = version >= 315 ? rt.messageOpeningDelay : ScreenSystemValue(10);
  textRenderer.DrawRendererText(1.0, 1.0, false, 0.0);
}

void MessageWindow::PositionMessageWindow() {
  const int scale = std::max(1, WindowScale);
  // -1 asks for automatic placement, reckoned from the screen size without the window scale: a 640
  // x 480 screen gives x 16 and y 304. Other values are multiplied by the scale.
  const int x = ScreenSystemValue(1) == -1 ? ScreenWidth / 2 / 20 : ScreenSystemValue(1) * scale;
  const int y = ScreenSystemValue(2) == -1 ? static_cast<int>(ScreenHeight * 9.5 / 15) : ScreenSystemValue(2) * scale;
  textRenderer.originX = static_cast<float>(x);
  textRenderer.originY = static_cast<float>(y);
  textTop = y;
  justOpened = 1;
}

void MessageWindow::UpdateMessageWindow() {
  Game_Runtime& rt = g_GameRuntime;
  // Cleared on every update and set again below, so it reads 1 only while an open window's text is
  // finished.
  rt.messageFinished = 0;
  rt.messageShowing = open ? 1 : 0;
  // Each cursor frame lasts five updates: with three frames the tick runs from 0 to 14.
  cursorTick = (cursorTick + 1) % (cursorFrames * 5);
  if (openDelay > 0) {
    // The update that ends the delay places the window and still returns; the text first advances
    // on the next one.
    if (--openDelay == 0) PositionMessageWindow();
    return;
  }
  textRenderer.AdvanceTextProgress();
  if (open) {
    // A message with choices ignores the close flag and ends through choiceClosed instead.
    if (rt.messageWithChoices == 0 && rt.closeMessageFlag != 0) {
      CloseMessageWindow();
      return;
    }
    if (textRenderer.paused) {
      waitingForKey = true;
      // The key ends the pause without closing the window; the text goes on with the next update.
      if (ConfirmOrCancel()) textRenderer.paused = false;
      return;
    }
    if (!textRenderer.IsTextFinished()) return;
    rt.messageFinished = 1;
    waitingForKey = true;
    if (rt.messageWithChoices == 0) {
      if (ConfirmOrCancel()) CloseMessageWindow();
      if (textRenderer.autoClose) CloseMessageWindow();
      return;
    }
    // The choices take the input here, so the key-wait cursor is hidden.
    waitingForKey = false;
    if (rt.choiceClosed != 0) CloseMessageWindow();
    return;
  }
  // Reached only with the window closed. Closing returns early, so a following message opens on a
  // later update.
  if (!rt.messageText.empty()) {
    open = true;
    rt.windowInputState = 1;
    OpenMessageWindow();
    PositionMessageWindow();
    // The mark outlives the closing: the first closed update that finds no new text clears it and
    // windowInputState, once.
    justOpened = 1;
  } else if (justOpened != 0) {
    justOpened = 0;
    rt.windowInputState = 0;
  }
}

void MessageWindow::CloseMessageWindow() {
  Game_Runtime& rt = g_GameRuntime;
  waitingForKey = false;
  textRenderer.sourceText.clear();
  open = false;
  if (rt.messageWindowState != -1) ReleaseMessageWait(rt);
  rt.closeMessageFlag = 0;
  // Text left here would make the next update open the same message again.
  rt.messageText.clear();
  LinkMessageWindowRunner(rt, -1, kNoRunner);
  rt.windowInputState = 0;
  // Both choice flags must go, or the next message would start as one with choices and close as
  // soon as its text is finished.
  rt.messageWithChoices = 0;
  rt.choiceClosed = 0;
}

void MessageWindow::DrawMessageWindow() {
  if (cursorLoaded && waitingForKey && cursorGraph != -1) {
    if (SoftModeFlag >= 1) {
      ZeRad::SetBlendMode(1, 254);
    } else {
      ZeRad::SetBlendMode(0, 255);
    }
    const int frames = std::max(1, cursorFrames);
    // The frames lie below one another in the image: 96 pixels and 3 frames give 32 each.
    const int fh = cursorHeight / frames;
    // The frame never runs past the image, however the tick and the frame count were changed.
    const int frame = std::clamp(cursorTick / 5, 0, frames - 1);
    const int cx = ScreenSystemValue(5) - cursorWidth / 2;
    const int scale = std::max(1, WindowScale);
    // Subtracting the rounded half keeps the full width for odd sizes: 33 wide reaches 16 to the
    // left and 17 to the right.
    const int right = cursorWidth - cursorWidth / 2 + ScreenSystemValue(5);
    auto stretchFrame = [&](int x1, int y1, int x2, int y2) {
      // The part graph is made for this one draw and released again, so no handles pile up from
      // frame to frame.
      const int part = ZeRad::CreateSubGraph(0, frame * fh, cursorWidth, fh, cursorGraph);
      if (part == -1) return;
      ZeRad::DrawGraphStretched(x1, y1, x2, y2, part, 1);
      ZeRad::ReleaseHandle(part);
    };
    if (ScreenSystemValue(2) == -1) {
      // Already in screen pixels, 454 on a screen 480 high, so unlike x it is not scaled below.
      const int y = static_cast<int>(ScreenHeight * 14.2 / 15);
      if (scale == 1) {
        ZeRad::DrawGraphPart(cx, y, 0, frame * fh, cursorWidth, fh, cursorGraph, 1);
      } else {
        // The frame is its rows times the scale tall below its top, as in the placed case. A
        // bottom reckoned from 14.2 tiles holds only on a screen 15 tiles high; on any other
        // (a 320 x 240 game of 32-pixel tiles) it stretched the cursor down past the screen.
        stretchFrame(cx * scale, y, right * scale, y + fh * scale);
      }
    } else {
      // The cursor's top is held between 0 and 14.5 fifteenths of the screen height, 464 of 480,
      // before any scaling.
      const int y = std::max(0, std::min(static_cast<int>(ScreenHeight * 14.5 / 15), ScreenSystemValue(2) + ScreenSystemValue(6)));
      if (scale == 1) {
        ZeRad::DrawGraphPart(cx, y, 0, frame * fh, cursorWidth, fh, cursorGraph, 1);
      } else {
        stretchFrame(cx * scale, y * scale, right * scale, cursorHeight * scale / frames + y * scale);
      }
    }
  }
  // The text is held back until the opening delay has run out. The blend mode is set anew because
  // the cursor may have changed it.
  if (openDelay <= 0) {
    ZeRad::SetBlendMode(0, 255);
    textRenderer.DrawRendererText(1.0, 1.0, true, 0.0);
  }
}
