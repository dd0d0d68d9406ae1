// The DirectMusic interfaces the library's music modes 1 and 2 call: a loader, a performance
// that brings DirectSound up through its audio initialisation, DirectMusic itself for listing
// its ports, and the segments that music handles hold. The stand-in's classes (dmusic.cpp)
// play Standard MIDI File segments on the software synthesizer (midi_synth.h) into the shared
// output device beside the DirectSound buffers: the shared stereo-plus-reverb path with reverb
// and chorus, the dynamic stereo path dry. A performance plays one segment at a time, as a
// primary segment does, and cannot be made without a General MIDI sound font, so that the
// library falls back to music mode 0. The class and interface identifiers below other than the
// loader's are our own.
#pragma once

#include "platform/audio/audio_com.h"

struct IDirectSound;

inline constexpr GUID CLSID_DirectMusicPerformance = {0x3E1B6A41, 0x7C52, 0x4D8A, {0x91, 0x0F, 0x5A, 0x27, 0xC4, 0x83, 0x1D, 0x60}};
inline constexpr GUID IID_IDirectMusicPerformance8 = {0x3E1B6A42, 0x7C52, 0x4D8A, {0x91, 0x0F, 0x5A, 0x27, 0xC4, 0x83, 0x1D, 0x60}};
inline constexpr GUID CLSID_DirectMusic = {0x3E1B6A43, 0x7C52, 0x4D8A, {0x91, 0x0F, 0x5A, 0x27, 0xC4, 0x83, 0x1D, 0x60}};
inline constexpr GUID IID_IDirectMusic = {0x3E1B6A44, 0x7C52, 0x4D8A, {0x91, 0x0F, 0x5A, 0x27, 0xC4, 0x83, 0x1D, 0x60}};
inline constexpr GUID IID_IDirectMusic8 = {0x3E1B6A45, 0x7C52, 0x4D8A, {0x91, 0x0F, 0x5A, 0x27, 0xC4, 0x83, 0x1D, 0x60}};
inline constexpr GUID GUID_PerfMasterVolume = {0x3E1B6A46, 0x7C52, 0x4D8A, {0x91, 0x0F, 0x5A, 0x27, 0xC4, 0x83, 0x1D, 0x60}};
inline constexpr GUID CLSID_DirectMusicSegment = {0x3E1B6A47, 0x7C52, 0x4D8A, {0x91, 0x0F, 0x5A, 0x27, 0xC4, 0x83, 0x1D, 0x60}};
inline constexpr GUID IID_IDirectMusicSegment8 = {0x3E1B6A48, 0x7C52, 0x4D8A, {0x91, 0x0F, 0x5A, 0x27, 0xC4, 0x83, 0x1D, 0x60}};

inline constexpr DWORD DMUS_APATH_SHARED_STEREOPLUSREVERB = 1;
inline constexpr DWORD DMUS_APATH_DYNAMIC_STEREO = 8;
inline constexpr DWORD DMUS_AUDIOF_ALL = 0x3F;
inline constexpr DWORD DMUS_AUDIOPARAMS_FEATURES = 0x1;
inline constexpr DWORD DMUS_AUDIOPARAMS_SAMPLERATE = 0x4;
inline constexpr DWORD DMUS_PC_OUTPUTCLASS = 1;
inline constexpr DWORD DMUS_SEGF_DEFAULT = 0x4000;
inline constexpr DWORD DMUS_SEG_REPEAT_INFINITE = 0xFFFFFFFFu;
inline constexpr HRESULT DMUS_E_NOT_INIT = static_cast<HRESULT>(0x88781176u);
inline constexpr HRESULT DMUS_E_LOADER_FAILEDOPEN = static_cast<HRESULT>(0x88781201u);
inline constexpr HRESULT DMUS_E_UNSUPPORTED_STREAM = static_cast<HRESULT>(0x88781207u);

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
  // How often the segment plays again after its first time (DMUS_SEG_REPEAT_INFINITE: always).
  virtual HRESULT SetRepeats(DWORD repeats) = 0;
};

struct IDirectMusicLoader8 : IUnknown {
  virtual HRESULT ReleaseObjectByUnknown(IUnknown* object) = 0;
  // Loads a segment (CLSID_DirectMusicSegment) from a Standard MIDI File.
  virtual HRESULT LoadObjectFromFile(REFGUID classId, REFIID interfaceId, const char16_t* path, void** object) = 0;
};

struct IDirectMusic : IUnknown {
  // S_FALSE past the last port.
  virtual HRESULT EnumPort(DWORD index, DMUS_PORTCAPS* caps) = 0;
};

struct IDirectMusicPerformance8 : IUnknown {
  virtual HRESULT InitAudio(IDirectMusic** music, IDirectSound** sound, HWND window, DWORD defaultPathType,
                            DWORD channelCount, DWORD flags, DMUS_AUDIOPARAMS* params) = 0;
  virtual HRESULT SetGlobalParam(REFGUID type, void* data, DWORD bytes) = 0;
  // Plays a segment as the primary segment, in place of the one playing; no state object.
  virtual HRESULT PlaySegmentEx(IUnknown* source, const char16_t* segmentName, IUnknown* transition, DWORD flags,
                                std::int64_t startTime, IUnknown** state, IUnknown* from, IUnknown* audioPath) = 0;
  // A null segment stops everything.
  virtual HRESULT Stop(IUnknown* segment, IUnknown* state, std::int32_t time, DWORD flags) = 0;
  virtual HRESULT StopEx(IUnknown* object, std::int64_t time, DWORD flags) = 0;
  // S_OK while the segment plays, S_FALSE otherwise.
  virtual HRESULT IsPlaying(IUnknown* segment, IUnknown* state) = 0;
  virtual HRESULT CloseDown() = 0;
};

namespace ZeRad {
// Makes one of the stand-in's classes (loader, performance, DirectMusic); REGDB_E_CLASSNOTREG
// for others, and for the performance when no General MIDI sound font is installed.
HRESULT DirectMusic_CreateObject(REFCLSID classId, REFIID interfaceId, void** object);
}  // namespace ZeRad
