// The DirectDraw 7 client of the DirectX wrapper layer: its one job is to wait for the display's
// vertical blank, with the blank period measured once so that the wait sleeps in 1 ms steps
// until shortly before the expected blank and only then blocks. The Direct3D 9 back end and the
// software renderer's screen flip use it.
#pragma once

#include <cstdint>

struct IDirectDraw7;

namespace ZeRad {

// Creates the object (through the COM creation call) and initialises it: 0 / -1.
int DxApi_CreateDirectDraw7();
int DxApi_ReleaseDirectDraw7();
int DxApi_IsDirectDraw7Created();
// The object, or null when none is made.
IDirectDraw7* DxApi_GetDirectDraw7();
// Waits for the next vertical blank; nothing without the object.
void DxApi_DirectDraw7_WaitVSync();
// Measures the blank period: ten successive intervals that agree within 1 ms, looked for over at
// most 60 blanks; otherwise the period stays unmeasured. Ends with one wait.
void DxApi_DirectDraw7_MeasureVSyncPeriod();
// The measured period in performance-counter units, or ~0 (all bits set) when unmeasured.
std::uint64_t DxApi_DirectDraw7_GetVSyncPeriod();

}  // namespace ZeRad
