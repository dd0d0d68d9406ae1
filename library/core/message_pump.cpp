// The message pump body (see message_pump.h): passes over the queue while the window is
// inactive, the activation queue drained at the end, and the per-call services of the
// asynchronous-loading, input, network and memory areas with those the areas above register.
#include "library/core/message_pump.h"

#include "library/core/async_load.h"
#include "library/core/clock.h"
#include "library/core/input.h"
#include "library/core/library_state.h"
#include "library/core/log.h"
#include "library/core/memory.h"
#include "library/core/pad.h"
#include "library/core/socket.h"
#include "library/core/winapi_table.h"
#include "library/core/window_state.h"
#include "platform/win32/x11_gone_windows.h"

namespace ZeRad {

namespace {

bool Paused(const WINDOW_STATE& window) {
  return (!window.active || window.minimized) && !GetWindowSettings().runWhileInactive;
}

MESSAGE_PUMP_SERVICES g_services{};

void Upkeep(bool feedSound) {
  if (g_services.upkeep != nullptr) g_services.upkeep(feedSound ? 1 : 0);
}

void RunService(int (*service)()) {
  if (service != nullptr) service();
}

void DialogStep(const WINDOW_STATE& window) {
  if (window.dialogWindow == nullptr) return;
  MSG message;
  if (WinApiTable.PeekMessageW(&message, window.dialogWindow, 0, 0, PM_REMOVE)) {
    WinApiTable.IsDialogMessageW(window.dialogWindow, &message);
  }
}

// Takes one message the way the library always has: any message first, then thread messages,
// then the main window's.
bool TakeMessage(const WINDOW_STATE& window, MSG* message) {
  if (WinApiTable.PeekMessageW(message, nullptr, 0, 0, PM_NOREMOVE)) {
    if (WinApiTable.PeekMessageW(message, nullptr, 0, 0, PM_REMOVE)) return true;
  }
  if (WinApiTable.PeekMessageW(message, HWND_THREAD_MESSAGES, 0, 0, PM_REMOVE)) return true;
  return WinApiTable.PeekMessageW(message, window.mainWindow, 0, 0, PM_REMOVE) != FALSE;
}

}  // namespace

void MessagePump_SetServices(const MESSAGE_PUMP_SERVICES& services) { g_services = services; }

int Window_ProcessMessages() {
  WINDOW_STATE& window = GetWindowState();
  if (window.charInputGuard) return 0;
  WinApi_EnsureLoaded();
  // A message box's loop run from a message this pump dispatched pumps again: that inner call
  // must not end the outer pump's state, or activations arriving during the rest of the outer
  // dispatch would run at once instead of waiting for the outer pump's end.
  const int outerInPump = window.inPump;
  window.inPump = 1;
  const bool mainThread = WinApiTable.GetCurrentThreadId() == window.mainThreadId;
  const bool oneProcessor = GetLogicalProcessorCount() <= 1;

  if (window.mainWindow != nullptr) {
    bool handledLastPass = true;
    for (int pass = 1;; ++pass) {
      const bool paused = Paused(window);
      if (!paused || window.closePosted || window.activations.count > 0) {
        if (!handledLastPass || window.quitReceived) break;
      }
      if (paused) {
        WinApiTable.Sleep(1);
        const int now = GetTimeMilliseconds();
        if (window.paintPending && now - window.lastRedrawTime > 64) {
          // A pause image stays on the window: the game screen is not put back over it.
          if (!Window_CallPauseImageShown()) RunService(g_services.redrawPaused);
          window.lastRedrawTime = now;
          window.paintPending = 0;
        }
      }
      handledLastPass = false;
      bool leave = false;
      MSG message;
      while (TakeMessage(window, &message)) {
        bool taken = false;
        if (window.dialogWindow != nullptr && WinApiTable.IsDialogMessageW(window.dialogWindow, &message)) taken = true;
        if (!taken) {
          if (message.message == WM_ACTIVATEAPP && Window_CallIsWindowLike()) window.active = LOWORD(message.wParam) != 0;
          if (window.quitReceived) {
            leave = true;
            break;
          }
          if (message.message == WM_QUIT) {
            window.quitReceived = 1;
            MarkEndRequested();
          }
          WinApiTable.TranslateMessage(&message);
          WinApiTable.DispatchMessageW(&message);
        }
        handledLastPass = true;
        DialogStep(window);
      }
      DialogStep(window);
      if (leave) break;
      if (Paused(window)) {
        Memory_Process();
        Network_ProcessMessages(1);
        Upkeep(oneProcessor);
        AsyncLoad_ProcessMainThreadRequests();
        WinApiTable.Sleep(1);
      }
      if (window.quitReceived || !mainThread) break;
      if (window.closeState != 0 && pass >= 10) break;
    }
    if (mainThread) Window_CallFullScreenCursorStep();
    if (!window.closePosted) {
      while (window.activations.count > 0) {
        const std::uint32_t word = window.activations.words[window.activations.read];
        window.activations.read = (window.activations.read + 1) % 512;
        --window.activations.count;
        Window_CallProcessActivate(word);
      }
    }
    // X errors of a window another program destroyed are let pass; each kind leaves a line.
    for (const std::string& note : Win32X11_TakeLetPassErrorNotes()) Log_AppendNarrow(note.c_str());
    Upkeep(oneProcessor);
    if (!window.quitReceived) AsyncLoad_ProcessMainThreadRequests();
    RunService(g_services.stepFlaggedSounds);
    Keyboard_RefreshGuarded(0);
    Pad_UpdateVibrationTimers();
    Network_ProcessMessages(1);
    Memory_Process();
    RunService(g_services.checkSoundDevice);
    window.charInputGuard = 1;
    RunService(g_services.keyInputFrame);
    window.charInputGuard = 0;
  }
  window.inPump = outerInPump;
  return window.quitReceived ? -1 : 0;
}

}  // namespace ZeRad
