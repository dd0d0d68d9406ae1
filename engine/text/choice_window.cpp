// The choice window's frame: update (open, wait for the message, fade in, move and pick) and
// draw (box, cursor, texts).
#include "engine/text/choice_window.h"

#include <algorithm>
#include <cstdlib>

#include "engine/core/game_runtime.h"
#include "engine/core/game_screen_state.h"
#include "engine/core/game_settings.h"
#include "engine/core/globals.h"
#include "engine/core/localized_text.h"
#include "engine/core/player_input.h"
#include "engine/core/error_box.h"
#include "engine/services/sound_control.h"
#include "engine/text/graph_list.h"
#include "engine/text/message_window.h"
#include "library/graphics/draw_graph.h"
#include "library/graphics/draw_state.h"
#include "library/graphics/graph_handle.h"

namespace {

// These stand in for a choice index when a pick comes from left, right or a forced end.
// CloseChoiceWindow adds 2 to the cursor, so the runner receives 100, 101 or 102.
constexpr int kLeftResult = 98, kRightResult = 99, kEndResult = 100;

// The floor of 1 matters because PositionChoiceWindow and CursorRect divide by this value.
int ChoiceScale() { return std::max(1, WindowScale); }
void PlaySe(int value) { PlaySeByIndex(0, ScreenSystemValue(value), 0, 0); }

int TileCode() {
  switch (TileSize) {
    case 48: return 3;
    case 40: return 2;
    case 32: return 1;
    default: return 0;
  }
}

}  // namespace

ChoiceWindow::ChoiceWindow() {
  textRenderer.choiceMode = true;
  ResetChoiceWindow();
}

ChoiceWindow::~ChoiceWindow() { FreeChoiceWindowImages(); }

// The window's whole graph sits in windowParts, so the loop releases it together with its pieces.
// The handles are reset and the lists emptied, which lets ResetChoiceWindow or the destructor call
// this again without releasing anything twice.
void ChoiceWindow::FreeChoiceWindowImages() {
  if (cursorLoaded && cursorGraph != -1) ZeRad::ReleaseHandle(cursorGraph);
  cursorGraph = -1;
  for (int32_t graph : windowParts) ZeRad::ReleaseHandle(graph);
  // The cursor's whole graph is the first of its parts and was released above.
  for (size_t i = 1; i < cursorParts.size(); ++i) ZeRad::ReleaseHandle(cursorParts[i]);
  windowParts.clear();
  cursorParts.clear();
}

void ChoiceWindow::ResetChoiceWindow() {
  FreeChoiceWindowImages();
  // At least one frame, since the count is a divisor for the piece height and part of the modulus
  // for cursorTick.
  cursorFrames = std::max(1, WindowImageValue(2, 1));
  const int box = LoadDividedGraphic(WindowImageText(1, 0), 3, 3, &windowParts, false);
  windowLoaded = box != -1;
  windowPieceWidth = windowPieceHeight = 0;
  if (windowLoaded) {
    int w = 0, h = 0;
    ZeRad::GetGraphDimensions(box, &w, &h);
    windowPieceWidth = w / 3;
    windowPieceHeight = h / 3;
    // Without pieces the whole graph is still stored, so FreeChoiceWindowImages can release it.
    // DrawNinePieces starts at index 1 and then draws nothing.
    if (windowParts.empty()) windowParts.push_back(box);
  }
  cursorGraph = LoadDividedGraphic(WindowImageText(2, 0), 3, 3 * cursorFrames, &cursorParts, false);
  cursorLoaded = cursorGraph != -1;
  cursorPieceWidth = cursorPieceHeight = 0;
  if (cursorLoaded) {
    int w = 0, h = 0;
    ZeRad::GetGraphDimensions(cursorGraph, &w, &h);
    cursorPieceWidth = w / 3;
    // The frames are stacked vertically, three rows each: an image 96 high with 4 frames gives 96
    // / 12 = 8. The result is 0 once the image has fewer pixel rows than 3 * cursorFrames.
    cursorPieceHeight = h / (3 * cursorFrames);
    // Only a loaded image can have too many divisions; a game without a cursor image gets no
    // box that blames its division count.
    if (cursorPieceHeight == 0) {
      ErrorBox(true, LocalizeUtf8("システムデータベース タイプ10「ウィンドウ画像」、データ2の"),
               LocalizeUtf8("選択肢カーソル指定の「縦分割数」が[画像サイズ/3]を超えています！"),
               LocalizeUtf8("「縦分割数」を減らしてください。一部環境でゲームが強制終了する可能性があります。"));
    }
  }
}

