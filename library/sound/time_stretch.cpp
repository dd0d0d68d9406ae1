// Time stretch and pitch change of loads that ask for them (no operation of this system does):
// the sound is decoded into a float soft sound, stretched with a synchronised overlap-add
// (each cycle cross-fades one period, found by a correlation search, into the next) and
// resampled with a windowed sinc from the integer sine table; the result is written into a WAVE
// image and loaded as an ordinary sound. A pitch change is a stretch followed by a resample back
// to the starting length, in octave steps above a rate of 2.
#include <cstring>

#include "library/core/library_state.h"
#include "library/core/memory.h"
#include "library/sound/sound.h"
#include "library/sound/sound_internal.h"

namespace ZeRad {

namespace {

// Gives the record of a soft sound that holds samples. An unknown handle and a player handle both
// come back as null, so the callers need one test for the two.
SOFTSOUND_HANDLE_DATA* Data(int handle) {
  SOFTSOUND_HANDLE_DATA* s = Sound_GetSoftRecord(handle);
  return s != nullptr && !s->isPlayer ? s : nullptr;
}

// Equality here lets one Ops type and one channel stride serve both buffers. The sample counts are
// left out because the callers want them to differ.
bool SameFormat(const SOFTSOUND_HANDLE_DATA* a, const SOFTSOUND_HANDLE_DATA* b) {
  return a->format.wFormatTag == b->format.wFormatTag && a->format.nChannels == b->format.nChannels &&
         a->format.nSamplesPerSec == b->format.nSamplesPerSec && a->format.wBitsPerSample == b->format.wBitsPerSample;
}

// The sample arithmetic of one sample type: float, 16-bit signed, 8-bit unsigned.
struct FloatOps {
  using T = float;
  static constexpr T kSilence = 0.0f;
  static double Corr(T a, T b) { return static_cast<double>(a) * b; }
  static T Fade(std::int64_t wa, T a, std::int64_t wb, T b, int l) { return (static_cast<float>(wa) * a + static_cast<float>(wb) * b) / static_cast<float>(l); }
};
struct S16Ops {
  using T = std::int16_t;
  static constexpr T kSilence = 0;
  // The division truncates toward zero, so quiet pairs add nothing: 100 * 100 gives 0, while 1000
  // * 1000 gives 30.
  static double Corr(T a, T b) { return static_cast<std::int32_t>((static_cast<std::int32_t>(a) * b) / 32768); }
  // The 64-bit weights widen the products, so a loud sample times a long lag cannot overflow
  // before the division.
  static T Fade(std::int64_t wa, T a, std::int64_t wb, T b, int l) { return static_cast<T>((wa * a + wb * b) / l); }
};
struct U8Ops {
  using T = std::uint8_t;
  static constexpr T kSilence = 128;
  // The resting level is taken off first, so the sum measures how the waves agree: 138 and 148
  // give 10 * 20 / 128 = 1.
  static double Corr(T a, T b) { return static_cast<std::int32_t>(((a - 128) * (b - 128)) / 128); }
  // The 128 bias can stay in, because the weights Stretch passes sum to l: 128 faded into 128
  // gives 128.
  static T Fade(std::int64_t wa, T a, std::int64_t wb, T b, int l) { return static_cast<T>((wa * a + wb * b) / l); }
};

// Fills dst with src at a new length and the same pitch by dropping or repeating whole periods.
// The search runs again for each cycle, so the period follows the sound. src and dst must be
// separate buffers, since source frames are read again after output has been written.
template <typename Ops>
void Stretch(const typename Ops::T* src, std::int64_t srcLen, typename Ops::T* dst, std::int64_t dstLen, int channels, int rate) {
  using T = typename Ops::T;
  // Reads outside the source give silence and writes outside the destination are dropped, so the
  // search and the last cycles may run past either end.
  auto get = [&](std::int64_t frame, int ch) -> T { return frame >= 0 && frame < srcLen ? src[frame * channels + ch] : Ops::kSilence; };
  auto put = [&](std::int64_t frame, int ch, T v) {
    if (frame >= 0 && frame < dstLen) dst[frame * channels + ch] = v;
  };
  // A rate below 200 Hz would make the shortest period 0; one sample is the least that moves.
  int minLag = static_cast<int>(rate * 0.005);
  // Periods from 5 to 20 ms are tried, each judged over 10 ms: at 48000 Hz that is lags 240 to 960
  // over 480 frames.
  int maxLag = static_cast<int>(rate * 0.02);
  const int corrLen = static_cast<int>(rate * 0.01);
  if (minLag < 1) minLag = 1;
  if (maxLag < minLag) maxLag = minLag;
  // Source length over destination length in 1/512 steps: half the length gives 1024, double the
  // length gives 256.
  const std::int64_t ratio = static_cast<std::int64_t>(static_cast<double>(srcLen) / static_cast<double>(dstLen) * 512.0);
  const bool compress = srcLen > dstLen;
  // This test also keeps ratio - 512 and 512 - ratio, the divisors in the cycle, from being 0.
  if ((compress && ratio <= 512) || (!compress && ratio >= 512)) {
    // Lengths within 1/512 of each other: the overlap-add has no step to take; copy.
    for (std::int64_t f = 0; f < dstLen; ++f) {
      for (int ch = 0; ch < channels; ++ch) put(f, ch, get(f, ch));
    }
    return;
  }
  std::int64_t s = 0;
  std::int64_t d = 0;
  // Kept outside the cycle on purpose: a cycle too near an end skips the calculation and moves on
  // by the n of the cycle before.
  std::int64_t n = 0;
  auto cycle = [&]() {
    int lag = minLag;
    double best = 0.0;
    bool any = false;
    for (int l = minLag; l <= maxLag; ++l) {
      double c = 0.0;
      // Channel 0 alone decides the lag, and the channels then share it, which keeps them in step
      // with each other.
      for (int j = 0; j < corrLen; ++j) c += Ops::Corr(get(s + j, 0), get(s + l + j, 0));
      // Equal scores keep the shorter lag, and silence, which never scores above 0, falls back to
      // minLag.
      if (c > 0.0 && (!any || c > best)) {
        best = c;
        lag = l;
        any = true;
      }
    }
    const int l = lag;
    if (compress) {
      // Shortening: the period at s fades into the one after it, so two periods leave as one. The
      // fade ends where the source goes on at s + 2 * l.
      for (int i = 0; i < l; ++i) {
        for (int ch = 0; ch < channels; ++ch) put(d + i, ch, Ops::Fade(l - i, get(s + i, ch), i, get(s + l + i, ch), l));
      }
      if (d + l < dstLen && s + 2 * l < srcLen) {
        // Chosen so that (l + n) / n equals ratio / 512, rounded. With l = 300 and ratio 768, n is
        // 600: 300 faded frames and 300 copied ones, for 900 source frames. Above ratio 1024 n is
        // less than l, and the next cycle overwrites the end of this fade.
        n = ((static_cast<std::int64_t>(l) << 18) / (ratio - 512) + 256) / 512;
        if (s + l + n > srcLen) n = srcLen - s - l;
        if (d + n > dstLen) n = dstLen - d;
        for (std::int64_t i = 0; i < n - l; ++i) {
          for (int ch = 0; ch < channels; ++ch) put(d + l + i, ch, get(s + 2 * l + i, ch));
        }
      }
      s += l + n;
      d += n;
    } else {
      // Lengthening: the period at s is written as it is, then the following one fades back into
      // it, so the source can go on from s + l with that period heard twice.
      for (int i = 0; i < l; ++i) {
        for (int ch = 0; ch < channels; ++ch) {
          put(d + i, ch, get(s + i, ch));
          put(d + l + i, ch, Ops::Fade(l - i, get(s + l + i, ch), i, get(s + i, ch), l));
        }
      }
      if (d + 2 * l < dstLen && s + l < srcLen) {
        // Chosen so that n / (l + n) equals ratio / 512, rounded. With l = 300 and ratio 384, n is
        // 900: 900 source frames become 1200.
        n = ((ratio * l * 512) / (512 - ratio) + 256) / 512;
        if (s + n > srcLen) n = srcLen - s;
        if (d + l + n > dstLen) n = dstLen - d - l;
        for (std::int64_t i = 0; i < n - l; ++i) {
          for (int ch = 0; ch < channels; ++ch) put(d + 2 * l + i, ch, get(s + l + i, ch));
        }
      }
      s += n;
      d += l + n;
    }
  };
  if (srcLen > 2 * static_cast<std::int64_t>(maxLag)) {
    // While both sides have two of the longest periods left, each cycle can work out its own n.
    // The loop after this one finishes the ends.
    while (d + 2 * maxLag < dstLen) {
      cycle();
      if (s + 2 * maxLag >= srcLen) break;
    }
  }
  while (d < dstLen && s < srcLen) cycle();
  for (std::int64_t f = d; f < dstLen; ++f) {
    for (int ch = 0; ch < channels; ++ch) put(f, ch, Ops::kSilence);
  }
}

// The % operator keeps the sign of a negative value, so this brings it into the table's range: -1
// becomes 65535.
std::int64_t Mod65536(std::int64_t v) { return ((v % 65536) + 65536) % 65536; }

void ResampleFloat(const float* src, std::int64_t ns, float* dst, std::int64_t nd, int channels) {
  // The loop below adds into dst, so it must start at zero. More than two channels therefore leave
  // silence.
  std::memset(dst, 0, static_cast<size_t>(nd * channels) * sizeof(float));
  if (channels > 2 || ns <= 0 || nd <= 0) return;
  // iq and vr are the whole part and the remainder of k * ns / nd, so no rounding error builds up
  // over a long sound. With ns = 3 and nd = 2 the steps are 0, 1 1/2, 3.
  std::int64_t iq = 0;
  std::int64_t vr = 0;
  for (std::int64_t k = 0; k < nd; ++k) {
    std::int64_t lo = (vr != 0 ? iq + 1 : iq) - 64;
    std::int64_t hi = iq + 64;
    lo = lo < 0 ? 0 : lo > ns - 1 ? ns - 1 : lo;
    hi = hi < 0 ? 0 : hi > ns - 1 ? ns - 1 : hi;
    vr += ns;
    while (vr >= nd) {
      vr -= nd;
      ++iq;
    }
    // Distance from the output position to source frame j in 1/128 frames; it falls by 128 with
    // each frame.
    std::int64_t x = (iq - lo) * 128 + (vr * 128) / nd;
    for (std::int64_t j = lo; j <= hi; ++j) {
      const std::int32_t s = static_cast<std::int32_t>(x * 402);
      // sin(pi t) / (pi t) with 16384 as 1.0: 402 is about pi * 128. At distance 0 the quotient is
      // 0 / 0, so its limit of 1.0 is put in.
      const std::int32_t sinc = s == 0 ? 16384 : (g_soundSineTable[Mod65536(x * 256)] * 16384) / s;
      // The quarter turn of 16384 makes the sine a cosine, giving a raised-cosine window that is
      // 16384 at distance 0.
      const std::int32_t win = (g_soundSineTable[Mod65536(x * 65536 / 32896 + 16384)] * 8192) / 16384 + 8192;
      const std::int32_t w = (sinc * win) / 16384;
      for (int ch = 0; ch < channels; ++ch) dst[k * channels + ch] += static_cast<float>(w) * src[j * channels + ch] / 16384.0f;
      x -= 128;
    }
  }
}

}  // namespace

int Sound_Soft_TimeStretch(int source, int destination) {
  SOFTSOUND_HANDLE_DATA* from = Data(source);
  SOFTSOUND_HANDLE_DATA* to = Data(destination);
  // Equal lengths are refused before anything is written, so the destination keeps what it held.
  if (from == nullptr || to == nullptr || from->sampleCount == to->sampleCount || !SameFormat(from, to)) return -1;
  const int channels = from->format.nChannels;
  if (channels > 2 || from->sampleCount <= 0 || to->sampleCount <= 0) return 0;
  const int rate = static_cast<int>(from->format.nSamplesPerSec);
  if (from->format.wFormatTag == WAVE_FORMAT_IEEE_FLOAT) {
    Stretch<FloatOps>(static_cast<const float*>(from->data), from->sampleCount, static_cast<float*>(to->data), to->sampleCount, channels, rate);
  } else if (from->format.wBitsPerSample == 16) {
    Stretch<S16Ops>(static_cast<const std::int16_t*>(from->data), from->sampleCount, static_cast<std::int16_t*>(to->data), to->sampleCount,
                    channels, rate);
  } else if (from->format.wBitsPerSample == 8) {
    Stretch<U8Ops>(static_cast<const std::uint8_t*>(from->data), from->sampleCount, static_cast<std::uint8_t*>(to->data), to->sampleCount,
                   channels, rate);
  }
  return 0;
}

int Sound_Soft_Resample(int source, int destination) {
  SOFTSOUND_HANDLE_DATA* from = Data(source);
  SOFTSOUND_HANDLE_DATA* to = Data(destination);
  if (from == nullptr || to == nullptr || from->sampleCount == to->sampleCount || !SameFormat(from, to)) return -1;
  const int channels = from->format.nChannels;
  const int rate = static_cast<int>(from->format.nSamplesPerSec);
  // Integer sound goes through two float copies, one per length, and is converted back at the end.
  // Both copies are deleted on every path, also when just one could be made.
  if (from->format.wFormatTag == WAVE_FORMAT_PCM) {
    const int a = Sound_MakeSoftSoundCore(0, channels, 32, rate, 1, from->sampleCount, -1, 0);
    const int b = Sound_MakeSoftSoundCore(0, channels, 32, rate, 1, to->sampleCount, -1, 0);
    int result = -1;
    if (a != -1 && b != -1 && ConvertSoftSoundIntToFloat(source, a) == 0) {
      ResampleFloat(static_cast<const float*>(Data(a)->data), from->sampleCount, static_cast<float*>(Data(b)->data), to->sampleCount, channels);
      result = ConvertSoftSoundFloatToInt(b, destination) == 0 ? 0 : -1;
    }
    if (a != -1) DeleteSoftSoundHandle(a);
    if (b != -1) DeleteSoftSoundHandle(b);
    return result;
  }
  if (from->format.wFormatTag != WAVE_FORMAT_IEEE_FLOAT) return 0;
  ResampleFloat(static_cast<const float*>(from->data), from->sampleCount, static_cast<float*>(to->data), to->sampleCount, channels);
  return 0;
}

int Sound_LoadWithPitchAndStretch(int handle, SOUND_LOAD_PARAM* param, int source, int bufferCount, int asyncJob) {
  SOFTSOUND_HANDLE_DATA* src = Data(source);
  if (src == nullptr) return -1;
  const int channels = src->format.nChannels;
  const int rate = static_cast<int>(src->format.nSamplesPerSec);
  const std::int64_t length = src->sampleCount;
  const int async = GetAsyncLoadFlag();
  // The work is done on a float copy, so the caller's soft sound stays unchanged and is not
  // deleted here.
  int h = Sound_MakeSoftSoundCore(0, channels, 32, rate, 1, length, -1, async);
  if (h == -1) return -1;
  const int filled = src->format.wFormatTag == WAVE_FORMAT_IEEE_FLOAT ? CopySoftSound(source, h) : ConvertSoftSoundIntToFloat(source, h);
  if (filled != 0) {
    DeleteSoftSoundHandle(h);
    return -1;
  }
  int l = -1;
  // Deletes whichever working sounds exist and passes the code through. Success uses it too, with
  // 0.
  auto fail = [&](int code) {
    if (h != -1) DeleteSoftSoundHandle(h);
    if (l != -1) DeleteSoftSoundHandle(l);
    return code;
  };
  if (param->pitchFlag) {
    float p = param->pitchRate;
    if (p > 2.0f) {
      l = Sound_MakeSoftSoundCore(0, channels, 32, rate, 1, length * 2, -1, async);
      if (l == -1) return fail(-2);
      // Each pass stretches to double length and resamples back, raising the pitch one octave. A
      // rate of 5 takes two passes, 5 to 2.5 to 1.25, and the step below does the remaining 1.25.
      // l has the same size for each pass, so it is reused.
      do {
        Sound_Soft_TimeStretch(h, l);
        Sound_Soft_Resample(l, h);
        p *= 0.5f;
      } while (p > 2.0f);
      DeleteSoftSoundHandle(l);
      l = -1;
    }
    // A rate below 1 shortens first and lowers the pitch. When target equals length both calls
    // refuse and h keeps its samples.
    const std::int64_t target = static_cast<std::int64_t>(static_cast<float>(length) * p);
    l = target > 0 ? Sound_MakeSoftSoundCore(0, channels, 32, rate, 1, target, -1, async) : -1;
    if (l == -1) return fail(-3);
    Sound_Soft_TimeStretch(h, l);
    Sound_Soft_Resample(l, h);
    DeleteSoftSoundHandle(l);
    l = -1;
  }
  int result = h;
  // Works on h after any pitch change, so the two settings combine.
  if (param->stretchFlag) {
    const std::int64_t target = static_cast<std::int64_t>(static_cast<float>(length) * param->stretchRate);
    l = target > 0 ? Sound_MakeSoftSoundCore(0, channels, 32, rate, 1, target, -1, async) : -1;
    if (l == -1) return fail(-4);
    Sound_Soft_TimeStretch(h, l);
    result = l;
  }
  SOFTSOUND_HANDLE_DATA* r = Data(result);
  if (r == nullptr) return fail(-5);
  std::uint32_t imageBytes = 0;
  // Multiplied in 64 bits so that a huge sound is refused here, not wrapped to a small size.
  const std::uint64_t bytes = static_cast<std::uint64_t>(r->sampleCount) * r->format.nBlockAlign;
  void* image = bytes > 0x7FFFFF00u ? nullptr : Sound_MakeWaveImage(&r->format, r->data, static_cast<std::uint32_t>(bytes), &imageBytes);
  if (image == nullptr) return fail(-6);
  // With both flags cleared the load cannot ask for the same change again. dataType 0 asks for a
  // whole decode, as the image is freed right after the call.
  SOUND_LOAD_PARAM plain = *param;
  plain.dataType = 0;
  plain.pitchFlag = 0;
  plain.stretchFlag = 0;
  plain.pitchRate = 1.0f;
  plain.stretchRate = 1.0f;
  const int loaded = LoadSoundMemByMemImageBase(&plain, handle, image, imageBytes, bufferCount, -1, asyncJob);
  MemFree(image);
  if (loaded != 0) return fail(-7);
  return fail(0);
}

}  // namespace ZeRad
