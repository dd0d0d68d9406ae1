// The toolbar control of the comctl32 stand-in (see comctl32.h).
#include "platform/win32/comctl32.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <vector>

#include "platform/win32/gdi32.h"
#include "platform/win32/user32.h"
#include "platform/win32/user32_internal.h"

namespace {

// A button is its image plus this much on each axis; the strip has this margin around them.
constexpr int kButtonPadding = 7;
constexpr int kMargin = 2;
constexpr int kSeparatorWidth = 8;
constexpr std::uint32_t kFace = 0xFFF0F0F0u;
constexpr std::uint32_t kEdge = 0xFFA0A0A0u;
constexpr std::uint32_t kPressedFace = 0xFFD8D8D8u;
constexpr std::uint32_t kPressedEdge = 0xFF707070u;

// The state of one toolbar window, kept in g_toolbars from WM_CREATE to WM_DESTROY and used under
// g_comctlMutex.
struct Toolbar {
  HWND parent = nullptr;
  // Zero until TB_BUTTONSTRUCTSIZE arrives; TB_ADDBUTTONSW refuses buttons until it equals
  // sizeof(TBBUTTON).
  UINT structSize = 0;
  // Paint reads the pixels afresh on each call, so the caller must keep the bitmap alive while it
  // is set here.
  HBITMAP bitmap = nullptr;
  int imageCount = 0;
  int imageWidth = 16;
  int imageHeight = 15;
  std::vector<TBBUTTON> buttons;
  // Index into buttons of the one held down by the mouse, or -1.
  int pressed = -1;
  // Set while Layout resizes the window, so that a WM_SIZE caused by the resize does not start
  // another Layout.
  bool laying = false;
};

// Not recursive: a call that may send a message back to a toolbar has to run with this released.
std::mutex g_comctlMutex;
std::map<HWND, Toolbar> g_toolbars;

// With the default 16 by 15 image a button is 23 by 22 and the strip 22 + 2 * 2 = 26 high.
int ButtonWidth(const Toolbar& t) { return t.imageWidth + kButtonPadding; }
int ButtonHeight(const Toolbar& t) { return t.imageHeight + kButtonPadding; }
int StripHeight(const Toolbar& t) { return ButtonHeight(t) + 2 * kMargin; }

// The rectangle of button i in the toolbar's client coordinates.
RECT ButtonRect(const Toolbar& t, int index) {
  // Buttons stand edge to edge. With 16-pixel images, the last of image, separator, image starts
  // at 2 + 23 + 8 = 33 and ends at 56. The index must be valid, since the width depends on that
  // button's style.
  int x = kMargin;
  for (int i = 0; i < index; ++i) x += (t.buttons[i].fsStyle & BTNS_SEP) != 0 ? kSeparatorWidth : ButtonWidth(t);
  const int w = (t.buttons[index].fsStyle & BTNS_SEP) != 0 ? kSeparatorWidth : ButtonWidth(t);
  return RECT{x, kMargin, x + w, kMargin + ButtonHeight(t)};
}

// A separator or a disabled button counts as a hit too; the caller asks Clickable before pressing
// it.
int HitButton(const Toolbar& t, int x, int y) {
  for (int i = 0; i < static_cast<int>(t.buttons.size()); ++i) {
    const RECT r = ButtonRect(t, i);
    // Right and bottom are exclusive, so a point on the border of two buttons belongs to the
    // right-hand one alone.
    if (x >= r.left && x < r.right && y >= r.top && y < r.bottom) return i;
  }
  return -1;
}

bool Clickable(const TBBUTTON& b) { return (b.fsStyle & BTNS_SEP) == 0 && (b.fsState & TBSTATE_ENABLED) != 0; }

// Clips the rectangle to the picture, so callers may pass one that reaches outside a strip too
// small for its buttons.
void Fill(std::vector<std::uint32_t>& px, int stride, int rows, RECT r, std::uint32_t color) {
  for (int y = std::max<int>(r.top, 0); y < std::min<int>(r.bottom, rows); ++y) {
    for (int x = std::max<int>(r.left, 0); x < std::min<int>(r.right, stride); ++x) {
      px[static_cast<std::size_t>(y) * static_cast<std::size_t>(stride) + static_cast<std::size_t>(x)] = color;
    }
  }
}

void Frame(std::vector<std::uint32_t>& px, int stride, int rows, RECT r, std::uint32_t color) {
  Fill(px, stride, rows, RECT{r.left, r.top, r.right, r.top + 1}, color);
  Fill(px, stride, rows, RECT{r.left, r.bottom - 1, r.right, r.bottom}, color);
  Fill(px, stride, rows, RECT{r.left, r.top, r.left + 1, r.bottom}, color);
  Fill(px, stride, rows, RECT{r.right - 1, r.top, r.right, r.bottom}, color);
}

// Draws the strip: the face, a line along its bottom, and each button's image from the bitmap
// (pressed buttons sunk by a pixel in a darker frame, disabled ones faded toward the face).
void Paint(HWND handle, const Toolbar& t) {
  RECT client{};
  GetClientRect(handle, &client);
  const int w = client.right, h = client.bottom;
  if (w <= 0 || h <= 0) {
    user32_detail::SetChildPicture(handle, {}, 0, 0);
    return;
  }
  std::vector<std::uint32_t> px(static_cast<std::size_t>(w) * static_cast<std::size_t>(h), kFace);
  Fill(px, w, h, RECT{0, h - 1, w, h}, kEdge);
  std::vector<std::uint32_t> images;
  int bw = 0, bh = 0;
  if (t.bitmap != nullptr) Win32Gdi_ReadBitmapPixels(t.bitmap, &images, &bw, &bh);
  for (int i = 0; i < static_cast<int>(t.buttons.size()); ++i) {
    const TBBUTTON& b = t.buttons[i];
    const RECT r = ButtonRect(t, i);
    if ((b.fsStyle & BTNS_SEP) != 0) {
      // A separator from 25 to 33 gets its one-pixel line at x = 29, two pixels short of the
      // button height at either end.
      const int x = (r.left + r.right) / 2;
      Fill(px, w, h, RECT{x, r.top + 2, x + 1, r.bottom - 2}, kEdge);
      continue;
    }
    const bool down = i == t.pressed;
    if (down) {
      // The face goes first, or it would cover the frame.
      Fill(px, w, h, r, kPressedFace);
      Frame(px, w, h, r, kPressedEdge);
    }
    // A button without a usable image still shows its pressed face and frame.
    if (b.iBitmap < 0 || b.iBitmap >= t.imageCount || images.empty()) continue;
    // The padding of 7 splits into 3 pixels before the image and 4 after it; a pressed image moves
    // to 4 and 3 and so stays inside the frame.
    const int left = r.left + (ButtonWidth(t) - t.imageWidth) / 2 + (down ? 1 : 0);
    const int top = r.top + (ButtonHeight(t) - t.imageHeight) / 2 + (down ? 1 : 0);
    for (int y = 0; y < t.imageHeight && y < bh; ++y) {
      for (int x = 0; x < t.imageWidth; ++x) {
        // Images lie side by side: with a width of 16, image 2 starts at column 32 of the bitmap.
        const int sx = b.iBitmap * t.imageWidth + x;
        const int dx = left + x, dy = top + y;
        if (sx >= bw || dx < 0 || dx >= w || dy < 0 || dy >= h) continue;
        std::uint32_t c = images[static_cast<std::size_t>(y) * static_cast<std::size_t>(bw) + static_cast<std::size_t>(sx)];
        // Averages the colour with the face. Clearing the lowest bit of each channel keeps the
        // shift from leaking into the channel below: black gives 0x787878, white 0xF7F7F7.
        if ((b.fsState & TBSTATE_ENABLED) == 0) c = ((c & 0xFEFEFEu) >> 1) + ((kFace & 0xFEFEFEu) >> 1);
        px[static_cast<std::size_t>(dy) * static_cast<std::size_t>(w) + static_cast<std::size_t>(dx)] = 0xFF000000u | c;
      }
    }
  }
  user32_detail::SetChildPicture(handle, std::move(px), w, h);
}

// Along the top of the parent's client area, as wide as it and as high as the buttons need.
void Layout(HWND handle, Toolbar& t) {
  // Called with g_comctlMutex held, and returns with it held.
  if (t.laying) return;
  t.laying = true;
  RECT parent{};
  if (t.parent != nullptr) GetClientRect(t.parent, &parent);
  const int height = StripHeight(t);
  // SetWindowPos can send WM_SIZE straight back to ToolbarProc, which would wait forever on a
  // mutex this thread holds. It is locked again afterwards because the caller's unique_lock still
  // counts on owning it.
  g_comctlMutex.unlock();
  SetWindowPos(handle, nullptr, 0, 0, parent.right - parent.left, height, SWP_NOZORDER | SWP_NOACTIVATE);
  g_comctlMutex.lock();
  t.laying = false;
}

LRESULT CALLBACK ToolbarProc(HWND handle, UINT message, WPARAM wParam, LPARAM lParam) {
  std::unique_lock lock(g_comctlMutex);
  if (message == WM_CREATE) {
    Toolbar& t = g_toolbars[handle];
    // Starts from defaults even if the handle value already has an entry.
    t = Toolbar{};
    t.parent = reinterpret_cast<const CREATESTRUCTW*>(lParam)->hwndParent;
    return 0;
  }
  auto found = g_toolbars.find(handle);
  if (found == g_toolbars.end()) {
    // DefWindowProcW may send further messages to this window, so the lock goes first.
    lock.unlock();
    return DefWindowProcW(handle, message, wParam, lParam);
  }
  Toolbar& t = found->second;
  switch (message) {
    case WM_DESTROY:
      // This ends the life of t as well, so nothing may use it afterwards.
      g_toolbars.erase(found);
      return 0;
    case TB_BUTTONSTRUCTSIZE:
      t.structSize = static_cast<UINT>(wParam);
      return 0;
    case TB_ADDBITMAP: {
      const auto* add = reinterpret_cast<const TBADDBITMAP*>(lParam);
      // Only a caller's own bitmap: the system's stock images are not there.
      if (add == nullptr || add->hInst != nullptr || add->nID == 0) return -1;
      // One bitmap holds every image: more images of it may be added, another bitmap comes
      // through TB_REPLACEBITMAP.
      if (t.bitmap != nullptr && t.bitmap != reinterpret_cast<HBITMAP>(add->nID)) return -1;
      // The index of the first image added: 4 images and then 2 more of the same bitmap return 0
      // and 4, and leave a count of 6.
      const int first = t.bitmap == nullptr ? 0 : t.imageCount;
      t.bitmap = reinterpret_cast<HBITMAP>(add->nID);
      t.imageCount = first + static_cast<int>(wParam);
      Paint(handle, t);
      return first;
    }
    case TB_REPLACEBITMAP: {
      const auto* replace = reinterpret_cast<const TBREPLACEBITMAP*>(lParam);
      // The caller has to name the bitmap now in use, or 0 when there is none.
      if (replace == nullptr || replace->hInstOld != nullptr || replace->hInstNew != nullptr ||
          reinterpret_cast<HBITMAP>(replace->nIDOld) != t.bitmap)
        return FALSE;
      t.bitmap = reinterpret_cast<HBITMAP>(replace->nIDNew);
      t.imageCount = std::max(0, replace->nButtons);
      Paint(handle, t);
      return TRUE;
    }
    case TB_SETBITMAPSIZE: {
      const int w = LOWORD(lParam), h = HIWORD(lParam);
      if (w <= 0 || h <= 0) return FALSE;
      t.imageWidth = w;
      t.imageHeight = h;
      // Layout comes before Paint because Paint sizes its picture by the client area.
      Layout(handle, t);
      Paint(handle, t);
      return TRUE;
    }
    case TB_ADDBUTTONSW: {
      const auto* add = reinterpret_cast<const TBBUTTON*>(lParam);
      if (add == nullptr || t.structSize != sizeof(TBBUTTON)) return FALSE;
      // wParam is the number of buttons in the caller's array; they are copied, so the array may
      // go away after the call.
      t.buttons.insert(t.buttons.end(), add, add + wParam);
      Paint(handle, t);
      return TRUE;
    }
    case TB_DELETEBUTTON: {
      if (wParam >= t.buttons.size()) return FALSE;
      t.buttons.erase(t.buttons.begin() + static_cast<std::ptrdiff_t>(wParam));
      // The buttons after the deleted one move down by one, so an old pressed index could mean a
      // different button.
      t.pressed = -1;
      Paint(handle, t);
      return TRUE;
    }
    case TB_BUTTONCOUNT:
      return static_cast<LRESULT>(t.buttons.size());
    case TB_GETITEMRECT: {
      auto* rect = reinterpret_cast<RECT*>(lParam);
      if (rect == nullptr || wParam >= t.buttons.size()) return FALSE;
      *rect = ButtonRect(t, static_cast<int>(wParam));
      return TRUE;
    }
    case WM_SIZE:
      // The size asked for is not kept: Layout puts back the parent's width and the strip's
      // height. Within Layout's own resize this call returns at once and only Paint runs.
      Layout(handle, t);
      Paint(handle, t);
      return 0;
    case WM_LBUTTONDOWN: {
      // The cast to SHORT keeps coordinates left of or above the window negative: 0xFFFF is -1,
      // not 65535.
      const int hit = HitButton(t, static_cast<SHORT>(LOWORD(lParam)), static_cast<SHORT>(HIWORD(lParam)));
      t.pressed = hit >= 0 && Clickable(t.buttons[hit]) ? hit : -1;
      Paint(handle, t);
      return 0;
    }
    case WM_LBUTTONUP: {
      const int hit = HitButton(t, static_cast<SHORT>(LOWORD(lParam)), static_cast<SHORT>(HIWORD(lParam)));
      // A click needs the release over the same button that took the press; sliding off it first
      // cancels.
      const bool click = hit >= 0 && hit == t.pressed;
      const int command = click ? t.buttons[hit].idCommand : 0;
      // Copied, like the command, while the lock is held: the parent's handler may destroy the
      // toolbar, and t with it.
      HWND parent = t.parent;
      t.pressed = -1;
      Paint(handle, t);
      // The handler of WM_COMMAND may send toolbar messages back, which need the lock. The button
      // is already drawn released by then.
      lock.unlock();
      if (click) SendMessageW(parent, WM_COMMAND, static_cast<WPARAM>(static_cast<WORD>(command)),
                              reinterpret_cast<LPARAM>(handle));
      return 0;
    }
    default:
      lock.unlock();
      return DefWindowProcW(handle, message, wParam, lParam);
  }
}

}  // namespace

void InitCommonControls() {
  WNDCLASSEXW toolbar{};
  toolbar.cbSize = sizeof toolbar;
  toolbar.lpfnWndProc = &ToolbarProc;
  toolbar.lpszClassName = u"ToolbarWindow32";
  // A second call finds the class there already.
  RegisterClassExW(&toolbar);
}
