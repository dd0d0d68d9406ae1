// The software renderer's vertical-blank waits: a quick DirectDraw 7 record on a 60 Hz tick
// (Direct3D 11 and Direct3D 9 have their own stand-ins over OpenGL, d3d11.h and d3d9.h).
#pragma once

#include <cstdint>

namespace ZeRad {

// The vertical-blank period of the stand-in display in microseconds (60 Hz).
inline constexpr uint64_t kVerticalBlankPeriodUs = 16667;

struct DIRECTDRAW7 {
  uint64_t origin;  // microsecond clock value of the first vertical blank
};

int DirectDraw7_Create(DIRECTDRAW7** out);
int DirectDraw7_Release(DIRECTDRAW7* object);
// Sleeps until the next 60 Hz tick after now.
int DirectDraw7_WaitForVerticalBlank(DIRECTDRAW7* object);
// The measured vertical-blank period in microseconds.
uint64_t DirectDraw7_MeasureVerticalBlankPeriod(DIRECTDRAW7* object);

}  // namespace ZeRad
