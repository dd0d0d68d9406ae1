// The message pump body: drains the main window's queue, pauses while the window is inactive,
// replays deferred activations and runs the per-call services of the other library areas.
// Re-entered from library code that waits (screen-mode changes, sound start, timed waits).
#pragma once

namespace ZeRad {

// 0 to go on, -1 when the program should end.
int Window_ProcessMessages();

}  // namespace ZeRad
