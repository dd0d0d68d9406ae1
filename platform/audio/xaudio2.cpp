// The XAudio2 and X3DAudio stand-in (see xaudio2.h) over the shared sound device.
//
// One engine renders each device callback as one processing pass: every started source voice
// is asked for the data the pass needs (OnVoiceProcessingPassStart with the bytes it lacks),
// resampled linearly by its rate and frequency ratio to the device rate, scaled by its channel
// volumes, and sent through each send's output matrix (and low-pass filter, when the send asks
// for one) into the mastering voice or a submix voice. Submix voices run their effect chain
// (the reverb below) and send to the mastering voice, which writes the device. Everything runs
// under one lock that the voices' callbacks may take again; a voice stopped by its own callback
// still plays what it already holds in that pass.
#include "platform/audio/xaudio2.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <deque>
#include <mutex>
#include <vector>

#include "platform/audio/audio_device.h"
#include "platform/win32/module_registry.h"

namespace {

constexpr float kPiXAudio = 3.14159265358979f;
// Bounds the per-frame stack arrays in SendOut and Render. CreateSourceVoice and CreateSubmixVoice
// reject larger channel counts, so raising a limit there means raising it here too.
constexpr int kMaxChannels = 8;

// One lock serves every engine and voice in the process, created on first use.
std::recursive_mutex& EngineLock() {
  static std::recursive_mutex lock;
  return lock;
}

// ---- the reverb effect ----

// A reverb made of a pre-delay, four parallel feedback combs tuned so the tail falls by 60 dB
// over the decay time, and two all-pass diffusers; each channel has its own. The output is the
// wet signal at the room and reverb gains, mixed with the dry signal by the wet-dry percentage.
class Reverb final : public IUnknown {
 public:
  HRESULT QueryInterface(REFIID iid, void** object) override {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    if (!IsEqualGUID(iid, IID_IUnknown)) return E_NOINTERFACE;
    AddRef();
    *object = this;
    return S_OK;
  }
  ULONG AddRef() override { return ++refs_; }
  ULONG Release() override {
    const ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }

  // Clearing configured_ makes the next Process call Configure, which sizes the lines anew and
  // fills them with silence. A parameter change therefore cuts off the tail that is still
  // sounding.
  void SetParameters(const XAUDIO2FX_REVERB_PARAMETERS_27& p) {
    params_ = p;
    configured_ = 0;
  }
  // Empties the delay lines. They have no samples at all until Configure runs, so configured_ must
  // be cleared with them or Process would index empty vectors.
  void Reset() {
    for (Channel& c : channels_) c = Channel{};
    configured_ = 0;
  }
  // In place over frames interleaved frames of channels channels at rate.
  void Process(float* data, int frames, int channels, int rate) {
    // Delay lengths depend on the rate and there is one Channel per audio channel, so a change in
    // either rebuilds everything before the loop below touches a line.
    if (configured_ != rate || static_cast<int>(channels_.size()) != channels) Configure(channels, rate);
    const float wetShare = std::clamp(params_.WetDryMix, 0.0f, 100.0f) / 100.0f;
    // The two gains are in decibels and add up before the conversion to a factor: a sum of -20
    // gives 0.1, a sum of 0 gives 1.
    const float wetGain = std::pow(10.0f, (params_.RoomFilterMain + params_.ReverbGain) / 20.0f);
    for (int c = 0; c < channels; ++c) {
      Channel& ch = channels_[static_cast<size_t>(c)];
      for (int i = 0; i < frames; ++i) {
        float& sample = data[static_cast<size_t>(i) * channels + c];
        // Reading the slot before overwriting it makes the ring a delay of exactly its own length:
        // what is stored now comes out again preDelay.size() samples later.
        const float delayed = ch.preDelay[ch.preAt];
        ch.preDelay[ch.preAt] = sample;
        ch.preAt = (ch.preAt + 1) % ch.preDelay.size();
        float wet = 0.0f;
        for (int k = 0; k < 4; ++k) {
          std::vector<float>& line = ch.comb[k];
          size_t& at = ch.combAt[k];
          const float out = line[at];
          // The comb feeds its own output back, scaled by combGain_, so each trip round the line
          // is quieter by that factor. The four lines differ in length, which keeps their echoes
          // from falling together.
          line[at] = delayed + out * combGain_[k];
          at = (at + 1) % line.size();
          wet += out;
        }
        // Averages the four combs, so their sum does not grow with their number.
        wet *= 0.25f;
        for (int k = 0; k < 2; ++k) {
          std::vector<float>& line = ch.allPass[k];
          size_t& at = ch.allPassAt[k];
          // An all-pass step with gain 0.5. An impulse of 1 into an empty line stores 1 and gives
          // -0.5 at once; when the 1 comes round with no new input, 0.5 is stored and 1 - 0.25 =
          // 0.75 comes out. The echoes are smeared in time without favouring any frequency.
          const float held = line[at];
          const float in = wet + held * 0.5f;
          line[at] = in;
          at = (at + 1) % line.size();
          wet = held - in * 0.5f;
        }
        // The share is a crossfade: at a mix of 100 the dry signal is gone, at 0 the sample is
        // unchanged, though the delay lines are still fed.
        sample = sample * (1.0f - wetShare) + wet * wetGain * wetShare;
      }
    }
  }

