// The message pump body: drains the main window's queue, pauses while the window is inactive,
// replays deferred activations and runs the per-call services of the other library areas.
// Re-entered from library code that waits (screen-mode changes, sound start, timed waits).
#pragma once

namespace ZeRad {

// The services of the areas above the pump that it runs on each call. The start-up fills them
// before it makes the main window (the pump does nothing without one); an empty one is skipped.
struct MESSAGE_PUMP_SERVICES {
  // Redraws the screen of a paused window that was asked to paint.
  int (*redrawPaused)();
  // Feeds the sound streams and players (only on one processor: elsewhere their own thread
  // does), deletes the finished automatic sounds and trims the graphics upload pools.
  void (*upkeep)(int feedSound);
  // The sound handles flagged for a step, then the check for a changed sound output device.
  int (*stepFlaggedSounds)();
  int (*checkSoundDevice)();
  // The key-input handles' per-frame step (run with the character-input guard set).
  int (*keyInputFrame)();
};

void MessagePump_SetServices(const MESSAGE_PUMP_SERVICES& services);

// 0 to go on, -1 when the program should end.
int Window_ProcessMessages();

}  // namespace ZeRad
