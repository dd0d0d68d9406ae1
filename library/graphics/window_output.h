// How the main window and the screen map onto each other: whether the presentation is
// window-like, the window's draw size and scale, the mapping of cursor positions between the
// window and the draw screen, the toolbar's height and the background fill of uncovered strips.
// They read the window's record and the screen mode, and both the presentation and the window
// code above use them.
#pragma once

#include "platform/win32/windows_types.h"

namespace ZeRad {

// 1 while the presentation is window-like (windowed, or full screen on the desktop).
int Window_IsWindowLike();
int Window_IsExclusiveFullScreen();

// The scale the caller set (1 for a missing or non-positive one, which is stored back).
void Window_StoredScale(double* scaleX, double* scaleY);
// The scale the window shows the screen at now: 1 in exclusive full screen, the fit of a
// maximized window that keeps its proportions, else the stored one. Returns the horizontal one.
double GetWindowScale(double* scaleX, double* scaleY);
// The size of the draw screen the window shows; returns the height.
int GetWindowDrawSize(int* width, int* height);
// A position on the desktop as a position on the draw screen.
void ClientToDrawPosition(int x, int y, int* outX, int* outY);
int MeasureToolbarHeight();

// The cursor's position on the draw screen, and moving it to one (kept inside the screen).
int GetMousePosition(int* x, int* y);
int SetMousePosition(int x, int y);

// Fills the rectangles with the background colour when one is set, else black.
int Window_FillWithBackground(HDC dc, const RECT* rects, int count);

}  // namespace ZeRad
