// Stand-ins for the Direct3D 9 and DirectDraw 7 device creation (Direct3D 11 has its own
// stand-in over OpenGL, d3d11.h). Direct3D 9 reports no device, so the back-end choice goes on
// to the software renderer. The DirectDraw object only serves the software renderer's
// vertical-blank waits, which run on a 60 Hz tick.
#pragma once

#include <cstdint>

namespace ZeRad {

// Direct3D 9 object creation: always fails here (-1), *object stays null.
int D3D9_CreateObject(void** object);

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
