// Soft sounds: PCM held in memory under a SoftSound handle, for code that works on samples
// (the pitch and time-stretch loads), with conversions between integer and float samples; and
// soft-sound players, one-second ring buffers fed from a byte queue by a periodic task.
#include <cmath>
#include <cstring>
#include <initializer_list>

#include "library/core/async_load.h"
#include "library/core/library_state.h"
#include "library/core/log.h"
#include "library/core/memory.h"
#include "library/files/file_path.h"
#include "library/files/memory_stream.h"
#include "library/sound/sound.h"
#include "library/sound/sound_internal.h"

namespace ZeRad {

namespace {

// Keeps sound samples in memory under handles and feeds ring buffers that play queued samples. A
// handle is allocated first, then filled at once or by a queued job; both routes end in
// AddSoftSoundData, which validates the format and sets up either a plain sample block or a player
// with a queue and ring. The query, delete, convert and copy functions go through DataRecord,
// which turns players away. Players sit in a list in g_sound, and Sound_UpdateSoftSoundPlayers
// walks it, moving queued frames into each started ring ahead of the play position and writing
// silence once the queue is empty.
constexpr const char* kSoftSoundSource = "SoftSound";

// Returns null for a bad handle and for a player alike, so callers can use data and sampleCount,
// which AddSoftSoundData sets up for non-players only.
SOFTSOUND_HANDLE_DATA* DataRecord(int handle) {
  SOFTSOUND_HANDLE_DATA* s = Sound_GetSoftRecord(handle);
  return s != nullptr && !s->isPlayer ? s : nullptr;
}

// A job queued from a loading thread could only be waited for by the main thread, so a soft
// sound made inside a load that already runs as a job (the pitch and stretch loads) is made at
// once.
bool QueueFromHere(int async) { return async != 0 && AsyncLoad_IsMainThread(); }

struct MAKE_ARGS {
  int handle, isPlayer, channels, bits, rate, isFloat;
  std::int64_t count;
};

// The block carries no field names, so the order written here, six ints and then the 64-bit count,
// must match the order MakeJob reads.
void PackMake(std::uint8_t* block, int* offset, const void* context) {
  const auto* a = static_cast<const MAKE_ARGS*>(context);
  for (int v : {a->handle, a->isPlayer, a->channels, a->bits, a->rate, a->isFloat}) AsyncParam_PutInt(block, offset, v);
  AsyncParam_PutInt64(block, offset, a->count);
}

void MakeJob(ASYNCJOB* job) {
  const std::uint8_t* block = job->Params();
  int offset = 0;
  int v[6];
  for (int& value : v) value = AsyncParam_GetInt(block, &offset);
  const std::int64_t count = AsyncParam_GetInt64(block, &offset);
  // The indices follow the packing order: v[0] is the handle, v[1] isPlayer, v[2] channels, v[3]
  // bits, v[4] rate and v[5] isFloat. The result of the set-up is handed on with the handle, so a
  // failure is not handled here.
  Sound_FinishLoadJob(v[0], Sound_SoftHandleLock(), AddSoftSoundData(v[0], v[1], v[2], v[3], v[4], v[5], count));
}

struct LOAD_ARGS {
  const SOUND_LOAD_PARAM* param;
  int handle;
  const char16_t* path;
  const void* image;
  std::int64_t size;
};

void PackLoad(std::uint8_t* block, int* offset, const void* context) {
  const auto* a = static_cast<const LOAD_ARGS*>(context);
  // The parameter struct is copied byte for byte, so the job works on its own copy and not on the
  // pointer the caller passed in.
  AsyncParam_PutBytes(block, offset, a->param, sizeof(SOUND_LOAD_PARAM));
  AsyncParam_PutInt(block, offset, a->handle);
  // The flag keeps a null path apart from an empty one: the string slot is filled either way so
  // that LoadJob's reads stay in step, and Sound_LoadSoftSoundCore chooses between file and memory
  // by whether the path is null.
  AsyncParam_PutInt(block, offset, a->path != nullptr ? 1 : 0);
  AsyncParam_PutWideString(block, offset, a->path != nullptr ? a->path : u"");
  // Only the address travels in the block, not the bytes it points to.
  AsyncParam_PutInt64(block, offset, static_cast<std::int64_t>(reinterpret_cast<std::uintptr_t>(a->image)));
  AsyncParam_PutInt64(block, offset, a->size);
}

void LoadJob(ASYNCJOB* job) {
  const std::uint8_t* block = job->Params();
  int offset = 0;
  SOUND_LOAD_PARAM param;
  std::memcpy(&param, AsyncParam_GetBytes(block, &offset), sizeof param);
  const int handle = AsyncParam_GetInt(block, &offset);
  const bool hasPath = AsyncParam_GetInt(block, &offset) != 0;
  const char16_t* path = AsyncParam_GetWideString(block, &offset);
  const void* image = reinterpret_cast<const void*>(static_cast<std::uintptr_t>(AsyncParam_GetInt64(block, &offset)));
  const std::int64_t size = AsyncParam_GetInt64(block, &offset);
  Sound_FinishLoadJob(handle, Sound_SoftHandleLock(), Sound_LoadSoftSoundCore(&param, handle, hasPath ? path : nullptr, image, size));
}

}  // namespace

// Fills in the record behind an already allocated handle and returns 0 or -1. It does not release
// the handle on failure; that is left to the caller, as Sound_MakeSoftSoundCore and
// LoadSoftSoundHandle do.
int AddSoftSoundData(int handle, int isPlayer, int channels, int bits, int rate, int isFloat, std::int64_t count) {
  if (!g_sound.initialised) return -1;
  SOFTSOUND_HANDLE_DATA* s = Sound_GetSoftRecord(handle, 1);
  if (s == nullptr) return -1;
  // The bit depth is checked for integer samples only, because float samples are stored as 32 bits
  // whatever depth was passed.
  if (channels < 1 || channels > 8 || rate <= 0 || count < 0 || (!isFloat && bits != 8 && bits != 16 && bits != 24 && bits != 32)) return -1;
  s->isPlayer = isPlayer;
  s->format.wFormatTag = isFloat ? WAVE_FORMAT_IEEE_FLOAT : WAVE_FORMAT_PCM;
  s->format.wBitsPerSample = static_cast<WORD>(isFloat ? 32 : bits);
  s->format.nChannels = static_cast<WORD>(channels);
  s->format.nSamplesPerSec = static_cast<DWORD>(rate);
  // One frame holds one sample per channel: 16-bit stereo gives 2 * (16 / 8) = 4 bytes. The sizes
  // and positions below are built on this value.
  s->format.nBlockAlign = static_cast<WORD>(channels * (s->format.wBitsPerSample / 8));
  s->format.nAvgBytesPerSec = s->format.nSamplesPerSec * s->format.nBlockAlign;
  s->format.cbSize = 0;
  if (!isPlayer) {
    s->sampleCount = count;
    const std::uint64_t bytes = static_cast<std::uint64_t>(count) * s->format.nBlockAlign;
    // A count of zero still allocates one byte, so a null pointer means failure and nothing else.
    // Sizes above the limit take the same failure path without trying to allocate.
    s->data = bytes > 0x7FFFFFF0u ? nullptr : MemAllocZeroed(static_cast<std::uint32_t>(bytes > 0 ? bytes : 1), kSoftSoundSource, __LINE__);
    if (s->data == nullptr) {
      AppendLogUtf16(u"ソフトハンドルの波形を格納するメモリ領域の確保に失敗しました in AddSoftSoundData");
      return -1;
    }
    return 0;
  }
  RingBuffer_Initialize(&s->queue);
  s->queuedFrames = 0;
  const int block = s->format.nBlockAlign;
  // The ring is a whole number of frames, so a frame is not split where the ring wraps. At 44100
  // Hz in 16-bit stereo it is 176400 bytes.
  s->ringSize = block * static_cast<int>((s->format.nAvgBytesPerSec + block - 1) / block);
  if (Sound_Buffer_Create(&s->ring, static_cast<std::uint32_t>(s->ringSize), &s->format, nullptr, 0) != 0) {
    AppendLogUtf16(u"ソフトサウンドプレイヤー用サウンドバッファの作成に失敗しました");
    return -1;
  }
  s->writePosition = 0;
  // -1 stands for no marker, since 0 is a valid ring offset.
  s->endMarker = -1;
  s->lastPlayPosition = 0;
  s->endPassed = 0;
  s->started = 0;
  s->written = 0;
  // 1/32 second taken up to whole frames (a rate whose 1/32 second is no whole byte count
  // rounds up too).
  const std::int64_t perBlock = static_cast<std::int64_t>(block) * 256;
  // With 4-byte frames at 44100 Hz, perBlock is 1024 and (176400 * 8 + 1023) / 1024 gives 1379
  // frames, or 5516 bytes; the exact share is 1378.125 frames.
  s->distance32 = block * static_cast<int>((static_cast<std::int64_t>(s->format.nAvgBytesPerSec) * 8 + perBlock - 1) / perBlock);
  TRACKED_LOCK* lock = Sound_SoftHandleLock();
  Lock_Enter(lock, kSoftSoundSource, __LINE__);
  // The player joins the end of the list only after its fields are set, because
  // Sound_UpdateSoftSoundPlayers reads them as soon as it finds the node.
  HandleList_InsertAfter(g_sound.playerTail.prev, &s->playerNode, handle, s);
  Lock_Leave(lock);
  return 0;
}

int Sound_MakeSoftSoundCore(int isPlayer, int channels, int bits, int rate, int isFloat, std::int64_t count, int formatSource, int async) {
  // With a format source, the four format arguments are overwritten by that record's values. The
  // lookup does not go through DataRecord, so a player can serve as the source too.
  if (formatSource != -1) {
    SOFTSOUND_HANDLE_DATA* f = Sound_GetSoftRecord(formatSource);
    if (f == nullptr) return -1;
    channels = f->format.nChannels;
    bits = f->format.wBitsPerSample;
    rate = static_cast<int>(f->format.nSamplesPerSec);
    isFloat = f->format.wFormatTag == WAVE_FORMAT_IEEE_FLOAT;
  }
  // The handle is taken before the choice between job and direct call, because the job needs to
  // know which handle to fill.
  const int handle = Handle_Allocate(HANDLETYPE_SOFTSOUND, 0, -1);
  if (handle == -1) return -1;
  if (QueueFromHere(async)) {
    const MAKE_ARGS args = {handle, isPlayer, channels, bits, rate, isFloat, count};
    return Sound_QueueLoadJob(handle, Sound_SoftHandleLock(), &PackMake, &args, &MakeJob);
  }
  if (AddSoftSoundData(handle, isPlayer, channels, bits, rate, isFloat, count) != 0) {
    Handle_Release(handle);
    return -1;
  }
  return handle;
}

int CreateSoftSoundHandle(int channels, int bits, int rate, int isFloat, std::int64_t count) {
  if (!GetRunWhileInactive()) WaitWhileInactive();
  return Sound_MakeSoftSoundCore(0, channels, bits, rate, isFloat, count, -1, GetAsyncLoadFlag());
}

// Decodes a whole file, or a memory image when path is null, into PCM and copies it into the
// record of the given handle. The stream and the temporary buffer are released on each way out;
// the handle stays with the caller.
int Sound_LoadSoftSoundCore(SOUND_LOAD_PARAM* param, int handle, const char16_t* path, const void* image, std::int64_t size) {
  STREAM_VALUE stream = 0;
  const STREAM_FUNCS* funcs;
  if (path != nullptr) {
    stream = File_Stream_Open(path, 0, 1, 0);
    funcs = File_Stream_GetFuncTable();
  } else {
    if (size <= 0 || size > 0x7FFFFFF0) return -1;
    stream = reinterpret_cast<STREAM_VALUE>(MemStream_Open(image, static_cast<std::uint32_t>(size)));
    funcs = MemStream_GetFuncTable();
  }
  if (stream == 0) return -1;
  // The stream must be closed by the family that opened it, and path is what tells the two apart.
  auto close = [&] {
    if (path != nullptr) File_Stream_Close(stream);
    else MemStream_Close(stream);
  };
  SOUNDCONV conv{};
  if (SoundConvert_Setup(&conv, funcs, stream, param->skipFlags, param->option1, param->option2) != 0) {
    AppendLogUtf16(u"ソフトサウンド用の音声ファイルのＰＣＭへの変換に失敗しました");
    close();
    return -1;
  }
  WAVEFORMATEX format{};
  void* data = nullptr;
  std::uint32_t bytes = 0;
  if (SoundConvert_ReadAll(&conv, &format, &data, &bytes) != 0) {
    AppendLogUtf16(u"ソフトサウンド用の音声ファイルを格納するメモリ領域の確保に失敗しました");
    SoundConvert_Terminate(&conv);
    close();
    return -1;
  }
  // The converter was set up on this stream, so it is ended before the stream is closed.
  SoundConvert_Terminate(&conv);
  close();
  // Trailing bytes that do not make a full frame are dropped: 1002 bytes at 4 per frame give 250
  // frames. A zero block size would otherwise divide by zero.
  const std::int64_t frames = format.nBlockAlign == 0 ? 0 : bytes / format.nBlockAlign;
  // This also checks the decoded format, so a file whose channel count or bit depth is outside the
  // accepted set fails here, and the decoded buffer has to be freed.
  if (AddSoftSoundData(handle, 0, format.nChannels, format.wBitsPerSample, static_cast<int>(format.nSamplesPerSec),
                       format.wFormatTag == WAVE_FORMAT_IEEE_FLOAT, frames) != 0) {
    MemFree(data);
    return -1;
  }
  SOFTSOUND_HANDLE_DATA* s = Sound_GetSoftRecord(handle, 1);
  std::memcpy(s->data, data, static_cast<size_t>(frames * format.nBlockAlign));
  MemFree(data);
  return 0;
}

int LoadSoftSoundHandle(SOUND_LOAD_PARAM* param, const char16_t* path, const void* image, std::int64_t size, int async) {
  if (!GetRunWhileInactive()) WaitWhileInactive();
  // When path is redirected to this buffer it must stay in scope until the queue call below has
  // packed the string.
  char16_t full[2048];
  if (path != nullptr && QueueFromHere(async)) {
    // The job may run after the current folder has changed.
    if (File_Path_MakeFull(path, full, sizeof full, nullptr) != 0) return -1;
    path = full;
  }
  const int handle = Handle_Allocate(HANDLETYPE_SOFTSOUND, 0, -1);
  if (handle == -1) return -1;
  if (QueueFromHere(async)) {
    // The caller keeps the image until the load has finished.
    const LOAD_ARGS args = {param, handle, path, image, size};
    return Sound_QueueLoadJob(handle, Sound_SoftHandleLock(), &PackLoad, &args, &LoadJob);
  }
  if (Sound_LoadSoftSoundCore(param, handle, path, image, size) != 0) {
    Handle_Release(handle);
    return -1;
  }
  return handle;
}

int DeleteSoftSoundHandle(int handle) {
  // Players are refused here, as are handles with no record.
  if (DataRecord(handle) == nullptr) return -1;
  return Handle_Release(handle);
}

int GetSoftSoundHandleFormat(int handle, int* channels, int* bits, int* rate, int* isFloat) {
  SOFTSOUND_HANDLE_DATA* s = DataRecord(handle);
  if (s == nullptr) return -1;
  if (channels != nullptr) *channels = s->format.nChannels;
  if (bits != nullptr) *bits = s->format.wBitsPerSample;
  if (rate != nullptr) *rate = static_cast<int>(s->format.nSamplesPerSec);
  if (isFloat != nullptr) *isFloat = s->format.wFormatTag == WAVE_FORMAT_IEEE_FLOAT;
  return 0;
}

std::int64_t GetSoftSoundHandleSampleCount(int handle) {
  SOFTSOUND_HANDLE_DATA* s = DataRecord(handle);
  return s == nullptr ? -1 : s->sampleCount;
}

// Both sounds must already exist with equal frame and channel counts; nothing is resized or
// resampled. The source must be float and the destination 8-bit or 16-bit PCM.
int ConvertSoftSoundFloatToInt(int source, int destination) {
  SOFTSOUND_HANDLE_DATA* from = DataRecord(source);
  SOFTSOUND_HANDLE_DATA* to = DataRecord(destination);
  if (from == nullptr || to == nullptr || from->sampleCount != to->sampleCount || from->format.nChannels != to->format.nChannels ||
      from->format.wFormatTag == WAVE_FORMAT_PCM || to->format.wFormatTag != WAVE_FORMAT_PCM ||
      (to->format.wBitsPerSample != 8 && to->format.wBitsPerSample != 16)) {
    return -1;
  }
  // The loop counts single samples, one per frame for mono and two otherwise. For stereo, i = 5 is
  // frame 2, channel 1. With more than two channels the first two are converted and the rest of
  // the destination is left as it was.
  const std::int64_t values = from->sampleCount * (from->format.nChannels == 1 ? 1 : 2);
  const int stride = from->format.nChannels == 1 ? 1 : from->format.nChannels;
  const auto* in = static_cast<const float*>(from->data);
  for (std::int64_t i = 0; i < values; ++i) {
    const std::int64_t frame = from->format.nChannels == 1 ? i : i / 2;
    const int channel = from->format.nChannels == 1 ? 0 : static_cast<int>(i % 2);
    const float f = in[frame * stride + channel];
    const std::int64_t at = frame * to->format.nChannels + channel;
    if (to->format.wBitsPerSample == 8) {
      // Silence sits at 127 in 8-bit samples: 0.0 gives 127, 0.5 gives 191 and 1.0 gives 255. -1.0
      // gives -1, which the clamp lifts to 0.
      int v = static_cast<int>(f * 128.0f + 127.0f);
      v = v < 0 ? 0 : v > 255 ? 255 : v;
      static_cast<std::uint8_t*>(to->data)[at] = static_cast<std::uint8_t>(v);
    } else {
      int v = static_cast<int>(f * 32768.0f);
      // 1.0 scales to 32768, one above the 16-bit range, so the clamp is needed even for
      // full-scale input.
      v = v < -32768 ? -32768 : v > 32767 ? 32767 : v;
      static_cast<std::int16_t*>(to->data)[at] = static_cast<std::int16_t>(v);
    }
  }
  return 0;
}

int ConvertSoftSoundIntToFloat(int source, int destination) {
  SOFTSOUND_HANDLE_DATA* from = DataRecord(source);
  SOFTSOUND_HANDLE_DATA* to = DataRecord(destination);
  if (from == nullptr || to == nullptr || from->sampleCount != to->sampleCount || from->format.nChannels != to->format.nChannels ||
      from->format.wFormatTag == WAVE_FORMAT_IEEE_FLOAT || to->format.wFormatTag != WAVE_FORMAT_IEEE_FLOAT ||
      (from->format.wBitsPerSample != 8 && from->format.wBitsPerSample != 16)) {
    return -1;
  }
  const std::int64_t values = from->sampleCount * (from->format.nChannels == 1 ? 1 : 2);
  auto* out = static_cast<float*>(to->data);
  for (std::int64_t i = 0; i < values; ++i) {
    const std::int64_t frame = from->format.nChannels == 1 ? i : i / 2;
    const int channel = from->format.nChannels == 1 ? 0 : static_cast<int>(i % 2);
    const std::int64_t at = frame * from->format.nChannels + channel;
    float f;
    // Uses the same midpoint of 127 as the float-to-integer direction, so 127 becomes 0.0, 191
    // becomes 0.5 and 255 becomes 1.0, while 0 becomes -0.9921875.
    if (from->format.wBitsPerSample == 8) f = (static_cast<const std::uint8_t*>(from->data)[at] - 127) / 128.0f;
    else f = static_cast<const std::int16_t*>(from->data)[at] / 32768.0f;
    out[frame * to->format.nChannels + channel] = f;
  }
  return 0;
}

int CopySoftSound(int source, int destination) {
  SOFTSOUND_HANDLE_DATA* from = DataRecord(source);
  SOFTSOUND_HANDLE_DATA* to = DataRecord(destination);
  if (from == nullptr || to == nullptr || from->sampleCount != to->sampleCount || from->format.nChannels != to->format.nChannels ||
      from->format.wBitsPerSample != to->format.wBitsPerSample || from->format.wFormatTag != to->format.wFormatTag) {
    return -1;
  }
  // Channels, depth and tag all match at this point, so both records have the same frame size and
  // one byte count fits both.
  std::memcpy(to->data, from->data, static_cast<size_t>(from->sampleCount * from->format.nBlockAlign));
  return 0;
}

// One pass over the player list. For each started player it notes whether playback has reached the
// end of the data, then tops up the ring if the play position is close enough behind the write
// position. It returns -1 when no output is available.
int Sound_UpdateSoftSoundPlayers() {
  if (!Sound_Output_IsAvailable()) return -1;
  TRACKED_LOCK* lock = Sound_SoftHandleLock();
  for (HANDLELINK* node = g_sound.playerHead.next; node != &g_sound.playerTail && g_sound.initialised; node = node->next) {
    auto* s = static_cast<SOFTSOUND_HANDLE_DATA*>(node->data);
    if (!s->started) continue;
    Lock_Enter(lock, kSoftSoundSource, __LINE__);
    int p = 0;
    int next = 0;
    Sound_Buffer_GetPosition(&s->ring, &p, &next);
    const int size = s->ringSize;
    // Tests whether x lies in the stretch after a up to and including b, going round the ring. If
    // the last position was 176000 and the play position is now 200, a marker at 100 counts as
    // crossed.
    auto between = [&](int a, int x, int b) { return a <= b ? (x > a && x <= b) : (x > a || x <= b); };
    if (s->endMarker >= 0 && !s->endPassed && between(s->lastPlayPosition, s->endMarker, p)) s->endPassed = 1;
    else s->lastPlayPosition = p;
    int w = s->writePosition;
    bool near = false;
    int toP = 0;
    if (!s->written) {
      // The first pass writes from where the ring is read next: a ring started while the output
      // runs is past its top before this task comes, and written from the top it would be fed
      // only once its play position came round again, most of a second later. The play
      // position, taken from the device's clock, runs ahead of the mixer by the silence the
      // device started with less what it holds unplayed, an amount that changes with when the
      // output was last fed: written from there, the player's first frames came late by it.
      // The pass fills as far past the play position as any pass does.
      w = next;
      // The lead is how far the play position is ahead of the next read position, going round the
      // ring. More than half a ring means it is really behind, and counts as no lead.
      int lead = p - next;
      if (lead < 0) lead += size;
      if (lead > size / 2) lead = 0;
      near = true;
      toP = s->distance32 + lead;
    } else {
      // The refill window is the distance32 bytes before the write position. Nothing is written
      // while the play position is outside it; inside it, toP is how far the play position has
      // come into the window. Both comparisons have a second form for a window that wraps past the
      // ring's end.
      int d = w - s->distance32;
      if (d < 0) d += size;
      near = d <= w ? (p >= d && p <= w) : (p >= d || p <= w);
      toP = p >= d ? p - d : p + size - d;
    }
    const int block = s->format.nBlockAlign;
    if (near && block > 0) {
      // This puts the new write position two distances past the play position. With distance32 =
      // 5516, w = 10000 and p = 6000, the window starts at 4484 and toP is 1516, so 7032 bytes or
      // 1758 frames are wanted, ending at 17032 = 6000 + 2 * 5516.
      const int wanted = (s->distance32 + toP) / block;
      int dataFrames = 0;
      if (s->queuedFrames >= wanted) dataFrames = wanted;
      else if (s->queuedFrames > 0) dataFrames = s->queuedFrames;
      // A queue holding fewer frames than wanted is written as it is, without padding; a full
      // stretch of silence is written only when the queue is empty.
      const int frames = s->queuedFrames > 0 ? dataFrames : wanted;
      void* a = nullptr;
      int an = 0;
      void* b = nullptr;
      int bn = 0;
      if (frames > 0 && Sound_Buffer_Lock(&s->ring, w, frames * block, &a, &an, &b, &bn) == 0) {
        // The first silent write marks where the data ends in the ring. Later silent writes leave
        // the marker alone, so endPassed is set when playback reaches the end of the real samples,
        // not the end of the latest silence.
        if (dataFrames == 0 && s->endMarker < 0) {
          s->endMarker = w;
          s->lastPlayPosition = p;
          s->endPassed = 0;
        } else if (dataFrames > 0 && s->endPassed) {
          s->endPassed = 0;
          s->lastPlayPosition = 0;
          s->endMarker = -1;
        }
        s->queuedFrames -= dataFrames;
        const int dataBytes = dataFrames * block;
        // 8-bit samples are unsigned around 127 here, matching the conversions above, so filling
        // with zero would be a full negative swing and not silence.
        const std::uint8_t silence = s->format.wBitsPerSample == 8 ? 0x7F : 0;
        // The locked stretch comes in two parts when it wraps past the ring's end. Data fills the
        // first part and then the second, and silence takes what is left of each.
        const int first = dataBytes < an ? dataBytes : an;
        // A self-mixing output's mixer reads the ring's samples on its own thread; the copy
        // into it is short and takes the mixer's lock, so that a block never mixes half-written
        // samples.
        const bool selfMixed = g_sound.selfMixing != 0;
        if (selfMixed) Lock_Enter(&g_sound.lockSelfMix, kSoftSoundSource, __LINE__);
        RingBuffer_Read(&s->queue, a, first, 0);
        if (dataBytes > first && b != nullptr) RingBuffer_Read(&s->queue, b, dataBytes - first, 0);
        if (an > first) std::memset(static_cast<std::uint8_t*>(a) + first, silence, static_cast<size_t>(an - first));
        const int secondData = dataBytes > first ? dataBytes - first : 0;
        if (b != nullptr && bn > secondData) std::memset(static_cast<std::uint8_t*>(b) + secondData, silence, static_cast<size_t>(bn - secondData));
        if (selfMixed) Lock_Leave(&g_sound.lockSelfMix);
        Sound_Buffer_Unlock(&s->ring, a, an, b, bn);
        // Advances by the bytes actually locked and wraps at the ring size: from 174000, writing
        // 7032 bytes leaves the position at 4632.
        s->writePosition = (w + an + bn) % size;
        s->written = 1;
      }
    }
    Lock_Leave(lock);
  }
  return 0;
}

}  // namespace ZeRad
