// Sound buffers: one playable piece of PCM. With a self-mixing output the buffer is plain
// memory the software mixer reads and this layer keeps the play state; with a native output
// every operation goes to the platform buffer through the output layer.
#include <cmath>
#include <cstring>

#include "library/core/memory.h"
#include "library/sound/sound_internal.h"

namespace ZeRad {

namespace {

// Keeps the play state of single sound buffers and turns volume, pan and 3D settings into the two
// factors held for the software mixer. Playing and positioning calls first refuse a buffer that is
// not valid, then take one of two paths by g_sound.selfMixing. On the self-mixing path, play and
// stop link the buffer into and out of the mixer's list, and lockSelfMix guards that list together
// with the play flag and positions. Samples live in reference-counted blocks, so a duplicate
// shares its source's data but has its own play state. Create must come first and Terminate last.
constexpr const char* kSoundBufferSource = "SoundBuffer";

std::uint8_t* AlignUp16(std::uint8_t* p) {
  // Adding 15 and clearing the low four bits rounds up to a multiple of 16: 0x1001 becomes 0x1010,
  // and 0x1010 stays as it is.
  return reinterpret_cast<std::uint8_t*>((reinterpret_cast<std::uintptr_t>(p) + 15) & ~static_cast<std::uintptr_t>(15));
}

// Derives the mixer's two factors from channel 0's volume and the pan.
void RefreshSelfMixFactors(SOUNDBUFFER* b) {
  // A buffer without 3D passes these two values straight to the factor formulas at the end; the 3D
  // branch replaces both.
  int v = b->volume[0];
  int p = b->pan;
  if (b->is3D) {
    // Both sides start from the first channel's level (the second is computed but, as in the
    // original rule, not used), shaped by the 3D pan and volume.
    double left = std::pow(10.0, b->volume[0] / 2000.0);
    // A negative pan3D scales down only the left side and a positive one only the right, so -0.25
    // leaves the left at 0.75 of its amplitude.
    if (b->pan3D < 0) left *= (1.0 + b->pan3D);
    double right = std::pow(10.0, b->volume[0] / 2000.0);
    if (b->pan3D > 0) right *= (1.0 - b->pan3D);
    // Turns an amplitude into a level from 0 (silent) to 10000 (full). An amplitude of 0.5 is
    // about -602 hundredths of a decibel and gives 9398. Zero and below skip the logarithm, which
    // has no finite value there.
    auto toLevel = [&](double linear) {
      linear *= b->volume3D;
      double db = linear <= 0.0 ? -10000.0 : 20.0 * std::log10(linear) * 100.0;
      if (db < -10000.0) db = -10000.0;
      if (db > 0.0) db = 0.0;
      return static_cast<int>(db) + 10000;
    };
    int l = toLevel(left);
    int r = toLevel(right);
    // The ordinary pan is applied on the level scale, not on the amplitude: a pan of 5000 takes a
    // left level of 10000 down to 5000.
    if (p >= 0) l = l * (10000 - p) / 10000;
    else r = r * (10000 + p) / 10000;
    // Folds the two side levels back into one volume and one pan. The louder side sets the volume
    // and the ratio of the two sets the pan: left 10000 and right 5000 give volume 0 and pan
    // -5000.
    if (l > r) {
      p = -10000 + 10000 * r / (l == 0 ? 1 : l);
      v = l - 10000;
    } else if (r > l) {
      p = 10000 - 10000 * l / (r == 0 ? 1 : r);
      v = r - 10000;
    } else {
      p = 0;
      v = l - 10000;
    }
  }
  // Volume is in hundredths of a decibel, so -2000 is -20 dB and gives a factor of 0.1. At -10000
  // and below the factor is exactly zero, where the formula would leave a small remainder.
  b->volumeFactor = v <= -10000 ? 0.0f : static_cast<float>(std::pow(10.0, v / 100.0 / 20.0));
  if (p <= -10000) b->panFactor = -1.0f;
  else if (p >= 10000) b->panFactor = 1.0f;
  else if (p == 0) b->panFactor = 0.0f;
  else {
    // The magnitude is the share taken away from the weaker side, with the sign naming the
    // direction: a pan of 2000 gives 1 - 0.1 = 0.9. The two extremes are pinned to exactly -1 and
    // 1 above.
    const float magnitude = static_cast<float>(1.0 - std::pow(10.0, -std::abs(p) / 100.0 / 20.0));
    b->panFactor = p < 0 ? -magnitude : magnitude;
  }
}

}  // namespace

// Places the header and its sample area in one allocation, so a single free returns everything.
// The caller receives the block holding one reference and gives it up through
// Sound_PcmBlock_Release.
SOUND_PCM_BLOCK* Sound_PcmBlock_Alloc(std::uint32_t bytes, int secondArea) {
  const std::uint64_t total = secondArea ? static_cast<std::uint64_t>(bytes) * 3 + 64 : static_cast<std::uint64_t>(bytes) + 32;
  const std::uint64_t withHead = total + sizeof(SOUND_PCM_BLOCK);
  // The sizes are added in 64 bits so that a request close to 4 GB is refused here; a 32-bit sum
  // would wrap to a small allocation.
  if (withHead > 0xFFFFFFF0u) return nullptr;
  auto* raw = static_cast<std::uint8_t*>(MemAlloc(static_cast<std::uint32_t>(withHead), kSoundBufferSource, __LINE__));
  if (raw == nullptr) return nullptr;
  auto* block = reinterpret_cast<SOUND_PCM_BLOCK*>(raw);
  std::uint8_t* start = raw + sizeof(SOUND_PCM_BLOCK);
  // Starting 16 bytes on and rounding up uses at most 31 bytes, which the 32 spare bytes of the
  // total cover.
  block->data = AlignUp16(start + 16);
  // The second area begins at the next 16-byte boundary after the first. With the total of three
  // times the size plus 64, at least twice the size remains for it.
  block->second = secondArea ? AlignUp16(block->data + bytes) : nullptr;
  block->bytes = bytes;
  block->refCount = 1;
  return block;
}

// Null passes through unchanged, which lets Sound_Buffer_Create notice a source that has no sample
// block.
SOUND_PCM_BLOCK* Sound_PcmBlock_Retain(SOUND_PCM_BLOCK* block) {
  if (block != nullptr) ++block->refCount;
  return block;
}

void Sound_PcmBlock_Release(SOUND_PCM_BLOCK* block) {
  if (block == nullptr) return;
  // Both sample areas lie inside this allocation, so their pointers die with the last reference.
  if (--block->refCount <= 0) MemFree(block);
}

// Builds a buffer either from a format and a byte count or as a copy of a source. The valid flag
// is set as the very last step, so play, lock and volume calls refuse a buffer whose creation
// stopped halfway.
int Sound_Buffer_Create(SOUNDBUFFER* b, std::uint32_t bytes, const WAVEFORMATEX* format, SOUNDBUFFER* source, int flag3D) {
  // The flag must be clear on entry. A buffer in use has to be terminated first, or its reference
  // to the sample block would be lost.
  if (b->valid) return -1;
  // Cleared before the output layer runs, so the failure path below releases only what that call
  // stored here.
  b->pcm = nullptr;
  b->is3D = flag3D;
  if (source == nullptr && format == nullptr) return -1;
  if (source == nullptr && (format->nBlockAlign == 0)) return -1;
  if (!g_sound.selfMixing) {
    if (Sound_Output_BufferCreate(b, bytes, format, source, flag3D) != 0) {
      Sound_PcmBlock_Release(b->pcm);
      b->pcm = nullptr;
      return -1;
    }
  } else {
    // A copy takes another reference to the source's samples and ignores the byte count, so a
    // write through one buffer is heard in both.
    b->pcm = source != nullptr ? Sound_PcmBlock_Retain(source->pcm) : Sound_PcmBlock_Alloc(bytes, 0);
    if (b->pcm == nullptr) return -1;
  }
  b->playing = 0;
  b->position = 0;
  b->compPosition = 0;
  b->fracPosition = 0.0;
  b->rateConversion = 0;
  b->loop = 0;
  b->panFactor = 0.0f;
  b->cycleState = 0;
  b->cycleTime = 0;
  b->clockStartValid = 0;
  b->startSample = 0;
  b->inSelfMixList = 0;
  b->startDelay = 0;
  b->volumeFactor = 1.0f;
  b->frequencySet = 0;
  if (source != nullptr) {
    b->pan = source->pan;
    std::memcpy(b->volume, source->volume, sizeof b->volume);
    b->frequency = source->frequency;
    b->length = source->length;
    b->format = source->format;
  } else {
    b->pan = 0;
    std::memset(b->volume, 0, sizeof b->volume);
    // A frequency of -1 stands for the format's own rate.
    b->frequency = -1;
    // Length is counted in frames: 176400 bytes with a 4-byte block are 44100 frames. A trailing
    // partial frame is not counted.
    b->length = static_cast<int>(bytes / format->nBlockAlign);
    b->format = *format;
  }
  // The neutral factors set above do not suit a volume or pan copied from a source, so they are
  // worked out again.
  if (g_sound.selfMixing) RefreshSelfMixFactors(b);
  if (flag3D) {
    // Marks the 3D state as pending, so the first Refresh3D does its work even without force.
    b->dirty3D = 1;
    if (!g_sound.selfMixing && Sound_Output_BufferInit3D(b, source, flag3D) != 0) return -1;
    if (source != nullptr) {
      std::memcpy(b->emitterPosition, source->emitterPosition, sizeof b->emitterPosition);
      std::memcpy(b->emitterFront, source->emitterFront, sizeof b->emitterFront);
      std::memcpy(b->emitterUp, source->emitterUp, sizeof b->emitterUp);
      std::memcpy(b->emitterVelocity, source->emitterVelocity, sizeof b->emitterVelocity);
      std::memcpy(b->emitterCone, source->emitterCone, sizeof b->emitterCone);
      b->radius = source->radius;
      b->innerRadius = source->innerRadius;
    } else {
      std::memset(b->emitterPosition, 0, sizeof b->emitterPosition);
      // With no source, the emitter sits at the origin facing +Z with +Y as up.
      b->emitterFront[0] = 0.0f;
      b->emitterFront[1] = 0.0f;
      b->emitterFront[2] = 1.0f;
      b->emitterUp[0] = 0.0f;
      b->emitterUp[1] = 1.0f;
      b->emitterUp[2] = 0.0f;
      std::memset(b->emitterVelocity, 0, sizeof b->emitterVelocity);
    }
  }
  b->valid = 1;
  return 0;
}

int Sound_Buffer_Duplicate(SOUNDBUFFER* b, SOUNDBUFFER* source, int flag3D) {
  return Sound_Buffer_Create(b, 0, nullptr, source, flag3D);
}

int Sound_Buffer_Terminate(SOUNDBUFFER* b) {
  if (!b->valid) return -1;
  // Stopping unlinks the buffer from the mixer's list before its samples may be freed; otherwise
  // the mixer could still reach them.
  if (b->playing) Sound_Buffer_Stop(b, 0);
  Sound_Output_BufferTerminate(b);
  Sound_PcmBlock_Release(b->pcm);
  b->pcm = nullptr;
  b->valid = 0;
  return 0;
}

int Sound_Buffer_Play(SOUNDBUFFER* b, int loop) {
  if (!b->valid) return -1;
  b->loop = loop;
  if (!g_sound.selfMixing) return Sound_Output_BufferPlay(b, loop);
  Lock_Enter(&g_sound.lockSelfMix, kSoundBufferSource, __LINE__);
  // A buffer already in the list is not linked twice. Playing it again updates the loop flag but
  // keeps its start sample.
  if (!b->inSelfMixList) {
    DataList_InsertAfter(g_sound.selfMixTail.prev, &b->selfMixNode, b);
    b->inSelfMixList = 1;
    const int outRate = g_sound.outputRate > 0 ? g_sound.outputRate : 44100;
    // Records where frame 0 of the buffer would lie on the mixer's clock, in the buffer's own
    // rate. With the clock at 96000, output at 48000 Hz, a 44100 Hz buffer and 1000 frames already
    // used, this is 88200 - 1000 = 87200. GetPosition subtracts it from the frames the device has
    // played.
    b->startSample = static_cast<std::int64_t>(static_cast<double>(g_sound.selfMixClock) * b->format.nSamplesPerSec / outRate) -
                     b->compPosition;
    b->clockStartValid = 1;
  }
  b->startDelay = 0;
  g_sound.startDelayAccumulator += g_sound.startDelayStep;
  b->playing = 1;
  Lock_Leave(&g_sound.lockSelfMix);
  return 0;
}

// On the self-mixing path the position is left alone, so a later Play resumes from there, and flag
// has no effect.
int Sound_Buffer_Stop(SOUNDBUFFER* b, int flag) {
  if (!b->valid) return -1;
  if (!g_sound.selfMixing) return Sound_Output_BufferStop(b, flag);
  Lock_Enter(&g_sound.lockSelfMix, kSoundBufferSource, __LINE__);
  if (b->inSelfMixList) {
    DataList_Remove(&b->selfMixNode);
    b->inSelfMixList = 0;
  }
  b->playing = 0;
  Lock_Leave(&g_sound.lockSelfMix);
  return 0;
}

// Answers -1 for an invalid buffer, so callers compare with 1 instead of testing for nonzero.
int Sound_Buffer_IsPlaying(SOUNDBUFFER* b) {
  if (!b->valid) return -1;
  if (!g_sound.selfMixing) return Sound_Output_BufferIsPlaying(b);
  // The mixer clears the flag on its own thread when the buffer ends.
  Lock_Enter(&g_sound.lockSelfMix, kSoundBufferSource, __LINE__);
  const int playing = b->playing;
  Lock_Leave(&g_sound.lockSelfMix);
  return playing;
}

int Sound_Buffer_GetPosition(SOUNDBUFFER* b, int* play, int* write) {
  if (!b->valid) return -1;
  if (!g_sound.selfMixing) {
    const int result = Sound_Output_BufferGetPosition(b, play, write);
    // A result of 2 means the output layer did not answer, and the position kept here is used
    // instead.
    if (result != 2) return result;
  }
  Lock_Enter(&g_sound.lockSelfMix, kSoundBufferSource, __LINE__);
  const int block = b->format.nBlockAlign;
  if (write != nullptr) *write = b->position * block;
  if (play != nullptr) {
    std::uint64_t devicePosition = 0;
    std::uint64_t deviceFrequency = 0;
    // The device clock gives a finer play position, but it fits only a playing buffer at its own
    // rate whose start sample still holds. SetFrequency and SetPosition each switch the estimate
    // off, and then the mixer's position is reported.
    if (g_sound.selfMixing && b->playing && b->clockStartValid && !b->frequencySet &&
        (b->frequency == -1 || b->frequency == static_cast<int>(b->format.nSamplesPerSec)) &&
        Sound_Output_GetTotalPlaySamples(&devicePosition, &deviceFrequency) == 0 && deviceFrequency != 0) {
      // The device's clock counts from the mixer's clock at its start; a restarted output's
      // clock begins at 0 again.
      const int outRate = g_sound.outputRate > 0 ? g_sound.outputRate : 44100;
      // The products are taken in 128 bits because a rate times a fast device counter can pass 64
      // bits. One second on the device at 44100 Hz gives 44100 frames, and a clock start of 24000
      // at 48000 Hz adds 22050.
      const std::int64_t played =
          static_cast<std::int64_t>(static_cast<unsigned __int128>(b->format.nSamplesPerSec) * devicePosition / deviceFrequency) +
          static_cast<std::int64_t>(static_cast<unsigned __int128>(g_sound.deviceClockStart) * b->format.nSamplesPerSec / outRate);
      std::int64_t position;
      if (played < b->startSample) {
        position = 0;
      } else {
        const std::int64_t d = played - b->startSample;
        // Past the end, a looping buffer wraps and a one-shot stays at its length: with 1000
        // frames and d = 2300 the results are 300 and 1000.
        if (d < b->length) position = d;
        else if (b->loop && b->length > 0) position = d % b->length;
        else position = b->length;
      }
      *play = static_cast<int>(position * block);
    } else {
      *play = b->position * block;
    }
  }
  Lock_Leave(&g_sound.lockSelfMix);
  return 0;
}

int Sound_Buffer_SetPosition(SOUNDBUFFER* b, int position) {
  if (!b->valid) return -1;
  const int block = b->format.nBlockAlign;
  // The position is in bytes and is rounded down to a frame. With 100 frames of 4 bytes, 399
  // selects frame 99 and 400 is refused.
  if (block == 0 || position < 0 || position / block >= b->length) return -1;
  if (!g_sound.selfMixing) return Sound_Output_BufferSetPosition(b, position);
  Lock_Enter(&g_sound.lockSelfMix, kSoundBufferSource, __LINE__);
  b->position = position / block;
  b->compPosition = b->position;
  b->fracPosition = b->position;
  if (b->frequency == -1 || b->frequency == static_cast<int>(b->format.nSamplesPerSec)) b->rateConversion = 0;
  // The start sample no longer matches the new place. Play sets it again only when the buffer
  // re-enters the list.
  b->clockStartValid = 0;
  Lock_Leave(&g_sound.lockSelfMix);
  return 0;
}

int Sound_Buffer_GetFrequency(SOUNDBUFFER* b, int* hz) {
  if (!b->valid) return -1;
  if (!g_sound.selfMixing) {
    const int result = Sound_Output_BufferGetFrequency(b, hz);
    if (result != 2) return result;
  }
  if (hz != nullptr) *hz = b->frequency > 0 ? b->frequency : static_cast<int>(b->format.nSamplesPerSec);
  return 0;
}

int Sound_Buffer_SetFrequency(SOUNDBUFFER* b, int hz) {
  if (!b->valid) return -1;
  // Zero asks for the format's own rate again.
  b->frequency = hz == 0 ? -1 : hz;
  if (b->frequency > 0 && b->frequency != static_cast<int>(b->format.nSamplesPerSec)) {
    b->rateConversion = 1;
    b->fracPosition = b->compPosition;
  } else if (std::fabs(b->fracPosition - b->compPosition) < 0.0001) {
    // Back at the original rate, conversion ends only when the fractional position rests on a
    // whole frame; otherwise it stays on.
    b->rateConversion = 0;
  }
  b->frequencySet = 1;
  if (!g_sound.selfMixing) return Sound_Output_BufferSetFrequency(b, hz);
  return 0;
}

int Sound_Buffer_SetPan(SOUNDBUFFER* b, int pan) {
  if (!b->valid) return -1;
  if (pan > 10000) pan = 10000;
  if (pan < -10000) pan = -10000;
  b->pan = pan;
  return Sound_Buffer_RefreshVolume(b);
}

int Sound_Buffer_GetPan(SOUNDBUFFER* b, int* pan) {
  if (!b->valid) return -1;
  if (pan != nullptr) *pan = b->pan;
  return 0;
}

// Takes channels 0 to 7. Under self-mixing the factors come from channel 0 alone, so another
// channel's value is stored without changing them.
int Sound_Buffer_SetVolume(SOUNDBUFFER* b, int channel, int volume) {
  if (!b->valid || channel < 0 || channel > 7) return -1;
  b->volume[channel] = volume;
  return Sound_Buffer_RefreshVolume(b);
}

int Sound_Buffer_GetVolume(SOUNDBUFFER* b, int channel, int* volume) {
  if (!b->valid || channel < 0 || channel > 7) return -1;
  if (volume != nullptr) *volume = b->volume[channel];
  return 0;
}

int Sound_Buffer_SetVolumeAll(SOUNDBUFFER* b, int volume) {
  if (!b->valid) return -1;
  for (int& v : b->volume) v = volume;
  return Sound_Buffer_RefreshVolume(b);
}

int Sound_Buffer_RefreshVolume(SOUNDBUFFER* b) {
  if (!b->valid) return -1;
  if (!g_sound.selfMixing) return Sound_Output_BufferRefreshVolume(b);
  RefreshSelfMixFactors(b);
  return 0;
}

int Sound_Buffer_Lock(SOUNDBUFFER* b, int offset, int bytes, void** first, int* firstBytes, void** second, int* secondBytes) {
  if (!b->valid) return -1;
  if (!g_sound.selfMixing) {
    const int result = Sound_Output_BufferLock(b, offset, bytes, first, firstBytes, second, secondBytes);
    if (result != 2) return result;
  }
  const int block = b->format.nBlockAlign;
  if (b->pcm == nullptr || block == 0 || offset < 0 || bytes < 0) return -1;
  std::uint8_t* data = b->pcm->data;
  // A range that passes the end is split in two. With 100 frames of 4 bytes, offset 360 and 80
  // bytes, the first part is the last 40 bytes and the second is 40 bytes from the start.
  if (offset / block + bytes / block > b->length) {
    *first = data + offset;
    *firstBytes = block * (b->length - offset / block);
    *second = data;
    *secondBytes = (bytes / block + offset / block - b->length) * block;
    // The wrapped part never runs past the data: a request longer than the buffer is cut.
    if (*secondBytes > b->length * block) *secondBytes = b->length * block;
  } else {
    *first = data + offset;
    *firstBytes = bytes;
    *second = nullptr;
    *secondBytes = 0;
  }
  return 0;
}

int Sound_Buffer_Unlock(SOUNDBUFFER* b, void* first, int firstBytes, void* second, int secondBytes) {
  if (!b->valid) return -1;
  if (!g_sound.selfMixing) return Sound_Output_BufferUnlock(b, first, firstBytes, second, secondBytes);
  // Lock handed out plain memory here, so there is nothing to give back.
  return 0;
}

namespace {
// Each axis is compared by itself. Callers keep the old value when this holds, so a slow drift
// adds up against it and passes once it reaches 0.001.
bool Near3(const float* a, const float* b) {
  for (int i = 0; i < 3; ++i) {
    if (std::fabs(a[i] - b[i]) >= 0.001f) return false;
  }
  return true;
}
}  // namespace

int Sound_Buffer_Set3DPosition(SOUNDBUFFER* b, const float* position) {
  if (!b->is3D) return -1;
  if (Near3(b->emitterPosition, position)) return 0;
  std::memcpy(b->emitterPosition, position, sizeof b->emitterPosition);
  if (!g_sound.selfMixing && Sound_Output_BufferSet3DPosition(b, position) != 0) return -1;
  b->dirty3D = 1;
  // A buffer that is not playing skips the recalculation, and dirty3D keeps it pending for a later
  // Refresh3D.
  if (b->valid && Sound_Buffer_IsPlaying(b) != 1) return 0;
  return Sound_Buffer_Refresh3D(b, 0);
}

int Sound_Buffer_Set3DVelocity(SOUNDBUFFER* b, const float* velocity) {
  if (!b->is3D) return -1;
  if (Near3(b->emitterVelocity, velocity)) return 0;
  std::memcpy(b->emitterVelocity, velocity, sizeof b->emitterVelocity);
  if (!g_sound.selfMixing && Sound_Output_BufferSet3DVelocity(b, velocity) != 0) return -1;
  b->dirty3D = 1;
  // As with the position, a silent buffer only stays marked until it is refreshed.
  if (b->valid && Sound_Buffer_IsPlaying(b) != 1) return 0;
  return Sound_Buffer_Refresh3D(b, 0);
}

int Sound_Buffer_Set3DRadius(SOUNDBUFFER* b, float radius) {
  if (!b->is3D) return -1;
  // Changes below 0.001 are dropped before anything is stored or marked.
  if (std::fabs(b->radius - radius) < 0.001f) return 0;
  b->radius = radius;
  if (!g_sound.selfMixing && Sound_Output_BufferSet3DRadius(b, radius) != 0) return -1;
  b->dirty3D = 1;
  if (b->valid && Sound_Buffer_IsPlaying(b) != 1) return 0;
  return Sound_Buffer_Refresh3D(b, 0);
}

int Sound_Buffer_Refresh3D(SOUNDBUFFER* b, int force) {
  if (!b->is3D || !b->valid) return -1;
  if (!force && !b->dirty3D) return 0;
  Sound_Output_BufferRefresh3D(b);
  b->dirty3D = 0;
  // The factors come last, so they use the pan3D and volume3D that stand after the output layer's
  // refresh.
  if (g_sound.selfMixing) RefreshSelfMixFactors(b);
  return 0;
}

}  // namespace ZeRad
