// The WASAPI stand-in (see wasapi.h).
#include "platform/audio/wasapi.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include "platform/audio/audio_device.h"
#include "platform/win32/kernel32.h"

namespace ZeRad {

namespace {

// Audio written by a client passes through a staging buffer and a ring of frames to the device
// callback. Wasapi_CreateEnumerator starts the chain: the enumerator gives a device, the device
// activates an AudioClient, and after Initialize, GetService hands out the render client and the
// clock, which both work on that AudioClient's state. GetBuffer and ReleaseBuffer fill the ring,
// Start opens the output device, and Render then empties the ring and counts what it took. One
// mutex guards the ring positions between the two sides. Device-change notices take a separate
// path, through one registered client with its own mutex.
std::atomic<int> g_formatCheckAcceptsAll{0};

// The COM side of the small objects below: a shared reference count, and a QueryInterface that
// answers IUnknown and the interface's own id, or nothing for the objects that are only handed
// out (kId null).
template <class Interface, const GUID* kId = nullptr>
class ComObject : public Interface {
 public:
  HRESULT QueryInterface(REFIID iid, void** object) override {
    // The choice is made at compile time, because *kId in the other branch cannot be used when kId
    // is null. Objects of this first kind refuse even IUnknown.
    if constexpr (kId == nullptr) {
      if (object != nullptr) *object = nullptr;
      return E_NOINTERFACE;
    } else {
      if (object == nullptr) return E_POINTER;
      if (IsEqualGUID(iid, IID_IUnknown) || IsEqualGUID(iid, *kId)) {
        // The caller receives a reference of its own here and has to release it.
        AddRef();
        *object = static_cast<Interface*>(this);
        return S_OK;
      }
      *object = nullptr;
      return E_NOINTERFACE;
    }
  }
  ULONG AddRef() override { return ++refs_; }
  ULONG Release() override {
    // The decremented value is kept in a local because refs_ is gone once the object has deleted
    // itself.
    const ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }

 private:
  // Starts at 1, so new already gives its caller one reference and the factories below hand the
  // pointer out without an AddRef.
  std::atomic<ULONG> refs_{1};
};

constexpr REFERENCE_TIME kDefaultPeriod = 100000;  // 10 ms
constexpr REFERENCE_TIME kMinimumPeriod = 30000;   // 3 ms

// Builds the format from the device's current settings at each call, so nothing is cached. With 2
// channels of 16 bits at 44100 Hz, a frame is 2 * 16 / 8 = 4 bytes and a second is 176400 bytes.
WAVEFORMATEXTENSIBLE DeviceMixFormat() {
  const AUDIO_DEVICE_FORMAT f = AudioDevice_GetFormat();
  WAVEFORMATEXTENSIBLE x{};
  x.Format.wFormatTag = WAVE_FORMAT_EXTENSIBLE;
  x.Format.nChannels = static_cast<WORD>(f.channels);
  x.Format.nSamplesPerSec = static_cast<DWORD>(f.rate);
  x.Format.wBitsPerSample = static_cast<WORD>(f.bits);
  x.Format.nBlockAlign = static_cast<WORD>(f.channels * f.bits / 8);
  x.Format.nAvgBytesPerSec = x.Format.nBlockAlign * x.Format.nSamplesPerSec;
  // The bytes that follow the WAVEFORMATEX part: 2 for the valid bits, 4 for the channel mask and
  // 16 for the sub-format GUID.
  x.Format.cbSize = 22;
  x.Samples.wValidBitsPerSample = static_cast<WORD>(f.validBits);
  // Mono goes to the front centre speaker (4); otherwise the mask names front left and front right
  // (1 + 2).
  x.dwChannelMask = f.channels == 1 ? 4 : 3;
  x.SubFormat = f.isFloat ? KSDATAFORMAT_SUBTYPE_IEEE_FLOAT : KSDATAFORMAT_SUBTYPE_PCM;
  return x;
}

// Accepts the device's format in either spelling, extensible or with a plain PCM or float tag. No
// conversion happens between the ring and the device, so channels, rate, sample size and frame
// size must all agree.
bool SameAsDevice(const WAVEFORMATEX* format) {
  if (format == nullptr) return false;
  const WAVEFORMATEXTENSIBLE mix = DeviceMixFormat();
  if (format->nChannels != mix.Format.nChannels || format->nSamplesPerSec != mix.Format.nSamplesPerSec ||
      format->wBitsPerSample != mix.Format.wBitsPerSample || format->nBlockAlign != mix.Format.nBlockAlign) {
    return false;
  }
  const bool isFloat = IsEqualGUID(mix.SubFormat, KSDATAFORMAT_SUBTYPE_IEEE_FLOAT);
  if (format->wFormatTag == WAVE_FORMAT_EXTENSIBLE) {
    // The tag has to be checked before this cast, since a plain WAVEFORMATEX has no sub-format or
    // valid-bits field to read.
    const auto* x = reinterpret_cast<const WAVEFORMATEXTENSIBLE*>(format);
    return IsEqualGUID(x->SubFormat, mix.SubFormat) && x->Samples.wValidBitsPerSample == mix.Samples.wValidBitsPerSample;
  }
  return format->wFormatTag == (isFloat ? WAVE_FORMAT_IEEE_FLOAT : WAVE_FORMAT_PCM);
}

class AudioClient;

class RenderClient final : public ComObject<IAudioRenderClient> {
 public:
  explicit RenderClient(AudioClient* client);
  ~RenderClient() override;
  HRESULT GetBuffer(UINT32 frames, BYTE** data) override;
  HRESULT ReleaseBuffer(UINT32 frames, DWORD flags) override;

