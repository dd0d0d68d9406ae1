// Message queues of the user32 stand-in: one queue per thread holding posted messages, messages
// sent from other threads and the quit request; PeekMessage, GetMessage, PostMessage,
// SendMessage, DispatchMessage (with timer callbacks), TranslateMessage, DefWindowProc and the
// paint messages.
#include <chrono>

#include "platform/win32/kernel32.h"
#include "platform/win32/user32_internal.h"

using namespace user32_detail;

namespace user32_detail {

// Made on the first call from whichever thread comes first; the language runs the initialisation
// of a local static once, so no lock is needed here.
State& GetState() {
  static State* state = new State();  // lives to the very end: windows may outlive statics
  return *state;
}

// A steady clock, so setting the system time does not move it. The cast keeps the low 32 bits,
// which wrap after about 49.7 days: compare two times by unsigned subtraction, not by which is
// larger.
DWORD NowMilliseconds() {
  using namespace std::chrono;
  return static_cast<DWORD>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

// The caller holds the state's mutex. Indexing makes the queue when the thread has none yet, so a
// post can come before the thread's first peek. One condition variable serves every thread, hence
// notify_all: each woken thread looks in its own queue again.
void PostLocked(DWORD threadId, const MSG& message) {
  State& state = GetState();
  state.queues[threadId].posted.push_back(message);
  state.wake.notify_all();
}

}  // namespace user32_detail

namespace {

// Both ends of the range count, and 0 to 0 lets every message through. A null window matches all
// messages, while HWND_THREAD_MESSAGES matches only those without a window.
bool InFilter(const MSG& message, HWND window, UINT filterMin, UINT filterMax) {
  if (window == HWND_THREAD_MESSAGES) {
    if (message.hwnd != nullptr) return false;
  } else if (window != nullptr && message.hwnd != window) {
    return false;
  }
  if (filterMin == 0 && filterMax == 0) return true;
  return message.message >= filterMin && message.message <= filterMax;
}

// Runs the messages other threads sent to this one.
void ServeSentMessages() {
  State& state = GetState();
  const DWORD self = GetCurrentThreadId();
  for (;;) {
    SentMessage item;
    {
      std::lock_guard lock(state.mutex);
      auto it = state.queues.find(self);
      if (it == state.queues.end() || it->second.sent.empty()) return;
      // Taken off the queue before it runs: the procedure may itself send and wait, which serves
      // this queue again and would otherwise run the same message twice.
      item = it->second.sent.front();
      it->second.sent.pop_front();
    }
    // Runs with the lock released, as the window procedure may call back into user32.
    const LRESULT result = DispatchMessageW(&item.message);
    // Wakes the sender waiting in SendMessageW. If it has given up, the shared promise is still
    // alive here and the result is simply dropped.
    item.reply->set_value(result);
  }
}

MSG MakeMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  MSG result{window, message, wParam, lParam, NowMilliseconds(), {}};
  result.pt = GetState().cursor;
  return result;
}

}  // namespace

// The order is fixed: posted messages, the quit request, painting, then timers. So messages posted
// before a quit are still delivered first, and a window left unpainted holds back the timers. Sent
// messages are run here and never returned to the caller.
BOOL PeekMessageW(LPMSG message, HWND window, UINT filterMin, UINT filterMax, UINT removeFlags) {
  PumpPlatformEvents();
  ServeSentMessages();
  State& state = GetState();
  std::lock_guard lock(state.mutex);
  const DWORD self = GetCurrentThreadId();
  Queue& queue = state.queues[self];
  for (auto it = queue.posted.begin(); it != queue.posted.end(); ++it) {
    if (!InFilter(*it, window, filterMin, filterMax)) continue;
    if (message != nullptr) *message = *it;
    if ((removeFlags & PM_REMOVE) != 0) queue.posted.erase(it);
    return TRUE;
  }
  // Quit is a flag, not a queued message, so it is made into WM_QUIT only when no posted message
  // matched. A peek without PM_REMOVE leaves it set for the next call.
  if (queue.quit && (window == nullptr || window == HWND_THREAD_MESSAGES) &&
      ((filterMin == 0 && filterMax == 0) || (WM_QUIT >= filterMin && WM_QUIT <= filterMax))) {
    if (message != nullptr) *message = MakeMessage(nullptr, WM_QUIT, static_cast<WPARAM>(queue.quitCode), 0);
    if ((removeFlags & PM_REMOVE) != 0) queue.quit = false;
    return TRUE;
  }
  if (window != HWND_THREAD_MESSAGES &&
      ((filterMin == 0 && filterMax == 0) || (WM_PAINT >= filterMin && WM_PAINT <= filterMax))) {
    // A hidden window keeps its mark and is reported once it is visible.
    for (auto& [handle, record] : state.windows) {
      if (record.threadId != self || !record.needsPaint || (record.style & WS_VISIBLE) == 0) continue;
      if (window != nullptr && window != handle) continue;
      // WM_PAINT stays until the window is validated by BeginPaint.
      if (message != nullptr) *message = MakeMessage(handle, WM_PAINT, 0, 0);
      return TRUE;
    }
  }
  // Timers come last, when the queue has nothing else.
  return TakeDueTimerLocked(self, window, filterMin, filterMax, (removeFlags & PM_REMOVE) != 0, message) ? TRUE
                                                                                                         : FALSE;
}

