// The DirectMusic interfaces the library's music modes 1 and 2 call: a loader, a performance
// that brings DirectSound up through its audio initialisation, DirectMusic itself for listing
// its ports, and the segments that music handles hold. This platform has none of their
// classes, so the route fails at the loader and music mode 0 follows; tests register recording
// classes (AudioStandIn_RegisterClass) to drive it. The class and interface identifiers below
// other than the loader's are our own.
#pragma once

#include "platform/audio/audio_com.h"

struct IDirectSound;

inline constexpr GUID CLSID_DirectMusicPerformance = {0x3E1B6A41, 0x7C52, 0x4D8A, {0x91, 0x0F, 0x5A, 0x27, 0xC4, 0x83, 0x1D, 0x60}};
inline constexpr GUID IID_IDirectMusicPerformance8 = {0x3E1B6A42, 0x7C52, 0x4D8A, {0x91, 0x0F, 0x5A, 0x27, 0xC4, 0x83, 0x1D, 0x60}};
inline constexpr GUID CLSID_DirectMusic = {0x3E1B6A43, 0x7C52, 0x4D8A, {0x91, 0x0F, 0x5A, 0x27, 0xC4, 0x83, 0x1D, 0x60}};
inline constexpr GUID IID_IDirectMusic = {0x3E1B6A44, 0x7C52, 0x4D8A, {0x91, 0x0F, 0x5A, 0x27, 0xC4, 0x83, 0x1D, 0x60}};
inline constexpr GUID IID_IDirectMusic8 = {0x3E1B6A45, 0x7C52, 0x4D8A, {0x91, 0x0F, 0x5A, 0x27, 0xC4, 0x83, 0x1D, 0x60}};
inline constexpr GUID GUID_PerfMasterVolume = {0x3E1B6A46, 0x7C52, 0x4D8A, {0x91, 0x0F, 0x5A, 0x27, 0xC4, 0x83, 0x1D, 0x60}};

inline constexpr DWORD DMUS_APATH_SHARED_STEREOPLUSREVERB = 1;
inline constexpr DWORD DMUS_APATH_DYNAMIC_STEREO = 8;
inline constexpr DWORD DMUS_AUDIOF_ALL = 0x3F;
inline constexpr DWORD DMUS_AUDIOPARAMS_FEATURES = 0x1;
inline constexpr DWORD DMUS_AUDIOPARAMS_SAMPLERATE = 0x4;
inline constexpr DWORD DMUS_PC_OUTPUTCLASS = 1;
inline constexpr DWORD DMUS_SEGF_DEFAULT = 0x4000;

struct DMUS_AUDIOPARAMS {
  DWORD dwSize;
  BOOL fInitNow;
  DWORD dwValidData;
  DWORD dwFeatures;
  DWORD dwVoices;
  DWORD dwSampleRate;
  GUID clsidDefaultSynth;
};

struct DMUS_PORTCAPS {
  DWORD dwSize;
  DWORD dwFlags;
  GUID guidPort;
  DWORD dwClass;
  DWORD dwType;
  DWORD dwMemorySize;
  DWORD dwMaxChannelGroups;
  DWORD dwMaxVoices;
  DWORD dwMaxAudioChannels;
  DWORD dwEffectFlags;
  char16_t wszDescription[128];
};

struct IDirectMusicSegment8 : IUnknown {
  virtual HRESULT Unload(IUnknown* performance) = 0;
};

struct IDirectMusicLoader8 : IUnknown {
  virtual HRESULT ReleaseObjectByUnknown(IUnknown* object) = 0;
};

struct IDirectMusic : IUnknown {
  // S_FALSE past the last port.
  virtual HRESULT EnumPort(DWORD index, DMUS_PORTCAPS* caps) = 0;
};

struct IDirectMusicPerformance8 : IUnknown {
  virtual HRESULT InitAudio(IDirectMusic** music, IDirectSound** sound, HWND window, DWORD defaultPathType,
                            DWORD channelCount, DWORD flags, DMUS_AUDIOPARAMS* params) = 0;
  virtual HRESULT SetGlobalParam(REFGUID type, void* data, DWORD bytes) = 0;
  // A null segment stops everything.
  virtual HRESULT Stop(IUnknown* segment, IUnknown* state, std::int32_t time, DWORD flags) = 0;
  virtual HRESULT StopEx(IUnknown* object, std::int64_t time, DWORD flags) = 0;
  // S_OK while the segment plays, S_FALSE otherwise.
  virtual HRESULT IsPlaying(IUnknown* segment, IUnknown* state) = 0;
  virtual HRESULT CloseDown() = 0;
};
