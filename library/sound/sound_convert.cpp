// The sound conversion front end: finds the converter kind that reads the data (the WAVE
// reader here, then Ogg Vorbis, Opus and the platform kinds), and offers one set of operations
// over it: output format, total size, sequential reads, seek by sample, loop area, release.
#include <algorithm>
#include <cstring>

#include "library/core/memory.h"
#include "library/sound/sound_internal.h"

namespace ZeRad {

namespace {

// Opens sound data through the caller's stream functions, tries each reader in turn and delivers
// PCM bytes on request. The reader that accepts is known by conv->kind, and later calls for steps,
// seeks, sizes and release switch on it. Decoding passes through one buffer: a step fills
// convBuffer and sets validBytes, and SoundConvert_Read copies out of it, stepping again until a
// step fails and sets the end flag. A seek to another place drops the buffered bytes and clears
// that flag. Setup must succeed before reading, and Terminate releases the buffer and the reader's
// state.
constexpr const char* kSoundConvertSource = "SoundConvert";
int g_convertInitialised = 0;

// The WAVE kind's state inside SOUNDCONV::kindState.
struct WAVE_STATE {
  // Allocated only for float sources. Stepping, seeking and ReadAll take a non-null pointer here
  // as the sign that samples need conversion.
  std::uint8_t* floatBuffer;
  std::int64_t floatBufferSize;
  std::int64_t sampleRate;
  // Loop marks count samples, and -1 means the data has no loop.
  std::int64_t loopStart;
  std::int64_t loopEnd;
  // The format as the data states it, while outFormat describes what callers receive; the two
  // differ for float sources.
  WAVEFORMATEX sourceFormat;
};
// The state is laid over a raw byte array inside SOUNDCONV, so a field added here must still fit
// in it.
static_assert(sizeof(WAVE_STATE) <= sizeof(SOUNDCONV::kindState));

WAVE_STATE* WaveState(SOUNDCONV* conv) { return reinterpret_cast<WAVE_STATE*>(conv->kindState); }

std::int64_t Tell(SOUNDCONV* c) { return c->stream.Tell(c->streamValue); }
int Seek(SOUNDCONV* c, std::int64_t offset, int origin) { return c->stream.Seek(c->streamValue, offset, origin); }
// An element size of 1 makes the result a byte count, so a short read shows how much arrived.
size_t Read(SOUNDCONV* c, void* buffer, size_t bytes) { return c->stream.Read(buffer, 1, bytes, c->streamValue); }
int Eof(SOUNDCONV* c) { return c->stream.Eof(c->streamValue); }

// Reads a little-endian number: the bytes 10 27 00 00 (hex) give 10000. The top byte is widened to
// unsigned first, because shifting it as an int could reach the sign bit.
std::uint32_t U32(const std::uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24); }

// The stream's total length, for checking chunk sizes against what the file holds.
std::int64_t StreamLength(SOUNDCONV* c) {
  // The position is saved and restored, so callers can measure at any point. Origin 2 counts from
  // the end and 0 from the start.
  const std::int64_t here = Tell(c);
  Seek(c, 0, 2);
  const std::int64_t length = Tell(c);
  Seek(c, here, 0);
  return length;
}

// Searches the chunk with the given id from the current position. On success the stream
// stands at the chunk's data and its size is returned through size.
bool FindChunk(SOUNDCONV* c, const char* id, std::uint64_t* size, std::int64_t fileLength, std::uint64_t rf64DataSize = 0,
               bool rf64 = false, std::int64_t stopAt = -1) {
  for (;;) {
    // A limit ends the search at chunks that begin at or beyond it; -1 means no limit.
    if (stopAt >= 0 && Tell(c) >= stopAt) return false;
    std::uint8_t head[8];
    if (Read(c, head, 8) != 8) return false;
    std::uint64_t chunkSize = U32(head + 4);
    if (std::memcmp(head, id, 4) == 0) {
      if (Eof(c)) return false;
      *size = chunkSize;
      return true;
    }
    // In an RF64 file the 32-bit size field cannot hold a large data size, so the value from the
    // ds64 chunk is used to step over the data.
    if (rf64 && std::memcmp(head, "data", 4) == 0) chunkSize = rf64DataSize;
    // Chunks are padded to an even length, so one of 5 bytes is skipped as 6. A chunk reaching
    // past the end of the file ends the search.
    const std::int64_t next = Tell(c) + static_cast<std::int64_t>(chunkSize) + static_cast<std::int64_t>(chunkSize & 1);
    if (next > fileLength || next < 0) return false;
    Seek(c, next, 0);
    if (Eof(c)) return false;
  }
}

void FreeWave(SOUNDCONV* conv) {
  MemFree(WaveState(conv)->floatBuffer);
  WaveState(conv)->floatBuffer = nullptr;
}

}  // namespace