int ChoiceWindow::ChoiceCount() const { return std::max(0, g_GameRuntime.choiceCount); }

// Height 0 marks a line without a glyph. An index outside the laid-out lines counts as disabled
// too, so callers may pass any cursor value.
bool ChoiceWindow::Disabled(int choice) const {
  const auto& heights = textRenderer.lineHeights;
  return choice < 0 || static_cast<size_t>(choice) >= heights.size() || heights[static_cast<size_t>(choice)] == 0;
}

void ChoiceWindow::OpenChoiceWindow() {
  Game_Runtime& rt = g_GameRuntime;
  const int count = ChoiceCount();
  cursor = ScreenSystemValue(7);
  g_ScreenState.choiceSetting7 = 0;
  // With no choices the first clamp gives -1, which the second turns into 0.
  if (cursor >= count) cursor = count - 1;
  if (cursor < 0) cursor = 0;
  if (rt.messageWithChoices != 0) openDelay = ScreenSystemValue(10);
  if (!rt.choiceText.empty()) {
    textRenderer.laidOutText.clear();
    textRenderer.sourceText = rt.choiceText;
  }
  // Instant mode makes this one call lay out the whole text, because the line widths, tops and
  // heights are read right after it.
  const bool instant = textRenderer.instant;
  textRenderer.instant = true;
  textRenderer.DrawRendererText(1.0, 1.0, false, 0.0);
  if (textRenderer.lineWidths.empty()) {
    // Nothing was laid out, so the cancel choice becomes the result. The cursor has to be set
    // before closing, because CloseChoiceWindow hands over cursor + 2.
    cursor = rt.cancelChoice;
    CloseChoiceWindow();
    g_GameRuntime.choiceCursor = cursor;
    return;
  }
  textRenderer.instant = instant;
  // The first enabled choice from the cursor on; a choice without a glyph is disabled.
  for (int i = 0; i < count && Disabled(cursor); ++i) cursor = (cursor + 1) % count;
  boxWidth = *std::max_element(textRenderer.lineWidths.begin(), textRenderer.lineWidths.end());
  const auto& tops = textRenderer.lineTops;
  const auto& heights = textRenderer.lineHeights;
  const size_t last = tops.empty() ? 0 : tops.size() - 1;
  // The height is the bottom edge of the last line: a top of 40 and a height of 16 give 56.
  boxHeight = (last < tops.size() ? tops[last] : 0) + (last < heights.size() ? heights[last] : 0);
  if (CurrentDataVersion() < 230) {
    boxWidth += 26;
    boxHeight += 26;
  }
}

void ChoiceWindow::PositionChoiceWindow() {
  const int s = ChoiceScale();
  // Values other than 0 and 1 leave boxEnabled as it was.
  if (ScreenSystemValue(14) == 0) {
    boxEnabled = 0;
    boxAlpha = 0;
  } else if (ScreenSystemValue(14) == 1) {
    boxEnabled = 1;
  }
  // Setting 3 is the horizontal centre of the box, with ten tiles as the default for -1: tile size
  // 32 and width 100 give 320 - 50 = 270. Setting 4 is the top edge itself, and only its default
  // is centred, around 170 / s.
  boxLeft = (ScreenSystemValue(3) == -1 ? TileSize * 10 : ScreenSystemValue(3)) - boxWidth / 2;
  boxTop = ScreenSystemValue(4) == -1 ? 170 / s - boxHeight / 2 : ScreenSystemValue(4);
  if (CurrentDataVersion() >= 230) {
    textRenderer.originX = static_cast<float>(boxLeft * s);
    textRenderer.originY = static_cast<float>((boxTop + ScreenSystemValue(27)) * s);
  } else {
    // Older data insets the text within the box: tile size 32 gives 12 + 2 = 14 pixels on both
    // axes.
    const int shift = 4 * TileSize / 10 + 2;
    textRenderer.originX = static_cast<float>((boxLeft + shift) * s);
    textRenderer.originY = static_cast<float>((boxTop + shift) * s);
  }
  shown = 1;
}

