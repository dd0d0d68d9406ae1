// ErrorBox: the one way the engine reports a runtime problem of the game data or of an event
// command while a game runs. It logs the three lines to "Game_ErrorLog.txt", draws them on a
// band across the screen, appends them with the running command's location to the debug log,
// and holds the program until the player confirms; play then goes on.
//
// Headless (no display), the box does not wait unless a test asks for the wait
// (`g_ErrorBoxWaitsHeadless`): its lines go to standard error and the log, and play goes on as
// after a key press, so an unattended run never hangs on it.
#pragma once

#include <cstdint>
#include <string>

// `flush` first writes every dirty save file back.
void ErrorBox(bool flush, std::string line1, std::string line2, std::string line3);
// True while a box does nothing, not even log: during the title start and in the frame whose
// state a load has just replaced.
bool ErrorBoxesSuppressed();
// The lines of an error after which the program ends, given to the player however the game
// stands: in an error box, or where a box does nothing, in the desktop's message box (the lines
// that are not empty, one under the other), which the error log and, headless, standard error
// take too. With `flush` the dirty save files are written back first either way. It returns; the
// caller ends the program.
void ErrorBoxBeforeTheEnd(bool flush, const std::string& line1, const std::string& line2 = "",
                          const std::string& line3 = "");

// The library's default font as the engine's debug texts use it.
void SetDebugTextFont();

// Headless runs wait for input like a windowed one (for tests that script the key press).
extern bool g_ErrorBoxWaitsHeadless;
// For scripted runs (tests, fuzz targets): called before each poll of a waiting box with the
// number of boxes waiting, this one and those it was raised inside, and the poll's number from
// 0. Set, it takes the place of the 16 ms pause between two polls, so a script presses the
// keys of the player and no time passes.
extern void (*g_ErrorBoxPollHook)(int depth, int pass);
// Boxes shown since start (tests count them).
extern long g_ErrorBoxCount;

// Copies of the running runner's map event, common event and line, made before it executes;
// -1 where they do not apply. Boxes and the debug log name them.
extern int32_t g_RunningEventId;
extern int32_t g_RunningCommonEventId;
extern int32_t g_RunningLine;

// What a box needs of the floors above the ground, which every one of them reports through.
// The engine's start-up call (RegisterEngineHooks) fills them from the units that hold the
// state concerned; a part left empty does nothing.
struct ErrorBoxHooks {
  // The running command's place with the chain of its callers.
  std::string (*locationText)() = nullptr;
  // Writes every dirty save file back (a box's `flush`).
  bool (*flushSaveFiles)() = nullptr;
  // Turns the screen mask off, which would cover the band.
  void (*hideScreenMask)() = nullptr;
  // The game's default font size, given back to the library after a box.
  int (*baseFontSize)() = nullptr;
  // F11 and F12 end the wait like the confirm key; this keeps the keys the box saw for the
  // frame's debug-key pass. Nothing of them is carried out inside the box, which may have been
  // raised in the middle of a walk over the game's lists that a reset or a reload would change.
  void (*keepDebugKeys)() = nullptr;
  // Draws the frame the scene's pacing skipped to catch up, when the box comes from the event
  // commands of the frame after it, so that the band goes over what the game shows now; nothing
  // at any other time.
  void (*drawSkippedFrame)() = nullptr;
};
extern ErrorBoxHooks g_ErrorBoxHooks;

// The text that names the running command in error messages of every engine subsystem:
// "処理地点:【" with the running map event, common event and line, and for a called event the
// chain of its callers; empty where no interpreter is linked in.
std::string GetErrorLocationText();
