// The pad conversions: XInput thumb sticks, triggers and d-pad to the DirectInput-style state,
// multimedia-joystick positions to axis values, and the point of view to direction bits. Every
// dead zone is a fraction in 16.16 fixed point.
#pragma once

#include <cstdint>

namespace ZeRad {

// The thumb dead band for a dead zone: (deadZone * 32767) >> 16 as a signed 16-bit value.
int Pad_ThumbDeadBand(int deadZone);
// A thumb value (-32768..32767) to -1000..1000 outside the band.
int Pad_ThumbToAxis(int value, int deadBand);
// Z from the two triggers (0..255): the left one raises it, the right one lowers it.
int Pad_TriggersToZ(int left, int right, int deadZone);
// POV 0 from the XInput d-pad bits (up 0x1, down 0x2, left 0x4, right 0x8); -1 centred.
int Pad_DpadToPov(int bits);
// A multimedia-joystick position (0..65535) to -1000..1000.
int Pad_JoyPositionToAxis(std::uint32_t position, int deadZone);
// Direction bits (down 0x1, left 0x2, right 0x4, up 0x8) of a POV value.
int Pad_PovToBits(int pov);

}  // namespace ZeRad
