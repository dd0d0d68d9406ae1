// The sound system's global state: the three handle types, the five locks and seven lists,
// the global settings and tables, start-up and shut-down, and the list tasks that the sound
// thread or the message pump runs.
#include <cmath>
#include <cstring>

#include "library/core/log.h"
#include "library/core/memory.h"
#include "library/sound/sound.h"
#include "library/sound/sound_internal.h"

namespace ZeRad {

// Sets up, runs down and services the shared sound state. Sound_Initialize registers the handle
// types with their init and term callbacks, makes the locks and lists, and only then starts the
// output and the thread; Sound_Terminate undoes this and also cleans up after a start-up that
// failed midway. Sounds sit on intrusive lists whose nodes live inside their records, so a
// record's term callback must unlink it before it goes. The list tasks walk those lists, drop or
// release what has finished, and return -1 while the output is not available.
SOUND_SYSTEM g_sound;
// One whole turn is divided into 65536 steps, so an unsigned 16-bit angle indexes the table
// directly and wraps round by itself.
std::int16_t g_soundSineTable[65536];
std::int16_t g_sound8To16Table[256];

namespace {

constexpr const char* kSoundSystemSource = "SoundSystem";

// Sets the values a new sound needs before anyone fills it in: full volume on each channel, and -1
// in both stream links, the value that stands for no handle here.
int Sound_Handle_Init(HANDLEHEAD* head) {
  auto* s = reinterpret_cast<SOUND_HANDLE_DATA*>(head);
  for (int& v : s->channelVolume255) v = 255;
  s->radius3D = 14.0f;
  s->stream.shareHandle = -1;
  s->stream.currentUser = -1;
  // The reverb parameters are loaded only when XAudio2 does the mixing; with self-mixing on, the
  // record is left without them.
  if (g_sound.selfMixing == 0 && g_sound.xaudio2) Sound_Output_Get3DPresetReverbParam(s->reverbParam, 0);
  return 0;
}

// Stops the sound first, then unlinks it from the lists, and only then gives up its buffers or
// stream. The record holds the list nodes itself, so a node left linked would point into a record
// that is gone.
int Sound_Handle_Term(HANDLEHEAD* head) {
  auto* s = reinterpret_cast<SOUND_HANDLE_DATA*>(head);
  if (s->kind == 1) {
    Sound_Stream_Stop(s->head.handle, 0);
  } else if (s->buffers[0].valid) {
    StopSoundHandle(s->head.handle, 0);
  }
  // is3D decides whether node3D is unlinked, so it has to agree with what Sound_Handle_Create put
  // on the 3D list. The two locks are taken one after the other, never nested.
  if (s->is3D) {
    Lock_Enter(&g_sound.lock3D, kSoundSystemSource, __LINE__);
    HandleList_Remove(&s->node3D);
    Lock_Leave(&g_sound.lock3D);
    Lock_Enter(&g_sound.lockUpdate, kSoundSystemSource, __LINE__);
    if (s->inUpdateList) {
      HandleList_Remove(&s->updateNode);
      s->inUpdateList = 0;
    }
    Lock_Leave(&g_sound.lockUpdate);
  }
  Lock_Enter(&g_sound.lockPlay, kSoundSystemSource, __LINE__);
  // The flag is tested inside the lock because Sound_PrunePlayList may already have taken the
  // sound off the list; removing the node twice would damage the links.
  if (s->inPlayList) {
    HandleList_Remove(&s->playNode);
    s->inPlayList = 0;
  }
  Lock_Leave(&g_sound.lockPlay);
  if (s->inAutoDeleteList) {
    HandleList_Remove(&s->autoDeleteNode);
    s->inAutoDeleteList = 0;
  }
  if (s->kind == 0) {
    for (SOUNDBUFFER& b : s->buffers) {
      if (b.valid) Sound_Buffer_Terminate(&b);
    }
    // The samples can be shared between handles through a common counter. With two users, the
    // first release lowers it from 2 to 1 and leaves the data alone; the second reaches 0 and
    // frees both the data and the counter. The buffers are terminated before this, while the
    // samples still exist.
    if (s->pcmRefCount != nullptr && --*s->pcmRefCount <= 0) {
      MemFree(s->pcmData);
      MemFree(s->pcmRefCount);
    }
    s->pcmRefCount = nullptr;
    s->pcmData = nullptr;
    return 0;
  }
  return Sound_Stream_Release(s);
}

void Sound_Handle_Dump(HANDLEHEAD* head) {
  auto* s = reinterpret_cast<SOUND_HANDLE_DATA*>(head);
  if (s->kind == 1) {
    AppendLogFormatUtf16(u"Handle:0x%08x Type:Stream SamplePerSec:%d BitsPerSample:%d Channels:%d", s->head.handle,
                         static_cast<int>(s->format.nSamplesPerSec), s->format.wBitsPerSample, s->format.nChannels);
  } else {
    // A format that was never filled in has a block size of 0, so 1 is used to avoid dividing by
    // zero. For 16-bit mono the block is 2, and 88200 bytes are logged as 44100 samples.
    const int block = s->format.nBlockAlign == 0 ? 1 : s->format.nBlockAlign;
    AppendLogFormatUtf16(u"Handle:0x%08x Type:Normal SamplePerSec:%d BitsPerSample:%d Channels:%d Samples:%d", s->head.handle,
                         static_cast<int>(s->format.nSamplesPerSec), s->format.wBitsPerSample, s->format.nChannels,
                         static_cast<int>(s->pcmBytes / block));
  }
}

// A record is either a player, which owns a queue and a ring buffer, or plain data, which owns a
// sample block; isPlayer selects which set is released.
int Sound_Soft_Term(HANDLEHEAD* head) {
  auto* s = reinterpret_cast<SOFTSOUND_HANDLE_DATA*>(head);
  if (s->isPlayer) {
    RingBuffer_Terminate(&s->queue);
    if (s->ring.valid) Sound_Buffer_Terminate(&s->ring);
    // A null prev marks a player that is not on the list. It is cleared after the removal so that
    // the node reads as unlinked from then on.
    if (s->playerNode.prev != nullptr) HandleList_Remove(&s->playerNode);
    s->playerNode.prev = nullptr;
  } else {
    MemFree(s->data);
    s->data = nullptr;
  }
  return 0;
}

int Sound_Music_Init(HANDLEHEAD* head) {
  reinterpret_cast<MUSIC_HANDLE_DATA*>(head)->volume = 255;
  return 0;
}

int Sound_Music_Term(HANDLEHEAD* head) {
  auto* m = reinterpret_cast<MUSIC_HANDLE_DATA*>(head);
  if (m->playing) Sound_Music_Stop(m);
  // The output has to let go of the music before its data is freed. If it refuses, the function
  // returns with data and bytes untouched.
  if (Sound_Output_MusicTerminate(m) != 0) return -1;
  MemFree(m->data);
  m->data = nullptr;
  m->bytes = 0;
  return 0;
}

// A filter returns 1 to pass a handle over and 0 to let it be released, so this one releases the
// players and the next one releases the data.
int DeleteSoftPlayersFilter(HANDLEHEAD* head) { return reinterpret_cast<SOFTSOUND_HANDLE_DATA*>(head)->isPlayer ? 0 : 1; }
int DeleteSoftDataFilter(HANDLEHEAD* head) { return reinterpret_cast<SOFTSOUND_HANDLE_DATA*>(head)->isPlayer ? 1 : 0; }

// Soft sounds share one handle type, so two passes are needed to make the players go before the
// data. Kept sounds survive the first call.
void DeleteEverything() {
  Handle_ReleaseAll(HANDLETYPE_SOUND, &Sound_Filter_Keep);
  Handle_ReleaseAll(HANDLETYPE_SOFTSOUND, &DeleteSoftPlayersFilter);
  Handle_ReleaseAll(HANDLETYPE_SOFTSOUND, &DeleteSoftDataFilter);
}

int Sound_Beep_Initialize() {
  // 16-bit mono at 44100 Hz: 2 bytes per frame, hence 88200 bytes per second.
  const WAVEFORMATEX beepFormat = {WAVE_FORMAT_PCM, 1, 44100, 88200, 2, 16, 0};
  for (auto& beep : g_sound.beep) {
    // A slot that still has a buffer counts as a failure, so Sound_Beep_Terminate must run before
    // a second initialisation. Slots made before a failure are left for Sound_Terminate to clean
    // up.
    if (beep.buffer.valid) {
      AppendLogUtf16(u"BEEP音用のサウンドバッファの作成に失敗しました\n");
      return -1;
    }
    if (Sound_Buffer_Create(&beep.buffer, 44100, &beepFormat, nullptr, 0) != 0) {
      AppendLogUtf16(u"BEEP音用のサウンドバッファの作成に失敗しました\n");
      return -1;
    }
    beep.writePosition = 0;
    beep.readPosition = 0;
    beep.sourceLength = 0;
    beep.source = nullptr;
    beep.volumeResetPending = 0;
    beep.stopPending = 0;
    beep.playing = 0;
    beep.buffer.pan = 0;
    beep.buffer.volumeFactor = 1.0f;
  }
  return 0;
}

void Sound_Beep_Terminate() {
  for (auto& beep : g_sound.beep) {
    if (beep.buffer.valid) {
      Sound_Buffer_Stop(&beep.buffer, 0);
      Sound_Buffer_Terminate(&beep.buffer);
    }
    MemFree(beep.source);
    beep.source = nullptr;
  }
}

}  // namespace

// Returns null when the sound type cannot be found, so callers must check before entering the
// lock.
TRACKED_LOCK* Sound_HandleLock() {
  HANDLETYPE* type = Handle_GetType(HANDLETYPE_SOUND);
  return type != nullptr ? &type->lock : nullptr;
}

TRACKED_LOCK* Sound_SoftHandleLock() {
  HANDLETYPE* type = Handle_GetType(HANDLETYPE_SOFTSOUND);
  return type != nullptr ? &type->lock : nullptr;
}

// Computes a * b / c with a 128-bit product, so the product may exceed 64 bits as long as the
// quotient fits. The division truncates toward zero: 10 * 3 / 4 gives 7. A zero divisor returns
// -1, which looks the same as a genuine result of -1.
std::int64_t Sound_MulDiv64(std::int64_t a, std::int64_t b, std::int64_t c) {
  if (c == 0) return -1;
  return static_cast<std::int64_t>(static_cast<__int128>(a) * b / c);
}

SOUND_HANDLE_DATA* Sound_GetRecord(int handle, int noWait) {
  return Handle_GetRecordOfType<SOUND_HANDLE_DATA>(handle, HANDLETYPE_SOUND, noWait);
}

SOFTSOUND_HANDLE_DATA* Sound_GetSoftRecord(int handle, int noWait) {
  return Handle_GetRecordOfType<SOFTSOUND_HANDLE_DATA>(handle, HANDLETYPE_SOFTSOUND, noWait);
}

// Deleting every sound passes over the kept ones, and over a ring's owner that was deleted
// already and waits for the streams sharing its ring: it goes with the last of them, and while a
// kept one lives, asking it again would only be refused again.
int Sound_Filter_Keep(HANDLEHEAD* head) {
  const auto* s = reinterpret_cast<SOUND_HANDLE_DATA*>(head);
  // The conditional operator binds more loosely than ||, so the whole test picks 1 or 0.
  return s->keep != 0 || (s->kind == 1 && s->stream.deletePending != 0) ? 1 : 0;
}

void Sound_FillTables() {
  for (int i = 0; i < 65536; ++i) {
    // Amplitude is 16384, not the full 16-bit range: index 0 gives 0, index 16384 (a quarter turn)
    // gives 16384 and index 49152 gives -16384. A product with an entry is therefore scaled back
    // by a shift of 14.
    g_soundSineTable[i] = static_cast<std::int16_t>(std::sin(i * 3.14159265358979323846 * 2.0 / 65536.0) * 16384.0);
  }
  // Multiplying by 257 spreads the unsigned byte over the full 16-bit range: 0 becomes -32768, 128
  // becomes 128 and 255 becomes 32767.
  for (int c = 0; c < 256; ++c) g_sound8To16Table[c] = static_cast<std::int16_t>(c * 257 - 32768);
}

// Fails without touching anything if the system is already running. Once the handle types are
// registered, each later failure goes through Sound_Terminate, which copes with a partly built
// state.
int Sound_Initialize() {
  if (g_sound.initialised) return -1;
  // A rate chosen before start-up is respected; 44100 is only the fallback.
  if (g_sound.outputRate == 0) g_sound.outputRate = 44100;
  if (Handle_RegisterType(HANDLETYPE_SOUND, sizeof(SOUND_HANDLE_DATA), kSoundHandleMax, &Sound_Handle_Init, &Sound_Handle_Term,
                          &Sound_Handle_Dump, u"Sound") != 0 ||
      Handle_RegisterType(HANDLETYPE_SOFTSOUND, sizeof(SOFTSOUND_HANDLE_DATA), kSoftSoundHandleMax, nullptr, &Sound_Soft_Term,
                          nullptr, u"SoftSound") != 0 ||
      Handle_RegisterType(HANDLETYPE_MUSIC, sizeof(MUSIC_HANDLE_DATA), kMusicHandleMax, &Sound_Music_Init, &Sound_Music_Term,
                          nullptr, u"Music") != 0) {
    // The registrations stop at the first failure, yet all three types are unregistered, whichever
    // one failed.
    Handle_UnregisterType(HANDLETYPE_SOUND);
    Handle_UnregisterType(HANDLETYPE_SOFTSOUND);
    Handle_UnregisterType(HANDLETYPE_MUSIC);
    return -1;
  }
  Lock_Initialize(&g_sound.lock3D);
  Lock_Initialize(&g_sound.lockUpdate);
  Lock_Initialize(&g_sound.lockSelfMix);
  Lock_Initialize(&g_sound.lockPlay);
  Lock_Initialize(&g_sound.lockStream);
  // Tells Sound_SelfMix_SetOutputRate that it may take its lock and Sound_Terminate that there are
  // locks to delete. It is separate from initialised, which is set much later.
  g_sound.locksMade = 1;
  HandleList_Initialize(&g_sound.list3DHead, &g_sound.list3DTail);
  HandleList_Initialize(&g_sound.streamHead, &g_sound.streamTail);
  HandleList_Initialize(&g_sound.playerHead, &g_sound.playerTail);
  HandleList_Initialize(&g_sound.autoDeleteHead, &g_sound.autoDeleteTail);
  HandleList_Initialize(&g_sound.playHead, &g_sound.playTail);
  HandleList_Initialize(&g_sound.updateHead, &g_sound.updateTail);
  DataList_Initialize(&g_sound.selfMixHead, &g_sound.selfMixTail);

  Sound_FillTables();
  // The mixer's clocks and limiter state are reset before the output starts, because a self-mixing
  // back end may begin to mix during Sound_Output_Initialize.
  g_sound.selfMixClock = 0;
  g_sound.deviceClockStart = 0;
  g_sound.limiterActive = 0;
  g_sound.limiterCount = 0;
  g_sound.limiterStartGain = 0.0f;

  if (Sound_Output_Initialize() != 0) {
    Sound_Terminate();
    return -1;
  }

  g_sound.listenerPosition[0] = g_sound.listenerPosition[1] = g_sound.listenerPosition[2] = 0.0f;
  // The listener starts at the origin, facing along positive Z. Read as radians, the cone angles
  // are 150 and 330 degrees.
  g_sound.listenerFront[0] = 0.0f;
  g_sound.listenerFront[1] = 0.0f;
  g_sound.listenerFront[2] = 1.0f;
  g_sound.listenerVelocity[0] = g_sound.listenerVelocity[1] = g_sound.listenerVelocity[2] = 0.0f;
  g_sound.listenerConeInner = 2.6179940f;
  g_sound.listenerConeOuter = 5.7595868f;
  g_sound.listenerInnerVolume = 1.0f;
  g_sound.listenerOuterVolume = 0.75f;
  g_sound.loadDataType = 0;
  g_sound.pitchLoadFlag = 0;
  g_sound.pitchLoadRate = 1.0f;
  g_sound.stretchLoadFlag = 0;
  g_sound.stretchLoadRate = 1.0f;
  g_sound.convOption = 2;
  // Has to be set before the thread starts, since the list tasks return -1 without it. It also
  // makes Sound_Terminate release the sounds if one of the remaining steps fails.
  g_sound.initialised = 1;

  DeleteEverything();
  g_sound.globalMusicHandle = -1;

  // A self-mixing back end settled the start-delay step and the limiter's release length with
  // its rate (Sound_SelfMix_SetOutputRate) before it began to feed the device.
  if (Sound_Output_StartThread() != 0) {
    Sound_Terminate();
    return -1;
  }
  if (Sound_Beep_Initialize() != 0) {
    Sound_Terminate();
    return -1;
  }
  return 0;
}

int Sound_Terminate() {
  AppendLogUtf16(u"サウンド関連の終了処理... ");
  // The thread is stopped first, so that it no longer walks the lists while the handles on them
  // are released.
  Sound_Output_StopThread();
  Sound_Beep_Terminate();
  if (g_sound.initialised) DeleteEverything();
  // Music is released with no filter, and before the output ends, because Sound_Music_Term still
  // calls into the output.
  Handle_ReleaseAll(HANDLETYPE_MUSIC, nullptr);
  Handle_UnregisterType(HANDLETYPE_SOUND);
  Handle_UnregisterType(HANDLETYPE_SOFTSOUND);
  Handle_UnregisterType(HANDLETYPE_MUSIC);
  // The output goes before the locks: a self-mixing back end's play thread takes the self-mix
  // lock until the output has stopped it. The locks go whenever they were made, also after a
  // start-up that failed before it marked the system initialised.
  const int outputResult = Sound_Output_Terminate();
  if (g_sound.locksMade) {
    Lock_Delete(&g_sound.lock3D);
    Lock_Delete(&g_sound.lockUpdate);
    Lock_Delete(&g_sound.lockSelfMix);
    Lock_Delete(&g_sound.lockPlay);
    Lock_Delete(&g_sound.lockStream);
    g_sound.locksMade = 0;
  }
  if (outputResult != 0) return -1;
  // Reached only when the output has shut down successfully, so the mixing memory is not taken
  // away from an output that reported a failure.
  MemFree(g_sound.workBuffer);
  g_sound.workBuffer = nullptr;
  g_sound.workCapacity = 0;
  g_sound.initialised = 0;
  AppendLogUtf16(u"完了\n");
  return 0;
}

// Releases sounds only, through the same filter as shut-down, so kept sounds stay; soft sounds and
// music are not touched.
int DeleteAllSoundHandles() {
  if (!g_sound.initialised) return -1;
  Handle_ReleaseAll(HANDLETYPE_SOUND, &Sound_Filter_Keep);
  g_sound.globalMusicHandle = -1;
  return 0;
}

// Needs no running system, and Sound_Initialize does not reset the value, so it can be chosen
// before start-up.
int SetSoundOldVolumeCurve(int flag) {
  g_sound.oldVolumeCurve = flag;
  return 0;
}

int Sound_Handle_Create(int flag3D, int keep, int async) {
  const int handle = Handle_Allocate(HANDLETYPE_SOUND, async, -1);
  if (handle == -1) return -1;
  SOUND_HANDLE_DATA* s = Sound_GetRecord(handle, 1);
  s->is3D = flag3D;
  s->keep = keep;
  if (flag3D) {
    Lock_Enter(&g_sound.lock3D, kSoundSystemSource, __LINE__);
    // Inserting after the tail's predecessor appends the sound at the end of the list.
    // Sound_Handle_Term removes the node under the same lock.
    HandleList_InsertAfter(g_sound.list3DTail.prev, &s->node3D, handle, s);
    Lock_Leave(&g_sound.lock3D);
  }
  return handle;
}

// A self-mixing back end calls this once it has settled the device's rate and before its play
// thread or device callback runs: the mixer reads the limiter's release length from its first
// block on, and the values written after the feeding began were seen half-set (a release of
// one sample) or not at all. A restart on another device settles them anew; the mixer's clock
// counts in frames of the output rate, so one at another rate takes it over in its own frames.
void Sound_SelfMix_SetOutputRate(int rate) {
  // The flag is read once, so that entering and leaving the lock always match.
  const bool locked = g_sound.locksMade != 0;
  if (locked) Lock_Enter(&g_sound.lockSelfMix, kSoundSystemSource, __LINE__);
  if (g_sound.outputRate > 0 && rate > 0 && rate != g_sound.outputRate) {
    const auto rescale = [rate](std::uint64_t frames) {
      return static_cast<std::uint64_t>(static_cast<unsigned __int128>(frames) * static_cast<unsigned>(rate) /
                                        static_cast<unsigned>(g_sound.outputRate));
    };
    // Both clocks must be converted while outputRate still holds the old rate. Going from 44100 to
    // 48000, 441000 frames become 480000, which is still ten seconds. The 128-bit product keeps a
    // long-running clock from overflowing.
    g_sound.selfMixClock = rescale(g_sound.selfMixClock);
    g_sound.deviceClockStart = rescale(g_sound.deviceClockStart);
  }
  g_sound.outputRate = rate;
  // Integer division: 48000 gives a step of 100, and 44100 gives 91.
  g_sound.startDelayStep = rate / 480;
  g_sound.startDelayAccumulator = 0;
  g_sound.halfOutputRate = rate / 2;
  if (locked) Lock_Leave(&g_sound.lockSelfMix);
}

// Replaces the mixing buffer. The old one is freed first, so after a failure the pointer is null
// and the capacity is 0, while the new float flag stays in force.
int Sound_SelfMix_AllocWorkBuffer(int floatFlag, int frames) {
  g_sound.floatAccumulation = floatFlag;
  MemFree(g_sound.workBuffer);
  g_sound.workBuffer = nullptr;
  g_sound.workCapacity = 0;
  // The upper limit keeps the byte count within 32 bits: 0x1000000 frames at 8 bytes each make
  // 0x8000000 bytes.
  if (frames <= 0 || frames > 0x1000000) {
    AppendLogUtf16(u"自前ミキシング処理用のメモリの確保に失敗しました\n");
    return -1;
  }
  // Each frame takes 8 bytes, so 1024 frames need 8192; workCapacity is counted in frames, not
  // bytes.
  g_sound.workBuffer = MemAllocZeroed(static_cast<std::uint32_t>(frames) * 8, kSoundSystemSource, __LINE__);
  if (g_sound.workBuffer == nullptr) {
    AppendLogUtf16(u"自前ミキシング処理用のメモリの確保に失敗しました\n");
    return -1;
  }
  g_sound.workCapacity = frames;
  return 0;
}

namespace {
// Whether a normal sound still plays, by the rule the play-list tasks share: a recorded pause
// answers with its was-playing flag; a missing buffer ends the test (the handle counts as
// playing, so it stays listed).
bool StillPlays(SOUND_HANDLE_DATA* s) {
  if (s->kind == 1) return Sound_Stream_IsPlaying(s->head.handle) == 1;
  for (int i = 0; i < s->bufferCount; ++i) {
    if (!s->buffers[i].valid) return true;
    if (s->pauseRecorded[i]) {
      if (s->pauseWasPlaying[i]) return true;
    } else if (Sound_Buffer_IsPlaying(&s->buffers[i]) != 0) {
      return true;
    }
  }
  // Reached when no buffer is playing, and also when bufferCount is 0, so a sound without buffers
  // counts as finished.
  return false;
}
}  // namespace

// Gives each listed sound's buffers one cycle and unlists the sound once none of them asks for
// another. With self-mixing no buffer is cycled, so the list simply empties.
int Sound_UpdatePlayingBuffers() {
  if (!Sound_Output_IsAvailable() || !g_sound.initialised) return -1;
  Lock_Enter(&g_sound.lockUpdate, kSoundSystemSource, __LINE__);
  HANDLELINK* node = g_sound.updateHead.next;
  while (node != &g_sound.updateTail) {
    // The successor is read before the node can be removed, because removal may change the node's
    // links.
    HANDLELINK* next = node->next;
    auto* s = static_cast<SOUND_HANDLE_DATA*>(node->data);
    bool needsMore = false;
    if (!g_sound.selfMixing) {
      for (SOUNDBUFFER& b : s->buffers) {
        // A result of 0 means the buffer wants further cycles. The loop does not stop at the first
        // such buffer, so every valid one gets its turn.
        if (b.valid && Sound_Output_BufferCycle(&b) == 0) needsMore = true;
      }
    }
    if (!needsMore) {
      HandleList_Remove(&s->updateNode);
      s->inUpdateList = 0;
    }
    node = next;
  }
  Lock_Leave(&g_sound.lockUpdate);
  return 0;
}

// Only unlists finished sounds; their handles stay valid and can be played again.
int Sound_PrunePlayList() {
  if (!Sound_Output_IsAvailable() || !g_sound.initialised) return -1;
  Lock_Enter(&g_sound.lockPlay, kSoundSystemSource, __LINE__);
  HANDLELINK* node = g_sound.playHead.next;
  while (node != &g_sound.playTail) {
    HANDLELINK* next = node->next;
    auto* s = static_cast<SOUND_HANDLE_DATA*>(node->data);
    if (!StillPlays(s)) {
      HandleList_Remove(&s->playNode);
      s->inPlayList = 0;
    }
    node = next;
  }
  Lock_Leave(&g_sound.lockPlay);
  return 0;
}

int Sound_DeleteFinishedAutoSounds() {
  if (!Sound_Output_IsAvailable() || !g_sound.initialised) return -1;
  HANDLELINK* node = g_sound.autoDeleteHead.next;
  while (node != &g_sound.autoDeleteTail) {
    HANDLELINK* next = node->next;
    auto* s = static_cast<SOUND_HANDLE_DATA*>(node->data);
    // Releasing the handle runs Sound_Handle_Term, which takes the sound off this list, so next
    // has to be fetched beforehand and the node must not be used afterwards.
    if (!StillPlays(s)) Handle_Release(s->head.handle);
    node = next;
  }
  return 0;
}

int Sound_Music_Stop(MUSIC_HANDLE_DATA* music) {
  Sound_Output_MusicStop(music);
  music->playing = 0;
  music->started = 0;
  return 0;
}

// Updates each playing piece between the lowest and highest used index, both included. Having no
// music at all is a success, not an error.
int Sound_UpdateMusic() {
  if (!Sound_Output_IsAvailable()) return -1;
  HANDLETYPE* type = Handle_GetType(HANDLETYPE_MUSIC);
  if (type == nullptr || !type->initialized || type->count == 0) return 0;
  for (int i = type->lowestIndex; i <= type->highestIndex; ++i) {
    auto* m = reinterpret_cast<MUSIC_HANDLE_DATA*>(type->table[i]);
    // Released handles leave null gaps in the table. The first failed update ends the pass, so the
    // pieces after it are not updated in this call.
    if (m != nullptr && m->playing && Sound_Output_MusicUpdate(m) != 0) return -1;
  }
  return 0;
}

int Sound_StepFlaggedHandles() { return Sound_UpdateMusic(); }

// The library's current music handle: nothing in this system sets one.
int Sound_StopMusic() {
  // Only a positive value is released, so neither -1 nor a zeroed global reaches Handle_Release.
  if (g_sound.globalMusicHandle > 0) {
    Handle_Release(g_sound.globalMusicHandle);
    g_sound.globalMusicHandle = -1;
  }
  return 0;
}

int SoundConvert_Initialize() { return SoundConvert_InitializeSystem(); }
int SoundConvert_Terminate() { return SoundConvert_TerminateSystem(); }

}  // namespace ZeRad
