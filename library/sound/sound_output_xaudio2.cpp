// The XAudio2 output back end, brought up only when the XAudio2 request is set: version 2.8
// through "XAudio2_8.dll", else version 2.7 through its class with "X3DAudio1_7.dll". Every sound
// buffer owns a source voice that a voice callback feeds, a sixtieth of a second at a time,
// straight from the buffer's sample data (mono data plays through a stereo voice from a stereo
// copy made when the data is written). 3D buffers send through a submix voice carrying a reverb
// effect, placed by X3DAudio, whose reverb rings for three seconds after the sound stops.
#include <atomic>
#include <bit>
#include <cmath>
#include <cstring>
#include <new>

#include "library/core/clock.h"
#include "library/core/log.h"
#include "library/sound/sound_internal.h"
#include "library/sound/sound_output.h"
#include "platform/audio/xaudio2.h"
#include "platform/win32/module_loader.h"

namespace ZeRad {

namespace {

// The environments of the interactive 3D audio reverb guideline, forest first, then the others
// in their usual order.
constexpr XAUDIO2FX_REVERB_I3DL2_PARAMETERS kReverbPresets[30] = {
    {100, -1000, -3300, 0.0f, 1.49f, 0.54f, -2560, 0.162f, -613, 0.088f, 79.0f, 100.0f, 5000.0f},     // forest
    {100, -10000, 0, 0.0f, 1.00f, 0.50f, -10000, 0.020f, -10000, 0.040f, 100.0f, 100.0f, 5000.0f},    // default
    {100, -1000, -100, 0.0f, 1.49f, 0.83f, -2602, 0.007f, 200, 0.011f, 100.0f, 100.0f, 5000.0f},      // generic
    {100, -1000, -6000, 0.0f, 0.17f, 0.10f, -1204, 0.001f, 207, 0.002f, 100.0f, 100.0f, 5000.0f},     // padded cell
    {100, -1000, -454, 0.0f, 0.40f, 0.83f, -1646, 0.002f, 53, 0.003f, 100.0f, 100.0f, 5000.0f},       // room
    {100, -1000, -1200, 0.0f, 1.49f, 0.54f, -370, 0.007f, 1030, 0.011f, 100.0f, 60.0f, 5000.0f},      // bathroom
    {100, -1000, -6000, 0.0f, 0.50f, 0.10f, -1376, 0.003f, -1104, 0.004f, 100.0f, 100.0f, 5000.0f},   // living room
    {100, -1000, -300, 0.0f, 2.31f, 0.64f, -711, 0.012f, 83, 0.017f, 100.0f, 100.0f, 5000.0f},        // stone room
    {100, -1000, -476, 0.0f, 4.32f, 0.59f, -789, 0.020f, -289, 0.030f, 100.0f, 100.0f, 5000.0f},      // auditorium
    {100, -1000, -500, 0.0f, 3.92f, 0.70f, -1230, 0.020f, -2, 0.029f, 100.0f, 100.0f, 5000.0f},       // concert hall
    {100, -1000, 0, 0.0f, 2.91f, 1.30f, -602, 0.015f, -302, 0.022f, 100.0f, 100.0f, 5000.0f},         // cave
    {100, -1000, -698, 0.0f, 7.24f, 0.33f, -1166, 0.020f, 16, 0.030f, 100.0f, 100.0f, 5000.0f},       // arena
    {100, -1000, -1000, 0.0f, 10.05f, 0.23f, -602, 0.020f, 198, 0.030f, 100.0f, 100.0f, 5000.0f},     // hangar
    {100, -1000, -4000, 0.0f, 0.30f, 0.10f, -1831, 0.002f, -1630, 0.030f, 100.0f, 100.0f, 5000.0f},   // carpeted hallway
    {100, -1000, -300, 0.0f, 1.49f, 0.59f, -1219, 0.007f, 441, 0.011f, 100.0f, 100.0f, 5000.0f},      // hallway
    {100, -1000, -237, 0.0f, 2.70f, 0.79f, -1214, 0.013f, 395, 0.020f, 100.0f, 100.0f, 5000.0f},      // stone corridor
    {100, -1000, -270, 0.0f, 1.49f, 0.86f, -1204, 0.007f, -4, 0.011f, 100.0f, 100.0f, 5000.0f},       // alley
    {100, -1000, -800, 0.0f, 1.49f, 0.67f, -2273, 0.007f, -2217, 0.011f, 50.0f, 100.0f, 5000.0f},     // city
    {100, -1000, -2500, 0.0f, 1.49f, 0.21f, -2780, 0.300f, -2014, 0.100f, 27.0f, 100.0f, 5000.0f},    // mountains
    {100, -1000, -1000, 0.0f, 1.49f, 0.83f, -10000, 0.061f, 500, 0.025f, 100.0f, 100.0f, 5000.0f},    // quarry
    {100, -1000, -2000, 0.0f, 1.49f, 0.50f, -2466, 0.179f, -2514, 0.100f, 21.0f, 100.0f, 5000.0f},    // plain
    {100, -1000, 0, 0.0f, 1.65f, 1.50f, -1363, 0.008f, -1153, 0.012f, 100.0f, 100.0f, 5000.0f},       // parking lot
    {100, -1000, -1000, 0.0f, 2.81f, 0.14f, 429, 0.014f, 648, 0.021f, 80.0f, 60.0f, 5000.0f},         // sewer pipe
    {100, -1000, -4000, 0.0f, 1.49f, 0.10f, -449, 0.007f, 1700, 0.011f, 100.0f, 100.0f, 5000.0f},     // underwater
    {100, -1000, -600, 0.0f, 1.10f, 0.83f, -400, 0.005f, 500, 0.010f, 100.0f, 100.0f, 5000.0f},       // small room
    {100, -1000, -600, 0.0f, 1.30f, 0.83f, -1000, 0.020f, -200, 0.020f, 100.0f, 100.0f, 5000.0f},     // medium room
    {100, -1000, -600, 0.0f, 1.50f, 0.83f, -1600, 0.005f, -1000, 0.040f, 100.0f, 100.0f, 5000.0f},    // large room
    {100, -1000, -600, 0.0f, 1.80f, 0.70f, -1300, 0.015f, -800, 0.030f, 100.0f, 100.0f, 5000.0f},     // medium hall
    {100, -1000, -600, 0.0f, 1.80f, 0.70f, -2000, 0.030f, -1400, 0.060f, 100.0f, 100.0f, 5000.0f},    // large hall
    {100, -1000, -200, 0.0f, 1.30f, 0.90f, 0, 0.002f, 0, 0.010f, 100.0f, 75.0f, 5000.0f},             // plate
};

// The emitter's distance curves, distances relative to its distance scaler.
constexpr X3DAUDIO_DISTANCE_CURVE_POINT kVolumePoints[] = {{0.0f, 1.0f}, {1.0f, 0.0f}};
// X3DAudio wants the first point of a curve at distance 0 and the last at 1, hence the closing
// point that repeats the zero. With a scaler of 14 the low-frequency share is gone at 0.25 * 14 =
// 3.5 units.
constexpr X3DAUDIO_DISTANCE_CURVE_POINT kLfePoints[] = {{0.0f, 1.0f}, {0.25f, 0.0f}, {1.0f, 0.0f}};
// The reverb share grows while the direct sound fades: with a scaler of 14 it climbs from 0.5 at
// the listener to 1.0 at 10.5 units, then drops to silence at 14, where the volume curve ends too.
constexpr X3DAUDIO_DISTANCE_CURVE_POINT kReverbPoints[] = {{0.0f, 0.5f}, {0.75f, 1.0f}, {1.0f, 0.0f}};
// The number after the points is their count and has to be kept in step with the array above.
constexpr X3DAUDIO_DISTANCE_CURVE kVolumeCurve = {kVolumePoints, 2};
constexpr X3DAUDIO_DISTANCE_CURVE kLfeCurve = {kLfePoints, 3};
constexpr X3DAUDIO_DISTANCE_CURVE kReverbCurve = {kReverbPoints, 3};

constexpr float kPi = 3.14159265358979f;
// Counted from the first Sound_XAudio2_BufferCycle that finds the sound stopped, not from the stop
// itself.
constexpr int kReverbTailMilliseconds = 3000;

// All state of the back end apart from the buffers' own voices. Fields ending in 27 serve version
// 2.7, the others of each pair version 2.8; the small accessors below pick between them by
// module28, so other code should go through those and not read one side directly.
struct XAUDIO2_OUTPUT {
  HMODULE module28;  // null: version 2.7 is in use
  XAudio2CreateFn create;
  CreateAudioVolumeMeterFn createVolumeMeter;
  CreateAudioReverbFn createReverb;
  X3DAudioInitializeFn x3dInitialize;
  X3DAudioCalculateFn x3dCalculate;
  HMODULE x3dModule27;
  X3DAudioInitializeFn x3dInitialize27;
  X3DAudioCalculateFn x3dCalculate27;
  IXAudio2* xaudio2;
  IXAudio2MasteringVoice* mastering27;
  IXAudio2MasteringVoice* mastering28;
  // The speaker mask and channel count are filled by Sound_XAudio2_Complete, not by
  // Sound_XAudio2_Initialize. Until then the count is 0 and Sound_XAudio2_BufferRefresh3D has no
  // usable output matrix size.
  DWORD channelMask;
  int channelCount;
  X3DAUDIO_HANDLE instance;
  X3DAUDIO_LISTENER listener;
  X3DAUDIO_CONE listenerCone;
  // The same 30 presets in both block layouts, so that a copy needs no conversion when a buffer is
  // made.
  XAUDIO2FX_REVERB_PARAMETERS_27 presets27[30];
  XAUDIO2FX_REVERB_PARAMETERS_28 presets28[30];
};
XAUDIO2_OUTPUT g_xa;

int Sound_XAudio2_BufferSetFrequency(SOUNDBUFFER* b, int hz);
int Sound_XAudio2_BufferRefreshVolume(SOUNDBUFFER* b);

template <typename Fn>
Fn Export(HMODULE module, const char* name) {
  // A missing export gives null, which each user of the pointer tests for. The cast checks
  // nothing: Fn must match the real signature of the export.
  return reinterpret_cast<Fn>(GetProcAddress(module, name));
}

// Reads null once the back end is down, since both mastering voice fields are then cleared.
IXAudio2MasteringVoice* MasteringVoice() { return g_xa.module28 != nullptr ? g_xa.mastering28 : g_xa.mastering27; }
X3DAudioCalculateFn Calculate() { return g_xa.module28 != nullptr ? g_xa.x3dCalculate : g_xa.x3dCalculate27; }
X3DAudioInitializeFn InitializeX3D() { return g_xa.module28 != nullptr ? g_xa.x3dInitialize : g_xa.x3dInitialize27; }
// SetEffectParameters needs the exact block size of the reverb in use, and the 2.8 block carries a
// field more than the 2.7 one.
std::uint32_t ReverbBlockBytes() {
  return g_xa.module28 != nullptr ? sizeof(XAUDIO2FX_REVERB_PARAMETERS_28) : sizeof(XAUDIO2FX_REVERB_PARAMETERS_27);
}

// Unloads the libraries, so each object whose code lives in them must be released before this
// call. Clearing the function pointers along with the handles keeps a later call from jumping into
// unloaded code; clearing module28 also turns the accessors to the 2.7 fields.
void ForgetModules() {
  if (g_xa.module28 != nullptr) FreeLibrary(g_xa.module28);
  if (g_xa.x3dModule27 != nullptr) FreeLibrary(g_xa.x3dModule27);
  g_xa.module28 = nullptr;
  g_xa.create = nullptr;
  g_xa.createVolumeMeter = nullptr;
  g_xa.createReverb = nullptr;
  g_xa.x3dInitialize = nullptr;
  g_xa.x3dCalculate = nullptr;
  g_xa.x3dModule27 = nullptr;
  g_xa.x3dInitialize27 = nullptr;
  g_xa.x3dCalculate27 = nullptr;
}

// A failed route: what was made goes, and the choice of route goes on without XAudio2.
int RouteFailed(IXAudio2* object) {
  // Released ahead of ForgetModules because the object's own code may sit in the library that is
  // about to be unloaded.
  if (object != nullptr) object->Release();
  ForgetModules();
  g_xa.xaudio2 = nullptr;
  g_soundOutput.deviceObject = nullptr;
  // Balances the IndentLog at the start of Sound_XAudio2_Initialize.
  UnindentLog();
  return -1;
}

// The output pointer's type picks the overload, so both tables are filled whichever version is in
// use.
void ConvertPresets() {
  for (int i = 0; i < 30; ++i) {
    Sound_XAudio2_ConvertReverb(&kReverbPresets[i], &g_xa.presets27[i]);
    Sound_XAudio2_ConvertReverb(&kReverbPresets[i], &g_xa.presets28[i]);
  }
}

// One source voice's callback: feeds the voice from its buffer's data on the engine's thread.
// The positions and the playing flag are plain 32-bit fields the other threads also touch;
// atomic_ref keeps each single read and write whole.
class SOUNDBUFFER_CALLBACK final : public IXAudio2VoiceCallback {
 public:
  // The owner is kept as a plain pointer: the buffer must stay at its address until
  // DestroyBufferVoices has removed the voice.
  explicit SOUNDBUFFER_CALLBACK(SOUNDBUFFER* owner) : owner_(owner) {}

