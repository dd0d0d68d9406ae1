// The shell32 subset of the Win32 stand-in (see shell32.h): drop acceptance per window and
// drop handles that list the dropped paths.
#include "platform/win32/shell32.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/win32/user32_internal.h"

namespace {

// Handles start at 0x60000 and step by 0x10, so the second is 0x60010. They are not reused, and a
// finished handle stays unknown.
struct Drops {
  std::mutex mutex;
  std::map<HDROP, std::vector<std::u16string>> live;
  std::uintptr_t next = 0x60000;
};

// Allocated once and never deleted, so no destructor takes the table away while the process exits.
Drops& GetDrops() {
  static Drops* drops = new Drops();
  return *drops;
}

}  // namespace

namespace user32_detail {

HDROP MakeDrop(const std::u16string& path) {
  Drops& drops = GetDrops();
  std::lock_guard lock(drops.mutex);
  HDROP drop = reinterpret_cast<HDROP>(drops.next);
  drops.next += 0x10;
  drops.live[drop] = {path};
  return drop;
}

}  // namespace user32_detail

// Uses the window state's lock, not the one for drops; an unknown window is ignored.
void DragAcceptFiles(HWND window, BOOL accept) {
  user32_detail::State& state = user32_detail::GetState();
  std::lock_guard lock(state.mutex);
  if (user32_detail::Window* record = user32_detail::FindWindowLocked(window)) record->acceptsDrops = accept != FALSE;
}

// Index 0xFFFFFFFF asks for the number of paths, and a null buffer for a path's length without its
// null. An unknown handle or index gives 0.
UINT DragQueryFileW(HDROP drop, UINT index, LPWSTR buffer, UINT size) {
  Drops& drops = GetDrops();
  std::lock_guard lock(drops.mutex);
  auto it = drops.live.find(drop);
  if (it == drops.live.end()) return 0;
  if (index == 0xFFFFFFFFu) return static_cast<UINT>(it->second.size());
  if (index >= it->second.size()) return 0;
  const std::u16string& name = it->second[index];
  if (buffer == nullptr) return static_cast<UINT>(name.size());
  if (size == 0) return 0;
  // One place is kept for the null: with size 5, an 8-character path yields 4 characters and
  // returns 4. Size 0 is refused above because size - 1 would wrap around.
  const UINT count = std::min<UINT>(static_cast<UINT>(name.size()), size - 1);
  std::copy_n(name.begin(), count, buffer);
  buffer[count] = 0;
  return count;
}

void DragFinish(HDROP drop) {
  Drops& drops = GetDrops();
  std::lock_guard lock(drops.mutex);
  drops.live.erase(drop);
}
