// The public face of soft-sound players: a producer (the built-in MIDI synthesizer) makes a
// player, queues sample frames into it from its own thread and starts it; the periodic player
// task moves the queued frames into the player's ring, which the output plays like any buffer,
// so the producer's sound mixes with every other sound.
#include <cstring>

#include "library/core/handle_manager.h"
#include "library/sound/sound.h"
#include "library/sound/sound_internal.h"

namespace ZeRad {

namespace {

constexpr const char* kSource = "SoftSoundPlayer";

SOFTSOUND_HANDLE_DATA* PlayerRecord(int handle) {
  SOFTSOUND_HANDLE_DATA* s = Sound_GetSoftRecord(handle);
  return s != nullptr && s->isPlayer ? s : nullptr;
}

}  // namespace

int CreateSoftSoundPlayer(int channels, int bits, int rate, int isFloat) {
  if (!g_sound.initialised) return -1;
  const int handle = Sound_MakeSoftSoundCore(1, channels, bits, rate, isFloat, 0, -1, 0);
  if (handle == -1) return -1;
  // The ring starts as silence: its memory comes uncleared, and until the first pass of the
  // player task the output may play any of it.
  TRACKED_LOCK* lock = Sound_SoftHandleLock();
  Lock_Enter(lock, kSource, __LINE__);
  SOFTSOUND_HANDLE_DATA* s = PlayerRecord(handle);
  if (s != nullptr && s->ring.valid && s->ring.pcm != nullptr) {
    std::memset(s->ring.pcm->data, s->format.wBitsPerSample == 8 ? 0x7F : 0, static_cast<size_t>(s->ringSize));
  }
  Lock_Leave(lock);
  return handle;
}

int DeleteSoftSoundPlayer(int handle) {
  TRACKED_LOCK* lock = Sound_SoftHandleLock();
  if (lock == nullptr) return -1;
  Lock_Enter(lock, kSource, __LINE__);
  const int result = PlayerRecord(handle) != nullptr ? Handle_Release(handle) : -1;
  Lock_Leave(lock);
  return result;
}

int QueueSoftSoundPlayerData(int handle, const void* frames, int count) {
  if (frames == nullptr || count < 0) return -1;
  if (count == 0) return GetSoftSoundPlayerQueuedFrames(handle) >= 0 ? 0 : -1;
  TRACKED_LOCK* lock = Sound_SoftHandleLock();
  if (lock == nullptr) return -1;
  Lock_Enter(lock, kSource, __LINE__);
  SOFTSOUND_HANDLE_DATA* s = PlayerRecord(handle);
  int result = -1;
  if (s != nullptr) {
    const int block = s->format.nBlockAlign;
    const std::int64_t bytes = static_cast<std::int64_t>(count) * block;
    if (bytes < 0x10000000 && RingBuffer_Reserve(&s->queue, static_cast<int>(bytes)) == 0) {
      // The ring has room for the bytes now; they may wrap round its end.
      RINGBUFFER* q = RingBuffer_WrapPositions(&s->queue);
      const auto* from = static_cast<const std::uint8_t*>(frames);
      const int first = static_cast<int>(bytes) < q->capacity - q->writePosition ? static_cast<int>(bytes)
                                                                                 : q->capacity - q->writePosition;
      std::memcpy(q->data + q->writePosition, from, static_cast<size_t>(first));
      if (bytes > first) std::memcpy(q->data, from + first, static_cast<size_t>(bytes - first));
      q->writePosition = static_cast<int>((q->writePosition + bytes) % q->capacity);
      q->stored += static_cast<int>(bytes);
      s->queuedFrames += count;
      result = 0;
    }
  }
  Lock_Leave(lock);
  return result;
}

int GetSoftSoundPlayerQueuedFrames(int handle) {
  TRACKED_LOCK* lock = Sound_SoftHandleLock();
  if (lock == nullptr) return -1;
  Lock_Enter(lock, kSource, __LINE__);
  SOFTSOUND_HANDLE_DATA* s = PlayerRecord(handle);
  const int result = s != nullptr ? s->queuedFrames : -1;
  Lock_Leave(lock);
  return result;
}

int StartSoftSoundPlayer(int handle) {
  TRACKED_LOCK* lock = Sound_SoftHandleLock();
  if (lock == nullptr) return -1;
  Lock_Enter(lock, kSource, __LINE__);
  SOFTSOUND_HANDLE_DATA* s = PlayerRecord(handle);
  int result = -1;
  if (s != nullptr && s->ring.valid) {
    result = 0;
    if (!s->started) {
      s->started = 1;
      result = Sound_Buffer_Play(&s->ring, 1);
    }
  }
  Lock_Leave(lock);
  return result;
}

int StopSoftSoundPlayer(int handle) {
  TRACKED_LOCK* lock = Sound_SoftHandleLock();
  if (lock == nullptr) return -1;
  Lock_Enter(lock, kSource, __LINE__);
  SOFTSOUND_HANDLE_DATA* s = PlayerRecord(handle);
  int result = -1;
  if (s != nullptr && s->ring.valid) {
    result = 0;
    if (s->started) {
      s->started = 0;
      result = Sound_Buffer_Stop(&s->ring, 0);
    }
  }
  Lock_Leave(lock);
  return result;
}

}  // namespace ZeRad
