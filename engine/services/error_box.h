// ErrorBox: the one way the engine reports a runtime problem of the game data or of an event
// command while a game runs. It logs the three lines to "Game_ErrorLog.txt", draws them on a
// band across the screen, appends them with the running command's location to the debug log,
// and holds the program until the player confirms; play then goes on.
//
// Headless (no display), the box does not wait unless a test asks for the wait
// (`g_ErrorBoxWaitsHeadless`): its lines go to standard error and the log, and play goes on as
// after a key press, so an unattended run never hangs on it.
#pragma once

#include <string>

// `flush` first writes every dirty save file back.
void ErrorBox(bool flush, std::string line1, std::string line2, std::string line3);

// The library's default font as the engine's debug texts use it.
void SetDebugTextFont();

// Headless runs wait for input like a windowed one (for tests that script the key press).
extern bool g_ErrorBoxWaitsHeadless;
// Boxes shown since start (tests count them).
extern long g_ErrorBoxCount;
