// The XAudio2 and X3DAudio interfaces the library's optional native-voice output calls. This
// platform has neither library: "XAudio2_8.dll" and "X3DAudio1_7.dll" are not among the run-time
// loader's modules and the version 2.7 class is not registered, so the route fails at creation
// and the library falls back to DirectSound. Tests add a recording module or class (see
// Win32Loader_AddModule and AudioStandIn_RegisterClass) to drive the route's code.
//
// The interfaces carry the calls of both versions the route uses: Initialize and
// GetDeviceDetails exist only in version 2.7, the mastering voice is made by device index in 2.7
// and by device identifier and stream category in 2.8.
#pragma once

#include "platform/audio/audio_com.h"

inline constexpr UINT32 XAUDIO2_DEFAULT_PROCESSOR = 0x1;
inline constexpr UINT32 XAUDIO2_DEFAULT_CHANNELS = 0;
inline constexpr UINT32 XAUDIO2_COMMIT_NOW = 0;
inline constexpr UINT32 XAUDIO2_SEND_USEFILTER = 0x80;
inline constexpr UINT32 XAUDIO2_MAX_FREQ_RATIO_DEFAULT = 2;
inline constexpr int AudioCategory_GameEffects = 6;

inline constexpr UINT32 X3DAUDIO_CALCULATE_MATRIX = 0x1;
inline constexpr UINT32 X3DAUDIO_CALCULATE_DELAY = 0x2;
inline constexpr UINT32 X3DAUDIO_CALCULATE_LPF_DIRECT = 0x4;
inline constexpr UINT32 X3DAUDIO_CALCULATE_LPF_REVERB = 0x8;
inline constexpr UINT32 X3DAUDIO_CALCULATE_REVERB = 0x10;
inline constexpr UINT32 X3DAUDIO_CALCULATE_DOPPLER = 0x20;
inline constexpr UINT32 X3DAUDIO_CALCULATE_REDIRECT_TO_LFE = 0x20000;
inline constexpr DWORD SPEAKER_LOW_FREQUENCY = 0x8;

// Our own identifier for the version 2.7 reverb effect class; nothing on this platform answers it.
inline constexpr GUID CLSID_AudioReverb_7 = {0x7A1F2C35, 0x51D4, 0x4E0B, {0x9C, 0x61, 0x2D, 0x8E, 0x5B, 0x37, 0x0A, 0xF4}};

struct IXAudio2Voice;

// One piece of sample data handed to a source voice.
struct XAUDIO2_BUFFER {
  UINT32 Flags;
  UINT32 AudioBytes;
  const BYTE* pAudioData;
  UINT32 PlayBegin;
  UINT32 PlayLength;  // 0: the whole piece
  UINT32 LoopBegin;
  UINT32 LoopLength;
  UINT32 LoopCount;
  void* pContext;
};

struct XAUDIO2_SEND_DESCRIPTOR {
  UINT32 Flags;
  IXAudio2Voice* pOutputVoice;
};
struct XAUDIO2_VOICE_SENDS {
  UINT32 SendCount;
  XAUDIO2_SEND_DESCRIPTOR* pSends;
};
struct XAUDIO2_EFFECT_DESCRIPTOR {
  IUnknown* pEffect;
  BOOL InitialState;
  UINT32 OutputChannels;
};
struct XAUDIO2_EFFECT_CHAIN {
  UINT32 EffectCount;
  XAUDIO2_EFFECT_DESCRIPTOR* pEffectDescriptors;
};
inline constexpr int LowPassFilter = 0;
struct XAUDIO2_FILTER_PARAMETERS {
  int Type;
  float Frequency;
  float OneOverQ;
};
struct XAUDIO2_DEVICE_DETAILS {
  char16_t DeviceID[256];
  char16_t DisplayName[256];
  int Role;
  WAVEFORMATEXTENSIBLE OutputFormat;
};

// What a source voice calls back on the engine's thread.
struct IXAudio2VoiceCallback {
  virtual void OnVoiceProcessingPassStart(UINT32 bytesRequired) = 0;
  virtual void OnVoiceProcessingPassEnd() = 0;
  virtual void OnStreamEnd() = 0;
  virtual void OnBufferStart(void* context) = 0;
  virtual void OnBufferEnd(void* context) = 0;
  virtual void OnLoopEnd(void* context) = 0;
  virtual void OnVoiceError(void* context, HRESULT error) = 0;
  virtual ~IXAudio2VoiceCallback() = default;
};

