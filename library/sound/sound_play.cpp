// Playing and controlling Sound handles: play from the duplicate buffers in turn, stop, ask,
// volume, pan, frequency, play position, loop points, total length, and the pause and resume
// of every sound when the window loses and regains the focus.
#include <cmath>
#include <cstring>

#include "library/core/library_state.h"
#include "library/core/log.h"
#include "library/core/message_pump.h"
#include "library/sound/sound.h"
#include "library/sound/sound_internal.h"

namespace ZeRad {

namespace {

// Drives a sound through its handle's record: kind 0 plays from PCM buffers held in the record,
// while kind 1 hands playing, stopping and seeking to the stream functions. Volume, pan and
// frequency go both to the buffers and into the record, from which Sound_PickNextBuffer applies
// them again before a play. A started buffer sound joins the play list, and Sound_PauseAllSounds
// walks that list to pause and resume. Setting a loop position on a kind 0 sound first converts it
// to a stream, so later calls on the same handle take the stream path.
constexpr const char* kSoundPlaySource = "SoundPlay";

// Null stands for both an unavailable output and a handle without a record; the public functions
// turn it into -1.
SOUND_HANDLE_DATA* PlayRecord(int handle) {
  if (!Sound_Output_IsAvailable()) return nullptr;
  return Sound_GetRecord(handle);
}

// At 44100 samples per second, 1500 ms gives 1500 * 44100 / 1000 = 66150 samples.
std::int64_t MsToSamples(std::int64_t ms, const SOUND_HANDLE_DATA* s) { return Sound_MulDiv64(ms, s->format.nSamplesPerSec, 1000); }
// A rate of zero gives -1 instead of a division by zero.
std::int64_t SamplesToMs(std::int64_t samples, const SOUND_HANDLE_DATA* s) {
  return s->format.nSamplesPerSec == 0 ? -1 : Sound_MulDiv64(samples, 1000, s->format.nSamplesPerSec);
}

// Kind 0 derives the length from its data: 176400 bytes with a block of 4 bytes are 44100 samples.
// An unknown length is -1, which also makes SetLoopCore refuse every position from 0 up.
std::int64_t TotalSamples(const SOUND_HANDLE_DATA* s) {
  if (s->kind == 1) return s->stream.totalSamples;
  if (s->kind == 0) return s->format.nBlockAlign == 0 ? -1 : s->pcmBytes / s->format.nBlockAlign;
  return -1;
}

// Appends the record just before the tail of each list. The in-list flags are tested and set under
// the list's own lock, so a sound played repeatedly is linked only once; the first lock is
// released before the second is taken.
void JoinLists(SOUND_HANDLE_DATA* s, int handle) {
  if (s->is3D) {
    Lock_Enter(&g_sound.lockUpdate, kSoundPlaySource, __LINE__);
    if (!s->inUpdateList) {
      HandleList_InsertAfter(g_sound.updateTail.prev, &s->updateNode, handle, s);
      s->inUpdateList = 1;
    }
    Lock_Leave(&g_sound.lockUpdate);
  }
  Lock_Enter(&g_sound.lockPlay, kSoundPlaySource, __LINE__);
  if (!s->inPlayList) {
    HandleList_InsertAfter(g_sound.playTail.prev, &s->playNode, handle, s);
    s->inPlayList = 1;
  }
  Lock_Leave(&g_sound.lockPlay);
}

// Keeps window messages flowing while the caller is blocked. The wait ends when the pump returns
// nonzero, when the sound stops, or when the handle no longer resolves, since -1 is not 1.
void WaitWhilePlaying(int handle) {
  int pump = Window_ProcessMessages();
  while (pump == 0 && IsSoundHandlePlaying(handle) == 1) {
    SysThread_Sleep(1);
    pump = Window_ProcessMessages();
  }
}

}  // namespace

// Advances to the next duplicate and prepares it for playing. Returns 0 when it is ready, 1 when
// it is still playing and no restart was asked for, and -1 when it is invalid or its state cannot
// be read.
int Sound_PickNextBuffer(SOUND_HANDLE_DATA* s, int restart) {
  int previous = 0;
  // The position must be read before currentBuffer moves on, because a play without restart
  // carries it over to the next buffer.
  Sound_Buffer_GetPosition(&s->buffers[s->currentBuffer], &previous, nullptr);
  // The index wraps: with 3 buffers, 2 becomes (2 + 1) % 3 = 0. The test for a count of zero or
  // less avoids a modulo by zero.
  s->currentBuffer = s->bufferCount <= 0 ? 0 : (s->currentBuffer + 1) % s->bufferCount;
  SOUNDBUFFER* b = &s->buffers[s->currentBuffer];
  if (!b->valid) return -1;
  const int playing = Sound_Buffer_IsPlaying(b);
  if (playing < 0) return -1;
  if (playing == 1) {
    if (restart == 0) return 1;
    Sound_Buffer_Stop(b, 0);
  }
  // A play without restart continues where the last play stood; one that had played to its
  // end starts again from the beginning instead of playing nothing.
  if (restart == 1 || Sound_Buffer_SetPosition(b, previous) != 0) Sound_Buffer_SetPosition(b, 0);
  // The channel levels come from the record, so this buffer sounds the same as the duplicate used
  // before it.
  for (int ch = 0; ch < 8; ++ch) Sound_Buffer_SetVolume(b, ch, s->channelVolumeDb[ch]);
  int pan = s->pan;
  if (pan > 10000) pan = 10000;
  if (pan < -10000) pan = -10000;
  Sound_Buffer_SetPan(b, pan);
  Sound_Buffer_SetFrequency(b, s->frequency);
  if (s->is3D) {
    Sound_Buffer_Set3DPosition(b, s->position3D);
    Sound_Buffer_Set3DRadius(b, s->radius3D);
    Sound_Buffer_Set3DVelocity(b, s->velocity3D);
    Sound_Buffer_Refresh3D(b, 0);
  }
  return 0;
}

// Returns -1 on failure, otherwise 0. The record is looked up after the wait for the window to
// become active, so it reflects the handle as it is when play really begins.
int PlaySoundHandle(int handle, int playType, int restart) {
  if (!GetRunWhileInactive()) WaitWhileInactive();
  SOUND_HANDLE_DATA* s = PlayRecord(handle);
  if (s == nullptr) return -1;
  if (s->kind == 1) return Sound_Stream_Play(handle, playType, restart);
  const int picked = Sound_PickNextBuffer(s, restart);
  // The picked buffer is already sounding and may go on, which counts as success; nothing is
  // started or waited for.
  if (picked == 1) return 0;
  if (picked < 0) return -1;
  if (Sound_Buffer_Play(&s->buffers[s->currentBuffer], playType == DX_PLAYTYPE_LOOP ? 1 : 0) != 0) return -1;
  // Joining comes after a successful start, so a failed play adds nothing to the lists.
  JoinLists(s, handle);
  if (playType == DX_PLAYTYPE_NORMAL) WaitWhilePlaying(handle);
  return 0;
}

// With endLoop zero the buffers are stopped at once; otherwise only their looping is ended and
// they may play out.
int StopSoundHandle(int handle, int endLoop) {
  SOUND_HANDLE_DATA* s = PlayRecord(handle);
  if (s == nullptr) return -1;
  if (s->kind == 1) return Sound_Stream_Stop(handle, endLoop);
  if (endLoop == 0) {
    for (int i = 0; i < s->bufferCount; ++i) {
      // Forgetting the pause state keeps a later resume from starting a sound that was stopped
      // while paused.
      s->pauseRecorded[i] = 0;
      s->pauseWasPlaying[i] = 0;
      const int playing = Sound_Buffer_IsPlaying(&s->buffers[i]);
      if (playing < 0) return -1;
      if (playing == 1) Sound_Buffer_Stop(&s->buffers[i], 1);
    }
    return 0;
  }
  for (int i = 0; i < s->bufferCount; ++i) {
    SOUNDBUFFER* b = &s->buffers[i];
    if (Sound_Buffer_IsPlaying(b) != 1) continue;
    // In these two modes clearing the buffer's loop flag is enough; in the other case the buffer
    // is stopped and played again with looping off.
    if (g_sound.selfMixing || g_sound.xaudio2) {
      b->loop = 0;
    } else {
      Sound_Buffer_Stop(b, 0);
      Sound_Buffer_Play(b, 0);
    }
  }
  return 0;
}

// A paused buffer counts as playing if it was playing when the pause was recorded, so a blocking
// play does not return merely because the window lost the focus.
int IsSoundHandlePlaying(int handle) {
  SOUND_HANDLE_DATA* s = PlayRecord(handle);
  if (s == nullptr) return -1;
  if (s->kind == 1) return Sound_Stream_IsPlaying(handle);
  for (int i = 0; i < s->bufferCount; ++i) {
    if (s->pauseRecorded[i]) {
      if (s->pauseWasPlaying[i]) return 1;
    } else if (Sound_Buffer_IsPlaying(&s->buffers[i]) != 0) {
      return 1;
    }
  }
  return 0;
}

// Takes a linear volume where 255 is full and stores both that value and the level derived from
// it. Negative input counts as 0.
int SetSoundHandleVolume(int volume, int handle) {
  SOUND_HANDLE_DATA* s = PlayRecord(handle);
  if (s == nullptr) return -1;
  if (volume < 0) volume = 0;
  int level;
  // Zero is handled apart because its logarithm has no finite value.
  if (volume == 0) {
    level = -10000;
  } else {
    const double f = g_sound.oldVolumeCurve ? 10.0 : 50.0;
    // For volume 128, log10(128 / 255) is about -0.2993, which gives -1496 with the factor 50 and
    // -299 with the old curve's 10. Volume 1 would give about -12032 with factor 50 and is held at
    // -10000.
    const double value = std::log10(volume / 255.0) * f * 100.0;
    level = value < -10000.0 ? -10000 : static_cast<int>(value);
  }
  for (int i = 0; i < s->bufferCount; ++i) Sound_Buffer_SetVolumeAll(&s->buffers[i], level);
  for (int ch = 0; ch < 8; ++ch) {
    s->channelVolume255[ch] = volume;
    s->channelVolumeDb[ch] = level;
  }
  return 0;
}

// Takes the level shifted up by 10000, so 10000 means 0 and 0 means -10000; anything lower is held
// there.
int SetSoundHandleVolumeDb(int level, int handle) {
  SOUND_HANDLE_DATA* s = PlayRecord(handle);
  if (s == nullptr) return -1;
  int db = level - 10000;
  if (db < -10000) db = -10000;
  // A stream uses just the first buffer slot here, whatever its bufferCount says.
  const int count = s->kind == 1 ? 1 : s->bufferCount;
  for (int i = 0; i < count; ++i) {
    if (s->buffers[i].valid) Sound_Buffer_SetVolumeAll(&s->buffers[i], db);
  }
  const double f = g_sound.oldVolumeCurve ? 10.0 : 50.0;
  // Inverts the curve so the linear copy follows the level: level 5000 is db -5000, and with
  // factor 50 that is 10 to the power -1, times 256, cut to 25.
  const int v255 = static_cast<int>(std::pow(10.0, db / f / 100.0) / 0.9999999999 * 256.0);
  for (int ch = 0; ch < 8; ++ch) {
    s->channelVolumeDb[ch] = db;
    s->channelVolume255[ch] = v255;
  }
  return 0;
}

// Reads one channel of the current buffer and adds 10000, matching the scale
// SetSoundHandleVolumeDb accepts: -1496 is returned as 8504.
int Sound_GetChannelVolumeLevel(int channel, int handle) {
  SOUND_HANDLE_DATA* s = PlayRecord(handle);
  if (s == nullptr || channel < 0 || channel > 7) return -1;
  int volume = 0;
  if (Sound_Buffer_GetVolume(&s->buffers[s->currentBuffer], channel, &volume) != 0) return -1;
  return volume + 10000;
}

int SetSoundHandlePan(int pan, int handle) {
  SOUND_HANDLE_DATA* s = PlayRecord(handle);
  if (s == nullptr) return -1;
  if (pan > 10000) pan = 10000;
  if (pan < -10000) pan = -10000;
  for (int i = 0; i < s->bufferCount; ++i) Sound_Buffer_SetPan(&s->buffers[i], pan);
  // The clamped value is stored, so the next duplicate picked gets the same pan as the buffers set
  // here.
  s->pan = pan;
  return 0;
}

int GetSoundHandlePan(int handle) {
  SOUND_HANDLE_DATA* s = PlayRecord(handle);
  if (s == nullptr) return -1;
  int pan = 0;
  Sound_Buffer_GetPan(&s->buffers[s->currentBuffer], &pan);
  return pan;
}

int SetSoundHandleFrequency(int hz, int handle) {
  SOUND_HANDLE_DATA* s = PlayRecord(handle);
  if (s == nullptr) return -1;
  // -1 is treated as 0, both in the buffers and in the record.
  if (hz == -1) hz = 0;
  for (int i = 0; i < s->bufferCount; ++i) Sound_Buffer_SetFrequency(&s->buffers[i], hz);
  s->frequency = hz;
  return 0;
}

int GetSoundHandleFrequency(int handle) {
  SOUND_HANDLE_DATA* s = PlayRecord(handle);
  if (s == nullptr) return -1;
  // A stream answers for the ring it plays in, whichever stream holds it; asking claims it for
  // nobody.
  SOUNDBUFFER* b = s->kind == 1 ? Sound_Stream_Ring(s) : &s->buffers[s->currentBuffer];
  int hz = 0;
  if (b == nullptr) return -1;
  if (Sound_Buffer_GetFrequency(b, &hz) != 0) return -1;
  return hz;
}

// Moves only the current buffer; a following play without restart takes the position over to the
// next duplicate.
int SetSoundPlayPositionByte(std::int64_t bytes, int handle) {
  SOUND_HANDLE_DATA* s = PlayRecord(handle);
  if (s == nullptr) return -1;
  if (s->kind == 1) return Sound_Stream_SeekByte(bytes, handle, 0);
  // Buffer positions are ints, so larger values are refused before the cast could cut them.
  if (bytes < 0 || bytes > 0x7FFFFFFF) return -1;
  return Sound_Buffer_SetPosition(&s->buffers[s->currentBuffer], static_cast<int>(bytes));
}

int SetSoundPlayPositionTime(std::int64_t ms, int handle) {
  SOUND_HANDLE_DATA* s = PlayRecord(handle);
  if (s == nullptr) return -1;
  if (s->kind == 1) return Sound_Stream_SetPositionTime(ms, handle);
  // Going through whole samples keeps the byte position on a block boundary: 1000 ms at 44100 Hz
  // with 4-byte blocks is byte 176400.
  return SetSoundPlayPositionByte(MsToSamples(ms, s) * s->format.nBlockAlign, handle);
}

std::int64_t GetSoundPlayPositionByte(int handle) {
  SOUND_HANDLE_DATA* s = PlayRecord(handle);
  if (s == nullptr) return -1;
  if (s->kind == 1) return Sound_Stream_GetPositionByte(handle);
  int position = 0;
  if (Sound_Buffer_GetPosition(&s->buffers[s->currentBuffer], &position, nullptr) != 0) return -1;
  return position;
}

std::int64_t GetSoundPlayPositionTime(int handle) {
  SOUND_HANDLE_DATA* s = PlayRecord(handle);
  if (s == nullptr) return -1;
  if (s->kind == 1) return Sound_Stream_GetPositionTime(handle);
  const std::int64_t bytes = GetSoundPlayPositionByte(handle);
  if (bytes < 0 || s->format.nBlockAlign == 0) return -1;
  // For example, byte 88200 with 4-byte blocks is sample 22050, which is 500 ms at 44100 Hz.
  return SamplesToMs(bytes / s->format.nBlockAlign, s);
}

namespace {

// The shared part of both loop setters; which names the setter (0 loop point, 1 loop end).
int SetLoopCore(std::int64_t sample, int handle, int asyncJob, int which) {
  if (!Sound_Output_IsAvailable() || !g_sound.initialised) return -1;
  // An unfinished load is waited for before the Sound lock is taken: the load ends under it.
  if (!asyncJob && Sound_GetRecord(handle) == nullptr) return -1;
  TRACKED_LOCK* lock = Sound_HandleLock();
  Lock_Enter(lock, kSoundPlaySource, __LINE__);
  // The record is fetched again under the lock, as the handle may have changed since the check
  // above.
  SOUND_HANDLE_DATA* s = Sound_GetRecord(handle, 1);
  if (s == nullptr) {
    Lock_Leave(lock);
    return -1;
  }
  // -1 clears the setting. Only a stream has one to clear, so a kind 0 sound succeeds unchanged
  // and is not converted.
  if (sample == -1) {
    if (s->kind == 1) {
      if (which == 0) {
        s->stream.source[0].loopPoint = 0;
        s->stream.source[0].repeatMark = 0;
      } else {
        s->stream.source[0].loopEnd = -1;
      }
    }
    Lock_Leave(lock);
    return 0;
  }
  // Positions before the first sample (other than the -1 that clears) are refused like those
  // past the end: the stream could never seek to them.
  if (sample < 0 || sample >= TotalSamples(s)) {
    Lock_Leave(lock);
    return -1;
  }
  // Loop positions live in the stream source, so a buffer sound has to become a stream first. An
  // async job does not convert and fails instead.
  if (s->kind == 0) {
    if (asyncJob || Sound_ConvertToStream(handle) != 0) {
      Lock_Leave(lock);
      return -1;
    }
    // The conversion may have replaced what the handle refers to, so the record is looked up anew
    // before its stream part is used.
    s = Sound_GetRecord(handle, 1);
    if (s == nullptr) {
      Lock_Leave(lock);
      return -1;
    }
  }
  if (s->stream.sourceCount >= 2) {
    AppendLogUtf16(which == 0
                       ? u"二つ以上の音声ファイルから作成されたサウンドハンドルにループポイントを指定する事は出来ません\n"
                       : u"二つ以上の音声ファイルから作成されたサウンドハンドルにループ開始位置を指定する事は出来ません\n");
    Lock_Leave(lock);
    return -1;
  }
  STREAMSOUND_SOURCE& source = s->stream.source[0];
  if (which == 0) {
    source.loopPoint = sample;
    SoundConvert_SetLoopPoint(&source.conv, sample);
    source.repeatMark = 255;
  } else {
    source.loopEnd = sample;
    // The stream has already read past the new end, so it seeks to its present play position to
    // continue from there under the new limit. An end at sample 44100 with 4-byte blocks is byte
    // 176400; having read 200000 bytes triggers this.
    if (s->stream.bytesRead > sample * s->format.nBlockAlign) {
      const std::int64_t position = Sound_Stream_GetPositionByte(handle);
      Sound_Stream_SeekByte(position, handle, asyncJob);
    }
  }
  Lock_Leave(lock);
  return 0;
}

}  // namespace

int Sound_SetLoopPointSampleCore(std::int64_t sample, int handle, int asyncJob) { return SetLoopCore(sample, handle, asyncJob, 0); }
int Sound_SetLoopEndSampleCore(std::int64_t sample, int handle, int asyncJob) { return SetLoopCore(sample, handle, asyncJob, 1); }

int SetSoundLoopPointSample(std::int64_t sample, int handle) { return Sound_SetLoopPointSampleCore(sample, handle, 0); }
int SetSoundLoopEndSample(std::int64_t sample, int handle) { return Sound_SetLoopEndSampleCore(sample, handle, 0); }

int SetSoundLoopPointTime(std::int64_t ms, int handle) {
  SOUND_HANDLE_DATA* s = PlayRecord(handle);
  if (s == nullptr) return -1;
  // -1 bypasses the conversion because SetLoopCore recognises the clearing request by that exact
  // value.
  return SetSoundLoopPointSample(ms == -1 ? -1 : MsToSamples(ms, s), handle);
}

int SetSoundLoopEndTime(std::int64_t ms, int handle) {
  SOUND_HANDLE_DATA* s = PlayRecord(handle);
  if (s == nullptr) return -1;
  return SetSoundLoopEndSample(ms == -1 ? -1 : MsToSamples(ms, s), handle);
}

std::int64_t GetSoundHandleTotalSamples(int handle) {
  SOUND_HANDLE_DATA* s = PlayRecord(handle);
  return s == nullptr ? -1 : TotalSamples(s);
}

std::int64_t GetSoundHandleTotalTime(int handle) {
  SOUND_HANDLE_DATA* s = PlayRecord(handle);
  if (s == nullptr) return -1;
  const std::int64_t samples = GetSoundHandleTotalSamples(handle);
  return samples < 0 ? -1 : SamplesToMs(samples, s);
}

// A nonzero pause records each buffer's state and stops it; zero resumes what was playing. The
// handle lock is held for the whole walk.
int Sound_PauseAllSounds(int pause) {
  if (!Sound_Output_IsAvailable() || !g_sound.initialised) return -1;
  TRACKED_LOCK* lock = Sound_HandleLock();
  Lock_Enter(lock, kSoundPlaySource, __LINE__);
  for (HANDLELINK* node = g_sound.playHead.next; node != &g_sound.playTail; node = node->next) {
    auto* s = static_cast<SOUND_HANDLE_DATA*>(node->data);
    for (int i = 0; i < kSoundBufferMax; ++i) {
      SOUNDBUFFER* b = &s->buffers[i];
      // The loop covers every slot up to kSoundBufferMax rather than bufferCount, so unused ones
      // must be skipped here.
      if (!b->valid || (!g_sound.selfMixing && !Sound_Output_BufferExists(b))) continue;
      if (pause) {
        // A second pause must not overwrite the first record: it would find the buffer stopped and
        // the resume would leave it silent.
        if (s->pauseRecorded[i]) continue;
        const int playing = Sound_Buffer_IsPlaying(b);
        if (playing < 0) continue;
        s->pauseRecorded[i] = 1;
        s->pauseWasPlaying[i] = playing;
        if (playing == 1) Sound_Buffer_Stop(b, 1);
      } else {
        // Passing the buffer's own loop flag resumes a looping sound as looping. Buffers that were
        // idle at the pause stay idle.
        if (s->pauseRecorded[i] && s->pauseWasPlaying[i]) Sound_Buffer_Play(b, b->loop);
        s->pauseRecorded[i] = 0;
        s->pauseWasPlaying[i] = 0;
      }
    }
  }
  Lock_Leave(lock);
  return 0;
}

// Works like Sound_PauseAllSounds, but for the soft sound players, which have their own list and
// lock and one ring buffer each.
int Sound_PauseSoftSoundPlayers(int pause) {
  if (!Sound_Output_IsAvailable() || !g_sound.initialised) return -1;
  TRACKED_LOCK* lock = Sound_SoftHandleLock();
  Lock_Enter(lock, kSoundPlaySource, __LINE__);
  for (HANDLELINK* node = g_sound.playerHead.next; node != &g_sound.playerTail; node = node->next) {
    auto* p = static_cast<SOFTSOUND_HANDLE_DATA*>(node->data);
    SOUNDBUFFER* b = &p->ring;
    if (!b->valid) continue;
    if (pause) {
      if (p->pauseRecorded) continue;
      const int playing = Sound_Buffer_IsPlaying(b);
      if (playing < 0) continue;
      p->pauseRecorded = 1;
      p->pauseWasPlaying = playing;
      if (playing == 1) Sound_Buffer_Stop(b, 1);
    } else {
      // Resuming also requires the started flag, so a player in which it is no longer set stays
      // silent; the pause record is cleared either way.
      if (p->pauseRecorded && p->pauseWasPlaying && p->started) Sound_Buffer_Play(b, b->loop);
      p->pauseRecorded = 0;
      p->pauseWasPlaying = 0;
    }
  }
  Lock_Leave(lock);
  return 0;
}

}  // namespace ZeRad
