// Stand-ins until the library start-up and message pump land (see stubs_startup.h).
#include "library/core/stubs_startup.h"

namespace ZeRad {

namespace {
int g_lastErrorCode = 0;
char16_t g_lastErrorText[4096] = {};
}  // namespace

int SetLastErrorInfo(int code, const char16_t* text) {
  g_lastErrorCode = code;
  int i = 0;
  for (; text != nullptr && text[i] != 0 && i < 4095; ++i) g_lastErrorText[i] = text[i];
  g_lastErrorText[i] = 0;
  return 0;
}

int GetLastErrorCode() { return g_lastErrorCode; }
const char16_t* GetLastErrorText() { return g_lastErrorText; }

int Window_ProcessMessages() { return 0; }

}  // namespace ZeRad
