// Worked pixel values of the blend modes, drawn through each kind of drawing loop on one-pixel
// images, and checked against the reference as well.
#include <gtest/gtest.h>

#include "library/soft/soft_draw.h"
#include "library/soft/soft_kernels.h"
#include "soft_test_support.h"

namespace ZeRad {
namespace {

using softtest::GuardedImage;

enum Form { kPal = 0, kDir = 1, kAlpha = 2 };
using softtest::Frame;
using enum softtest::Frame;

struct Case {
  const char* name;
  bool is32;
  Form form;
  int mode;
  int param;
  uint32_t bright;
  bool trans;
  int weight;  // -1: no blend image
  uint32_t src;
  uint32_t dst;
  uint32_t expect;
  Frame frame = kCopy;
};

// Draws the case's single source pixel onto destination pixel (0, 0) and returns it.
uint32_t DrawCase(const Case& c) {
  softtest::ResetState();
  const int kind = c.is32 ? kMemImgKind32 : kMemImgKind16;
  GuardedImage src(1, 1, kind, c.form == kPal, c.form == kAlpha);
  GuardedImage dst(2, 2, kind);
  GuardedImage blend(1, 1, kMemImgKindGray8);
  if (c.form == kPal) {
    if (c.is32) src.SetPalette32(7, c.src); else src.SetPalette16(7, uint16_t(c.src));
    src.Set(0, 0, 7);
    src.store()->colorKey = 3;
  } else {
    src.Set(0, 0, c.src);
    src.store()->colorKey = 0x5A5A5A5A;
  }
  dst.Fill(c.dst);
  if (c.weight >= 0) {
    MemImg_SetBorderParam(128, 255);  // weight of a byte is the byte itself
    blend.Set(0, 0, uint32_t(c.weight));
  }
  MemImg_SetBlendMode(c.mode, c.param);
  MemImg_SetDrawBright(c.bright);
  const MEMIMG* b = c.weight >= 0 ? blend.img() : nullptr;
  const int trans = c.trans ? 1 : 0;
  switch (c.frame) {
    case kCopy: MemImg_DrawImage(dst.img(), src.img(), 0, 0, trans, b); break;
    case kStretch: {
      const MemImgRect r{0, 0, 2, 1};
      MemImg_DrawImageStretched(dst.img(), src.img(), &r, trans, b);
      break;
    }
    case kRotate: MemImg_DrawImageRotated(dst.img(), src.img(), 0, 0, 0.0f, 1, 1, trans, 0, 0, b); break;
    case kTriangle: {
      const TriangleVertex v[3] = {{0, 0, 0, 0}, {2, 0, 1, 0}, {0, 2, 0, 1}};
      MemImg_DrawTriangle(dst.img(), src.img(), v, trans, b, 0);
      break;
    }
  }
  EXPECT_TRUE(dst.GuardsIntact());
  return dst.Get(0, 0);
}

uint32_t ReferenceCase(const Case& c) {
  softtest::RefState st;
  st.is32 = c.is32;
  st.mode = c.mode;
  st.param = c.param;
  st.bright = c.bright;
  st.trans = c.trans;
  st.key = c.form == kPal ? 3 : 0x5A5A5A5A;
  st.unscaledCopy = c.frame == kCopy;
  st.stretchedCopy = c.frame == kStretch;
  softtest::RefTexel t;
  t.form = c.form == kPal ? softtest::RefTexel::Palette
                          : (c.form == kAlpha ? softtest::RefTexel::DirectAlpha : softtest::RefTexel::Direct);
  t.raw = c.form == kPal ? 7 : c.src;
  t.colour = c.src;
  t.hasWeight = c.weight >= 0;
  t.weight = c.weight;
  return softtest::RefDraw(st, t, c.dst);
}

constexpr uint32_t W = 0xFFFFFF;

const Case kCases[] = {
    {"16 alpha blend rounds toward zero", false, kDir, 1, 128, W, false, -1, 0xF800, 0x001F, 0x7810},
    {"32 alpha blend", true, kDir, 1, 128, W, false, -1, 0x00FF0000, 0x000000FF, 0x007F007F},
    {"32 alpha blend with alpha 128", true, kAlpha, 1, 200, W, true, -1, 0x80FF0000, 0, 0x00630000},
    {"16 alpha blend with alpha 128", false, kAlpha, 1, 200, W, true, -1, 0x80F800, 0, 0x6000},
    {"32 add carries into byte 3", true, kDir, 2, 255, W, false, -1, 0x00808080, 0x00909090, 0x01FFFFFF},
    {"32 subtract approximates", true, kDir, 3, 255, W, false, -1, 0x00804020, 0x00909090, 0x00115170},
    {"16 add saturates", false, kDir, 2, 255, W, false, -1, 0x8410, 0x8410, 0xFFFF},
    {"16 multiply", false, kDir, 4, 77, W, false, -1, 0xFFFF, 0x8410, 0x7BEF},
    {"32 multiply", true, kDir, 4, 0, W, false, -1, 0x00FFFFFF, 0x00808080, 0x007F7F7F},
    {"32 multiply weight 0", true, kDir, 4, 128, W, false, 0, 0x00FFFFFF, 0x00FFFFFF, 0},
    {"32 inverted alpha blend", true, kDir, 10, 128, W, false, -1, 0, 0, 0x007F7F7F},
    {"32 weighted multiply", true, kDir, 11, 128, W, false, -1, 0x00808080, 0x00FFFFFF, 0x00BFBFBF},
    {"32 copy under bright keeps byte 3", true, kDir, 0, 0, 0x808080, false, -1, 0xFFFFFFFF, 0x12000000, 0x12808080},
    {"32 alpha blend with weight", true, kDir, 1, 128, W, false, 128, 0x00FF0000, 0, 0x003F0000},
    {"16 copy with weight", false, kDir, 0, 0, W, false, 128, 0xFFFF, 0, 0x7BEF},
    {"mode 1 at 255 is the copy", true, kDir, 1, 255, W, false, -1, 0xAB123456, 0, 0xAB123456},
    {"mode 1 at 0 draws nothing", true, kDir, 1, 0, W, false, -1, 0xAB123456, 0x11, 0x11},
    {"mode 7 draws nothing", true, kDir, 7, 128, W, false, -1, 0xAB123456, 0x11, 0x11},
    {"bright with top byte is white", true, kDir, 0, 0, 0xFFFFFFFF, false, -1, 0xAB123456, 0, 0xAB123456},
    {"black bright then add clears byte 3", true, kDir, 2, 255, 0, false, -1, 0x00FFFFFF, 0xFF102030, 0x00102030},
    {"16 subtract of zero amounts", false, kDir, 3, 255, W, false, -1, 0, 0x1234, 0x1A14},
    {"palette subtract at 0 runs with amounts 0", false, kPal, 3, 0, W, false, -1, 0xFFFF, 0x1234, 0x1A14},
    {"palette key compares the index", true, kPal, 0, 0, W, true, -1, 0x00FFFFFF, 0x11, 0x00FFFFFF},
    {"32 key counts byte 3", true, kDir, 0, 0, W, true, -1, 0xFF5A5A5A, 0x11, 0xFF5A5A5A},
    {"32 key skips equal pixel", true, kDir, 0, 0, W, true, -1, 0x5A5A5A5A, 0x11, 0x11},
    // Sources with alpha under the copies.
    {"16 alpha copy, trans on, a=255", false, kAlpha, 0, 0, W, true, -1, 0xFF0000 | 0xFFFF, 0, 0xFFFF, kStretch},
    {"16 alpha copy, trans on, a=128", false, kAlpha, 0, 0, W, true, -1, 0x800000 | 0xFFFF, 0, 0x7BEF, kStretch},
    {"16 alpha copy, trans off stretched", false, kAlpha, 0, 0, W, false, -1, 0xFF0000 | 0xFFFF, 0, 0xF7DE, kStretch},
    {"16 alpha copy, trans off unscaled", false, kAlpha, 0, 0, W, false, -1, 0xFF0000 | 0xFFFF, 0, 0xFFFF, kCopy},
    // Alpha 0 under trans: the resizing copy leaves it out in every mode; the unscaled copy
    // without its run table, triangles and turned images multiply it in with a = 0, which
    // blackens in mode 4 and keeps the pixel in mode 11.
    {"16 multiply, alpha 0 with trans is skipped", false, kAlpha, 4, 0, W, true, -1, 0x00FFFF, 0xFFFF, 0xFFFF, kStretch},
    {"16 multiply, alpha 0 unscaled blackens", false, kAlpha, 4, 0, W, true, -1, 0x00FFFF, 0xFFFF, 0x0000, kCopy},
    {"32 multiply, alpha 0 turned blackens", true, kAlpha, 4, 0, W, true, -1, 0x00FFFFFF, 0xABFFFFFF, 0xAB000000, kRotate},
    {"32 weighted multiply, alpha 0 turned keeps", true, kAlpha, 11, 200, W, true, -1, 0x00000000, 0xAB808080, 0xAB808080, kRotate},
    {"16 multiply, alpha 128", false, kAlpha, 4, 0, W, true, -1, 0x80FFFF, 0xFFFF, 0x7BEF, kStretch},
    {"16 multiply, trans on a=255", false, kAlpha, 4, 0, W, true, -1, 0xFFFFFF, 0xFFFF, 0xF7DE, kStretch},
    {"16 multiply, trans off a=0", false, kAlpha, 4, 0, W, false, -1, 0x00FFFF, 0xFFFF, 0x0000, kStretch},
    {"16 multiply, trans off a=255", false, kAlpha, 4, 0, W, false, -1, 0xFFFFFF, 0xFFFF, 0xEFBD, kStretch},
    {"16 alpha blend a=255 trans on", false, kAlpha, 1, 128, W, true, -1, 0xFF0000, 0x001F, 0x0010, kStretch},
    {"16 alpha blend a=255 trans off", false, kAlpha, 1, 128, W, false, -1, 0xFF0000, 0x001F, 0x000F, kStretch},
    {"16 weighted multiply keeps green bits", false, kAlpha, 11, 255, W, false, -1, 0xC80400, 0x0520, 0x0320, kStretch},
    {"16 weighted multiply green, white", false, kAlpha, 11, 255, W, false, -1, 0xFF0020, 0x07E0, 0x0020, kRotate},
    {"16 weighted multiply green, bright", false, kAlpha, 11, 255, 0xFFFFFE, false, -1, 0xFF0020, 0x07E0, 0x0000, kRotate},
    {"16 add: alpha before bright", false, kAlpha, 2, 255, 0xAAFFFF, false, -1, 0x801800, 0, 0x0000, kTriangle},
    // Copy mode through triangles: palette and direct copies carry byte 3 unless the bright
    // colour is set, weights and alphas divide by 256, and trans picks the alpha-0/255 rules.
    {"triangle palette copy carries byte 3", true, kPal, 0, 0, W, false, -1, 0xAB102030, 0x11, 0xAB102030, kTriangle},
    {"triangle palette copy, bright keeps byte 3", true, kPal, 0, 7, 0x80FFFF, false, -1, 0xABC81020, 0x11000000, 0x11641020, kTriangle},
    {"triangle key differing in byte 3 is drawn", true, kDir, 0, 0, W, true, -1, 0xFF5A5A5A, 0x11, 0xFF5A5A5A, kTriangle},
    {"triangle copy weight 128", true, kDir, 0, 0, W, false, 128, 0x000000C8, 0x00000064, 0x00000096, kTriangle},
    {"triangle copy weight 255 falls short", true, kDir, 0, 0, W, false, 255, 0x000000FF, 0, 0x000000FE, kTriangle},
    {"triangle copy weight 255 down", true, kDir, 0, 0, W, false, 255, 0, 0x000000FF, 0, kTriangle},
    {"triangle alpha copy, trans on, a=255", true, kAlpha, 0, 0, W, true, -1, 0xFF0000FF, 0, 0xFF0000FF, kTriangle},
    {"triangle alpha copy, trans on, a=128", true, kAlpha, 0, 0, W, true, -1, 0x800000FF, 0, 0x0000007F, kTriangle},
    {"triangle alpha copy, trans off, a=255", true, kAlpha, 0, 0, W, false, -1, 0xFF0000FF, 0x12000000, 0x120000FE, kTriangle},
    {"triangle alpha and weight, trans off", true, kAlpha, 0, 0, W, false, 255, 0xFF0000FF, 0, 0x000000FD, kTriangle},
    {"triangle alpha and weight down, trans off", true, kAlpha, 0, 0, W, false, 255, 0xFF000000, 0x000000FF, 0x00000001, kTriangle},
    {"triangle alpha and weight, trans on", true, kAlpha, 0, 0, W, true, 255, 0xFF0000FF, 0, 0x000000FE, kTriangle},
    {"triangle 16 copy weight 255", false, kDir, 0, 0, W, false, 255, 0xFFFF, 0, 0xF7DE, kTriangle},
    {"triangle 16 copy, bright red 128", false, kDir, 0, 0, 0x80FFFF, false, -1, 0xF800, 0, 0x7800, kTriangle},
    // Alpha blend through triangles: 32 bits floor by 256, 16 bits take p / 255 toward zero.
    {"triangle 32 alpha 128 up", true, kDir, 1, 128, W, false, -1, 0xFF, 0, 0x7F, kTriangle},
    {"triangle 32 alpha 128 down", true, kDir, 1, 128, W, false, -1, 0, 0xFF, 0x7F, kTriangle},
    {"triangle 32 alpha 1 down", true, kDir, 1, 1, W, false, -1, 0, 0xFF, 0xFE, kTriangle},
    {"triangle 32 alpha 1 up stays", true, kDir, 1, 1, W, false, -1, 0xFF, 0, 0, kTriangle},
    {"triangle 32 alpha 254", true, kDir, 1, 254, W, false, -1, 0xFF, 0, 0xFD, kTriangle},
    {"triangle 16 alpha 128 red down", false, kDir, 1, 128, W, false, -1, 0, 0xF800, 0x8000, kTriangle},
    {"triangle 16 alpha 128 red up", false, kDir, 1, 128, W, false, -1, 0xF800, 0, 0x7800, kTriangle},
    {"triangle 16 alpha 1 green stays", false, kDir, 1, 1, W, false, -1, 0, 0x07E0, 0x07E0, kTriangle},
    {"triangle 16 alpha 1 green up stays", false, kDir, 1, 1, W, false, -1, 0x07E0, 0, 0, kTriangle},
    {"triangle 16 alpha 254 weight 255", false, kDir, 1, 254, W, false, 255, 0xF800, 0, 0xF000, kTriangle},
    {"triangle 32 alpha, weight and a at 255", true, kAlpha, 1, 254, W, false, 255, 0xFF0000FF, 0xFF, 0xFF, kTriangle},
    {"triangle 32 alpha, weight, a 254 down", true, kAlpha, 1, 254, W, false, 255, 0xFE000000, 0xFF, 0x04, kTriangle},
    {"triangle 32 alpha, weight 0 keeps", true, kDir, 1, 128, W, false, 0, 0xFF, 0x12, 0x12, kTriangle},
    // Additive blend through triangles: the packed add ORs the low bits of green and red and
    // writes the red carry into byte 3.
    {"triangle 32 add at 255", true, kDir, 2, 255, W, false, -1, 0x000301C8, 0x7F800164, 0x008301FF, kTriangle},
    {"triangle 32 add weight 0 clears byte 3", true, kDir, 2, 255, W, false, 0, 0xFF, 0x7F000010, 0x00000010, kTriangle},
    {"triangle 32 add a=0 trans off clears byte 3", true, kAlpha, 2, 255, W, false, -1, 0x000000FF, 0x7F000010, 0x00000010, kTriangle},
    {"triangle 32 add a=0 trans on untouched", true, kAlpha, 2, 255, W, true, -1, 0x000000FF, 0x7F000010, 0x7F000010, kTriangle},
    {"triangle 32 add a=255 trans on adds all", true, kAlpha, 2, 255, W, true, -1, 0xFF0000FF, 0, 0x000000FF, kTriangle},
    {"triangle 32 add weight 255", true, kDir, 2, 255, W, false, 255, 0xFF, 0, 0xFD, kTriangle},
    {"triangle 16 add weight 255 red", false, kDir, 2, 255, W, false, 255, 0xF800, 0, 0xF000, kTriangle},
    {"triangle 16 add weight 255 green", false, kDir, 2, 255, W, false, 255, 0x07E0, 0, 0x07C0, kTriangle},
    {"triangle 32 add at 0 draws nothing", true, kDir, 2, 0, W, false, -1, 0xFF, 0x7F000010, 0x7F000010, kTriangle},
    // Multiply through triangles: divided by powers of two, no parameter; alpha 0 blackens
    // without trans.
    {"triangle 32 multiply white on white", true, kDir, 4, 99, W, false, -1, 0x00FFFFFF, 0x12FFFFFF, 0x12FEFEFE, kTriangle},
    {"triangle 16 multiply white on white", false, kDir, 4, 0, W, false, -1, 0xFFFF, 0xFFFF, 0xF7DE, kTriangle},
    {"triangle 32 multiply weight 0 blackens", true, kDir, 4, 128, W, false, 0, 0x00FFFFFF, 0x34FFFFFF, 0x34000000, kTriangle},
    {"triangle 32 multiply weight 255", true, kDir, 4, 128, W, false, 255, 0x00FFFFFF, 0x00FFFFFF, 0x00FDFDFD, kTriangle},
    {"triangle 32 multiply black bright", true, kDir, 4, 128, 0, false, -1, 0x00FFFFFF, 0x00FFFFFF, 0, kTriangle},
    {"triangle 32 multiply a=255 trans on", true, kAlpha, 4, 0, W, true, -1, 0xFFFFFFFF, 0x00FFFFFF, 0x00FEFEFE, kTriangle},
    {"triangle 32 multiply a=255 trans off", true, kAlpha, 4, 0, W, false, -1, 0xFFFFFFFF, 0x00FFFFFF, 0x00FDFDFD, kTriangle},
    // Alpha 0 blackens in multiply with trans on or off.
    {"triangle 32 multiply a=0 trans on blackens", true, kAlpha, 4, 0, W, true, -1, 0x00FFFFFF, 0x56FFFFFF, 0x56000000, kTriangle},
    {"triangle 32 multiply a=0 trans off blackens", true, kAlpha, 4, 0, W, false, -1, 0x00FFFFFF, 0x56FFFFFF, 0x56000000, kTriangle},
    {"triangle 16 multiply a=0 trans off blackens", false, kAlpha, 4, 0, W, false, -1, 0x00FFFF, 0xFFFF, 0x0000, kTriangle},
    // Inverted-source alpha blend through triangles: no special parameter values.
    {"triangle 32 inverted white on white", true, kDir, 10, 255, W, false, -1, 0x00FFFFFF, 0x12FFFFFF, 0x12000000, kTriangle},
    {"triangle 32 inverted black on black", true, kDir, 10, 255, W, false, -1, 0, 0x12000000, 0x12FEFEFE, kTriangle},
    {"triangle 32 inverted 128", true, kDir, 10, 128, W, false, -1, 0, 0, 0x007F7F7F, kTriangle},
    {"triangle 32 inverted 1 down", true, kDir, 10, 1, W, false, -1, 0x00FFFFFF, 0x00FFFFFF, 0x00FEFEFE, kTriangle},
    {"triangle 32 inverted 0 keeps", true, kDir, 10, 0, W, false, -1, 0, 0x00123456, 0x00123456, kTriangle},
    {"triangle 16 inverted 255 gives white", false, kDir, 10, 255, W, false, -1, 0, 0x1234, 0xFFFF, kTriangle},
    {"triangle 16 inverted 128 black", false, kDir, 10, 128, W, false, -1, 0, 0, 0x7BEF, kTriangle},
    {"triangle 16 inverted 128 white", false, kDir, 10, 128, W, false, -1, 0xFFFF, 0xFFFF, 0x8410, kTriangle},
    {"triangle 32 inverted weight 255", true, kDir, 10, 255, W, false, 255, 0, 0, 0x00FDFDFD, kTriangle},
    {"triangle 16 inverted weight 255", false, kDir, 10, 255, W, false, 255, 0, 0, 0xF7DE, kTriangle},
    {"triangle 16 inverted black bright", false, kDir, 10, 255, 0, false, -1, 0, 0xFFFF, 0x0000, kTriangle},
    {"triangle 32 inverted bright red 128", true, kDir, 10, 255, 0x80FFFF, false, -1, 0x0000FFFF, 0, 0x007F0000, kTriangle},
    {"triangle 32 inverted a=255 trans on", true, kAlpha, 10, 255, W, true, -1, 0xFF000000, 0, 0x00FEFEFE, kTriangle},
    {"triangle 32 inverted a=255 trans off", true, kAlpha, 10, 255, W, false, -1, 0xFF000000, 0, 0x00FDFDFD, kTriangle},
    {"triangle 32 inverted a=128", true, kAlpha, 10, 255, W, false, -1, 0x80000000, 0, 0x007F7F7F, kTriangle},
    {"triangle 32 inverted a=0 trans off keeps", true, kAlpha, 10, 255, W, false, -1, 0x00000000, 0x00123456, 0x00123456, kTriangle},
    {"triangle 16 inverted a=0 trans on keeps", false, kAlpha, 10, 255, W, true, -1, 0x000000, 0x1234, 0x1234, kTriangle},
    // Weighted multiply through triangles: the product's floor by 256 on 32 bits, the signed
    // parameter row on 16 bits, and the wider green product of two 16-bit alpha loops.
    {"triangle 32 weighted multiply 0 keeps", true, kDir, 11, 0, W, false, -1, 0x00FFFFFF, 0x00123456, 0x00123456, kTriangle},
    {"triangle 32 weighted multiply 255 white", true, kDir, 11, 255, W, false, -1, 0x00FFFFFF, 0x12FFFFFF, 0x12FEFEFE, kTriangle},
    {"triangle 32 weighted multiply 255 black", true, kDir, 11, 255, W, false, -1, 0, 0x00FFFFFF, 0, kTriangle},
    {"triangle 16 weighted multiply 255 white", false, kDir, 11, 255, W, false, -1, 0xFFFF, 0xFFFF, 0xF7DE, kTriangle},
    {"triangle 32 weighted multiply 1 steps once", true, kDir, 11, 1, W, false, -1, 0x00FFFFFF, 0x00FFFFFF, 0x00FEFEFE, kTriangle},
    {"triangle 16 weighted multiply 4 changes nothing", false, kDir, 11, 4, W, false, -1, 0, 0x07E0, 0x07E0, kTriangle},
    {"triangle 16 weighted multiply 5 steps green", false, kDir, 11, 5, W, false, -1, 0, 0x07E0, 0x07C0, kTriangle},
    {"triangle 32 weighted multiply 128", true, kDir, 11, 128, W, false, -1, 0, 0xFF, 0x7F, kTriangle},
    {"triangle 16 weighted multiply 128 red", false, kDir, 11, 128, W, false, -1, 0, 0xF800, 0x8000, kTriangle},
    {"triangle 32 weighted multiply weight 0", true, kDir, 11, 255, W, false, 0, 0, 0xFF, 0xFF, kTriangle},
    {"triangle 32 weighted multiply weight 255", true, kDir, 11, 255, W, false, 255, 0, 0xFF, 0x01, kTriangle},
    {"triangle 32 weighted multiply a=255 trans on", true, kAlpha, 11, 255, W, true, -1, 0xFF000000, 0xFF, 0x00, kTriangle},
    {"triangle 32 weighted multiply a=255 trans off", true, kAlpha, 11, 255, W, false, -1, 0xFF000000, 0xFF, 0x01, kTriangle},
    {"triangle 32 weighted multiply a=0 keeps", true, kAlpha, 11, 255, W, false, -1, 0x00000000, 0xFF, 0xFF, kTriangle},
    {"triangle 16 weighted multiply a=0 trans on keeps", false, kAlpha, 11, 255, W, true, -1, 0x000000, 0xFFFF, 0xFFFF, kTriangle},
    {"triangle 16 weighted multiply wide green", false, kAlpha, 11, 255, W, false, -1, 0xFF0020, 0x07E0, 0x0020, kTriangle},
    {"triangle 16 weighted multiply green under bright", false, kAlpha, 11, 255, 0xFEFFFF, false, -1, 0xFF0020, 0x07E0, 0x0000, kTriangle},
    {"triangle 32 weighted multiply black bright", true, kDir, 11, 255, 0, false, -1, 0x00FFFFFF, 0x34FFFFFF, 0x34000000, kTriangle},
    // Triangles and rotated images share the kernels.
    {"triangle alpha a=255 trans on", true, kAlpha, 1, 254, W, true, -1, 0xFF0000FF, 0, 0xFD, kTriangle},
    {"triangle alpha a=255 trans off", true, kAlpha, 1, 254, W, false, -1, 0xFF0000FF, 0, 0xFC, kTriangle},
    {"triangle add, alpha trans off", true, kAlpha, 2, 255, W, false, -1, 0xFF0000FF, 0, 0xFD, kTriangle},
    {"triangle inverted, 16 bit trans on", false, kAlpha, 10, 255, W, true, -1, 0xFF0000, 0, 0xFFFF, kTriangle},
    {"triangle inverted, 16 bit trans off", false, kAlpha, 10, 255, W, false, -1, 0xFF0000, 0, 0xF7DE, kTriangle},
    {"rotated multiply, weight 255, 16 bit", false, kDir, 4, 0, W, false, 255, 0xFFFF, 0xFFFF, 0xEFBD, kRotate},
    {"rotated weighted multiply, alpha 255", true, kAlpha, 11, 200, W, true, -1, 0xFF000000, 0xFF, 0x37, kRotate},
    {"rotated weighted multiply, alpha 255 off", true, kAlpha, 11, 200, W, false, -1, 0xFF000000, 0xFF, 0x38, kRotate},
    {"rotated subtract, alpha and weight", true, kAlpha, 3, 255, W, false, 255, 0xFFFFFFFF, 0x00FFFFFF, 0x00030303 | 0x0000, kRotate},
};

TEST(KernelValues, WorkedExamples) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ReferenceCase(c), c.expect) << "reference";
    EXPECT_EQ(DrawCase(c), c.expect) << "draw";
  }
}

