// The ASIO driver interface the library's optional ASIO output calls, and this platform's one
// driver: it is listed in the registry stand-in (platform/win32/advapi32.*) under its class
// identifier, the class factory of audio_com.h makes it, and it plays into the shared sound
// device (audio_device.h) as the other outputs do. Tests may still give the route registry
// functions and driver classes of their own (AudioStandIn_RegisterClass).
#pragma once

#include <cstdint>

#include "platform/audio/audio_com.h"

using ASIOBool = std::int32_t;
using ASIOError = std::int32_t;
using ASIOSampleRate = double;
inline constexpr ASIOError ASE_OK = 0;
inline constexpr ASIOError ASE_NotPresent = -1000;
inline constexpr ASIOError ASE_InvalidParameter = -998;
inline constexpr ASIOError ASE_InvalidMode = -997;
inline constexpr ASIOError ASE_NoClock = -995;

struct ASIOBufferInfo {
  std::int32_t isInput;
  std::int32_t channelNum;
  void* buffers[2];
};

struct ASIOChannelInfo {
  std::int32_t channel;
  std::int32_t isInput;
  ASIOBool isActive;
  std::int32_t channelGroup;
  std::int32_t type;  // the sample-type code
  char name[32];
};

struct ASIOCallbacks {
  void (*bufferSwitch)(std::int32_t index, ASIOBool directProcess);
  void (*sampleRateDidChange)(ASIOSampleRate rate);
  std::int32_t (*asioMessage)(std::int32_t selector, std::int32_t value, void* message, double* opt);
  void* (*bufferSwitchTimeInfo)(void* params, std::int32_t index, ASIOBool directProcess);
};

struct IASIO : IUnknown {
  virtual ASIOBool init(void* systemHandle) = 0;
  virtual ASIOError start() = 0;
  virtual ASIOError stop() = 0;
  virtual ASIOError getBufferSize(std::int32_t* minimum, std::int32_t* maximum, std::int32_t* preferred,
                                  std::int32_t* granularity) = 0;
  virtual ASIOError getSampleRate(ASIOSampleRate* rate) = 0;
  virtual ASIOError setSampleRate(ASIOSampleRate rate) = 0;
  virtual ASIOError getChannelInfo(ASIOChannelInfo* info) = 0;
  virtual ASIOError createBuffers(ASIOBufferInfo* infos, std::int32_t channels, std::int32_t bufferSize,
                                  const ASIOCallbacks* callbacks) = 0;
  virtual ASIOError disposeBuffers() = 0;
  virtual ASIOError outputReady() = 0;
};

// The driver of this platform: two output channels of little-endian 32-bit float samples
// (sample type 19) at the shared device's rate, which it holds from `init` to its release; it
// offers no inputs. Once started, each time the device needs frames and the buffer half it
// plays from is used up, it asks the host for the other half (the buffer-switch callback, with
// direct processing) and plays that.
inline constexpr GUID CLSID_AsioStandInDriver = {0x6D2F4A13, 0x8B57, 0x4C0E, {0x9A, 0x61, 0x3E, 0x74, 0x0B, 0xC5, 0x92, 0xD8}};
// The class identifier as the registry holds it.
inline constexpr char16_t kAsioStandInDriverClassText[] = u"{6D2F4A13-8B57-4C0E-9A61-3E740BC592D8}";
inline constexpr std::int32_t kAsioStandInSampleType = 19;

namespace ZeRad {
// Makes the driver (any interface identifier: the host asks with the class identifier).
HRESULT AsioStandIn_CreateDriver(REFIID interfaceId, void** object);
}  // namespace ZeRad
