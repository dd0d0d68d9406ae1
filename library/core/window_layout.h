// The window's pure rules: the style of each window style mode, the centring of the window
// beside the taskbar, the sizing rule that keeps the draw screen's aspect while the user drags
// an edge, the scale of a maximised window, the mapping of a screen position to the draw
// screen and the test whether the scale is the one the display's DPI gives. The window code
// feeds them what it reads from the window; they touch nothing themselves.
#pragma once

#include <cstdint>

#include "platform/win32/windows_types.h"

namespace ZeRad {

struct WINDOW_STYLE_ENTRY {
  std::uint32_t style;
  std::uint32_t exStyle;
  int showCommand;
};

inline constexpr int kWindowStyleModeCount = 12;
extern const WINDOW_STYLE_ENTRY kWindowStyleTable[kWindowStyleModeCount];
inline constexpr std::uint32_t kFullScreenWindowStyle = 0x80000000u;
inline constexpr std::uint32_t kFullScreenWindowExStyle = 0x8u;

// The windowed style of a mode (0..11, else mode 0), with WS_VISIBLE and WS_THICKFRAME added
// as asked.
std::uint32_t Window_WindowedStyle(int mode, bool visible, bool resizable);

// Left and top of an outer window of w x h centred in the part of the display the taskbar
// leaves free. taskbar null: no taskbar found. A taskbar along none of the four edges gives
// `fallback` (the caller's rectangle so far).
POINT Window_PlaceBesideTaskbar(int w, int h, int desktopWidth, int desktopHeight, int monitorLeft, int monitorTop,
                                const RECT* taskbar, POINT fallback);

// The sizing rule applied to the proposed outer rectangle of a WM_SIZING (edge = WMSZ_*).
// Without size-free, the scale the rule chooses is written to *scale (both axes get it).
struct SIZING_RULE_INPUT {
  int edge;
  int frameWidth, frameHeight;       // outer minus client of the current window
  int desktopWidth, desktopHeight;
  int drawWidth, drawHeight;
  int sizeFree;
  double scaleX, scaleY;             // current scale (the size-free limit)
  int toolbarHeight;
};
void Window_ApplySizingRule(const SIZING_RULE_INPUT& in, RECT* proposed, double* scale);

// The scale of a maximised window whose client shows the whole draw screen.
double Window_MaximizedScale(int clientWidth, int clientHeight, int drawWidth, int drawHeight);

// A screen position to draw-screen coordinates in window mode. client: the client rectangle
// in screen coordinates; with centred (maximised and not size-free) the draw area sits in the
// middle of the maximised client of maxWidth x maxHeight.
void Window_ScreenToDraw(int x, int y, const RECT& client, int toolbarHeight, bool centred, int maxWidth,
                         int maxHeight, int drawWidth, int drawHeight, double scaleX, double scaleY, int* outX,
                         int* outY);

// True when the scale is 1.0 or, on a display that is not 96 x 96 DPI, the DPI's own scale.
bool Window_ScaleMatchesDpi(double scaleX, double scaleY, int dpiX, int dpiY);

}  // namespace ZeRad