 private:
  // The delay lines of one audio channel, each a ring buffer with one index that serves for both
  // reading and writing.
  struct Channel {
    std::vector<float> preDelay;
    size_t preAt = 0;
    std::vector<float> comb[4];
    size_t combAt[4] = {};
    std::vector<float> allPass[2];
    size_t allPassAt[2] = {};
  };
  // Sizes every delay line for the rate and works out the comb gains from params_. All lines start
  // silent, so calling this in the middle of a sound drops its tail.
  void Configure(int channels, int rate) {
    configured_ = rate;
    channels_.assign(static_cast<size_t>(channels), Channel{});
    const float delayMs = static_cast<float>(params_.ReflectionsDelay) + static_cast<float>(params_.ReverbDelay);
    // At least one sample, because Process takes the index modulo the line's size. A delay of 10
    // ms at 48000 gives 480 samples.
    const size_t pre = std::max<size_t>(1, static_cast<size_t>(delayMs * rate / 1000.0f));
    const float combMs[4] = {29.7f, 37.1f, 41.1f, 43.7f};
    const float size = std::clamp(params_.RoomSize, 1.0f, 100.0f) / 100.0f;
    const float decay = std::max(params_.DecayTime, 0.1f);
    for (int k = 0; k < 4; ++k) {
      // The room size scales the comb lengths between about half and full: size 100 keeps 41.1 ms,
      // size 1 gives 0.505 of it.
      const float ms = combMs[k] * (0.5f + 0.5f * size);
      // A line of ms milliseconds goes round decay * 1000 / ms times in the decay time, and this
      // gain to that power is 10^-3, which is -60 dB. For 41.1 ms and a decay of 1 s the gain is
      // about 0.753.
      combGain_[k] = std::pow(10.0f, -3.0f * ms / 1000.0f / decay);
      for (Channel& c : channels_) c.comb[k].assign(std::max<size_t>(1, static_cast<size_t>(ms * rate / 1000.0f)), 0.0f);
    }
    const float allPassMs[2] = {5.0f, 1.7f};
    for (Channel& c : channels_) {
      c.preDelay.assign(pre, 0.0f);
      for (int k = 0; k < 2; ++k) c.allPass[k].assign(std::max<size_t>(1, static_cast<size_t>(allPassMs[k] * rate / 1000.0f)), 0.0f);
    }
  }

  // The creator holds the first reference; each voice whose chain names the effect takes another
  // in Attach and gives it back in its destructor.
  ULONG refs_ = 1;
  XAUDIO2FX_REVERB_PARAMETERS_27 params_{100.0f, 5, 5, 5, 6, 6, 27, 27, 15, 15, 8, 4, 8, 6, 5000.0f, 0.0f, 0.0f, -100.0f, 0.0f, 1.0f, 100.0f, 100.0f};
  // The rate the lines were built for; 0 marks them as out of date.
  int configured_ = 0;
  float combGain_[4] = {};
  std::vector<Channel> channels_;
};

// ---- voices ----

class Voice;

// One route from a voice to another voice's input. The target is not owned: Forget removes the
// sends that point at a submix voice before that voice is deleted.
struct Send {
  Voice* to = nullptr;
  bool useFilter = false;
  std::vector<float> matrix;  // destination channels x source channels, [source count * d + s]
  float filterFrequency = 1.0f;
  float filterOneOverQ = 1.0f;
  std::vector<float> low, band;  // the state-variable filter's state per source channel
};

// Holds a counted reference to the effect, taken in Attach and released by the Voice destructor.
struct EffectSlot {
  Reverb* effect;
  bool enabled;
};

class Engine;

// The state and mixing shared by all voice kinds. Other voices add into input_ during a pass;
// Finish or the engine then reads it. The public setters take the engine lock, while Finish,
// SendOut and FindSend expect the caller to hold it.
class Voice {
 public:
  Voice(Engine* engine, int channels) : engine_(engine), channels_(channels) {
    volumes_.assign(static_cast<size_t>(channels), 1.0f);
  }
  // Virtual because the engine deletes voices through Voice pointers. It gives back the effect
  // references and does not touch the engine, so the voice must already be off the engine's list.
  virtual ~Voice() {
    for (EffectSlot& slot : effects_) slot.effect->Release();
  }
  int Channels() const { return channels_; }
  std::vector<float>& Input() { return input_; }

  HRESULT EnableEffectAt(UINT32 index, bool on) {
    std::lock_guard lock(EngineLock());
    if (index >= effects_.size()) return E_INVALIDARG;
    // Only a change from off to on clears the effect, so the tail from before it was switched off
    // is not heard again. Enabling an effect that is already on leaves its tail running.
    if (on && !effects_[index].enabled) effects_[index].effect->Reset();
    effects_[index].enabled = on;
    return S_OK;
  }
  HRESULT SetEffectParametersAt(UINT32 index, const void* parameters, UINT32 bytes) {
    std::lock_guard lock(EngineLock());
    if (index >= effects_.size() || parameters == nullptr) return E_INVALIDARG;
    // The size tells which of the two parameter layouts the caller uses. With either one, only the
    // first sizeof(XAUDIO2FX_REVERB_PARAMETERS_27) bytes are read.
    if (bytes != sizeof(XAUDIO2FX_REVERB_PARAMETERS_27) && bytes != sizeof(XAUDIO2FX_REVERB_PARAMETERS_28)) return E_INVALIDARG;
    XAUDIO2FX_REVERB_PARAMETERS_27 p;
    std::memcpy(&p, parameters, sizeof p);
    effects_[index].effect->SetParameters(p);
    return S_OK;
  }
  HRESULT SetFilterTo(IXAudio2Voice* destination, const XAUDIO2_FILTER_PARAMETERS* parameters) {
    std::lock_guard lock(EngineLock());
    Send* send = FindSend(destination);
    // Filter settings are accepted only for a send made with XAUDIO2_SEND_USEFILTER, and only for
    // the low-pass type, the one SendOut implements.
    if (send == nullptr || parameters == nullptr || !send->useFilter || parameters->Type != LowPassFilter) return E_INVALIDARG;
    send->filterFrequency = std::clamp(parameters->Frequency, 0.0f, 1.0f);
    send->filterOneOverQ = std::clamp(parameters->OneOverQ, 0.0f, 1.5f);
    return S_OK;
  }
  HRESULT SetVolumes(UINT32 channels, const float* volumes) {
    std::lock_guard lock(EngineLock());
    // The count must equal the voice's own channels, since SendOut indexes volumes_ by source
    // channel without a check.
    if (channels != static_cast<UINT32>(channels_) || volumes == nullptr) return E_INVALIDARG;
    volumes_.assign(volumes, volumes + channels);
    return S_OK;
  }
  HRESULT SetMatrixTo(IXAudio2Voice* destination, UINT32 sourceChannels, UINT32 destinationChannels, const float* matrix) {
    std::lock_guard lock(EngineLock());
    Send* send = FindSend(destination);
    // Both counts must match the two ends of the send. SendOut relies on the matrix holding
    // exactly source times destination entries.
    if (send == nullptr || matrix == nullptr || sourceChannels != static_cast<UINT32>(channels_) ||
        destinationChannels != static_cast<UINT32>(send->to->Channels())) {
      return E_INVALIDARG;
    }
    send->matrix.assign(matrix, matrix + sourceChannels * destinationChannels);
    return S_OK;
  }

