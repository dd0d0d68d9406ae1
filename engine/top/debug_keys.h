// The developer's and player's function keys, the window title and the frame counters, run
// once per map-scene frame: HandleDebugKeys after the frame's update and drawing (with the
// keys the frame's error boxes saw and kept for it),
// UpdateFrameCounters(true) after it, UpdateTitleBar near the end of a drawn frame.
//
// TitleInfoMode lives in Game_Runtime::titleRefresh: 0 the game's title, 1 the frame-rate
// title, -10 and -11 one-shot requests for either.
#pragma once

#include <array>
#include <cstdint>
#include <ctime>
#include <string>

void HandleDebugKeys();
// An error box's hook: keeps the keys of its last input poll for the next HandleDebugKeys.
void KeepDebugKeys();
// Carries out only the keys the error boxes kept, for a turn that leaves the map scene before
// its debug-key pass: a played replay that ran out goes back to the title at once, and the keys
// its end box saw act then, not in the first frame of the next game.
void HandleKeptDebugKeys();
void UpdateFrameCounters(bool countFrame);
void UpdateTitleBar();

// Pieces of the above, kept apart so that their texts can be checked.
// "ScreenShot_%d_%02d%02d_%02d_%02d_%02d.png" of a local time.
std::string FormatScreenshotFileName(const std::tm& local);
// The processing-time bar of the detailed title: "16.6ms" and its marks.
std::string FormatProcessingBar(int64_t microseconds);
// The game's title from the template (or the default one) and the window-title string.
std::string ComposeGameTitle();
// The screenshot of the whole screen into the current folder, then its message until the
// player confirms (the error box instead when the save failed). The file name it saved to,
// empty when the save failed.
std::string TakeScreenshot();

// Half-second frame counts, whose last two make the measured frame rate.
struct FrameCounters {
  bool started = false;
  int32_t count = 0;
  std::array<int32_t, 2> slots{};
  int slot = 0;
  int32_t halfStart = 0;
};
// What the window title showed, so that it is set again only when that changes, and the frames
// drawn in the running second.
struct TitleMemory {
  int32_t previousMode = -1;
  int32_t drawnCount = 0;
  int32_t secondStart = 0;
  bool started = false;
  int32_t compactMode = 0, compactDrawn = 60, compactMeasured = 60, compactSkip = -1;
  std::array<int32_t, 5> commandRing{};
  int ringIndex = 0;
};
// The keys one debug-key pass acts on: the function keys newly pressed, Shift with F11, the
// Windows key newly pressed and a screenshot key held.
struct DebugKeyPresses {
  bool f2 = false, f3 = false, f4 = false, f5 = false, f7 = false, f8 = false, f9 = false, f11 = false, f12 = false;
  bool shiftWithF11 = false, windowsKey = false, screenshot = false;
};
// What the above keep from one frame to the next (the whole-state dump reads them): the frame
// counters, the title's memory, the keys the error boxes kept for the next pass, and whether the
// Windows key left full screen to be made again when the window is active.
const FrameCounters& CurrentFrameCounters();
const TitleMemory& CurrentTitleMemory();
const DebugKeyPresses& KeptDebugKeyPresses();
bool WindowReactivationMarked();

// Headless, the screenshot message does not wait for the player unless a test asks it to.
extern bool g_ScreenshotWaitsHeadless;
// The drawn-frame rate of the last complete second.
extern int32_t g_DrawnFrameRate;
