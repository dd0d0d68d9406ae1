// The library-wide state every area reads: the started flags (SYSTEM_STATE), the end request,
// the pause while the window is inactive, the last error, COM and the fatal-error exit. The
// start-up and shut-down that set these flags stand above the areas they start
// (library/system/library_init.h).
#pragma once

#include <cstdint>

namespace ZeRad {

struct SYSTEM_STATE {
  int initialised;
  int initialising;
  int endRequested;
  int asyncLoadFlag;
  int lastErrorCode;
  char16_t lastErrorText[4096];  // 8192 bytes in the wide char code
  int comStarted;
};

SYSTEM_STATE& GetSystemState();

// Error codes of failed start-ups (also the last error).
inline constexpr int kErrorDesktop24Bit = 16842753;
inline constexpr int kErrorDoubleStart = 16842754;
inline constexpr int kErrorWindowCreation = 16842755;
inline constexpr int kErrorAsyncThreads = 16842756;
// A display was named (DISPLAY, WAYLAND_DISPLAY) and could not be opened.
inline constexpr int kErrorDisplayUnavailable = 16842757;
// SIGINT or SIGTERM came during the start: it ended early, the program is to end.
inline constexpr int kErrorStartEndedBySignal = 16842758;

int IsLibraryInitialized();
int IsLibraryInitializing();
// True while the library starts once SIGINT or SIGTERM asked the program to end: the start's slow
// steps (a hardware device's set-up, its first frames) then end the start early, which fails with
// kErrorStartEndedBySignal and falls back to no other renderer.
bool IsStartEndedBySignal();

// 1 while the screen is being presented: the inactive wait does not pause inside a present.
extern int Graphics_InPresent;

int CheckMustWaitWhileInactive();
int WaitWhileInactive();
int SetRunWhileInactive(int flag);
int GetRunWhileInactive();

int MarkEndRequested();
int IsEndRequested();
int ClearEndRequest();
int IsWindowClosePending();
// 1 when the user closed the window.
int GetWindowCloseRequest(int reset);

int SetLastErrorInfo(int code, const char16_t* text);
int GetLastErrorCode();
const char16_t* GetLastErrorText();
int SetAsyncLoadFlag(int flag);
int GetAsyncLoadFlag();

int Com_Start();
int Com_End();

// The shut-down the fatal-error exit runs (the unlocked one); the start-up sets it.
void SetLibraryShutDown(int (*shutDown)());

// Log the text, end the library and the process (exit code -1). Never return.
[[noreturn]] int FatalErrorExit(const char16_t* text);
[[noreturn]] int FatalErrorExitUtf16(const char16_t* text);
[[noreturn]] int FatalErrorExitFormatUtf16(const char16_t* format, ...);

}  // namespace ZeRad