  // Runs the effects over the input and sends the result on.
  void Finish(int frames, int rate) {
    // The effects run in chain order, each working in place on what the one before it left in
    // input_.
    for (EffectSlot& slot : effects_) {
      if (slot.enabled) slot.effect->Process(input_.data(), frames, channels_, rate);
    }
    SendOut(input_.data(), frames);
  }

 protected:
  Send* FindSend(IXAudio2Voice* destination);
  // Mixes frames frames of channels_-channel data through the channel volumes and every send.
  void SendOut(const float* data, int frames) {
    for (Send& send : sends_) {
      std::vector<float>& to = send.to->Input();
      const int out = send.to->Channels();
      // The filter state is sized on the first pass through the send and then kept from pass to
      // pass; clearing it each time would click at every block boundary.
      if (send.low.size() != static_cast<size_t>(channels_)) {
        send.low.assign(static_cast<size_t>(channels_), 0.0f);
        send.band.assign(static_cast<size_t>(channels_), 0.0f);
      }
      // At a frequency of 1 the filter is bypassed altogether, and its stored state stays as it
      // was.
      const bool filtered = send.useFilter && send.filterFrequency < 1.0f;
      for (int i = 0; i < frames; ++i) {
        float in[kMaxChannels];
        for (int s = 0; s < channels_; ++s) {
          float v = data[static_cast<size_t>(i) * channels_ + s] * volumes_[static_cast<size_t>(s)];
          if (filtered) {
            // Two-pole state-variable low-pass; a frequency of 1 leaves the signal alone.
            float& low = send.low[static_cast<size_t>(s)];
            float& band = send.band[static_cast<size_t>(s)];
            // The order matters: low moves by the old band, high is what remains of the input, and
            // band then moves by high. With frequency 0.5, OneOverQ 1 and a constant input of 1
            // from rest, the first two outputs are 0 and 0.25.
            low += send.filterFrequency * band;
            const float high = v - low - send.filterOneOverQ * band;
            band += send.filterFrequency * high;
            v = low;
          }
          in[s] = v;
        }
        for (int d = 0; d < out; ++d) {
          float sum = 0.0f;
          for (int s = 0; s < channels_; ++s) sum += send.matrix[static_cast<size_t>(channels_ * d + s)] * in[s];
          // Adds rather than assigns, because several voices may feed the same input. This depends
          // on Engine::Render zeroing every input at the start of the pass.
          to[static_cast<size_t>(i) * out + d] += sum;
        }
      }
    }
  }
  // The default matrix: channel to channel, one channel to all, all channels to one.
  static std::vector<float> DefaultMatrix(int from, int to) {
    std::vector<float> m(static_cast<size_t>(from * to), 0.0f);
    for (int d = 0; d < to; ++d) {
      for (int s = 0; s < from; ++s) {
        if (from == 1 || to == 1 || s == d) m[static_cast<size_t>(from * d + s)] = 1.0f;
      }
    }
    return m;
  }
  // Takes a target that exists already, as the default matrix is shaped by its channel count.
  void AddSend(Voice* to, bool useFilter) {
    Send send;
    send.to = to;
    send.useFilter = useFilter;
    send.matrix = DefaultMatrix(channels_, to->Channels());
    sends_.push_back(std::move(send));
  }