ChoiceWindow::Rect ChoiceWindow::BoxRect() const {
  if (CurrentDataVersion() >= 230) {
    const int mx = ScreenSystemValue(26), my = ScreenSystemValue(27);
    return {boxLeft - mx, boxTop, boxLeft + boxWidth + mx, boxTop + 2 * my + boxHeight};
  }
  // Older data uses fixed edge corrections per tile size instead of margins. For code 1 the right
  // edge moves by 10 - 10 + 3 = 3 and the bottom by 2; for code 0 they move by -8 and -10.
  const int c = TileCode();
  const int v = CurrentDataVersion();
  const int left = c == 0 ? -1 : 0;
  const int right = 10 - (c < 2 ? 10 : 0) + (c == 0 ? -8 : 3) + (c == 3 ? 3 : 0);
  const int bottom = (c == 0 ? -10 : 2) + (c == 3 ? 10 : 0) + (c == 2 && (v == 228 || v == 229) ? 6 : 0);
  return {boxLeft + left, boxTop, boxLeft + boxWidth + right, boxTop + boxHeight + bottom};
}

ChoiceWindow::Rect ChoiceWindow::CursorRect(int choice) const {
  // Choices past the laid-out lines (trailing empty ones) have no line: top and height 0.
  auto entry = [](const std::vector<int32_t>& v, int i) {
    return i >= 0 && static_cast<size_t>(i) < v.size() ? v[static_cast<size_t>(i)] : 0;
  };
  const int t = entry(textRenderer.lineTops, choice), h = entry(textRenderer.lineHeights, choice);
  const int s = ChoiceScale();
  if (CurrentDataVersion() >= 230) {
    const int mx = ScreenSystemValue(26), my = ScreenSystemValue(27);
    // The cursor reaches at most 4 pixels past the text on each side, divided by the scale because
    // the rectangle is multiplied by it when drawn.
    const int m = std::min(mx, 4) / s;
    return {boxLeft - m, boxTop - 3 / s + my + t, boxLeft + boxWidth + m, boxTop + 3 / s + my + t + h};
  }
  const int c = TileCode();
  // With tile size 32, a is 12 and b is 6, so left is -9 + 6 + 1 + 12 = 10. The text starts at 14,
  // so the cursor begins 4 pixels before it.
  const int a = 4 * TileSize / 10, b = 2 * TileSize / 10;
  const int left = -9 + (c == 0 ? 5 : 0) + b + (c < 3 ? 1 : -4) + a;
  const int right = (c == 0 ? -9 : 3) + (c >= 2 ? 10 : 0) + (c == 3 ? 8 : 0) - a;
  const int top = (c == 0 ? 1 : 0) + a + t;
  const int bottom = 3 + a + t + h;
  return {boxLeft + left, boxTop + top, boxLeft + boxWidth + right, boxTop + bottom};
}

