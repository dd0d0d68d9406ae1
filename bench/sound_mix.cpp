// The sound mixer and the Ogg Vorbis converter. BM_SoundMix32Voices mixes 32 looping voices at
// rates other than the output's (so every one takes the resampling path) into 10 seconds of
// 44100 Hz float stereo, in device-sized blocks, and reports the mixing time over the audio
// time ("mix_over_audio"; the goal is at most 0.01). BM_OggDecodeRatio decodes one Ogg Vorbis
// file through the library's converter and straight through vorbisfile in the same run and
// reports the library's speed over vorbisfile's ("own_speed_over_vorbisfile"; at least 0.9).
#include <benchmark/benchmark.h>
#include <unistd.h>
#include <vorbis/vorbisfile.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "library/core/memory.h"
#include "library/files/memory_stream.h"
#include "library/sound/sound_internal.h"

namespace {

using namespace ZeRad;

// Sets up the global mixer state by hand and starts the 32 voices on it. The buffers sit in a
// deque because growing one at the end leaves its elements where they are, so each pointer handed
// to the Sound_ calls stays valid while later voices are added.
struct Voices {
  std::deque<SOUNDBUFFER> buffers;
  Voices() {
    Sound_FillTables();
    Lock_Initialize(&g_sound.lockSelfMix);
    DataList_Initialize(&g_sound.selfMixHead, &g_sound.selfMixTail);
    g_sound.selfMixing = 1;
    g_sound.outputRate = 44100;
    g_sound.halfOutputRate = 22050;
    // Float stereo: a frame is 2 x 4 = 8 bytes, and 44100 x 8 = 352800 bytes a second.
    // BM_SoundMix32Voices passes the same 8 as the step between frames.
    g_sound.output.format = {3, 2, 44100, 352800, 8, 32, 0};
    g_sound.output.validBits = 32;
    g_sound.output.isFloat = 1;
    Sound_SelfMix_AllocWorkBuffer(1, 1024);
    const int rates[] = {22050, 32000, 48000, 11025};
    for (int v = 0; v < 32; ++v) {
      // Rate and channel count both follow v, so even voices are mono at 22050 or 48000 and odd
      // ones stereo at 32000 or 11025.
      const int rate = rates[v % 4];
      const int channels = 1 + v % 2;
      const int frames = rate;  // one second, looping
      std::vector<std::int16_t> samples(static_cast<size_t>(frames * channels));
      for (int i = 0; i < frames * channels; ++i) samples[static_cast<size_t>(i)] = static_cast<std::int16_t>(3000 * std::sin(i * 0.01 * (v + 1)));
      const WAVEFORMATEX f = {1, static_cast<WORD>(channels), static_cast<DWORD>(rate), static_cast<DWORD>(rate * channels * 2),
                              static_cast<WORD>(channels * 2), 16, 0};
      buffers.emplace_back();
      SOUNDBUFFER* b = &buffers.back();
      std::memset(b, 0, sizeof *b);
      Sound_Buffer_Create(b, static_cast<std::uint32_t>(samples.size() * 2), &f, nullptr, 0);
      std::memcpy(b->pcm->data, samples.data(), samples.size() * 2);
      Sound_Buffer_SetVolumeAll(b, -600 - v * 10);
      // Spreads the voices over the pan range: voice 0 gets -10000, voice 28 gets 9600, and voice
      // 29 wraps round to -9700.
      Sound_Buffer_SetPan(b, (v * 700) % 20000 - 10000);
      Sound_Buffer_Play(b, 1);
    }
  }
};

void BM_SoundMix32Voices(benchmark::State& state) {
  // Static, so the global mixer is set up once even if the benchmark function is entered again;
  // the voices play on from one iteration to the next.
  static Voices voices;
  std::vector<float> out(1024 * 2);
  double seconds = 0;
  int blocks = 0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    // 431 blocks, or 441,344 frames, cover the 441,000 frames of ten seconds.
    for (int done = 0; done < 441000; done += 1024) {
      // The two pointers are the left and right samples of one interleaved buffer, each advancing
      // 8 bytes a frame.
      Sound_MixBuffers(out.data(), out.data() + 1, 8, 1024);
      ++blocks;
    }
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["mix_over_audio"] = seconds / (static_cast<double>(state.iterations()) * 10.0);
}
BENCHMARK(BM_SoundMix32Voices)->Unit(benchmark::kMillisecond)->Iterations(5);

// A 20-second stereo Ogg Vorbis file made with oggenc from a generated tone.
const std::vector<std::uint8_t>& OggFile() {
  // Built on the first call and kept for the whole run. The commands' results are not looked at:
  // if oggenc wrote nothing, the read below yields an empty vector, which the caller must check
  // for.
  static const std::vector<std::uint8_t> file = [] {
    const std::string dir = "/tmp/plavo-bench-ogg-" + std::to_string(getpid());
    std::system(("mkdir -p " + dir).c_str());
    const int frames = 44100 * 20;
    std::vector<std::int16_t> samples(static_cast<size_t>(frames) * 2);
    for (int i = 0; i < frames; ++i) {
      // The peak is 8000 + 2000 = 10000, well inside 16 bits. At 44100 Hz a step of 0.0627 radians
      // is a tone of about 440 Hz.
      samples[static_cast<size_t>(i) * 2] = static_cast<std::int16_t>(8000 * std::sin(i * 0.0627) + 2000 * std::sin(i * 0.31));
      samples[static_cast<size_t>(i) * 2 + 1] = static_cast<std::int16_t>(8000 * std::sin(i * 0.094));
    }
    std::ofstream raw(dir + "/in.raw", std::ios::binary);
    raw.write(reinterpret_cast<const char*>(samples.data()), static_cast<std::streamsize>(samples.size() * 2));
    // Closed before oggenc starts, so that the samples still buffered in the stream are on disk
    // when it reads them.
    raw.close();
    // The input has no header, so the sample size, channels and rate given here must match the
    // samples written above.
    std::system(("oggenc -Q -r -B 16 -C 2 -R 44100 -o " + dir + "/out.ogg " + dir + "/in.raw").c_str());
    std::ifstream in(dir + "/out.ogg", std::ios::binary);
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::system(("rm -rf " + dir).c_str());
    return bytes;
  }();
  return file;
}

// Returns the number of decoded bytes, or 0 if the converter cannot be set up. The converter reads
// through the stream, so it is terminated first and the stream closed last, on both paths.
std::int64_t DecodeOwn(const std::vector<std::uint8_t>& file) {
  MEM_STREAM* stream = MemStream_Open(file.data(), static_cast<std::uint32_t>(file.size()));
  SOUNDCONV conv{};
  std::int64_t total = 0;
  if (SoundConvert_Setup(&conv, MemStream_GetFuncTable(), reinterpret_cast<STREAM_VALUE>(stream), 0, 2, 0) == 0) {
    std::vector<std::uint8_t> buffer(65536);
    for (;;) {
      const std::uint32_t got = SoundConvert_Read(&conv, buffer.data(), static_cast<std::uint32_t>(buffer.size()));
      if (got == 0) break;
      total += got;
    }
    SoundConvert_Terminate(&conv);
  }
  MemStream_Close(reinterpret_cast<STREAM_VALUE>(stream));
  return total;
}

// The read position vorbisfile's callbacks share. `at` never passes the end: reads are clamped and
// seeks outside the file refused, so the subtraction in the read callback cannot wrap.
struct MemoryFile {
  const std::vector<std::uint8_t>* bytes;
  size_t at;
};

std::int64_t DecodeVorbisfile(const std::vector<std::uint8_t>& file) {
  MemoryFile source{&file, 0};
  const ov_callbacks callbacks = {
      [](void* out, size_t size, size_t count, void* s) -> size_t {
        auto* m = static_cast<MemoryFile*>(s);
        const size_t want = size * count;
        const size_t n = std::min(want, m->bytes->size() - m->at);
        std::memcpy(out, m->bytes->data() + m->at, n);
        m->at += n;
        // Like fread, the answer counts whole items, not bytes; a size of 0 must not reach the
        // division.
        return size == 0 ? 0 : n / size;
      },
      [](void* s, ogg_int64_t offset, int origin) -> int {
        auto* m = static_cast<MemoryFile*>(s);
        const ogg_int64_t base = origin == 0 ? 0 : origin == 1 ? static_cast<ogg_int64_t>(m->at) : static_cast<ogg_int64_t>(m->bytes->size());
        const ogg_int64_t to = base + offset;
        // Seeking exactly to the end is allowed, since vorbisfile does so to learn the length. A
        // refused seek leaves the position as it was.
        if (to < 0 || to > static_cast<ogg_int64_t>(m->bytes->size())) return -1;
        m->at = static_cast<size_t>(to);
        return 0;
      },
      [](void*) -> int { return 0; },
      [](void* s) -> long { return static_cast<long>(static_cast<MemoryFile*>(s)->at); }};
  OggVorbis_File vf;
  if (ov_open_callbacks(&source, &vf, nullptr, 0, callbacks) != 0) return 0;
  std::vector<char> buffer(4096);
  std::int64_t total = 0;
  int link = 0;
  for (;;) {
    const long got = ov_read(&vf, buffer.data(), static_cast<int>(buffer.size()), 0, 2, 1, &link);
    // OV_HOLE is negative but only reports a gap in the data, so it has to be tested before the
    // line that ends the loop on errors.
    if (got == OV_HOLE) continue;
    if (got <= 0) break;
    total += got;
  }
  ov_clear(&vf);
  return total;
}

void BM_OggDecodeRatio(benchmark::State& state) {
  SoundConvert_InitializeSystem();
  // Fetched before the timed loop, so that making the file is not counted.
  const std::vector<std::uint8_t>& file = OggFile();
  if (file.empty()) {
    state.SkipWithError("oggenc is missing (scripts/install-deps.sh)");
    return;
  }
  double own = 0;
  double reference = 0;
  std::int64_t bytes = 0;
  bool ownFirst = true;
  for (auto _ : state) {
    // The two take turns at going first, so that neither always meets a warm cache.
    for (int pass = 0; pass < 2; ++pass) {
      // With ownFirst true, pass 0 runs our decoder and pass 1 vorbisfile; with it false the
      // comparison swaps them. Either way each runs once per iteration.
      const bool runOwn = (pass == 0) == ownFirst;
      const auto t0 = std::chrono::steady_clock::now();
      bytes += runOwn ? DecodeOwn(file) : DecodeVorbisfile(file);
      const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
      (runOwn ? own : reference) += took;
    }
    ownFirst = !ownFirst;
  }
  state.SetBytesProcessed(bytes);
  // A ratio of times is the inverse ratio of speeds: 0.9 s for vorbisfile against 1.0 s for ours
  // gives 0.9.
  state.counters["own_speed_over_vorbisfile"] = own > 0 ? reference / own : 0;
}
// An even number of iterations lets each decoder go first equally often, five times here.
BENCHMARK(BM_OggDecodeRatio)->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace
