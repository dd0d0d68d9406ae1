// Stand-ins for the library areas the window and start-up call before those areas land (see
// stubs_startup.h).
#include "library/core/stubs_startup.h"

#include "library/core/winapi_table.h"

namespace ZeRad {

namespace {

struct InputRing {
  char16_t units[1025];
  int read = 0;
  int write = 0;
};
InputRing g_inputRing;

}  // namespace

int Movie_Initialize() { return 0; }
int Movie_Terminate() { return 0; }
int Movie_ResumeAll() { return 0; }
int Movie_PauseAll() { return 0; }
int UpdateMovieFrame(int, int) { return -1; }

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
