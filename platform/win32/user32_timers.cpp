// Window timers of the user32 stand-in: SetTimer and KillTimer keep one record per (window, id);
// PeekMessage turns a due timer into WM_TIMER when the queue holds nothing else, and
// DispatchMessage runs the timer's callback when it has one.
#include "platform/win32/kernel32.h"
#include "platform/win32/user32_internal.h"

using namespace user32_detail;

namespace user32_detail {

bool TakeDueTimerLocked(DWORD threadId, HWND window, UINT filterMin, UINT filterMax, bool remove,
                        MSG* out) {
  if (!((filterMin == 0 && filterMax == 0) || (WM_TIMER >= filterMin && WM_TIMER <= filterMax)))
    return false;
  State& state = GetState();
  const DWORD now = NowMilliseconds();
  for (Timer& timer : state.timers) {
    if (timer.threadId != threadId) continue;
    if (window == HWND_THREAD_MESSAGES ? timer.window != nullptr
                                       : window != nullptr && timer.window != window)
      continue;
    // Differences of the wrapping millisecond clock stay right across the wrap.
    if (static_cast<int32_t>(now - timer.due) < 0) continue;
    if (out != nullptr) {
      *out = MSG{timer.window, WM_TIMER, timer.id, reinterpret_cast<LPARAM>(timer.callback), now, {}};
      out->pt = state.cursor;
    }
    if (remove) timer.due = now + timer.period;
    return true;
  }
  return false;
}

void KillWindowTimersLocked(HWND window) {
  std::erase_if(GetState().timers, [&](const Timer& t) { return t.window == window; });
}

}  // namespace user32_detail

UINT_PTR SetTimer(HWND window, UINT_PTR id, UINT periodMs, TIMERPROC callback) {
  State& state = GetState();
  std::lock_guard lock(state.mutex);
  DWORD thread = GetCurrentThreadId();
  if (window != nullptr) {
    Window* record = FindWindowLocked(window);
    if (record == nullptr) {
      SetLastError(1400);
      return 0;
    }
    thread = record->threadId;
  } else if (id == 0) {
    id = ++state.nextThreadTimer;
  }
  // Periods below the system's minimum are raised to it, as the system does.
  const UINT period = periodMs < 10 ? 10 : periodMs;
  const DWORD due = NowMilliseconds() + period;
  for (Timer& timer : state.timers) {
    if (timer.window == window && timer.id == id && (window != nullptr || timer.threadId == thread)) {
      timer.period = period;
      timer.due = due;
      timer.callback = callback;
      return id != 0 ? id : 1;
    }
  }
  state.timers.push_back(Timer{window, id, period, due, callback, thread});
  state.wake.notify_all();
  return id != 0 ? id : 1;
}

BOOL KillTimer(HWND window, UINT_PTR id) {
  State& state = GetState();
  std::lock_guard lock(state.mutex);
  const DWORD thread = GetCurrentThreadId();
  const auto removed = std::erase_if(state.timers, [&](const Timer& t) {
    return t.window == window && t.id == id && (window != nullptr || t.threadId == thread);
  });
  return removed > 0 ? TRUE : FALSE;
}
