// The DirectMusic path of music modes 1 and 2 against recording classes: the performance brings
// DirectSound up (a real stand-in DirectSound object, so sounds play through it), its ports are
// listed, and music segments are watched, stopped and unloaded. Failures before the performance
// exists fall back to music mode 0; later ones fail the sound start-up.
#include <memory>

#include "platform/audio/dmusic.h"
#include "sound_fixture.h"

namespace ZeRad {
namespace {

// Gives each fake COM class its reference counting. The count starts at 1, the reference its
// creator hands out, and Release never deletes, since the fakes live inside the fixture or on a
// test's stack. The tests can therefore read the count afterwards: 0 means every reference was
// given back, 1 that one is still held, and -1 would mean one release too many.
template <typename Interface>
struct Counted : Interface {
  int refs = 1;
  HRESULT QueryInterface(REFIID, void**) override { return E_FAIL; }
  ULONG AddRef() override { return static_cast<ULONG>(++refs); }
  ULONG Release() override { return static_cast<ULONG>(--refs); }
};

struct FakeLoader : Counted<IDirectMusicLoader8> {
  std::vector<IUnknown*> released;
  // Records the pointer only and leaves the object's count alone, so a segment's own Release still
  // has to come from the code under test.
  HRESULT ReleaseObjectByUnknown(IUnknown* object) override {
    released.push_back(object);
    return S_OK;
  }
  HRESULT LoadObjectFromFile(REFGUID, REFIID, const char16_t*, void**) override { return E_NOTIMPL; }
};

struct FakeMusic : Counted<IDirectMusic> {
  bool refuse8 = false;
  // Answers for the version 8 interface alone, and refuse8 turns even that down. Success adds a
  // reference to the same object, so creation plus this query makes 2, and both must be released
  // to reach 0.
  HRESULT QueryInterface(REFIID iid, void** out) override {
    if (refuse8 || !IsEqualGUID(iid, IID_IDirectMusic8)) return E_FAIL;
    ++refs;
    *out = static_cast<IDirectMusic*>(this);
    return S_OK;
  }
  HRESULT EnumPort(DWORD index, DMUS_PORTCAPS* caps) override {
    // S_FALSE ends the listing: indexes 0 and 1 describe a port, index 2 is past the end and is
    // not counted in ports.
    if (index >= 2) return S_FALSE;
    caps->dwClass = index == 0 ? DMUS_PC_OUTPUTCLASS : 0;
    const char16_t* text = index == 0 ? u"Synth" : u"Keys";
    for (int i = 0; text[i] != 0; ++i) caps->wszDescription[i] = text[i];
    ++ports;
    return S_OK;
  }
  int ports = 0;
};

struct FakePerformance : Counted<IDirectMusicPerformance8> {
  bool initFails = false;
  DWORD path = 0;
  DWORD channels = 0;
  DMUS_AUDIOPARAMS params{};
  // Starts at -1 so that a volume of 0 in the tests proves SetGlobalParam was called.
  std::int32_t masterVolume = -1;
  int stopsAll = 0;
  int closeDowns = 0;
  std::vector<IUnknown*> stopped;
  bool segmentPlaying = false;
  // Records the requested set-up, then creates and initialises a DirectSound object and hands it
  // to the caller together with its creation reference. With initFails set it returns before
  // recording or creating anything.
  HRESULT InitAudio(IDirectMusic** music, IDirectSound** sound, HWND, DWORD defaultPath, DWORD channelCount, DWORD,
                    DMUS_AUDIOPARAMS* p) override {
    EXPECT_EQ(music, nullptr);
    if (initFails) return E_FAIL;
    path = defaultPath;
    channels = channelCount;
    params = *p;
    void* object = nullptr;
    if (Audio_CoCreateInstance(CLSID_DirectSound, nullptr, CLSCTX_ALL, IID_IDirectSound, &object) != S_OK) return E_FAIL;
    auto* ds = static_cast<IDirectSound*>(object);
    ds->Initialize(nullptr);
    *sound = ds;
    return S_OK;
  }
  HRESULT SetGlobalParam(REFGUID type, void* data, DWORD bytes) override {
    EXPECT_TRUE(IsEqualGUID(type, GUID_PerfMasterVolume));
    EXPECT_EQ(bytes, 4u);
    std::memcpy(&masterVolume, data, 4);
    return S_OK;
  }
  HRESULT PlaySegmentEx(IUnknown*, const char16_t*, IUnknown*, DWORD, std::int64_t, IUnknown**, IUnknown*, IUnknown*) override {
    return E_NOTIMPL;
  }
  // A null segment means everything the performance plays, so only those calls are counted; stops
  // of a single object are recorded by StopEx.
  HRESULT Stop(IUnknown* segment, IUnknown*, std::int32_t, DWORD) override {
    if (segment == nullptr) ++stopsAll;
    return S_OK;
  }
  HRESULT StopEx(IUnknown* object, std::int64_t, DWORD) override {
    stopped.push_back(object);
    return S_OK;
  }
  // Both answers are success codes, so a caller has to compare with S_OK; a test for failure would
  // take silence for playing.
  HRESULT IsPlaying(IUnknown*, IUnknown*) override { return segmentPlaying ? S_OK : S_FALSE; }
  HRESULT CloseDown() override {
    ++closeDowns;
    return S_OK;
  }
};

struct FakeSegment : Counted<IDirectMusicSegment8> {
  IUnknown* unloadedFrom = nullptr;
  HRESULT Unload(IUnknown* performance) override {
    unloadedFrom = performance;
    return S_OK;
  }
  HRESULT SetRepeats(DWORD) override { return E_NOTIMPL; }
};

struct Classes {
  FakeLoader loader;
  FakePerformance performance;
  FakeMusic music;
};
// The registered creators are plain functions without a context argument, so they reach the
// running test's fakes through this pointer. It must be set before any class is created.
Classes* g_classes = nullptr;

// Hands out the count's initial 1 without an AddRef, as do the two creators below, so the counts
// balance for one creation per fresh set of fakes.
HRESULT MakeLoader(REFIID, void** out) {
  *out = static_cast<IDirectMusicLoader8*>(&g_classes->loader);
  return S_OK;
}
HRESULT MakePerformance(REFIID, void** out) {
  *out = static_cast<IDirectMusicPerformance8*>(&g_classes->performance);
  return S_OK;
}
HRESULT MakeMusic(REFIID, void** out) {
  *out = static_cast<IDirectMusic*>(&g_classes->music);
  return S_OK;
}
HRESULT Missing(REFIID, void**) { return REGDB_E_CLASSNOTREG; }

// Registers the fakes but does not start the sound system, because each test has to choose
// musicMode before the start-up reads it.
class DirectMusicTest : public SoundSystemTest {
 protected:
  void SetUp() override {
    g_classes = &classes_;
    AudioStandIn_RegisterClass(CLSID_DirectMusicLoader, &MakeLoader);
    AudioStandIn_RegisterClass(CLSID_DirectMusicPerformance, &MakePerformance);
    AudioStandIn_RegisterClass(CLSID_DirectMusic, &MakeMusic);
  }
  void TearDown() override {
    // Comes first because shutting down still calls into the fakes, and classes_ is destroyed
    // before the base fixture is.
    Stop();
    for (const GUID& id : {CLSID_DirectMusicLoader, CLSID_DirectMusicPerformance, CLSID_DirectMusic}) {
      AudioStandIn_RegisterClass(id, nullptr);
    }
    // The mode is global state and would otherwise carry over into the next test.
    g_soundOutput.musicMode = 0;
    g_classes = nullptr;
  }
  Classes classes_;
};

TEST_F(DirectMusicTest, BothModesBringDirectSoundUpThroughThePerformance) {
  for (int mode : {1, 2}) {
    SCOPED_TRACE(mode);
    // Rebuilding the fakes in place resets every count and record while their address, which
    // g_classes holds, stays the same. This is only possible while the sound system holds none of
    // them.
    classes_.~Classes();
    new (&classes_) Classes();
    g_soundOutput.musicMode = mode;
    Start(nullptr);
    EXPECT_EQ(g_soundOutput.musicMode, mode);
    EXPECT_EQ(classes_.performance.path, mode == 2 ? DMUS_APATH_DYNAMIC_STEREO : DMUS_APATH_SHARED_STEREOPLUSREVERB);
    EXPECT_EQ(classes_.performance.channels, 64u);
    EXPECT_EQ(classes_.performance.params.dwSampleRate, 44100u);
    EXPECT_EQ(classes_.performance.params.dwFeatures, DMUS_AUDIOF_ALL);
    EXPECT_EQ(classes_.performance.params.fInitNow, 1);
    EXPECT_EQ(classes_.performance.masterVolume, 0);
    EXPECT_EQ(classes_.music.ports, 2);
    EXPECT_EQ(classes_.music.refs, 0);  // both DirectMusic interfaces are released after the listing
    ASSERT_NE(g_soundOutput.directSound, nullptr);
    EXPECT_EQ(g_soundOutput.deviceObject, static_cast<void*>(g_soundOutput.directSound));
    EXPECT_EQ(g_sound.selfMixing, 0);
    // Sounds play through the DirectSound the performance made.
    WaveLayout w;
    w.data = Samples16(Ramp(4000, 1));
    const std::vector<std::uint8_t> image = BuildWave(w);
    const int h = LoadSoundHandleFromMemImage(image.data(), static_cast<std::int64_t>(image.size()), 1, -1);
    ASSERT_NE(h, -1);
    // Looping keeps the sound from ending by itself before the next check.
    EXPECT_EQ(PlaySoundHandle(h, DX_PLAYTYPE_LOOP, 1), 0);
    EXPECT_EQ(IsSoundHandlePlaying(h), 1);
    Stop();
    EXPECT_EQ(classes_.performance.stopsAll, 1);
    EXPECT_EQ(classes_.performance.closeDowns, 1);
    EXPECT_EQ(classes_.performance.refs, 0);
    EXPECT_EQ(classes_.loader.refs, 0);
    EXPECT_EQ(g_soundOutput.deviceObject, nullptr);
  }
}

TEST_F(DirectMusicTest, EarlyFailuresFallBackToModeZeroAndLateOnesFailTheStartUp) {
  // Without the loader or the performance, music mode 0 follows and WASAPI plays.
  for (const GUID& missing : {CLSID_DirectMusicLoader, CLSID_DirectMusicPerformance}) {
    AudioStandIn_RegisterClass(missing, &Missing);
    g_soundOutput.musicMode = 1;
    Start(nullptr);
    EXPECT_EQ(g_soundOutput.musicMode, 0);
    EXPECT_NE(g_soundOutput.audioClient, nullptr);
    // With the loader missing, the fake is never handed out and keeps its initial 1. With the
    // performance missing, the loader was already created and has to be released, which leaves 0.
    EXPECT_EQ(classes_.loader.refs, IsEqualGUID(missing, CLSID_DirectMusicLoader) ? 1 : 0);
    Stop();
    // Both creators are restored so that only one class is missing in each pass.
    AudioStandIn_RegisterClass(CLSID_DirectMusicLoader, &MakeLoader);
    AudioStandIn_RegisterClass(CLSID_DirectMusicPerformance, &MakePerformance);
    // The pass without the performance leaves the count at 0, so it goes back to the 1 a creation
    // hands out.
    classes_.loader.refs = 1;
  }
  // Once the performance exists, a failure ends the sound start-up, which releases everything
  // exactly once.
  struct Case {
    const char* name;
    void (*arrange)(Classes&);
  };
  const Case cases[] = {
      {"no DirectMusic", [](Classes&) { AudioStandIn_RegisterClass(CLSID_DirectMusic, &Missing); }},
      {"no DirectMusic 8", [](Classes& c) { c.music.refuse8 = true; }},
      {"audio set-up fails", [](Classes& c) { c.performance.initFails = true; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    classes_.~Classes();
    new (&classes_) Classes();
    // The first case replaces this creator, so it is restored before arrange runs; arrange comes
    // last because the reset above would wipe its flags.
    AudioStandIn_RegisterClass(CLSID_DirectMusic, &MakeMusic);
    c.arrange(classes_);
    g_soundOutput.musicMode = 2;
    AudioDevice_SetPullMode(1, nullptr);
    ASSERT_EQ(SoundConvert_Initialize(), 0);
    // Called directly, between its own conversion set-up and end, because here the start-up is
    // expected to return -1.
    EXPECT_EQ(Sound_Initialize(), -1);
    SoundConvert_Terminate();
    AudioDevice_SetPullMode(0, nullptr);
    EXPECT_EQ(g_sound.initialised, 0);
    EXPECT_EQ(classes_.performance.refs, 0);
    EXPECT_EQ(classes_.loader.refs, 0);
    // One CloseDown is expected even in the case where InitAudio itself failed.
    EXPECT_EQ(classes_.performance.closeDowns, 1);
    EXPECT_EQ(g_soundOutput.deviceObject, nullptr);
  }
}

TEST_F(DirectMusicTest, SegmentsAreWatchedStoppedAndUnloaded) {
  g_soundOutput.musicMode = 1;
  Start(nullptr);
  FakeSegment segment;
  MUSIC_HANDLE_DATA music{};
  // No AddRef here: the segment's initial reference passes to the music record, and terminating
  // the record has to give it back.
  music.outputObject = static_cast<IDirectMusicSegment8*>(&segment);
  IUnknown* asUnknown = static_cast<IDirectMusicSegment8*>(&segment);
  // Not started yet: a silent answer changes nothing, the first playing answer marks it started.
  music.playing = 1;
  Sound_Output_MusicUpdate(&music);
  EXPECT_EQ(music.started, 0);
  EXPECT_EQ(music.playing, 1);
  classes_.performance.segmentPlaying = true;
  Sound_Output_MusicUpdate(&music);
  EXPECT_EQ(music.started, 1);
  EXPECT_EQ(Sound_Output_MusicIsPlaying(&music), 1);
  // Once started is set, the same silent answer that changed nothing before now means the music
  // has ended.
  classes_.performance.segmentPlaying = false;
  Sound_Output_MusicUpdate(&music);
  EXPECT_EQ(Sound_Output_MusicIsPlaying(&music), 0);
  Sound_Output_MusicStop(&music);
  ASSERT_EQ(classes_.performance.stopped.size(), 1u);
  EXPECT_EQ(classes_.performance.stopped[0], asUnknown);
  Sound_Output_MusicTerminate(&music);
  EXPECT_EQ(segment.unloadedFrom, static_cast<IUnknown*>(static_cast<IDirectMusicPerformance8*>(&classes_.performance)));
  ASSERT_EQ(classes_.loader.released.size(), 1u);
  EXPECT_EQ(classes_.loader.released[0], asUnknown);
  // The segment is a local object, so the record must let go of it before the test returns.
  EXPECT_EQ(segment.refs, 0);
  EXPECT_EQ(music.outputObject, nullptr);
}

}  // namespace
}  // namespace ZeRad