  Engine* engine_;
  int channels_;
  std::vector<float> volumes_;
  std::vector<float> input_;
  std::vector<Send> sends_;
  std::vector<EffectSlot> effects_;
  friend class Engine;
};

// The voice objects the library holds: each interface over one Voice.
template <typename Interface>
class VoiceOf : public Interface, public Voice {
 public:
  VoiceOf(Engine* engine, int channels) : Voice(engine, channels) {}
  HRESULT EnableEffect(UINT32 index, UINT32) override { return EnableEffectAt(index, true); }
  HRESULT DisableEffect(UINT32 index, UINT32) override { return EnableEffectAt(index, false); }
  HRESULT SetEffectParameters(UINT32 index, const void* parameters, UINT32 bytes, UINT32) override {
    return SetEffectParametersAt(index, parameters, bytes);
  }
  HRESULT SetOutputFilterParameters(IXAudio2Voice* destination, const XAUDIO2_FILTER_PARAMETERS* parameters, UINT32) override {
    return SetFilterTo(destination, parameters);
  }
  HRESULT SetChannelVolumes(UINT32 channels, const float* volumes, UINT32) override { return SetVolumes(channels, volumes); }
  HRESULT SetOutputMatrix(IXAudio2Voice* destination, UINT32 sourceChannels, UINT32 destinationChannels, const float* matrix,
                          UINT32) override {
    return SetMatrixTo(destination, sourceChannels, destinationChannels, matrix);
  }
  void DestroyVoice() override;
};

// Plays queued pieces of the caller's sample data. phase_ is the position between the front frame
// and the one after it, and it carries over from pass to pass so that blocks join without a jump.
class SourceVoice final : public VoiceOf<IXAudio2SourceVoice> {
 public:
  SourceVoice(Engine* engine, const WAVEFORMATEX& format, float maxRatio, IXAudio2VoiceCallback* callback)
      : VoiceOf(engine, format.nChannels), format_(format), maxRatio_(maxRatio), callback_(callback) {}
  HRESULT Start(UINT32, UINT32) override {
    std::lock_guard lock(EngineLock());
    started_ = true;
    return S_OK;
  }
  HRESULT Stop(UINT32, UINT32) override {
    std::lock_guard lock(EngineLock());
    // Only stops further passes. The queue and phase_ stay, so a later Start goes on from the same
    // place.
    started_ = false;
    return S_OK;
  }
  HRESULT SubmitSourceBuffer(const XAUDIO2_BUFFER* buffer, const void*) override {
    std::lock_guard lock(EngineLock());
    // Less than one whole frame is refused; bytes left over after the last whole frame are ignored
    // by the division below.
    if (buffer == nullptr || buffer->pAudioData == nullptr || buffer->AudioBytes < format_.nBlockAlign) return E_INVALIDARG;
    const UINT32 frames = buffer->AudioBytes / format_.nBlockAlign;
    const UINT32 begin = buffer->PlayBegin < frames ? buffer->PlayBegin : frames;
    // PlayLength 0 means up to the end, and a longer request is cut to what is there. With 1000
    // frames, PlayBegin 900 and PlayLength 500, frames 900 to 999 play. A PlayBegin at or past the
    // end gives an empty piece, whose context still comes back through OnBufferEnd.
    const UINT32 length = buffer->PlayLength != 0 ? std::min(buffer->PlayLength, frames - begin) : frames - begin;
    // Only the pointer is kept, so the caller must leave the samples in place until OnBufferEnd
    // returns the context.
    queue_.push_back(Piece{buffer->pAudioData, begin, begin + length, buffer->pContext});
    return S_OK;
  }
  HRESULT FlushSourceBuffers() override {
    std::lock_guard lock(EngineLock());
    // The piece playing now stays; the others go back as finished.
    while (queue_.size() > 1) {
      // Pieces are taken from the back, so the newest context is handed back first. The piece is
      // copied and removed before the callback, which may itself change the queue.
      const Piece piece = queue_.back();
      queue_.pop_back();
      if (callback_ != nullptr) callback_->OnBufferEnd(piece.context);
    }
    return S_OK;
  }
  HRESULT SetFrequencyRatio(float ratio, UINT32) override {
    std::lock_guard lock(EngineLock());
    // The lower bound keeps the step above zero so playback always moves on. maxRatio_ is at least
    // 1, set by CreateSourceVoice, so the clamp's bounds are in order.
    ratio_ = std::clamp(ratio, 1.0f / 1024.0f, maxRatio_);
    return S_OK;
  }

  // Runs with the engine lock held by Engine::Render. It asks the callback for data, resamples
  // what is queued into a temporary block and mixes that block into the sends. If the queue runs
  // dry, the rest of the block stays silent.
  void Render(int frames, int rate) {
    if (!started_) return;
    // Source frames used per output frame: a 24000 Hz source on a 48000 Hz device at ratio 1 steps
    // by 0.5.
    const double step = static_cast<double>(format_.nSamplesPerSec) * ratio_ / std::max(rate, 1);
    // One frame more than the pass takes: the last output frame may lie between two.
    const double needed = std::ceil(phase_ + frames * step) + 1.0;
    const double held = static_cast<double>(QueuedFrames());
    // Example: 480 output frames at step 0.5 from phase 0 need 240 + 1 = 241 frames; with 41 held
    // and 4 bytes a frame, the callback is told 800 bytes. It is called with 0 as well when enough
    // is queued.
    const UINT32 bytes = needed > held ? static_cast<UINT32>(needed - held) * format_.nBlockAlign : 0;
    if (callback_ != nullptr) callback_->OnVoiceProcessingPassStart(bytes);
    std::vector<float> data(static_cast<size_t>(frames) * channels_, 0.0f);
    for (int i = 0; i < frames && !queue_.empty(); ++i) {
      float now[kMaxChannels] = {};
      float next[kMaxChannels] = {};
      Frame(0, now);
      // On an exact frame the neighbour is not needed, and at the end of the queued data there is
      // none; the current frame then stands in for it and the interpolation holds the value.
      if (phase_ == 0.0 || !Frame(1, next)) std::memcpy(next, now, sizeof next);
      const float t = static_cast<float>(phase_);
      for (int c = 0; c < channels_; ++c) data[static_cast<size_t>(i) * channels_ + c] = now[c] + (next[c] - now[c]) * t;
      phase_ += step;
      // A step above 1 passes several frames, each through Advance so that buffer ends are
      // reported in order. The queue is checked again each time, as OnBufferEnd may have refilled
      // or emptied it.
      while (phase_ >= 1.0 && !queue_.empty()) {
        Advance();
        phase_ -= 1.0;
      }
      // With nothing left, the fraction is dropped so that the next piece submitted starts exactly
      // on its first frame.
      if (queue_.empty()) phase_ = 0.0;
    }
    SendOut(data.data(), frames);
  }

