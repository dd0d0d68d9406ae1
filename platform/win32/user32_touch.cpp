// Touch of the user32 stand-in: SDL finger events kept as the set of contacts now down, and
// each change posted as WM_TOUCH to a window registered for touch, carrying every contact
// (the one that changed flagged down, moved or up, the others moved). The message's contacts
// are held under a handle until CloseTouchInputHandle; handles a window never closes are
// dropped oldest first past a bound, so a window that ignores WM_TOUCH leaks nothing.
#include <cmath>
#include <deque>
#include <map>

#include "platform/win32/user32_internal.h"

using namespace user32_detail;

namespace {

struct TouchState {
  std::map<SDL_FingerID, DWORD> ids;  // finger -> contact id given to it
  std::map<DWORD, POINT> down;        // contact id -> position in hundredths of a screen pixel
  DWORD nextId = 1;
  std::uintptr_t nextHandle = 0x7000;
  std::deque<std::pair<HTOUCHINPUT, std::vector<TOUCHINPUT>>> open;
};

TouchState& Touch() {
  static TouchState state;
  return state;
}

constexpr std::size_t kOpenLimit = 256;

}  // namespace

namespace user32_detail {

void TranslateTouchLocked(Window& window, const SDL_TouchFingerEvent& event) {
  TouchState& touch = Touch();
  const RECT client = ClientRectOf(window);
  const double w = client.right - client.left;
  const double h = client.bottom - client.top;
  const POINT at{static_cast<LONG>(std::lround((client.left + event.x * w) * 100.0)),
                 static_cast<LONG>(std::lround((client.top + event.y * h) * 100.0))};
  DWORD changed = 0;
  DWORD changedFlag = TOUCHEVENTF_MOVE;
  auto known = touch.ids.find(event.fingerId);
  if (event.type == SDL_FINGERDOWN || known == touch.ids.end()) {
    if (event.type == SDL_FINGERUP && known == touch.ids.end()) return;  // never seen down
    if (known != touch.ids.end()) touch.down.erase(known->second);
    changed = touch.nextId++;
    touch.ids[event.fingerId] = changed;
    changedFlag = TOUCHEVENTF_DOWN;
  } else {
    changed = known->second;
    if (event.type == SDL_FINGERUP) changedFlag = TOUCHEVENTF_UP;
  }
  touch.down[changed] = at;

  std::vector<TOUCHINPUT> inputs;
  const DWORD now = NowMilliseconds();
  for (const auto& [id, position] : touch.down) {
    TOUCHINPUT input{};
    input.x = position.x;
    input.y = position.y;
    input.dwID = id;
    input.dwFlags = id == changed ? changedFlag : TOUCHEVENTF_MOVE;
    input.dwTime = now;
    inputs.push_back(input);
  }
  if (changedFlag == TOUCHEVENTF_UP) {
    touch.down.erase(changed);
    touch.ids.erase(event.fingerId);
  }
  if (!window.touchRegistered || inputs.empty()) return;
  const auto handle = reinterpret_cast<HTOUCHINPUT>(touch.nextHandle);
  touch.nextHandle += 0x10;
  if (touch.open.size() >= kOpenLimit) touch.open.pop_front();
  const WPARAM count = inputs.size();
  touch.open.emplace_back(handle, std::move(inputs));
  PostLocked(window.threadId, MSG{window.handle, WM_TOUCH, count, reinterpret_cast<LPARAM>(handle), now, GetState().cursor});
}

}  // namespace user32_detail

BOOL RegisterTouchWindow(HWND window, ULONG) {
  State& state = GetState();
  std::lock_guard lock(state.mutex);
  Window* record = FindWindowLocked(window);
  if (record == nullptr) return FALSE;
  record->touchRegistered = true;
  return TRUE;
}

BOOL UnregisterTouchWindow(HWND window) {
  State& state = GetState();
  std::lock_guard lock(state.mutex);
  Window* record = FindWindowLocked(window);
  if (record == nullptr) return FALSE;
  record->touchRegistered = false;
  return TRUE;
}

BOOL GetTouchInputInfo(HTOUCHINPUT input, UINT count, PTOUCHINPUT inputs, int recordSize) {
  if (inputs == nullptr || recordSize != static_cast<int>(sizeof(TOUCHINPUT))) return FALSE;
  State& state = GetState();
  std::lock_guard lock(state.mutex);
  for (const auto& [handle, list] : Touch().open) {
    if (handle != input) continue;
    for (UINT i = 0; i < count && i < list.size(); ++i) inputs[i] = list[i];
    return TRUE;
  }
  return FALSE;
}

BOOL CloseTouchInputHandle(HTOUCHINPUT input) {
  State& state = GetState();
  std::lock_guard lock(state.mutex);
  auto& open = Touch().open;
  for (auto it = open.begin(); it != open.end(); ++it) {
    if (it->first == input) {
      open.erase(it);
      return TRUE;
    }
  }
  return FALSE;
}
