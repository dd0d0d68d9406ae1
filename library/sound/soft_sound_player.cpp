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

constexpr const char* kSoftSoundPlayerSource = "SoftSoundPlayer";

SOFTSOUND_HANDLE_DATA* PlayerRecord(int handle) {
  SOFTSOUND_HANDLE_DATA* s = Sound_GetSoftRecord(handle, 1);
  return s != nullptr && s->isPlayer ? s : nullptr;
}

// Runs `use` on the player's record (null for a handle that is no player) under the soft-sound
// lock, which the player task holds while it moves frames; -1 when there is no lock. An
// unfinished load of the handle is waited for first, outside the lock: the load ends under it.
template <class Use>
int WithPlayer(int handle, int line, Use use) {
  TRACKED_LOCK* lock = Sound_SoftHandleLock();
  if (lock == nullptr) return -1;
  Sound_GetSoftRecord(handle);
  Lock_Enter(lock, kSoftSoundPlayerSource, line);
  const int result = use(PlayerRecord(handle));
  Lock_Leave(lock);
  return result;
}

}  // namespace

int CreateSoftSoundPlayer(int channels, int bits, int rate, int isFloat) {
  if (!g_sound.initialised) return -1;
  const int handle = Sound_MakeSoftSoundCore(1, channels, bits, rate, isFloat, 0, -1, 0);
  if (handle == -1) return -1;
  // The ring starts as silence: its memory comes uncleared, and until the first pass of the
  // player task the output may play any of it.
  WithPlayer(handle, __LINE__, [](SOFTSOUND_HANDLE_DATA* s) {
    if (s != nullptr && s->ring.valid && s->ring.pcm != nullptr) {
      std::memset(s->ring.pcm->data, s->format.wBitsPerSample == 8 ? 0x7F : 0, static_cast<size_t>(s->ringSize));
    }
    return 0;
  });
  return handle;
}

int DeleteSoftSoundPlayer(int handle) {
  return WithPlayer(handle, __LINE__,
                    [handle](SOFTSOUND_HANDLE_DATA* s) { return s != nullptr ? Handle_Release(handle) : -1; });
}

int QueueSoftSoundPlayerData(int handle, const void* frames, int count) {
  if (frames == nullptr || count < 0) return -1;
  if (count == 0) return GetSoftSoundPlayerQueuedFrames(handle) >= 0 ? 0 : -1;
  return WithPlayer(handle, __LINE__, [frames, count](SOFTSOUND_HANDLE_DATA* s) {
    if (s == nullptr) return -1;
    const int block = s->format.nBlockAlign;
    const std::int64_t bytes = static_cast<std::int64_t>(count) * block;
    if (bytes >= 0x10000000 || RingBuffer_Reserve(&s->queue, static_cast<int>(bytes)) != 0) return -1;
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
    return 0;
  });
}

int GetSoftSoundPlayerQueuedFrames(int handle) {
  return WithPlayer(handle, __LINE__, [](SOFTSOUND_HANDLE_DATA* s) { return s != nullptr ? s->queuedFrames : -1; });
}

int StartSoftSoundPlayer(int handle) {
  return WithPlayer(handle, __LINE__, [](SOFTSOUND_HANDLE_DATA* s) {
    if (s == nullptr || !s->ring.valid) return -1;
    if (s->started) return 0;
    s->started = 1;
    return Sound_Buffer_Play(&s->ring, 1);
  });
}

int StopSoftSoundPlayer(int handle) {
  return WithPlayer(handle, __LINE__, [](SOFTSOUND_HANDLE_DATA* s) {
    if (s == nullptr || !s->ring.valid) return -1;
    if (!s->started) return 0;
    s->started = 0;
    return Sound_Buffer_Stop(&s->ring, 0);
  });
}

}  // namespace ZeRad
