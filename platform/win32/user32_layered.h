// What a layered window shows: its bitmap laid over the window, cut to the client area, with
// each pixel either shown or see-through (the window's shape) and the colours to show.
#pragma once

#include <cstdint>

#include "platform/win32/user32.h"

namespace ZeRad {

struct WIN32_LAYERED_PICTURE {
  const std::uint32_t* bitmap;  // 0xAARRGGBB rows, top-down
  int bitmapWidth, bitmapHeight;
  POINT source;  // the bitmap's pixel laid at the destination point
  SIZE size;     // how much of the bitmap is laid
  POINT client;  // the client area's top-left, counted from the destination point
  int clientWidth, clientHeight;
};

// Fills out (clientWidth x clientHeight pixels) with 0xFFRRGGBB where the window shows a pixel
// and 0 where it is see-through: outside the laid part of the bitmap, where the colour matches
// the key (ULW_COLORKEY), or where the alpha of a premultiplied source is below 128 (ULW_ALPHA
// with AC_SRC_ALPHA; its colour is shown unmultiplied). Returns the window's opacity (the
// blend's constant alpha with ULW_ALPHA, else 255).
int Win32Layered_Compose(const WIN32_LAYERED_PICTURE& picture, COLORREF key, const BLENDFUNCTION* blend, DWORD flags,
                         std::uint32_t* out);

}  // namespace ZeRad
