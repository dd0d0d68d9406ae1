// The frame of the game library: start-up in its fixed order, shut-down in another, the
// message pump the engine calls once per frame, the pause while the window is inactive, the
// library-wide flags (SYSTEM_STATE), the last error, COM and the fatal-error exit. The three
// public entry points run under the function-call lock (call_lock.h); the unlocked bodies may
// be called by library code that already runs inside them.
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

int InitializeLibrary();
int TerminateLibrary();
// 0 to go on, -1 when the program should end.
int PumpMessages();
int InitializeLibraryUnlocked();
int TerminateLibraryUnlocked();

int IsLibraryInitialized();
int IsLibraryInitializing();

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

// Log the text, end the library and the process (exit code -1). Never return.
[[noreturn]] int FatalErrorExit(const char16_t* text);
[[noreturn]] int FatalErrorExitUtf16(const char16_t* text);
[[noreturn]] int FatalErrorExitFormatUtf16(const char16_t* format, ...);

}  // namespace ZeRad