// A palette source in subtract mode with parameter 0 still runs the packed subtract, with
// amounts 0: green and red get their guard bits, a 32-bit pixel loses its fourth byte. A direct
// source under the same state draws nothing. Every drawing loop that takes a source follows the
// rule, the mirrored turned draw through its triangles too.
TEST(KernelValues, PaletteSubtractAtZeroRunsWithAmountsZero) {
  struct Value {
    bool is32;
    uint32_t dst, expect;
  };
  const Value values[] = {
      {false, 0x0000, 0x0800},          {false, 0xFFFF, 0xFFDF},
      {false, 0x1234, 0x1A14},          {false, 0x0020, 0x0800},
      {true, 0xFF808080, 0x00818180},  {true, 0x12345678, 0x00355778},
  };
  const Frame frames[] = {kCopy, kStretch, kRotate, kTriangle};
  for (const Value& v : values) {
    for (const Frame frame : frames) {
      for (const Form form : {kPal, kDir}) {
        SCOPED_TRACE(testing::Message() << std::hex << v.dst << " frame " << frame << " form " << form);
        const uint32_t src = v.is32 ? 0x00FFFFFF : 0xFFFF;
        const Case c{"", v.is32, form, 3, 0, W, false, -1, src, v.dst, form == kPal ? v.expect : v.dst, frame};
        EXPECT_EQ(ReferenceCase(c), c.expect) << "reference";
        EXPECT_EQ(DrawCase(c), c.expect) << "draw";
      }
    }
    // The mirrored turned draw too.
    softtest::ResetState();
    const int kind = v.is32 ? kMemImgKind32 : kMemImgKind16;
    GuardedImage src(2, 2, kind, true);
    GuardedImage dst(6, 6, kind);
    dst.Fill(v.dst);
    MemImg_SetBlendMode(3, 0);
    MemImg_DrawImageRotated(dst.img(), src.img(), 3, 3, 0.0f, 1, 1, 0, 1, 0, nullptr);
    EXPECT_TRUE(dst.GuardsIntact());
    EXPECT_EQ(dst.Get(3, 3), v.expect) << "mirrored, " << std::hex << v.dst;
    EXPECT_EQ(dst.Get(0, 0), v.dst) << "outside the image";
  }
  // A palette pixel equal to the colour key stays out.
  const Case keyed{"keyed", false, kPal, 3, 0, W, true, -1, 0xFFFF, 0x1234, 0x1234, kStretch};
  softtest::ResetState();
  GuardedImage src(1, 1, kMemImgKind16, true);
  GuardedImage dst(2, 2, kMemImgKind16);
  src.Set(0, 0, 3);
  src.store()->colorKey = 3;
  dst.Fill(keyed.dst);
  MemImg_SetBlendMode(3, 0);
  const MemImgRect r{0, 0, 2, 1};
  MemImg_DrawImageStretched(dst.img(), src.img(), &r, 1, nullptr);
  EXPECT_EQ(dst.Get(0, 0), keyed.expect);
}

