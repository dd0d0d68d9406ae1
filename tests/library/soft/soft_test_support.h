// Test support for the software renderer: owned images with guard bytes around their pixels,
// random fills, and the slow reference of the per-pixel blend rules.
#pragma once

#include <cstdint>
#include <random>
#include <vector>

#include "library/soft/memimg.h"

namespace ZeRad::softtest {

// A MEMIMG over an external buffer with guard bytes before, after and beside every row.
class GuardedImage {
 public:
  GuardedImage(int width, int height, int kind, bool palette = false, bool alpha = false,
               int extraPitch = 12);
  ~GuardedImage();
  GuardedImage(const GuardedImage&) = delete;
  GuardedImage& operator=(const GuardedImage&) = delete;

  MEMIMG* img() { return &img_; }
  const MEMIMG* img() const { return &img_; }
  MEMIMG_STORE* store() { return img_.store; }
  int width() const { return img_.width; }
  int height() const { return img_.height; }
  int bpp() const { return img_.store->bytesPerPixel; }

  // Raw pixel value (1, 2 or 4 bytes) at (x, y).
  uint32_t Get(int x, int y) const;
  void Set(int x, int y, uint32_t v);
  void Fill(uint32_t v);
  void FillRandom(std::mt19937& rng);
  std::vector<uint32_t> Pixels() const;
  // True while every guard byte still holds its pattern.
  bool GuardsIntact() const;
  void SetPalette32(int index, uint32_t v);
  void SetPalette16(int index, uint16_t v);
  uint32_t Palette(int index) const;

 private:
  static constexpr int kGuard = 64;
  std::vector<uint8_t> buf_;
  int rowBytes_ = 0;
  int pitch_ = 0;
  MEMIMG img_{};
};

// The four ways a picture reaches the destination: copy, stretch, rotation and triangles.
enum Frame { kCopy, kStretch, kRotate, kTriangle };

// Fills the tables and resets the draw state to copy mode, white bright, no clip.
void ResetState(int areaRight = 1 << 20, int areaBottom = 1 << 20);

// ---- Reference of the pixel rules, written from their descriptions ----------------------

// One pixel of a draw: what the source offers at this pixel.
struct RefTexel {
  enum Form { Palette, Direct, DirectAlpha, Flat } form = Direct;
  uint32_t raw = 0;     // index, colour word or 32-bit value (alpha in it for alpha sources)
  uint32_t colour = 0;  // resolved colour (palette entry, or the direct colour)
  bool hasWeight = false;
  int weight = 0;       // blend-image weight
};

struct RefState {
  bool is32 = true;
  int mode = 0;
  int param = 255;
  uint32_t bright = 0xFFFFFF;
  bool trans = false;      // effective transparency
  uint32_t key = 0;
  bool unscaledCopy = false;
  bool stretchedCopy = false;  // a resized or mirrored copy: alpha 0 under trans never drawn
};

// The destination pixel after one drawn pixel under the state.
uint32_t RefDraw(const RefState& st, const RefTexel& t, uint32_t dest);

// One kernel step on explicit weights (n = count of weights present).
uint32_t RefKernel(bool is32, int mode, int param, uint32_t bright, uint32_t s, bool hasW,
                   int w, bool hasA, int a, uint32_t d);

}  // namespace ZeRad::softtest