  // XAudio2 calls this before each processing pass with the number of bytes it still lacks. Pieces
  // are queued until that many are covered, and the last one may go beyond it. At 44100 Hz a piece
  // is 735 frames; in 16-bit stereo that is 2940 bytes, so a request for 4096 bytes queues two
  // pieces, 5880 bytes. It runs on the audio thread, where slow work would be heard as gaps.
  void OnVoiceProcessingPassStart(UINT32 bytesRequired) override {
    SOUNDBUFFER* b = owner_;
    if (b->pcm == nullptr || b->voice == nullptr) return;
    // The frame size follows the voice, not the buffer's format: 16-bit mono data played from the
    // stereo copy has frames of 16 * 2 / 8 = 4 bytes.
    const int frame = b->format.wBitsPerSample * b->voiceChannels / 8;
    if (frame <= 0) return;
    int chunk = static_cast<int>(b->format.nSamplesPerSec / 60);
    // A sample rate below 60 Hz would divide to a piece of 0 frames.
    if (chunk < 1) chunk = 1;
    const std::uint8_t* data = b->pcm->second != nullptr ? b->pcm->second : b->pcm->data;
    int position = std::atomic_ref<int>(b->submitPosition).load();
    std::uint64_t submitted = 0;
    while (submitted < bytesRequired) {
      // Positions and length count frames, not bytes. The end is seen only when the engine asks
      // for data beyond the last frame, not when that last frame is queued.
      if (position >= b->length) {
        if (!b->loop) {
          // Stored before the stop so that other threads find the end position and not the one
          // from the previous pass.
          std::atomic_ref<int>(b->submitPosition).store(position);
          Sound_Buffer_Stop(b, 0);
          return;
        }
        position = 0;
      }
      // The last piece before the end is shorter: 1000 frames at 44100 Hz go out as 735 and then
      // 265.
      int n = b->length - position < chunk ? b->length - position : chunk;
      // A request smaller than a piece trims the piece to whole frames: 1764 bytes at 4 bytes a
      // frame give 441 frames in place of 735.
      if (static_cast<std::uint64_t>(n) * frame > bytesRequired) n = static_cast<int>(bytesRequired / frame);
      // Nothing left to take (empty data, or less asked for than one frame): end the pass
      // rather than spin.
      if (n <= 0) break;
      XAUDIO2_BUFFER piece{};
      piece.AudioBytes = static_cast<UINT32>(n * frame);
      // XAudio2 keeps this pointer and does not copy the samples, so the data block has to outlive
      // each queued piece.
      piece.pAudioData = data + static_cast<std::size_t>(position) * frame;
      // Comes back as the context argument of OnBufferEnd.
      piece.pContext = b;
      b->voice->SubmitSourceBuffer(&piece, nullptr);  // a failed submission is retried next pass
      submitted += piece.AudioBytes;
      position += n;
    }
    std::atomic_ref<int>(b->submitPosition).store(position);
  }
  void OnVoiceProcessingPassEnd() override {}
  void OnStreamEnd() override {}
  void OnBufferStart(void*) override {}
  // Called when a queued piece has been played or flushed. It publishes the position up to which
  // data was submitted, so the reported position moves in steps of whole pieces and runs ahead of
  // what is heard by whatever is still queued.
  void OnBufferEnd(void* context) override {
    auto* b = static_cast<SOUNDBUFFER*>(context);
    if (b == nullptr) return;
    const int played = std::atomic_ref<int>(b->submitPosition).load();
    std::atomic_ref<int>(b->playedPosition).store(played);
    // The buffer layer reports its own position under this back end; keeping it at the played
    // position lets streams see their ring being consumed.
    std::atomic_ref<int>(b->position).store(played);
  }
  void OnLoopEnd(void*) override {}
  void OnVoiceError(void*, HRESULT) override {}

