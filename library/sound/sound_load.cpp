// Loading sounds: a file image in memory or a file by path becomes a Sound handle, decoded
// whole into its duplicate buffers or streamed while it plays. The loop area comes from a
// loop-tag text file beside a file ("<name>_loop.txt") or from the data itself.
#include <cstring>

#include "library/core/async_load.h"
#include "library/core/char_code.h"
#include "library/core/handle_manager.h"
#include "library/core/library_state.h"
#include "library/core/log.h"
#include "library/core/memory.h"
#include "library/files/file_path.h"
#include "library/files/memory_stream.h"
#include "library/sound/sound.h"
#include "library/sound/sound_internal.h"

namespace ZeRad {

namespace {

// Passed together with __LINE__ to Lock_Enter and MemAlloc, so that each such call carries its
// place in the source.
constexpr const char* kSoundLoadSource = "SoundLoad";

// An area counts as given when start and end differ, so the zeroed fields left by
// Sound_InitLoadParam mean "no loop area". Times and samples are tested separately; one differing
// pair is enough.
bool LoopAreaPresent(const SOUND_LOAD_PARAM* p) {
  return p->loopStartTime != p->loopEndTime || p->loopStartSample != p->loopEndSample;
}

// Copies size bytes of PCM into a buffer through its lock.
int FillBuffer(SOUNDBUFFER* b, const void* data, std::uint32_t size) {
  void* first = nullptr;
  int firstBytes = 0;
  void* second = nullptr;
  int secondBytes = 0;
  // The lock may hand back the range in two pieces. The second piece continues the source where
  // the first ended, so its copy starts at data + firstBytes.
  if (Sound_Buffer_Lock(b, 0, static_cast<int>(size), &first, &firstBytes, &second, &secondBytes) != 0) {
    AppendLogUtf16(u"サウンドデータの転送に失敗しました_1");
    return -1;
  }
  std::memcpy(first, data, static_cast<size_t>(firstBytes));
  if (second != nullptr && secondBytes > 0) std::memcpy(second, static_cast<const std::uint8_t*>(data) + firstBytes, static_cast<size_t>(secondBytes));
  if (Sound_Buffer_Unlock(b, first, firstBytes, second, secondBytes) != 0) {
    AppendLogUtf16(u"サウンドデータの転送に失敗しました_2");
    return -1;
  }
  return 0;
}

// Times take precedence: sample positions are used only when the two times are equal. The setters'
// results are not checked, so a rejected area does not turn a finished load into a failure.
void ApplyLoopArea(SOUND_LOAD_PARAM* param, int handle, int asyncJob) {
  if (param->ignoreLoopTags) return;
  if (param->loopStartTime != param->loopEndTime) {
    Sound_SetLoopAreaTime(param->loopStartTime, param->loopEndTime, handle, asyncJob);
  } else if (param->loopStartSample != param->loopEndSample) {
    Sound_SetLoopAreaSample(param->loopStartSample, param->loopEndSample, handle, asyncJob);
  }
}

}  // namespace

// Takes a snapshot of the load settings in g_sound. Loaders work from this copy, also inside an
// async job, so changing a setting later does not alter a request whose parameters are already
// made.
void Sound_InitLoadParam(SOUND_LOAD_PARAM* p) {
  std::memset(p, 0, sizeof *p);
  p->keepFlag = 0;
  p->flag3D = g_sound.flag3D;
  p->dataType = g_sound.loadDataType;
  p->pitchFlag = g_sound.pitchLoadFlag;
  p->pitchRate = g_sound.pitchLoadRate;
  p->stretchFlag = g_sound.stretchLoadFlag;
  p->stretchRate = g_sound.stretchLoadRate;
  p->ignoreLoopTags = g_sound.ignoreLoopTags;
  p->skipFlags = 0;
  p->option1 = g_sound.convOption;
  p->option2 = 0;
  if (p->dataType == 0 && LoopAreaPresent(p) && p->ignoreLoopTags == 0) p->dataType = 2;
}

// The unsigned cast makes one comparison reject both ends: -1 becomes a huge value and fails the
// test as 4 does. Type 1 is stored as 0, so the loaders here see only 0, 2 or 3 from this setting.
int SetSoundLoadDataType(int type) {
  if (static_cast<unsigned>(type) > 3) return -1;
  g_sound.loadDataType = type == 1 ? 0 : type;
  return 0;
}

int SetSoundLoadIgnoreLoopTags(int flag) {
  g_sound.ignoreLoopTags = flag;
  return 0;
}

// Gives the handle its playback buffers and, for a stream, enters it in the stream list. Without
// streaming, the first buffer is created (or duplicated from shareHandle) and the others are
// duplicates. No samples are written here; the callers fill the buffers afterwards. Returns 0 or
// -1.
int Sound_CreateBuffers(const WAVEFORMATEX* format, std::uint32_t bytes, int streamFlag, int count, int handle, int shareHandle,
                        int asyncJob) {
  SOUND_HANDLE_DATA* s = Sound_GetRecord(handle, 1);
  if (s == nullptr) return -1;
  (void)asyncJob;
  SOUND_HANDLE_DATA* share = shareHandle != -1 ? Sound_GetRecord(shareHandle, 1) : nullptr;
  // Sharing works by duplicating another handle's first buffer, so it is refused for a stream and
  // for a handle that has no record.
  if (shareHandle != -1 && (share == nullptr || streamFlag)) return -1;
  if (count < 1) count = 1;
  if (count > kSoundBufferMax) count = kSoundBufferMax;
  if (!streamFlag) {
    bool made = false;
    if (share != nullptr) made = Sound_Buffer_Duplicate(&s->buffers[0], &share->buffers[0], s->is3D) == 0;
    // Failing to duplicate the shared buffer is not an error: a new buffer of the requested size
    // is created instead, and only a failure of that ends the call.
    if (!made && Sound_Buffer_Create(&s->buffers[0], bytes, format, nullptr, s->is3D) != 0) {
      AppendLogUtf16(u"DirectSoundBuffer の作成に失敗しました\n");
      return -1;
    }
    int madeCount = 1;
    SOUNDBUFFER* origin = share != nullptr ? &share->buffers[0] : &s->buffers[0];
    for (int i = 1; i < count; ++i) {
      // Running out of duplicates is tolerated. With count 4 and a failure at i = 2, madeCount
      // stays 2 and the call still succeeds, so later code must loop over s->bufferCount and not
      // over the count it asked for.
      if (Sound_Buffer_Duplicate(&s->buffers[i], origin, s->is3D) != 0) break;
      ++madeCount;
    }
    s->bufferCount = madeCount;
  } else {
    // A stream has exactly one buffer, whatever count says.
    if (Sound_Buffer_Create(&s->buffers[0], bytes, format, nullptr, s->is3D) != 0) {
      AppendLogUtf16(u"ストリーム風サウンドバッファの作成に失敗しました\n");
      return -1;
    }
    s->bufferCount = 1;
  }
  s->kind = streamFlag;
  // inStreamList keeps a handle from being linked twice. The node goes in just before the tail,
  // under lockStream, because the list is shared by all streaming handles.
  if (streamFlag && !s->stream.inStreamList) {
    Lock_Enter(&g_sound.lockStream, kSoundLoadSource, __LINE__);
    HandleList_InsertAfter(g_sound.streamTail.prev, &s->stream.streamNode, handle, s);
    s->stream.inStreamList = 1;
    Lock_Leave(&g_sound.lockStream);
  }
  return 0;
}

// Fills an existing handle from a file image and returns 0 or -1. Pitch or stretch goes through a
// temporary soft sound. Otherwise data type 0 is decoded whole if that suits the sound, and falls
// through to streaming if not; other types stream at once. param is changed on the way (loop
// samples, data type), so callers must not expect it back as passed. On failure the handle is left
// for the caller to release.
int LoadSoundMemByMemImageBase(SOUND_LOAD_PARAM* param, int handle, const void* image, std::int64_t size, int bufferCount,
                               int shareHandle, int asyncJob) {
  // The upper size limit also makes the later cast to 32 bits lossless. Too many buffers is an
  // error here, whereas Sound_LoadFromFileCore lowers the number before it calls.
  if (!Sound_Output_IsAvailable() || bufferCount > kSoundBufferMax || image == nullptr || size <= 0 || size > 0x7FFFFFFF) return -1;
  if (param->pitchFlag || param->stretchFlag) {
    const int soft = LoadSoftSoundHandle(param, nullptr, image, size, 0);
    if (soft == -1) {
      AppendLogUtf16(u"LoadSoundMemByMemImageBase Error 1");
      return -1;
    }
    const int r = Sound_LoadWithPitchAndStretch(handle, param, soft, bufferCount, asyncJob);
    // The soft sound is only an intermediate, so it is deleted before the result is looked at, on
    // success and failure alike.
    DeleteSoftSoundHandle(soft);
    if (r < 0) {
      AppendLogFormatUtf16(u"LoadSoundMemByMemImageBase Error %d", -r);
      return -1;
    }
    return 0;
  }
  SOUND_HANDLE_DATA* s = Sound_GetRecord(handle, 1);
  if (s == nullptr) return -1;
  if (param->dataType == 0) {
    MEM_STREAM* stream = MemStream_Open(image, static_cast<std::uint32_t>(size));
    if (stream == nullptr) return -1;
    SOUNDCONV conv{};
    if (SoundConvert_Setup(&conv, MemStream_GetFuncTable(), reinterpret_cast<STREAM_VALUE>(stream), param->skipFlags,
                           param->option1, param->option2) != 0) {
      AppendLogUtf16(u"音声ファイルのＰＣＭへの変換に失敗しました");
      MemStream_Close(reinterpret_cast<STREAM_VALUE>(stream));
      return -1;
    }
    WAVEFORMATEX format{};
    void* data = nullptr;
    std::uint32_t bytes = 0;
    if (SoundConvert_ReadAll(&conv, &format, &data, &bytes) != 0) {
      AppendLogUtf16(u"音声ファイルを格納するメモリ領域の確保に失敗しました");
      SoundConvert_Terminate(&conv);
      MemStream_Close(reinterpret_cast<STREAM_VALUE>(stream));
      return -1;
    }
    // -1 marks "no loop found", because 0 is a valid loop start. The data is asked only when the
    // caller gave no area and tags are not ignored.
    std::int64_t loopStart = -1;
    std::int64_t loopEnd = -1;
    if (!LoopAreaPresent(param) && param->ignoreLoopTags == 0) SoundConvert_GetLoopArea(&conv, &loopStart, &loopEnd);
    // The converter reads through the memory stream, so it is shut down before the stream is
    // closed. The decoded samples in data outlive both.
    SoundConvert_Terminate(&conv);
    MemStream_Close(reinterpret_cast<STREAM_VALUE>(stream));
    bool toStream = false;
    // A loop found in the data sends the sound to streaming, even though it has just been decoded.
    if (loopStart >= 0 && loopEnd >= 0) {
      param->loopStartSample = loopStart;
      param->loopEndSample = loopEnd;
      // The order of these tests matters. The zero check guards the division, and the buffers are
      // created only for a sound that passes the length test. The division drops the fraction: at
      // 176400 bytes per second, 180.9 seconds gives 180 and stays in memory, while 181 seconds
      // streams. If the buffers cannot be created, streaming is the fallback and not an error.
      toStream = true;
    } else if (format.nAvgBytesPerSec == 0 || bytes / format.nAvgBytesPerSec > 180 ||
               Sound_CreateBuffers(&format, bytes, 0, bufferCount, handle, -1, asyncJob) != 0) {
      toStream = true;
    }
    if (toStream) {
      // The decoded copy is not needed any more: the stream source below is built from the
      // original image, with data type 2.
      MemFree(data);
      param->dataType = 2;
    } else {
      s->frequency = static_cast<int>(format.nSamplesPerSec);
      // The count lives in its own allocation so that DuplicateSoundHandle can let several handles
      // point to the same counter for the same samples. Until it exists the record does not hold
      // the samples, so a failure here must free data itself.
      s->pcmRefCount = static_cast<int*>(MemAlloc(sizeof(int), kSoundLoadSource, __LINE__));
      if (s->pcmRefCount == nullptr) {
        AppendLogUtf16(u"サウンドデータの参照数を保存するメモリ領域の確保に失敗しました");
        MemFree(data);
        return -1;
      }
      *s->pcmRefCount = 1;
      // The format has to be stored before ApplyLoopArea runs, because Sound_SetLoopAreaTime takes
      // the sample rate from it.
      s->format = format;
      // From here the samples belong to the record. A later failure returns without freeing data;
      // doing so would leave pcmData dangling.
      s->pcmData = data;
      s->pcmBytes = bytes;
      for (int i = 0; i < s->bufferCount; ++i) {
        if (i > 0 && g_sound.selfMixing) break;  // duplicates share the first buffer's samples
        if (FillBuffer(&s->buffers[i], data, bytes) != 0) return -1;
      }
      ApplyLoopArea(param, handle, asyncJob);
      return 0;
    }
  }
  // Reached for types other than 0 and for a type 0 sound that was switched to streaming above, in
  // which case param->dataType is now 2.
  if (Sound_AddStreamSourceFromMemory(param, image, size, 0, handle, param->dataType, shareHandle, asyncJob) != 0) return -1;
  Sound_Stream_Prepare(handle, asyncJob);
  ApplyLoopArea(param, handle, asyncJob);
  return 0;
}

// The handle type's lock is held across queueing and marking, so the job cannot end the load
// before it is marked.
int Sound_QueueLoadJob(int handle, TRACKED_LOCK* lock, SoundPackFn pack, const void* context, AsyncJobFn run) {
  // pack runs twice: with a null block it only adds up the size, then it writes into the job's
  // block. Both passes must produce the same sequence, or the block would have the wrong size.
  int bytes = 0;
  pack(nullptr, &bytes, context);
  ASYNCJOB* job = AsyncLoad_AllocJob(bytes);
  if (job == nullptr) {
    Handle_Release(handle);
    return -1;
  }
  int offset = 0;
  pack(job->Params(), &offset, context);
  job->function = run;
  Lock_Enter(lock, kSoundLoadSource, __LINE__);
  // A job the queue refuses is still owned here, so it is freed along with the handle. Once
  // queued, the job must not be freed by this function.
  if (AsyncLoad_AddJob(job) != 0) {
    Lock_Leave(lock);
    MemFree(job);
    Handle_Release(handle);
    return -1;
  }
  Handle_BeginAsyncLoad(handle, job->index);
  Lock_Leave(lock);
  // The handle is returned while its load may still be pending; the outcome is recorded later by
  // Sound_FinishLoadJob.
  return handle;
}

// Last step of a load job: records the result and ends the loading state under the same lock that
// Sound_QueueLoadJob holds while marking, so the end cannot come before the beginning.
void Sound_FinishLoadJob(int handle, TRACKED_LOCK* lock, int result) {
  Lock_Enter(lock, kSoundLoadSource, __LINE__);
  if (HANDLEHEAD* head = Handle_GetRecord(handle); head != nullptr) {
    head->asyncLoadResult = result;
    // A failed handle is marked for deletion and not released here, since the caller already has
    // its number. The mark must be set before Handle_EndAsyncLoad. The record may be null, and
    // then only the end call is made.
    if (result < 0) head->deleteAfterLoad = 1;
  }
  Handle_EndAsyncLoad(handle);
  Lock_Leave(lock);
}

namespace {

// Arguments for PackMemLoad, borrowed from the caller's stack. They need to live only until
// Sound_QueueLoadJob returns, because packing copies the values into the job.
struct MEM_LOAD_ARGS {
  const SOUND_LOAD_PARAM* param;
  int handle;
  const void* image;
  std::int64_t size;
  int bufferCount;
  int shareHandle;
};

// Writes the fields in the order in which MemLoadJob reads them; a change to one needs the same
// change in the other. The parameters go in by value, but of the image only the address.
void PackMemLoad(std::uint8_t* block, int* offset, const void* context) {
  const auto* a = static_cast<const MEM_LOAD_ARGS*>(context);
  AsyncParam_PutBytes(block, offset, a->param, sizeof(SOUND_LOAD_PARAM));
  AsyncParam_PutInt(block, offset, a->handle);
  // The address is widened to 64 bits so that the packed field has the same size whatever the
  // pointer width.
  AsyncParam_PutInt64(block, offset, static_cast<std::int64_t>(reinterpret_cast<std::uintptr_t>(a->image)));
  AsyncParam_PutInt64(block, offset, a->size);
  AsyncParam_PutInt(block, offset, a->bufferCount);
  AsyncParam_PutInt(block, offset, a->shareHandle);
}

void MemLoadJob(ASYNCJOB* job) {
  const std::uint8_t* block = job->Params();
  int offset = 0;
  SOUND_LOAD_PARAM param;
  // Copied out of the block because the loader changes the parameters, while the block is read
  // through a const pointer.
  std::memcpy(&param, AsyncParam_GetBytes(block, &offset), sizeof param);
  const int handle = AsyncParam_GetInt(block, &offset);
  const void* image = reinterpret_cast<const void*>(static_cast<std::uintptr_t>(AsyncParam_GetInt64(block, &offset)));
  const std::int64_t size = AsyncParam_GetInt64(block, &offset);
  const int bufferCount = AsyncParam_GetInt(block, &offset);
  const int shareHandle = AsyncParam_GetInt(block, &offset);
  // The load runs first, as an argument, and its result goes straight to Sound_FinishLoadJob, so
  // failed loads end the loading state too. The final 1 tells the loader that it runs inside a
  // job.
  Sound_FinishLoadJob(handle, Sound_HandleLock(), LoadSoundMemByMemImageBase(&param, handle, image, size, bufferCount, shareHandle, 1));
}

struct FILE_LOAD_ARGS {
  const SOUND_LOAD_PARAM* param;
  int handle;
  const char16_t* path;
  int bufferCount;
  int shareHandle;
};

// Same contract as PackMemLoad: FileLoadJob must read the fields back in this order.
void PackFileLoad(std::uint8_t* block, int* offset, const void* context) {
  const auto* a = static_cast<const FILE_LOAD_ARGS*>(context);
  AsyncParam_PutBytes(block, offset, a->param, sizeof(SOUND_LOAD_PARAM));
  AsyncParam_PutInt(block, offset, a->handle);
  // The text itself is packed, not its address: the path is a local array of Sound_LoadFromFile,
  // which is gone by the time the job runs.
  AsyncParam_PutWideString(block, offset, a->path);
  AsyncParam_PutInt(block, offset, a->bufferCount);
  AsyncParam_PutInt(block, offset, a->shareHandle);
}

void FileLoadJob(ASYNCJOB* job) {
  const std::uint8_t* block = job->Params();
  int offset = 0;
  SOUND_LOAD_PARAM param;
  std::memcpy(&param, AsyncParam_GetBytes(block, &offset), sizeof param);
  const int handle = AsyncParam_GetInt(block, &offset);
  const char16_t* path = AsyncParam_GetWideString(block, &offset);
  const int bufferCount = AsyncParam_GetInt(block, &offset);
  const int shareHandle = AsyncParam_GetInt(block, &offset);
  Sound_FinishLoadJob(handle, Sound_HandleLock(), Sound_LoadFromFileCore(&param, handle, path, bufferCount, shareHandle, 1));
}

}  // namespace

// Returns a new handle or -1. The handle is made before loading so that an async load has
// something to return at once. In that mode a handle only means the job was queued, not that the
// data was usable.
int LoadSoundHandleFromMemImage(const void* image, std::int64_t size, int bufferCount, int shareHandle) {
  if (!Sound_Output_IsAvailable() || !g_sound.initialised) return -1;
  SOUND_LOAD_PARAM param;
  Sound_InitLoadParam(&param);
  const int async = GetAsyncLoadFlag();
  const int handle = Sound_Handle_Create(param.flag3D, param.keepFlag, 0);
  if (handle == -1) return -1;
  if (async) {
    // The caller keeps the image until the load has finished.
    const MEM_LOAD_ARGS args = {&param, handle, image, size, bufferCount, shareHandle};
    return Sound_QueueLoadJob(handle, Sound_HandleLock(), &PackMemLoad, &args, &MemLoadJob);
  }
  if (LoadSoundMemByMemImageBase(&param, handle, image, size, bufferCount, shareHandle, 0) != 0) {
    Handle_Release(handle);
    return -1;
  }
  return handle;
}

// Reads a file into a block that the caller must free with MemFree. On failure the outputs are
// left untouched. logFlag 0 silences open and size errors, for files that may well be absent; a
// failed allocation is logged regardless.
int Sound_ReadWholeFile(const char16_t* path, void** image, std::int64_t* size, int logFlag) {
  const STREAM_VALUE stream = File_Stream_Open(path, 0, 1, 0);
  if (stream == 0) {
    if (logFlag) AppendLogFormatUtf16(u"File Open Error : %s", path);
    return -1;
  }
  // The length is found by seeking to the end and asking for the position, then going back to the
  // start. Empty files are refused.
  File_Stream_Seek(stream, 0, 2);
  const std::int64_t length = File_Stream_Tell(stream);
  File_Stream_Seek(stream, 0, 0);
  if (length <= 0 || length > 0x7FFFFFF0) {
    File_Stream_Close(stream);
    if (logFlag) AppendLogFormatUtf16(u"File Open Error : %s", path);
    return -1;
  }
  void* block = MemAlloc(static_cast<std::uint32_t>(length), kSoundLoadSource, __LINE__);
  if (block == nullptr) {
    File_Stream_Close(stream);
    AppendLogFormatUtf16(u"File Load : Memory Alloc Error : %s", path);
    return -1;
  }
  const size_t got = File_Stream_Read(block, 1, static_cast<size_t>(length), stream);
  File_Stream_Close(stream);
  *image = block;
  *size = static_cast<std::int64_t>(got);
  return 0;
}

// Replaces the extension with the tag ending: "bgm\\op.ogg" has its last dot at 6, so six units
// are kept and the result is "bgm\\op_loop.txt". A name without a dot gets the ending appended.
// outBytes is in bytes, not characters.
int Sound_MakeLoopTagFilePath(const char16_t* soundPath, char16_t* out, int outBytes) {
  const int units = outBytes / 2;
  int length = 0;
  while (soundPath[length] != 0) ++length;
  // Only a dot in the file name cuts it: a dot in a folder name ("Sound.d\\bgm") would name a
  // tag file in the wrong folder, so a separator after a dot forgets it.
  int dot = -1;
  for (int i = 0; i < length; ++i) {
    if (soundPath[i] == u'.') dot = i;
    if (soundPath[i] == u'\\' || soundPath[i] == u'/') dot = -1;
  }
  const int keep = dot >= 0 ? dot : length;
  static const char16_t kTail[] = u"_loop.txt";
  const int tailLength = 9;
  // The extra 1 is the terminator, which the copy of kTail brings along through sizeof. A path
  // that does not fit is refused, not cut short.
  if (keep + tailLength + 1 > units) return -1;
  std::memcpy(out, soundPath, static_cast<size_t>(keep) * 2);
  std::memcpy(out + keep, kTail, sizeof kTail);
  return 0;
}

// Reads "LOOPSTART=1000 LOOPLENGTH=500" as start 1000 and end 1500; with LOOPEND=1500 the second
// number is the end itself. The words are case-sensitive and the start must come first. Returns -1
// for other text and then leaves start and end unchanged.
int Sound_ParseLoopTagText(const std::uint8_t* bytes, std::int64_t size, std::int64_t* start, std::int64_t* end) {
  // The longest byte order mark is three bytes, so this check also keeps the tests below inside
  // the data.
  if (size < 3) return -1;
  // Text without a byte order mark is taken as Shift-JIS.
  CharCodeId code = CHARCODE_SHIFTJIS;
  int skip = 0;
  if (bytes[0] == 0xFF && bytes[1] == 0xFE) {
    code = CHARCODE_UTF16LE;
    skip = 2;
  } else if (bytes[0] == 0xFE && bytes[1] == 0xFF) {
    code = CHARCODE_UTF16BE;
    skip = 2;
  } else if (bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF) {
    code = CHARCODE_UTF8;
    skip = 3;
  }
  const int unitSize = CharCode_GetUnitSize(code);
  const int units = static_cast<int>((size - skip) / unitSize);
  // The output limit of 480 bytes is 240 UTF-16 units; the extra zeroed unit keeps the text
  // terminated. Tags beyond that part of the file are not seen.
  char16_t text[241] = {};
  CharCode_ConvertString(bytes + skip, units, code, text, 480, CHARCODE_UTF16LE);
  int n = 0;
  while (n < 240 && text[n] != 0) ++n;
  auto find = [&](int from, char16_t c) {
    for (int i = from; i < n; ++i) {
      if (text[i] == c) return i;
    }
    return -1;
  };
  auto startsWith = [&](int at, const char* word) {
    for (int i = 0; word[i] != 0; ++i) {
      if (at + i >= n || text[at + i] != static_cast<char16_t>(word[i])) return false;
    }
    return true;
  };
  // The first digit run after position from: its value, and the position after it (which must
  // still hold a character).
  auto number = [&](int from, std::int64_t* value, int* after) {
    int i = from;
    while (i < n && (text[i] < u'0' || text[i] > u'9')) ++i;
    if (i >= n) return false;
    std::int64_t v = 0;
    while (i < n && text[i] >= u'0' && text[i] <= u'9') {
      // Stops adding digits once the value has reached 15 digits, which keeps it far from
      // overflowing 64 bits. Further digits are still stepped over, so parsing continues after the
      // whole run.
      if (v < 100000000000000LL) v = v * 10 + (text[i] - u'0');
      ++i;
    }
    // The start value cannot be the last thing in the text, since the second tag has to follow it.
    if (i >= n) return false;
    *value = v;
    *after = i;
    return true;
  };
  const int firstL = find(0, u'L');
  // The first capital L of the whole text must begin the word, so an earlier one, for example in a
  // title line, makes the file invalid.
  if (firstL < 0 || !startsWith(firstL, "LOOPSTART")) return -1;
  const int eq1 = find(firstL, u'=');
  if (eq1 < 0) return -1;
  std::int64_t loopStart = 0;
  int after = 0;
  if (!number(eq1, &loopStart, &after)) return -1;
  const int secondL = find(after, u'L');
  if (secondL < 0) return -1;
  const bool isEnd = startsWith(secondL, "LOOPEND");
  const bool isLength = startsWith(secondL, "LOOPLENGTH");
  if (!isEnd && !isLength) return -1;
  const int eq2 = find(secondL, u'=');
  if (eq2 < 0) return -1;
  std::int64_t second = 0;
  int after2 = 0;
  // The last number may end the text.
  int i = eq2;
  while (i < n && (text[i] < u'0' || text[i] > u'9')) ++i;
  if (i >= n) return -1;
  while (i < n && text[i] >= u'0' && text[i] <= u'9') {
    if (second < 100000000000000LL) second = second * 10 + (text[i] - u'0');
    ++i;
  }
  (void)after2;
  const std::int64_t loopEnd = isLength ? loopStart + second : second;
  // Empty and reversed areas are refused, which also covers a LOOPLENGTH of 0.
  if (!(loopStart < loopEnd)) return -1;
  *start = loopStart;
  *end = loopEnd;
  return 0;
}

// A missing tag file is the ordinary case and so is not logged. The block is freed whether or not
// the text could be parsed.
int Sound_ReadLoopTagFile(const char16_t* tagPath, std::int64_t* start, std::int64_t* end) {
  void* image = nullptr;
  std::int64_t size = 0;
  if (Sound_ReadWholeFile(tagPath, &image, &size, 0) != 0) return -1;
  const int result = Sound_ParseLoopTagText(static_cast<const std::uint8_t*>(image), size, start, end);
  MemFree(image);
  return result;
}

// Sets the start before the end. If the start is refused, the end is not tried and the call fails.
int Sound_SetLoopAreaSample(std::int64_t start, std::int64_t end, int handle, int asyncJob) {
  if (!(start < end)) return -1;
  if (Sound_SetLoopPointSampleCore(start, handle, asyncJob) != 0) return -1;
  return Sound_SetLoopEndSampleCore(end, handle, asyncJob);
}

// Converts milliseconds to samples with the handle's own rate: 1500 ms at 44100 Hz becomes 66150.
// The record's format must therefore be filled in before this is called.
int Sound_SetLoopAreaTime(std::int64_t start, std::int64_t end, int handle, int asyncJob) {
  if (!(start < end)) return -1;
  SOUND_HANDLE_DATA* s = Sound_GetRecord(handle, asyncJob);
  if (s == nullptr) return -1;
  const std::int64_t rate = s->format.nSamplesPerSec;
  return Sound_SetLoopAreaSample(Sound_MulDiv64(start, rate, 1000), Sound_MulDiv64(end, rate, 1000), handle, asyncJob);
}

// Loads a file into an existing handle and returns 0 or -1, leaving the handle to the caller on
// failure. It looks for a loop-tag file first, because a loop found there changes how the sound is
// loaded, then takes the pitch and stretch route, the whole-file route or the streaming route.
int Sound_LoadFromFileCore(SOUND_LOAD_PARAM* param, int handle, const char16_t* path, int bufferCount, int shareHandle, int asyncJob) {
  if (!Sound_Output_IsAvailable()) return -1;
  // Lowered here because LoadSoundMemByMemImageBase refuses a larger number outright.
  if (bufferCount > kSoundBufferMax) bufferCount = kSoundBufferMax;
  if (!LoopAreaPresent(param) && param->ignoreLoopTags == 0) {
    char16_t tagPath[1536];
    std::int64_t start = 0;
    std::int64_t end = 0;
    if (Sound_MakeLoopTagFilePath(path, tagPath, sizeof tagPath) == 0 && Sound_ReadLoopTagFile(tagPath, &start, &end) == 0) {
      param->loopStartSample = start;
      param->loopEndSample = end;
      // A looped sound is streamed, so only type 0 is switched; a streaming type that was already
      // chosen stays.
      if (param->dataType == 0) param->dataType = 2;
    }
  }
  if (param->pitchFlag || param->stretchFlag) {
    // The source is loaded with pitch and stretch turned off. The requested change comes from
    // param in Sound_LoadWithPitchAndStretch, so it is not asked for twice.
    SOUND_LOAD_PARAM fresh;
    Sound_InitLoadParam(&fresh);
    fresh.pitchFlag = 0;
    fresh.stretchFlag = 0;
    const int soft = LoadSoftSoundHandle(&fresh, path, nullptr, 0, 0);
    if (soft == -1) {
      AppendLogFormatUtf16(u"Sound File Load Error 2 : %s", path);
      return -1;
    }
    const int r = Sound_LoadWithPitchAndStretch(handle, param, soft, bufferCount, asyncJob);
    DeleteSoftSoundHandle(soft);
    if (r < 0) {
      AppendLogFormatUtf16(u"Sound File Setup Error %d : %s", -r, path);
      return -1;
    }
    return 0;
  }
  if (param->dataType == 0) {
    void* image = nullptr;
    std::int64_t size = 0;
    if (Sound_ReadWholeFile(path, &image, &size, 1) != 0) {
      AppendLogFormatUtf16(u"Sound File Load Error : %s", path);
      return -1;
    }
    const int r = LoadSoundMemByMemImageBase(param, handle, image, size, bufferCount, -1, asyncJob);
    MemFree(image);
    if (r != 0) {
      AppendLogFormatUtf16(u"Sound File Setup Error : %s", path);
      return -1;
    }
    return 0;
  }
  if (Sound_AddStreamSourceFromFile(param, path, 0, handle, param->dataType, shareHandle, asyncJob) != 0) return -1;
  Sound_Stream_Prepare(handle, asyncJob);
  ApplyLoopArea(param, handle, asyncJob);
  return 0;
}

// Creates the handle and loads into it, at once or through a job. Returns the handle or -1; a
// handle whose immediate load failed is released here.
int Sound_LoadFromFile(SOUND_LOAD_PARAM* param, const char16_t* path, int bufferCount, int shareHandle, int async, int asyncJob) {
  char16_t full[2048];
  // The full path is made before queueing, so a relative path is resolved against the directory
  // current at the call and not when the job runs.
  if (File_Path_MakeFull(path, full, sizeof full, nullptr) != 0) return -1;
  const int handle = Sound_Handle_Create(param->flag3D, param->keepFlag, 0);
  if (handle == -1) return -1;
  // Code already running inside a job loads directly instead of queueing a second job.
  if (async && !asyncJob) {
    const FILE_LOAD_ARGS args = {param, handle, full, bufferCount, shareHandle};
    return Sound_QueueLoadJob(handle, Sound_HandleLock(), &PackFileLoad, &args, &FileLoadJob);
  }
  if (Sound_LoadFromFileCore(param, handle, full, bufferCount, shareHandle, asyncJob) != 0) {
    Handle_Release(handle);
    return -1;
  }
  return handle;
}

// Streams a file whatever load type is set. It swaps the global setting just long enough for
// Sound_InitLoadParam to pick it up, and puts it back before returning, also when the load failed.
int Sound_LoadStreamByPath(const char16_t* path) {
  if (!Sound_Output_IsAvailable() || !g_sound.initialised || path == nullptr) return -1;
  const int saved = g_sound.loadDataType;
  int length = 0;
  while (path[length] != 0) ++length;
  auto lower = [](char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c; };
  // Only the last three characters are compared, with ASCII letters folded: "BGM.WAV" gives type 3
  // and "bgm.ogg" type 2. The length test comes first so that a shorter path is not indexed before
  // its start.
  const bool wav = length >= 3 && lower(path[length - 3]) == u'w' && lower(path[length - 2]) == u'a' && lower(path[length - 1]) == u'v';
  g_sound.loadDataType = wav ? 3 : 2;
  SOUND_LOAD_PARAM param;
  Sound_InitLoadParam(&param);
  const int handle = Sound_LoadFromFile(&param, path, 1, -1, GetAsyncLoadFlag(), 0);
  g_sound.loadDataType = saved == 1 ? 0 : saved;
  return handle;
}

int Sound_LoadStreamByPathNarrow(const char* path) {
  if (path == nullptr) return -1;
  char16_t wide[1024];
  // The limit is in bytes, as sizeof gives it. A conversion result of zero or less is treated as
  // failure, so no load is started from it.
  if (CharCode_ConvertString(path, -1, GetNarrowCharCode(), wide, sizeof wide, CHARCODE_UTF16LE) <= 0) return -1;
  return Sound_LoadStreamByPath(wide);
}

// Makes a second handle that plays the same decoded samples without decoding again. Streams are
// refused, as is a handle without a reference count, because there are no shared samples to point
// to. Returns the new handle or -1.
int DuplicateSoundHandle(int handle, int bufferCount) {
  if (!Sound_Output_IsAvailable()) return -1;
  SOUND_HANDLE_DATA* source = Sound_GetRecord(handle);
  if (source == nullptr || source->kind == 1 || source->pcmRefCount == nullptr) return -1;
  const int copy = Sound_Handle_Create(source->is3D, source->keep, 0);
  if (copy == -1) return -1;
  source = Sound_GetRecord(handle, 1);
  SOUND_HANDLE_DATA* s = Sound_GetRecord(copy, 1);
  s->format = source->format;
  s->pcmData = source->pcmData;
  s->pcmBytes = source->pcmBytes;
  s->pcmRefCount = source->pcmRefCount;
  // Counted as soon as the copy points to the samples and before anything can fail, so that
  // releasing the copy on an error path gives back a reference it really holds.
  ++*s->pcmRefCount;
  // A 3D sound gets one buffer. Numbers above the limit are lowered here; those below 1 are raised
  // in Sound_CreateBuffers.
  int count = source->is3D ? 1 : (bufferCount > kSoundBufferMax ? kSoundBufferMax : bufferCount);
  // Passing the source handle lets the copy's first buffer be a duplicate of the source's, with a
  // new buffer as the fallback.
  if (Sound_CreateBuffers(&s->format, s->pcmBytes, 0, count, copy, handle, 0) != 0) {
    AppendLogUtf16(u"複製サウンドの DirectSoundBuffer の作成に失敗しました\n");
    Handle_Release(copy);
    return -1;
  }
  s->frequency = static_cast<int>(s->format.nSamplesPerSec);
  // Without self mixing, each buffer receives the samples itself, as in the first load.
  if (!g_sound.selfMixing) {
    for (int i = 0; i < s->bufferCount; ++i) {
      if (FillBuffer(&s->buffers[i], s->pcmData, s->pcmBytes) != 0) {
        Handle_Release(copy);
        return -1;
      }
    }
  }
  return copy;
}

int DeleteSoundHandle(int handle) {
  // Handle_Release is also used for handles in general, so the lookup first makes sure this one
  // has a sound record.
  if (Sound_GetRecord(handle) == nullptr) return -1;
  return Handle_Release(handle);
}

}  // namespace ZeRad
