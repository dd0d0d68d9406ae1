// The ASIO driver interface the library's optional ASIO output calls. This platform has no ASIO
// driver (and no registry to list one in), so the route fails at its first step; tests give it
// registry functions and a driver class of their own (AudioStandIn_RegisterClass) to drive it.
#pragma once

#include <cstdint>

#include "platform/audio/audio_com.h"

using ASIOBool = std::int32_t;
using ASIOError = std::int32_t;
using ASIOSampleRate = double;
inline constexpr ASIOError ASE_OK = 0;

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