TEST(KernelValues, PackedAddAndSubtract) {
  using namespace soft;
  auto p32 = [](uint32_t x, uint32_t r, uint32_t g, uint32_t b) { return x << 24 | r << 16 | g << 8 | b; };
  auto p16 = [](uint32_t r, uint32_t g, uint32_t b) { return r << 11 | g << 5 | b; };
  struct Row { bool is32; bool add; uint32_t d, t, expect; };
  const Row rows[] = {
      {true, true, p32(0, 1, 1, 1), p32(0, 1, 1, 1), p32(0, 1, 1, 2)},
      {true, true, p32(18, 128, 128, 128), p32(0, 128, 128, 128), p32(1, 255, 255, 255)},
      {true, true, p32(255, 18, 52, 86), 0, p32(0, 18, 52, 86)},
      {true, true, p32(0, 0, 0, 128), p32(0, 0, 0, 128), p32(0, 0, 1, 255)},
      {true, true, p32(0, 127, 127, 127), p32(0, 1, 1, 1), p32(0, 127, 127, 128)},
      {false, true, p16(0, 32, 0), p16(0, 32, 0), p16(1, 62, 0)},
      {false, true, p16(0, 33, 0), p16(0, 32, 0), p16(1, 63, 0)},
      {false, true, p16(0, 62, 31), p16(0, 2, 1), p16(1, 63, 31)},
      {false, true, p16(0, 0, 16), p16(0, 0, 16), p16(0, 1, 31)},
      {false, true, p16(1, 1, 1), p16(1, 1, 1), p16(1, 1, 2)},
      {false, true, p16(31, 63, 31), p16(31, 63, 31), p16(31, 63, 31)},
      {true, false, p32(0, 64, 64, 64), p32(0, 80, 80, 80), 0},
      {true, false, p32(0, 255, 255, 255), p32(0, 1, 1, 1), p32(0, 255, 255, 254)},
      {true, false, p32(0, 128, 128, 128), p32(0, 128, 128, 128), p32(0, 1, 1, 0)},
      {true, false, p32(255, 0, 0, 0), p32(0, 1, 1, 1), p32(0, 1, 0, 0)},
      {true, false, p32(0, 100, 100, 100), p32(0, 50, 50, 50), p32(0, 51, 51, 50)},
      {true, false, p32(0, 0, 0, 10), p32(0, 0, 0, 20), p32(0, 1, 0, 0)},
      {false, false, p16(0, 0, 0), p16(31, 63, 31), p16(0, 0, 0)},
      {false, false, p16(31, 63, 31), p16(31, 63, 31), p16(1, 0, 0)},
      {false, false, p16(16, 32, 16), p16(1, 1, 1), p16(17, 32, 15)},
      {false, false, p16(31, 63, 31), p16(1, 2, 1), p16(31, 60, 30)},
      {false, false, p16(10, 20, 10), p16(5, 10, 5), p16(7, 10, 5)},
      {false, false, p16(3, 3, 3), p16(1, 1, 1), p16(3, 2, 2)},
      {false, false, p16(0, 0, 5), p16(0, 0, 6), p16(1, 0, 0)},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << std::hex << r.d << " " << r.t);
    const uint32_t got = r.is32 ? (r.add ? PackedAdd32(r.d, r.t) : PackedSub32(r.d, r.t))
                                : (r.add ? PackedAdd16(r.d, r.t) : PackedSub16(r.d, r.t));
    EXPECT_EQ(got, r.expect);
  }
}

}  // namespace
}  // namespace ZeRad
