// Fuzz target: any bytes as an Ogg Theora movie on a memory stream: the header search, the index,
// the decode thread and the conversion, with the frames stepped, jumped to and converted.
#include <cstddef>
#include <cstdint>

#include "library/files/memory_stream.h"
#include "library/movie/theora_decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace ZeRad;
  if (size > 0x400000u) return 0;
  MEM_STREAM* stream = MemStream_Open(data, static_cast<uint32_t>(size));
  if (stream == nullptr) return 0;
  THEORA_DECODER* d = Theora_Open(MemStream_GetFuncTable(), reinterpret_cast<STREAM_VALUE>(stream), 4, 3, 3, 0);
  if (d != nullptr) {
    THEORA_INFO info{};
    Theora_GetInfo(d, &info);
    // Bounded work per input: a few steps, a wrap, and two jumps.
    for (int i = 0; i < 4; ++i) {
      Theora_AdvanceFrames(d, 1 + i);
      Theora_GetImage(d);
    }
    Theora_SetFrame(d, info.totalFrames / 2);
    Theora_GetImage(d);
    Theora_SeekToTime(d, 0);
    Theora_GetImage(d);
    Theora_Close(d);
  }
  MemStream_Close(reinterpret_cast<STREAM_VALUE>(stream));
  return 0;
}