// Start-up and shut-down must alternate: a second start, or a stop without a start, returns -1.
// The flag changes only after the platform part has succeeded.
int SoundConvert_InitializeSystem() {
  if (g_convertInitialised) return -1;
  if (SoundConvert_Platform_Initialize() != 0) return -1;
  g_convertInitialised = 1;
  return 0;
}

int SoundConvert_TerminateSystem() {
  if (!g_convertInitialised) return -1;
  if (SoundConvert_Platform_Terminate() != 0) return -1;
  g_convertInitialised = 0;
  return 0;
}

// Reads the headers and leaves the stream at the first sample, where the first step expects it. On
// failure the stream may stand anywhere, so SoundConvert_Setup rewinds before trying the next
// reader.
int SoundConvert_WAVE_Setup(SOUNDCONV* conv) {
  WAVE_STATE* w = WaveState(conv);
  w->floatBuffer = nullptr;
  w->loopStart = -1;
  w->loopEnd = -1;
  const std::int64_t fileLength = StreamLength(conv);
  std::uint8_t head[12];
  if (Read(conv, head, 12) != 12) return -1;
  bool rf64 = false;
  if (std::memcmp(head, "RF64", 4) == 0) rf64 = true;
  else if (std::memcmp(head, "RIFF", 4) != 0) return -1;
  if (std::memcmp(head + 8, "WAVE", 4) != 0) return -1;
  // Remembered so that the loop search can start again from the first chunk.
  const std::int64_t afterWave = Tell(conv);
  std::uint64_t rf64DataSize = 0;
  std::uint64_t size = 0;
  if (rf64) {
    if (!FindChunk(conv, "ds64", &size, fileLength)) return -1;
    std::uint8_t ds64[28];
    if (size < 28 || Read(conv, ds64, 28) != 28) return -1;
    // The data size is the second 64-bit field of ds64, stored as two 32-bit halves with the low
    // one first.
    rf64DataSize = U32(ds64 + 8) | (static_cast<std::uint64_t>(U32(ds64 + 12)) << 32);
    // Taking off the 28 bytes just read gives the start of the chunk's data, from which the whole
    // chunk, which may be longer than 28, is skipped with its padding.
    Seek(conv, Tell(conv) - 28 + static_cast<std::int64_t>(size) + static_cast<std::int64_t>(size & 1), 0);
  }
  if (!FindChunk(conv, "fmt ", &size, fileLength)) return -1;
  // The format block is read whole; it must be whole in the file and hold at least the
  // 16-byte PCM part.
  if (size < 16 || size > 4096 || Tell(conv) + static_cast<std::int64_t>(size) > fileLength) return -1;
  auto* chunk = static_cast<std::uint8_t*>(MemAllocZeroed(static_cast<std::uint32_t>(std::max<std::uint64_t>(size, 18)), kSoundConvertSource, __LINE__));
  if (chunk == nullptr) return -1;
  conv->formatChunkPosition = static_cast<std::int32_t>(Tell(conv));
  conv->formatChunkSize = static_cast<std::int64_t>(size);
  // This wipes the whole WAVE state, including the loop marks set above. They are set to -1 again
  // below, since zeros would read as a loop at sample 0.
  std::memset(conv->kindState, 0, sizeof conv->kindState);
  std::memset(&conv->outFormat, 0, sizeof conv->outFormat);
  w->loopStart = -1;
  w->loopEnd = -1;
  if (Read(conv, chunk, size) != size) {
    MemFree(chunk);
    return -1;
  }
  WAVEFORMATEX file;
  // Only the 18 bytes of WAVEFORMATEX are kept from a longer block. The 16-byte form ends before
  // cbSize, which is then set to zero.
  std::memcpy(&file, chunk, std::min<std::uint64_t>(size, 18));
  if (size < 18) file.cbSize = 0;
  const bool isFloat = file.wFormatTag == WAVE_FORMAT_IEEE_FLOAT;
  if (file.wFormatTag == WAVE_FORMAT_PCM) {
    conv->outFormat = file;
    if (size == 16) {
      // For the short form the sample width comes from the block size: 4 bytes over 2 channels
      // give 16 bits. Zero channels avoid the division here and are refused by the check further
      // down.
      conv->outFormat.wBitsPerSample = file.nChannels == 0 ? 0 : static_cast<WORD>(file.nBlockAlign / file.nChannels * 8);
      conv->outFormat.cbSize = 0;
    }
  } else if (isFloat) {
    // Float data is delivered as 16-bit PCM. For 44100 Hz stereo that means a 4-byte block and
    // 176400 bytes a second.
    conv->outFormat.wFormatTag = WAVE_FORMAT_PCM;
    conv->outFormat.nChannels = file.nChannels;
    conv->outFormat.nSamplesPerSec = file.nSamplesPerSec;
    conv->outFormat.wBitsPerSample = 16;
    conv->outFormat.nBlockAlign = static_cast<WORD>(file.nChannels * 2);
    conv->outFormat.nAvgBytesPerSec = conv->outFormat.nBlockAlign * file.nSamplesPerSec;
    conv->outFormat.cbSize = 0;
  } else {
    // Other format tags are refused here, which leaves the data to the readers tried next.
    MemFree(chunk);
    return -1;
  }
  std::memcpy(&w->sourceFormat, &file, sizeof file);
  MemFree(chunk);
  // Data that the mixer and the steps cannot walk is refused: no channels, no block, a block
  // that does not match the channels (float: four bytes each), or no rate.
  const WAVEFORMATEX& out = conv->outFormat;
  if (out.nChannels == 0 || out.nChannels > 8 || out.nBlockAlign == 0 || out.nSamplesPerSec == 0 ||
      out.nSamplesPerSec > 384000 || (out.wBitsPerSample != 8 && out.wBitsPerSample != 16 && out.wBitsPerSample != 24 &&
                                      out.wBitsPerSample != 32) ||
      out.nBlockAlign != out.nChannels * out.wBitsPerSample / 8 ||
      (isFloat && (file.nBlockAlign != file.nChannels * 4 || file.nAvgBytesPerSec == 0))) {
    return -1;
  }
  // Worked out again from block and rate, because it becomes the buffer size below. The limits
  // above keep it at 32 * 384000 = 12288000 bytes or less.
  conv->outFormat.nAvgBytesPerSec = out.nBlockAlign * out.nSamplesPerSec;
  if (isFloat) {
    w->sampleRate = file.nSamplesPerSec;
    // One second of float source data, bounded by the file's own block and rate.
    w->floatBufferSize = static_cast<std::int64_t>(file.nBlockAlign) * file.nSamplesPerSec;
    // A full buffer converts to exactly one full convBuffer: for 44100 Hz stereo, 352800 source
    // bytes become 176400.
    w->floatBuffer = static_cast<std::uint8_t*>(MemAlloc(static_cast<std::uint32_t>(w->floatBufferSize), kSoundConvertSource, __LINE__));
    if (w->floatBuffer == nullptr) return -1;
  }
  if (!FindChunk(conv, "data", &size, fileLength, rf64DataSize, rf64)) {
    FreeWave(conv);
    return -1;
  }
  conv->dataStart = Tell(conv);
  std::uint64_t dataSize = rf64 ? rf64DataSize : size;
  // A data chunk that claims more than the file holds ends where the file ends.
  const std::uint64_t remaining = static_cast<std::uint64_t>(fileLength - conv->dataStart);
  if (dataSize > remaining) dataSize = remaining;
  const std::uint64_t sourceBlock = isFloat ? file.nBlockAlign : out.nBlockAlign;
  // Cuts the data to whole frames: 1003 bytes with a 4-byte block become 1000.
  dataSize -= dataSize % sourceBlock;
  conv->dataSize = static_cast<std::int64_t>(dataSize);
  conv->convBufferSize = conv->outFormat.nAvgBytesPerSec;

  // The loop area: the first loop of a "smpl" chunk, after the data or before it.
  const std::uint64_t skip = (rf64 ? rf64DataSize : size);
  bool found = false;
  // The declared size is used here, not the shortened one, because the next chunk begins after the
  // declared bytes and their padding. If that lies past the file, nothing after the data is
  // searched.
  const std::int64_t afterData = conv->dataStart + static_cast<std::int64_t>(skip) + static_cast<std::int64_t>(skip & 1);
  if (afterData <= fileLength) {
    Seek(conv, afterData, 0);
    found = FindChunk(conv, "smpl", &size, fileLength, rf64DataSize, rf64);
  }
  if (!found) {
    Seek(conv, afterWave, 0);
    // The second search stops at the data, since the chunks beyond it have been covered.
    found = FindChunk(conv, "smpl", &size, fileLength, rf64DataSize, rf64, conv->dataStart);
  }
  // The fixed part of a smpl chunk is 36 bytes and one loop record is 24, so a chunk under 60
  // bytes holds no complete loop. Start and end lie 8 and 12 bytes into the record, at offsets 44
  // and 48.
  if (found && size >= 60 && Tell(conv) + static_cast<std::int64_t>(size) <= fileLength) {
    std::uint8_t smpl[60];
    if (Read(conv, smpl, 60) == 60) {
      w->loopStart = U32(smpl + 44);
      w->loopEnd = U32(smpl + 48);
    }
  }
  Seek(conv, conv->dataStart, 0);
  conv->kind = 0;
  return 0;
}

