// Stand-ins for the library areas that start-up, shut-down, the message pump and the window
// call but that later work builds: the graphics front end with its display table and screen
// state, images, soft images, sound and movies, text input and the IME, models and Live2D.
// Each is the smallest behaviour the window needs (a 640 x 480 draw screen in 32 bits, the
// desktop as the one display, nothing drawn, nothing played); the area that lands replaces its
// part of this file.
#pragma once

#include <cstdint>

#include "platform/win32/windows_types.h"

namespace ZeRad {

// ---- graphics front end ----
struct GRAPHICS_DISPLAY_RECORD {
  int dpiX, dpiY;
  RECT monitor;
  int desktopWidth, desktopHeight;
  int fullWidth, fullHeight;
  int colorBits;
  int refreshRate;
};
struct GRAPHICS_DISPLAY_MODE {
  int width, height, colorBits, refreshRate;
};
int Graphics_Initialize();
int Graphics_Shutdown();
int GetScreenModeSize(int* width, int* height);
int SetGraphMode(int width, int height, int colorBits);
int GetScreenColorBits();
int GetScreenSizeAndColorBits(int* width, int* height, int* colorBits);
int GetFullScreenScaleMode();
int SetFullScreenScaleMode(int mode);
int Graphics_Display_Enumerate();
int Graphics_Display_GetCount();
int Graphics_Display_GetChosenIndex();
int Graphics_Display_GetRecord(int index, GRAPHICS_DISPLAY_RECORD* out);
int Graphics_Display_GetModeCount(int display);
GRAPHICS_DISPLAY_MODE Graphics_Display_GetMode(int index, int display);
int SetScreenMode(int width, int height, int colorBits, int refreshRate);
int Graphics_GetRefreshRate();
int Graphics_Screen_FlipWithSubBackBuffer();
int Graphics_Screen_ChangeMode(int width, int height, int colorBits, int refreshRate, int flag);
int Graphics_Screen_SelectFullScreenMode(int* width, int* height);
int Graphics_Screen_ScaledToDrawPosition(int x, int y, int* outX, int* outY);
int Graphics_Screen_ScreenToOutputPos(int x, int y, int* outX, int* outY);
int Graphics_Screen_RestoreSystem();
int Graphics_Platform_TrimUploadPools();
int Graphics_Platform_RecoverWindowed();
int Graphics_Platform_ReleaseDeviceObjects();
int Graphics_Platform_SetDialogBoxMode(int flag);
int Graphics_D3D11_SetFullscreenState(int flag);
int Graphics_GetBackEnd();  // 0 software, 1 Direct3D 9, 2 Direct3D 11
int SetGraphRestoreCallback(void (*callback)());
int HasGraphRestoreCallback();
int SetDrawTarget(int target);
int GetDrawTarget();
int SetWaitForVSync(int flag);
int GetWaitForVSync();
int SetMaskEnabled(int flag);
int GetMaskEnabled();
int Graphics_IsHardwareRendering();
int Graphics_IsNoHardwareRequested();
int Graphics_IsPresentInProgress();
int Graphics_IsEmulation320x240();
// 1 with the colour when a background colour is set.
int Graphics_GetBackgroundColor(int* red, int* green, int* blue);
// 1 during a screen-mode change, with the client size recorded before it.
int Graphics_IsInScreenModeChange(int* clientWidth, int* clientHeight);
int SoftImage_InitializeManage();
int SoftImage_TerminateManage();
int DeleteAllSoftImages();

// ---- images ----
int Filter_Terminate();

// ---- sound and movies ----
int SoundConvert_Initialize();
int SoundConvert_Terminate();
int Sound_Initialize();
int Sound_Terminate();
int Sound_StopMusic();
int Sound_PauseAllSounds(int pause);
int Sound_PauseSoftSoundPlayers(int pause);
int Sound_UpdateStreams();
int Sound_UpdateSoftSoundPlayers();
int Sound_UpdatePlayingBuffers();
int Sound_PrunePlayList();
int Sound_DeleteFinishedAutoSounds();
int Sound_StepFlaggedHandles();
int Sound_Output_CheckDeviceChange();
int Midi_OnNotify(HWND window, WPARAM wParam, LPARAM lParam);
int Movie_Initialize();
int Movie_Terminate();
int Movie_ResumeAll();
int Movie_PauseAll();

// ---- text input ----
int InputChar_Initialize();
int InputChar_Terminate();
int InputChar_Process();
int PushInputChar(char16_t unit);
int InputChar_IsRingFull();
// Takes the oldest character of the ring; -1 when it is empty.
int InputChar_Pop();
LRESULT Ime_OnWindowMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
int Ime_Terminate();
int Ime_IsEnabled();
int Ime_IsInputActive();
int Ime_IsComposing();
int Ime_RestartRefresh();

// ---- models ----
int Model_Initialize();
int Model_Terminate();
int Live2D_Initialize();
int Live2D_Terminate();

// ---- base functions ----
int CharCode_MarkStarted();

}  // namespace ZeRad
