// The ASIO driver of this platform (see asio.h): two float output channels in two buffer halves,
// played into the shared sound device, which the driver holds from `init` on so that the rate
// it reports is the rate it plays at.
#include "platform/audio/asio.h"

#include <atomic>
#include <mutex>
#include <vector>

#include "platform/audio/audio_device.h"

namespace ZeRad {

namespace {

constexpr std::int32_t kMinimumFrames = 32;
constexpr std::int32_t kMaximumFrames = 8192;
constexpr std::int32_t kPreferredFrames = 512;

class AsioDriver final : public IASIO {
 public:
  HRESULT QueryInterface(REFIID, void** object) override {
    if (object != nullptr) *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return static_cast<ULONG>(++refs_); }
  ULONG Release() override {
    const int left = --refs_;
    if (left == 0) delete this;
    return static_cast<ULONG>(left);
  }
  ~AsioDriver() override {
    stop();
    if (deviceHeld_) AudioDevice_Close();
  }

  ASIOBool init(void*) override {
    if (deviceHeld_) return 1;
    // Another output holding the device means this driver cannot play.
    if (AudioDevice_Open(&AsioDriver::Render, this) != 0) return 0;
    deviceHeld_ = true;
    return 1;
  }
  ASIOError start() override {
    std::lock_guard lock(mutex_);
    if (!deviceHeld_ || size_ == 0) return ASE_InvalidMode;
    playing_ = -1;
    offset_ = 0;
    nextHalf_ = 0;
    started_ = true;
    return ASE_OK;
  }
  ASIOError stop() override {
    std::lock_guard lock(mutex_);
    started_ = false;
    return ASE_OK;
  }
  ASIOError getBufferSize(std::int32_t* minimum, std::int32_t* maximum, std::int32_t* preferred, std::int32_t* granularity) override {
    if (minimum == nullptr || maximum == nullptr || preferred == nullptr || granularity == nullptr) return ASE_InvalidParameter;
    *minimum = kMinimumFrames;
    *maximum = kMaximumFrames;
    *preferred = kPreferredFrames;
    *granularity = 1;
    return ASE_OK;
  }
  ASIOError getSampleRate(ASIOSampleRate* rate) override {
    if (rate == nullptr) return ASE_InvalidParameter;
    if (!deviceHeld_) return ASE_NotPresent;
    *rate = AudioDevice_GetFormat().rate;
    return ASE_OK;
  }
  // The device plays at one rate; any other cannot be clocked.
  ASIOError setSampleRate(ASIOSampleRate rate) override {
    if (!deviceHeld_) return ASE_NotPresent;
    return rate == static_cast<ASIOSampleRate>(AudioDevice_GetFormat().rate) ? ASE_OK : ASE_NoClock;
  }
  ASIOError getChannelInfo(ASIOChannelInfo* info) override {
    if (info == nullptr || info->isInput != 0 || info->channel < 0 || info->channel > 1) return ASE_InvalidParameter;
    info->isActive = size_ != 0 ? 1 : 0;
    info->channelGroup = 0;
    info->type = kAsioStandInSampleType;
    const char* name = info->channel == 0 ? "Left" : "Right";
    for (int i = 0; i < 32; ++i) {
      info->name[i] = name[i];
      if (name[i] == 0) break;
    }
    return ASE_OK;
  }
  ASIOError createBuffers(ASIOBufferInfo* infos, std::int32_t channels, std::int32_t frames, const ASIOCallbacks* callbacks) override {
    if (infos == nullptr || callbacks == nullptr || callbacks->bufferSwitch == nullptr || channels < 1 || channels > 2 ||
        frames < kMinimumFrames || frames > kMaximumFrames) {
      return ASE_InvalidParameter;
    }
    for (std::int32_t c = 0; c < channels; ++c) {
      if (infos[c].isInput != 0 || infos[c].channelNum < 0 || infos[c].channelNum > 1) return ASE_InvalidParameter;
    }
    std::lock_guard lock(mutex_);
    if (!deviceHeld_) return ASE_NotPresent;
    if (started_) return ASE_InvalidMode;
    size_ = frames;
    callbacks_ = callbacks;
    // [output channel][half][frame]; a channel no buffer was made for stays silent.
    memory_.assign(static_cast<size_t>(frames) * 4, 0.0f);
    for (std::int32_t c = 0; c < channels; ++c) {
      for (int half = 0; half < 2; ++half) infos[c].buffers[half] = Half(infos[c].channelNum, half);
    }
    return ASE_OK;
  }
  ASIOError disposeBuffers() override {
    std::lock_guard lock(mutex_);
    if (size_ == 0) return ASE_InvalidMode;
    started_ = false;
    size_ = 0;
    callbacks_ = nullptr;
    memory_.clear();
    return ASE_OK;
  }
  ASIOError outputReady() override { return ASE_OK; }

 private:
  float* Half(int channel, int half) { return memory_.data() + (static_cast<size_t>(channel) * 2 + half) * static_cast<size_t>(size_); }

  // The device's renderer: silence until started; then the halves in turn, each one asked of
  // the host just before it plays.
  static void Render(void* user, std::uint8_t* out, int frames) {
    auto& d = *static_cast<AsioDriver*>(user);
    std::lock_guard lock(d.mutex_);
    d.stereo_.assign(static_cast<size_t>(frames) * 2, 0.0f);
    for (int i = 0; i < frames && d.started_; ++i) {
      if (d.playing_ < 0 || d.offset_ == d.size_) {
        d.callbacks_->bufferSwitch(d.nextHalf_, 1);
        d.playing_ = d.nextHalf_;
        d.nextHalf_ = 1 - d.nextHalf_;
        d.offset_ = 0;
      }
      d.stereo_[2 * static_cast<size_t>(i)] = d.Half(0, d.playing_)[d.offset_];
      d.stereo_[2 * static_cast<size_t>(i) + 1] = d.Half(1, d.playing_)[d.offset_];
      ++d.offset_;
    }
    AudioDevice_StoreStereo(d.stereo_.data(), out, frames);
  }

  std::atomic<int> refs_{1};
  bool deviceHeld_ = false;
  // Guards what the device's thread reads: the buffers, the callbacks and the play state.
  std::mutex mutex_;
  bool started_ = false;
  std::int32_t size_ = 0;
  const ASIOCallbacks* callbacks_ = nullptr;
  std::vector<float> memory_;
  std::vector<float> stereo_;
  int playing_ = -1;
  int nextHalf_ = 0;
  std::int32_t offset_ = 0;
};

}  // namespace

HRESULT AsioStandIn_CreateDriver(REFIID, void** object) {
  if (object == nullptr) return E_POINTER;
  *object = static_cast<IASIO*>(new AsioDriver());
  return S_OK;
}

}  // namespace ZeRad
