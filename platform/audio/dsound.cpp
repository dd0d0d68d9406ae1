// The DirectSound stand-in (see dsound.h).
#include "platform/audio/dsound.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <mutex>
#include <vector>

#include "platform/audio/audio_device.h"

namespace ZeRad {

namespace {

// Mixes 8-bit and 16-bit PCM buffers in software into the one output device. A secondary buffer
// joins a shared list when built and leaves it when destroyed; the device calls RenderDevice,
// which lets the playing buffers add their frames to a float stereo block and then converts that
// block to the device format. The mixer's mutex guards the list and the play positions between the
// callers and the device thread. Initialize has to come before buffers can be created: the first
// DirectSound to do so opens the device, and the last one destroyed closes it.
class SoundBuffer;

// Everything the device thread reads: the list of secondary buffers and their state.
struct MixerState {
  std::mutex mutex;
  std::vector<SoundBuffer*> buffers;
  // Counts initialised DirectSound objects: the device opens on the way from 0 to 1 and closes on
  // the way back to 0.
  int deviceUsers = 0;
};
MixerState& Mixer() {
  static MixerState state;
  return state;
}

class SoundBuffer final : public IDirectSoundBuffer {
 public:
  SoundBuffer(bool primary, DWORD bytes, const WAVEFORMATEX* format) : primary_(primary) {
    if (format != nullptr) format_ = *format;
    // Fills the data with silence: 8-bit PCM is unsigned around 0x80, which MixInto turns into
    // 0.0, while 16-bit samples are signed around 0.
    data_.assign(bytes, format_.wBitsPerSample == 8 ? 0x80 : 0);
    frequency_ = format_.nSamplesPerSec;
    // A primary buffer holds no samples and stays off the list, so it is never mixed.
    if (!primary_) {
      std::lock_guard lock(Mixer().mutex);
      Mixer().buffers.push_back(this);
    }
  }
  ~SoundBuffer() override {
    if (!primary_) {
      // Taking the lock waits for a mix in progress, so the device thread does not meet a buffer
      // that is going away.
      std::lock_guard lock(Mixer().mutex);
      auto& list = Mixer().buffers;
      list.erase(std::remove(list.begin(), list.end(), this), list.end());
    }
  }
  HRESULT QueryInterface(REFIID, void** object) override {
    if (object != nullptr) *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++refs_; }
  ULONG Release() override {
    const ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }
  HRESULT GetCurrentPosition(DWORD* play, DWORD* write) override {
    std::lock_guard lock(Mixer().mutex);
    if (primary_) {
      if (play != nullptr) *play = 0;
      if (write != nullptr) *write = 0;
      return S_OK;
    }
    const DWORD block = std::max<DWORD>(format_.nBlockAlign, 1);
    const DWORD frames = static_cast<DWORD>(data_.size() / block);
    const DWORD at = static_cast<DWORD>(position_) * block;
    if (play != nullptr) *play = at;
    if (write != nullptr) {
      // The device takes a callback's worth at a time: data closer than that is already gone.
      const AUDIO_DEVICE_FORMAT device = AudioDevice_GetFormat();
      // Converts the callback size to frames of this buffer: 1024 device frames at 44100 Hz are
      // 512 frames at 22050 Hz. At frame 100 with 4-byte frames the play cursor is then 400 and
      // the write cursor 2448, or wrapped round in a shorter buffer.
      const double ahead = static_cast<double>(AudioDevice_GetCallbackFrames()) * frequency_ / std::max(device.rate, 1);
      const DWORD lead = frames == 0 ? 0 : static_cast<DWORD>(ahead) % frames;
      *write = frames == 0 ? 0 : ((static_cast<DWORD>(position_) + lead) % frames) * block;
    }
    return S_OK;
  }
  HRESULT GetFrequency(DWORD* frequency) override {
    if (frequency == nullptr) return DSERR_INVALIDPARAM;
    *frequency = frequency_;
    return S_OK;
  }
  HRESULT GetStatus(DWORD* status) override {
    if (status == nullptr) return DSERR_INVALIDPARAM;
    std::lock_guard lock(Mixer().mutex);
    *status = (playing_ ? DSBSTATUS_PLAYING : 0) | (playing_ && looping_ ? DSBSTATUS_LOOPING : 0);
    return S_OK;
  }
  HRESULT Lock(DWORD offset, DWORD bytes, void** first, DWORD* firstBytes, void** second, DWORD* secondBytes,
               DWORD flags) override {
    if (first == nullptr || firstBytes == nullptr || primary_) return DSERR_INVALIDPARAM;
    const DWORD size = static_cast<DWORD>(data_.size());
    if ((flags & DSBLOCK_ENTIREBUFFER) != 0) {
      offset = 0;
      bytes = size;
    }
    if (offset >= size || bytes > size || bytes == 0) return DSERR_INVALIDPARAM;
    // A region may run past the end and go on at the start: in 1000 bytes, offset 900 with 300
    // wanted gives a first part of 100 bytes and a second of 200 from the beginning.
    const DWORD part = std::min(bytes, size - offset);
    *first = data_.data() + offset;
    *firstBytes = part;
    if (second != nullptr) *second = bytes > part ? data_.data() : nullptr;
    if (secondBytes != nullptr) *secondBytes = bytes - part;
    if (second == nullptr && bytes > part) return DSERR_INVALIDPARAM;
    return S_OK;
  }
  // Starts from position_ without rewinding, so Play after Stop resumes where the sound left off.
  HRESULT Play(DWORD, DWORD, DWORD flags) override {
    std::lock_guard lock(Mixer().mutex);
    playing_ = true;
    looping_ = (flags & DSBPLAY_LOOPING) != 0;
    return S_OK;
  }
  HRESULT SetCurrentPosition(DWORD position) override {
    std::lock_guard lock(Mixer().mutex);
    const DWORD block = std::max<DWORD>(format_.nBlockAlign, 1);
    if (position >= data_.size() && !data_.empty()) return DSERR_INVALIDPARAM;
    // Positions are kept in frames, so a byte offset inside a frame rounds down: 10 with 4-byte
    // frames gives frame 2.
    position_ = position / block;
    fraction_ = 0.0;
    return S_OK;
  }
  HRESULT SetFormat(const WAVEFORMATEX* format) override {
    if (format == nullptr) return DSERR_INVALIDPARAM;
    if (!primary_) return DSERR_INVALIDCALL;
    format_ = *format;
    return S_OK;
  }
  HRESULT SetVolume(LONG volume) override {
    if (volume > 0 || volume < -10000) return DSERR_INVALIDPARAM;
    volume_ = volume;
    return S_OK;
  }
  HRESULT SetPan(LONG pan) override {
    if (pan > 10000 || pan < -10000) return DSERR_INVALIDPARAM;
    pan_ = pan;
    return S_OK;
  }
  HRESULT SetFrequency(DWORD frequency) override {
    // 0 goes back to the rate in the buffer's format. MixInto works out its step on each call, so
    // a change is heard from the next callback.
    if (frequency == 0) frequency = format_.nSamplesPerSec;
    if (frequency < DSBFREQUENCY_MIN || frequency > DSBFREQUENCY_MAX) return DSERR_INVALIDPARAM;
    std::lock_guard lock(Mixer().mutex);
    frequency_ = frequency;
    return S_OK;
  }
  HRESULT Stop() override {
    std::lock_guard lock(Mixer().mutex);
    playing_ = false;
    return S_OK;
  }
  // Lock hands out pointers into data_ itself, so there is nothing to copy back.
  HRESULT Unlock(void*, DWORD, void*, DWORD) override { return S_OK; }

