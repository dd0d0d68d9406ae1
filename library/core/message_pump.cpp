// The message pump body (see message_pump.h): passes over the queue while the window is
// inactive, the activation queue drained at the end, and the per-call services of the sound,
// graphics, asynchronous-loading, input, network and memory areas.
#include "library/core/message_pump.h"

#include "library/core/async_load.h"
#include "library/core/clock.h"
#include "library/core/input.h"
#include "library/core/library_init.h"
#include "library/core/memory.h"
#include "library/core/pad.h"
#include "library/core/socket.h"
#include "library/font/input_char.h"
#include "library/font/key_input.h"
#include "library/core/winapi_table.h"
#include "library/core/window.h"
#include "library/graphics/backend_dispatch.h"
#include "library/graphics/screen_flip.h"
#include "library/sound/sound.h"

namespace ZeRad {

namespace {

bool Paused(const WINDOW_STATE& window) {
  return (!window.active || window.minimized) && !GetWindowSettings().runWhileInactive;
}

void RunSoundSteps() {
  Sound_UpdateStreams();
  Sound_UpdateSoftSoundPlayers();
  Sound_UpdatePlayingBuffers();
  Sound_PrunePlayList();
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
          Graphics_Screen_FlipWithSubBackBuffer();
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
          if (message.message == WM_ACTIVATEAPP && Window_IsWindowLike()) window.active = LOWORD(message.wParam) != 0;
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
        if (oneProcessor) RunSoundSteps();
        Sound_DeleteFinishedAutoSounds();
        Graphics_Platform_TrimUploadPools();
        AsyncLoad_ProcessMainThreadRequests();
        WinApiTable.Sleep(1);
      }
      if (window.quitReceived || !mainThread) break;
      if (window.closeState != 0 && pass >= 10) break;
    }
    if (mainThread) Window_FullScreenCursorStep();
    if (!window.closePosted) {
      while (window.activations.count > 0) {
        const std::uint32_t word = window.activations.words[window.activations.read];
        window.activations.read = (window.activations.read + 1) % 512;
        --window.activations.count;
        Window_ProcessActivate(word);
      }
    }
    if (oneProcessor) RunSoundSteps();
    Sound_DeleteFinishedAutoSounds();
    Graphics_Platform_TrimUploadPools();
    if (!window.quitReceived) AsyncLoad_ProcessMainThreadRequests();
    Sound_StepFlaggedHandles();
    Keyboard_RefreshGuarded(0);
    Pad_UpdateVibrationTimers();
    Network_ProcessMessages(1);
    Memory_Process();
    Sound_Output_CheckDeviceChange();
    window.charInputGuard = 1;
    KeyInput_ProcessFrame();
    window.charInputGuard = 0;
  }
  window.inPump = outerInPump;
  return window.quitReceived ? -1 : 0;
}

}  // namespace ZeRad
