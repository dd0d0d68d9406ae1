// plavo-tool sound decode / sound tone: decode any sound file the library takes (WAVE, Ogg
// Vorbis, Opus, MP3) through its conversion front end into a 16-bit PCM WAVE, exactly as a
// whole-sound load decodes it; and write WAVE test tones, optionally with a "smpl" loop.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "library/core/memory.h"
#include "library/files/memory_stream.h"
#include "library/sound/sound.h"
#include "library/sound/sound_internal.h"
#include "tools/tool_registry.h"

namespace {

// Two commands end in the same path: each fills a WAVEFORMATEX and a block of sample bytes,
// WaveFile wraps them into a complete file image in memory, and WriteWholeFile puts that image on
// disk. Decode gets its samples from the library's converter reading a memory stream, while Tone
// computes them. Both return 0 on success, 2 for bad arguments and 1 when reading, decoding or
// writing fails, with the reason on stderr.
void PushLe16(std::vector<std::uint8_t>& out, std::uint32_t v) {
  out.push_back(static_cast<std::uint8_t>(v & 0xFF));
  out.push_back(static_cast<std::uint8_t>((v >> 8) & 0xFF));
}
// The low half goes first, so 44100 (0x0000AC44) comes out as 44 AC 00 00 whatever the host's byte
// order.
void PushLe32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  PushLe16(out, v & 0xFFFF);
  PushLe16(out, v >> 16);
}