 private:
  // Holds a counted reference, so the ring outlives this object even if the caller releases the
  // audio client first. The audio client keeps no pointer back, which avoids a cycle.
  AudioClient* client_;
};

class AudioClock final : public ComObject<IAudioClock> {
 public:
  explicit AudioClock(AudioClient* client);
  ~AudioClock() override;
  HRESULT GetFrequency(UINT64* frequency) override;
  HRESULT GetPosition(UINT64* position, UINT64* qpc) override;

 private:
  AudioClient* client_;
};

// The audio client: a ring of device frames that the render client fills and the device
// callback drains; the device is opened at Start and closed with the last reference.
class AudioClient final : public ComObject<IAudioClient, &IID_IAudioClient> {
 public:
  ~AudioClient() override {
    // Render gets this object as a raw pointer, so the device is closed before the mutex and the
    // ring are destroyed.
    if (deviceOpen_) AudioDevice_Close();
  }

  // Checks the request, then sizes the ring and the staging buffer. A refused call leaves
  // initialised_ false and can be tried again with other arguments; a successful one cannot be
  // repeated on the same object.
  HRESULT Initialize(AUDCLNT_SHAREMODE mode, DWORD flags, REFERENCE_TIME duration, REFERENCE_TIME periodicity,
                     const WAVEFORMATEX* format, LPCGUID) override {
    std::lock_guard lock(mutex_);
    if (initialised_) return AUDCLNT_E_ALREADY_INITIALIZED;
    if (format == nullptr) return E_POINTER;
    if (!SameAsDevice(format)) return AUDCLNT_E_UNSUPPORTED_FORMAT;
    if (mode == AUDCLNT_SHAREMODE_EXCLUSIVE && periodicity != duration) return E_INVALIDARG;
    const AUDIO_DEVICE_FORMAT f = AudioDevice_GetFormat();
    frameBytes_ = f.channels * f.bits / 8;
    rate_ = f.rate;
    // Durations are in units of 100 ns. Anything under 3 ms, zero included, becomes 10 ms.
    REFERENCE_TIME wanted = duration < kMinimumPeriod ? kDefaultPeriod : duration;
    // At 44100 Hz the 10 ms default gives 100000 * 44100 / 10000000 = 441 frames, with any
    // fraction dropped.
    UINT32 frames = static_cast<UINT32>(wanted * rate_ / 10000000);
    const UINT32 callback = static_cast<UINT32>(AudioDevice_GetCallbackFrames());
    // With 441 frames wanted and a device callback of 512, shared mode gets max(441, 2048) = 2048
    // frames for buffer and ring alike. Exclusive mode gets a buffer of 512 and a ring of 1024.
    if (mode == AUDCLNT_SHAREMODE_SHARED) {
      // The shared engine keeps several device callbacks' worth, as a real mixer does.
      frames = std::max<UINT32>(frames, callback * 4);
      ringFrames_ = frames;
    } else {
      // Exclusive mode hands out one period per event; the device holds a second one.
      frames = std::max<UINT32>(frames, callback);
      ringFrames_ = frames * 2;
    }
    // The size reported to the client and the most that one GetBuffer may ask for. In exclusive
    // mode it is half the ring.
    bufferFrames_ = std::max<UINT32>(frames, 1);
    ring_.assign(static_cast<size_t>(ringFrames_) * frameBytes_, 0);
    // The staging buffer holds one full client buffer, which lets the client write a contiguous
    // block even where its frames will wrap round the end of the ring.
    staging_.assign(static_cast<size_t>(bufferFrames_) * frameBytes_, 0);
    eventDriven_ = (flags & AUDCLNT_STREAMFLAGS_EVENTCALLBACK) != 0;
    initialised_ = true;
    return S_OK;
  }
  HRESULT GetBufferSize(UINT32* frames) override {
    if (frames == nullptr) return E_POINTER;
    if (!initialised_) return AUDCLNT_E_NOT_INITIALIZED;
    *frames = bufferFrames_;
    return S_OK;
  }
  // Reports frames queued but not yet taken by the device. Render can lower the figure right after
  // the lock is left, so the room a client works out from it can only grow until it writes again.
  HRESULT GetCurrentPadding(UINT32* frames) override {
    if (frames == nullptr) return E_POINTER;
    if (!initialised_) return AUDCLNT_E_NOT_INITIALIZED;
    std::lock_guard lock(mutex_);
    *frames = filled_;
    return S_OK;
  }
  // Sets closest to null even on refusal: no nearest match is suggested, and GetMixFormat is the
  // way to learn what fits.
  HRESULT IsFormatSupported(AUDCLNT_SHAREMODE, const WAVEFORMATEX* format, WAVEFORMATEX** closest) override {
    if (closest != nullptr) *closest = nullptr;
    if (format == nullptr) return E_POINTER;
    if (g_formatCheckAcceptsAll.load() != 0) return S_OK;
    return SameAsDevice(format) ? S_OK : AUDCLNT_E_UNSUPPORTED_FORMAT;
  }
  HRESULT GetMixFormat(WAVEFORMATEX** format) override {
    if (format == nullptr) return E_POINTER;
    // The caller owns this block. Format is the first member, so the pointer handed out is also
    // the address of the allocation.
    auto* x = static_cast<WAVEFORMATEXTENSIBLE*>(Audio_CoTaskMemAlloc(sizeof(WAVEFORMATEXTENSIBLE)));
    if (x == nullptr) return E_OUTOFMEMORY;
    *x = DeviceMixFormat();
    *format = &x->Format;
    return S_OK;
  }
  HRESULT GetDevicePeriod(REFERENCE_TIME* defaultPeriod, REFERENCE_TIME* minimumPeriod) override {
    if (defaultPeriod != nullptr) *defaultPeriod = kDefaultPeriod;
    if (minimumPeriod != nullptr) *minimumPeriod = kMinimumPeriod;
    return S_OK;
  }
  // Opens the device with Render as its callback. If opening fails, deviceOpen_ stays false and
  // Start may be called again; a second Start while running is out of order.
  HRESULT Start() override {
    if (!initialised_) return AUDCLNT_E_NOT_INITIALIZED;
    if (deviceOpen_) return AUDCLNT_E_OUT_OF_ORDER;
    if (AudioDevice_Open(&AudioClient::Render, this) != 0) return E_FAIL;
    deviceOpen_ = true;
    return S_OK;
  }
  // Closes the device but leaves the ring, the read position and the played count alone, so a
  // later Start goes on with the frames still queued and the clock does not return to zero.
  HRESULT Stop() override {
    if (!deviceOpen_) return S_FALSE;
    AudioDevice_Close();
    deviceOpen_ = false;
    return S_OK;
  }
  HRESULT SetEventHandle(HANDLE event) override {
    if (event == nullptr) return E_INVALIDARG;
    if (!initialised_) return AUDCLNT_E_NOT_INITIALIZED;
    event_ = event;
    return S_OK;
  }
  // Each successful call makes a new object with its own reference on this client. The output
  // pointer is cleared first, so it is null after a refusal.
  HRESULT GetService(REFIID iid, void** object) override {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    if (!initialised_) return AUDCLNT_E_NOT_INITIALIZED;
    if (IsEqualGUID(iid, IID_IAudioRenderClient)) {
      *object = static_cast<IAudioRenderClient*>(new RenderClient(this));
      return S_OK;
    }
    if (IsEqualGUID(iid, IID_IAudioClock)) {
      *object = static_cast<IAudioClock*>(new AudioClock(this));
      return S_OK;
    }
    return E_NOINTERFACE;
  }

