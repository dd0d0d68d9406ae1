// The WASAPI interfaces the library's self-mixing output calls, standing on the shared output
// device (audio_device.h): the device enumerator with its default render endpoint and
// endpoint notifications, the endpoint's property store (its friendly name) and activation,
// the audio client with its shared-mode buffer (exclusive mode takes only the device's own
// format), the render client that writes into that buffer, and the audio clock, which counts
// the frames the device has taken out of it.
#pragma once

#include "platform/audio/audio_com.h"

enum EDataFlow { eRender = 0, eCapture = 1, eAll = 2 };
enum ERole { eConsole = 0, eMultimedia = 1, eCommunications = 2 };
enum AUDCLNT_SHAREMODE { AUDCLNT_SHAREMODE_SHARED = 0, AUDCLNT_SHAREMODE_EXCLUSIVE = 1 };

inline constexpr DWORD STGM_READ = 0;
inline constexpr DWORD AUDCLNT_STREAMFLAGS_EVENTCALLBACK = 0x40000;
inline constexpr DWORD AUDCLNT_BUFFERFLAGS_SILENT = 0x2;
inline constexpr HRESULT AUDCLNT_E_NOT_INITIALIZED = static_cast<HRESULT>(0x88890001u);
inline constexpr HRESULT AUDCLNT_E_ALREADY_INITIALIZED = static_cast<HRESULT>(0x88890002u);
inline constexpr HRESULT AUDCLNT_E_UNSUPPORTED_FORMAT = static_cast<HRESULT>(0x88890008u);
inline constexpr HRESULT AUDCLNT_E_BUFFER_TOO_LARGE = static_cast<HRESULT>(0x88890006u);
inline constexpr HRESULT AUDCLNT_E_BUFFER_SIZE_NOT_ALIGNED = static_cast<HRESULT>(0x88890019u);
inline constexpr HRESULT AUDCLNT_E_OUT_OF_ORDER = static_cast<HRESULT>(0x88890007u);

struct IMMNotificationClient : IUnknown {
  virtual HRESULT OnDeviceStateChanged(const char16_t* deviceId, DWORD newState) = 0;
  virtual HRESULT OnDeviceAdded(const char16_t* deviceId) = 0;
  virtual HRESULT OnDeviceRemoved(const char16_t* deviceId) = 0;
  virtual HRESULT OnDefaultDeviceChanged(EDataFlow flow, ERole role, const char16_t* defaultDeviceId) = 0;
  virtual HRESULT OnPropertyValueChanged(const char16_t* deviceId, const PROPERTYKEY key) = 0;
};

struct IPropertyStore : IUnknown {
  virtual HRESULT GetValue(REFPROPERTYKEY key, PROPVARIANT* value) = 0;
};

struct IMMDevice : IUnknown {
  virtual HRESULT Activate(REFIID interfaceId, DWORD context, PROPVARIANT* parameters, void** object) = 0;
  virtual HRESULT OpenPropertyStore(DWORD access, IPropertyStore** store) = 0;
};

struct IMMDeviceEnumerator : IUnknown {
  virtual HRESULT GetDefaultAudioEndpoint(EDataFlow flow, ERole role, IMMDevice** device) = 0;
  virtual HRESULT RegisterEndpointNotificationCallback(IMMNotificationClient* client) = 0;
  virtual HRESULT UnregisterEndpointNotificationCallback(IMMNotificationClient* client) = 0;
};

struct IAudioClient : IUnknown {
  virtual HRESULT Initialize(AUDCLNT_SHAREMODE mode, DWORD streamFlags, REFERENCE_TIME bufferDuration,
                             REFERENCE_TIME periodicity, const WAVEFORMATEX* format, LPCGUID session) = 0;
  virtual HRESULT GetBufferSize(UINT32* frames) = 0;
  virtual HRESULT GetCurrentPadding(UINT32* frames) = 0;
  virtual HRESULT IsFormatSupported(AUDCLNT_SHAREMODE mode, const WAVEFORMATEX* format, WAVEFORMATEX** closest) = 0;
  virtual HRESULT GetMixFormat(WAVEFORMATEX** format) = 0;
  virtual HRESULT GetDevicePeriod(REFERENCE_TIME* defaultPeriod, REFERENCE_TIME* minimumPeriod) = 0;
  virtual HRESULT Start() = 0;
  virtual HRESULT Stop() = 0;
  virtual HRESULT SetEventHandle(HANDLE event) = 0;
  virtual HRESULT GetService(REFIID interfaceId, void** object) = 0;
};

struct IAudioRenderClient : IUnknown {
  virtual HRESULT GetBuffer(UINT32 frames, BYTE** data) = 0;
  virtual HRESULT ReleaseBuffer(UINT32 frames, DWORD flags) = 0;
};

struct IAudioClock : IUnknown {
  virtual HRESULT GetFrequency(UINT64* frequency) = 0;
  virtual HRESULT GetPosition(UINT64* position, UINT64* qpcPosition) = 0;
};

namespace ZeRad {
// Creates the device enumerator (what Audio_CoCreateInstance hands out for its class).
HRESULT Wasapi_CreateEnumerator(REFIID interfaceId, void** object);
// Test setting: the audio client's IsFormatSupported answers S_OK for every format, as some
// drivers do, while Initialize still takes only the device's own format.
void AudioStandIn_SetFormatCheckAcceptsAll(int flag);
}  // namespace ZeRad
