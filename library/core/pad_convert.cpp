// The pad conversions (see pad_convert.h).
#include "library/core/pad_convert.h"

namespace ZeRad {

// Turns raw XInput and multimedia-joystick readings into axis values of -1000..1000, and
// translates between d-pad bits, POV angles and direction bits. Each function is pure and holds no
// state. Pad_ThumbDeadBand gives the band that Pad_ThumbToAxis takes, while the trigger and
// joystick functions scale the 16.16 dead zone themselves.
int Pad_ThumbDeadBand(int deadZone) {
  return static_cast<std::int16_t>((static_cast<std::int64_t>(deadZone) * 32767) >> 16);
}

int Pad_ThumbToAxis(int v, int d) {
  if (v == -32768) return -1000;
  if (v == 32767) return 1000;
  if (d >= 32767) return 0;
  // The range outside the band is stretched to the full scale: with band 11468, 20000 gives 8532 *
  // 1000 / 21299 = 400.
  if (v < -d) return (v + d) * 1000 / (32767 - d);
  if (v > d) return (v - d) * 1000 / (32767 - d);
  return 0;
}

int Pad_TriggersToZ(int left, int right, int deadZone) {
  const int t = static_cast<std::int16_t>((static_cast<std::int64_t>(deadZone) * 255) >> 16);
  if (t >= 255) return 0;
  int z = 0;
  if (left > t) z = (left - t) * 1000 / (255 - t);
  if (right > t) z += (t - right) * 1000 / (255 - t);
  return z;
}

int Pad_DpadToPov(int b) {
  // Opposite directions held together resolve by test order: up with down (0x3) gives 0.
  if ((b & 0xD) == 0x1) return 0;
  if ((b & 0x9) == 0x9) return 4500;
  if ((b & 0xB) == 0x8) return 9000;
  if ((b & 0xA) == 0xA) return 13500;
  if ((b & 0xE) == 0x2) return 18000;
  if ((b & 0x6) == 0x6) return 22500;
  if ((b & 0x7) == 0x4) return 27000;
  if ((b & 0x5) == 0x5) return 31500;
  return -1;
}

int Pad_JoyPositionToAxis(std::uint32_t p, int deadZone) {
  if (p == 0) return -1000;
  if (p == 0x7FFF) return 0;
  if (p == 0xFFFF) return 1000;
  const std::uint32_t d = (static_cast<std::uint32_t>(deadZone) << 15) >> 16;
  const std::uint32_t lo = 0x8000u - d;
  // A dead zone of 65536 makes lo 0, which would divide by zero below.
  if (lo == 0 || lo > 0x8000u) return 0;
  if (p < lo) return -static_cast<int>((lo - p) * 1000u / lo);
  if (p > 0x8000u + d) return static_cast<int>(((p - d) * 1000u - 32768000u) / lo);
  return 0;
}

int Pad_PovToBits(int pov) {
  switch (pov) {
    case 0: return 0x8;
    case 4500: return 0xC;
    case 9000: return 0x4;
    case 13500: return 0x5;
    case 18000: return 0x1;
    case 22500: return 0x3;
    case 27000: return 0x2;
    case 31500: return 0xA;
    default: return 0;
  }
}

}  // namespace ZeRad