 private:
  // A stretch of submitted audio in frames, not bytes: at is the next frame to play and end is one
  // past the last.
  struct Piece {
    const BYTE* data;
    UINT32 at;
    UINT32 end;
    void* context;
  };
  std::size_t QueuedFrames() const {
    std::size_t n = 0;
    for (const Piece& p : queue_) n += p.end - p.at;
    return n;
  }
  // Converts one sample to the range -1 to 1. Floats are copied out bytewise because the address
  // may not be aligned.
  float Sample(const BYTE* at) const {
    if (format_.wFormatTag == WAVE_FORMAT_IEEE_FLOAT) {
      float v;
      std::memcpy(&v, at, 4);
      return v;
    }
    // 8-bit PCM is unsigned with silence at 128: 0 becomes -1 and 255 about 0.992.
    if (format_.wBitsPerSample == 8) return (static_cast<float>(*at) - 128.0f) / 128.0f;
    // 16-bit PCM is read low byte first, and the cast restores the sign: bytes 00 C0 make -16384,
    // which is -0.5.
    return static_cast<float>(static_cast<std::int16_t>(at[0] | (at[1] << 8))) / 32768.0f;
  }
  // Fetches the frame that lies ahead frames past the play position, without moving it. It crosses
  // from one piece into the next, so interpolation is smooth over a buffer boundary. Returns false
  // and leaves out untouched when the queue does not reach that far.
  bool Frame(UINT32 ahead, float* out) const {
    for (const Piece& p : queue_) {
      if (p.at + ahead < p.end) {
        const BYTE* at = p.data + static_cast<size_t>(p.at + ahead) * format_.nBlockAlign;
        for (int c = 0; c < channels_; ++c) out[c] = Sample(at + c * format_.wBitsPerSample / 8);
        return true;
      }
      ahead -= p.end - p.at;
    }
    return false;
  }
  void Advance() {
    Piece& p = queue_.front();
    if (++p.at < p.end) return;
    // The context is saved and the piece removed first, because the pop ends the life of p and the
    // callback may submit a new buffer to this same queue.
    void* context = p.context;
    queue_.pop_front();
    if (callback_ != nullptr) callback_->OnBufferEnd(context);
  }

  WAVEFORMATEX format_;
  float maxRatio_;
  IXAudio2VoiceCallback* callback_;
  bool started_ = false;
  float ratio_ = 1.0f;
  double phase_ = 0.0;
  std::deque<Piece> queue_;
};

class SubmixVoice final : public VoiceOf<IXAudio2SubmixVoice> {
 public:
  using VoiceOf::VoiceOf;
};

class MasteringVoice final : public VoiceOf<IXAudio2MasteringVoice> {
 public:
  using VoiceOf::VoiceOf;
  HRESULT GetChannelMask(DWORD* mask) override {
    if (mask == nullptr) return E_POINTER;
    *mask = 0x3;  // front left and right: the device is stereo
    return S_OK;
  }
};

class Engine final : public IXAudio2 {
 public:
  HRESULT QueryInterface(REFIID iid, void** object) override {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    if (!IsEqualGUID(iid, IID_IUnknown) && !IsEqualGUID(iid, IID_IXAudio2_7)) return E_NOINTERFACE;
    AddRef();
    *object = static_cast<IXAudio2*>(this);
    return S_OK;
  }
  ULONG AddRef() override { return ++refs_; }
  // The last release tears down in a fixed order: destroying the mastering voice closes the
  // device, so no further pass can reach the other voices while they are deleted. Voices the
  // caller never destroyed go too, and their pointers end with the engine.
  ULONG Release() override {
    const ULONG left = --refs_;
    if (left != 0) return left;
    if (master_ != nullptr) master_->DestroyVoice();
    std::vector<Voice*> rest;
    {
      std::lock_guard lock(EngineLock());
      rest.swap(voices_);
    }
    for (Voice* v : rest) delete v;
    delete this;
    return 0;
  }
  HRESULT Initialize(UINT32, UINT32) override { return S_OK; }
  HRESULT GetDeviceDetails(UINT32 index, XAUDIO2_DEVICE_DETAILS* details) override {
    if (details == nullptr || index != 0) return E_INVALIDARG;
    *details = XAUDIO2_DEVICE_DETAILS{};
    const char* name = ZeRad::AudioDevice_GetName();
    // Stops at 255 characters, leaving the zeroed last place as terminator. The cast through
    // unsigned char keeps bytes above 127 from widening to negative values.
    for (int i = 0; i < 255 && name[i] != 0; ++i) details->DisplayName[i] = static_cast<char16_t>(static_cast<unsigned char>(name[i]));
    const ZeRad::AUDIO_DEVICE_FORMAT f = ZeRad::AudioDevice_GetFormat();
    WAVEFORMATEXTENSIBLE& x = details->OutputFormat;
    // Describes interleaved stereo 32-bit float: 2 channels of 4 bytes make 8 bytes a frame, hence
    // rate * 8 bytes a second.
    x.Format = {WAVE_FORMAT_EXTENSIBLE, 2, static_cast<DWORD>(f.rate), static_cast<DWORD>(f.rate * 8), 8, 32, 22};
    x.Samples.wValidBitsPerSample = 32;
    x.dwChannelMask = 0x3;
    x.SubFormat = KSDATAFORMAT_SUBTYPE_IEEE_FLOAT;
    return S_OK;
  }
  HRESULT CreateMasteringVoiceByIndex(IXAudio2MasteringVoice** voice, UINT32 channels, UINT32 rate, UINT32 flags, UINT32 deviceIndex,
                                      const XAUDIO2_EFFECT_CHAIN* chain) override {
    if (deviceIndex != 0) return E_INVALIDARG;
    return CreateMasteringVoice(voice, channels, rate, flags, nullptr, chain, AudioCategory_GameEffects);
  }
  HRESULT CreateSourceVoice(IXAudio2SourceVoice** voice, const WAVEFORMATEX* format, UINT32, float maxRatio,
                            IXAudio2VoiceCallback* callback, const XAUDIO2_VOICE_SENDS* sends,
                            const XAUDIO2_EFFECT_CHAIN* chain) override {
    if (voice == nullptr || format == nullptr) return E_INVALIDARG;
    const bool pcm = format->wFormatTag == WAVE_FORMAT_PCM && (format->wBitsPerSample == 8 || format->wBitsPerSample == 16);
    const bool floats = format->wFormatTag == WAVE_FORMAT_IEEE_FLOAT && format->wBitsPerSample == 32;
    // The block-align test matters because Frame steps by nBlockAlign and finds channels by the
    // sample width; the two must agree or it would read the wrong bytes.
    if ((!pcm && !floats) || format->nChannels < 1 || format->nChannels > kMaxChannels || format->nSamplesPerSec < 1000 ||
        format->nSamplesPerSec > 200000 || format->nBlockAlign != format->nChannels * format->wBitsPerSample / 8) {
      return E_INVALIDARG;
    }
    auto* made = new SourceVoice(this, *format, std::clamp(maxRatio, 1.0f, 1024.0f), callback);
    return Attach(made, sends, chain, reinterpret_cast<void**>(voice), static_cast<IXAudio2SourceVoice*>(made));
  }
  HRESULT CreateSubmixVoice(IXAudio2SubmixVoice** voice, UINT32 channels, UINT32, UINT32, UINT32, const XAUDIO2_VOICE_SENDS* sends,
                            const XAUDIO2_EFFECT_CHAIN* chain) override {
    if (voice == nullptr || channels < 1 || channels > kMaxChannels) return E_INVALIDARG;
    auto* made = new SubmixVoice(this, static_cast<int>(channels));
    return Attach(made, sends, chain, reinterpret_cast<void**>(voice), static_cast<IXAudio2SubmixVoice*>(made));
  }
  // The channel count and rate asked for are ignored: the voice is always stereo at the device's
  // own rate. Only the default device is accepted, without effects, and one mastering voice at a
  // time.
  HRESULT CreateMasteringVoice(IXAudio2MasteringVoice** voice, UINT32, UINT32, UINT32, const char16_t* deviceId,
                               const XAUDIO2_EFFECT_CHAIN* chain, int) override {
    if (voice == nullptr || deviceId != nullptr || (chain != nullptr && chain->EffectCount != 0)) return E_INVALIDARG;
    {
      std::lock_guard lock(EngineLock());
      if (master_ != nullptr) return E_INVALIDARG;
    }
    // Opened without the engine lock held. Render returns early while master_ is null, so a
    // callback that arrives before the assignment below mixes nothing.
    if (ZeRad::AudioDevice_Open(&Engine::RenderDevice, this) != 0) return E_FAIL;
    std::lock_guard lock(EngineLock());
    master_ = new MasteringVoice(this, 2);
    *voice = master_;
    return S_OK;
  }

