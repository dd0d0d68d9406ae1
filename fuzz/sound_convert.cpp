// Fuzz target: any bytes through the sound conversion front end on a memory stream, with the
// kinds tried in their order (WAVE, Ogg Vorbis, Opus, the compression manager's WAVE and MP3
// readers) or some of them skipped, then read in pieces, sought and read again; and the same
// bytes as a loop-tag text.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "library/files/memory_stream.h"
#include "library/sound/sound_internal.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  ZeRad::SoundConvert_InitializeSystem();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace ZeRad;
  if (size > 0xFFFFFFu) return 0;
  std::int64_t start = 0;
  std::int64_t end = 0;
  Sound_ParseLoopTagText(data, static_cast<std::int64_t>(size), &start, &end);
  const uint8_t last = size > 0 ? data[size - 1] : 0;
  const int skip = (last & 0x80) != 0 ? (last & 0x1F) : 0;
  MEM_STREAM* stream = MemStream_Open(data, static_cast<uint32_t>(size));
  if (stream == nullptr) return 0;
  SOUNDCONV conv{};
  if (SoundConvert_Setup(&conv, MemStream_GetFuncTable(), reinterpret_cast<STREAM_VALUE>(stream), skip, (last & 0x40) ? 1 : 2, 0) == 0) {
    WAVEFORMATEX format{};
    SoundConvert_GetFormat(&conv, &format);
    SoundConvert_GetDestSize(&conv);
    SoundConvert_GetLoopArea(&conv, &start, &end);
    std::vector<uint8_t> buffer(65536);
    // Bounded reading: at most 8 MB of output per input keeps every run quick.
    std::uint64_t total = 0;
    for (int pass = 0; pass < 128; ++pass) {
      const uint32_t got = SoundConvert_Read(&conv, buffer.data(), static_cast<uint32_t>(buffer.size()));
      total += got;
      if (got == 0 || total > (8u << 20)) break;
    }
    SoundConvert_SetLoopPoint(&conv, 1);
    SoundConvert_SeekSample(&conv, 3);
    SoundConvert_Read(&conv, buffer.data(), 4096);
    SoundConvert_SeekSample(&conv, 0);
    SoundConvert_Read(&conv, buffer.data(), 4096);
    SoundConvert_Terminate(&conv);
  }
  MemStream_Close(reinterpret_cast<STREAM_VALUE>(stream));
  return 0;
}
