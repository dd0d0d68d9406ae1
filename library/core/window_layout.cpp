// The window's pure rules (see window_layout.h).
#include "library/core/window_layout.h"

#include <algorithm>
#include <cmath>

namespace ZeRad {

// Turns window measurements into styles, positions, sizes and scales, using only the arguments and
// the constant style table, so no call depends on an earlier one. Outer sizes include the frame
// and client sizes do not: the sizing rule takes the frame off, works on the client size, then
// adds it back. The draw screen's size times a scale gives the client area, and the position
// mapping divides by that same scale to go back. The table is indexed by style mode; row 8 alone
// carries WS_MAXIMIZE, matched by show command 3.
const WINDOW_STYLE_ENTRY kWindowStyleTable[kWindowStyleModeCount] = {
    {0x80CA0000u, 0x100u, 5}, {0x80080000u, 0x100u, 5}, {0x80080000u, 0x000u, 5}, {0x80CA0000u, 0x080u, 5},
    {0x80080000u, 0x080u, 5}, {0x80C80000u, 0x100u, 5}, {0x80CA0000u, 0x100u, 5}, {0x80CB0000u, 0x100u, 5},
    {0x81CB0000u, 0x100u, 3}, {0x80CA0000u, 0x100u, 5}, {0x80CB0000u, 0x100u, 5}, {0x80C00000u, 0x100u, 5},
};

std::uint32_t Window_WindowedStyle(int mode, bool visible, bool resizable) {
  if (mode < 0 || mode >= kWindowStyleModeCount) mode = 0;
  std::uint32_t style = kWindowStyleTable[mode].style;
  // No table row holds this bit or the thick-frame bit below, so both depend on the arguments
  // alone.
  if (visible) style |= 0x10000000u;
  if (resizable) style |= 0x40000u;
  return style;
}

// The edge is recognised by comparing the taskbar's rectangle with 0 and the display size; the
// monitor offset is added only to the result.
POINT Window_PlaceBesideTaskbar(int w, int h, int dw, int dh, int mL, int mT, const RECT* taskbar, POINT fallback) {
  if (taskbar == nullptr) return POINT{mL + (dw - w) / 2, mT + (dh - h) / 2};
  const RECT& t = *taskbar;
  const int tw = t.right - t.left;
  const int th = t.bottom - t.top;
  if (t.left <= 0 && t.top <= 0 && t.right >= dw) {
    // The bar's height moves the start down and also shrinks the free space: 1080 high, bar 40,
    // window 600 gives 40 + 220 = 260. A bottom bar only shrinks it, giving 220.
    return POINT{mL + (dw - w) / 2, mT + th + (dh - th - h) / 2};  // along the top
  }
  if (t.left > 0 && t.top <= 0 && t.right >= dw && t.bottom >= dh) {
    return POINT{mL + (dw - tw - w) / 2, mT + (dh - h) / 2};  // along the right
  }
  if (t.left <= 0 && t.top > 0 && t.right >= dw && t.bottom >= dh) {
    return POINT{mL + (dw - w) / 2, mT + (dh - th - h) / 2};  // along the bottom
  }
  if (t.left <= 0 && t.top <= 0 && t.right < dw && t.bottom >= dh) {
    return POINT{mL + tw + (dw - tw - w) / 2, mT + (dh - h) / 2};  // along the left
  }
  return fallback;
}

void Window_ApplySizingRule(const SIZING_RULE_INPUT& in, RECT* r, double* scale) {
  constexpr int kLeft = 1, kRight = 2, kTop = 3, kTopLeft = 4, kTopRight = 5, kBottom = 6, kBottomLeft = 7,
                kBottomRight = 8;
  const int outerW = r->right - r->left;
  const int outerH = r->bottom - r->top;
  int width = outerW <= in.desktopWidth ? outerW - in.frameWidth : in.desktopWidth - in.frameWidth;
  int height = outerH <= in.desktopHeight ? outerH - in.frameHeight : in.desktopHeight - in.frameHeight;
  // Both sizes are divisors below, so an empty draw screen counts as 1.
  const int dw = in.drawWidth > 0 ? in.drawWidth : 1;
  const int dh = in.drawHeight > 0 ? in.drawHeight : 1;
  if (!in.sizeFree) {
    const bool wider = static_cast<double>(width) / dw > static_cast<double>(height) / dh;
    const bool corner = in.edge == kTopLeft || in.edge == kTopRight || in.edge == kBottomLeft || in.edge == kBottomRight;
    double chosen = 1.0;
    // A dragged corner follows the axis with the larger ratio: for a 640x480 draw screen, a client
    // of 800x480 has 1.25 against 1.0, so width leads and height becomes 600.
    if (in.edge == kLeft || in.edge == kRight || (corner && wider)) {
      width = std::min(width, in.desktopWidth - in.frameWidth);
      chosen = static_cast<double>(width) / dw;
      // Multiplying first matters in integers, as 480 / 640 alone would be 0.
      height = width * dh / dw;
    } else {
      height = std::min(height, in.desktopHeight - in.frameHeight);
      chosen = static_cast<double>(height - in.toolbarHeight) / dh;
      width = height * dw / dh;
    }
    if (width < 16 || height < 16) {
      // The shorter draw side gets the minimum of 16 and the other follows the aspect: 640x480
      // gives 21x16.
      if (dh < dw) {
        height = 16;
        width = dw * 16 / dh;
      } else {
        width = 16;
        height = dh * 16 / dw;
      }
      chosen = static_cast<double>(width) / dw;
    }
    if (scale != nullptr) *scale = chosen;
    switch (in.edge) {
      case kLeft:
      case kBottomLeft:
        r->left = r->right - width - in.frameWidth;
        r->bottom = r->top + height + in.frameHeight;
        break;
      case kRight:
      case kBottom:
      case kBottomRight:
        r->right = r->left + width + in.frameWidth;
        r->bottom = r->top + height + in.frameHeight;
        break;
      case kTopLeft:
        r->left = r->right - width - in.frameWidth;
        r->top = r->bottom - height - in.frameHeight;
        break;
      case kTop:
      case kTopRight:
        r->right = r->left + width + in.frameWidth;
        r->top = r->bottom - height - in.frameHeight;
        break;
      default: break;
    }
    return;
  }
  const int maxW = static_cast<int>(in.drawWidth * in.scaleX);
  const int maxH = static_cast<int>(in.drawHeight * in.scaleY);
  // The inner max keeps the upper bound from falling below 16, since std::clamp needs ordered
  // bounds.
  const int limitedW = std::clamp(width, 16, std::max(16, maxW));
  const int limitedH = std::clamp(height, 16, std::max(16, maxH));
  if (limitedW != width) {
    if (in.edge == kRight || in.edge == kTopRight || in.edge == kBottomRight) r->right = r->left + limitedW + in.frameWidth;
    else r->left = r->right - limitedW - in.frameWidth;
  }
  if (limitedH != height) {
    if (in.edge == kBottom || in.edge == kBottomLeft || in.edge == kBottomRight) r->bottom = r->top + limitedH + in.frameHeight;
    else r->top = r->bottom - limitedH - in.frameHeight;
  }
}

double Window_MaximizedScale(int clientWidth, int clientHeight, int drawWidth, int drawHeight) {
  if (drawWidth <= 0 || drawHeight <= 0) return 1.0;
  // The smaller ratio makes both axes fit: a 1920x1080 client with a 640x480 draw screen gives
  // 1079 / 480, about 2.248.
  return std::min(static_cast<double>(clientWidth - 1) / drawWidth, static_cast<double>(clientHeight - 1) / drawHeight);
}

void Window_ScreenToDraw(int x, int y, const RECT& client, int toolbarHeight, bool centred, int maxWidth,
                         int maxHeight, int drawWidth, int drawHeight, double scaleX, double scaleY, int* outX,
                         int* outY) {
  double px = x - client.left;
  double py = y - client.top - toolbarHeight;
  if (centred) {
    // The margin is in screen pixels, so it comes off before the division by the scale: 1920 wide
    // with 640 at scale 2 leaves 320 on each side.
    px -= (maxWidth - static_cast<int>(drawWidth * scaleX)) / 2;
    py -= (maxHeight - static_cast<int>(drawHeight * scaleY)) / 2;
  }
  if (scaleX <= 0) scaleX = 1.0;
  if (scaleY <= 0) scaleY = 1.0;
  if (outX != nullptr) *outX = static_cast<int>(px / scaleX);
  if (outY != nullptr) *outY = static_cast<int>(py / scaleY);
}

bool Window_ScaleMatchesDpi(double scaleX, double scaleY, int dpiX, int dpiY) {
  constexpr double kEpsilon = 1e-7;
  if (std::fabs(scaleX - 1.0) < kEpsilon && std::fabs(scaleY - 1.0) < kEpsilon) return true;
  if (dpiX == 96 && dpiY == 96) return false;
  // 96 DPI is scale 1, so 144 DPI matches 1.5; the tolerance absorbs floating-point rounding.
  return std::fabs(scaleX - dpiX / 96.0) < kEpsilon && std::fabs(scaleY - dpiY / 96.0) < kEpsilon;
}

}  // namespace ZeRad
