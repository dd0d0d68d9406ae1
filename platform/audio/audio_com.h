// The audio part of the COM run time: the class factory for the sound classes the library
// creates (the WASAPI device enumerator, DirectSound, the ASIO driver and the DirectMusic
// classes; XAudio2 comes through its module instead), PROPVARIANT with its clear, and the task allocator that frees
// what the audio interfaces hand out.
#pragma once

#include "platform/audio/audio_types.h"

inline constexpr DWORD CLSCTX_ALL = 0x17;
inline constexpr HRESULT REGDB_E_CLASSNOTREG = static_cast<HRESULT>(0x80040154u);

inline constexpr WORD VT_EMPTY = 0;
inline constexpr WORD VT_LPWSTR = 31;
struct PROPVARIANT {
  WORD vt;
  WORD wReserved1, wReserved2, wReserved3;
  union {
    char16_t* pwszVal;
    ULONGLONG uhVal;
  };
};
struct PROPERTYKEY {
  GUID fmtid;
  DWORD pid;
};
using REFPROPERTYKEY = const PROPERTYKEY&;

inline constexpr GUID CLSID_MMDeviceEnumerator = {0xBCDE0395, 0xE52F, 0x467C, {0x8E, 0x3D, 0xC4, 0x57, 0x92, 0x91, 0x69, 0x2E}};
inline constexpr GUID IID_IMMDeviceEnumerator = {0xA95664D2, 0x9614, 0x4F35, {0xA7, 0x46, 0xDE, 0x8D, 0xB6, 0x36, 0x17, 0xE6}};
inline constexpr GUID IID_IMMNotificationClient = {0x7991EEC9, 0x7E89, 0x4D85, {0x83, 0x90, 0x6C, 0x70, 0x3C, 0xEC, 0x60, 0xC0}};
inline constexpr GUID IID_IAudioClient = {0x1CB9AD4C, 0xDBFA, 0x4C32, {0xB1, 0x78, 0xC2, 0xF5, 0x68, 0xA7, 0x03, 0xB2}};
inline constexpr GUID IID_IAudioRenderClient = {0xF294ACFC, 0x3146, 0x4483, {0xA7, 0xBF, 0xAD, 0xDC, 0xA7, 0xC2, 0x60, 0xE2}};
inline constexpr GUID IID_IAudioClock = {0xCD63314F, 0x3FBA, 0x4A1B, {0x81, 0x2C, 0xEF, 0x96, 0x35, 0x87, 0x28, 0xE7}};
inline constexpr PROPERTYKEY PKEY_Device_FriendlyName = {{0xA45C254E, 0xDF1C, 0x4EFD, {0x80, 0x20, 0x67, 0xD1, 0x46, 0xA8, 0x50, 0xE0}}, 14};
inline constexpr GUID CLSID_DirectSound = {0x47D4D946, 0x62E8, 0x11CF, {0x93, 0xBC, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00}};
inline constexpr GUID IID_IDirectSound = {0x279AFA83, 0x4981, 0x11CE, {0xA5, 0x21, 0x00, 0x20, 0xAF, 0x0B, 0xE5, 0x60}};
inline constexpr GUID CLSID_XAudio2_7 = {0x5A508685, 0xA254, 0x4FBA, {0x9B, 0x82, 0x9A, 0x24, 0xB0, 0x03, 0x06, 0xAF}};
inline constexpr GUID IID_IXAudio2_7 = {0x8BCF1F58, 0x9FE7, 0x4583, {0x8A, 0xC6, 0xE2, 0xAD, 0xC4, 0x65, 0xC8, 0xBB}};
inline constexpr GUID CLSID_DirectMusicLoader = {0xD2AC2892, 0xB39B, 0x11D1, {0x87, 0x04, 0x00, 0x60, 0x08, 0x93, 0xB1, 0xBD}};
inline constexpr GUID IID_IDirectMusicLoader8 = {0x19E7C08C, 0x0A44, 0x4E6A, {0xA1, 0x16, 0x59, 0x5A, 0x7C, 0xD5, 0xDE, 0x8C}};

// Creates an instance of one of the sound classes; REGDB_E_CLASSNOTREG for every other class
// (the XAudio2 2.7 class among them).
HRESULT Audio_CoCreateInstance(REFCLSID classId, IUnknown* outer, DWORD context, REFIID interfaceId, void** object);
void* Audio_CoTaskMemAlloc(size_t bytes);
void Audio_CoTaskMemFree(void* block);
HRESULT Audio_PropVariantClear(PROPVARIANT* value);

namespace ZeRad {
// Test setting: creating the WASAPI device enumerator fails (E_FAIL), so the output layer
// falls back to DirectSound.
void AudioStandIn_SetEnumeratorFails(int flag);
int AudioStandIn_EnumeratorFails();
// Test setting: makes Audio_CoCreateInstance answer a class through the given factory, in front
// of the platform's own class of that identifier; a null factory takes it away again.
using AudioClassFactory = HRESULT (*)(REFIID interfaceId, void** object);
void AudioStandIn_RegisterClass(const GUID& classId, AudioClassFactory factory);
}  // namespace ZeRad