void ChoiceWindow::UpdateChoiceWindow() {
  Game_Runtime& rt = g_GameRuntime;
  // The phase runs through 0 to 139, so the brightness swings between 255 at phase 0 and 185 at
  // phase 70.
  pulsePhase = (pulsePhase + 3) % 140;
  cursorBrightness = std::abs(pulsePhase - 70) + 185;
  cursorTick = (cursorTick + 1) % (cursorFrames * 5);
  if (rt.messageWithChoices != rt.messageFinished) {
    g_GameRuntime.choiceCursor = -1;
    return;
  }
  if (openDelay > 0) {
    // Steps of 3 can take the delay below 0, which is why it is tested with > 0 and <= 0 rather
    // than for equality. Fading, opening and input all wait behind this return.
    openDelay -= boxAlpha == 255 ? 3 : 1;
    return;
  }
  textRenderer.AdvanceTextProgress();
  if (shown != 0 && boxEnabled != 0) {
    // The fade in takes four updates: 64, 128, 192, 255. The cursor is drawn over an enabled box
    // only at 255.
    boxAlpha = std::min(255, boxAlpha + 64);
  } else {
    boxAlpha = std::max(0, boxAlpha - 60);
  }
  if (!open) {
    if (!rt.choiceText.empty()) {
      open = true;
      rt.windowInputState = 1;
      shown = 1;
      // Set before OpenChoiceWindow, which replaces it with setting 10 when the choices belong to
      // a message.
      openDelay = 4;
      OpenChoiceWindow();
      // A choice that laid out no line has closed already: positioning it would mark it shown
      // again and draw its cursor for a frame over a choice that no longer exists.
      if (open) PositionChoiceWindow();
      return;
    }
    if (shown != 0) {
      shown = 0;
      rt.windowInputState = 0;
    }
    g_GameRuntime.choiceCursor = -1;
    return;
  }
  if (!textRenderer.IsTextFinished()) return;
  if (rt.closeChoiceFlag != 0) {
    // With bit 4 set the forced close reports the end result; otherwise it reports the choice the
    // cursor is on.
    if ((rt.choiceFlags & 4) != 0) cursor = kEndResult;
    CloseChoiceWindow();
    return;
  }
  const int count = ChoiceCount();
  // Every step below needs at least one choice to move among.
  if (count > 0) {
    const int direction = g_InputState.code4Repeat;
    if (direction == 8) {
      // Adding count keeps the left side of the modulo from going negative: with 3 choices, 0
      // becomes 2. If every choice is disabled, the loop stops after count further steps.
      cursor = (cursor - 1 + count) % count;
      for (int i = 0; i < count && Disabled(cursor); ++i) cursor = (cursor + count - 1) % count;
      PlaySe(18);
    }
    if (direction == 2) {
      cursor = (cursor + 1) % count;
      for (int i = 0; i < count && Disabled(cursor); ++i) cursor = (cursor + 1) % count;
      PlaySe(18);
    }
  }
  if (g_InputState.buttonNew[0] != 0) {
    CloseChoiceWindow();
    PlaySe(17);
  }
  // A cancelChoice of -1 turns cancelling off, here and for the right mouse button.
  if (rt.cancelChoice != -1 && g_InputState.buttonNew[1] != 0) {
    cursor = rt.cancelChoice;
    CloseChoiceWindow();
    PlaySe(19);
  }
  if ((rt.choiceFlags & 1) != 0 && g_InputState.leftNew != 0) {
    cursor = kLeftResult;
    CloseChoiceWindow();
    PlaySe(19);
  }
  if ((rt.choiceFlags & 2) != 0 && g_InputState.rightNew != 0) {
    cursor = kRightResult;
    CloseChoiceWindow();
    PlaySe(19);
  }
  if (ScreenSystemValue(73) == 1) {
    // The input keeps the mouse position in game pixels.
    const int mx = g_InputState.mouseX, my = g_InputState.mouseY;
    // Only laid-out, enabled choices take the hover.
    for (int i = 0; i < count; ++i) {
      if (Disabled(i)) continue;
      const Rect r = CursorRect(i);
      if (mx > r.left && mx < r.right && my > r.top && my < r.bottom) {
        cursor = i;
        break;
      }
    }
    if (g_InputState.mouseLeftNew != 0) {
      CloseChoiceWindow();
      PlaySe(17);
    }
    if (g_InputState.mouseRightNew != 0 && rt.cancelChoice != -1) {
      cursor = rt.cancelChoice;
      CloseChoiceWindow();
      PlaySe(19);
    }
  }
  g_GameRuntime.choiceCursor = cursor;
}

