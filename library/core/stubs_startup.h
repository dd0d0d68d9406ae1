// Stand-ins for the library areas that start-up, shut-down, the message pump and the window
// call but that later work builds: movies, text input and
// the IME, models and Live2D. Each is the smallest behaviour the window needs
// (nothing played); the area that lands replaces its part of this file.
#pragma once

#include <cstdint>

#include "library/sound/sound.h"
#include "platform/win32/windows_types.h"

namespace ZeRad {

// ---- sound and movies ----
int Midi_OnNotify(HWND window, WPARAM wParam, LPARAM lParam);
int Movie_Initialize();
int Movie_Terminate();
int Movie_ResumeAll();
int Movie_PauseAll();
// Advances the movie that feeds a graph to its current frame. No movie can be opened yet, so
// there is never a frame to advance: answers -1.
int UpdateMovieFrame(int movie, int flag);

// ---- models ----
int Model_Initialize();
int Model_Terminate();
int Live2D_Initialize();
int Live2D_Terminate();

// ---- base functions ----
int CharCode_MarkStarted();

}  // namespace ZeRad