int SoundConvert_WAVE_Step(SOUNDCONV* conv) {
  WAVE_STATE* w = WaveState(conv);
  // Progress is taken from the stream's own position, so nothing else may move the stream between
  // steps.
  const std::int64_t remaining = conv->dataSize - (Tell(conv) - conv->dataStart);
  if (remaining <= 0) return -1;
  if (w->floatBuffer == nullptr) {
    const std::int64_t want = std::min(remaining, conv->convBufferSize);
    const size_t got = Read(conv, conv->convBuffer, static_cast<size_t>(want));
    // A read that delivers nothing ends the data instead of repeating.
    if (got == 0) return -1;
    conv->validBytes = static_cast<std::int64_t>(got);
    return 0;
  }
  const std::int64_t want = std::min(remaining, w->floatBufferSize);
  const size_t got = Read(conv, w->floatBuffer, static_cast<size_t>(want));
  const int channels = w->sourceFormat.nChannels;
  // A read that ends inside a frame loses the partial frame, and one with no whole frame ends the
  // data.
  const std::int64_t frames = static_cast<std::int64_t>(got) / w->sourceFormat.nBlockAlign;
  if (frames <= 0) return -1;
  auto* out = reinterpret_cast<std::int16_t*>(conv->convBuffer);
  for (std::int64_t f = 0; f < frames; ++f) {
    for (int ch = 0; ch < channels; ++ch) {
      float v;
      std::memcpy(&v, w->floatBuffer + (f * channels + ch) * 4, 4);
      // Full scale maps to 32768, so 0.5 becomes 16384 and 1.0 is clipped to 32767, the largest
      // 16-bit value.
      double s = static_cast<double>(v) * 32768.0;
      if (!(s >= -32768.0)) s = -32768.0;  // NaN counts as the floor
      if (s > 32767.0) s = 32767.0;
      out[f * channels + ch] = static_cast<std::int16_t>(static_cast<std::int32_t>(s));
    }
  }
  // Counted in output bytes, which for float sources is half of what was read.
  conv->validBytes = frames * conv->outFormat.nBlockAlign;
  return 0;
}

