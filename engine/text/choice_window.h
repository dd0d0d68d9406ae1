// ChoiceWindow: lets the player pick one of the choices the choice command hands over through
// Game_Runtime. It lays the choices out one per line in choice mode, draws a nine-piece box and
// a pulsing nine-piece cursor, moves the cursor with the keys or the mouse, and closes with a
// result (the choice index + 2) that goes into the waiting runner's branch state. A choice
// shown with a message waits until the message text is finished.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/text/text_renderer.h"

class ChoiceWindow {
 public:
  ChoiceWindow();
  ~ChoiceWindow();
  ChoiceWindow(const ChoiceWindow&) = delete;
  ChoiceWindow& operator=(const ChoiceWindow&) = delete;

  void ResetChoiceWindow();
  void FreeChoiceWindowImages();
  void OpenChoiceWindow();
  void PositionChoiceWindow();
  void UpdateChoiceWindow();
  void DrawChoiceWindow();
  void CloseChoiceWindow();

  struct Rect {
    int left, top, right, bottom;
  };
  // In game pixels.
  Rect BoxRect() const;
  Rect CursorRect(int choice) const;

  TextRenderer textRenderer;
  int32_t boxEnabled = 0;
  bool open = false;
  std::vector<int32_t> windowParts;
  std::vector<int32_t> cursorParts;
  int32_t windowPieceWidth = 0, cursorPieceWidth = 0, windowPieceHeight = 0, cursorPieceHeight = 0;
  int32_t cursorFrames = 1;
  int32_t cursorTick = 0;
  int32_t cursorGraph = -1;
  int32_t boxAlpha = 0;
  int32_t pulsePhase = 0;
  int32_t cursorBrightness = 255;
  int32_t cursor = 0;
  int32_t shown = 0;
  int32_t boxLeft = 0, boxTop = 0;
  int32_t boxWidth = 0, boxHeight = 0;
  int32_t openDelay = 0;
  bool windowLoaded = false, cursorLoaded = false;

 private:
  void DrawNinePieces(const std::vector<int32_t>& parts, size_t first, int pw, int ph, const Rect& r) const;
  int ChoiceCount() const;
  bool Disabled(int choice) const;
};