  // The render client's side.
  HRESULT TakeBuffer(UINT32 frames, BYTE** data) {
    std::lock_guard lock(mutex_);
    if (data == nullptr) return E_POINTER;
    *data = nullptr;
    // Room is counted over the whole ring. In the exclusive example above, 600 queued frames leave
    // 424 free, so a request for 512 is refused until Render has taken more.
    const UINT32 free = ringFrames_ - filled_;
    if (frames > free || frames > bufferFrames_) return AUDCLNT_E_BUFFER_TOO_LARGE;
    // Remembered as the upper limit for the matching GiveBuffer.
    pending_ = frames;
    // What a device buffer holds before the client writes it is undefined; the stand-in makes
    // that visible instead of handing out zeros.
    std::memset(staging_.data(), 0xFF, static_cast<size_t>(frames) * frameBytes_);
    *data = staging_.data();
    return S_OK;
  }
  // Copies staged frames behind the ones already queued. The room found by TakeBuffer still holds
  // here, because Render only removes frames in between. Giving back fewer frames than were taken
  // is allowed, and 0 drops the buffer.
  HRESULT GiveBuffer(UINT32 frames, DWORD flags) {
    std::lock_guard lock(mutex_);
    if (frames > pending_) return E_INVALIDARG;
    pending_ = 0;
    // The first free slot lies filled_ frames past the read position. In a ring of 1024 with
    // readFrame_ 900 and filled_ 200, that is 1100 % 1024 = 76.
    UINT32 write = (readFrame_ + filled_) % ringFrames_;
    for (UINT32 i = 0; i < frames; ++i) {
      std::uint8_t* target = &ring_[static_cast<size_t>(write) * frameBytes_];
      // With the silent flag the staged bytes are ignored, so the client need not have written
      // them.
      if ((flags & AUDCLNT_BUFFERFLAGS_SILENT) != 0) {
        std::memset(target, 0, static_cast<size_t>(frameBytes_));
      } else {
        std::memcpy(target, &staging_[static_cast<size_t>(i) * frameBytes_], static_cast<size_t>(frameBytes_));
      }
      write = (write + 1) % ringFrames_;
    }
    filled_ += frames;
    // Wakes a Render that is waiting for frames in pull mode.
    filledChanged_.notify_all();
    return S_OK;
  }
  UINT64 PlayedFrames() const { return played_.load(); }
  int Rate() const { return rate_; }

