// The audio output layer: chooses and brings up one back end at sound start-up (WASAPI in
// shared mode, DirectSound when WASAPI cannot start; ASIO, waveOut, XAudio2 and DirectMusic
// when requested), runs the sound thread, answers the sound core's platform buffer operations
// for the native back end, plays music handles, restarts WASAPI when the default playback
// device changes, and takes everything down at shut-down.
#include "library/sound/sound_output.h"

#include <cstring>

#include "library/core/clock.h"
#include "library/core/log.h"
#include "library/core/memory.h"
#include "library/core/message_pump.h"
#include "library/core/winapi_table.h"
#include "library/sound/sound.h"
#include "library/sound/sound_internal.h"
#include "platform/audio/audio_com.h"
#include "library/core/window_state.h"
#include "platform/audio/dsound.h"
#include "platform/audio/mci.h"
#include "platform/audio/wave_out.h"

namespace ZeRad {

SOUNDOUTPUT g_soundOutput;

namespace {

constexpr const char* kSoundOutputSource = "SoundOutput";

void SoundThreadBody(SYSTHREAD*, void*) {
  while (g_soundOutput.threadState.load() != 1 && g_sound.initialised) {
    TRACKED_LOCK* soundLock = Sound_HandleLock();
    if (soundLock != nullptr) {
      Lock_Enter(soundLock, kSoundOutputSource, __LINE__);
      Sound_UpdateStreams();
      Sound_UpdatePlayingBuffers();
      Sound_PrunePlayList();
      Lock_Leave(soundLock);
    }
    TRACKED_LOCK* softLock = Sound_SoftHandleLock();
    if (softLock != nullptr) {
      Lock_Enter(softLock, kSoundOutputSource, __LINE__);
      Sound_UpdateSoftSoundPlayers();
      Lock_Leave(softLock);
    }
    SysThread_Sleep(10);
  }
  g_soundOutput.threadState.store(2);
}

// The waveOut route: two blocks of the mixer's output alternate at the device, each refilled
// by the device's done callback. Its functions come from the run-time table (winmm).
struct WAVEOUT_STATE {
  HWAVEOUT device;
  WAVEHDR headers[2];
  std::uint8_t* blocks;
  int blockFrames;
  std::atomic<int> stopping;
  int inUse;
};
WAVEOUT_STATE g_waveOut;

template <typename Fn>
Fn WaveFn(FARPROC slot) {
  return reinterpret_cast<Fn>(slot);
}

void Sound_WaveOut_Callback(HWAVEOUT, UINT message, DWORD_PTR, DWORD_PTR param1, DWORD_PTR) {
  if (message != WOM_DONE || g_waveOut.stopping.load() != 0) return;
  WAVEHDR* header = reinterpret_cast<WAVEHDR*>(param1) == &g_waveOut.headers[0] ? &g_waveOut.headers[0] : &g_waveOut.headers[1];
  Sound_MixBuffers(header->lpData, header->lpData + 2, 4, g_waveOut.blockFrames);
  auto write = WaveFn<WaveOutHeaderFn>(WinApiTable.waveOutWrite);
  if (write != nullptr) write(g_waveOut.device, header, sizeof(WAVEHDR));
}

int Sound_WaveOut_Initialize() {
  SOUNDOUTPUT& o = g_soundOutput;
  AppendLogUtf16(u"MME waveOut の初期化を行います\n");
  g_sound.selfMixing = 1;
  IndentLog();
  g_waveOut.stopping.store(0);
  const int rate = o.waveOutUserParam ? o.waveOutRate : 44100;
  const int blockFrames = o.waveOutUserParam && o.waveOutBlock > 0 ? o.waveOutBlock : rate / 30;
  if (rate <= 0 || blockFrames <= 0) {
    UnindentLog();
    AppendLogUtf16(u"waveOutOpen が失敗しました\n");
    return -1;
  }
  const WAVEFORMATEX format = {WAVE_FORMAT_PCM, 2, static_cast<DWORD>(rate), static_cast<DWORD>(rate * 4), 4, 16, 0};
  WAVEFORMATEXTENSIBLE device{};
  device.Format = format;
  device.Format.wFormatTag = WAVE_FORMAT_EXTENSIBLE;
  device.Format.cbSize = 22;
  device.Samples.wValidBitsPerSample = 16;
  device.dwChannelMask = 3;
  device.SubFormat = KSDATAFORMAT_SUBTYPE_PCM;
  o.deviceFormat = device;
  std::memcpy(&g_sound.output.format, &device.Format, 16);
  g_sound.output.format.cbSize = 22;
  g_sound.output.validBits = 16;
  g_sound.output.isFloat = 0;
  g_sound.output.bigEndian = 0;
  Sound_SelfMix_SetOutputRate(rate);
  AppendLogFormatUtf16(u"チャンネル数  　   : %d ch", 2);
  AppendLogFormatUtf16(u"量子化ビット深度   : %d bit", 16);
  AppendLogFormatUtf16(u"有効ビット深度　   : %d bit", 16);
  AppendLogFormatUtf16(u"サンプリングレート : %d Hz", rate);
  AppendLogUtf16(u"データ形式         : 整数型");
  AppendLogFormatUtf16(u"遅延時間           : %.3f ms", static_cast<double>(blockFrames) / rate * 1000.0);
  if (Sound_SelfMix_AllocWorkBuffer(0, blockFrames) != 0) {
    UnindentLog();
    AppendLogUtf16(u"自前ミキシング作業用バッファの確保に失敗しました\n");
    return -1;
  }
  auto open = WaveFn<WaveOutOpenFn>(WinApiTable.waveOutOpen);
  auto prepare = WaveFn<WaveOutHeaderFn>(WinApiTable.waveOutPrepareHeader);
  auto unprepare = WaveFn<WaveOutHeaderFn>(WinApiTable.waveOutUnprepareHeader);
  auto write = WaveFn<WaveOutHeaderFn>(WinApiTable.waveOutWrite);
  auto reset = WaveFn<WaveOutDeviceFn>(WinApiTable.waveOutReset);
  auto close = WaveFn<WaveOutDeviceFn>(WinApiTable.waveOutClose);
  if (open == nullptr || prepare == nullptr || unprepare == nullptr || write == nullptr || reset == nullptr || close == nullptr ||
      open(&g_waveOut.device, WAVE_MAPPER, &format, reinterpret_cast<DWORD_PTR>(&Sound_WaveOut_Callback), 0, CALLBACK_FUNCTION) != 0) {
    UnindentLog();
    AppendLogUtf16(u"waveOutOpen が失敗しました\n");
    return -1;
  }
  g_waveOut.blockFrames = blockFrames;
  const std::uint32_t length = static_cast<std::uint32_t>(blockFrames) * 4;
  std::memset(g_waveOut.headers, 0, sizeof g_waveOut.headers);
  g_waveOut.blocks = static_cast<std::uint8_t*>(MemAllocZeroed(length * 2, kSoundOutputSource, __LINE__));
  if (g_waveOut.blocks == nullptr) {
    reset(g_waveOut.device);
    close(g_waveOut.device);
    UnindentLog();
    AppendLogUtf16(u"waveOutWrite 用のバッファの確保に失敗しました\n");
    return -1;
  }
  for (int i = 0; i < 2; ++i) {
    g_waveOut.headers[i].lpData = reinterpret_cast<char*>(g_waveOut.blocks + length * i);
    g_waveOut.headers[i].dwBufferLength = length;
    g_waveOut.headers[i].dwLoops = 1;
  }
  auto fail = [&](const char16_t* text, int prepared) {
    reset(g_waveOut.device);
    for (int i = 0; i < prepared; ++i) unprepare(g_waveOut.device, &g_waveOut.headers[i], sizeof(WAVEHDR));
    close(g_waveOut.device);
    MemFree(g_waveOut.blocks);
    g_waveOut.blocks = nullptr;
    g_waveOut.device = nullptr;
    UnindentLog();
    AppendLogUtf16(text);
    return -1;
  };
  if (prepare(g_waveOut.device, &g_waveOut.headers[0], sizeof(WAVEHDR)) != 0) return fail(u"waveOutPrepareHeader が失敗しました\n", 0);
  if (prepare(g_waveOut.device, &g_waveOut.headers[1], sizeof(WAVEHDR)) != 0) return fail(u"waveOutPrepareHeader が失敗しました\n", 1);
  for (WAVEHDR& header : g_waveOut.headers) {
    Sound_MixBuffers(header.lpData, header.lpData + 2, 4, blockFrames);
    if (write(g_waveOut.device, &header, sizeof(WAVEHDR)) != 0) return fail(u"waveOutWrite が失敗しました\n", 2);
  }
  g_waveOut.inUse = 1;
  UnindentLog();
  AppendLogUtf16(u"MME waveOut の初期化は正常に終了しました\n");
  o.deviceObject = kSelfMixMarker;
  return 0;
}

void Sound_WaveOut_Terminate() {
  g_waveOut.stopping.store(1);
  WaveFn<WaveOutDeviceFn>(WinApiTable.waveOutReset)(g_waveOut.device);
  for (WAVEHDR& header : g_waveOut.headers) WaveFn<WaveOutHeaderFn>(WinApiTable.waveOutUnprepareHeader)(g_waveOut.device, &header, sizeof(WAVEHDR));
  WaveFn<WaveOutDeviceFn>(WinApiTable.waveOutClose)(g_waveOut.device);
  MemFree(g_waveOut.blocks);
  g_waveOut.blocks = nullptr;
  g_waveOut.device = nullptr;
  g_waveOut.inUse = 0;
}

void DeleteTemporaryMidiFile() {
  if (g_soundOutput.midiTempPath[0] == 0) return;
  if (WinApiTable.DeleteFileW != nullptr) WinApiTable.DeleteFileW(reinterpret_cast<LPCWSTR>(g_soundOutput.midiTempPath));
  g_soundOutput.midiTempPath[0] = 0;
}

MCIERROR SendMci(UINT message, DWORD_PTR flags, void* params) {
  WinApi_EnsureLoaded();
  auto send = reinterpret_cast<MciSendCommandFn>(WinApiTable.mciSendCommandW);
  if (send == nullptr) return MCIERR_UNRECOGNIZED_COMMAND;
  return send(static_cast<MCIDEVICEID>(g_soundOutput.mciDevice), message, flags, reinterpret_cast<DWORD_PTR>(params));
}

}  // namespace

int Sound_Output_Initialize() {
  if (g_soundOutput.deviceObject != nullptr) return -1;
  WinApi_EnsureLoaded();
  for (;;) {
    if (g_soundOutput.musicMode == 1 || g_soundOutput.musicMode == 2) {
      const int result = Sound_DirectMusic_Initialize();
      if (result == 0) break;
      if (result == -2) return -1;  // the sound start-up fails and takes everything down
      continue;
    }
    // Any other mode brings no back end up; the listener is still set as after every route.
    if (g_soundOutput.musicMode < 0 || g_soundOutput.musicMode > 2) break;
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
  if (!g_soundOutput.waveOutRequest && !g_soundOutput.asioRequest && g_soundOutput.wasapiUnusable) {
    if (g_sound.xaudio2) Sound_XAudio2_Complete();
    else Sound_DirectSound_Complete();
  }
  Sound_XAudio2_ResetListener();
  return 0;
}

int Sound_Output_StartThread() {
  g_soundOutput.thread = SYSTHREAD{};
  g_soundOutput.threadState.store(0);
  if (GetLogicalProcessorCount() > 1) {
    if (SysThread_Create(&g_soundOutput.thread, &SoundThreadBody, nullptr) == 0) {
      // Time-critical, above the four levels SysThread_SetPriority offers: the stream refills
      // must not wait behind the game's own threads.
      WinApiTable.SetThreadPriority(g_soundOutput.thread.ThreadHandle, THREAD_PRIORITY_TIME_CRITICAL);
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
  DeleteTemporaryMidiFile();
  if (g_soundOutput.musicMode == 1 || g_soundOutput.musicMode == 2) Sound_DirectMusic_Terminate();
  else if (g_soundOutput.musicMode == 0) g_sound.globalMusicHandle = -1;
  if (g_waveOut.inUse) {
    Sound_WaveOut_Terminate();
    g_soundOutput.deviceObject = nullptr;
    g_sound.selfMixing = 0;
    return 0;
  }
  if (Sound_ASIO_InUse()) {
    Sound_ASIO_Terminate();
    g_soundOutput.deviceObject = nullptr;
    g_sound.selfMixing = 0;
    return 0;
  }
  // WASAPI counts as in use by its objects, not by its unusable flag being clear: the DirectMusic
  // route never tries WASAPI, so the flag stays clear there, and taking that for WASAPI would
  // end a WASAPI that never started and leave the DirectSound device the performance brought
  // up running, with the device object still set, after the sound system has ended.
  if (g_soundOutput.audioClient != nullptr || g_soundOutput.enumerator != nullptr) {
    Sound_WASAPI_Terminate();
    g_soundOutput.deviceObject = nullptr;
    g_sound.selfMixing = 0;
    return 0;
  }
  if (g_sound.xaudio2) {
    Sound_XAudio2_Terminate();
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
  if (out == nullptr) return 0;
  return Sound_XAudio2_CopyPreset(out, preset) ? 0 : -1;
}

int Sound_Output_MusicIsPlaying(MUSIC_HANDLE_DATA* music) {
  if (g_soundOutput.musicMode == 0) return g_soundOutput.midiPlaying;
  if (g_soundOutput.musicMode == 1 || g_soundOutput.musicMode == 2) return music->playing;
  return -1;
}

int Sound_Output_MusicUpdate(MUSIC_HANDLE_DATA* music) {
  if (g_soundOutput.musicMode == 1 || g_soundOutput.musicMode == 2) return Sound_DirectMusic_Update(music);
  return 0;
}

int Sound_Output_MusicStop(MUSIC_HANDLE_DATA* music) {
  if (g_soundOutput.musicMode == 0) {
    Sound_Output_MidiNotify();
    for (int i = 0; i < 5; ++i) Window_ProcessMessages();
  } else if (g_soundOutput.musicMode == 1 || g_soundOutput.musicMode == 2) {
    Sound_DirectMusic_Stop(music);
  }
  if (g_soundOutput.midiTempDeleteOnStop) {
    DeleteTemporaryMidiFile();
    g_soundOutput.midiTempDeleteOnStop = 0;
  }
  return 0;
}

int Sound_Output_MusicTerminate(MUSIC_HANDLE_DATA* music) { return Sound_DirectMusic_Release(music); }

// The end of a MIDI play through the MCI sequencer: a looping song starts again from its top,
// with its notice sent to the main window again; otherwise the device is closed.
int Sound_Output_MidiNotify() {
  if (g_soundOutput.midiLoop == 1) {
    MCI_PLAY_PARMS play{};
    play.dwCallback = reinterpret_cast<DWORD_PTR>(GetWindowState().mainWindow);
    play.dwFrom = 0;
    SendMci(MCI_PLAY, MCI_NOTIFY | MCI_FROM, &play);
    g_soundOutput.midiPlaying = 1;
  } else if (g_soundOutput.midiPlaying == 1) {
    SendMci(MCI_CLOSE, 0, nullptr);
    g_soundOutput.midiPlaying = 0;
  }
  return 0;
}

int Midi_OnNotify(HWND, WPARAM, LPARAM) { return Sound_Output_MidiNotify(); }

int Sound_Output_GetTotalPlaySamples(std::uint64_t* position, std::uint64_t* frequency);

}  // namespace ZeRad