int SoundConvert_WAVE_Seek(SOUNDCONV* conv, std::int64_t sample) {
  WAVE_STATE* w = WaveState(conv);
  const int sourceBlock = w->floatBuffer != nullptr ? w->sourceFormat.nBlockAlign : conv->outFormat.nBlockAlign;
  // The stream moves in source frames while the delivered position counts output bytes. For float
  // stereo, sample 1000 is 8000 bytes into the data but 4000 bytes of output. A sample past the
  // end is not refused here; the next step reports the end.
  Seek(conv, conv->dataStart + sample * sourceBlock, 0);
  conv->deliveredPosition = sample * conv->outFormat.nBlockAlign;
  conv->validBytes = 0;
  conv->consumedBytes = 0;
  return 0;
}

std::int64_t SoundConvert_WAVE_GetDestSize(SOUNDCONV* conv) {
  WAVE_STATE* w = WaveState(conv);
  if (w->sourceFormat.wFormatTag == WAVE_FORMAT_PCM) return conv->dataSize;
  if (w->sourceFormat.wFormatTag == WAVE_FORMAT_IEEE_FLOAT) {
    // 32-bit float samples shrink to 16 bits, so the ratio is 2 and the output is half the data
    // size. A stated width below 16 gives 0 and is answered with -1.
    const int ratio = w->sourceFormat.wBitsPerSample / 16;
    return ratio == 0 ? -1 : conv->dataSize / ratio;
  }
  return -1;
}

