// The two spatial filters: the separable Gauss blur with its 8-, 16- and 32-pixel kernels and
// the block-average down-scale by 2, 4 or 8. The blur runs as two one-dimensional passes (rows
// into a work image, then columns into the destination) with integer weights of 16 fraction
// bits; each weight after the centre serves two neighbours on each side, so a 32-pixel kernel
// reaches 30 pixels each way with 16 multiplications per channel. Edges repeat the first and
// last pixel.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "library/filter/filter_platform.h"
#include "library/filter/graph_filter.h"
#include "library/graphics/graph_create.h"
#include "library/graphics/graphics_system.h"
#include "library/image/image_ops.h"

namespace ZeRad {

namespace {

// The blur's inner loop is built for AVX2 and plain x86-64, chosen at run time, and vectorised
// (which g++ does at -O2 only for loops it can prove need no remainder). Under
// ThreadSanitizer the loop is built once: the run-time choice is made by the loader before the
// sanitizer's runtime is up, and its instrumented entry crashed every program at load.
#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define PLAVO_THREAD_SANITIZER 1
#endif
#endif
#if defined(__SANITIZE_THREAD__) || defined(PLAVO_THREAD_SANITIZER)
#define BLUR_VECTORIZED
#elif defined(__clang__)
#define BLUR_VECTORIZED __attribute__((target_clones("avx2", "default")))
#else
#define BLUR_VECTORIZED __attribute__((optimize("O3"), target_clones("avx2", "default")))
#endif

GAUSS_WEIGHT_TABLE g_gauss = {{}, -1e7f, 0, 0};

int KernelWidth(int width) { return width <= 8 ? 8 : (width <= 16 ? 16 : 32); }

void UpdateGaussWeights(int kernel, float variance) {
  if (std::fabs(g_gauss.variance - variance) <= 0.0002f && g_gauss.width == kernel) return;
  const int n = kernel / 2;
  const float c = std::max(variance, 1e-10f);
  float w[16] = {};
  for (int j = 0; j < n; ++j) w[j] = std::exp(static_cast<float>(j * j) * -0.5f / c);
  float sum = 0.0f;
  for (int j = 1; j < n; ++j) sum += w[j];
  sum = w[0] + 2.0f * sum;
  for (int j = 0; j < 16; ++j) g_gauss.weights[j] = j < n ? w[j] / sum : 0.0f;
  g_gauss.variance = variance;
  g_gauss.width = kernel;
  ++g_gauss.computeCount;
}

// One line of the blur over count bytes (every channel alike): center points at the line
// itself, taps[4 (k - 1) .. 4 (k - 1) + 3] at the four neighbours of weight k (distances
// 2k - 1 and 2k on both sides). The line is summed in blocks whose sums stay in the first-level
// cache. The four neighbours of a weight are first added as 16-bit sums (four bytes fit), two
// weights at a time, and each block of sums then meets its weights once: summed and weighted in
// one loop, clang's build widened every byte to 32 bits and read and wrote the block's sums for
// every weight, and ran the blur 7% slower than gcc's (nearly half again slower without AVX2).
// Weights past the last one above zero (a small variance) add nothing and are left out.
BLUR_VECTORIZED void ConvolveLine(
    const uint8_t* __restrict center, const uint8_t* const* taps, int n, const int32_t* weights,
    int count, uint8_t* __restrict out) {
  constexpr int kBlock = 512;
  alignas(32) int32_t acc[kBlock];
  alignas(32) uint16_t near[kBlock];
  alignas(32) uint16_t far[kBlock];
  const int32_t w0 = weights[0];
  int used = n;
  while (used > 1 && weights[used - 1] == 0) --used;
  for (int start = 0; start < count; start += kBlock) {
    const int len = std::min(kBlock, count - start);
    for (int i = 0; i < len; ++i) acc[i] = 0;
    int k = 1;
    for (; k + 1 < used; k += 2) {
      const uint8_t* const* t = taps + 4 * (k - 1);
      const uint8_t *__restrict a = t[0] + start, *__restrict b = t[1] + start;
      const uint8_t *__restrict c = t[2] + start, *__restrict d = t[3] + start;
      const uint8_t *__restrict e = t[4] + start, *__restrict f = t[5] + start;
      const uint8_t *__restrict g = t[6] + start, *__restrict h = t[7] + start;
      for (int i = 0; i < len; ++i) {
        near[i] = static_cast<uint16_t>(a[i] + b[i] + c[i] + d[i]);
        far[i] = static_cast<uint16_t>(e[i] + f[i] + g[i] + h[i]);
      }
      const int32_t wk = weights[k], wl = weights[k + 1];
      for (int i = 0; i < len; ++i) acc[i] += wk * near[i] + wl * far[i];
    }
    if (k < used) {
      const uint8_t* const* t = taps + 4 * (k - 1);
      const uint8_t *__restrict a = t[0] + start, *__restrict b = t[1] + start;
      const uint8_t *__restrict c = t[2] + start, *__restrict d = t[3] + start;
      const int32_t wk = weights[k];
      for (int i = 0; i < len; ++i) acc[i] += wk * (a[i] + b[i] + c[i] + d[i]);
    }
    const uint8_t* __restrict m = center + start;
    uint8_t* __restrict o = out + start;
    for (int i = 0; i < len; ++i) o[i] = static_cast<uint8_t>((w0 * m[i] + (acc[i] >> 1)) >> 16);
  }
}

// Rows of src into dst (same size, A8R8G8B8), each row padded with its edge pixels.
void BlurRows(const BASEIMAGE& src, BASEIMAGE& dst, int n, const int32_t* weights) {
  const int w = src.Width, h = src.Height;
  const int reach = 2 * (n - 1);
  std::vector<uint8_t> padded(static_cast<size_t>(w + 2 * reach) * 4);
  const uint8_t* taps[60];
  for (int y = 0; y < h; ++y) {
    const uint8_t* row = static_cast<const uint8_t*>(src.Pixels) + static_cast<int64_t>(y) * src.Pitch;
    for (int i = 0; i < reach; ++i) {
      std::memcpy(&padded[4 * i], row, 4);
      std::memcpy(&padded[4 * (reach + w + i)], row + 4 * (w - 1), 4);
    }
    std::memcpy(&padded[4 * reach], row, static_cast<size_t>(w) * 4);
    const uint8_t* mid = &padded[4 * reach];
    for (int k = 1; k < n; ++k) {
      taps[4 * (k - 1)] = mid - 4 * (2 * k - 1);
      taps[4 * (k - 1) + 1] = mid - 4 * (2 * k);
      taps[4 * (k - 1) + 2] = mid + 4 * (2 * k - 1);
      taps[4 * (k - 1) + 3] = mid + 4 * (2 * k);
    }
    uint8_t* out = static_cast<uint8_t*>(dst.Pixels) + static_cast<int64_t>(y) * dst.Pitch;
    ConvolveLine(mid, taps, n, weights, w * 4, out);
  }
}

// Columns of src into dst, a whole row of outputs at a time; rows outside repeat the edge row.
void BlurColumns(const BASEIMAGE& src, BASEIMAGE& dst, int n, const int32_t* weights) {
  const int w = src.Width, h = src.Height;
  const uint8_t* taps[60];
  auto row = [&](int y) {
    y = std::clamp(y, 0, h - 1);
    return static_cast<const uint8_t*>(src.Pixels) + static_cast<int64_t>(y) * src.Pitch;
  };
  for (int y = 0; y < h; ++y) {
    for (int k = 1; k < n; ++k) {
      taps[4 * (k - 1)] = row(y - (2 * k - 1));
      taps[4 * (k - 1) + 1] = row(y - 2 * k);
      taps[4 * (k - 1) + 2] = row(y + (2 * k - 1));
      taps[4 * (k - 1) + 3] = row(y + 2 * k);
    }
    uint8_t* out = static_cast<uint8_t*>(dst.Pixels) + static_cast<int64_t>(y) * dst.Pitch;
    ConvolveLine(row(y), taps, n, weights, w * 4, out);
  }
}

void CopyImage(const BASEIMAGE& src, BASEIMAGE& dst) {
  for (int y = 0; y < src.Height; ++y) {
    std::memcpy(static_cast<uint8_t*>(dst.Pixels) + static_cast<int64_t>(y) * dst.Pitch,
                static_cast<const uint8_t*>(src.Pixels) + static_cast<int64_t>(y) * src.Pitch,
                static_cast<size_t>(src.Width) * 4);
  }
}

}  // namespace

const GAUSS_WEIGHT_TABLE& GraphFilter_GetGaussWeights() { return g_gauss; }

int GraphFilter_Gauss(GRAPHFILTER_REQUEST* req, int width, float variance) {
  const int kernel = KernelWidth(width);
  const int n = kernel / 2;
  UpdateGaussWeights(kernel, variance);
  if (GraphFilter_Platform_UseShaders())
    return GraphFilter_Platform_Gauss(req, kernel, variance, g_gauss.weights);
  int32_t weights[16] = {};
  for (int j = 0; j < n; ++j) weights[j] = static_cast<int32_t>(g_gauss.weights[j] * 65536.0f);
  if (GraphFilter_BeginImages(req, 1, -1, -1, nullptr) != 0) return -1;
  if (variance < 1e-7f) {
    CopyImage(req->sourceImage, req->destImage);
    return GraphFilter_EndImages(req);
  }
  BASEIMAGE work{};
  if (CreateARGB8BaseImage(req->outputWidth, req->outputHeight, &work) != 0) {
    GraphFilter_FreeImages(req);
    return -1;
  }
  BlurRows(req->sourceImage, work, n, weights);
  BlurColumns(work, req->destImage, n, weights);
  FreeBaseImage(&work);
  return GraphFilter_EndImages(req);
}

int GraphFilter_DownScale(GRAPHFILTER_REQUEST* req, int divisor) {
  if (GraphFilter_Platform_UseShaders()) return GraphFilter_Platform_DownScale(req, divisor);
  const unsigned d = divisor == 8 ? 8u : (divisor == 4 ? 4u : 2u);
  const int shift = d == 8 ? 6 : (d == 4 ? 4 : 2);
  const int outW = static_cast<int>(static_cast<unsigned>(req->x2 - req->x1) / d);
  const int outH = static_cast<int>(static_cast<unsigned>(req->y2 - req->y1) / d);
  if (outW == 0 || outH == 0) return 0;
  if (GraphFilter_BeginImages(req, 1, outW, outH, nullptr) != 0) return -1;
  // In place, the rectangle is cleared once it has been read and before the reduced image goes
  // in; the clearing image is made first so that a failure writes nothing at all.
  BASEIMAGE zero{};
  const int w = req->x2 - req->x1, h = req->y2 - req->y1;
  if (req->clearSourceInPlace) {
    if (CreateARGB8BaseImage(w, h, &zero) != 0) {
      GraphFilter_FreeImages(req);
      return -1;
    }
    FillBaseImage(&zero, 0, 0, 0, 0);
  }
  const BASEIMAGE& s = req->sourceImage;
  BASEIMAGE& o = req->destImage;
  std::vector<uint32_t> sums(static_cast<size_t>(outW) * 4);
  for (int y = 0; y < outH; ++y) {
    std::fill(sums.begin(), sums.end(), 0u);
    for (unsigned dy = 0; dy < d; ++dy) {
      const uint8_t* sp = static_cast<const uint8_t*>(s.Pixels) +
                          static_cast<int64_t>(y * d + dy) * s.Pitch;
      for (int x = 0; x < outW; ++x) {
        for (unsigned dx = 0; dx < d; ++dx) {
          const uint8_t* p = sp + 4 * (x * d + dx);
          sums[4 * x] += p[0];
          sums[4 * x + 1] += p[1];
          sums[4 * x + 2] += p[2];
          sums[4 * x + 3] += p[3];
        }
      }
    }
    uint8_t* op = static_cast<uint8_t*>(o.Pixels) + static_cast<int64_t>(y) * o.Pitch;
    for (int i = 0; i < outW * 4; ++i) op[i] = static_cast<uint8_t>(sums[i] >> shift);
  }
  if (req->clearSourceInPlace) {
    const RECT whole{0, 0, w, h};
    const int cleared = Graphics_Image_TransferBaseImageToGraph(&whole, req->x1, req->y1,
                                                                req->source, &zero, nullptr, 0, 0, 0);
    FreeBaseImage(&zero);
    if (cleared < 0) {
      GraphFilter_FreeImages(req);
      return -1;
    }
  }
  return GraphFilter_EndImages(req);
}

}  // namespace ZeRad
