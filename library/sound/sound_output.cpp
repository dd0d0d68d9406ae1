// The audio output layer: chooses and brings up one back end at sound start-up (WASAPI in
// shared mode, DirectSound when WASAPI cannot start; ASIO, waveOut, XAudio2 and DirectMusic
// when requested), runs the sound thread, answers the sound core's platform buffer operations
// for the native back end, plays music handles, restarts WASAPI when the default playback
// device changes, and takes everything down at shut-down.
#include "library/sound/sound_output.h"

#include <cstring>

#include "library/core/clock.h"
#include "library/core/log.h"
#include "library/core/message_pump.h"
#include "library/core/winapi_table.h"
#include "library/sound/sound.h"
#include "library/sound/sound_internal.h"
#include "platform/audio/audio_com.h"
#include "platform/audio/dsound.h"

namespace ZeRad {

SOUNDOUTPUT g_soundOutput;

namespace {

constexpr const char* kSource = "SoundOutput";

void SoundThreadBody(SYSTHREAD*, void*) {
  while (g_soundOutput.threadState.load() != 1 && g_sound.initialised) {
    TRACKED_LOCK* soundLock = Sound_HandleLock();
    if (soundLock != nullptr) {
      Lock_Enter(soundLock, kSource, __LINE__);
      Sound_UpdateStreams();
      Sound_UpdatePlayingBuffers();
      Sound_PrunePlayList();
      Lock_Leave(soundLock);
    }
    TRACKED_LOCK* softLock = Sound_SoftHandleLock();
    if (softLock != nullptr) {
      Lock_Enter(softLock, kSource, __LINE__);
      Sound_UpdateSoftSoundPlayers();
      Lock_Leave(softLock);
    }
    SysThread_Sleep(10);
  }
  g_soundOutput.threadState.store(2);
}

// The ASIO route: its registry and COM functions are not on this platform.
int Sound_ASIO_Initialize() {
  AppendLogUtf16(u"ASIO の初期化を行います\n");
  g_sound.selfMixing = 1;
  AppendLogUtf16(u"ASIO の使用に必要な API が使用できませんでした\n");
  return -1;
}

// The waveOut route: the multimedia wave functions are not on this platform.
int Sound_WaveOut_Initialize() {
  AppendLogUtf16(u"MME waveOut の初期化を行います\n");
  g_sound.selfMixing = 1;
  IndentLog();
  UnindentLog();
  AppendLogUtf16(u"waveOutOpen が失敗しました\n");
  return -1;
}

// The XAudio2 route: neither version's library nor class exists on this platform.
int Sound_XAudio2_Initialize() {
  AppendLogUtf16(u"XAudio2 の初期化を行います\n");
  IndentLog();
  AppendLogUtf16(u"XAudio2 インターフェースの取得を行います....  ");
  void* object = nullptr;
  if (Audio_CoCreateInstance(CLSID_XAudio2_7, nullptr, CLSCTX_ALL, IID_IXAudio2_7, &object) != S_OK || object == nullptr) {
    AppendLogUtf16(u"XAudio2インターフェースの取得に失敗しました\n");
    UnindentLog();
    g_soundOutput.deviceObject = nullptr;
    return -1;
  }
  static_cast<IUnknown*>(object)->Release();
  UnindentLog();
  return -1;
}

// The DirectMusic route: its loader class is not on this platform, so music mode 0 follows.
int Sound_DirectMusic_Initialize() {
  AppendLogUtf16(u"DirectSound8 の初期化を行います\n");
  g_soundOutput.xaudio2Request = 0;
  void* loader = nullptr;
  if (Audio_CoCreateInstance(CLSID_DirectMusicLoader, nullptr, CLSCTX_INPROC_SERVER, IID_IDirectMusicLoader8, &loader) != S_OK) {
    AppendLogUtf16(u"DirectMusicLoader8 オブジェクトの作成に失敗しました\n");
    AppendLogUtf16(u"前バージョンでの初期化処理に移ります\n");
    g_soundOutput.musicMode = 0;
    return -1;
  }
  static_cast<IUnknown*>(loader)->Release();
  g_soundOutput.musicMode = 0;
  return -1;
}

}  // namespace

int Sound_Output_Initialize() {
  if (g_soundOutput.deviceObject != nullptr) return -1;
  WinApi_EnsureLoaded();
  for (;;) {
    if (g_soundOutput.musicMode == 1 || g_soundOutput.musicMode == 2) {
      if (Sound_DirectMusic_Initialize() == 0) break;
      continue;
    }
    if (g_soundOutput.musicMode < 0 || g_soundOutput.musicMode > 2) return 0;
    if (g_soundOutput.asioRequest) {
      if (Sound_ASIO_Initialize() == 0) break;
      g_soundOutput.asioRequest = 0;
      g_sound.selfMixing = 0;
      continue;
    }
    if (g_soundOutput.waveOutRequest) {
      if (Sound_WaveOut_Initialize() == 0) break;
      g_soundOutput.waveOutRequest = 0;
      g_sound.selfMixing = 0;
      continue;
    }
    if (!g_soundOutput.wasapiUnusable) {
      if (Sound_WASAPI_Initialize() >= 0) {
        g_soundOutput.deviceObject = kSelfMixMarker;
        break;
      }
      continue;
    }
    if (g_soundOutput.xaudio2Request) {
      if (Sound_XAudio2_Initialize() == 0) break;
      g_soundOutput.xaudio2Request = 0;
      continue;
    }
    if (Sound_DirectSound_Initialize() != 0) return -1;
    break;
  }
  if (!g_soundOutput.waveOutRequest && !g_soundOutput.asioRequest && g_soundOutput.wasapiUnusable && !g_sound.xaudio2) {
    Sound_DirectSound_Complete();
  }
  return 0;
}

int Sound_Output_StartThread() {
  g_soundOutput.thread = SYSTHREAD{};
  g_soundOutput.threadState.store(0);
  if (GetLogicalProcessorCount() > 1) {
    if (SysThread_Create(&g_soundOutput.thread, &SoundThreadBody, nullptr) == 0) {
      SysThread_SetPriority(&g_soundOutput.thread, 3);
      // The new thread stops itself first; wake it once it has.
  while (SysThread_Resume(&g_soundOutput.thread) == 0) SysThread_Sleep(0);
    }
  }
  if (g_sound.xaudio2) {
    UnindentLog();
    AppendLogUtf16(u"XAudio2 の初期化は正常に終了しました\n");
  } else if (g_soundOutput.directSound != nullptr && g_soundOutput.wasapiUnusable) {
    AppendLogUtf16(u"DirectSound の初期化は正常に終了しました\n");
  }
  return 0;
}

int Sound_Output_StopThread() {
  if (!SysThread_IsValid(&g_soundOutput.thread)) return 0;
  g_soundOutput.threadState.store(1);
  int pump = Window_ProcessMessages();
  while (pump == 0 && g_soundOutput.threadState.load() == 1) {
    SysThread_Sleep(2);
    pump = Window_ProcessMessages();
  }
  // Even when the program is ending, the thread must be gone before the sound state it walks
  // is taken down.
  while (g_soundOutput.threadState.load() == 1) SysThread_Sleep(1);
  SysThread_Close(&g_soundOutput.thread);
  return 0;
}

int Sound_Output_Terminate() {
  if (g_soundOutput.musicMode == 0) g_sound.globalMusicHandle = -1;
  if (g_soundOutput.audioClient != nullptr || g_soundOutput.enumerator != nullptr) {
    Sound_WASAPI_Terminate();
    g_soundOutput.deviceObject = nullptr;
    g_sound.selfMixing = 0;
    return 0;
  }
  if (g_soundOutput.directSound != nullptr) {
    Sound_DirectSound_Terminate();
    return 0;
  }
  g_soundOutput.deviceObject = nullptr;
  g_sound.selfMixing = 0;
  return 0;
}

int Sound_Output_IsAvailable() { return g_soundOutput.deviceObject != nullptr ? 1 : 0; }

int Sound_Output_CheckDeviceChange() {
  if (g_soundOutput.deviceChanged.exchange(0) == 0) return 0;
  if (!g_sound.initialised || g_soundOutput.deviceObject != kSelfMixMarker) return 0;
  Sound_WASAPI_Terminate();
  Sound_WASAPI_Initialize();
  return 0;
}

int Sound_Output_Get3DPresetReverbParam(void* out, int preset) {
  if (!g_sound.xaudio2) return -1;
  if (out == nullptr || preset < 0 || preset > 29) return 0;
  return 0;
}

int Sound_Output_MusicIsPlaying(MUSIC_HANDLE_DATA* music) {
  if (g_soundOutput.musicMode == 0) return g_soundOutput.midiPlaying;
  if (g_soundOutput.musicMode == 1 || g_soundOutput.musicMode == 2) return music->playing;
  return -1;
}

int Sound_Output_MusicUpdate(MUSIC_HANDLE_DATA*) { return 0; }

int Sound_Output_MusicStop(MUSIC_HANDLE_DATA*) {
  if (g_soundOutput.musicMode == 0) {
    Sound_Output_MidiNotify();
    for (int i = 0; i < 5; ++i) Window_ProcessMessages();
  }
  return 0;
}

int Sound_Output_MusicTerminate(MUSIC_HANDLE_DATA* music) {
  music->outputObject = nullptr;
  return 0;
}

// The MCI sequencer is not on this platform: no MIDI device is ever open, so the end of a play
// only clears the playing flag.
int Sound_Output_MidiNotify() {
  if (g_soundOutput.midiLoop == 1) return 0;
  if (g_soundOutput.midiPlaying == 1) g_soundOutput.midiPlaying = 0;
  return 0;
}

int Midi_OnNotify(HWND, WPARAM, LPARAM) { return Sound_Output_MidiNotify(); }

int Sound_Output_GetTotalPlaySamples(std::uint64_t* position, std::uint64_t* frequency);

}  // namespace ZeRad
