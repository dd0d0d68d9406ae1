// The gdi32 subset of the Win32 stand-in (see gdi32.h): capabilities of the one 32-bit
// desktop, brushes and rectangle-list regions in one table of live objects.
#include "platform/win32/gdi32.h"

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>

#include "platform/win32/user32_internal.h"

namespace {

struct GdiObject {
  int kind;  // 1 brush, 2 region
  COLORREF color = 0;
  std::vector<RECT> rects;
};

struct Objects {
  std::mutex mutex;
  std::map<HGDIOBJ, GdiObject> live;
  std::uintptr_t next = 0x50000;
};

Objects& GetObjects() {
  static Objects* objects = new Objects();
  return *objects;
}

HGDIOBJ Insert(GdiObject object) {
  Objects& objects = GetObjects();
  std::lock_guard lock(objects.mutex);
  HGDIOBJ handle = reinterpret_cast<HGDIOBJ>(objects.next);
  objects.next += 0x10;
  objects.live[handle] = std::move(object);
  return handle;
}

int KindOfRects(const std::vector<RECT>& rects) {
  return rects.empty() ? NULLREGION : rects.size() == 1 ? SIMPLEREGION : COMPLEXREGION;
}

std::atomic<int> g_desktopBits{0};

}  // namespace

void Win32Gdi_SetDesktopBitsForTesting(int bits) { g_desktopBits = bits; }

int GetDeviceCaps(HDC, int index) {
  user32_detail::EnsureVideo();
  const auto displays = user32_detail::GetDisplays();
  const auto& display = displays.front();
  switch (index) {
    case HORZRES: return display.bounds.right - display.bounds.left;
    case VERTRES: return display.bounds.bottom - display.bounds.top;
    case BITSPIXEL: return g_desktopBits != 0 ? g_desktopBits.load() : 32;
    case PLANES: return 1;
    case LOGPIXELSX: return display.dpiX;
    case LOGPIXELSY: return display.dpiY;
    case VREFRESH: return display.refreshRate;
    default: return 0;
  }
}

HGDIOBJ GetStockObject(int index) {
  if (index < 0 || index > 19) return nullptr;
  return reinterpret_cast<HGDIOBJ>(static_cast<std::uintptr_t>(0x100 + index * 4));
}

HBRUSH CreateSolidBrush(COLORREF color) {
  return static_cast<HBRUSH>(Insert(GdiObject{1, color, {}}));
}

BOOL DeleteObject(HGDIOBJ object) {
  Objects& objects = GetObjects();
  std::lock_guard lock(objects.mutex);
  return objects.live.erase(object) != 0 ? TRUE : FALSE;
}

HRGN CreateRectRgn(int left, int top, int right, int bottom) {
  GdiObject region{2, 0, {}};
  if (right > left && bottom > top) region.rects.push_back(RECT{left, top, right, bottom});
  return static_cast<HRGN>(Insert(std::move(region)));
}

int CombineRgn(HRGN destination, HRGN source1, HRGN source2, int mode) {
  Objects& objects = GetObjects();
  std::lock_guard lock(objects.mutex);
  auto dst = objects.live.find(destination);
  auto a = objects.live.find(source1);
  if (dst == objects.live.end() || dst->second.kind != 2 || a == objects.live.end() || a->second.kind != 2) return RGN_ERROR;
  std::vector<RECT> result = a->second.rects;
  if (mode == RGN_OR || mode == RGN_AND) {
    auto b = objects.live.find(source2);
    if (b == objects.live.end() || b->second.kind != 2) return RGN_ERROR;
    if (mode == RGN_OR) {
      result.insert(result.end(), b->second.rects.begin(), b->second.rects.end());
    } else {
      RECT box{0, 0, 0, 0};
      bool first = true;
      for (const RECT& r : b->second.rects) {
        if (first) box = r;
        box = RECT{std::min(box.left, r.left), std::min(box.top, r.top), std::max(box.right, r.right),
                   std::max(box.bottom, r.bottom)};
        first = false;
      }
      std::vector<RECT> kept;
      for (RECT r : result) {
        r = RECT{std::max(r.left, box.left), std::max(r.top, box.top), std::min(r.right, box.right),
                 std::min(r.bottom, box.bottom)};
        if (r.right > r.left && r.bottom > r.top) kept.push_back(r);
      }
      result = kept;
    }
  } else if (mode != RGN_COPY) {
    return RGN_ERROR;
  }
  dst->second.rects = std::move(result);
  return KindOfRects(dst->second.rects);
}

std::vector<RECT> Win32Region_GetRects(HRGN region) {
  Objects& objects = GetObjects();
  std::lock_guard lock(objects.mutex);
  auto it = objects.live.find(region);
  return it == objects.live.end() ? std::vector<RECT>{} : it->second.rects;
}

bool Win32Gdi_IsLive(HGDIOBJ object) {
  Objects& objects = GetObjects();
  std::lock_guard lock(objects.mutex);
  return objects.live.count(object) != 0;
}