// Callers set the cursor first, as it is the result. The result goes out before the runner link is
// replaced by kNoRunner, and clearing choiceText keeps the next update from opening the same
// choices again.
void ChoiceWindow::CloseChoiceWindow() {
  Game_Runtime& rt = g_GameRuntime;
  textRenderer.sourceText.clear();
  open = false;
  shown = 0;
  if (rt.choiceIndent != -1) ReturnChoiceResult(rt, cursor + 2);
  rt.choiceText.clear();
  LinkChoiceWindowRunner(rt, -1, kNoRunner);
  rt.windowInputState = 0;
  rt.closeChoiceFlag = 0;
  rt.closeMessageFlag = 0;
  boxAlpha = 0;
  rt.choiceClosed = rt.messageWithChoices;
}

// Pieces are numbered row by row from the top left, starting at index first. Corners keep their
// scaled size while edges and centre stretch: with scale 2, left 10, right 110 and piece width 8,
// the top edge spans 36 to 204. Pieces missing from the list are skipped.
void ChoiceWindow::DrawNinePieces(const std::vector<int32_t>& parts, size_t first, int pw, int ph, const Rect& r) const {
  const int s = ChoiceScale();
  const int L = r.left * s, T = r.top * s, R = r.right * s, B = r.bottom * s;
  pw *= s;
  ph *= s;
  auto piece = [&](size_t n, int x1, int y1, int x2, int y2) {
    if (first + n < parts.size()) ZeRad::DrawGraphStretched(x1, y1, x2, y2, parts[first + n], 1);
  };
  piece(0, L, T, L + pw, T + ph);
  piece(2, R - pw, T, R, T + ph);
  piece(1, L + pw, T, R - pw, T + ph);
  piece(3, L, T + ph, L + pw, B - ph);
  piece(5, R - pw, T + ph, R, B - ph);
  piece(4, L + pw, T + ph, R - pw, B - ph);
  piece(6, L, B - ph, L + pw, B);
  piece(8, R - pw, B - ph, R, B);
  piece(7, L + pw, B - ph, R - pw, B);
}

void ChoiceWindow::DrawChoiceWindow() {
  if (shown == 0) return;
  if (boxAlpha != 0 && windowLoaded) {
    if (boxAlpha == 255) {
      ZeRad::SetBlendMode(0, 255);
    } else {
      ZeRad::SetBlendMode(1, boxAlpha);
    }
    DrawNinePieces(windowParts, 1, windowPieceWidth, windowPieceHeight, BoxRect());
  }
  const int count = ChoiceCount();
  // The cursor waits until the box is opaque, unless the box is disabled. The upper bound keeps
  // out cursor values that match no choice, such as the results from 98 on.
  if ((boxEnabled == 0 || boxAlpha == 255) && cursor >= 0 && cursor < std::max(count, 1) && cursorLoaded) {
    // 0 alpha, 1 additive; any other value picks the blend mode after them (2: subtractive).
    ZeRad::SetBlendMode(ScreenSystemValue(22) + 1, cursorBrightness);
    const int frame = std::min(cursorFrames - 1, cursorTick / 5);
    // Index 0 is the whole graph, so frame 0 starts at 1 and frame 2 at 19. Each frame lasts five
    // ticks.
    DrawNinePieces(cursorParts, static_cast<size_t>(9 * frame + 1), cursorPieceWidth, cursorPieceHeight, CursorRect(cursor));
  }
  // Restores plain drawing so that the cursor's blend mode and brightness do not carry over to the
  // text.
  ZeRad::SetBlendMode(0, 255);
  if (openDelay <= 0) textRenderer.DrawRendererText(1.0, 1.0, true, 0.0);
}
