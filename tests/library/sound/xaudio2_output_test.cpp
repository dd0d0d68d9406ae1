// The XAudio2 output route against a recording stand-in: a test module "XAudio2_8.dll" in place
// of the platform's own (or the version 2.7 class with "X3DAudio1_7.dll") whose voices record what the library asks of them,
// with the voice callback driven by the test as the engine's thread would. Covers the route's
// start-up and its failures falling back to DirectSound, feeding (mono through a stereo voice,
// the end of a non-looping sound, loops), volumes and pan, 3D placement and the reverb tail.
#include <cmath>
#include <map>
#include <memory>

#include "library/core/winapi_table.h"
#include "platform/audio/xaudio2.h"
#include "platform/win32/module_loader.h"
#include "sound_fixture.h"

namespace ZeRad {
namespace {

struct FakeVoice {
  bool destroyed = false;
  bool effectEnabled = false;
  std::vector<std::uint8_t> effectParameters;
  std::vector<float> channelVolumes;
  // Keyed by the destination voice, because a voice with two sends gets a matrix and a filter for
  // each. A later call for the same destination replaces the earlier entry, so tests see the last
  // settings.
  std::map<IXAudio2Voice*, std::vector<float>> matrices;
  std::map<IXAudio2Voice*, XAUDIO2_FILTER_PARAMETERS> filters;
  UINT32 channels = 0;
};

// The calls common to the three voice types, written once over whichever interface is given as
// Base. Each takes effect at once and returns S_OK; the effect index and the operation set are
// ignored, so this recorder can't show a deferred change or a wrong index.
template <typename Base>
struct VoiceOf : Base {
  FakeVoice rec;
  HRESULT EnableEffect(UINT32, UINT32) override {
    rec.effectEnabled = true;
    return S_OK;
  }
  HRESULT DisableEffect(UINT32, UINT32) override {
    rec.effectEnabled = false;
    return S_OK;
  }
  // The bytes are copied, since the caller's structure may be gone when the test looks. Their
  // count is kept too: it tells which version's parameter layout was sent.
  HRESULT SetEffectParameters(UINT32, const void* p, UINT32 bytes, UINT32) override {
    rec.effectParameters.assign(static_cast<const std::uint8_t*>(p), static_cast<const std::uint8_t*>(p) + bytes);
    return S_OK;
  }
  HRESULT SetOutputFilterParameters(IXAudio2Voice* to, const XAUDIO2_FILTER_PARAMETERS* p, UINT32) override {
    rec.filters[to] = *p;
    return S_OK;
  }
  HRESULT SetChannelVolumes(UINT32 n, const float* v, UINT32) override {
    rec.channelVolumes.assign(v, v + n);
    return S_OK;
  }
  // The matrix has s * d coefficients, so a one-channel source into a one-channel submix leaves a
  // vector of size 1.
  HRESULT SetOutputMatrix(IXAudio2Voice* to, UINT32 s, UINT32 d, const float* m, UINT32) override {
    rec.matrices[to].assign(m, m + s * d);
    return S_OK;
  }
  // Only marks the voice. The object stays owned by the Record, so a test can still read it
  // through its reference after the library has deleted the sound.
  void DestroyVoice() override { rec.destroyed = true; }
};

// A source voice with no engine behind it: buffers the library submits are recorded, and nothing
// is asked for or finished until a test calls Pass, which runs the voice callback on the test's
// own thread.
struct FakeSource : VoiceOf<IXAudio2SourceVoice> {
  WAVEFORMATEX format{};
  IXAudio2VoiceCallback* callback = nullptr;
  UINT32 sendCount = 0;
  bool started = false;
  int flushes = 0;
  float ratio = 1.0f;
  std::vector<std::vector<std::uint8_t>> pieces;
  std::vector<void*> contexts;
  HRESULT Start(UINT32, UINT32) override {
    started = true;
    return S_OK;
  }
  HRESULT Stop(UINT32, UINT32) override {
    started = false;
    return S_OK;
  }
  // Audio bytes and context are pushed together, so one index names the same buffer in both
  // vectors; Pass relies on this to hand each buffer its own context back.
  HRESULT SubmitSourceBuffer(const XAUDIO2_BUFFER* b, const void*) override {
    pieces.emplace_back(b->pAudioData, b->pAudioData + b->AudioBytes);
    contexts.push_back(b->pContext);
    return S_OK;
  }
  // Only counted. Pieces recorded before stay in the list, and no OnBufferEnd is raised for them.
  HRESULT FlushSourceBuffers() override {
    ++flushes;
    return S_OK;
  }
  HRESULT SetFrequencyRatio(float r, UINT32) override {
    ratio = r;
    return S_OK;
  }
  // Plays everything queued: one engine pass asking for `bytes`, then every piece ends.
  std::vector<std::uint8_t> Pass(UINT32 bytes) {
    // Pieces recorded before this pass are left alone, so a buffer submitted outside a pass is
    // neither returned nor ended here. `bytes` only goes to the callback; it doesn't cut what
    // comes back.
    const size_t from = pieces.size();
    callback->OnVoiceProcessingPassStart(bytes);
    std::vector<std::uint8_t> out;
    // The size is read again on each turn and pieces are reached by index, so a buffer submitted
    // from inside OnBufferEnd may grow the vectors and is still played in this pass. The data is
    // copied out before the buffer is reported as ended.
    for (size_t i = from; i < pieces.size(); ++i) {
      out.insert(out.end(), pieces[i].begin(), pieces[i].end());
      callback->OnBufferEnd(contexts[i]);
    }
    return out;
  }
};
struct FakeSubmix : VoiceOf<IXAudio2SubmixVoice> {};
struct FakeMastering : VoiceOf<IXAudio2MasteringVoice> {
  // Overwritten with the Record's channelMask when the voice is made through MakeMastering.
  DWORD mask = 3;
  HRESULT GetChannelMask(DWORD* m) override {
    *m = mask;
    return S_OK;
  }
};

// Starts with the creator's one reference and doesn't delete itself at zero, so a test can read a
// count of 0 after the library has let go. The Record owns the memory.
struct FakeEffect : IUnknown {
  int refs = 1;
  HRESULT QueryInterface(REFIID, void**) override { return E_FAIL; }
  ULONG AddRef() override { return static_cast<ULONG>(++refs); }
  ULONG Release() override { return static_cast<ULONG>(--refs); }
};

// What a test asks the stand-in to fail, and what the library made of it.
struct Record {
  // Looked at by FakeCreate alone, so it affects version 2.8 only; version 2.7 is made through its
  // class, and its early failure is initializeFails.
  bool createFails = false;
  bool initializeFails = false;
  bool masteringFails = false;
  DWORD channelMask = 3;
  // The reference count of g_device, kept here because the device is one static object: a fresh
  // Record starts it at 0 and each creation sets it to 1.
  int refs = 0;
  int initializeCalls = 0;
  UINT32 masteringRate = 0;
  // Stays -1 when the mastering voice is made by device index, since that call carries no
  // category.
  int masteringCategory = -1;
  UINT32 x3dMask = 0;
  float speedOfSound = 0.0f;
  UINT32 calculateFlags = 0;
  // Held by unique_ptr so that a voice keeps its address while the vector grows: the library keeps
  // raw pointers to voices and the tests keep references.
  std::vector<std::unique_ptr<FakeSource>> sources;
  std::vector<std::unique_ptr<FakeSubmix>> submixes;
  std::vector<std::unique_ptr<FakeMastering>> masterings;
  std::vector<std::unique_ptr<FakeEffect>> effects;
};
Record* g_rec = nullptr;

// The device has no state of its own; counts, switches and the voices it makes live in *g_rec. The
// one static object can therefore serve both versions and every test in turn.
struct FakeXAudio2 : IXAudio2 {
  HRESULT QueryInterface(REFIID, void**) override { return E_FAIL; }
  ULONG AddRef() override { return static_cast<ULONG>(++g_rec->refs); }
  ULONG Release() override { return static_cast<ULONG>(--g_rec->refs); }
  HRESULT Initialize(UINT32, UINT32) override {
    // Counted before the failure is decided, so a failed call is seen as well.
    ++g_rec->initializeCalls;
    return g_rec->initializeFails ? E_FAIL : S_OK;
  }
  // The channel mask is given both here and by the mastering voice, from the same Record field, so
  // a test sets it once for either way of asking. The channel count stays 2 whatever the mask
  // says.
  HRESULT GetDeviceDetails(UINT32, XAUDIO2_DEVICE_DETAILS* d) override {
    *d = XAUDIO2_DEVICE_DETAILS{};
    d->OutputFormat.Format.nChannels = 2;
    d->OutputFormat.Format.nSamplesPerSec = 48000;
    d->OutputFormat.Format.wBitsPerSample = 16;
    d->OutputFormat.dwChannelMask = g_rec->channelMask;
    return S_OK;
  }
  HRESULT MakeMastering(IXAudio2MasteringVoice** voice, UINT32 rate) {
    // Fails before anything is recorded or written to *voice, so masterings holds only voices the
    // library really got.
    if (g_rec->masteringFails) return E_FAIL;
    g_rec->masteringRate = rate;
    g_rec->masterings.push_back(std::make_unique<FakeMastering>());
    g_rec->masterings.back()->mask = g_rec->channelMask;
    *voice = g_rec->masterings.back().get();
    return S_OK;
  }
  HRESULT CreateMasteringVoiceByIndex(IXAudio2MasteringVoice** voice, UINT32, UINT32 rate, UINT32, UINT32,
                                      const XAUDIO2_EFFECT_CHAIN*) override {
    return MakeMastering(voice, rate);
  }
  HRESULT CreateMasteringVoice(IXAudio2MasteringVoice** voice, UINT32, UINT32 rate, UINT32, const char16_t*,
                               const XAUDIO2_EFFECT_CHAIN*, int category) override {
    g_rec->masteringCategory = category;
    return MakeMastering(voice, rate);
  }
  HRESULT CreateSourceVoice(IXAudio2SourceVoice** voice, const WAVEFORMATEX* f, UINT32, float, IXAudio2VoiceCallback* cb,
                            const XAUDIO2_VOICE_SENDS* sends, const XAUDIO2_EFFECT_CHAIN*) override {
    auto v = std::make_unique<FakeSource>();
    v->format = *f;
    v->callback = cb;
    // A null send list counts as 0, which in XAudio2 means the default route straight to the
    // mastering voice. The raw pointer is handed out before the move below empties v.
    v->sendCount = sends != nullptr ? sends->SendCount : 0;
    *voice = v.get();
    g_rec->sources.push_back(std::move(v));
    return S_OK;
  }
  HRESULT CreateSubmixVoice(IXAudio2SubmixVoice** voice, UINT32 channels, UINT32, UINT32, UINT32, const XAUDIO2_VOICE_SENDS*,
                            const XAUDIO2_EFFECT_CHAIN* chain) override {
    // The chain is read without a null check: a submix is expected to come with exactly one
    // effect, its reverb.
    EXPECT_EQ(chain->EffectCount, 1u);
    auto v = std::make_unique<FakeSubmix>();
    v->rec.channels = channels;
    // The starting state is taken from the descriptor, so a test can tell an effect created
    // switched off from one disabled later.
    v->rec.effectEnabled = chain->pEffectDescriptors[0].InitialState != 0;
    *voice = v.get();
    g_rec->submixes.push_back(std::move(v));
    return S_OK;
  }
};
FakeXAudio2 g_device;

HRESULT FakeCreate(IXAudio2** out, UINT32, UINT32) {
  // The failure leaves *out and the reference count untouched.
  if (g_rec->createFails) return static_cast<HRESULT>(0x88960001u);
  g_rec->refs = 1;
  *out = &g_device;
  return S_OK;
}
// Serves as both the reverb and the volume meter export, so effects counts the creations of either
// kind.
HRESULT FakeCreateEffect(IUnknown** out) {
  g_rec->effects.push_back(std::make_unique<FakeEffect>());
  *out = g_rec->effects.back().get();
  return S_OK;
}
HRESULT FakeX3DInitialize(UINT32 mask, float speed, X3DAUDIO_HANDLE) {
  g_rec->x3dMask = mask;
  g_rec->speedOfSound = speed;
  return S_OK;
}
// Ignores the geometry and returns fixed results. The reverb level 0.25 and the Doppler factor
// 1.25 differ from the other values, so a test can tell which result ended up in which voice
// setting.
void FakeX3DCalculate(const X3DAUDIO_HANDLE, const X3DAUDIO_LISTENER* listener, const X3DAUDIO_EMITTER* emitter, UINT32 flags,
                      X3DAUDIO_DSP_SETTINGS* dsp) {
  g_rec->calculateFlags = flags;
  EXPECT_NE(listener->pCone, nullptr);
  EXPECT_EQ(emitter->CurveDistanceScaler, 14.0f);
  // Writes source times destination channels values, so the library's matrix must have room for
  // that many.
  for (UINT32 i = 0; i < dsp->SrcChannelCount * dsp->DstChannelCount; ++i) dsp->pMatrixCoefficients[i] = 0.5f;
  dsp->LPFDirectCoefficient = 1.0f;
  dsp->LPFReverbCoefficient = 0.5f;
  dsp->ReverbLevel = 0.25f;
  dsp->DopplerFactor = 1.25f;
}
// Version 2.7 is created as a COM class. The cast to IXAudio2* comes before the pointer is stored
// as void*, so the caller reads back the interface's own address.
HRESULT FakeClass27(REFIID, void** out) {
  g_rec->refs = 1;
  *out = static_cast<IXAudio2*>(&g_device);
  return S_OK;
}
HRESULT FakeReverbClass27(REFIID, void** out) { return FakeCreateEffect(reinterpret_cast<IUnknown**>(out)); }

// Both versions share these two functions; Install puts them into XAudio2_8.dll for 2.8 and into a
// module of their own for 2.7.
std::vector<Win32Export> X3DExports() {
  return {{"X3DAudioInitialize", reinterpret_cast<FARPROC>(&FakeX3DInitialize)},
          {"X3DAudioCalculate", reinterpret_cast<FARPROC>(&FakeX3DCalculate)}};
}

enum class Version { k28, k27 };

// SetUp only prepares the switches and doesn't start the sound system: a test calls Install, sets
// what it wants in rec_, and only then calls Start, because the library looks for the modules and
// classes while starting.
class XAudio2Test : public SoundSystemTest {
 protected:
  void SetUp() override {
    // Assigning a new Record destroys the voices of the old one, so it must happen only while the
    // sound system is stopped. g_rec points at the member and stays valid through later
    // assignments.
    rec_ = Record{};
    g_rec = &rec_;
    AudioStandIn_SetEnumeratorFails(1);
    g_soundOutput.xaudio2Request = 1;
  }
  void TearDown() override {
    Stop();
    g_soundOutput.xaudio2Request = 0;
    g_sound.flag3D = 0;
    Win32Loader_ResetTestSettings();
    AudioStandIn_RegisterClass(CLSID_XAudio2_7, nullptr);
    AudioStandIn_RegisterClass(CLSID_AudioReverb_7, nullptr);
    if (clockSaved_) WinApiTable.timeGetTime = savedClock_;
    g_rec = nullptr;
  }
  void Install(Version v) {
    if (v == Version::k28) {
      std::vector<Win32Export> exports = X3DExports();
      exports.push_back({"XAudio2Create", reinterpret_cast<FARPROC>(&FakeCreate)});
      exports.push_back({"CreateAudioReverb", reinterpret_cast<FARPROC>(&FakeCreateEffect)});
      exports.push_back({"CreateAudioVolumeMeter", reinterpret_cast<FARPROC>(&FakeCreateEffect)});
      Win32Loader_AddModule("XAudio2_8.dll", exports);
    } else {
      // Version 2.7 runs only where "XAudio2_8.dll" is missing.
      Win32Loader_SetModuleHidden("XAudio2_8.dll", true);
      AudioStandIn_RegisterClass(CLSID_XAudio2_7, &FakeClass27);
      AudioStandIn_RegisterClass(CLSID_AudioReverb_7, &FakeReverbClass27);
      Win32Loader_AddModule("X3DAudio1_7.dll", X3DExports());
    }
  }
  // A loaded sound of `frames` 16-bit frames at 6000 Hz (a chunk of 100 frames).
  int Load(int frames, int channels) {
    WaveLayout w;
    w.channels = channels;
    w.rate = 6000;
    w.data = Samples16(Ramp(frames, channels));
    const std::vector<std::uint8_t> image = BuildWave(w);
    return LoadSoundHandleFromMemImage(image.data(), static_cast<std::int64_t>(image.size()), 1, -1);
  }
  static SOUNDBUFFER& Buffer(int handle) { return Sound_GetRecord(handle)->buffers[0]; }
  // The real clock is saved on the first call only; a second call would otherwise save the fake
  // one and TearDown would put that back.
  void SetClock(DWORD (*clock)()) {
    if (!clockSaved_) savedClock_ = WinApiTable.timeGetTime;
    clockSaved_ = true;
    WinApiTable.timeGetTime = clock;
  }
  Record rec_;
  bool clockSaved_ = false;
  decltype(WinApiTable.timeGetTime) savedClock_ = nullptr;
};

// Each round is a full life cycle. After Stop the voice must be destroyed, the device count back
// at 0 and the module's reference returned.
TEST_F(XAudio2Test, BothVersionsComeUpAndGoDownCleanly) {
  for (Version v : {Version::k28, Version::k27}) {
    SCOPED_TRACE(v == Version::k28 ? "2.8" : "2.7");
    rec_ = Record{};
    rec_.channelMask = 0x3F;  // 5.1: the low-frequency speaker redirects
    Install(v);
    Start(nullptr);
    EXPECT_EQ(g_sound.xaudio2, 1);
    EXPECT_EQ(g_sound.selfMixing, 0);
    EXPECT_EQ(g_soundOutput.deviceObject, static_cast<void*>(static_cast<IXAudio2*>(&g_device)));
    EXPECT_EQ(g_soundOutput.directSound, nullptr);
    ASSERT_EQ(rec_.masterings.size(), 1u);
    EXPECT_EQ(rec_.masteringRate, static_cast<UINT32>(g_sound.outputRate));
    // Only version 2.8 takes a stream category and only 2.7 needs a separate Initialize, so these
    // two values show which creation path was taken.
    EXPECT_EQ(rec_.masteringCategory, v == Version::k28 ? AudioCategory_GameEffects : -1);
    EXPECT_EQ(rec_.initializeCalls, v == Version::k27 ? 1 : 0);
    EXPECT_EQ(rec_.x3dMask, 0x3Fu);
    EXPECT_FLOAT_EQ(rec_.speedOfSound, 343.5f);
    Stop();
    EXPECT_EQ(g_sound.xaudio2, 0);
    EXPECT_EQ(g_soundOutput.deviceObject, nullptr);
    EXPECT_TRUE(rec_.masterings[0]->rec.destroyed);
    EXPECT_EQ(rec_.refs, 0);
    EXPECT_EQ(Win32Loader_ReferenceCount(v == Version::k28 ? "XAudio2_8.dll" : "X3DAudio1_7.dll"), 0);
    Win32Loader_ResetTestSettings();
    AudioStandIn_RegisterClass(CLSID_XAudio2_7, nullptr);
    AudioStandIn_SetEnumeratorFails(1);
    g_soundOutput.xaudio2Request = 1;
  }
}

TEST_F(XAudio2Test, EveryFailedStepFallsBackToDirectSoundAndReleasesWhatItMade) {
  struct Case {
    const char* name;
    Version version;
    // Runs after Install, so it can undo part of it: the last two cases hide a module or
    // unregister a class that Install has just provided.
    void (*arrange)(Record&);
  };
  const Case cases[] = {
      {"2.8 create fails", Version::k28, [](Record& r) { r.createFails = true; }},
      {"2.8 mastering voice fails", Version::k28, [](Record& r) { r.masteringFails = true; }},
      {"2.7 initialize fails", Version::k27, [](Record& r) { r.initializeFails = true; }},
      {"2.7 mastering voice fails", Version::k27, [](Record& r) { r.masteringFails = true; }},
      {"2.7 without X3DAudio", Version::k27, [](Record&) { Win32Loader_SetModuleHidden("X3DAudio1_7.dll", true); }},
      {"no XAudio2 at all", Version::k27, [](Record&) { AudioStandIn_RegisterClass(CLSID_XAudio2_7, nullptr); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    rec_ = Record{};
    Install(c.version);
    c.arrange(rec_);
    Start(nullptr);
    EXPECT_EQ(g_sound.xaudio2, 0);
    // The failed start clears the request itself, which is why the loop sets it to 1 again for the
    // next case.
    EXPECT_EQ(g_soundOutput.xaudio2Request, 0);
    EXPECT_NE(g_soundOutput.directSound, nullptr);
    // Where the device was made and a later step failed, such as the mastering voice, the count
    // went to 1 and must have come back to 0.
    EXPECT_EQ(rec_.refs, 0);
    EXPECT_EQ(Win32Loader_ReferenceCount("XAudio2_8.dll"), 0);
    EXPECT_EQ(Win32Loader_ReferenceCount("X3DAudio1_7.dll"), 0);
    Stop();
    Win32Loader_ResetTestSettings();
    AudioStandIn_RegisterClass(CLSID_XAudio2_7, nullptr);
    AudioStandIn_SetEnumeratorFails(1);
    g_soundOutput.xaudio2Request = 1;
  }
}

// A 16-bit mono frame of 2 bytes is fed as a 4-byte stereo frame, so 250 frames are 1000 bytes to
// the voice. The reported position stays in the sound's own data: 250 * 2 = 500 bytes.
TEST_F(XAudio2Test, MonoPlaysThroughAStereoVoiceAndStopsItselfAtTheEnd) {
  Install(Version::k28);
  Start(nullptr);
  const int h = Load(250, 1);
  ASSERT_GE(h, 0);
  FakeSource& voice = *rec_.sources.back();  // the start-up's own buffers come first
  EXPECT_EQ(voice.format.nChannels, 2);
  EXPECT_EQ(voice.format.nBlockAlign, 4);
  EXPECT_EQ(voice.sendCount, 0u);
  ASSERT_EQ(PlaySoundHandle(h, DX_PLAYTYPE_BACK, 1), 0);
  EXPECT_TRUE(voice.started);
  EXPECT_EQ(IsSoundHandlePlaying(h), 1);
  // Asked for 1000 bytes (250 stereo frames): chunks of a sixtieth of a second, 100 frames.
  const std::vector<std::uint8_t> played = voice.Pass(1000);
  // 250 frames in chunks of 100 are 100, 100 and 50, so the pieces hold 400, 400 and 200 bytes.
  ASSERT_EQ(voice.pieces.size(), 3u);
  EXPECT_EQ(voice.pieces[0].size(), 400u);
  EXPECT_EQ(voice.pieces[2].size(), 200u);
  const std::vector<std::int16_t> ramp = Ramp(250, 1);
  ASSERT_EQ(played.size(), 1000u);
  for (int i = 0; i < 250; ++i) {
    std::int16_t left = 0;
    std::int16_t right = 0;
    std::memcpy(&left, &played[static_cast<size_t>(i) * 4], 2);
    std::memcpy(&right, &played[static_cast<size_t>(i) * 4 + 2], 2);
    ASSERT_EQ(left, ramp[i]) << i;
    ASSERT_EQ(right, ramp[i]) << i;
  }
  // The buffer layer reports the played position.
  EXPECT_EQ(GetSoundPlayPositionByte(h), 500);
  // The next pass finds the end: the sound stops itself.
  voice.Pass(1000);
  EXPECT_FALSE(voice.started);
  EXPECT_EQ(IsSoundHandlePlaying(h), 0);
  DeleteSoundHandle(h);
  EXPECT_TRUE(voice.rec.destroyed);
}

TEST_F(XAudio2Test, LoopsWrapAndNothingSpinsOnTinyRequests) {
  Install(Version::k28);
  Start(nullptr);
  const int h = Load(150, 2);
  FakeSource& voice = *rec_.sources.back();  // the start-up's own buffers come first
  EXPECT_EQ(voice.format.nChannels, 2);
  ASSERT_EQ(PlaySoundHandle(h, DX_PLAYTYPE_LOOP, 1), 0);
  // 300 frames asked of 150: 100, 50, then from the start again 100, 50.
  const std::vector<std::uint8_t> played = voice.Pass(1200);
  ASSERT_EQ(voice.pieces.size(), 4u);
  // 150 stereo frames are 600 bytes, so the second half of the 1200 must repeat the first byte for
  // byte.
  EXPECT_EQ(std::memcmp(played.data(), played.data() + 600, 600), 0);
  EXPECT_TRUE(voice.started);
  // Less than one frame asked for: the pass ends without submitting.
  voice.Pass(3);
  EXPECT_EQ(voice.pieces.size(), 4u);
  // A new position flushes the queue and feeding goes on from it.
  const int flushes = voice.flushes;
  ASSERT_EQ(SetSoundPlayPositionByte(40 * 4, h), 0);
  EXPECT_GT(voice.flushes, flushes);
  // The new position is byte 160, frame 40. The 40 bytes asked for are 10 frames, and they must
  // match the first round's data from that same offset.
  voice.Pass(40);
  EXPECT_EQ(std::memcmp(voice.pieces.back().data(), played.data() + 40 * 4, 40), 0);
}

// Levels are hundredths of a decibel turned into amplitude: -2000 gives 10^(-2000/2000) = 0.1, and
// a pan of 5000 gives 10^-2.5, about 0.0032, on the side turned down. A positive pan lowers the
// left channel, a negative one the right.
TEST_F(XAudio2Test, VolumeAndPanBecomeChannelLevels) {
  Install(Version::k28);
  Start(nullptr);
  const int h = Load(100, 2);
  FakeSource& voice = *rec_.sources.back();  // the start-up's own buffers come first
  struct Case {
    int volumeDb;
    int pan;
    float left;
    float right;
  };
  const Case cases[] = {
      {0, 0, 1.0f, 1.0f},
      {-2000, 0, 0.1f, 0.1f},
      {0, 5000, std::pow(10.0f, -2.5f), 1.0f},
      {0, -5000, 1.0f, std::pow(10.0f, -2.5f)},
  };
  for (const Case& c : cases) {
    SetSoundHandlePan(c.pan, h);
    SetSoundHandleVolumeDb(c.volumeDb + 10000, h);  // levels count up from -10000
    ASSERT_EQ(voice.rec.channelVolumes.size(), 2u);
    EXPECT_NEAR(voice.rec.channelVolumes[0], c.left, 1e-4f) << c.volumeDb << " " << c.pan;
    EXPECT_NEAR(voice.rec.channelVolumes[1], c.right, 1e-4f) << c.volumeDb << " " << c.pan;
  }
  // The ratio is the asked frequency over the sound's own: 3000 / 6000 = 0.5. A frequency of 0
  // goes back to the sound's own rate, ratio 1.
  ASSERT_EQ(SetSoundHandleFrequency(3000, h), 0);
  EXPECT_FLOAT_EQ(voice.ratio, 0.5f);
  ASSERT_EQ(SetSoundHandleFrequency(0, h), 0);
  EXPECT_FLOAT_EQ(voice.ratio, 1.0f);
  // Frequency and position are the buffer layer's own under this back end.
  EXPECT_EQ(GetSoundHandleFrequency(h), 6000);
}

DWORD g_fakeNow = 0;
// A plain function, since the table entry it replaces is a function pointer; tests move time by
// writing g_fakeNow.
DWORD FakeClock() { return g_fakeNow; }

TEST_F(XAudio2Test, ThreeDSoundsArePlacedAndTheirReverbRingsThreeSecondsAcrossAClockWrap) {
  Install(Version::k28);
  rec_.channelMask = 3;
  // Has to be on before Load: a sound loaded with it off gets a voice without sends, as the mono
  // test checks.
  g_sound.flag3D = 1;
  Start(nullptr);
  // The test runs the 3D buffers' periodic cycle itself.
  Sound_Output_StopThread();
  const int h = Load(100, 1);
  ASSERT_GE(h, 0);
  ASSERT_EQ(rec_.submixes.size(), 1u);
  ASSERT_EQ(rec_.effects.size(), 1u);
  FakeSource& voice = *rec_.sources.back();  // the start-up's own buffers come first
  FakeSubmix& submix = *rec_.submixes.back();
  EXPECT_EQ(voice.format.nChannels, 1);  // no stereo copy for 3D sounds
  EXPECT_EQ(voice.sendCount, 2u);
  EXPECT_FALSE(submix.rec.effectEnabled);
  // The submix carries the forest preset in the 2.8 layout.
  XAUDIO2FX_REVERB_PARAMETERS_28 forest{};
  ASSERT_EQ(submix.rec.effectParameters.size(), sizeof forest);
  std::memcpy(&forest, submix.rec.effectParameters.data(), sizeof forest);
  EXPECT_EQ(forest.common.ReflectionsDelay, 162u);
  EXPECT_EQ(forest.common.ReverbDelay, 84);
  EXPECT_FLOAT_EQ(forest.common.ReverbGain, -6.13f);

  SOUNDBUFFER& b = Buffer(h);
  ASSERT_EQ(Sound_Buffer_Refresh3D(&b, 1), 0);
  EXPECT_EQ(rec_.calculateFlags, 0x3Du);
  // The voice plays at its own rate, so the ratio is just the Doppler factor FakeX3DCalculate
  // returned.
  EXPECT_FLOAT_EQ(voice.ratio, 1.25f);
  IXAudio2Voice* submixVoice = &submix;
  ASSERT_EQ(voice.rec.matrices[submixVoice].size(), 1u);
  // The reverb level, not the 0.5 of the direct matrix, must reach the send to the submix.
  EXPECT_FLOAT_EQ(voice.rec.matrices[submixVoice][0], 0.25f);
  // The low-pass coefficient 0.5 becomes 2 * sin(pi/6 * 0.5) = 2 * sin(pi/12), about 0.518.
  EXPECT_NEAR(voice.rec.filters[submixVoice].Frequency, 2.0f * std::sin(3.14159265f / 12.0f), 1e-5f);

  SetClock(&FakeClock);
  g_fakeNow = 0x7FFFFFFFu - 1000;  // the reverb stops a second before the 31-bit clock wraps
  ASSERT_EQ(PlaySoundHandle(h, DX_PLAYTYPE_BACK, 1), 0);
  EXPECT_TRUE(submix.rec.effectEnabled);
  EXPECT_EQ(Sound_Output_BufferCycle(&b), 0);  // still playing
  // Two passes are needed: the first submits the whole short sound, the second finds nothing left
  // and stops it.
  voice.Pass(10000);
  voice.Pass(10000);
  EXPECT_EQ(IsSoundHandlePlaying(h), 0);
  EXPECT_EQ(Sound_Output_BufferCycle(&b), 0);  // the stop time is taken
  g_fakeNow = 1500;                             // 2500 ms later, past the wrap
  EXPECT_EQ(Sound_Output_BufferCycle(&b), 0);
  EXPECT_TRUE(submix.rec.effectEnabled);
  g_fakeNow = 2001;  // 3001 ms
  // The cycle returns 0 while the sound plays or its reverb rings, and -1 once more than three
  // seconds have passed since the stop time was taken; the reverb is switched off on that call.
  EXPECT_EQ(Sound_Output_BufferCycle(&b), -1);
  EXPECT_FALSE(submix.rec.effectEnabled);
  EXPECT_EQ(Sound_Output_BufferCycle(&b), -1);
  // A stop with the flag switches the reverb off at once.
  ASSERT_EQ(PlaySoundHandle(h, DX_PLAYTYPE_BACK, 1), 0);
  EXPECT_TRUE(submix.rec.effectEnabled);
  Sound_Output_BufferStop(&b, 1);
  EXPECT_FALSE(submix.rec.effectEnabled);
  DeleteSoundHandle(h);
  EXPECT_TRUE(submix.rec.destroyed);
  EXPECT_EQ(rec_.effects.back()->refs, 0);
}

// The expected band gains fit 8 plus a step of 4 * log10 of the high-frequency ratio, cut toward
// zero. Ratio 0.23 gives -2.55, so -2 and a high gain of 6; ratio 0.001 gives -12, limited to -8,
// so 0. Above 1 the sign turns and the low band drops: ratio 2 gives -1.2, so 7, and the decay is
// multiplied by the ratio.
TEST(XAudio2Reverb, GuidelinePresetsConvertToTheNativeLayout) {
  struct Case {
    XAUDIO2FX_REVERB_I3DL2_PARAMETERS in;
    UINT32 reflectionsDelay;
    BYTE reverbDelay;
    BYTE lowEq;
    BYTE highEq;
    float decay;
  };
  const Case cases[] = {
      // A short high-frequency decay lowers the high band and keeps the decay time.
      {{100, -1000, -1000, 0.0f, 10.05f, 0.23f, -602, 0.020f, 198, 0.030f, 100.0f, 100.0f, 5000.0f}, 20, 30, 8, 6, 10.05f},
      // A long one lowers the low band and stretches the decay; delays are limited.
      {{100, -1000, 0, 0.0f, 2.0f, 1.5f, -1363, 0.300f, -1153, 0.100f, 100.0f, 100.0f, 5000.0f}, 299, 84, 8, 8, 3.0f},
      {{100, -1000, 0, 0.0f, 1.0f, 2.0f, 0, 0.0005f, 0, 0.0f, 50.0f, 60.0f, 4000.0f}, 1, 0, 7, 8, 2.0f},
      {{100, -1000, 0, 0.0f, 1.0f, 0.001f, 0, 0.01f, 0, 0.01f, 50.0f, 60.0f, 4000.0f}, 10, 10, 8, 0, 1.0f},
  };
  for (const Case& c : cases) {
    XAUDIO2FX_REVERB_PARAMETERS_28 out{};
    // Primed with a value other than 0, so the check for 0 at the end proves that the conversion
    // writes the field.
    out.DisableLateField = 7;
    Sound_XAudio2_ConvertReverb(&c.in, &out);
    const XAUDIO2FX_REVERB_PARAMETERS_27& n = out.common;
    EXPECT_EQ(n.ReflectionsDelay, c.reflectionsDelay);
    EXPECT_EQ(n.ReverbDelay, c.reverbDelay);
    EXPECT_EQ(n.LowEQGain, c.lowEq);
    EXPECT_EQ(n.HighEQGain, c.highEq);
    EXPECT_FLOAT_EQ(n.DecayTime, c.decay);
    EXPECT_FLOAT_EQ(n.RoomFilterMain, c.in.Room / 100.0f);
    EXPECT_FLOAT_EQ(n.RoomFilterHF, c.in.RoomHF / 100.0f);
    EXPECT_FLOAT_EQ(n.ReflectionsGain, c.in.Reflections / 100.0f);
    // Percent scaled to 0..15 and cut to a whole number: 100 gives 15, and 50 gives 7.5, stored as
    // 7.
    EXPECT_EQ(n.EarlyDiffusion, static_cast<BYTE>(15.0f * c.in.Diffusion / 100.0f));
    EXPECT_EQ(n.LateDiffusion, n.EarlyDiffusion);
    EXPECT_FLOAT_EQ(n.RoomFilterFreq, c.in.HFReference);
    // This delay, the matrix position and the room size are the same for every case: they don't
    // depend on the preset.
    EXPECT_EQ(n.RearDelay, 5);
    EXPECT_EQ(n.PositionMatrixLeft, 27);
    EXPECT_FLOAT_EQ(n.RoomSize, 100.0f);
    EXPECT_EQ(out.DisableLateField, 0);
  }
}

}  // namespace
}  // namespace ZeRad