  // Takes a voice out of the engine just before DestroyVoice deletes it. For the mastering voice
  // this closes the device; for others it also removes every send that targets the voice, so that
  // no later pass mixes into freed memory.
  void Forget(Voice* voice) {
    if (voice == master_) {
      ZeRad::AudioDevice_Close();  // outside the lock: the device waits for a pass in progress
      std::lock_guard lock(EngineLock());
      master_ = nullptr;
      return;
    }
    std::lock_guard lock(EngineLock());
    voices_.erase(std::remove(voices_.begin(), voices_.end(), voice), voices_.end());
    for (Voice* other : voices_) {
      auto& s = other->sends_;
      s.erase(std::remove_if(s.begin(), s.end(), [voice](const Send& send) { return send.to == voice; }), s.end());
    }
  }
  // Turns a caller's interface pointer into a Voice, or null if this engine does not own it. The
  // cast is needed because the interface and Voice are separate bases of VoiceOf, with different
  // addresses in the same object. Call it with the lock held.
  Voice* Known(IXAudio2Voice* voice) {
    if (voice == nullptr) return nullptr;
    if (voice == master_) return master_;
    for (Voice* v : voices_) {
      if (dynamic_cast<IXAudio2Voice*>(v) == voice) return v;
    }
    return nullptr;
  }

 private:
  template <typename Interface>
  HRESULT Attach(Voice* made, const XAUDIO2_VOICE_SENDS* sends, const XAUDIO2_EFFECT_CHAIN* chain, void** out, Interface* face) {
    std::lock_guard lock(EngineLock());
    auto fail = [made]() {
      delete made;
      return E_INVALIDARG;
    };
    // A mastering voice must come first, as it is the default target and the one that drives the
    // passes.
    if (master_ == nullptr) return fail();
    if (chain != nullptr) {
      for (UINT32 i = 0; i < chain->EffectCount; ++i) {
        const XAUDIO2_EFFECT_DESCRIPTOR& d = chain->pEffectDescriptors[i];
        // Only effects made by CreateAudioReverb can run here, and they work in place, so the
        // output channels must equal the voice's own.
        auto* reverb = dynamic_cast<Reverb*>(d.pEffect);
        if (reverb == nullptr || d.OutputChannels != static_cast<UINT32>(made->Channels())) return fail();
        reverb->AddRef();
        made->effects_.push_back(EffectSlot{reverb, d.InitialState != 0});
      }
    }
    // No send list means the mastering voice; a list with a count of 0 leaves the voice with no
    // output at all.
    if (sends == nullptr) {
      made->AddSend(master_, false);
    } else {
      for (UINT32 i = 0; i < sends->SendCount; ++i) {
        Voice* to = Known(sends->pSends[i].pOutputVoice);
        if (to == nullptr) return fail();
        made->AddSend(to, (sends->pSends[i].Flags & XAUDIO2_SEND_USEFILTER) != 0);
      }
    }
    voices_.push_back(made);
    *out = face;
    return S_OK;
  }