int SoundConvert_Setup(SOUNDCONV* conv, const STREAM_FUNCS* funcs, STREAM_VALUE stream, int skipFlags, int option1, int option2) {
  conv->option1 = option1;
  conv->option2 = option2;
  // The function table is copied, so the caller's own table is not needed after this call.
  conv->stream = *funcs;
  conv->streamValue = stream;
  conv->loopBytePosition = 0;
  conv->ready = 0;
  Seek(conv, 0, 0);
  bool taken = false;
  // Bits 1, 2 and 4 of skipFlags leave out the WAVE, Ogg and Opus readers. The first reader to
  // accept wins, and each refusal is followed by a rewind because every reader starts from byte 0.
  if ((skipFlags & 1) == 0) {
    if (SoundConvert_WAVE_Setup(conv) == 0) taken = true;
    else Seek(conv, 0, 0);
  }
  if (!taken && (skipFlags & 2) == 0) {
    if (SoundConvert_OGG_Setup(conv) == 0) taken = true;
    else Seek(conv, 0, 0);
  }
  if (!taken && (skipFlags & 4) == 0) {
    if (SoundConvert_OPUS_Setup(conv) == 0) taken = true;
    else Seek(conv, 0, 0);
  }
  if (!taken && SoundConvert_Platform_Setup(conv, funcs, skipFlags) != 0) return -1;
  conv->ready = 0;
  conv->end = 0;
  conv->convBuffer = nullptr;
  // The size comes from the accepted reader. Zero, negative and anything above 256 MB leave the
  // buffer null, which is handled as a failure below.
  if (conv->convBufferSize > 0 && conv->convBufferSize <= 0x10000000) {
    conv->convBuffer = static_cast<std::uint8_t*>(MemAlloc(static_cast<std::uint32_t>(conv->convBufferSize), kSoundConvertSource, __LINE__));
  }
  if (conv->convBuffer == nullptr) {
    // Terminate does nothing unless ready is set, so it is set briefly to let the reader's state
    // be freed.
    conv->ready = 1;
    conv->convBuffer = nullptr;
    SoundConvert_Terminate(conv);
    return -1;
  }
  conv->validBytes = 0;
  conv->consumedBytes = 0;
  conv->deliveredPosition = 0;
  conv->ready = 1;
  return 0;
}

int SoundConvert_GetFormat(SOUNDCONV* conv, WAVEFORMATEX* format) {
  *format = conv->outFormat;
  return 0;
}

std::int64_t SoundConvert_GetDestSize(SOUNDCONV* conv) {
  switch (conv->kind) {
    case 0: return SoundConvert_WAVE_GetDestSize(conv);
    case 1: return SoundConvert_OGG_GetDestSize(conv);
    case 2: return SoundConvert_OPUS_GetDestSize(conv);
    default: return SoundConvert_Platform_GetDestSize(conv);
  }
}

namespace {
int Step(SOUNDCONV* conv) {
  switch (conv->kind) {
    case 0: return SoundConvert_WAVE_Step(conv);
    case 1: return SoundConvert_OGG_Step(conv);
    case 2: return SoundConvert_OPUS_Step(conv);
    default: return SoundConvert_Platform_Step(conv);
  }
}
}  // namespace

// Copies across as many steps as the request needs: with a 176400-byte buffer, a request for
// 200000 takes one full step and 23600 bytes of the next. A count below the request means that the
// data has ended.
std::uint32_t SoundConvert_Read(SOUNDCONV* conv, void* destination, std::uint32_t bytes) {
  if (!conv->ready || conv->end || bytes == 0) return 0;
  std::uint32_t copied = 0;
  auto* out = static_cast<std::uint8_t*>(destination);
  for (;;) {
    if (conv->validBytes <= 0) {
      conv->consumedBytes = 0;
      conv->validBytes = 0;
      // A step must deliver data or report the end; one that does neither ends the data too.
      if (Step(conv) == -1 || conv->validBytes <= 0 || conv->validBytes > conv->convBufferSize) {
        conv->validBytes = 0;
        // Later reads return 0 at once until SeekSample moves to another place and clears the
        // flag.
        conv->end = 1;
        return copied;
      }
    }
    const std::int64_t take = std::min<std::int64_t>(bytes - copied, conv->validBytes);
    std::memcpy(out + copied, conv->convBuffer + conv->consumedBytes, static_cast<size_t>(take));
    // validBytes is what is left in the buffer and consumedBytes is where it begins, so the two
    // always move in opposite directions here.
    conv->validBytes -= take;
    conv->consumedBytes += take;
    conv->deliveredPosition += take;
    copied += static_cast<std::uint32_t>(take);
    if (copied == bytes) return copied;
  }
}

