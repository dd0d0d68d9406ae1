// The shared sound output device (see audio_device.h).
#include "platform/audio/audio_device.h"

#include <SDL.h>
#include <dlfcn.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "platform/win32/user32_inject.h"

namespace ZeRad {

namespace {

constexpr AUDIO_DEVICE_FORMAT kDefaultFormat = {44100, 2, 32, 32, 1};

struct DeviceState;
void StopOutput(DeviceState& s);

struct DeviceState {
  ~DeviceState() { StopOutput(*this); }

  std::mutex mutex;
  int open = 0;
  int pullMode = 0;
  AUDIO_DEVICE_FORMAT pullFormat = kDefaultFormat;
  AUDIO_DEVICE_FORMAT format = kDefaultFormat;
  SDL_AudioDeviceID sdlDevice = 0;
  int sdlStarted = 0;
  std::thread nullThread;
  std::atomic<int> nullRun{0};
  AudioRenderFn render = nullptr;
  void* user = nullptr;
  std::atomic<std::uint64_t> framesPlayed{0};
  int callbackFrames = 512;
  AudioDeviceChangeFn changeListener = nullptr;
  void* changeUser = nullptr;
  const char* name = "Null Output";
};

DeviceState& AudioDeviceState() {
  static DeviceState state;
  return state;
}

int FrameBytes(const AUDIO_DEVICE_FORMAT& f) { return f.channels * f.bits / 8; }

struct Sources {
  std::mutex mutex;
  std::vector<std::pair<AudioSourceFn, void*>> list;
  std::vector<float> mix;
};
Sources& TheSources() {
  static Sources sources;
  return sources;
}

float ReadSample(const std::uint8_t* at, const AUDIO_DEVICE_FORMAT& f) {
  if (f.isFloat) {
    float v;
    std::memcpy(&v, at, 4);
    return v;
  }
  const int bytes = f.bits / 8;
  if (f.bits == 8) return (at[0] - 128) / 128.0f;
  std::uint64_t raw = 0;
  for (int b = 0; b < bytes; ++b) raw |= static_cast<std::uint64_t>(at[b]) << (8 * b);
  const int shift = 64 - f.bits;
  const auto value = static_cast<std::int64_t>(raw << shift) >> shift;
  return static_cast<float>(static_cast<double>(value) / static_cast<double>(1LL << (f.bits - 1)));
}

void WriteSample(std::uint8_t* at, float v, const AUDIO_DEVICE_FORMAT& f) {
  v = v < -1.0f ? -1.0f : v > 1.0f ? 1.0f : v;
  if (f.isFloat) {
    std::memcpy(at, &v, 4);
    return;
  }
  const double scale = static_cast<double>(1LL << (f.bits - 1));
  long long s = std::llround(static_cast<double>(v) * scale);
  if (s > static_cast<long long>(scale) - 1) s = static_cast<long long>(scale) - 1;
  if (f.bits == 8) s += 128;
  for (int b = 0; b < f.bits / 8; ++b) at[b] = static_cast<std::uint8_t>((static_cast<unsigned long long>(s) >> (8 * b)) & 0xFF);
}

// Mixes the added sources into the first two channels of what the renderer wrote.
void AddSources(std::uint8_t* out, int frames, const AUDIO_DEVICE_FORMAT& f) {
  Sources& sources = TheSources();
  std::lock_guard hold(sources.mutex);
  if (sources.list.empty() || frames <= 0) return;
  sources.mix.assign(static_cast<size_t>(frames) * 2, 0.0f);
  for (const auto& [source, user] : sources.list) source(user, sources.mix.data(), frames, f.rate);
  const int bytes = f.bits / 8;
  const int channels = f.channels < 2 ? f.channels : 2;
  for (int i = 0; i < frames; ++i) {
    for (int c = 0; c < channels; ++c) {
      std::uint8_t* at = out + (static_cast<size_t>(i) * f.channels + c) * bytes;
      const float added = f.channels == 1 ? (sources.mix[2 * i] + sources.mix[2 * i + 1]) * 0.5f : sources.mix[2 * i + c];
      WriteSample(at, ReadSample(at, f) + added, f);
    }
  }
}

void RenderFrames(std::uint8_t* out, int frames) {
  DeviceState& s = AudioDeviceState();
  if (s.render != nullptr) {
    s.render(s.user, out, frames);
  } else {
    std::memset(out, 0, static_cast<size_t>(frames) * FrameBytes(s.format));
  }
  AddSources(out, frames, s.format);
  s.framesPlayed.fetch_add(static_cast<std::uint64_t>(frames));
}

void SdlCallback(void*, Uint8* stream, int length) {
  const int frameBytes = FrameBytes(AudioDeviceState().format);
  RenderFrames(stream, length / frameBytes);
}

// The null device: takes one callback's worth of frames every callback period, as a device
// would, and drops them.
void NullLoop() {
  Win32Platform_LeaveEndSignalsToMainThread();
  DeviceState& s = AudioDeviceState();
  const int frames = s.callbackFrames;
  std::vector<std::uint8_t> block(static_cast<size_t>(frames) * FrameBytes(s.format));
  auto next = std::chrono::steady_clock::now();
  const auto period = std::chrono::microseconds(static_cast<long long>(frames) * 1000000 / s.format.rate);
  while (s.nullRun.load() != 0) {
    RenderFrames(block.data(), frames);
    next += period;
    std::this_thread::sleep_until(next);
  }
}

// While SDL looks for a device, the ALSA library prints each step of a failed look-up (a machine
// without a sound card, a missing "default" device) to standard error through its error
// handler, though a missing device is no error here: the null device takes over. For the
// look-up only, those lines go to SDL's audio log at debug priority instead; errors after it,
// while sound plays, reach the handler that was there before.
using AlsaErrorHandler = void (*)(const char* file, int line, const char* function, int err, const char* fmt, ...);

extern "C" void QuietAlsaLookUp(const char* file, int line, const char* function, int err, const char* fmt, ...) {
  char text[512];
  va_list args;
  va_start(args, fmt);
  std::vsnprintf(text, sizeof text, fmt, args);
  va_end(args);
  SDL_LogDebug(SDL_LOG_CATEGORY_AUDIO, "ALSA lib %s:%d:(%s) %s%s%s", file != nullptr ? file : "?", line,
               function != nullptr ? function : "?", text, err != 0 ? ": " : "", err != 0 ? std::strerror(err < 0 ? -err : err) : "");
}

class QuietAlsaDuringLookUp {
 public:
  QuietAlsaDuringLookUp() {
    // The same library SDL loads for its ALSA driver; none on a machine without ALSA.
    void* alsa = dlopen("libasound.so.2", RTLD_LAZY | RTLD_LOCAL);
    if (alsa == nullptr) return;
    set_ = reinterpret_cast<int (*)(AlsaErrorHandler)>(dlsym(alsa, "snd_lib_error_set_handler"));
    auto* current = reinterpret_cast<AlsaErrorHandler*>(dlsym(alsa, "snd_lib_error"));
    if (set_ == nullptr || current == nullptr) {
      set_ = nullptr;
      return;
    }
    previous_ = *current;
    set_(&QuietAlsaLookUp);
  }
  ~QuietAlsaDuringLookUp() {
    // The library stays loaded: SDL's driver holds it.
    if (set_ != nullptr) set_(previous_);
  }
  QuietAlsaDuringLookUp(const QuietAlsaDuringLookUp&) = delete;
  QuietAlsaDuringLookUp& operator=(const QuietAlsaDuringLookUp&) = delete;