  static void RenderDevice(void* user, std::uint8_t* out, int frames) {
    static_cast<Engine*>(user)->Render(out, frames);
  }
  // One pass on behalf of the device: clear the inputs, render the sources, run the submixes, then
  // scale and store the master mix.
  void Render(std::uint8_t* out, int frames) {
    std::lock_guard lock(EngineLock());
    const int rate = ZeRad::AudioDevice_GetFormat().rate;
    if (master_ == nullptr) return;
    master_->input_.assign(static_cast<size_t>(frames) * 2, 0.0f);
    // Sizes each input for this pass and zeroes it, since SendOut only adds. It must come before
    // any voice renders.
    for (Voice* v : voices_) v->input_.assign(static_cast<size_t>(frames) * v->Channels(), 0.0f);
    // The list is copied: a callback may stop voices but not make or destroy them.
    const std::vector<Voice*> voices = voices_;
    for (Voice* v : voices) {
      if (auto* source = dynamic_cast<SourceVoice*>(v)) source->Render(frames, rate);
    }
    // A second loop, so that every source has added its share before a submix runs its effects
    // over the total.
    for (Voice* v : voices) {
      if (dynamic_cast<SubmixVoice*>(v) != nullptr) v->Finish(frames, rate);
    }
    std::vector<float>& mix = master_->input_;
    for (int i = 0; i < frames * 2; ++i) mix[static_cast<size_t>(i)] *= master_->volumes_[static_cast<size_t>(i % 2)];
    ZeRad::AudioDevice_StoreStereo(mix.data(), out, frames);
  }