 private:
  SOUNDBUFFER* owner_;
};

// The order matters. XAudio2 will not destroy a voice that another one still sends to, so the
// source voice goes before its submix voice. DestroyVoice returns only when the engine no longer
// uses the voice, so the callback may be deleted after it and not before. Works on a half-built
// buffer, as each member may be null, and can be called twice. The data block in b->pcm is not
// touched.
void DestroyBufferVoices(SOUNDBUFFER* b) {
  if (b->voice != nullptr) b->voice->DestroyVoice();
  if (b->submixVoice != nullptr) b->submixVoice->DestroyVoice();
  delete b->voiceCallback;
  if (b->reverbEffect != nullptr) b->reverbEffect->Release();
  b->voice = nullptr;
  b->submixVoice = nullptr;
  b->voiceCallback = nullptr;
  b->reverbEffect = nullptr;
}

int Sound_XAudio2_BufferCreate(SOUNDBUFFER* b, std::uint32_t bytes, const WAVEFORMATEX* format, SOUNDBUFFER* source, int flag3D) {
  // Cleared before the first way out, since the failure path destroys whatever these fields point
  // to.
  b->dsBuffer = nullptr;
  b->voice = nullptr;
  b->submixVoice = nullptr;
  b->reverbEffect = nullptr;
  b->voiceCallback = nullptr;
  if (g_xa.xaudio2 == nullptr) return -1;
  // A duplicate takes its format from the source and ignores the format argument, which may then
  // be null.
  WAVEFORMATEX f = source != nullptr ? source->format : *format;
  if (source != nullptr) bytes = static_cast<std::uint32_t>(source->format.nBlockAlign) * static_cast<std::uint32_t>(source->length);
  auto fail = [b]() {
    DestroyBufferVoices(b);
    return -1;
  };
  // The wet path of a 3D buffer is built first, because the source voice names the submix voice as
  // one of its targets.
  if (flag3D) {
    IUnknown* effect = nullptr;
    HRESULT made = E_FAIL;
    // Version 2.8 exports a function that makes the reverb, while version 2.7 offers it as a COM
    // class.
    if (g_xa.module28 != nullptr) {
      if (g_xa.createReverb != nullptr) made = g_xa.createReverb(&effect);
    } else {
      made = Audio_CoCreateInstance(CLSID_AudioReverb_7, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, reinterpret_cast<void**>(&effect));
    }
    if (made != S_OK || effect == nullptr) return fail();
    b->reverbEffect = effect;
    // The effect is given as running at first and is switched off below once its parameters are
    // set; Sound_XAudio2_BufferPlay turns it on.
    XAUDIO2_EFFECT_DESCRIPTOR descriptor = {effect, TRUE, f.nChannels};
    const XAUDIO2_EFFECT_CHAIN chain = {1, &descriptor};
    if (g_xa.xaudio2->CreateSubmixVoice(&b->submixVoice, f.nChannels, static_cast<UINT32>(g_sound.outputRate), 0, 0, nullptr,
                                        &chain) != S_OK) {
      b->submixVoice = nullptr;
      return fail();
    }
    // Preset 0 is the forest entry. A duplicate starts from it as well. The copy is kept in the
    // buffer and sized by the version in use.
    Sound_XAudio2_CopyPreset(b->reverbParams, 0);
    b->submixVoice->SetEffectParameters(0, b->reverbParams, ReverbBlockBytes(), XAUDIO2_COMMIT_NOW);
    b->submixVoice->DisableEffect(0, XAUDIO2_COMMIT_NOW);
  }
  // Mono data plays through a stereo voice from a stereo copy of the data. A duplicate shares its
  // source's data block, so it can only do so when that block has the copy.
  const bool stereoCopy = !flag3D && f.nChannels == 1 && (source == nullptr || (source->pcm != nullptr && source->pcm->second != nullptr));
  WAVEFORMATEX voiceFormat = f;
  if (stereoCopy) {
    voiceFormat.nChannels = 2;
    // For 16-bit mono data the block align goes from 2 to 4 bytes, and the byte rate doubles with
    // it: 44100 Hz gives 176400 bytes a second.
    voiceFormat.nBlockAlign = static_cast<WORD>(f.wBitsPerSample * 2 / 8);
    voiceFormat.nAvgBytesPerSec = voiceFormat.nBlockAlign * f.nSamplesPerSec;
  }
  b->voiceChannels = voiceFormat.nChannels;
  // A duplicate adds a reference to the source's block and so plays the very same samples; a new
  // buffer gets a block of its own, with room for the stereo copy when one is needed.
  b->pcm = source != nullptr ? Sound_PcmBlock_Retain(source->pcm) : Sound_PcmBlock_Alloc(bytes, stereoCopy ? 1 : 0);
  if (b->pcm == nullptr) return fail();
  // Made before the voice, because CreateSourceVoice takes the callback as an argument and cannot
  // be given one later.
  b->voiceCallback = new (std::nothrow) SOUNDBUFFER_CALLBACK(b);
  if (b->voiceCallback == nullptr) return fail();
  // A 3D voice sends to two places, dry to the mastering voice and wet to its submix voice. Both
  // sends need the filter flag, or the low-pass settings of Sound_XAudio2_BufferRefresh3D would be
  // refused. Without a send list, as for other buffers, the voice goes to the mastering voice
  // alone.
  XAUDIO2_SEND_DESCRIPTOR sendTo[2] = {{XAUDIO2_SEND_USEFILTER, MasteringVoice()}, {XAUDIO2_SEND_USEFILTER, b->submixVoice}};
  const XAUDIO2_VOICE_SENDS sends = {2, sendTo};
  // 2.0f is the highest frequency ratio this voice will accept: 22050 Hz data can be played at up
  // to 44100 Hz.
  if (g_xa.xaudio2->CreateSourceVoice(&b->voice, &voiceFormat, 0, 2.0f, b->voiceCallback, flag3D ? &sends : nullptr, nullptr) !=
      S_OK) {
    b->voice = nullptr;
    return fail();
  }
  b->nativePlaying = 0;
  b->playedPosition = 0;
  b->submitPosition = 0;
  b->reverbState = 0;
  b->reverbStopTime = 0;
  if (source != nullptr) {
    // The buffer is not valid yet, so the setters' work is done here directly.
    b->format = f;
    std::memcpy(b->volume, source->volume, sizeof b->volume);
    b->pan = source->pan;
    // A source without a frequency of its own passes 0, which the setter turns into ratio 1.
    Sound_XAudio2_BufferSetFrequency(b, source->frequency > 0 ? source->frequency : 0);
    Sound_XAudio2_BufferRefreshVolume(b);
  }
  return 0;
}

// Without a source the channel count is read from b->format, so that has to be filled in before
// this call.
int Sound_XAudio2_BufferInit3D(SOUNDBUFFER* b, SOUNDBUFFER* source, int flag3D) {
  if (!flag3D) return 0;
  if (source != nullptr) {
    b->emitter = source->emitter;
    b->cone = source->cone;
    std::memcpy(b->azimuths, source->azimuths, sizeof b->azimuths);
    // The struct copy also took the source's pointers. They are turned to this buffer's own cone
    // and azimuths; otherwise the duplicate would follow changes to the source and read freed
    // memory once the source is gone.
    b->emitter.pCone = &b->cone;
    b->emitter.pChannelAzimuths = b->azimuths;
    return 0;
  }
  // Both angles are 0, so each direction lies outside the cone, where the factors are 1: the sound
  // radiates evenly all round.
  b->cone = {0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 1.0f, 0.0f, 1.0f};
  X3DAUDIO_EMITTER& e = b->emitter;
  e = X3DAUDIO_EMITTER{};
  e.pCone = &b->cone;
  e.OrientFront = {0.0f, 0.0f, 1.0f};
  e.OrientTop = {0.0f, 1.0f, 0.0f};
  e.InnerRadius = 2.0f;
  e.InnerRadiusAngle = kPi / 4.0f;
  e.ChannelCount = b->format.nChannels;
  e.ChannelRadius = 0.1f;
  e.pChannelAzimuths = b->azimuths;
  e.pVolumeCurve = &kVolumeCurve;
  e.pLFECurve = &kLfeCurve;
  e.pReverbCurve = &kReverbCurve;
  // Distance 1.0 on the curves stands for 14 units: the volume is 0.5 at 7 units and 0 from 14 on.
  // Sound_XAudio2_BufferSet3DRadius replaces this value.
  e.CurveDistanceScaler = 14.0f;
  e.DopplerScaler = 1.0f;
  b->emitterCone[0] = b->cone.InnerAngle;
  b->emitterCone[1] = b->cone.OuterAngle;
  b->emitterCone[2] = b->cone.InnerVolume;
  b->emitterCone[3] = b->cone.OuterVolume;
  b->radius = 14.0f;
  b->innerRadius = 2.0f;
  std::memset(b->azimuths, 0, sizeof b->azimuths);
  return 0;
}

int Sound_XAudio2_BufferTerminate(SOUNDBUFFER* b) {
  DestroyBufferVoices(b);
  return 0;
}

int Sound_XAudio2_BufferExists(SOUNDBUFFER* b) { return b->voice != nullptr ? 1 : 0; }

// The loop argument is not used; the voice callback reads b->loop whenever it reaches the end of
// the data.
int Sound_XAudio2_BufferPlay(SOUNDBUFFER* b, int) {
  if (b->voice == nullptr) return -1;
  // Set before Start, so that a stop which follows at once on another thread is not overwritten by
  // this store.
  std::atomic_ref<int>(b->nativePlaying).store(1);
  b->voice->Start(0, XAUDIO2_COMMIT_NOW);
  if (b->submixVoice != nullptr) b->submixVoice->EnableEffect(0, XAUDIO2_COMMIT_NOW);
  // reverbState drives Sound_XAudio2_BufferCycle: 1 while started, 2 while the tail rings, 0 when
  // finished. Playing again during a tail goes back to 1 and so cancels the pending switch-off.
  b->reverbState = 1;
  b->reverbStopTime = 0;
  return 0;
}

int Sound_XAudio2_BufferStop(SOUNDBUFFER* b, int flag) {
  if (b->voice == nullptr) return -1;
  // Stop only halts the voice. Pieces already queued stay there and are played first on the next
  // Start, unless Sound_XAudio2_BufferSetPosition flushes them.
  b->voice->Stop(0, XAUDIO2_COMMIT_NOW);
  // With the flag set the reverb is cut at once; without it the tail rings on until
  // Sound_XAudio2_BufferCycle ends it.
  if (flag && b->submixVoice != nullptr) b->submixVoice->DisableEffect(0, XAUDIO2_COMMIT_NOW);
  std::atomic_ref<int>(b->nativePlaying).store(0);
  return 0;
}

int Sound_XAudio2_BufferIsPlaying(SOUNDBUFFER* b) {
  if (b->voice == nullptr) return -1;
  return std::atomic_ref<int>(b->nativePlaying).load();
}

// This and the next two fill the getPosition, getFrequency and lock entries of the table. They
// write nothing through their pointers and return 2, which no other operation here returns.
int Sound_XAudio2_BufferKeepsNoState(SOUNDBUFFER*, int*, int*) { return 2; }
int Sound_XAudio2_BufferKeepsNoFrequency(SOUNDBUFFER*, int*) { return 2; }
int Sound_XAudio2_BufferKeepsNoLock(SOUNDBUFFER*, int, int, void**, int*, void**, int*) { return 2; }

int Sound_XAudio2_BufferSetPosition(SOUNDBUFFER* b, int position) {
  if (b->voice == nullptr) return -1;
  const int block = b->format.nBlockAlign;
  if (block == 0) return -1;
  // The argument is in bytes and the stored positions are in frames: byte 4000 of 16-bit stereo
  // data is frame 1000.
  const int sample = position / block;
  std::atomic_ref<int>(b->playedPosition).store(sample);
  std::atomic_ref<int>(b->submitPosition).store(sample);
  std::atomic_ref<int>(b->position).store(sample);
  // Flushed last, because a dropped piece still ends in OnBufferEnd, which copies submitPosition
  // to the reported position and must find the new value there.
  b->voice->FlushSourceBuffers();
  return 0;
}

int Sound_XAudio2_BufferSetFrequency(SOUNDBUFFER* b, int hz) {
  if (b->voice == nullptr) return -1;
  // Playing 44100 Hz data at 22050 Hz gives 0.5, an octave lower. An hz of 0 or less means the
  // data's own rate.
  const float ratio = hz > 0 && b->format.nSamplesPerSec != 0 ? static_cast<float>(hz) / static_cast<float>(b->format.nSamplesPerSec) : 1.0f;
  b->voice->SetFrequencyRatio(ratio, XAUDIO2_COMMIT_NOW);
  return 0;
}

int Sound_XAudio2_BufferRefreshVolume(SOUNDBUFFER* b) {
  if (b->voice == nullptr) return -1;
  int channels = b->format.nChannels;
  if (channels > 8) channels = 8;
  float levels[8] = {};
  // Volumes are in hundredths of a decibel: -2000 is -20 dB and gives a level of 0.1, and 0 gives
  // 1.0.
  for (int i = 0; i < channels; ++i) levels[i] = static_cast<float>(std::pow(10.0, b->volume[i] / 100.0 / 20.0));
  if (channels <= 2) {
    // Mono data may be playing through a stereo voice, so the right side needs the same level
    // before the pan is applied.
    if (channels == 1) levels[1] = levels[0];
    // Pan only ever lowers the side it moves away from: -600 leaves the left as it is and takes
    // the right down by 6 dB, to about half.
    if (b->pan < 0) levels[1] *= static_cast<float>(std::pow(10.0, b->pan / 100.0 / 20.0));
    if (b->pan > 0) levels[0] *= static_cast<float>(std::pow(10.0, -b->pan / 100.0 / 20.0));
  }
  b->voice->SetChannelVolumes(static_cast<UINT32>(b->voiceChannels), levels, XAUDIO2_COMMIT_NOW);
  return 0;
}

// Turns the stored listener and emitter into voice settings. The 3D setters only write fields, so
// a move is heard after the next call of this. Buffers made without 3D have no submix voice and
// leave at once with 0.
int Sound_XAudio2_BufferRefresh3D(SOUNDBUFFER* b) {
  X3DAudioCalculateFn calculate = Calculate();
  if (b->voice == nullptr || b->submixVoice == nullptr || calculate == nullptr) return 0;
  float matrix[256] = {};
  X3DAUDIO_DSP_SETTINGS dsp{};
  dsp.pMatrixCoefficients = matrix;
  dsp.SrcChannelCount = b->format.nChannels;
  dsp.DstChannelCount = static_cast<UINT32>(g_xa.channelCount);
  // The listener follows the sound system's listener, which the game may move.
  g_xa.listener.Position = {g_sound.listenerPosition[0], g_sound.listenerPosition[1], g_sound.listenerPosition[2]};
  // The listener's OrientTop is not refreshed here and keeps what Sound_XAudio2_ResetListener, or
  // a user of Sound_XAudio2_Listener, put there.
  g_xa.listener.OrientFront = {g_sound.listenerFront[0], g_sound.listenerFront[1], g_sound.listenerFront[2]};
  g_xa.listener.Velocity = {g_sound.listenerVelocity[0], g_sound.listenerVelocity[1], g_sound.listenerVelocity[2]};
  g_xa.listener.pCone = &g_xa.listenerCone;
  b->emitter.pCone = &b->cone;
  b->emitter.pChannelAzimuths = b->azimuths;
  UINT32 flags = X3DAUDIO_CALCULATE_MATRIX | X3DAUDIO_CALCULATE_LPF_DIRECT | X3DAUDIO_CALCULATE_LPF_REVERB |
                 X3DAUDIO_CALCULATE_REVERB | X3DAUDIO_CALCULATE_DOPPLER;
  // Redirecting to the low-frequency channel is valid only when the output has one.
  if ((g_xa.channelMask & SPEAKER_LOW_FREQUENCY) != 0) flags |= X3DAUDIO_CALCULATE_REDIRECT_TO_LFE;
  calculate(g_xa.instance, &g_xa.listener, &b->emitter, flags, &dsp);
  b->voice->SetFrequencyRatio(dsp.DopplerFactor, XAUDIO2_COMMIT_NOW);
  b->voice->SetOutputMatrix(MasteringVoice(), dsp.SrcChannelCount, dsp.DstChannelCount, matrix, XAUDIO2_COMMIT_NOW);
  // The cap of 8 keeps channels * channels within the 64 entries of the array below.
  const int channels = b->format.nChannels > 8 ? 8 : b->format.nChannels;
  float reverb[64];
  // Every path into the submix gets the same level, as the reverb has no direction.
  for (int i = 0; i < channels * channels; ++i) reverb[i] = dsp.ReverbLevel;
  b->voice->SetOutputMatrix(b->submixVoice, static_cast<UINT32>(channels), static_cast<UINT32>(channels), reverb, XAUDIO2_COMMIT_NOW);
  // Converts X3DAudio's coefficient to XAudio2's filter frequency: 1 gives 2 * sin(30 degrees) =
  // 1.0, fully open, and 0 closes the filter.
  const XAUDIO2_FILTER_PARAMETERS direct = {LowPassFilter, 2.0f * std::sin(kPi / 6.0f * dsp.LPFDirectCoefficient), 1.0f};
  b->voice->SetOutputFilterParameters(MasteringVoice(), &direct, XAUDIO2_COMMIT_NOW);
  const XAUDIO2_FILTER_PARAMETERS wet = {LowPassFilter, 2.0f * std::sin(kPi / 6.0f * dsp.LPFReverbCoefficient), 1.0f};
  b->voice->SetOutputFilterParameters(b->submixVoice, &wet, XAUDIO2_COMMIT_NOW);
  return 0;
}

int Sound_XAudio2_BufferSet3DPosition(SOUNDBUFFER* b, const float* p) {
  b->emitter.Position = {p[0], p[1], p[2]};
  return 0;
}
int Sound_XAudio2_BufferSet3DVelocity(SOUNDBUFFER* b, const float* v) {
  b->emitter.Velocity = {v[0], v[1], v[2]};
  return 0;
}
int Sound_XAudio2_BufferSet3DRadius(SOUNDBUFFER* b, float radius) {
  // Takes the place of the default scaler of 14, so the sound falls silent at this distance after
  // the next refresh.
  b->emitter.CurveDistanceScaler = radius;
  return 0;
}

// What was written through a lock also goes into the stereo copy, each sample on both sides.
void CopyRegionToStereo(SOUNDBUFFER* b, const void* region, int bytes) {
  if (region == nullptr || bytes <= 0) return;
  const auto* from = static_cast<const std::uint8_t*>(region);
  const std::uint8_t* data = b->pcm->data;
  // A region that does not lie wholly inside the data block is ignored; the offset computed next
  // would otherwise point outside the copy.
  if (from < data || from + bytes > data + b->pcm->bytes) return;
  const std::size_t offset = static_cast<std::size_t>(from - data);
  // Each mono sample takes twice the room in the copy. A 16-bit region at byte 100 starts at byte
  // 200: the sample at 100 goes to 200 and 202, the one at 102 to 204 and 206.
  std::uint8_t* to = b->pcm->second + offset * 2;
  if (b->format.wBitsPerSample == 8) {
    for (int i = 0; i < bytes; ++i) {
      to[i * 2] = from[i];
      to[i * 2 + 1] = from[i];
    }
  } else if (b->format.wBitsPerSample == 16) {
    // Half a sample at the end of an odd-sized region is left out.
    for (int i = 0; i + 1 < bytes; i += 2) {
      std::memcpy(to + i * 2, from + i, 2);
      std::memcpy(to + i * 2 + 2, from + i, 2);
    }
  }
}

int Sound_XAudio2_BufferUnlock(SOUNDBUFFER* b, void* first, int firstBytes, void* second, int secondBytes) {
  // Only a block with a stereo copy needs work here.
  if (b->pcm == nullptr || b->pcm->second == nullptr) return 0;
  CopyRegionToStereo(b, first, firstBytes);
  // A lock on a ring can come in two parts; an unused second part is null or empty and is skipped
  // by the helper.
  CopyRegionToStereo(b, second, secondBytes);
  return 0;
}

// To be called repeatedly, since it is what ends the reverb after a sound stops. The first call
// that finds the sound stopped notes the time, later ones wait out the tail, and the last switches
// the effect off and returns -1. Buffers without a submix voice return -1 straight away.
int Sound_XAudio2_BufferCycle(SOUNDBUFFER* b) {
  if (b->submixVoice == nullptr || b->reverbState == 0) return -1;
  if (std::atomic_ref<int>(b->nativePlaying).load()) return 0;
  const int now = GetTimeMilliseconds();
  if (b->reverbState == 1) {
    b->reverbState = 2;
    b->reverbStopTime = now;
    return 0;
  }
  // The clock runs over 31 bits: a clock below the stop time has wrapped.
  std::int64_t elapsed = static_cast<std::int64_t>(now) - b->reverbStopTime;
  // With a stop time of 2147483392 and a clock of 100 the difference is -2147483292, and adding
  // 0x7FFFFFFF makes it 355 ms. The 64-bit type keeps the sum from overflowing.
  if (now < b->reverbStopTime) elapsed += 0x7FFFFFFF;
  if (elapsed < kReverbTailMilliseconds) return 0;
  b->reverbState = 0;
  b->submixVoice->DisableEffect(0, XAUDIO2_COMMIT_NOW);
  return -1;
}

}  // namespace

// Filled by position, in the order of the struct's fields. Entries with the same signature, such
// as play and stop, could be swapped without an error from the compiler.
const SOUND_NATIVE_BUFFER_OPS kXAudio2BufferOps = {
    &Sound_XAudio2_BufferCreate,         &Sound_XAudio2_BufferInit3D,          &Sound_XAudio2_BufferTerminate,
    &Sound_XAudio2_BufferExists,         &Sound_XAudio2_BufferPlay,            &Sound_XAudio2_BufferStop,
    &Sound_XAudio2_BufferIsPlaying,      &Sound_XAudio2_BufferKeepsNoState,    &Sound_XAudio2_BufferSetPosition,
    &Sound_XAudio2_BufferKeepsNoFrequency, &Sound_XAudio2_BufferSetFrequency,  &Sound_XAudio2_BufferRefreshVolume,
    &Sound_XAudio2_BufferRefresh3D,      &Sound_XAudio2_BufferSet3DPosition,   &Sound_XAudio2_BufferSet3DVelocity,
    &Sound_XAudio2_BufferSet3DRadius,    &Sound_XAudio2_BufferKeepsNoLock,     &Sound_XAudio2_BufferUnlock,
    &Sound_XAudio2_BufferCycle,
};

// Rewrites the guideline's reverb description in the native terms of the XAudio2 reverb. Levels go
// from hundredths of a decibel to decibels, delays from seconds to whole milliseconds, and the
// high-frequency decay ratio becomes a pair of equaliser gains.
void Sound_XAudio2_ConvertReverb(const XAUDIO2FX_REVERB_I3DL2_PARAMETERS* in, XAUDIO2FX_REVERB_PARAMETERS_27* out) {
  // The input has no counterpart for the fields from here to HighEQCutoff, so they are the same
  // for each preset.
  out->RearDelay = 5;
  out->PositionLeft = 6;
  out->PositionRight = 6;
  out->PositionMatrixLeft = 27;
  out->PositionMatrixRight = 27;
  out->RoomSize = 100.0f;
  out->LowEQCutoff = 4;
  out->HighEQCutoff = 6;
  out->RoomFilterMain = static_cast<float>(in->Room) / 100.0f;
  out->RoomFilterHF = static_cast<float>(in->RoomHF) / 100.0f;
  if (in->DecayHFRatio >= 1.0f) {
    // Highs that outlast the lows are expressed by lowering the low gain from 8, which stands for
    // no cut, and stretching the decay time. The parking lot entry, ratio 1.50 and 1.65 s, gives
    // index 0, so gain 8, and a decay of about 2.48 s.
    const int index = static_cast<int>(-4.0 * std::log10(in->DecayHFRatio));
    out->LowEQGain = static_cast<BYTE>(index < -8 ? 0 : index < 0 ? index + 8 : 8);
    out->HighEQGain = 8;
    out->DecayTime = in->DecayTime * in->DecayHFRatio;
  } else {
    // The usual case, highs dying first: the forest entry's 0.54 gives -1.07, cut to -1, and so a
    // high gain of 7. The decay time stays as it is.
    const int index = static_cast<int>(4.0 * std::log10(in->DecayHFRatio));
    out->LowEQGain = 8;
    out->HighEQGain = static_cast<BYTE>(index >= 0 ? 8 : index < -8 ? 0 : index + 8);
    out->DecayTime = in->DecayTime;
  }
  float reflectionsDelay = in->ReflectionsDelay * 1000.0f;
  // The native block allows at most 300 ms here and 85 ms for the late reverb. The mountains entry
  // asks for 300 and 100 ms and gets 299 and 84.
  if (reflectionsDelay >= 300.0f) reflectionsDelay = 299.0f;
  if (reflectionsDelay <= 1.0f) reflectionsDelay = 1.0f;
  out->ReflectionsDelay = static_cast<UINT32>(reflectionsDelay);
  float reverbDelay = in->ReverbDelay * 1000.0f;
  if (reverbDelay >= 85.0f) reverbDelay = 84.0f;
  if (reverbDelay < 0.0f) reverbDelay = 0.0f;
  out->ReverbDelay = static_cast<BYTE>(reverbDelay);
  out->ReflectionsGain = static_cast<float>(in->Reflections) / 100.0f;
  out->ReverbGain = static_cast<float>(in->Reverb) / 100.0f;
  // Maps 0 to 100 percent onto 0 to 15, rounding down: 79 percent gives 11.
  out->EarlyDiffusion = static_cast<BYTE>(15.0f * in->Diffusion / 100.0f);
  out->LateDiffusion = out->EarlyDiffusion;
  out->Density = in->Density;
  out->RoomFilterFreq = in->HFReference;
  out->WetDryMix = in->WetDryMix;
}

void Sound_XAudio2_ConvertReverb(const XAUDIO2FX_REVERB_I3DL2_PARAMETERS* in, XAUDIO2FX_REVERB_PARAMETERS_28* out) {
  // The 2.8 block starts from the 2.7 conversion and adds one switch, so a change to the mapping
  // serves both versions.
  Sound_XAudio2_ConvertReverb(in, &out->common);
  out->DisableLateField = 0;
}

bool Sound_XAudio2_CopyPreset(void* out, int preset) {
  // On a bad index, or with the back end down, out is left unwritten. Otherwise it must have room
  // for ReverbBlockBytes() bytes.
  if (g_xa.xaudio2 == nullptr || preset < 0 || preset > 29) return false;
  if (g_xa.module28 != nullptr) std::memcpy(out, &g_xa.presets28[preset], sizeof g_xa.presets28[preset]);
  else std::memcpy(out, &g_xa.presets27[preset], sizeof g_xa.presets27[preset]);
  return true;
}

int Sound_XAudio2_Initialize() {
  AppendLogUtf16(u"XAudio2 の初期化を行います\n");
  IndentLog();
  // Forgets all earlier handles without releasing them, so Sound_XAudio2_Terminate has to come
  // before a second start.
  g_xa = XAUDIO2_OUTPUT{};
  const UINT32 rate = static_cast<UINT32>(g_sound.outputRate > 0 ? g_sound.outputRate : 44100);
  IXAudio2* object = nullptr;
  // Version 2.7 is tried only if this library cannot be loaded. Once it is loaded, a later failure
  // gives up the XAudio2 route altogether.
  g_xa.module28 = LoadLibraryW(u"XAudio2_8.dll");
  if (g_xa.module28 != nullptr) {
    AppendLogUtf16(u"XAudio2_8.dll を使用します\n");
    g_xa.create = Export<XAudio2CreateFn>(g_xa.module28, "XAudio2Create");
    g_xa.createVolumeMeter = Export<CreateAudioVolumeMeterFn>(g_xa.module28, "CreateAudioVolumeMeter");
    g_xa.createReverb = Export<CreateAudioReverbFn>(g_xa.module28, "CreateAudioReverb");
    g_xa.x3dInitialize = Export<X3DAudioInitializeFn>(g_xa.module28, "X3DAudioInitialize");
    g_xa.x3dCalculate = Export<X3DAudioCalculateFn>(g_xa.module28, "X3DAudioCalculate");
    AppendLogUtf16(u"XAudio2 インターフェースの取得と初期化を行います....  ");
    const HRESULT hr = g_xa.create != nullptr ? g_xa.create(&object, 0, XAUDIO2_DEFAULT_PROCESSOR) : E_FAIL;
    if (hr != S_OK || object == nullptr) {
      AppendLogUtf16(u"初期化に失敗しました\n");
      AppendLogFormatUtf16(u"エラーコード %x", static_cast<unsigned>(hr));
      return RouteFailed(object);
    }
    AppendLogUtf16(u"成功 Ver2.8\n");
    if (object->CreateMasteringVoice(&g_xa.mastering28, XAUDIO2_DEFAULT_CHANNELS, rate, 0, nullptr, nullptr,
                                     AudioCategory_GameEffects) != S_OK ||
        g_xa.mastering28 == nullptr) {
      g_xa.mastering28 = nullptr;
      AppendLogUtf16(u"XAudio2MasteringVoiceの作成に失敗しました\n");
      return RouteFailed(object);
    }
  } else {
    AppendLogUtf16(u"XAudio2 インターフェースの取得を行います....  ");
    void* created = nullptr;
    if (Audio_CoCreateInstance(CLSID_XAudio2_7, nullptr, CLSCTX_ALL, IID_IXAudio2_7, &created) != S_OK || created == nullptr) {
      AppendLogUtf16(u"XAudio2インターフェースの取得に失敗しました\n");
      return RouteFailed(nullptr);
    }
    object = static_cast<IXAudio2*>(created);
    AppendLogFormatUtf16(u"成功 Ver2.%d\n", 7);
    AppendLogUtf16(u"引き続きインターフェースの初期化処理...  ");
    // The 2.7 object comes from COM uninitialised and needs this call first; XAudio2Create has
    // done that step already for 2.8.
    const HRESULT hr = object->Initialize(0, XAUDIO2_DEFAULT_PROCESSOR);
    if (hr != S_OK) {
      AppendLogUtf16(u"初期化に失敗しました\n");
      AppendLogFormatUtf16(u"エラーコード %x", static_cast<unsigned>(hr));
      return RouteFailed(object);
    }
    AppendLogUtf16(u"成功\n");
    AppendLogUtf16(u"X3DAudio.DLL の読み込み中... ");
    g_xa.x3dModule27 = LoadLibraryW(u"X3DAudio1_7.dll");
    if (g_xa.x3dModule27 == nullptr) {
      AppendLogUtf16(u"失敗、X3DAudio、XAudio2は使用しません\n");
      return RouteFailed(object);
    }
    AppendLogUtf16(u"成功\n");
    g_xa.x3dInitialize27 = Export<X3DAudioInitializeFn>(g_xa.x3dModule27, "X3DAudioInitialize");
    g_xa.x3dCalculate27 = Export<X3DAudioCalculateFn>(g_xa.x3dModule27, "X3DAudioCalculate");
    if (object->CreateMasteringVoiceByIndex(&g_xa.mastering27, XAUDIO2_DEFAULT_CHANNELS, rate, 0, 0, nullptr) != S_OK ||
        g_xa.mastering27 == nullptr) {
      g_xa.mastering27 = nullptr;
      AppendLogUtf16(u"XAudio2MasteringVoiceの作成に失敗しました\n");
      return RouteFailed(object);
    }
  }
  // The shared state is published only now that each step has succeeded, so a failed route leaves
  // g_sound.xaudio2 unset. Setting it sends the buffer operations to kXAudio2BufferOps.
  g_xa.xaudio2 = object;
  ConvertPresets();
  g_soundOutput.reverbReady = 1;
  g_soundOutput.deviceObject = object;
  g_sound.xaudio2 = 1;
  g_sound.selfMixing = 0;
  return 0;
}

// The second half of the start: finds the speaker layout and prepares X3DAudio for it. It must
// follow Sound_XAudio2_Initialize and come before the first 3D refresh, which uses the instance
// and channel count set here.
int Sound_XAudio2_Complete() {
  if (g_xa.xaudio2 == nullptr) return -1;
  if (g_xa.module28 == nullptr) {
    XAUDIO2_DEVICE_DETAILS details{};
    g_xa.xaudio2->GetDeviceDetails(0, &details);
    IndentLog();
    AppendLogFormatUtf16(u"Device Name : %s", details.DisplayName);
    AppendLogFormatUtf16(u"チャンネル数:%d", static_cast<int>(details.OutputFormat.Format.nChannels));
    AppendLogFormatUtf16(u"ビット精度:%dbit", static_cast<int>(details.OutputFormat.Format.wBitsPerSample));
    AppendLogFormatUtf16(u"サンプリングレート:%dHz", static_cast<int>(details.OutputFormat.Format.nSamplesPerSec));
    UnindentLog();
    g_xa.channelMask = details.OutputFormat.dwChannelMask;
    g_xa.channelCount = details.OutputFormat.Format.nChannels;
  } else {
    DWORD mask = 0;
    g_xa.mastering28->GetChannelMask(&mask);
    g_xa.channelMask = mask;
    // One bit of the mask stands for one speaker: 0x3F, a 5.1 layout, gives 6 channels.
    g_xa.channelCount = std::popcount(static_cast<std::uint32_t>(mask));
  }
  // 343.5 is the speed of sound in units a second, against which the Doppler shift is worked out;
  // one unit thus counts as a metre.
  if (X3DAudioInitializeFn initialize = InitializeX3D()) initialize(g_xa.channelMask, 343.5f, g_xa.instance);
  return 0;
}

void Sound_XAudio2_ResetListener() {
  // The angles are 150 and 330 degrees in radians. Sounds within the inner cone in front play at
  // full volume; towards the back they fall to 0.75, with more damping and more reverb.
  g_xa.listenerCone = {2.6179941f, 5.7595868f, 1.0f, 0.75f, 0.0f, 0.25f, 0.708f, 1.0f};
  g_xa.listener.OrientFront = {0.0f, 0.0f, 1.0f};
  g_xa.listener.OrientTop = {0.0f, 1.0f, 0.0f};
  g_xa.listener.Position = {0.0f, 0.0f, 0.0f};
  g_xa.listener.Velocity = {0.0f, 0.0f, 0.0f};
  g_xa.listener.pCone = &g_xa.listenerCone;
}

// Hands out the live struct. Position, front and velocity written through it last only until the
// next Sound_XAudio2_BufferRefresh3D copies them from g_sound.
X3DAUDIO_LISTENER& Sound_XAudio2_Listener() { return g_xa.listener; }

// Sound buffers have to be terminated first: their voices send to the mastering voice and belong
// to the engine released here, and once g_sound.xaudio2 is 0 their calls would go to the
// DirectSound operations. The order runs from voices to engine to libraries, each needing the
// next.
int Sound_XAudio2_Terminate() {
  if (g_xa.mastering27 != nullptr) g_xa.mastering27->DestroyVoice();
  if (g_xa.mastering28 != nullptr) g_xa.mastering28->DestroyVoice();
  g_xa.mastering27 = nullptr;
  g_xa.mastering28 = nullptr;
  if (g_xa.xaudio2 != nullptr) g_xa.xaudio2->Release();
  g_xa.xaudio2 = nullptr;
  g_soundOutput.deviceObject = nullptr;
  ForgetModules();
  g_sound.xaudio2 = 0;
  return 0;
}

}  // namespace ZeRad
