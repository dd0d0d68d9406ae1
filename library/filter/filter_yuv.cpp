// The Y/UV filter types 13 to 16: a luma graph and a chroma graph (U, V in the blue and green
// bytes) into colour, with the chroma layout read from the UV graph's size; 15 and 16 take their
// alpha from the right half of the frame. The software form walks the layout's units (single
// pixels, pairs, 2 x 2 blocks or groups of four), so an odd size leaves the last column or row
// transparent black.
#include <algorithm>

#include "library/filter/filter_platform.h"
#include "library/filter/graph_filter.h"
#include "library/graphics/graphics_system.h"
#include "library/image/yuv.h"

namespace ZeRad {

namespace {

// How the chroma of output pixel (x, y) is found: UV pixel (x >> shiftX, y >> shiftY).
struct ChromaLayout {
  int shiftX, shiftY;
};

// The layouts decoded, tried in this order; false for a UV size none of them matches.
bool PickLayout(int gw, int gh, int uw, int uh, ChromaLayout* out) {
  const struct {
    int w, h;
    ChromaLayout layout;
  } table[] = {{gw, gh, {0, 0}}, {gw / 2, gh / 2, {1, 1}}, {gw / 2, gh, {1, 0}},
               {gw, gh / 2, {0, 1}}, {gw / 4, gh, {2, 0}}};
  for (const auto& t : table) {
    if (uw == t.w && uh == t.h) {
      *out = t.layout;
      return true;
    }
  }
  return false;
}

inline const uint8_t* PixelAt(const BASEIMAGE& img, int x, int y) {
  return static_cast<const uint8_t*>(img.Pixels) + static_cast<int64_t>(y) * img.Pitch + 4 * x;
}

}  // namespace

int GraphFilter_YUVToRGB(GRAPHFILTER_REQUEST* req, int uvGraph) {
  if (GraphFilter_Platform_UseShaders()) return GraphFilter_Platform_YUVToRGB(req, uvGraph);
  int gw = 0, gh = 0;
  if (GetGraphDimensions(req->source, &gw, &gh) != 0) return -1;
  const bool rightAlpha = req->type == kFilterYUVToRGBRRA || req->type == kFilterYUVToRGBRRAWithUV;
  if (rightAlpha) {
    if (req->x1 != 0 || req->y1 != 0 || req->x2 != gw / 2 || req->y2 != gh) return -1;
    const RECT whole{0, 0, gw, gh};
    if (GraphFilter_BeginImages(req, 1, gw / 2, gh, &whole) != 0) return -1;
  } else if (GraphFilter_BeginImages(req, 1, -1, -1, nullptr) != 0) {
    return -1;
  }
  BASEIMAGE uv{};
  ChromaLayout layout{};
  if (GraphFilter_ReadGraphRect(uvGraph, &uv, nullptr) != 0 ||
      !PickLayout(gw, gh, uv.Width, uv.Height, &layout)) {
    // A layout this filter cannot decode is refused rather than written as an empty image.
    if (uv.Pixels != nullptr) FreeBaseImage(&uv);
    GraphFilter_FreeImages(req);
    return -1;
  }
  const int w = req->x2 - req->x1, h = req->y2 - req->y1;
  // Whole units only: the last column or row of an odd size stays uncomputed.
  const int unitX = 1 << layout.shiftX, unitY = 1 << layout.shiftY;
  const int doneW = w / unitX * unitX, doneH = h / unitY * unitY;
  const int halfUv = uv.Width / 2;
  const BASEIMAGE& luma = req->sourceImage;
  BASEIMAGE& out = req->destImage;
  for (int y = 0; y < doneH; ++y) {
    const int cy = y >> layout.shiftY;
    uint8_t* dp = static_cast<uint8_t*>(out.Pixels) + static_cast<int64_t>(y) * out.Pitch;
    for (int x = 0; x < doneW; ++x, dp += 4) {
      const int cx = x >> layout.shiftX;
      if (cx >= uv.Width || cy >= uv.Height) continue;
      const uint8_t* c = PixelAt(uv, cx, cy);
      BaseImage_Yuv_ToRgb(PixelAt(luma, x, y)[0], c[0], c[1], dp);
      dp[3] = 255;
      if (rightAlpha) {
        const int ax = cx + halfUv;
        const int v = ax < uv.Width ? PixelAt(uv, ax, cy)[1] : 128;
        uint8_t alphaColor[3];
        BaseImage_Yuv_ToRgb(PixelAt(luma, x + gw / 2, y)[0], 128, v, alphaColor);
        dp[3] = alphaColor[2];
      }
    }
  }
  FreeBaseImage(&uv);
  return GraphFilter_EndImages(req);
}

}  // namespace ZeRad