  // Adds this buffer into frames device frames of float stereo (called with the mixer lock).
  void MixInto(float* out, int frames, int deviceRate) {
    if (!playing_ || data_.empty()) return;
    const int channels = format_.nChannels;
    const int bytesPerSample = format_.wBitsPerSample / 8;
    const DWORD block = format_.nBlockAlign;
    if (block == 0 || (bytesPerSample != 1 && bytesPerSample != 2) || channels < 1) return;
    const std::int64_t length = static_cast<std::int64_t>(data_.size() / block);
    const float left = DirectSound_SideGain(volume_, pan_, 0);
    const float right = DirectSound_SideGain(volume_, pan_, 1);
    // Source frames to advance per device frame, with no interpolation: a 22050 Hz buffer on a
    // 44100 Hz device steps by 0.5 and uses each frame twice.
    const double step = static_cast<double>(frequency_) / deviceRate;
    for (int i = 0; i < frames; ++i) {
      const std::uint8_t* frame = data_.data() + position_ * block;
      float a;
      float b;
      if (bytesPerSample == 2) {
        std::int16_t s0;
        std::memcpy(&s0, frame, 2);
        // A mono sample goes to both sides; channels past the second are not read.
        std::int16_t s1 = s0;
        if (channels > 1) std::memcpy(&s1, frame + 2, 2);
        a = s0 / 32768.0f;
        b = s1 / 32768.0f;
      } else {
        a = (frame[0] - 128) / 128.0f;
        b = channels > 1 ? (frame[1] - 128) / 128.0f : a;
      }
      // Added rather than stored, because other buffers may have written here already. The sum may
      // pass 1.0; RenderDevice clamps it once all buffers are in.
      out[2 * i] += a * left;
      out[2 * i + 1] += b * right;
      fraction_ += step;
      // Moves whole frames from fraction_ into position_. The rest is kept between callbacks, so
      // resampling runs on without a jump at block edges.
      while (fraction_ >= 1.0) {
        fraction_ -= 1.0;
        if (++position_ >= length) {
          position_ = 0;
          // A one-shot buffer rewinds and stops here, leaving the rest of the block to the others;
          // a looping one carries on with its remaining fraction.
          if (!looping_) {
            playing_ = false;
            fraction_ = 0.0;
            return;
          }
        }
      }
    }
  }