// The result has three values: -1 for a window that does not exist, 0 for WM_QUIT, 1 otherwise. A
// loop that tests only for non-zero takes -1 for a message.
BOOL GetMessageW(LPMSG message, HWND window, UINT filterMin, UINT filterMax) {
  if (window != nullptr && window != HWND_THREAD_MESSAGES && !IsWindow(window)) return -1;
  for (;;) {
    MSG taken{};
    if (PeekMessageW(&taken, window, filterMin, filterMax, PM_REMOVE)) {
      if (message != nullptr) *message = taken;
      return taken.message == WM_QUIT ? FALSE : TRUE;
    }
    State& state = GetState();
    // The lock is taken after the peek has let go of it, so a wake in between is missed; the time
    // limit makes that cost 5 ms at most.
    std::unique_lock lock(state.mutex);
    // SDL events are only seen when polled, so the wait is short.
    state.wake.wait_for(lock, std::chrono::milliseconds(5));
  }
}

BOOL PostMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  State& state = GetState();
  std::lock_guard lock(state.mutex);
  if (window == nullptr) {
    PostLocked(GetCurrentThreadId(), MakeMessage(nullptr, message, wParam, lParam));
    return TRUE;
  }
  Window* record = FindWindowLocked(window);
  if (record == nullptr) {
    SetLastError(1400);
    return FALSE;
  }
  PostLocked(record->threadId, MakeMessage(window, message, wParam, lParam));
  return TRUE;
}

// The thread id is not checked: an unknown one gets a queue of its own and the call still
// succeeds.
BOOL PostThreadMessageW(DWORD threadId, UINT message, WPARAM wParam, LPARAM lParam) {
  State& state = GetState();
  std::lock_guard lock(state.mutex);
  PostLocked(threadId, MakeMessage(nullptr, message, wParam, lParam));
  return TRUE;
}

// A window of the calling thread has its procedure called directly, past the queue. For another
// thread's window the message goes into that thread's sent list, and runs when that thread next
// peeks or waits in a send of its own.
LRESULT SendMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  State& state = GetState();
  std::shared_ptr<std::promise<LRESULT>> reply;
  std::future<LRESULT> answer;
  {
    std::lock_guard lock(state.mutex);
    Window* record = FindWindowLocked(window);
    if (record == nullptr) return 0;
    if (record->threadId != GetCurrentThreadId()) {
      reply = std::make_shared<std::promise<LRESULT>>();
      answer = reply->get_future();
      state.queues[record->threadId].sent.push_back({MakeMessage(window, message, wParam, lParam), reply});
      state.wake.notify_all();
    }
  }
  if (!reply) {
    const MSG direct = MakeMessage(window, message, wParam, lParam);
    return DispatchMessageW(&direct);
  }
  // Serve messages sent to this thread while waiting, so two threads sending to each other
  // do not block for ever; give up when the target window goes away.
  while (answer.wait_for(std::chrono::milliseconds(5)) != std::future_status::ready) {
    ServeSentMessages();
    if (!IsWindow(window)) {
      // The handler may have destroyed the window and then answered, between the timed wait and
      // the window check: that answer still counts.
      if (answer.wait_for(std::chrono::milliseconds(0)) == std::future_status::ready) break;
      return 0;
    }
  }
  return answer.get();
}

// Ends only the calling thread's loop. A second call before WM_QUIT is taken replaces the exit
// code and adds no second message.
void PostQuitMessage(int exitCode) {
  State& state = GetState();
  std::lock_guard lock(state.mutex);
  Queue& queue = state.queues[GetCurrentThreadId()];
  queue.quit = true;
  queue.quitCode = exitCode;
  state.wake.notify_all();
}

LRESULT DispatchMessageW(const MSG* message) {
  if (message == nullptr) return 0;
  // A timer with a callback needs no window, so this comes before the null check. A non-zero
  // lParam must be a TIMERPROC, since it is called as one.
  if (message->message == WM_TIMER && message->lParam != 0) {
    reinterpret_cast<TIMERPROC>(message->lParam)(message->hwnd, WM_TIMER, message->wParam,
                                                 NowMilliseconds());
    return 0;
  }
  if (message->hwnd == nullptr) return 0;
  if (message->message == kMessageExternalSize) {
    HandleExternalSize(message->hwnd);
    return 0;
  }
  WNDPROC proc = nullptr;
  {
    State& state = GetState();
    std::lock_guard lock(state.mutex);
    Window* record = FindWindowLocked(message->hwnd);
    if (record == nullptr) return 0;
    // Copied out under the lock, because the record may be gone once the procedure runs.
    proc = record->proc;
  }
  return proc(message->hwnd, message->message, message->wParam, message->lParam);
}

