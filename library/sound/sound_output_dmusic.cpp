// The DirectMusic path of music modes 1 and 2: a loader and a performance whose audio
// initialisation brings DirectSound up (the DirectSound buffer operations then serve every
// sound buffer), and the music handles' segments played, watched, stopped and unloaded on
// that performance.
#include "library/core/log.h"
#include "library/sound/sound_internal.h"
#include "library/sound/sound_output.h"
#include "platform/audio/dmusic.h"
#include "platform/audio/dsound.h"

namespace ZeRad {

namespace {

void ReleaseMusicObjects() {
  SOUNDOUTPUT& o = g_soundOutput;
  if (o.performance != nullptr) o.performance->Release();
  if (o.musicLoader != nullptr) o.musicLoader->Release();
  o.performance = nullptr;
  o.musicLoader = nullptr;
}

// Falls back to music mode 0: the caller's choice of route goes on.
int FallBack(const char16_t* text) {
  ReleaseMusicObjects();
  AppendLogUtf16(text);
  g_soundOutput.musicMode = 0;
  return -1;
}

}  // namespace

// 0: up. -1: fell back to music mode 0 and the choice of route goes on. -2: the sound start-up
// must fail.
int Sound_DirectMusic_Initialize() {
  SOUNDOUTPUT& o = g_soundOutput;
  AppendLogUtf16(u"DirectSound8 の初期化を行います\n");
  o.xaudio2Request = 0;
  void* made = nullptr;
  if (Audio_CoCreateInstance(CLSID_DirectMusicLoader, nullptr, CLSCTX_INPROC_SERVER, IID_IDirectMusicLoader8, &made) != S_OK ||
      made == nullptr) {
    AppendLogUtf16(u"DirectMusicLoader8 オブジェクトの作成に失敗しました\n");
    AppendLogUtf16(u"前バージョンでの初期化処理に移ります\n");
    o.musicMode = 0;
    return -1;
  }
  o.musicLoader = static_cast<IDirectMusicLoader8*>(made);
  made = nullptr;
  if (Audio_CoCreateInstance(CLSID_DirectMusicPerformance, nullptr, CLSCTX_INPROC_SERVER, IID_IDirectMusicPerformance8, &made) !=
          S_OK ||
      made == nullptr) {
    return FallBack(u"DirectMusicPerformance オブジェクトの作成に失敗しました\n");
  }
  o.performance = static_cast<IDirectMusicPerformance8*>(made);
  // Past this point a failure ends the sound start-up, which takes everything down once (the
  // performance and the loader with it).
  made = nullptr;
  if (Audio_CoCreateInstance(CLSID_DirectMusic, nullptr, CLSCTX_INPROC_SERVER, IID_IDirectMusic, &made) != S_OK || made == nullptr) {
    AppendLogUtf16(u"DirectMusic オブジェクトの取得に失敗しました\n");
    return -2;
  }
  auto* music = static_cast<IDirectMusic*>(made);
  IDirectMusic* music8 = nullptr;
  if (music->QueryInterface(IID_IDirectMusic8, reinterpret_cast<void**>(&music8)) != S_OK || music8 == nullptr) {
    music->Release();
    AppendLogUtf16(u"DirectMusic8 オブジェクトの取得に失敗しました\n");
    return -2;
  }
  for (DWORD index = 0;; ++index) {
    DMUS_PORTCAPS caps{};
    caps.dwSize = sizeof caps;
    if (music8->EnumPort(index, &caps) != S_OK) break;
    caps.wszDescription[127] = 0;
    AppendLogFormatUtf16(u"%s  Device%d:%s ", caps.dwClass == DMUS_PC_OUTPUTCLASS ? u"Output port" : u"Input port",
                         static_cast<int>(index), caps.wszDescription);
  }
  music8->Release();
  music->Release();
  DMUS_AUDIOPARAMS params{};
  params.dwSize = sizeof params;
  params.fInitNow = 1;
  params.dwValidData = DMUS_AUDIOPARAMS_FEATURES | DMUS_AUDIOPARAMS_SAMPLERATE;
  params.dwFeatures = DMUS_AUDIOF_ALL;
  params.dwSampleRate = 44100;
  IDirectSound* sound = nullptr;
  const DWORD path = o.musicMode == 2 ? DMUS_APATH_DYNAMIC_STEREO : DMUS_APATH_SHARED_STEREOPLUSREVERB;
  if (o.performance->InitAudio(nullptr, &sound, nullptr, path, 64, DMUS_AUDIOF_ALL, &params) != S_OK || sound == nullptr) {
    AppendLogUtf16(u"DirectMusicPerformanceオブジェクトの初期化に失敗しました\n");
    return -2;
  }
  o.directSound = sound;
  o.deviceObject = sound;
  g_sound.selfMixing = 0;
  std::int32_t volume = 0;
  o.performance->SetGlobalParam(GUID_PerfMasterVolume, &volume, sizeof volume);
  return 0;
}

void Sound_DirectMusic_Terminate() {
  SOUNDOUTPUT& o = g_soundOutput;
  if (o.performance != nullptr) {
    o.performance->Stop(nullptr, nullptr, 0, 0);
    o.performance->CloseDown();
  }
  ReleaseMusicObjects();
}

int Sound_DirectMusic_Update(MUSIC_HANDLE_DATA* music) {
  if (g_soundOutput.performance == nullptr || music->outputObject == nullptr) return 0;
  const bool playing = g_soundOutput.performance->IsPlaying(static_cast<IUnknown*>(music->outputObject), nullptr) == S_OK;
  if (!music->started) {
    if (playing) music->started = 1;
  } else {
    music->playing = playing ? 1 : 0;
  }
  return 0;
}

int Sound_DirectMusic_Stop(MUSIC_HANDLE_DATA* music) {
  if (g_soundOutput.performance != nullptr && music->outputObject != nullptr) {
    g_soundOutput.performance->StopEx(static_cast<IUnknown*>(music->outputObject), 0, 0);
  }
  return 0;
}

int Sound_DirectMusic_Release(MUSIC_HANDLE_DATA* music) {
  auto* segment = static_cast<IDirectMusicSegment8*>(music->outputObject);
  if (segment != nullptr) {
    if (g_soundOutput.performance != nullptr) segment->Unload(g_soundOutput.performance);
    if (g_soundOutput.musicLoader != nullptr) g_soundOutput.musicLoader->ReleaseObjectByUnknown(segment);
    segment->Release();
  }
  music->outputObject = nullptr;
  return 0;
}

}  // namespace ZeRad
