// The software mixer of the self-mixing outputs: sums every playing buffer into stereo pairs
// with its volume and pan, converts rates by linear interpolation, wraps looping buffers and
// retires finished ones, limits the sum with a half-second release and writes the block in the
// device's sample format. Every combination of output kind, gain, channel layout and sample
// size has its own inner loop, so no per-sample branch on the format remains.
#include <cstring>
#include <type_traits>

#include "library/core/memory.h"
#include "library/sound/sound_internal.h"

namespace ZeRad {

namespace {

// Sound_MixBuffers is the way in: under the self-mix lock it clears the shared work buffer, lets
// MixOne add each linked buffer to it, runs Limit over the sum and writes the result to the
// caller's memory. The work buffer holds two 4-byte cells per output pair, float or 32-bit integer
// as g_sound.floatAccumulation says, and each step must agree on that type. MixOne works out the
// gains and the first pair, then MixBySize and MixByLayout turn the buffer's format into template
// arguments for MixDirect or MixResample. Play positions and limiter state are stored back after
// each block, so that the next one continues without a seam.
constexpr const char* kSoundMixerSource = "SoundMixer";

// kMulti reads the first two channels just as kStereo does; the remaining channels are stepped
// over through the frame size.
enum Layout { kStereo, kMono, kMulti };

// Brings one frame to the 16-bit range, whatever the source size. The index counts frames and is
// not checked here, so callers keep it from 0 to below the buffer's length.
template <int Size, int Lay>
inline void ReadFrame(const std::uint8_t* data, int frameBytes, std::int64_t index, int& left, int& right) {
  const std::uint8_t* f = data + index * frameBytes;
  if constexpr (Size == 16) {
    std::int16_t a;
    // Copying the bytes avoids an unaligned 16-bit access when the frame size is odd.
    std::memcpy(&a, f, 2);
    left = a;
    if constexpr (Lay == kMono) {
      right = a;
    } else {
      std::int16_t b;
      std::memcpy(&b, f + 2, 2);
      right = b;
    }
  } else if constexpr (Size == 24) {
    // Only the upper two bytes of a 24-bit sample count: the bytes 56 34 12 (hex) give 0x1234, or
    // 4660. The int16 cast restores the sign.
    left = static_cast<std::int16_t>(f[1] | (f[2] << 8));
    if constexpr (Lay == kMono) right = left;
    else right = static_cast<std::int16_t>(f[4] | (f[5] << 8));
  } else {
    left = g_sound8To16Table[f[0]];
    if constexpr (Lay == kMono) right = left;
    else right = g_sound8To16Table[f[1]];
  }
}

// Retires a buffer from the mix. It unlinks the node while Sound_MixBuffers is walking the list,
// so the walk must have taken the next node beforehand. The position is left at the length, which
// MixOne treats as having nothing to read.
void EndBuffer(SOUNDBUFFER* b) {
  b->position = b->length;
  b->compPosition = b->length;
  b->playing = 0;
  b->inSelfMixList = 0;
  DataList_Remove(&b->selfMixNode);
}

// The direct path: one frame per output pair.
template <bool FloatOut, bool Plain, int Size, int Lay>
void MixDirect(SOUNDBUFFER* b, void* cells, int pair, int count, float gl, float gr) {
  const std::uint8_t* data = b->pcm->data;
  const int frameBytes = b->format.nBlockAlign;
  std::int64_t pos = b->position;
  const std::int64_t length = b->length;
  bool ended = false;
  for (; pair < count; ++pair) {
    int l;
    int r;
    ReadFrame<Size, Lay>(data, frameBytes, pos, l, r);
    if constexpr (FloatOut) {
      float* c = static_cast<float*>(cells) + pair * 2;
      c[0] += static_cast<float>(l) * gl;
      c[1] += static_cast<float>(r) * gr;
    } else {
      std::int32_t* c = static_cast<std::int32_t*>(cells) + pair * 2;
      // At unity gain the samples are added as integers, with no trip through float. The 32-bit
      // cell leaves room for 65536 samples at negative full scale before it would overflow.
      if constexpr (Plain) {
        c[0] += l;
        c[1] += r;
      } else {
        c[0] += static_cast<std::int32_t>(static_cast<float>(l) * gl);
        c[1] += static_cast<std::int32_t>(static_cast<float>(r) * gr);
      }
    }
    // The end is tested after the frame has been added, so the last frame is heard. A looping
    // buffer goes on with frame 0 in the very next pair; any other leaves the rest of the block
    // untouched.
    if (++pos >= length) {
      if (b->loop) {
        pos = 0;
      } else {
        ended = true;
        break;
      }
    }
  }
  if (ended) {
    EndBuffer(b);
    return;
  }
  // fracPosition is not kept up on this path; MixOne sets it from position when it switches the
  // buffer to resampling.
  b->position = static_cast<int>(pos);
  b->compPosition = static_cast<int>(pos);
}

// The resampling path: linear interpolation between the current and the next frame. The
// frames change only when the position moves on, so their values and differences are turned
// into doubles there, not for every output pair; a mono frame is interpolated once for both
// sides. (Left to the compiler, the per-pair conversions stayed in clang's loop, which also
// interpolated a mono frame twice: some 45% more instructions a pair than gcc's.)
template <bool FloatOut, bool Plain, int Size, int Lay>
void MixResample(SOUNDBUFFER* b, void* cells, int pair, int count, float gl, float gr) {
  const std::uint8_t* data = b->pcm->data;
  const int frameBytes = b->format.nBlockAlign;
  const std::int64_t length = b->length;
  const bool loop = b->loop != 0;
  // A frequency set on the buffer takes the place of its format's own rate; zero or less means
  // none is set.
  const int rate = b->frequency > 0 ? b->frequency : static_cast<int>(b->format.nSamplesPerSec);
  // Source frames per output pair: 22050 Hz into a 44100 Hz output gives 0.5, so each source frame
  // spans two pairs.
  const double step = static_cast<double>(rate) / static_cast<double>(g_sound.output.format.nSamplesPerSec);
  std::int64_t pos = b->position;
  // fracPosition holds the whole position plus the fraction, so the difference is the offset
  // between the current and the next frame. The two fields must therefore agree on entry.
  double frac = b->fracPosition - static_cast<double>(pos);
  int cl;
  int cr;
  int nl;
  int nr;
  // The frame after pos: frame 0 when looping (a one-frame loop is its own successor), else
  // silence past the last frame.
  auto fetchNext = [&](std::int64_t at) {
    if (at + 1 < length) {
      ReadFrame<Size, Lay>(data, frameBytes, at + 1, nl, nr);
    } else if (loop) {
      ReadFrame<Size, Lay>(data, frameBytes, 0, nl, nr);
    } else {
      nl = 0;
      nr = 0;
    }
  };
  // The interpolation's terms: a value is base + slope * frac, as cl + (nl - cl) * frac.
  double baseL;
  double slopeL;
  double baseR;
  double slopeR;
  // Must run after cl, cr, nl or nr change, or the loop would go on interpolating between the old
  // frames.
  auto terms = [&] {
    baseL = static_cast<double>(cl);
    slopeL = static_cast<double>(nl - cl);
    baseR = static_cast<double>(cr);
    slopeR = static_cast<double>(nr - cr);
  };
  ReadFrame<Size, Lay>(data, frameBytes, pos, cl, cr);
  fetchNext(pos);
  terms();
  bool ended = false;
  using Cell = std::conditional_t<FloatOut, float, std::int32_t>;
  // The output pairs by pointer, to the end of the block: as a count and an index, the loop
  // needed two registers more than clang found for it and reloaded them from the stack.
  Cell* c = static_cast<Cell*>(cells) + static_cast<std::ptrdiff_t>(pair) * 2;
  Cell* const end = static_cast<Cell*>(cells) + static_cast<std::ptrdiff_t>(count) * 2;
  for (; c < end; c += 2) {
    // With cl 100, nl 200 and frac 0.25 this gives 100 + 100 * 0.25 = 125.
    const double xl = baseL + slopeL * frac;
    const double xr = Lay == kMono ? xl : baseR + slopeR * frac;
    if constexpr (FloatOut) {
      const float fl = static_cast<float>(xl);
      const float fr = Lay == kMono ? fl : static_cast<float>(xr);
      c[0] += fl * gl;
      c[1] += fr * gr;
    } else {
      if constexpr (Plain) {
        const std::int32_t il = static_cast<std::int32_t>(xl);
        c[0] += il;
        c[1] += Lay == kMono ? il : static_cast<std::int32_t>(xr);
      } else {
        c[0] += static_cast<std::int32_t>(xl * static_cast<double>(gl));
        c[1] += static_cast<std::int32_t>(xr * static_cast<double>(gr));
      }
    }
    frac += step;
    if (frac < 1.0) continue;
    // A step above 1 can pass several frames in one pair: from frac 0 with step 2.5 the loop runs
    // twice and leaves 0.5. Going frame by frame keeps the current and next frames adjacent and
    // catches the end or the wrap wherever it falls.
    do {
      frac -= 1.0;
      ++pos;
      if (pos >= length) {
        if (loop) {
          pos = 0;
          ReadFrame<Size, Lay>(data, frameBytes, 0, cl, cr);
          fetchNext(0);
        } else {
          ended = true;
          frac = 0.0;
          break;
        }
      } else {
        // The old next frame becomes the current one, so only one new frame has to be read.
        cl = nl;
        cr = nr;
        fetchNext(pos);
      }
    } while (frac >= 1.0);
    if (ended) break;
    terms();
  }
  if (ended) {
    EndBuffer(b);
    return;
  }
  b->position = static_cast<int>(pos);
  b->compPosition = static_cast<int>(pos);
  // The fraction is saved with the position, so the next block resumes between the same two
  // frames.
  b->fracPosition = static_cast<double>(pos) + frac;
}

// Both arms of each choice have the same signature; the tests run once per buffer and block,
// outside the sample loops.
template <bool FloatOut, bool Plain, int Size>
void MixByLayout(SOUNDBUFFER* b, bool resample, void* cells, int pair, int count, float gl, float gr) {
  const int channels = b->format.nChannels;
  if (channels == 2) {
    resample ? MixResample<FloatOut, Plain, Size, kStereo>(b, cells, pair, count, gl, gr)
             : MixDirect<FloatOut, Plain, Size, kStereo>(b, cells, pair, count, gl, gr);
  } else if (channels == 1) {
    resample ? MixResample<FloatOut, Plain, Size, kMono>(b, cells, pair, count, gl, gr)
             : MixDirect<FloatOut, Plain, Size, kMono>(b, cells, pair, count, gl, gr);
  } else {
    resample ? MixResample<FloatOut, Plain, Size, kMulti>(b, cells, pair, count, gl, gr)
             : MixDirect<FloatOut, Plain, Size, kMulti>(b, cells, pair, count, gl, gr);
  }
}

template <bool FloatOut, bool Plain>
void MixBySize(SOUNDBUFFER* b, bool resample, void* cells, int pair, int count, float gl, float gr) {
  switch (b->format.wBitsPerSample) {
    case 16: MixByLayout<FloatOut, Plain, 16>(b, resample, cells, pair, count, gl, gr); break;
    case 24: MixByLayout<FloatOut, Plain, 24>(b, resample, cells, pair, count, gl, gr); break;
    // Sizes other than 16 and 24 are read as 8-bit samples through the conversion table.
    default: MixByLayout<FloatOut, Plain, 8>(b, resample, cells, pair, count, gl, gr); break;
  }
}

// Mixes one buffer into the block. startDelay counts output pairs: a delay of 100 in a block of
// 480 starts the sound at pair 100, while a delay of 1000 silences the whole block and leaves 520
// for later ones.
void MixOne(SOUNDBUFFER* b, int count) {
  int pair = 0;
  while (pair < count && b->startDelay > 0) {
    --b->startDelay;
    ++pair;
  }
  if (pair >= count) return;
  // These checks are what let both mixing paths read their first frame without testing the
  // position.
  if (b->pcm == nullptr || b->length <= 0 || b->format.nBlockAlign == 0 || b->position >= b->length) {
    // Nothing to read: a buffer without data ends at once.
    EndBuffer(b);
    return;
  }
  const float g = b->volumeFactor;
  const float p = b->panFactor;
  float gl = g;
  float gr = g;
  // Panning only lowers the far side: volume 0.8 with pan 0.25 gives left 0.6 and right 0.8, and a
  // negative pan lowers the right instead.
  if (p > 0) gl = g * (1.0f - p);
  else if (p < 0) gr = (1.0f + p) * g;
  const bool floatOut = g_sound.floatAccumulation != 0;
  bool plain = g == 1.0f && p == 0.0f;
  if (floatOut) {
    // The factor is 1/32768, which brings 16-bit values to the -1 to 1 range of float cells. Since
    // each sample now needs scaling, the plain path is ruled out.
    gl *= 0.000030517578f;
    gr *= 0.000030517578f;
    plain = false;
  }
  // A buffer whose rate differs from the output's is switched to resampling here, and this mixer
  // never switches it back. The fraction starts at zero from the current whole position.
  if (!b->rateConversion && b->format.nSamplesPerSec != g_sound.output.format.nSamplesPerSec) {
    b->rateConversion = 1;
    b->fracPosition = b->position;
  }
  const bool resample = b->rateConversion != 0;
  void* cells = g_sound.workBuffer;
  if (floatOut) MixBySize<true, false>(b, resample, cells, pair, count, gl, gr);
  else if (plain) MixBySize<false, true>(b, resample, cells, pair, count, gl, gr);
  else MixBySize<false, false>(b, resample, cells, pair, count, gl, gr);
}

// Keeps both sides of each pair within range by one common gain, so the stereo balance holds. A
// peak sets the gain at once, and it then climbs in a straight line to 1 over the release: after a
// start gain of 0.5, halfway through it is 0.75. A new peak during the release starts it afresh.
template <bool FloatOut>
void Limit(void* cells, int count) {
  using Cell = std::conditional_t<FloatOut, float, std::int32_t>;
  Cell* c = static_cast<Cell*>(cells);
  const float high = FloatOut ? 1.0f : 32767.0f;
  const float low = FloatOut ? -1.0f : -32768.0f;
  const int release = g_sound.halfOutputRate > 0 ? g_sound.halfOutputRate : 1;
  int active = g_sound.limiterActive;
  int n = g_sound.limiterCount;
  float g0 = g_sound.limiterStartGain;
  for (int i = 0; i < count; ++i) {
    Cell& a = c[i * 2];
    Cell& b = c[i * 2 + 1];
    float gain = active ? g0 + (1.0f - g0) * static_cast<float>(n) / static_cast<float>(release) : 1.0f;
    auto scale = [&](Cell v, float by) -> float {
      // Integer cells are truncated here just as when they are stored below, so the range test
      // sees the very value that will be written.
      if constexpr (FloatOut) return v * by;
      else return static_cast<float>(static_cast<std::int32_t>(static_cast<float>(v) * by));
    };
    const float l = scale(a, gain);
    float r = scale(b, gain);
    if (l > high || l < low) {
      // The gain is taken from the unscaled cell: a left value of 65534 gives 32767 / 65534 = 0.5,
      // which lands exactly on the limit.
      g0 = (l > high ? high : low) / static_cast<float>(a);
      n = 0;
      active = 1;
      gain = g0;
      // The right side is judged again under the new gain. If it is still out of range, its own
      // gain is smaller yet, so the left side stays within range too.
      r = scale(b, gain);
    }
    if (r > high || r < low) {
      g0 = (r > high ? high : low) / static_cast<float>(b);
      n = 0;
      active = 1;
      gain = g0;
    }
    if (active) {
      if constexpr (FloatOut) {
        a = a * gain;
        b = b * gain;
      } else {
        a = static_cast<std::int32_t>(static_cast<float>(a) * gain);
        b = static_cast<std::int32_t>(static_cast<float>(b) * gain);
      }
      if (++n >= release) {
        active = 0;
        n = 0;
      }
    }
  }
  g_sound.limiterActive = active;
  g_sound.limiterCount = n;
  g_sound.limiterStartGain = g0;
}

// Widens a 16-bit value to the device's format. The cell must already be within the 16-bit range,
// which Limit sees to, or the narrowing would wrap it. Other combinations of container and valid
// bits leave the output untouched.
void WriteInteger(std::uint8_t* out, std::int32_t cell, int container, int valid) {
  const std::int16_t v = static_cast<std::int16_t>(cell);
  if (valid == 16) {
    std::memcpy(out, &v, 2);
  } else if (valid == 24 && container == 32) {
    const std::uint32_t word = static_cast<std::uint32_t>(static_cast<std::uint16_t>(v)) * 256u;
    std::memcpy(out, &word, 4);
  } else if (valid == 24 && container == 24) {
    out[0] = 0;
    out[1] = static_cast<std::uint8_t>(v & 0xFF);
    out[2] = static_cast<std::uint8_t>((static_cast<std::uint16_t>(v) >> 8) & 0xFF);
  } else if (valid == 32) {
    // Multiplying moves the value to the upper half without shifting a negative number; even
    // -32768 * 65536 still fits in 32 bits.
    const std::int32_t word = static_cast<std::int32_t>(v) * 65536;
    std::memcpy(out, &word, 4);
  }
}

}  // namespace

// Left and right point to the first sample of each side, and step is the distance in bytes between
// successive samples of one side: interleaved 16-bit stereo passes right as left + 2 and a step of
// 4. With a mono output right is not used. On -1 nothing has been written and no buffer has moved
// on.
int Sound_MixBuffers(void* left, void* right, int step, int count) {
  if (!g_sound.selfMixing || count < 0) return -1;
  Lock_Enter(&g_sound.lockSelfMix, kSoundMixerSource, __LINE__);
  if (count > g_sound.workCapacity || g_sound.workBuffer == nullptr) {
    const std::uint64_t bytes = static_cast<std::uint64_t>(count > 0 ? count : 1) * 8;
    // The size is worked out in 64 bits because the allocator takes 32: 536870912 pairs of 8 bytes
    // would otherwise wrap to 0.
    void* grown = bytes > 0xFFFFFFF0u ? nullptr : MemRealloc(g_sound.workBuffer, static_cast<std::uint32_t>(bytes), kSoundMixerSource, __LINE__);
    if (grown == nullptr) {
      // The old buffer stays as it was; this block is not mixed.
      Lock_Leave(&g_sound.lockSelfMix);
      return -1;
    }
    g_sound.workBuffer = grown;
    g_sound.workCapacity = count > 0 ? count : 1;
  }
  // Buffers are added to the cells, so these must start at zero; all-zero bytes mean 0 for float
  // and integer cells alike.
  std::memset(g_sound.workBuffer, 0, static_cast<size_t>(g_sound.workCapacity) * 8);

  DATALINK* node = g_sound.selfMixHead.next;
  while (node != &g_sound.selfMixTail) {
    // Taken before mixing, because a buffer that ends is unlinked by MixOne.
    DATALINK* next = node->next;
    MixOne(static_cast<SOUNDBUFFER*>(node->data), count);
    node = next;
  }

  const bool floatOut = g_sound.floatAccumulation != 0;
  if (floatOut) Limit<true>(g_sound.workBuffer, count);
  else Limit<false>(g_sound.workBuffer, count);

  const int channels = g_sound.output.format.nChannels;
  const int container = g_sound.output.format.wBitsPerSample;
  const int valid = g_sound.output.validBits;
  auto* l = static_cast<std::uint8_t*>(left);
  auto* r = static_cast<std::uint8_t*>(right);
  for (int i = 0; i < count; ++i) {
    if (floatOut) {
      const float* c = static_cast<const float*>(g_sound.workBuffer) + i * 2;
      if (channels == 1) {
        const float m = (c[0] + c[1]) * 0.5f;
        std::memcpy(l + static_cast<std::int64_t>(i) * step, &m, 4);
      } else {
        std::memcpy(l + static_cast<std::int64_t>(i) * step, &c[0], 4);
        std::memcpy(r + static_cast<std::int64_t>(i) * step, &c[1], 4);
      }
    } else {
      const std::int32_t* c = static_cast<const std::int32_t*>(g_sound.workBuffer) + i * 2;
      if (channels == 1) {
        // After the limiter both cells are in the 16-bit range, so their sum cannot overflow and
        // the average fits again. The shift rounds down: -3 becomes -2.
        WriteInteger(l + static_cast<std::int64_t>(i) * step, (c[0] + c[1]) >> 1, container, valid);
      } else {
        WriteInteger(l + static_cast<std::int64_t>(i) * step, c[0], container, valid);
        WriteInteger(r + static_cast<std::int64_t>(i) * step, c[1], container, valid);
      }
    }
  }
  // The clock counts output pairs and moves on even when no buffer is playing.
  g_sound.selfMixClock += static_cast<std::uint64_t>(count);
  g_sound.startDelayAccumulator = g_sound.startDelayAccumulator > count ? g_sound.startDelayAccumulator - count : 0;
  Lock_Leave(&g_sound.lockSelfMix);
  return 0;
}

}  // namespace ZeRad