// Makes only control characters; printable text arrives as WM_CHAR from SDL's text input, so
// translating letters here would double them. With Ctrl held, C gives 'C' - 'A' + 1 = 3.
BOOL TranslateMessage(const MSG* message) {
  if (message == nullptr || message->message != WM_KEYDOWN) return FALSE;
  const int key = static_cast<int>(message->wParam);
  WPARAM character = 0;
  bool control = false;
  {
    State& state = GetState();
    std::lock_guard lock(state.mutex);
    control = (state.keys[VK_CONTROL] & 0x80) != 0;
  }
  if (key == VK_RETURN) character = 0x0D;
  else if (key == VK_BACK) character = 0x08;
  else if (key == VK_TAB) character = 0x09;
  else if (key == VK_ESCAPE) character = 0x1B;
  else if (control && key >= 'A' && key <= 'Z') character = static_cast<WPARAM>(key - 'A' + 1);
  if (character == 0) return FALSE;
  return PostMessageW(message->hwnd, WM_CHAR, character, message->lParam);
}

LRESULT DefWindowProcW(HWND window, UINT message, WPARAM wParam, LPARAM) {
  switch (message) {
    case WM_CLOSE:
      DestroyWindow(window);
      return 0;
    case WM_PAINT: {
      PAINTSTRUCT paint;
      // Clears the paint mark; without it PeekMessageW would return the same WM_PAINT again and
      // again.
      BeginPaint(window, &paint);
      EndPaint(window, &paint);
      return 0;
    }
    case WM_SYSCOMMAND: {
      // The low four bits are not part of the command: 0xF032 becomes 0xF030, SC_MAXIMIZE.
      const WPARAM command = wParam & 0xFFF0;
      if (command == SC_CLOSE) PostMessageW(window, WM_CLOSE, 0, 0);
      if (command != SC_MAXIMIZE && command != SC_RESTORE && command != SC_MINIMIZE) return 0;
      // The window changes its state only when it is not in it already (a command that
      // reports a change the window manager has made finds it made).
      bool maximized = false, minimized = false;
      {
        State& state = GetState();
        std::lock_guard lock(state.mutex);
        const Window* record = FindWindowLocked(window);
        if (record == nullptr) return 0;
        maximized = record->maximized;
        minimized = record->minimized;
      }
      if (command == SC_MAXIMIZE && !maximized) ShowWindow(window, SW_MAXIMIZE);
      if (command == SC_MINIMIZE && !minimized) ShowWindow(window, SW_MINIMIZE);
      if (command == SC_RESTORE && (maximized || minimized)) ShowWindow(window, SW_RESTORE);
      return 0;
    }
    case WM_NCHITTEST:
      return HTCLIENT;
    default:
      return 0;
  }
}

HDC BeginPaint(HWND window, LPPAINTSTRUCT paint) {
  State& state = GetState();
  std::lock_guard lock(state.mutex);
  Window* record = FindWindowLocked(window);
  if (record == nullptr || paint == nullptr) return nullptr;
  record->needsPaint = false;
  const RECT client = ClientRectOf(*record);
  *paint = PAINTSTRUCT{};
  paint->hdc = reinterpret_cast<HDC>(window);
  // The whole client area, moved to start at 0,0: a client from 100,120 to 740,600 gives
  // 0,0,640,480.
  paint->rcPaint = RECT{0, 0, client.right - client.left, client.bottom - client.top};
  return paint->hdc;
}

// BeginPaint has already cleared the mark, so an InvalidateRect made during painting survives and
// brings another WM_PAINT.
BOOL EndPaint(HWND, const PAINTSTRUCT*) { return TRUE; }

// The rectangle is ignored and the whole window is marked; several calls before the next paint
// give one WM_PAINT.
BOOL InvalidateRect(HWND window, const RECT*, BOOL) {
  State& state = GetState();
  std::lock_guard lock(state.mutex);
  Window* record = FindWindowLocked(window);
  if (record == nullptr) return FALSE;
  record->needsPaint = true;
  state.wake.notify_all();
  return TRUE;
}

HDC GetDC(HWND window) {
  // A device context here only names what it draws on: the window, or the screen for null.
  return window == nullptr ? reinterpret_cast<HDC>(static_cast<std::uintptr_t>(0x1000)) : reinterpret_cast<HDC>(window);
}

// GetDC allocates nothing, so there is nothing to give back.
int ReleaseDC(HWND, HDC) { return 1; }

// Draws nothing; the result tells only whether a rectangle was given.
int FillRect(HDC, const RECT* rect, HBRUSH) { return rect != nullptr ? 1 : 0; }
