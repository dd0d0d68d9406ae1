// The empty platform decoder slot: starting it only moves the platform loaders after the
// built-in ones, and its loader refuses everything.
#include "library/image/wic_slot.h"

namespace ZeRad {

extern int BaseImage_PlatformLoadersLast;

int BaseImage_Decode_Wic(std::span<const uint8_t>, BASEIMAGE*, int) { return -1; }

int BaseImage_Wic_Initialize() {
  BaseImage_PlatformLoadersLast = 1;
  return 0;
}

int BaseImage_Wic_Terminate() { return 0; }

}  // namespace ZeRad
