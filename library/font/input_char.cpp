// The input-character buffer and the input method's state (see input_char.h).
#include "library/font/input_char.h"

#include <cstring>

#include "library/core/char_code.h"
#include "library/core/log.h"
#include "library/core/winapi_table.h"
#include "library/core/window.h"
#include "library/font/key_input.h"

namespace ZeRad {

namespace {

constexpr UINT kImeStartComposition = 0x010D;
constexpr UINT kImeEndComposition = 0x010E;
constexpr UINT kImeComposition = 0x010F;
constexpr UINT kImeSetContext = 0x0281;
constexpr UINT kImeNotify = 0x0282;
constexpr UINT kImeRequest = 0x0288;

// The nine editing keys' control codes, in table order.
constexpr char16_t kControlCodes[] = {0x10, 0x1D, 0x1C, 0x1E, 0x1F, 0x1A, 0x19, 0x17, 0x15};

struct InputCharState {
  char16_t units[kInputCharSlots];
  int write;
  int read;
  char pending[16];
  int pendingCount;
  // The input method.
  int composing;
  char16_t composition[1025];
  int imeInUse;
  int imeOpen;
  int programRequest;
  int handleRequest;
  int reopenStep;
};

InputCharState g_input{};

int Advance(int index) { return index == kInputCharSlots - 1 ? 0 : index + 1; }

}  // namespace

bool IsInputControlCode(char16_t unit) {
  for (char16_t code : kControlCodes)
    if (code == unit) return true;
  return false;
}

int InputChar_IsRingFull() {
  return g_input.write + 1 == g_input.read || (g_input.read == 0 && g_input.write == kInputCharSlots - 1) ? 1 : 0;
}

int PushInputChar(char16_t unit) {
  if (InputChar_IsRingFull()) return -1;
  g_input.units[g_input.write] = unit;
  g_input.write = Advance(g_input.write);
  return 0;
}

int GetInputCharW(char16_t* buffer, int consume) {
  const int start = g_input.read;
  if (g_input.read == g_input.write) {
    if (buffer != nullptr) buffer[0] = buffer[1] = 0;
    return 0;
  }
  const char16_t first = g_input.units[g_input.read];
  g_input.read = Advance(g_input.read);
  int count = 1;
  if (buffer != nullptr) buffer[0] = first;
  if (first >= 0xD800 && first <= 0xDBFF && !IsInputControlCode(first)) {
    if (g_input.read == g_input.write) {
      // The second unit has not arrived yet: the pair waits in the buffer.
      g_input.read = start;
      return 0;
    }
    if (buffer != nullptr) buffer[1] = g_input.units[g_input.read];
    g_input.read = Advance(g_input.read);
    count = 2;
  }
  if (!consume) g_input.read = start;
  return count;
}

int ClearInputCharBuffer() {
  g_input.pendingCount = 0;
  g_input.read = g_input.write = 0;
  g_input.composing = 0;
  g_input.composition[0] = 0;
  return 0;
}

int InputChar_Initialize() {
  AppendLogUtf16(u"文字コードバッファの初期化を行います... ");
  const int inUse = g_input.imeInUse, request = g_input.programRequest;
  g_input = InputCharState{};
  g_input.imeInUse = inUse;
  g_input.programRequest = request;
  KeyInput_ResetModule();
  AppendLogUtf16(u"完了しました\n");
  return 0;
}

int InputChar_Terminate() { return 0; }

LRESULT IME_HandleWindowMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  KeyInput_RestartBlink();
  switch (message) {
    case kImeStartComposition:
      g_input.composing = 1;
      return 0;
    case kImeEndComposition:
      g_input.composition[0] = 0;
      g_input.composing = 0;
      return 0;
    case kImeComposition:
      return 0;
    case kImeSetContext:
      // None of the system's input method windows show: the library draws the composition.
      WinApi_EnsureLoaded();
      return WinApiTable.DefWindowProcW(window, message, wParam, 0);
    case kImeNotify:
    case kImeRequest:
      WinApi_EnsureLoaded();
      return WinApiTable.DefWindowProcW(window, message, wParam, lParam);
    default:
      return 0;
  }
}

int IME_ApplyEnable(int force) {
  const int want = g_input.programRequest || g_input.handleRequest ? 1 : 0;
  if (want == g_input.imeInUse && !force) return 0;
  WinApi_EnsureLoaded();
  HWND window = GetWindowState().mainWindow;
  if (WinApiTable.WINNLSEnableIME != nullptr && window != nullptr) WinApiTable.WINNLSEnableIME(window, want);
  g_input.imeInUse = want;
  if (!want) {
    g_input.composing = 0;
    g_input.composition[0] = 0;
  }
  return 0;
}

int SetIMEEnable(int flag) {
  g_input.programRequest = flag != 0 ? 1 : 0;
  return IME_ApplyEnable(0);
}

void IME_SetHandleRequest(int flag) { g_input.handleRequest = flag != 0 ? 1 : 0; }
int IME_IsInUse() { return g_input.imeInUse; }
int IME_IsComposing() { return g_input.composing; }
int IME_IsInputActive() { return g_input.imeInUse && g_input.imeOpen ? 1 : 0; }

int IME_RequestReopen() {
  if (g_input.imeInUse && g_input.imeOpen) g_input.reopenStep = 1;
  return 0;
}

int IME_RunReopen() {
  // No input method opens on this platform, so there is never a composition to carry over.
  g_input.reopenStep = 0;
  return 0;
}

int Str_CountCharsW(const char16_t* text, int units) {
  int chars = 0;
  for (int i = 0; i < units && text[i] != 0; ++i) {
    if (text[i] >= 0xD800 && text[i] <= 0xDBFF && i + 1 < units && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) ++i;
    ++chars;
  }
  return chars;
}

int Str_SurrogatePartW(const char16_t* text, int index) {
  int i = 0;
  while (i < index && text[i] != 0) {
    if (text[i] >= 0xD800 && text[i] <= 0xDBFF && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      if (i + 1 == index) return 2;
      i += 2;
    } else {
      ++i;
    }
  }
  if (text[i] == 0) return -1;
  return text[i] >= 0xD800 && text[i] <= 0xDBFF && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF ? 1 : 0;
}

}  // namespace ZeRad