  ULONG refs_ = 1;
  MasteringVoice* master_ = nullptr;
  std::vector<Voice*> voices_;
};

// An unknown or null destination gives null, which matches no send because AddSend is only given
// voices that exist.
Send* Voice::FindSend(IXAudio2Voice* destination) {
  Voice* to = engine_->Known(destination);
  for (Send& send : sends_) {
    if (send.to == to) return &send;
  }
  return nullptr;
}

template <typename Interface>
void VoiceOf<Interface>::DestroyVoice() {
  // Must come before the delete: once Forget has returned, neither the voice list nor another
  // voice's sends lead to this object.
  engine_->Forget(this);
  delete this;
}

HRESULT XAudio2Create(IXAudio2** object, UINT32 flags, UINT32) {
  if (object == nullptr) return E_POINTER;
  *object = nullptr;
  if (flags != 0) return E_INVALIDARG;
  *object = new Engine();
  return S_OK;
}

HRESULT CreateAudioReverb(IUnknown** object) {
  if (object == nullptr) return E_POINTER;
  *object = new Reverb();
  return S_OK;
}

// ---- X3DAudio ----

struct X3DInstance {
  UINT32 speakerMask;
  float speedOfSound;
};
// The handle is the caller's plain byte storage, and X3DAudioInitialize copies the struct into it,
// so it has to fit.
static_assert(sizeof(X3DInstance) <= sizeof(X3DAUDIO_HANDLE));

X3DAUDIO_VECTOR Minus(X3DAUDIO_VECTOR a, X3DAUDIO_VECTOR b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
float Dot(X3DAUDIO_VECTOR a, X3DAUDIO_VECTOR b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
X3DAUDIO_VECTOR Cross(X3DAUDIO_VECTOR a, X3DAUDIO_VECTOR b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

// A piecewise-linear curve over normalised distance; past its last point it keeps the last value.
float CurveAt(const X3DAUDIO_DISTANCE_CURVE* curve, float distance, float fallback) {
  if (curve == nullptr || curve->pPoints == nullptr || curve->PointCount == 0) return fallback;
  const X3DAUDIO_DISTANCE_CURVE_POINT* p = curve->pPoints;
  if (distance <= p[0].Distance) return p[0].DSPSetting;
  for (UINT32 i = 1; i < curve->PointCount; ++i) {
    if (distance <= p[i].Distance) {
      const float span = p[i].Distance - p[i - 1].Distance;
      const float t = span > 0.0f ? (distance - p[i - 1].Distance) / span : 1.0f;
      return p[i - 1].DSPSetting + (p[i].DSPSetting - p[i - 1].DSPSetting) * t;
    }
  }
  return p[curve->PointCount - 1].DSPSetting;
}

// A cone's value at an angle off its axis: inner within half the inner angle, outer beyond half
// the outer angle, linear between.
float ConeAt(float angle, float innerAngle, float outerAngle, float inner, float outer) {
  if (angle <= innerAngle / 2.0f) return inner;
  // The second test also keeps the division below from a zero or negative width.
  if (angle >= outerAngle / 2.0f || outerAngle <= innerAngle) return outer;
  // The angles are full cone widths, so they are halved for comparison. With an inner angle of 90
  // degrees and an outer of 180, 67.5 degrees off the axis lies halfway between the two values.
  return inner + (outer - inner) * (angle - innerAngle / 2.0f) / ((outerAngle - innerAngle) / 2.0f);
}

HRESULT X3DAudioInitialize(UINT32 speakerMask, float speedOfSound, X3DAUDIO_HANDLE instance) {
  if (speedOfSound <= 0.0f) return E_INVALIDARG;
  const X3DInstance made{speakerMask, speedOfSound};
  std::memset(instance, 0, sizeof(X3DAUDIO_HANDLE));
  std::memcpy(instance, &made, sizeof made);
  return S_OK;
}

// Places the emitter for a stereo listener: its distance along the volume curve sets the level,
// its bearing pans every source channel between the two speakers at constant power (spreading
// to the middle inside the inner radius), the cones scale volume and reverb, and the velocities
// along the line between the two give the Doppler factor.
void X3DAudioCalculate(const X3DAUDIO_HANDLE instance, const X3DAUDIO_LISTENER* listener, const X3DAUDIO_EMITTER* emitter,
                       UINT32 flags, X3DAUDIO_DSP_SETTINGS* dsp) {
  if (listener == nullptr || emitter == nullptr || dsp == nullptr) return;
  X3DInstance x;
  std::memcpy(&x, instance, sizeof x);
  const X3DAUDIO_VECTOR toEmitter = Minus(emitter->Position, listener->Position);
  const float distance = std::sqrt(Dot(toEmitter, toEmitter));
  const float scaler = emitter->CurveDistanceScaler > 0.0f ? emitter->CurveDistanceScaler : 1.0f;
  const float normalised = distance / scaler;
  // Top cross front points to the listener's right in this left-handed system: top (0, 1, 0) and
  // front (0, 0, 1) give (1, 0, 0).
  const X3DAUDIO_VECTOR right = Cross(listener->OrientTop, listener->OrientFront);
  // Zero straight ahead, positive to the right and negative to the left. At zero distance there is
  // no direction, so the sound counts as ahead.
  float bearing = distance > 0.0f ? std::atan2(Dot(toEmitter, right), Dot(toEmitter, listener->OrientFront)) : 0.0f;
  // Taken before the inner radius narrows the bearing, so the listener's cone and the reported
  // angle use the true direction.
  const float offListener = std::fabs(bearing);
  // Without a curve the level falls as one over distance beyond the scaler: full up to 1, then
  // 0.25 at 4 times the scaler.
  float volume = CurveAt(emitter->pVolumeCurve, normalised, normalised > 1.0f ? 1.0f / normalised : 1.0f);
  float reverb = CurveAt(emitter->pReverbCurve, normalised, 1.0f);
  if (listener->pCone != nullptr) {
    const X3DAUDIO_CONE& c = *listener->pCone;
    volume *= ConeAt(offListener, c.InnerAngle, c.OuterAngle, c.InnerVolume, c.OuterVolume);
    reverb *= ConeAt(offListener, c.InnerAngle, c.OuterAngle, c.InnerReverb, c.OuterReverb);
  }
  if (emitter->pCone != nullptr && distance > 0.0f) {
    const X3DAUDIO_CONE& c = *emitter->pCone;
    // The angle between the emitter's front and the line to the listener; the minus sign turns
    // toEmitter round. The clamp on the next line keeps rounding just past 1 from making acos
    // return NaN.
    const float cosine = -Dot(toEmitter, emitter->OrientFront) / distance;
    const float offEmitter = std::acos(std::clamp(cosine, -1.0f, 1.0f));
    volume *= ConeAt(offEmitter, c.InnerAngle, c.OuterAngle, c.InnerVolume, c.OuterVolume);
    reverb *= ConeAt(offEmitter, c.InnerAngle, c.OuterAngle, c.InnerReverb, c.OuterReverb);
  }
  if (emitter->InnerRadius > 0.0f && distance < emitter->InnerRadius) bearing *= distance / emitter->InnerRadius;
  const float side = std::sin(bearing);            // -1 left .. 1 right
  const float theta = (side + 1.0f) * kPiXAudio / 4.0f;  // 0 left .. pi/2 right
  // The squares of the two gains add up to 1 for every theta, so loudness holds across the pan.
  // Ahead, both are about 0.707; full right gives 0 and 1.
  const float gains[2] = {std::cos(theta), std::sin(theta)};
  dsp->EmitterToListenerDistance = distance;
  dsp->EmitterToListenerAngle = offListener;
  if ((flags & X3DAUDIO_CALCULATE_MATRIX) != 0 && dsp->pMatrixCoefficients != nullptr) {
    const UINT32 sources = dsp->SrcChannelCount;
    const UINT32 outputs = dsp->DstChannelCount;
    for (UINT32 d = 0; d < outputs; ++d) {
      // Laid out by destination, then source, as SendOut reads it, so the result can go straight
      // to SetOutputMatrix. Outputs beyond the first two are silent.
      for (UINT32 s = 0; s < sources; ++s) dsp->pMatrixCoefficients[sources * d + s] = d < 2 ? volume * gains[d] : 0.0f;
    }
  }
  if ((flags & X3DAUDIO_CALCULATE_LPF_DIRECT) != 0) dsp->LPFDirectCoefficient = CurveAt(emitter->pLPFDirectCurve, normalised, 1.0f);
  if ((flags & X3DAUDIO_CALCULATE_LPF_REVERB) != 0) dsp->LPFReverbCoefficient = CurveAt(emitter->pLPFReverbCurve, normalised, 1.0f);
  if ((flags & X3DAUDIO_CALCULATE_REVERB) != 0) dsp->ReverbLevel = reverb;
  if ((flags & X3DAUDIO_CALCULATE_DOPPLER) != 0) {
    float factor = 1.0f;
    if (distance > 0.0f) {
      const X3DAUDIO_VECTOR toListener = {-toEmitter.x / distance, -toEmitter.y / distance, -toEmitter.z / distance};
      const float c = x.speedOfSound;
      // Holding both speeds below the speed of sound keeps the divisor above zero.
      const float limit = c * 0.99f;
      const float listenerSpeed = std::clamp(Dot(listener->Velocity, toListener) * emitter->DopplerScaler, -limit, limit);
      const float emitterSpeed = std::clamp(Dot(emitter->Velocity, toListener) * emitter->DopplerScaler, -limit, limit);
      dsp->ListenerVelocityComponent = listenerSpeed;
      dsp->EmitterVelocityComponent = emitterSpeed;
      // Both speeds are positive along the direction from emitter to listener, so a listener
      // moving away lowers the pitch and an emitter coming closer raises it. With sound at 343 and
      // an emitter approaching at 34.3, the factor is 343 / 308.7, about 1.11.
      factor = (c - listenerSpeed) / (c - emitterSpeed);
    }
    // Limits the shift to one octave either way. At zero distance the factor is 1 and the two
    // velocity components are left as the caller had them.
    dsp->DopplerFactor = std::clamp(factor, 0.5f, 2.0f);
  }
}

}  // namespace

std::span<const Win32Export> Win32Registry_XAudio2Exports() {
  // Static, because the returned span refers to the array after this function has ended.
  static const Win32Export exports[] = {
      PLAVO_WIN32_EXPORT(XAudio2Create),
      PLAVO_WIN32_EXPORT(CreateAudioReverb),
      PLAVO_WIN32_EXPORT(X3DAudioInitialize),
      PLAVO_WIN32_EXPORT(X3DAudioCalculate),
  };
  return exports;
}