 private:
  // Runs as the device callback: it moves up to the requested number of frames from the ring to
  // out and fills the rest with zeros. With 512 asked for and 200 queued, it copies 200 and clears
  // 312.
  static void Render(void* user, std::uint8_t* out, int frames) {
    auto* self = static_cast<AudioClient*>(user);
    {
      std::unique_lock lock(self->mutex_);
      if (AudioDevice_IsPullMode()) {
        // A test takes frames as fast as it likes: wait (bounded) for the client to have them,
        // so that what it reads is the client's stream without gaps.
        self->filledChanged_.wait_for(lock, std::chrono::seconds(2), [&] { return self->filled_ >= static_cast<UINT32>(frames); });
      }
      const UINT32 take = std::min<UINT32>(static_cast<UINT32>(frames), self->filled_);
      for (UINT32 i = 0; i < take; ++i) {
        std::memcpy(out + static_cast<size_t>(i) * self->frameBytes_,
                    &self->ring_[static_cast<size_t>(self->readFrame_) * self->frameBytes_],
                    static_cast<size_t>(self->frameBytes_));
        self->readFrame_ = (self->readFrame_ + 1) % self->ringFrames_;
      }
      self->filled_ -= take;
      std::memset(out + static_cast<size_t>(take) * self->frameBytes_, 0,
                  static_cast<size_t>(frames - static_cast<int>(take)) * self->frameBytes_);
      // Only frames from the client count, not the silence added after them, so the clock stands
      // still while the ring is empty.
      self->played_ += take;
      // An event-driven client is told whenever a whole period is free again.
      if (self->eventDriven_ && self->event_ != nullptr && self->ringFrames_ - self->filled_ >= self->bufferFrames_) SetEvent(self->event_);
    }
  }

