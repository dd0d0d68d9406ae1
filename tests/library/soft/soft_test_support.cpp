// Guarded test images and the slow reference of the software renderer's pixel rules. The
// reference works channel by channel in 64-bit arithmetic with explicit floor and truncation
// and describes packed add and subtract by their per-channel results, so that it shares no
// formula with the kernels it checks.
#include "soft_test_support.h"

#include <cstring>

namespace ZeRad::softtest {
namespace {

constexpr uint8_t kGuardByte = 0xA5;

// Integer division in C++ truncates toward zero, so the quotient is lowered by one when there is a
// remainder and the signs differ. FloorDiv(-1, 256) is -1, where TruncDiv gives 0.
int64_t FloorDiv(int64_t a, int64_t b) {
  int64_t q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}
int64_t TruncDiv(int64_t a, int64_t b) { return a / b; }

struct Channels {
  int64_t c[3];  // red, green, blue
};

Channels Split(bool is32, uint32_t v) {
  if (is32) return {{(v >> 16) & 0xFF, (v >> 8) & 0xFF, v & 0xFF}};
  return {{(v >> 11) & 31, (v >> 5) & 63, v & 31}};
}

// Channel 1 is green, which has six bits in a 16-bit pixel while red and blue have five.
int64_t MaxOf(bool is32, int ch) { return is32 ? 255 : (ch == 1 ? 63 : 31); }
int BitsOf(bool is32, int ch) { return is32 ? 8 : (ch == 1 ? 6 : 5); }

uint32_t Join(bool is32, const Channels& ch, uint32_t top) {
  if (is32) return top | uint32_t(ch.c[0]) << 16 | uint32_t(ch.c[1]) << 8 | uint32_t(ch.c[2]);
  return uint32_t(ch.c[0]) << 11 | uint32_t(ch.c[1]) << 5 | uint32_t(ch.c[2]);
}

int64_t BrightByte(uint32_t bright, int ch) { return (bright >> (16 - 8 * ch)) & 0xFF; }

// Saturating add with the lowest bits of green and red ORed, as the packed add gives them.
uint32_t RefAdd(bool is32, const Channels& t, uint32_t dest) {
  const Channels d = Split(is32, dest);
  Channels out{};
  const int64_t maxB = MaxOf(is32, 2);
  // A carry out of blue lands in the lowest bit of green, and one out of green in the lowest bit
  // of red, so the channels must be worked out from blue upwards.
  const bool blueCarry = t.c[2] + d.c[2] > maxB;
  out.c[2] = std::min(maxB, t.c[2] + d.c[2]);
  // The halves are added without their lowest bits, which are ORed back in afterwards. Green 3 + 5
  // therefore gives 2 * (1 + 2) | 1 = 7 and not 8.
  const int64_t g2 = (t.c[1] >> 1) + (d.c[1] >> 1);
  const bool greenCarry = is32 ? g2 > 127 : g2 > 31;
  const int64_t gLow = (t.c[1] & 1) | (d.c[1] & 1) | (blueCarry ? 1 : 0);
  out.c[1] = greenCarry ? (is32 ? 255 : (62 | gLow)) : (2 * g2 | gLow);
  const int64_t r2 = (t.c[0] >> 1) + (d.c[0] >> 1);
  const bool redCarry = is32 ? r2 > 127 : r2 > 15;
  out.c[0] = redCarry ? MaxOf(is32, 0) : (2 * r2 | (t.c[0] & 1) | (d.c[0] & 1) | (greenCarry ? 1 : 0));
  // The destination's top byte is not kept here. In a 32-bit pixel it becomes 1 when red overflows
  // and 0 otherwise.
  return Join(is32, out, is32 && redCarry ? 0x01000000u : 0);
}

uint32_t RefSub(bool is32, const Channels& t, uint32_t dest) {
  const Channels d = Split(is32, dest);
  Channels out{};
  const bool blueOk = d.c[2] >= t.c[2];
  out.c[2] = blueOk ? d.c[2] - t.c[2] : 0;
  // Green and red are compared and subtracted as halves, and the lowest bit of the result tells
  // whether the channel below did not borrow. In a 32-bit pixel, green 8 - 4 gives 2 * (4 - 2) + 1
  // = 5 when blue did not borrow. A channel that would go negative becomes 0.
  const bool greenOk = (d.c[1] >> 1) >= (t.c[1] >> 1);
  out.c[1] = greenOk ? 2 * ((d.c[1] >> 1) - (t.c[1] >> 1)) + (is32 && blueOk ? 1 : 0) : 0;
  const bool redOk = (d.c[0] >> 1) >= (t.c[0] >> 1);
  out.c[0] = redOk ? 2 * ((d.c[0] >> 1) - (t.c[0] >> 1)) + (greenOk ? 1 : 0) : 0;
  return Join(is32, out, 0);
}

}  // namespace

GuardedImage::GuardedImage(int width, int height, int kind, bool palette, bool alpha,
                           int extraPitch) {
  const int bpp = MemImg_StoreBytesPerPixel(kind, palette, palette ? 0 : alpha);
  rowBytes_ = width * bpp;
  pitch_ = rowBytes_ + extraPitch;
  // The whole buffer starts as guard bytes, with kGuard of them before the first row and after the
  // last. An extraPitch above 0 adds more at the end of each row.
  buf_.assign(size_t(kGuard * 2 + pitch_ * height), kGuardByte);
  // The image draws straight into buf_, just past the leading guard, so a stray write lands in
  // bytes that GuardsIntact can inspect.
  MemImg_Create(&img_, width, height, pitch_, 0, kind, palette, alpha, 0, buf_.data() + kGuard);
  if (img_.store != nullptr && img_.store->palette != nullptr)
    std::memset(img_.store->palette, 0, 1024);
  // Only the visible bytes of each row are zeroed. Clearing the full pitch would wipe the guard
  // bytes between rows.
  for (int y = 0; y < height; ++y) std::memset(buf_.data() + kGuard + y * pitch_, 0, size_t(rowBytes_));
}

// The destructor body runs before the members are destroyed, so buf_ still exists while the image
// that points into it is released.
GuardedImage::~GuardedImage() { MemImg_Release(&img_); }

// v starts at 0 and only the pixel's own bytes are copied, so narrower pixels come back
// zero-extended on a little-endian machine.
uint32_t GuardedImage::Get(int x, int y) const {
  const uint8_t* p = img_.pixels + y * pitch_ + x * bpp();
  uint32_t v = 0;
  std::memcpy(&v, p, size_t(bpp()));
  return v;
}

void GuardedImage::Set(int x, int y, uint32_t v) {
  std::memcpy(img_.pixels + y * pitch_ + x * bpp(), &v, size_t(bpp()));
}

void GuardedImage::Fill(uint32_t v) {
  for (int y = 0; y < height(); ++y)
    for (int x = 0; x < width(); ++x) Set(x, y, v);
}

// One number is drawn per pixel whatever the format, and Set keeps its low bytes. Images of equal
// size thus use the generator equally.
void GuardedImage::FillRandom(std::mt19937& rng) {
  for (int y = 0; y < height(); ++y)
    for (int x = 0; x < width(); ++x) Set(x, y, uint32_t(rng()));
}

// Pixels are returned row by row, so (x, y) is at index y * width + x.
std::vector<uint32_t> GuardedImage::Pixels() const {
  std::vector<uint32_t> out;
  out.reserve(size_t(width() * height()));
  for (int y = 0; y < height(); ++y)
    for (int x = 0; x < width(); ++x) out.push_back(Get(x, y));
  return out;
}

bool GuardedImage::GuardsIntact() const {
  // One loop walks both ends of the buffer at once, and the loop below covers the padding between
  // rowBytes_ and pitch_.
  for (int i = 0; i < kGuard; ++i)
    if (buf_[size_t(i)] != kGuardByte || buf_[buf_.size() - 1 - size_t(i)] != kGuardByte) return false;
  for (int y = 0; y < height(); ++y)
    for (int i = rowBytes_; i < pitch_; ++i)
      if (buf_[size_t(kGuard + y * pitch_ + i)] != kGuardByte) return false;
  return true;
}

void GuardedImage::SetPalette32(int index, uint32_t v) {
  std::memcpy(static_cast<uint8_t*>(img_.store->palette) + 4 * index, &v, 4);
}
void GuardedImage::SetPalette16(int index, uint16_t v) {
  std::memcpy(static_cast<uint8_t*>(img_.store->palette) + 2 * index, &v, 2);
}
// The entry size follows the image kind, so entries must have been written with the setter of the
// same width.
uint32_t GuardedImage::Palette(int index) const {
  uint32_t v = 0;
  if (img_.store->kind == kMemImgKind32)
    std::memcpy(&v, static_cast<uint8_t*>(img_.store->palette) + 4 * index, 4);
  else
    std::memcpy(&v, static_cast<uint8_t*>(img_.store->palette) + 2 * index, 2);
  return v;
}

// The renderer keeps its tables and draw settings in globals, so a test that skipped this would
// inherit those of the test before it.
void ResetState(int areaRight, int areaBottom) {
  MemImg_InitTables();
  MemImg_SetBorderParam(0, 0);
  MemImg_SetBlendMode(0, 255);
  MemImg_SetDrawBright(0xFFFFFF);
  const MemImgRect area{0, 0, areaRight, areaBottom};
  MemImg_SetDrawArea(&area);
}

uint32_t RefKernel(bool is32, int mode, int p, uint32_t bright, uint32_t s, bool hasW, int w,
                   bool hasA, int a, uint32_t dest) {
  const bool white = (bright & 0xFFFFFF) == 0xFFFFFF;
  const int n = (hasW ? 1 : 0) + (hasA ? 1 : 0);
  // F is the product of the factors present and n is their number, each worth a division by 256. A
  // weight of 128 with an alpha of 64 gives 8192 / 65536, or one eighth.
  const int64_t F = (hasW ? w : 1) * int64_t(hasA ? a : 1);
  if (!is32) {
    s &= 0xFFFF;
    dest &= 0xFFFF;
  }
  // The plain copy returns the source whole, including its top byte, whereas the blends at the end
  // keep the top byte of the destination.
  if (mode == 0 && n == 0 && white) return s;
  const Channels raw = Split(is32, s);
  Channels sc = raw;
  for (int ch = 0; ch < 3; ++ch) {
    // Inversion has to precede the bright colour. With a bright byte of 128, 155 becomes 100 and
    // then 50, while the other order would give 255 - 77 = 178.
    if (mode == 10) sc.c[ch] = MaxOf(is32, ch) - sc.c[ch];
    if (!white) sc.c[ch] = FloorDiv(sc.c[ch] * BrightByte(bright, ch), 255);
  }
  const Channels d = Split(is32, dest);
  const uint32_t top = dest & 0xFF000000u;
  Channels out{};
  if (mode == 2 || mode == 3) {
    Channels t{};
    for (int ch = 0; ch < 3; ++ch) {
      if (!is32 && hasA && !hasW && !white) {
        // The alpha scales the raw field before the bright colour.
        const int64_t scaled = FloorDiv(raw.c[ch] * a, 256);
        t.c[ch] = FloorDiv(FloorDiv(scaled * BrightByte(bright, ch), 255) * p, 255);
      } else if (n == 0) {
        t.c[ch] = FloorDiv(sc.c[ch] * p, 255);
      } else if (!is32) {
        // The 16-bit form rounds after each scaling step, and the 32-bit form below multiplies
        // everything first and divides once, so the two may not be merged.
        t.c[ch] = FloorDiv(FloorDiv(sc.c[ch] * F, int64_t(1) << (8 * n)) * p, 255);
      } else {
        t.c[ch] = FloorDiv(sc.c[ch] * F * p, int64_t(1) << (8 * (n + 1)));
      }
    }
    return mode == 2 ? RefAdd(is32, t, dest) : RefSub(is32, t, dest);
  }
  for (int ch = 0; ch < 3; ++ch) {
    const int64_t sv = sc.c[ch], dv = d.c[ch];
    const int bits = BitsOf(is32, ch);
    int64_t v = 0;
    switch (mode) {
      case 0:
        v = n == 0 ? sv : dv + FloorDiv((sv - dv) * F, int64_t(1) << (8 * n));
        break;
      case 1:
      case 10:
      case 11: {
        int64_t target = sv;
        // Mode 11 first multiplies source and destination, then moves from the destination toward
        // that product like modes 1 and 10.
        if (mode == 11) target = FloorDiv(sv * dv, int64_t(1) << bits);
        if (n == 0)
          v = is32 ? dv + FloorDiv((target - dv) * p, 256) : dv + TruncDiv(p * (target - dv), 255);
        else
          v = dv + FloorDiv((target - dv) * F * p, int64_t(1) << (8 * (n + 1)));
        if (mode == 11 && !is32 && ch == 1 && hasA && !hasW && white) {
          // This green case carries five extra fraction bits, 32 * dv, until the final shift, so
          // it can round differently from the general formula above.
          const int64_t g = FloorDiv(sv * dv, 2);
          const int64_t G = 32 * dv + FloorDiv((g - 32 * dv) * a * p, 65536);
          v = (G >> 5) & 63;
        }
        break;
      }
      case 4:
        // The parameter plays no part in multiply. White over white gives 255 * 255 / 256 = 254,
        // and an alpha of 0 gives black.
        v = FloorDiv(sv * dv * F, int64_t(1) << (8 * n + bits));
        break;
      default:
        return dest;
    }
    out.c[ch] = v;
  }
  return Join(is32, out, top);
}

uint32_t RefDraw(const RefState& st, const RefTexel& t, uint32_t dest) {
  int mode = st.mode;
  const int p = st.param;
  switch (mode) {
    case 0: case 4: case 10: case 11: break;
    case 1:
      if (p == 0) return dest;
      // Full alpha is turned into a plain copy. Left as a blend, 255 over 0 would give 255 * 255 /
      // 256 = 254.
      if (p == 255) mode = 0;
      break;
    case 2:
      if (p == 0) return dest;
      break;
    // Subtracting an amount of 0 can still change a pixel, because RefSub rebuilds the lowest
    // bits: a 32-bit green of 8 comes back as 9.
    case 3:
      // A palette source still subtracts, with amounts 0.
      if (p == 0 && t.form != RefTexel::Palette) return dest;
      break;
    default:
      return dest;
  }
  const bool white = (st.bright & 0xFFFFFF) == 0xFFFFFF;
  switch (t.form) {
    case RefTexel::Flat:
      // The bright colour is passed as white, so the caller must already have folded it into
      // t.colour. Flat colours also ignore the transparent key.
      return RefKernel(st.is32, mode, p, 0xFFFFFF, t.colour, false, 0, false, 0, dest);
    case RefTexel::Palette:
      // The key is compared with the raw palette index and not with the colour looked up from it.
      if (st.trans && t.raw == st.key) return dest;
      return RefKernel(st.is32, mode, p, st.bright, t.colour, t.hasWeight, t.weight, false, 0, dest);
    case RefTexel::Direct:
      if (st.trans && t.raw == st.key) return dest;
      return RefKernel(st.is32, mode, p, st.bright, t.colour, t.hasWeight, t.weight, false, 0, dest);
    case RefTexel::DirectAlpha: {
      // The alpha is the top byte of a 32-bit texel, but bits 16 to 23 of a 16-bit one, above its
      // colour.
      const int a = st.is32 ? int(t.raw >> 24) : int((t.raw >> 16) & 0xFF);
      const uint32_t colour = st.is32 ? t.raw : (t.raw & 0xFFFF);
      if (st.trans) {
        // Multiply modes draw an alpha-0 pixel with a = 0 (mode 4 blackens it, mode 11 keeps
        // it); only the resizing copy leaves it out in every mode.
        if (a == 0 && (st.stretchedCopy || (mode != 4 && mode != 11))) return dest;
        // With transparency on, an alpha of 255 is dropped as a factor, so an opaque pixel keeps
        // its full value. Without transparency it stays a factor, and white over black in mode 0
        // gives 254.
        const bool useA = a != 255;
        return RefKernel(st.is32, mode, p, st.bright, colour, t.hasWeight, t.weight, useA, a, dest);
      }
      if (st.unscaledCopy && mode == 0 && !t.hasWeight && white) return colour;
      return RefKernel(st.is32, mode, p, st.bright, colour, t.hasWeight, t.weight, true, a, dest);
    }
  }
  return dest;
}

}  // namespace ZeRad::softtest