 private:
  std::atomic<ULONG> refs_{1};
  bool primary_;
  WAVEFORMATEX format_{WAVE_FORMAT_PCM, 2, 44100, 176400, 4, 16, 0};
  std::vector<std::uint8_t> data_;
  std::int64_t position_ = 0;
  double fraction_ = 0.0;
  DWORD frequency_ = 44100;
  LONG volume_ = 0;
  LONG pan_ = 0;
  bool playing_ = false;
  bool looping_ = false;
};

void RenderDevice(void*, std::uint8_t* out, int frames) {
  const AUDIO_DEVICE_FORMAT device = AudioDevice_GetFormat();
  std::vector<float> mix(static_cast<size_t>(frames) * 2, 0.0f);
  {
    std::lock_guard lock(Mixer().mutex);
    for (SoundBuffer* buffer : Mixer().buffers) buffer->MixInto(mix.data(), frames, device.rate);
  }
  for (int i = 0; i < frames; ++i) {
    for (int c = 0; c < device.channels; ++c) {
      const float v = std::clamp(mix[2 * i + std::min(c, 1)], -1.0f, 1.0f);
      const size_t at = static_cast<size_t>(i) * device.channels + c;
      if (device.isFloat) {
        std::memcpy(out + at * 4, &v, 4);
      } else if (device.bits == 16) {
        // 0.5 becomes 16384, while 1.0 would give 32768, one more than 16 bits can hold, and is
        // kept at 32767.
        const std::int16_t s = static_cast<std::int16_t>(std::clamp(std::lrint(v * 32768.0f), -32768L, 32767L));
        std::memcpy(out + at * 2, &s, 2);
      } else {
        // Other sample sizes get silence, so the device is not left with unwritten bytes.
        std::memset(out + at * (device.bits / 8), 0, static_cast<size_t>(device.bits / 8));
      }
    }
  }
}

class DirectSound final : public IDirectSound {
 public:
  ~DirectSound() override {
    if (deviceOpened_) {
      std::lock_guard lock(Mixer().mutex);
      --Mixer().deviceUsers;
    }
    // Closes with the mixer lock released, because a render callback under way needs that lock to
    // finish.
    if (deviceOpened_ && Mixer().deviceUsers == 0) AudioDevice_Close();
  }
  HRESULT QueryInterface(REFIID iid, void** object) override {
    if (object == nullptr) return E_POINTER;
    if (IsEqualGUID(iid, IID_IUnknown) || IsEqualGUID(iid, IID_IDirectSound)) {
      AddRef();
      *object = static_cast<IDirectSound*>(this);
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++refs_; }
  ULONG Release() override {
    const ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }
  HRESULT CreateSoundBuffer(const DSBUFFERDESC* desc, IDirectSoundBuffer** buffer, IUnknown*) override {
    if (desc == nullptr || buffer == nullptr) return DSERR_INVALIDPARAM;
    *buffer = nullptr;
    if (!initialised_) return DSERR_UNINITIALIZED;
    if ((desc->dwFlags & DSBCAPS_PRIMARYBUFFER) != 0) {
      *buffer = new SoundBuffer(true, 0, nullptr);
      return S_OK;
    }
    const WAVEFORMATEX* f = desc->lpwfxFormat;
    // nBlockAlign has to equal the real frame size, such as 4 for 16-bit stereo, because MixInto
    // steps through the data by it.
    if (f == nullptr || f->wFormatTag != WAVE_FORMAT_PCM || (f->wBitsPerSample != 8 && f->wBitsPerSample != 16) ||
        f->nChannels < 1 || f->nBlockAlign != f->nChannels * f->wBitsPerSample / 8 || f->nSamplesPerSec < DSBFREQUENCY_MIN ||
        f->nSamplesPerSec > DSBFREQUENCY_MAX) {
      return DSERR_BADFORMAT;
    }
    // Four bytes hold one 16-bit stereo frame, the most MixInto reads at a time.
    if (desc->dwBufferBytes < 4 || desc->dwBufferBytes > 0x0FFFFFFF) return DSERR_INVALIDPARAM;
    *buffer = new SoundBuffer(false, desc->dwBufferBytes, f);
    return S_OK;
  }
  HRESULT GetCaps(DSCAPS* caps) override {
    if (caps == nullptr) return DSERR_INVALIDPARAM;
    if (!initialised_) return DSERR_UNINITIALIZED;
    const DWORD size = caps->dwSize;
    std::memset(caps, 0, sizeof *caps);
    caps->dwSize = size;
    caps->dwFlags = DSCAPS_PRIMARYMONO | DSCAPS_PRIMARYSTEREO | DSCAPS_PRIMARY8BIT | DSCAPS_PRIMARY16BIT |
                    DSCAPS_SECONDARYMONO | DSCAPS_SECONDARYSTEREO | DSCAPS_SECONDARY8BIT | DSCAPS_SECONDARY16BIT;
    caps->dwMinSecondarySampleRate = DSBFREQUENCY_MIN;
    caps->dwMaxSecondarySampleRate = DSBFREQUENCY_MAX;
    caps->dwPrimaryBuffers = 1;
    return S_OK;
  }
  HRESULT SetCooperativeLevel(HWND, DWORD) override { return initialised_ ? S_OK : DSERR_UNINITIALIZED; }
  HRESULT Initialize(LPCGUID) override {
    if (initialised_) return DSERR_ALREADYINITIALIZED;
    std::lock_guard lock(Mixer().mutex);
    // A device that is open without DirectSound users belongs to another renderer, and it takes
    // only one.
    if (Mixer().deviceUsers == 0 && AudioDevice_IsOpen()) return DSERR_NODRIVER;
    if (Mixer().deviceUsers == 0 && AudioDevice_Open(&RenderDevice, nullptr) != 0) return DSERR_NODRIVER;
    // Counted only after the open succeeded, so a failed Initialize leaves nothing for the
    // destructor to undo and can be tried again.
    ++Mixer().deviceUsers;
    deviceOpened_ = true;
    initialised_ = true;
    return S_OK;
  }

 private:
  std::atomic<ULONG> refs_{1};
  bool initialised_ = false;
  bool deviceOpened_ = false;
};

}  // namespace

// Levels are hundredths of a decibel, and pan only lowers the far side. With volume -600 and pan
// 1000 the left side falls to -1600, a gain of about 0.16, while the right stays at -600, about
// 0.50. At -10000 or below a side is silent.
float DirectSound_SideGain(LONG volume, LONG pan, int side) {
  if (volume <= -10000) return 0.0f;
  LONG level = volume;
  if (side == 0 && pan > 0) level -= pan;
  if (side == 1 && pan < 0) level += pan;
  if (level <= -10000) return 0.0f;
  return static_cast<float>(std::pow(10.0, level / 2000.0));
}

HRESULT DirectSound_CreateObject(REFIID iid, void** object) {
  if (object == nullptr) return E_POINTER;
  auto* sound = new DirectSound();
  const HRESULT result = sound->QueryInterface(iid, object);
  // Drops the creation reference: the caller's from QueryInterface remains, or the object is
  // destroyed if the interface was refused.
  sound->Release();
  return result;
}

}  // namespace ZeRad

HRESULT DirectSoundEnumerateW(LPDSENUMCALLBACKW callback, void* context) {
  if (callback == nullptr) return DSERR_INVALIDPARAM;
  // A callback that returns 0 ends the listing early, which still counts as success.
  if (callback(nullptr, u"Primary Sound Driver", u"", context) == 0) return S_OK;
  callback(nullptr, u"Default Output", u"plavo-audio", context);
  return S_OK;
}
