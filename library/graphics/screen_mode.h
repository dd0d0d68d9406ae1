// Screen modes and displays: the screen size and colour depth, the screen mode size, 320 x 240
// emulation, the full-screen resolution modes with their fit rectangle, the display table with
// each display's modes, the mapping between screen and output positions, and the screen-mode
// change that rebuilds the graphics system.
#pragma once

#include <cstdint>

#include "platform/win32/windows_types.h"

namespace ZeRad {

struct DISPLAYMODEDATA {
  int32_t width, height, colorBits, refreshRate;
};

struct DISPLAYINFO {
  int32_t primary;
  void* monitor;
  int32_t dpiX, dpiY;
  RECT monitorRect;
  int32_t width, height;
  int32_t desktopWidth, desktopHeight;
  int32_t colorBits;
  int32_t refreshRate;
  char16_t name[128];
  int32_t modeCount;
  DISPLAYMODEDATA* modes;
};

struct SCREENSTATE {
  int32_t width, height;
  int32_t modeWidth, modeHeight;
  int32_t colorBits;  // 0 = unset (16)
  int32_t refreshRate;
  int32_t emulation320x240;
  int32_t fullScreenModeRequest;
  int32_t fullScreenMode;
  int32_t scalingFilter, scalingFilterExtra;
  DISPLAYMODEDATA chosenMode;
  RECT fitRect;
  int32_t outputOriginX, outputOriginY;
  int32_t modeChanging;
  int32_t sizeBeforeChange[2];
  // The main window's client size as the change began (0, 0 without a window): the window keeps
  // its frame around the new client from it.
  int32_t clientSizeBeforeChange[2];
  // The part of the screen a hardware back end shows in the window; all zero: the whole screen.
  RECT windowDrawRect;
};
extern SCREENSTATE Screen;

int SetScreenMode(int width, int height, int colorBits, int refreshRate);
int GetScreenState(int* width, int* height, int* colorBits);
int GetScreenModeSize(int* width, int* height);
int Graphics_Screen_SetSize(int width, int height);
int Set320x240Emulation(int flag);
int SetFullScreenScaleMode(int mode);
int GetFullScreenScaleMode();
int IsFullScreenScaled();
int SetFullScreenScalingFilter(int filter, int second);
int SetTargetDisplay(int index);
int GetDisplayCount();
int GetDisplayModeCount(int display);
DISPLAYMODEDATA* GetDisplayModeRecord(DISPLAYMODEDATA* out, int modeIndex, int display);
int GetRefreshRate();
// Builds the display table when it is not built yet: 0, or -1 when it cannot be built.
int Graphics_Display_Enumerate();
int Graphics_Display_Free();
// The display that full-screen modes use: the target display when set, else the primary one.
int Graphics_Display_GetChosenIndex();
const DISPLAYINFO* Graphics_Display_Get(int index);
// Copies a display's record (building the table first when needed): 0, or -1 for a bad index.
int Graphics_Display_GetRecord(int index, DISPLAYINFO* out);
// Takes the monitor rectangle a back end reports for a display into its record: 0, or -1 for a
// bad index.
int Graphics_Display_SetMonitorRect(int index, const RECT& rect);
// The software renderer's change of the display to the chosen full-screen mode.
int Graphics_Display_ChangeMode();
// Gives the desktop its own display mode back when the display mode was changed, and forgets
// the change: 1 when it did, 0 when the mode was the desktop's.
int Graphics_Display_RestoreDesktopMode();
int Graphics_Screen_SelectFullScreenMode();
int Graphics_Screen_CalcFullScreenFitRect();
int Graphics_Screen_ScreenToOutputPos(int x, int y, int* outX, int* outY);
int Graphics_Screen_OutputToScreenPos(int x, int y, int* outX, int* outY);
int Graphics_Screen_ChangeMode(int width, int height, int colorBits, int force, int refreshRate,
                               int force2);

// For tests: replaces the display table by the given displays (modes copied).
int Graphics_Display_SetForTesting(const DISPLAYINFO* displays, int count);

}  // namespace ZeRad
