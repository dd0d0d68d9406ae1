// Colour packing and pixel access: the screen colour of the draw calls, packing and unpacking
// a colour by any COLORFORMAT, single-pixel reads and writes of a BASEIMAGE, half floats.
#pragma once

#include <cstdint>

#include "library/image/base_image.h"

namespace ZeRad {

struct FLOAT4COLOR {
  float r, g, b, a;
};

// The renderer state PackScreenColor reads: whether the hardware renderer is active and the
// screen colour depth of the software renderer. The graphics start-up and screen-mode change
// set it; until then the software renderer with a 32-bit screen is assumed.
void ColorPack_SetScreenState(int hardwareActive, int screenColorBits);

uint32_t PackScreenColor(int red, int green, int blue);
int UnpackScreenColor(uint32_t color, int* red, int* green, int* blue);
uint32_t PackColorForFormat(const COLORFORMAT* format, int red, int green, int blue, int alpha);
int UnpackColorForFormat(const COLORFORMAT* format, uint32_t value, int* red, int* green,
                         int* blue, int* alpha);
int GetBaseImagePixel(BASEIMAGE* image, int x, int y, int* red, int* green, int* blue,
                      int* alpha);
uint32_t GetBaseImagePixelCode(const BASEIMAGE* image, int x, int y);
int SetBaseImagePixel(BASEIMAGE* image, int x, int y, int red, int green, int blue, int alpha);
float ConvertHalfToFloat(uint16_t half);
uint16_t ConvertFloatToHalf(float value);
FLOAT4COLOR* MakeFloatColor(FLOAT4COLOR* color, float red, float green, float blue, float alpha);

inline uint32_t PackARGB8Color(int red, int green, int blue, int alpha) {
  return ((static_cast<uint32_t>(red) << 16) & 0xFF0000u) |
         ((static_cast<uint32_t>(green) << 8) & 0xFF00u) | (static_cast<uint32_t>(blue) & 0xFFu) |
         (static_cast<uint32_t>(alpha) << 24);
}

// The colour of greatest brightness with the hue and saturation of (r, g, b) (each channel
// clamped to 255; black gives white), as its three channels: the hardware back ends' lookup
// volume for keeping a colour's hue at full brightness.
void Color_ToMaxBrightnessRGB(int r, int g, int b, uint8_t* first, uint8_t* second,
                              uint8_t* third);

}  // namespace ZeRad