// A plain PCM WAVE file: 16-byte "fmt ", "data", and an optional "smpl" with one loop.
std::vector<std::uint8_t> WaveFile(const WAVEFORMATEX& f, const std::uint8_t* data, std::uint32_t bytes, long long loopStart,
                                   long long loopEnd) {
  std::vector<std::uint8_t> out;
  // The four zero bytes after "RIFF" hold the place of the size, which is known only once all
  // chunks are in.
  out.insert(out.end(), {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
  PushLe32(out, 16);
  PushLe16(out, f.wFormatTag);
  PushLe16(out, f.nChannels);
  PushLe32(out, f.nSamplesPerSec);
  PushLe32(out, f.nAvgBytesPerSec);
  PushLe16(out, f.nBlockAlign);
  PushLe16(out, f.wBitsPerSample);
  out.insert(out.end(), {'d', 'a', 't', 'a'});
  PushLe32(out, bytes);
  out.insert(out.end(), data, data + bytes);
  // RIFF chunks start on even offsets, so odd data gets a pad byte; the chunk size written above
  // doesn't count it.
  if (bytes % 2 == 1) out.push_back(0);
  // A negative loopStart means no loop, and the chunk is left out altogether.
  if (loopStart >= 0) {
    out.insert(out.end(), {'s', 'm', 'p', 'l'});
    PushLe32(out, 60);
    // The body is a 36-byte header and one 24-byte loop record. The record starts at offset 36,
    // which puts its start and end at 44 and 48; the fields left at zero include the loop type,
    // where 0 is a forward loop.
    std::vector<std::uint8_t> body(60, 0);
    body[28] = 1;  // one loop
    const std::uint32_t a = static_cast<std::uint32_t>(loopStart);
    const std::uint32_t b = static_cast<std::uint32_t>(loopEnd);
    std::memcpy(&body[44], &a, 4);
    std::memcpy(&body[48], &b, 4);
    out.insert(out.end(), body.begin(), body.end());
  }
  // The RIFF size leaves out the tag and the size field itself: 4 data bytes without a loop make a
  // 48-byte file and a size of 40.
  const std::uint32_t riff = static_cast<std::uint32_t>(out.size() - 8);
  std::memcpy(&out[4], &riff, 4);
  return out;
}

bool WriteWholeFile(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  // If the open fails, the write does nothing and the stream stays in its failed state, so the
  // caller gets false for that too.
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

int Decode(const std::vector<std::string_view>& args) {
  if (args.size() != 2) {
    std::fprintf(stderr, "usage: plavo-tool sound decode FILE OUT.wav\n");
    return 2;
  }
  std::ifstream in(std::string(args[0]), std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "sound decode: cannot read %s\n", std::string(args[0]).c_str());
    return 1;
  }
  // The extra parentheses keep this from being parsed as a function declaration.
  const std::vector<std::uint8_t> image((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ZeRad::SoundConvert_Initialize();
  ZeRad::MEM_STREAM* stream = ZeRad::MemStream_Open(image.data(), static_cast<std::uint32_t>(image.size()));
  ZeRad::SOUNDCONV conv{};
  if (stream == nullptr ||
      SoundConvert_Setup(&conv, ZeRad::MemStream_GetFuncTable(), reinterpret_cast<ZeRad::STREAM_VALUE>(stream), 0, 2, 0) != 0) {
    std::fprintf(stderr, "sound decode: no converter takes %s\n", std::string(args[0]).c_str());
    if (stream != nullptr) ZeRad::MemStream_Close(reinterpret_cast<ZeRad::STREAM_VALUE>(stream));
    return 1;
  }
  WAVEFORMATEX format{};
  void* data = nullptr;
  std::uint32_t bytes = 0;
  const int read = SoundConvert_ReadAll(&conv, &format, &data, &bytes);
  // The loop is asked for while the converter is still set up; -1 stays in place as "no loop" if
  // the call sets nothing.
  std::int64_t loopStart = -1;
  std::int64_t loopEnd = -1;
  SoundConvert_GetLoopArea(&conv, &loopStart, &loopEnd);
  SoundConvert_Terminate(&conv);
  ZeRad::MemStream_Close(reinterpret_cast<ZeRad::STREAM_VALUE>(stream));
  if (read != 0) {
    std::fprintf(stderr, "sound decode: cannot decode %s\n", std::string(args[0]).c_str());
    return 1;
  }
  // The loop goes to stdout only, so the file gets no "smpl" chunk. WaveFile copies the samples,
  // which is why the buffer can be freed right after.
  const bool ok = WriteWholeFile(std::string(args[1]), WaveFile(format, static_cast<std::uint8_t*>(data), bytes, -1, -1));
  ZeRad::MemFree(data);
  if (!ok) {
    std::fprintf(stderr, "sound decode: cannot write %s\n", std::string(args[1]).c_str());
    return 1;
  }
  // The count is per channel: 400 bytes of 16-bit stereo, block size 4, are 100 samples. A zero
  // block size prints 0 instead of dividing by it.
  std::printf("channels %d\nrate %u\nbits %d\nsamples %u\n", format.nChannels, static_cast<unsigned>(format.nSamplesPerSec),
              format.wBitsPerSample, format.nBlockAlign == 0 ? 0u : bytes / format.nBlockAlign);
  if (loopStart >= 0) std::printf("loop %lld %lld\n", static_cast<long long>(loopStart), static_cast<long long>(loopEnd));
  return 0;
}

// A tone that every codec keeps recognisable: two sines, an octave apart, at a modest level.
int Tone(const std::vector<std::string_view>& args) {
  if (args.size() < 2) {
    std::fprintf(stderr, "usage: plavo-tool sound tone OUT.wav SECONDS [RATE] [CHANNELS] [LOOPSTART LOOPEND]\n");
    return 2;
  }
  const double seconds = std::atof(std::string(args[1]).c_str());
  const int rate = args.size() > 2 ? std::atoi(std::string(args[2]).c_str()) : 44100;
  const int channels = args.size() > 3 ? std::atoi(std::string(args[3]).c_str()) : 2;
  // A loop needs both ends; a LOOPSTART given alone is ignored.
  const long long loopStart = args.size() > 5 ? std::atoll(std::string(args[4]).c_str()) : -1;
  const long long loopEnd = args.size() > 5 ? std::atoll(std::string(args[5]).c_str()) : -1;
  // Text that isn't a number converts to 0 and is refused here. The upper limits also keep the
  // data size within 32 bits: 600 s at 192000 Hz with 8 channels is 1,843,200,000 bytes.
  if (seconds <= 0 || seconds > 600 || rate < 1000 || rate > 192000 || channels < 1 || channels > 8) {
    std::fprintf(stderr, "sound tone: bad arguments\n");
    return 2;
  }
  const long long frames = static_cast<long long>(seconds * rate);
  std::vector<std::int16_t> samples(static_cast<size_t>(frames * channels));
  for (long long i = 0; i < frames; ++i) {
    for (int c = 0; c < channels; ++c) {
      const double t = static_cast<double>(i) / rate;
      // Each channel gets its own pitch, so swapped or merged channels can be told apart: 440 Hz,
      // 660 Hz, 880 Hz and so on.
      const double f = 440.0 * (1 + c * 0.5);
      // The amplitudes add up to at most 0.45, about 14745 of 32767, so the conversion to 16 bits
      // can't overflow.
      const double v = 0.3 * std::sin(2 * M_PI * f * t) + 0.15 * std::sin(4 * M_PI * f * t);
      samples[static_cast<size_t>(i * channels + c)] = static_cast<std::int16_t>(std::lround(v * 32767));
    }
  }
  WAVEFORMATEX f{};
  f.wFormatTag = 1;
  f.nChannels = static_cast<WORD>(channels);
  f.nSamplesPerSec = static_cast<DWORD>(rate);
  f.wBitsPerSample = 16;
  f.nBlockAlign = static_cast<WORD>(channels * 2);
  f.nAvgBytesPerSec = f.nBlockAlign * f.nSamplesPerSec;
  const bool ok = WriteWholeFile(std::string(args[0]), WaveFile(f, reinterpret_cast<const std::uint8_t*>(samples.data()),
                                                             static_cast<std::uint32_t>(samples.size() * 2), loopStart, loopEnd));
  if (!ok) {
    std::fprintf(stderr, "sound tone: cannot write %s\n", std::string(args[0]).c_str());
    return 1;
  }
  return 0;
}

// The handlers get only the words after the command's two names, so args[0] is already the first
// file.
PLAVO_TOOL_COMMAND("sound", "decode", "FILE OUT.wav", &Decode);
PLAVO_TOOL_COMMAND("sound", "tone", "OUT.wav SECONDS [RATE] [CHANNELS] [LOOPSTART LOOPEND]", &Tone);

}  // namespace
