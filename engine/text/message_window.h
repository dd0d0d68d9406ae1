// MessageWindow: shows the text the message command hands over through Game_Runtime. It opens
// on a pending text, reveals it through its renderer, shows the animated key-wait cursor when
// the text is finished or paused, and closes on a key, by itself ("\^"), on the end-message
// flag or when the choice shown with it closes; closing lets the waiting runner go on. It draws
// no frame of its own.
#pragma once

#include <cstdint>

#include "engine/text/text_renderer.h"

class MessageWindow {
 public:
  MessageWindow();
  ~MessageWindow();
  MessageWindow(const MessageWindow&) = delete;
  MessageWindow& operator=(const MessageWindow&) = delete;

  void ResetMessageWindow();
  void OpenMessageWindow();
  void PositionMessageWindow();
  void UpdateMessageWindow();
  void DrawMessageWindow();
  void CloseMessageWindow();

  TextRenderer textRenderer;
  TextRenderer spareRenderer;
  bool open = false;
  bool waitingForKey = false;
  int32_t cursorGraph = -1;
  int32_t justOpened = 0;
  int32_t textTop = 0;
  int32_t openDelay = 0;
  int32_t cursorTick = 0;
  int32_t cursorFrames = 1;
  int32_t cursorWidth = 0, cursorHeight = 0;
  bool cursorLoaded = false;
};

// The System database's string and int cells without the getters' range reports: the window
// images are optional, so a missing type or entry reads as empty or 0.
std::string WindowImageText(int entry, int item);
int32_t WindowImageValue(int entry, int item);