int SoundConvert_IsEnd(SOUNDCONV* conv) { return conv->end; }

int SoundConvert_SeekSample(SOUNDCONV* conv, std::int64_t sample) {
  const std::int64_t target = sample * conv->outFormat.nBlockAlign;
  const std::int64_t distance = target - conv->deliveredPosition;
  // A target within 15 bytes of the current place counts as already reached, which is up to three
  // frames of 16-bit stereo. The stream, the buffered data and the end flag then stay untouched.
  if (distance < 16 && distance > -16) return 0;
  int result;
  switch (conv->kind) {
    case 0: result = SoundConvert_WAVE_Seek(conv, sample); break;
    case 1: result = SoundConvert_OGG_Seek(conv, sample); break;
    case 2: result = SoundConvert_OPUS_Seek(conv, sample); break;
    default: result = SoundConvert_Platform_Seek(conv, sample); break;
  }
  conv->end = 0;
  return result;
}

int SoundConvert_SetLoopPoint(SOUNDCONV* conv, std::int64_t sample) {
  // Stored as a byte offset in the output format, like deliveredPosition.
  conv->loopBytePosition = sample * conv->outFormat.nBlockAlign;
  return 0;
}

int SoundConvert_GetLoopArea(SOUNDCONV* conv, std::int64_t* start, std::int64_t* end) {
  // Both results are set to -1 first, so they are defined even when no loop exists. Either pointer
  // may be null.
  if (start != nullptr) *start = -1;
  if (end != nullptr) *end = -1;
  if (conv->kind == 0) {
    WAVE_STATE* w = WaveState(conv);
    if (w->loopStart < 0 || w->loopEnd < 0) return -1;
    if (start != nullptr) *start = w->loopStart;
    if (end != nullptr) *end = w->loopEnd;
    return 0;
  }
  if (conv->kind == 1) return SoundConvert_OGG_GetLoopArea(conv, start, end);
  return -1;
}

int SoundConvert_ReadAll(SOUNDCONV* conv, WAVEFORMATEX* format, void** data, std::uint32_t* bytes) {
  const std::int64_t size = SoundConvert_GetDestSize(conv);
  if (size < 0 || size > 0x7FFFFFF0) return -1;
  // An empty sound still gets one byte, so success always comes with a real block. The block
  // passes to the caller, who must free it.
  auto* block = static_cast<std::uint8_t*>(MemAlloc(static_cast<std::uint32_t>(size > 0 ? size : 1), kSoundConvertSource, __LINE__));
  if (block == nullptr) return -1;
  SoundConvert_SeekSample(conv, 0);
  std::uint32_t count;
  if (conv->kind == 0 && WaveState(conv)->floatBuffer == nullptr) {
    // Plain PCM needs no conversion and is read straight into the block. The explicit seek matters
    // because SeekSample leaves the stream alone when it is only a few bytes off.
    Seek(conv, conv->dataStart, 0);
    count = static_cast<std::uint32_t>(Read(conv, block, static_cast<size_t>(size)));
    // A short read is cut back to whole frames.
    count -= count % (conv->outFormat.nBlockAlign == 0 ? 1 : conv->outFormat.nBlockAlign);
    conv->deliveredPosition = count;
  } else {
    // Decoded data may turn out shorter than the size announced, so the caller must go by the
    // returned byte count.
    count = SoundConvert_Read(conv, block, static_cast<std::uint32_t>(size));
  }
  *format = conv->outFormat;
  *data = block;
  *bytes = count;
  return 0;
}

int SoundConvert_Terminate(SOUNDCONV* conv) {
  // The ready flag makes a second call return -1 instead of freeing the same buffers again.
  if (!conv->ready) return -1;
  MemFree(conv->convBuffer);
  conv->convBuffer = nullptr;
  switch (conv->kind) {
    case 0: FreeWave(conv); break;
    case 1: SoundConvert_OGG_Terminate(conv); break;
    case 2: SoundConvert_OPUS_Terminate(conv); break;
    default: SoundConvert_Platform_Release(conv); break;
  }
  conv->ready = 0;
  return 0;
}

}  // namespace ZeRad
