// How the main window and the screen map onto each other (see window_output.h).
#include "library/graphics/window_output.h"

#include <algorithm>

#include "library/core/winapi_table.h"
#include "library/core/window_layout.h"
#include "library/core/window_state.h"
#include "library/graphics/draw_state.h"
#include "library/graphics/screen_mode.h"

namespace ZeRad {

namespace {

// Converts between desktop positions and draw-screen positions, and works out the size and scale
// this needs. GetWindowDrawSize and GetWindowScale supply the figures, ClientToDrawPosition
// applies them to the cursor that GetMousePosition reads, and SetMousePosition goes the other way.
// The window settings and state are read afresh at each call, so results follow changes at once.
// Window_FillWithBackground stands apart and only paints.
int MaximizedWidth() { return GetWindowState().maxClientRect.right - GetWindowState().maxClientRect.left; }
int MaximizedHeight() { return GetWindowState().maxClientRect.bottom - GetWindowState().maxClientRect.top; }

}  // namespace

int Window_IsWindowLike() { return GetWindowSettings().windowMode || GetFullScreenScaleMode() == 0 ? 1 : 0; }
// The exact opposite of Window_IsWindowLike; a change to one condition must be made in the other.
int Window_IsExclusiveFullScreen() { return !GetWindowSettings().windowMode && GetFullScreenScaleMode() != 0 ? 1 : 0; }

// Both pointers must be valid here, unlike in GetWindowScale, which accepts null for either.
void Window_StoredScale(double* scaleX, double* scaleY) {
  WINDOW_SETTINGS& s = GetWindowSettings();
  if (s.scaleX <= 0) s.scaleX = 1.0;
  if (s.scaleY <= 0) s.scaleY = 1.0;
  *scaleX = s.scaleX;
  *scaleY = s.scaleY;
}

double GetWindowScale(double* scaleX, double* scaleY) {
  double sx = 1.0;
  double sy = 1.0;
  Window_StoredScale(&sx, &sy);
  const WINDOW_STATE& window = GetWindowState();
  if (Window_IsExclusiveFullScreen()) {
    sx = sy = 1.0;
  } else if (window.maximized && !GetWindowSettings().sizeFree) {
    int drawWidth = 0;
    int drawHeight = 0;
    GetWindowDrawSize(&drawWidth, &drawHeight);
    sx = sy = Window_MaximizedScale(MaximizedWidth(), MaximizedHeight(), drawWidth, drawHeight);
  }
  if (scaleX != nullptr) *scaleX = sx;
  if (scaleY != nullptr) *scaleY = sy;
  return sx;
}

int GetWindowDrawSize(int* width, int* height) {
  int w = 0;
  int h = 0;
  if (GetWindowSettings().windowMode) {
    if (Screen.emulation320x240) {
      w = 640;
      h = 480;
    } else {
      GetScreenModeSize(&w, &h);
    }
  } else {
    // The display mode chosen for the full screen; the screen mode size while none is.
    Graphics_Screen_SelectFullScreenMode();
    if (Screen.chosenMode.width > 0 && Screen.chosenMode.height > 0) {
      w = Screen.chosenMode.width;
      h = Screen.chosenMode.height;
    } else {
      GetScreenModeSize(&w, &h);
    }
  }
  if (width != nullptr) *width = w;
  if (height != nullptr) *height = h;
  return h;
}

void ClientToDrawPosition(int x, int y, int* outX, int* outY) {
  // The test is windowMode, not Window_IsWindowLike, so full screen on the desktop takes this path
  // too.
  if (!GetWindowSettings().windowMode) {
    int dx = x;
    int dy = y;
    // On failure the input position is put back, in case the call had already written to dx or dy.
    if (Graphics_Screen_OutputToScreenPos(x, y, &dx, &dy) < 0) {
      dx = x;
      dy = y;
    }
    if (outX != nullptr) *outX = dx;
    if (outY != nullptr) *outY = dy;
    return;
  }
  const WINDOW_STATE& window = GetWindowState();
  int drawWidth = 0;
  int drawHeight = 0;
  GetWindowDrawSize(&drawWidth, &drawHeight);
  double sx = 1.0;
  double sy = 1.0;
  GetWindowScale(&sx, &sy);
  // The same condition selects the fitted scale in GetWindowScale; the two must agree, or the
  // centring would not match the scale.
  const bool centred = window.maximized && !GetWindowSettings().sizeFree;
  Window_ScreenToDraw(x, y, window.clientRect, MeasureToolbarHeight(), centred, MaximizedWidth(), MaximizedHeight(),
                      drawWidth, drawHeight, sx, sy, outX, outY);
}

int MeasureToolbarHeight() {
  const WINDOW_STATE& window = GetWindowState();
  // No toolbar, or a rectangle that cannot be read, counts as height 0.
  if (!window.toolbarExists || window.toolbarWindow == nullptr) return 0;
  WinApi_EnsureLoaded();
  RECT rect{};
  if (!WinApiTable.GetWindowRect(window.toolbarWindow, &rect)) return 0;
  return rect.bottom - rect.top;
}

int GetMousePosition(int* x, int* y) {
  WinApi_EnsureLoaded();
  POINT p{};
  WinApiTable.GetCursorPos(&p);
  int drawX = 0;
  int drawY = 0;
  ClientToDrawPosition(p.x, p.y, &drawX, &drawY);
  if (x != nullptr) *x = drawX;
  if (y != nullptr) *y = drawY;
  return 0;
}

int SetMousePosition(int x, int y) {
  WinApi_EnsureLoaded();
  int px = x;
  int py = y;
  if (GetWindowSettings().windowMode) {
    int w = 0;
    int h = 0;
    GetScreenModeSize(&w, &h);
    double sx = 1.0;
    double sy = 1.0;
    GetWindowScale(&sx, &sy);
    const int scaledW = static_cast<int>(w * sx);
    const int scaledH = static_cast<int>(h * sy);
    // The position is scaled, then limited while still relative to the client area, and only then
    // moved to the desktop. At scale 2 and width 640, x = 700 becomes 1400 and is cut to 1280.
    px = std::clamp(static_cast<int>(x * sx), 0, scaledW);
    py = std::clamp(static_cast<int>(y * sy), 0, scaledH);
    const WINDOW_STATE& window = GetWindowState();
    px += window.clientRect.left;
    py += window.clientRect.top;
    // The explicit window size is the size-free mode, the same test that centres the position
    // read back (ClientToDrawPosition); the user position is a place, not a size.
    if (window.maximized && !GetWindowSettings().scaleSetByCaller && !GetWindowSettings().sizeFree) {
      // Half of the space left over is added on each axis: a client width of 1920 and a scaled
      // width of 1440 shift the cursor by 240.
      px += ((window.maxClientRect.right - window.maxClientRect.left) - scaledW) / 2;
      py += ((window.maxClientRect.bottom - window.maxClientRect.top) - scaledH) / 2;
    }
  } else {
    int ox = 0;
    int oy = 0;
    // If the mapping fails, the caller's position is used as a desktop position unchanged.
    if (Graphics_Screen_ScreenToOutputPos(x, y, &ox, &oy) == 0) {
      px = ox;
      py = oy;
    }
  }
  WinApiTable.SetCursorPos(px, py);
  return 0;
}

// The function table must already be loaded, since this function does not load it.
int Window_FillWithBackground(HDC dc, const RECT* rects, int count) {
  HBRUSH brush = nullptr;
  bool owned = false;
  if (Graphics_BackgroundColor.set) {
    const BACKGROUND_COLOR& c = Graphics_BackgroundColor;
    brush = WinApiTable.CreateSolidBrush(RGB(c.r, c.g, c.b));
    owned = brush != nullptr;
  }
  // Black also stands in when the colour brush cannot be made. The stock brush is shared and is
  // not deleted, which is why owned is tracked.
  if (brush == nullptr) brush = static_cast<HBRUSH>(WinApiTable.GetStockObject(BLACK_BRUSH));
  for (int i = 0; i < count; ++i) WinApiTable.FillRect(dc, &rects[i], brush);
  if (owned) WinApiTable.DeleteObject(brush);
  return 0;
}

}  // namespace ZeRad
