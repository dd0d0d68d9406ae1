// SOUNDOUTPUT, the one record of the audio output layer: the route requests and parameters
// (all left zero by this system, so the route is WASAPI in shared mode and DirectSound when
// WASAPI fails), the device object, the device format, the sound thread and the music state.
#pragma once

#include <atomic>
#include <cstdint>

#include "library/core/threads.h"
#include "platform/audio/audio_types.h"

struct IDirectSound;
struct IDirectSoundBuffer;
struct IMMDeviceEnumerator;
struct IMMDevice;
struct IAudioClient;
struct IAudioClock;
struct IAudioRenderClient;
struct IDirectMusicLoader8;
struct IDirectMusicPerformance8;

namespace ZeRad {

struct SOUNDOUTPUT {
  int musicMode;
  int xaudio2Request;
  int asioRequest;
  int waveOutRequest;
  int wasapiUnusable;
  int wasapiExclusive;
  int wasapiUserParam;
  REFERENCE_TIME wasapiPeriod;
  int wasapiRate;
  int asioUserParam;
  int asioBufferSize;
  int asioRate;
  int asioDriver;
  int waveOutUserParam;
  int waveOutBlock;
  int waveOutRate;
  int softwareLocation;

  void* deviceObject;  // IDirectSound*, or the marker 1 while a self-mixing back end is up
  WAVEFORMATEXTENSIBLE deviceFormat;

  SYSTHREAD thread;
  std::atomic<int> threadState;  // 0 running, 1 asked to stop, 2 ended
  int reverbReady;
  int midiPlaying;
  int midiLoop;
  int mciDevice;
  char16_t midiTempPath[1024];  // a temporary MIDI file to delete; empty when none
  int midiTempDeleteOnStop;
  IDirectMusicLoader8* musicLoader;  // music modes 1 and 2
  IDirectMusicPerformance8* performance;

  // DirectSound.
  IDirectSound* directSound;
  IDirectSoundBuffer* primaryBuffer;
  IDirectSoundBuffer* silentBuffer;

  // WASAPI.
  IMMDeviceEnumerator* enumerator;
  void* notificationClient;  // D_CMMNotificationClient*
  IMMDevice* device;
  IAudioClient* audioClient;
  IAudioClock* audioClock;
  IAudioRenderClient* renderClient;
  HANDLE event;
  SYSTHREAD playThread;
  std::atomic<int> playThreadRun;
  REFERENCE_TIME devicePeriod;
  REFERENCE_TIME defaultPeriod;
  REFERENCE_TIME minimumPeriod;
  std::uint32_t bufferFrames;
  std::atomic<int> deviceChanged;
};

extern SOUNDOUTPUT g_soundOutput;

inline void* const kSelfMixMarker = reinterpret_cast<void*>(1);

}  // namespace ZeRad
