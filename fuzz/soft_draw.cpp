// Drives the software renderer with draw calls decoded from the input: every call, state and
// argument comes from the bytes, into a destination that is a view inside a larger image.
// The sanitizers catch any access outside the images; a change outside the view aborts.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "library/soft/memimg.h"
#include "library/soft/soft_draw.h"

using namespace ZeRad;

namespace {

// Decodes the input into at most 24 draw steps, each setting the draw state and a source image
// before one call on a view. Reader yields zeros once the bytes run out, so a started step still
// completes with its arguments filled in. Image gives its pixels a fixed fill and releases its
// handle at scope end. A copy of the parent taken before the first step is compared with it after
// the last.
struct Reader {
  const uint8_t* p;
  size_t n;
  uint8_t Byte() {
    if (n == 0) return 0;
    --n;
    return *p++;
  }
  // Little-endian. Without the top bit the result lies in -30..66: bytes 100, 0, 0, 0 give 100 %
  // 97 - 30 = -27.
  int32_t Int() {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= uint32_t(Byte()) << (8 * i);
    // Mostly small values around the images, sometimes any 32-bit value.
    return (v & 0x80000000u) ? int32_t(v) : int32_t(v % 97) - 30;
  }
  // An odd byte keeps the integer's bits as a float, which can be NaN (-30 is 0xFFFFFFE2); an even
  // one gives eighths, so -30 becomes -3.75.
  float Float() {
    const int32_t i = Int();
    float f;
    std::memcpy(&f, &i, 4);
    return (Byte() & 1) ? f : float(i) / 8.0f;
  }
};

struct Image {
  Image(int w, int h, int kind, bool palette, bool alpha) {
    MemImg_Create(&img, w, h, -1, 0, kind, palette, alpha, 0, nullptr);
    for (int y = 0; y < h; ++y) std::memset(img.pixels + y * img.store->pitch, 0x5C, size_t(img.store->pitch));
    if (img.store->palette != nullptr) std::memset(img.store->palette, 0x3A, 1024);
  }
  // An Image must not be copied, since both copies would release the same handle.
  ~Image() { MemImg_Release(&img); }
  MEMIMG img{};
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = (MemImg_InitTables(), true);
  (void)ready;
  Reader in{data, size};
  const int kind = in.Byte() & 1;
  Image parent(40, 30, kind, false, false);
  MEMIMG view{};
  MemImg_MakeView(&view, &parent.img, 4, 3, 30, 22);
  // Must be taken after the view is made and before any draw, as it is the reference for the final
  // check.
  const std::vector<uint8_t> before(parent.img.pixels, parent.img.pixels + parent.img.store->pitch * 30);
  Image sources[3] = {{9, 7, kind, true, false}, {5, 11, kind, false, false}, {12, 3, kind, false, true}};
  Image blend(12, 11, kMemImgKindGray8, false, false);

  for (int steps = 0; steps < 24 && in.n > 0; ++steps) {
    // Braced initialisers are evaluated left to right, so the edges take the input in order; they
    // may be inverted or lie outside the view.
    const MemImgRect area{in.Int(), in.Int(), in.Int(), in.Int()};
    MemImg_SetDrawArea(&area);
    MemImg_SetBlendMode(in.Int(), in.Int());
    MemImg_SetDrawBright(uint32_t(in.Int()));
    MemImg_SetBorderParam(in.Byte(), in.Byte());
    // One byte drives several choices: 0x98 (152) picks source 2 (152 % 3), the blend image (bit
    // 3), mode 1 (bits 4 and 5) and the colour key (bit 7).
    const uint8_t pick = in.Byte();
    MEMIMG* src = &sources[pick % 3].img;
    src->store->colorKeyFlag = pick >> 7;
    src->store->colorKey = uint32_t(in.Int());
    const MEMIMG* b = (pick & 8) ? &blend.img : nullptr;
    const int trans = (pick >> 4) & 3;
    switch (in.Byte() % 9) {
      case 0: MemImg_DrawImage(&view, src, in.Int(), in.Int(), trans, b); break;
      case 1: {
        const MemImgRect r{in.Int(), in.Int(), in.Int(), in.Int()};
        MemImg_DrawImageStretched(&view, src, &r, trans, b);
        break;
      }
      case 2:
        MemImg_DrawImageRotated(&view, src, in.Int(), in.Int(), in.Float(), in.Float(), in.Float(), trans,
                                in.Byte() & 1, in.Byte() & 1, b);
        break;
      case 3: {
        TriangleVertex v[3];
        for (auto& t : v) t = {in.Int(), in.Int(), in.Int(), in.Int()};
        MemImg_DrawTriangle(&view, (pick & 4) ? nullptr : src, v, trans, b, uint32_t(in.Int()));
        break;
      }
      case 4: {
        const MemImgRect r{in.Int(), in.Int(), in.Int(), in.Int()};
        MemImg_DrawFilledRect(&view, (pick & 2) ? nullptr : &r, uint32_t(in.Int()));
        break;
      }
      case 5: MemImg_DrawLine(&view, in.Int(), in.Int(), in.Int(), in.Int(), uint32_t(in.Int())); break;
      case 6: {
        const MemImgPoint q[4] = {{in.Int(), in.Int()}, {in.Int(), in.Int()}, {in.Int(), in.Int()}, {in.Int(), in.Int()}};
        MemImg_DrawImageQuad(&view, src, q, trans, b);
        break;
      }
      // Radii stay small: the walk takes a step per pixel of radius.
      case 7:
        MemImg_DrawCircle(&view, in.Int(), in.Int(), in.Byte(), uint32_t(in.Int()), in.Byte() & 1, 0, 0);
        break;
      case 8:
        // Signed bytes bring in negative radii, down to -128.
        MemImg_DrawOval(&view, in.Int(), in.Int(), int(int8_t(in.Byte())), int(int8_t(in.Byte())),
                        uint32_t(in.Int()), in.Byte() & 1, in.Byte() & 1, in.Byte() & 1);
        break;
    }
  }
  const int bpp = parent.img.store->bytesPerPixel;
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 40 * bpp; ++x) {
      // The view spans rows 3 to 24 and columns 4 to 33; at 4 bytes per pixel that is bytes 16 to
      // 135 of a row.
      const bool inside = y >= 3 && y < 25 && x >= 4 * bpp && x < 34 * bpp;
      const size_t at = size_t(y * parent.img.store->pitch + x);
      if (!inside && parent.img.pixels[at] != before[at]) std::abort();
    }
  MemImg_Release(&view);
  return 0;
}
