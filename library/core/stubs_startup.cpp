// Stand-ins for the library areas the window and start-up call before those areas land (see
// stubs_startup.h). The display table is the desktop the window stand-in reports.
#include "library/core/stubs_startup.h"

#include <unistd.h>

#include <string>

#include "library/core/winapi_table.h"
#include "library/graphics/draw_state.h"
#include "library/graphics/graphics_system.h"
#include "library/graphics/mask.h"
#include "library/graphics/screen_mode.h"
#include "platform/win32/text_utf.h"

namespace ZeRad {

namespace {

struct InputRing {
  char16_t units[1025];
  int read = 0;
  int write = 0;
};
InputRing g_inputRing;

}  // namespace

int Graphics_Initialize() { return Graphics_Start(); }
int Graphics_Shutdown() { return Graphics_End(); }


int SetGraphMode(int width, int height, int colorBits) {
  return SetScreenMode(width, height, colorBits > 0 ? colorBits : GetScreenColorBits(), 60) == 0 ? 0 : -1;
}


int GetScreenSizeAndColorBits(int* width, int* height, int* colorBits) {
  GetScreenModeSize(width, height);
  if (colorBits != nullptr) *colorBits = GetScreenColorBits();
  return 0;
}



int Graphics_Display_GetCount() {
  WinApi_EnsureLoaded();
  return WinApiTable.GetSystemMetrics != nullptr ? WinApiTable.GetSystemMetrics(SM_CMONITORS) : 1;
}


int Graphics_Display_GetRecord(int index, GRAPHICS_DISPLAY_RECORD* out) {
  WinApi_EnsureLoaded();
  if (out == nullptr || index < 0 || index >= Graphics_Display_GetCount()) return -1;
  MONITORINFO info{};
  info.cbSize = sizeof info;
  if (WinApiTable.GetMonitorInfoW == nullptr ||
      !WinApiTable.GetMonitorInfoW(reinterpret_cast<HMONITOR>(static_cast<std::uintptr_t>(index + 1)), &info)) {
    return -1;
  }
  HDC dc = WinApiTable.GetDC(nullptr);
  out->dpiX = WinApiTable.GetDeviceCaps(dc, LOGPIXELSX);
  out->dpiY = WinApiTable.GetDeviceCaps(dc, LOGPIXELSY);
  out->colorBits = WinApiTable.GetDeviceCaps(dc, BITSPIXEL) * WinApiTable.GetDeviceCaps(dc, PLANES);
  out->refreshRate = WinApiTable.GetDeviceCaps(dc, VREFRESH);
  WinApiTable.ReleaseDC(nullptr, dc);
  out->monitor = info.rcMonitor;
  out->desktopWidth = info.rcMonitor.right - info.rcMonitor.left;
  out->desktopHeight = info.rcMonitor.bottom - info.rcMonitor.top;
  out->fullWidth = out->desktopWidth;
  out->fullHeight = out->desktopHeight;
  return 0;
}

int Graphics_Display_GetModeCount(int display) { return display == 0 ? 1 : -1; }

GRAPHICS_DISPLAY_MODE Graphics_Display_GetMode(int index, int display) {
  GRAPHICS_DISPLAY_RECORD record{};
  if (index != 0 || Graphics_Display_GetRecord(display, &record) != 0) return {0, 0, 0, 0};
  return {record.desktopWidth, record.desktopHeight, 32, record.refreshRate};
}

int Graphics_GetRefreshRate() { return 60; }
int Graphics_Screen_ChangeMode(int, int, int, int, int) { return 0; }

int Graphics_Screen_SelectFullScreenMode(int* width, int* height) {
  GRAPHICS_DISPLAY_RECORD record{};
  if (GetFullScreenScaleMode() == 0 && Graphics_Display_GetRecord(0, &record) == 0) {
    if (width != nullptr) *width = record.desktopWidth;
    if (height != nullptr) *height = record.desktopHeight;
    return 0;
  }
  return GetScreenModeSize(width, height);
}

int Graphics_Screen_ScaledToDrawPosition(int, int, int*, int*) { return -1; }
int Graphics_Screen_RestoreSystem() { return 0; }
int Graphics_Platform_RecoverWindowed() { return 0; }
int Graphics_D3D11_SetFullscreenState(int) { return 0; }
int Graphics_GetBackEnd() { return 0; }

int SetGraphRestoreCallback(void (*callback)()) {
  // Null installs the built-in reloader, so a restore callback always exists.
  GraphSystem.HasRestoreCallback = 1;
  (void)callback;
  return 0;
}

int Graphics_IsHardwareRendering() { return 0; }
int Graphics_IsNoHardwareRequested() { return 1; }
int Graphics_IsPresentInProgress() { return 0; }
int Graphics_IsEmulation320x240() { return 0; }
int Graphics_GetBackgroundColor(int*, int*, int*) { return 0; }
int Graphics_IsInScreenModeChange(int*, int*) { return 0; }

int Filter_Terminate() { return 0; }

int SoundConvert_Initialize() { return 0; }
int SoundConvert_Terminate() { return 0; }
int Sound_Initialize() { return 0; }
int Sound_Terminate() { return 0; }
int Sound_StopMusic() { return 0; }
int Sound_PauseAllSounds(int) { return 0; }
int Sound_PauseSoftSoundPlayers(int) { return 0; }
int Sound_UpdateStreams() { return 0; }
int Sound_UpdateSoftSoundPlayers() { return 0; }
int Sound_UpdatePlayingBuffers() { return 0; }
int Sound_PrunePlayList() { return 0; }
int Sound_DeleteFinishedAutoSounds() { return 0; }
int Sound_StepFlaggedHandles() { return 0; }
int Sound_Output_CheckDeviceChange() { return 0; }
int Midi_OnNotify(HWND, WPARAM, LPARAM) { return 0; }
int Movie_Initialize() { return 0; }
int Movie_Terminate() { return 0; }
int Movie_ResumeAll() { return 0; }
int Movie_PauseAll() { return 0; }

int InputChar_Initialize() {
  g_inputRing = InputRing{};
  return 0;
}
int InputChar_Terminate() { return 0; }
int InputChar_Process() { return 0; }

int InputChar_IsRingFull() {
  return g_inputRing.write + 1 == g_inputRing.read || (g_inputRing.read == 0 && g_inputRing.write == 1024);
}

int PushInputChar(char16_t unit) {
  if (InputChar_IsRingFull()) return -1;
  g_inputRing.units[g_inputRing.write] = unit;
  g_inputRing.write = g_inputRing.write == 1024 ? 0 : g_inputRing.write + 1;
  return 0;
}

int InputChar_Pop() {
  if (g_inputRing.read == g_inputRing.write) return -1;
  const int unit = g_inputRing.units[g_inputRing.read];
  g_inputRing.read = g_inputRing.read == 1024 ? 0 : g_inputRing.read + 1;
  return unit;
}

LRESULT Ime_OnWindowMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  WinApi_EnsureLoaded();
  return WinApiTable.DefWindowProcW(window, message, wParam, lParam);
}
int Ime_Terminate() { return 0; }
int Ime_IsEnabled() { return 0; }
int Ime_IsInputActive() { return 0; }
int Ime_IsComposing() { return 0; }
int Ime_RestartRefresh() { return 0; }

int Model_Initialize() { return 0; }
int Model_Terminate() { return 0; }
int Live2D_Initialize() { return -1; }
int Live2D_Terminate() { return 0; }

int CharCode_MarkStarted() { return 0; }

}  // namespace ZeRad