 private:
  int (*set_)(AlsaErrorHandler) = nullptr;
  AlsaErrorHandler previous_ = nullptr;
};

// Stops what calls the renderer from a thread of its own while the device is open: the null
// device's thread ends and is joined, an SDL device is paused (its thread calls nothing after
// that). For a process that ends without closing the device (an exit on a damaged data file, a
// module's ExitProcess): the null device's thread, still joinable when it was destroyed, ended
// that exit by abort, and either thread went on rendering into what the exit was tearing down.
void StopOutput(DeviceState& s) {
  if (s.nullThread.joinable() && s.nullThread.get_id() == std::this_thread::get_id()) {
    // The exit runs on the null device's thread itself, which never comes back to its loop.
    s.nullRun.store(0);
    s.nullThread.detach();
    return;
  }
  std::lock_guard lock(s.mutex);
  if (s.nullThread.joinable()) {
    s.nullRun.store(0);
    s.nullThread.join();
  }
  if (s.sdlDevice != 0) SDL_PauseAudioDevice(s.sdlDevice, 1);
}

void StopOutputAtExit() { StopOutput(AudioDeviceState()); }

// Registered at the first open, once the renderer's state and the added sources are there, so
// that the exit stops the output before it destroys any of them.
void StopOutputAtExitOnce() {
  static const bool registered = [] {
    TheSources();
    return std::atexit(&StopOutputAtExit) == 0;
  }();
  (void)registered;
}

bool OpenSdl(DeviceState& s) {
  const QuietAlsaDuringLookUp quiet;
  // A sound server's client starts threads of its own as SDL brings the device up.
  const EndSignalsHeld held;
  if (!s.sdlStarted) {
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return false;
    s.sdlStarted = 1;
  }
  SDL_AudioSpec want{};
  want.freq = kDefaultFormat.rate;
  want.format = AUDIO_F32SYS;
  want.channels = 2;
  want.samples = 512;
  want.callback = &SdlCallback;
  SDL_AudioSpec have{};
  s.sdlDevice = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
  if (s.sdlDevice == 0) return false;
  s.format = kDefaultFormat;
  s.callbackFrames = have.samples > 0 ? have.samples : 512;
  const char* driver = SDL_GetCurrentAudioDriver();
  s.name = driver != nullptr ? driver : "SDL";
  return true;
}

}  // namespace

int AudioDevice_Open(AudioRenderFn render, void* user) {
  DeviceState& s = AudioDeviceState();
  std::lock_guard lock(s.mutex);
  if (s.open) return -1;
  s.framesPlayed.store(0);
  if (s.pullMode) {
    s.format = s.pullFormat;
    s.callbackFrames = 512;
    s.name = "Pull Output";
    s.render = render;
    s.user = user;
    s.open = 1;
    return 0;
  }
  StopOutputAtExitOnce();
  s.render = render;
  s.user = user;
  if (OpenSdl(s)) {
    s.open = 1;
    SDL_PauseAudioDevice(s.sdlDevice, 0);
    return 0;
  }
  s.format = kDefaultFormat;
  s.callbackFrames = 512;
  s.name = "Null Output";
  s.open = 1;
  s.nullRun.store(1);
  s.nullThread = std::thread(&NullLoop);
  return 0;
}

int AudioDevice_Close() {
  DeviceState& s = AudioDeviceState();
  std::lock_guard lock(s.mutex);
  if (!s.open) return -1;
  if (s.sdlDevice != 0) {
    SDL_CloseAudioDevice(s.sdlDevice);
    s.sdlDevice = 0;
  }
  if (s.nullThread.joinable()) {
    s.nullRun.store(0);
    s.nullThread.join();
  }
  if (s.sdlStarted) {
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    s.sdlStarted = 0;
  }
  s.render = nullptr;
  s.user = nullptr;
  s.open = 0;
  return 0;
}

void AudioDevice_StoreStereo(const float* stereo, std::uint8_t* out, int frames) {
  const AUDIO_DEVICE_FORMAT f = AudioDevice_GetFormat();
  const int bytes = f.bits / 8;
  for (int i = 0; i < frames; ++i) {
    for (int c = 0; c < f.channels; ++c) {
      float v = stereo[2 * i + (c < 1 ? 0 : 1)];
      v = v < -1.0f ? -1.0f : v > 1.0f ? 1.0f : v;
      std::uint8_t* at = out + (static_cast<size_t>(i) * f.channels + c) * bytes;
      if (f.isFloat) {
        std::memcpy(at, &v, 4);
        continue;
      }
      // Integer samples, little-endian, scaled to the container and clipped at its top.
      const double scale = static_cast<double>(1LL << (f.bits - 1));
      long long s = std::llround(static_cast<double>(v) * scale);
      if (s > static_cast<long long>(scale) - 1) s = static_cast<long long>(scale) - 1;
      if (f.bits == 8) s += 128;
      for (int b = 0; b < bytes; ++b) at[b] = static_cast<std::uint8_t>((static_cast<unsigned long long>(s) >> (8 * b)) & 0xFF);
    }
  }
}

int AudioDevice_IsOpen() { return AudioDeviceState().open; }
AUDIO_DEVICE_FORMAT AudioDevice_GetFormat() {
  DeviceState& s = AudioDeviceState();
  if (!s.open && s.pullMode) return s.pullFormat;
  return s.open ? s.format : kDefaultFormat;
}
std::uint64_t AudioDevice_GetFramesPlayed() { return AudioDeviceState().framesPlayed.load(); }
int AudioDevice_GetCallbackFrames() { return AudioDeviceState().callbackFrames; }
const char* AudioDevice_GetName() { return AudioDeviceState().name; }

void AudioDevice_AddSource(AudioSourceFn source, void* user) {
  Sources& sources = TheSources();
  std::lock_guard hold(sources.mutex);
  sources.list.emplace_back(source, user);
}

void AudioDevice_RemoveSource(AudioSourceFn source, void* user) {
  Sources& sources = TheSources();
  std::lock_guard hold(sources.mutex);
  std::erase(sources.list, std::make_pair(source, user));
}

void AudioDevice_SetChangeListener(AudioDeviceChangeFn listener, void* user) {
  DeviceState& s = AudioDeviceState();
  s.changeListener = listener;
  s.changeUser = user;
}

void AudioDevice_ReportDeviceChange() {
  DeviceState& s = AudioDeviceState();
  if (s.changeListener != nullptr) s.changeListener(s.changeUser);
}

void AudioDevice_SetPullMode(int flag, const AUDIO_DEVICE_FORMAT* format) {
  DeviceState& s = AudioDeviceState();
  s.pullMode = flag;
  s.pullFormat = format != nullptr ? *format : kDefaultFormat;
}

int AudioDevice_IsPullMode() { return AudioDeviceState().pullMode; }

int AudioDevice_Pull(std::uint8_t* out, int frames) {
  DeviceState& s = AudioDeviceState();
  if (!s.open || !s.pullMode || frames < 0) return -1;
  RenderFrames(out, frames);
  return 0;
}

}  // namespace ZeRad