struct IXAudio2Voice {
  virtual HRESULT EnableEffect(UINT32 index, UINT32 operationSet) = 0;
  virtual HRESULT DisableEffect(UINT32 index, UINT32 operationSet) = 0;
  virtual HRESULT SetEffectParameters(UINT32 index, const void* parameters, UINT32 bytes, UINT32 operationSet) = 0;
  virtual HRESULT SetOutputFilterParameters(IXAudio2Voice* destination, const XAUDIO2_FILTER_PARAMETERS* parameters,
                                            UINT32 operationSet) = 0;
  virtual HRESULT SetChannelVolumes(UINT32 channels, const float* volumes, UINT32 operationSet) = 0;
  virtual HRESULT SetOutputMatrix(IXAudio2Voice* destination, UINT32 sourceChannels, UINT32 destinationChannels,
                                  const float* matrix, UINT32 operationSet) = 0;
  virtual void DestroyVoice() = 0;

 protected:
  virtual ~IXAudio2Voice() = default;
};

struct IXAudio2SourceVoice : IXAudio2Voice {
  virtual HRESULT Start(UINT32 flags, UINT32 operationSet) = 0;
  virtual HRESULT Stop(UINT32 flags, UINT32 operationSet) = 0;
  virtual HRESULT SubmitSourceBuffer(const XAUDIO2_BUFFER* buffer, const void* packetInfo) = 0;
  virtual HRESULT FlushSourceBuffers() = 0;
  virtual HRESULT SetFrequencyRatio(float ratio, UINT32 operationSet) = 0;
};
struct IXAudio2SubmixVoice : IXAudio2Voice {};
struct IXAudio2MasteringVoice : IXAudio2Voice {
  virtual HRESULT GetChannelMask(DWORD* mask) = 0;
};

struct IXAudio2 : IUnknown {
  // Version 2.7 only.
  virtual HRESULT Initialize(UINT32 flags, UINT32 processor) = 0;
  virtual HRESULT GetDeviceDetails(UINT32 index, XAUDIO2_DEVICE_DETAILS* details) = 0;
  virtual HRESULT CreateMasteringVoiceByIndex(IXAudio2MasteringVoice** voice, UINT32 channels, UINT32 rate, UINT32 flags,
                                              UINT32 deviceIndex, const XAUDIO2_EFFECT_CHAIN* chain) = 0;
  // Both versions.
  virtual HRESULT CreateSourceVoice(IXAudio2SourceVoice** voice, const WAVEFORMATEX* format, UINT32 flags, float maxRatio,
                                    IXAudio2VoiceCallback* callback, const XAUDIO2_VOICE_SENDS* sends,
                                    const XAUDIO2_EFFECT_CHAIN* chain) = 0;
  virtual HRESULT CreateSubmixVoice(IXAudio2SubmixVoice** voice, UINT32 channels, UINT32 rate, UINT32 flags, UINT32 stage,
                                    const XAUDIO2_VOICE_SENDS* sends, const XAUDIO2_EFFECT_CHAIN* chain) = 0;
  // Version 2.8.
  virtual HRESULT CreateMasteringVoice(IXAudio2MasteringVoice** voice, UINT32 channels, UINT32 rate, UINT32 flags,
                                       const char16_t* deviceId, const XAUDIO2_EFFECT_CHAIN* chain, int category) = 0;
};

// The native reverb parameter blocks: 52 bytes in the version 2.7 layout, 56 in the 2.8 layout,
// which adds the late-field switch.
#pragma pack(push, 1)
struct XAUDIO2FX_REVERB_PARAMETERS_27 {
  float WetDryMix;
  UINT32 ReflectionsDelay;
  BYTE ReverbDelay;
  BYTE RearDelay;
  BYTE PositionLeft;
  BYTE PositionRight;
  BYTE PositionMatrixLeft;
  BYTE PositionMatrixRight;
  BYTE EarlyDiffusion;
  BYTE LateDiffusion;
  BYTE LowEQGain;
  BYTE LowEQCutoff;
  BYTE HighEQGain;
  BYTE HighEQCutoff;
  float RoomFilterFreq;
  float RoomFilterMain;
  float RoomFilterHF;
  float ReflectionsGain;
  float ReverbGain;
  float DecayTime;
  float Density;
  float RoomSize;
};
struct XAUDIO2FX_REVERB_PARAMETERS_28 {
  XAUDIO2FX_REVERB_PARAMETERS_27 common;
  BOOL DisableLateField;
};
#pragma pack(pop)
static_assert(sizeof(XAUDIO2FX_REVERB_PARAMETERS_27) == 52);
static_assert(sizeof(XAUDIO2FX_REVERB_PARAMETERS_28) == 56);

