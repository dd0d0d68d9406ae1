// The joystick functions of the winmm stand-in, over SDL2 game controllers: joystick id n is
// the n-th attached SDL joystick. A game controller reports its left stick as X and Y, its
// triggers as Z (the left trigger raises it, the right lowers it), its right stick as U and R,
// the d-pad as the point of view and buttons A, B, X, Y, left and right shoulder, back, start,
// left and right stick as buttons 0 to 9. Other joysticks report their first six axes, buttons
// and first hat as they come.
#pragma once

#include "platform/win32/winmm.h"

inline constexpr MMRESULT JOYERR_NOERROR = 0;
inline constexpr MMRESULT JOYERR_PARMS = 165;
inline constexpr MMRESULT JOYERR_UNPLUGGED = 167;

inline constexpr DWORD JOY_RETURNALL = 0xFF;
inline constexpr DWORD JOY_POVCENTERED = 0xFFFF;
inline constexpr UINT JOYCAPS_HASZ = 0x1;
inline constexpr UINT JOYCAPS_HASR = 0x2;
inline constexpr UINT JOYCAPS_HASU = 0x4;
inline constexpr UINT JOYCAPS_HASV = 0x8;
inline constexpr UINT JOYCAPS_HASPOV = 0x10;

struct JOYCAPSW {
  WORD wMid;
  WORD wPid;
  WCHAR szPname[32];
  UINT wXmin, wXmax, wYmin, wYmax, wZmin, wZmax;
  UINT wNumButtons;
  UINT wPeriodMin, wPeriodMax;
  UINT wRmin, wRmax, wUmin, wUmax, wVmin, wVmax;
  UINT wCaps;
  UINT wMaxAxes;
  UINT wNumAxes;
  UINT wMaxButtons;
  WCHAR szRegKey[32];
  WCHAR szOEMVxD[260];
};
static_assert(sizeof(JOYCAPSW) == 728);
using LPJOYCAPSW = JOYCAPSW*;

struct JOYINFOEX {
  DWORD dwSize;
  DWORD dwFlags;
  DWORD dwXpos, dwYpos, dwZpos, dwRpos, dwUpos, dwVpos;
  DWORD dwButtons;
  DWORD dwButtonNumber;
  DWORD dwPOV;
  DWORD dwReserved1, dwReserved2;
};
static_assert(sizeof(JOYINFOEX) == 52);
using LPJOYINFOEX = JOYINFOEX*;

MMRESULT joyGetDevCapsW(UINT_PTR id, LPJOYCAPSW caps, UINT size);
MMRESULT joyGetPosEx(UINT id, LPJOYINFOEX info);

// Starts SDL's joystick and game-controller subsystems once (joysticks, XInput and DirectInput
// share them); false when SDL cannot start them.
bool Win32Joystick_Start();