  std::mutex mutex_;
  std::condition_variable filledChanged_;
  bool initialised_ = false;
  bool eventDriven_ = false;
  bool deviceOpen_ = false;
  HANDLE event_ = nullptr;
  int frameBytes_ = 0;
  int rate_ = 44100;
  UINT32 bufferFrames_ = 0;
  UINT32 ringFrames_ = 0;
  // Frames queued in the ring. With readFrame_ it fixes the write position, so no separate write
  // index is kept.
  UINT32 filled_ = 0;
  UINT32 readFrame_ = 0;
  UINT32 pending_ = 0;
  std::vector<std::uint8_t> ring_;
  std::vector<std::uint8_t> staging_;
  // Atomic because the clock reads it without taking the mutex.
  std::atomic<UINT64> played_{0};
};

RenderClient::RenderClient(AudioClient* client) : client_(client) { client_->AddRef(); }
RenderClient::~RenderClient() { client_->Release(); }
HRESULT RenderClient::GetBuffer(UINT32 frames, BYTE** data) { return client_->TakeBuffer(frames, data); }
HRESULT RenderClient::ReleaseBuffer(UINT32 frames, DWORD flags) { return client_->GiveBuffer(frames, flags); }

AudioClock::AudioClock(AudioClient* client) : client_(client) { client_->AddRef(); }
AudioClock::~AudioClock() { client_->Release(); }
// Positions are counted in frames, so the frequency is the sample rate: position 88200 at 44100
// means 2 seconds played.
HRESULT AudioClock::GetFrequency(UINT64* frequency) {
  if (frequency == nullptr) return E_POINTER;
  *frequency = static_cast<UINT64>(client_->Rate());
  return S_OK;
}
HRESULT AudioClock::GetPosition(UINT64* position, UINT64* qpc) {
  if (position == nullptr) return E_POINTER;
  *position = client_->PlayedFrames();
  if (qpc != nullptr) *qpc = 0;
  return S_OK;
}

class PropertyStore final : public ComObject<IPropertyStore> {
 public:
  HRESULT GetValue(REFPROPERTYKEY key, PROPVARIANT* value) override {
    if (value == nullptr) return E_POINTER;
    std::memset(value, 0, sizeof *value);
    // An unknown key succeeds with the zeroed value, that is, with an empty variant.
    if (!IsEqualGUID(key.fmtid, PKEY_Device_FriendlyName.fmtid) || key.pid != PKEY_Device_FriendlyName.pid) return S_OK;
    const char* name = AudioDevice_GetName();
    const size_t length = std::strlen(name);
    auto* text = static_cast<char16_t*>(Audio_CoTaskMemAlloc((length + 1) * sizeof(char16_t)));
    if (text == nullptr) return E_OUTOFMEMORY;
    // Copies the terminating zero too. The cast to unsigned char keeps bytes above 127 from being
    // sign-extended: 0xE9 becomes 0x00E9, not 0xFFE9.
    for (size_t i = 0; i <= length; ++i) text[i] = static_cast<unsigned char>(name[i]);
    value->vt = VT_LPWSTR;
    // The caller takes over this allocation along with the value.
    value->pwszVal = text;
    return S_OK;
  }
};

class Device final : public ComObject<IMMDevice> {
 public:
  HRESULT Activate(REFIID iid, DWORD, PROPVARIANT*, void** object) override {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    if (!IsEqualGUID(iid, IID_IAudioClient)) return E_NOINTERFACE;
    *object = static_cast<IAudioClient*>(new AudioClient());
    return S_OK;
  }
  HRESULT OpenPropertyStore(DWORD, IPropertyStore** store) override {
    if (store == nullptr) return E_POINTER;
    *store = new PropertyStore();
    return S_OK;
  }
};

// The registered notification client, told of default-device changes from the device layer.
std::mutex g_clientMutex;
// Holds one counted reference while set. There is a single slot, so a new registration replaces
// the previous client.
IMMNotificationClient* g_client = nullptr;

void OnDeviceChange(void*) {
  // The lock stays held during the call, so unregistering from another thread waits for a running
  // notice. The client must not register or unregister from inside the notice, as the mutex is not
  // recursive.
  std::lock_guard lock(g_clientMutex);
  if (g_client != nullptr) g_client->OnDefaultDeviceChanged(eRender, eConsole, u"{0.0.0.00000000}.{plavo-default}");
}

class Enumerator final : public ComObject<IMMDeviceEnumerator, &IID_IMMDeviceEnumerator> {
 public:
  HRESULT GetDefaultAudioEndpoint(EDataFlow flow, ERole, IMMDevice** device) override {
    if (device == nullptr) return E_POINTER;
    *device = nullptr;
    if (flow != eRender) return E_NOTFOUND_HR;
    *device = new Device();
    return S_OK;
  }
  HRESULT RegisterEndpointNotificationCallback(IMMNotificationClient* client) override {
    if (client == nullptr) return E_POINTER;
    std::lock_guard lock(g_clientMutex);
    if (g_client != nullptr) g_client->Release();
    g_client = client;
    client->AddRef();
    AudioDevice_SetChangeListener(&OnDeviceChange, nullptr);
    return S_OK;
  }
  // Succeeds only for the client now registered; one that has been replaced gets E_INVALIDARG, its
  // reference having been dropped at the replacement.
  HRESULT UnregisterEndpointNotificationCallback(IMMNotificationClient* client) override {
    std::lock_guard lock(g_clientMutex);
    if (client == nullptr || client != g_client) return E_INVALIDARG;
    AudioDevice_SetChangeListener(nullptr, nullptr);
    g_client = nullptr;
    client->Release();
    return S_OK;
  }

 private:
  static constexpr HRESULT E_NOTFOUND_HR = static_cast<HRESULT>(0x80070490u);
};

}  // namespace

// The flag is process-wide and acts on existing clients as well, since IsFormatSupported loads it
// at each call.
void AudioStandIn_SetFormatCheckAcceptsAll(int flag) { g_formatCheckAcceptsAll.store(flag); }

HRESULT Wasapi_CreateEnumerator(REFIID iid, void** object) {
  if (object == nullptr) return E_POINTER;
  auto* enumerator = new Enumerator();
  const HRESULT result = enumerator->QueryInterface(iid, object);
  // Drops the creation reference. After a successful query the count goes 1, 2, 1 and the caller
  // holds the last one; after a refused id it falls to 0 and the object is deleted.
  enumerator->Release();
  return result;
}

}  // namespace ZeRad