// One environment of the interactive 3D audio reverb guideline, in its own units (millibels,
// seconds, percent, hertz).
struct XAUDIO2FX_REVERB_I3DL2_PARAMETERS {
  float WetDryMix;
  int Room;
  int RoomHF;
  float RoomRolloffFactor;
  float DecayTime;
  float DecayHFRatio;
  int Reflections;
  float ReflectionsDelay;
  int Reverb;
  float ReverbDelay;
  float Diffusion;
  float Density;
  float HFReference;
};

// X3DAudio.
struct X3DAUDIO_VECTOR {
  float x, y, z;
};
struct X3DAUDIO_CONE {
  float InnerAngle, OuterAngle;
  float InnerVolume, OuterVolume;
  float InnerLPF, OuterLPF;
  float InnerReverb, OuterReverb;
};
struct X3DAUDIO_LISTENER {
  X3DAUDIO_VECTOR OrientFront;
  X3DAUDIO_VECTOR OrientTop;
  X3DAUDIO_VECTOR Position;
  X3DAUDIO_VECTOR Velocity;
  X3DAUDIO_CONE* pCone;
};
struct X3DAUDIO_DISTANCE_CURVE_POINT {
  float Distance;
  float DSPSetting;
};
struct X3DAUDIO_DISTANCE_CURVE {
  const X3DAUDIO_DISTANCE_CURVE_POINT* pPoints;
  UINT32 PointCount;
};
struct X3DAUDIO_EMITTER {
  X3DAUDIO_CONE* pCone;
  X3DAUDIO_VECTOR OrientFront;
  X3DAUDIO_VECTOR OrientTop;
  X3DAUDIO_VECTOR Position;
  X3DAUDIO_VECTOR Velocity;
  float InnerRadius;
  float InnerRadiusAngle;
  UINT32 ChannelCount;
  float ChannelRadius;
  float* pChannelAzimuths;
  const X3DAUDIO_DISTANCE_CURVE* pVolumeCurve;
  const X3DAUDIO_DISTANCE_CURVE* pLFECurve;
  const X3DAUDIO_DISTANCE_CURVE* pLPFDirectCurve;
  const X3DAUDIO_DISTANCE_CURVE* pLPFReverbCurve;
  const X3DAUDIO_DISTANCE_CURVE* pReverbCurve;
  float CurveDistanceScaler;
  float DopplerScaler;
};
struct X3DAUDIO_DSP_SETTINGS {
  float* pMatrixCoefficients;
  float* pDelayTimes;
  UINT32 SrcChannelCount;
  UINT32 DstChannelCount;
  float LPFDirectCoefficient;
  float LPFReverbCoefficient;
  float ReverbLevel;
  float DopplerFactor;
  float EmitterToListenerAngle;
  float EmitterToListenerDistance;
  float EmitterVelocityComponent;
  float ListenerVelocityComponent;
};
using X3DAUDIO_HANDLE = BYTE[20];

// The exports the route takes from the modules.
using XAudio2CreateFn = HRESULT (*)(IXAudio2** object, UINT32 flags, UINT32 processor);
using CreateAudioVolumeMeterFn = HRESULT (*)(IUnknown** object);
using CreateAudioReverbFn = HRESULT (*)(IUnknown** object);
using X3DAudioInitializeFn = HRESULT (*)(UINT32 speakerMask, float speedOfSound, X3DAUDIO_HANDLE instance);
using X3DAudioCalculateFn = void (*)(const X3DAUDIO_HANDLE instance, const X3DAUDIO_LISTENER* listener,
                                     const X3DAUDIO_EMITTER* emitter, UINT32 flags, X3DAUDIO_DSP_SETTINGS* settings);
