// The graphics system record (GRAPHSYSTEM), the back-end selector, the settings made before
// start-up, and the start-up and shut-down of the graphics front end with the software
// renderer's screen images.
#pragma once

#include <cstdint>

#include "library/core/library_state.h"
#include "library/soft/memimg.h"

namespace ZeRad {

struct GRAPHSYSTEM {
  int32_t Initialized;
  int32_t Terminating;
  int32_t HasRestoreCallback;
  int32_t HardwareActive;
  int32_t NoHardwareRequest;
  int32_t HardwareSubtractBlend;
  int32_t RenderTargetCount;
  int32_t ProgrammableShaders;
  int32_t NoHalfPixelOffset;
  // Written by a hardware back end's device set-up.
  int32_t MaxTextureWidth, MaxTextureHeight;
  int32_t MaxSquareTextureSize;
  int32_t NonPowerOfTwoAllowed, PowerOfTwoRequired, SquareOnly;
  int32_t MaxPrimitiveCount, MaxVertexIndex;
  int32_t VertexColorBGRA;  // 1: vertex colours in B8G8R8A8 order
  int32_t SeparateAlphaBlend;
  int32_t ExtraCapability;
  // Multisampling asked for and what the device gave (count 1: none).
  int32_t SampleCount, SampleQuality;
  // A screen-mode change keeps the device when set.
  int32_t KeepDevice;
  // Draw calls sent to a hardware device since the last present, and those of the frame the
  // last present showed (the present moves the one into the other).
  int32_t DrawCallCount;
  int32_t FinishedFrameDrawCallCount;
};

// The device's description and the graphics interface's name, set by the back end at start-up.
extern char16_t Graphics_DeviceName[128];
extern char16_t Graphics_ApiName[32];

// Back-end selector values.
enum : int {
  kGraphicsBackendSoftware = 0,
  kGraphicsBackendD3D9 = 1,
  kGraphicsBackendD3D11 = 2,
};

extern GRAPHSYSTEM GraphSystem;
extern int Graphics_BackendSelector;
extern int Graphics_NoDirect3D11;
extern int Graphics_D3D9NoExDevice;
extern int Graphics_NoVSyncWait;
// Graphics_InPresent (1 while the screen is presented) is the library state's: the inactive wait reads it.
extern int Graphics_GdiDrawingAllowed;

// The software renderer's four screen-sized images and the current target and blend images.
extern MEMIMG Graphics_SoftScreen;
extern MEMIMG Graphics_SoftAux;
extern MEMIMG Graphics_SoftWork;
extern MEMIMG Graphics_SoftWorkAlpha;
extern MEMIMG* Graphics_SoftTarget;
extern const MEMIMG* Graphics_SoftBlend;

// Settings made before start-up: -1 once graphics is started.
int SetUseHardwareRendering(int flag);
int SetUseDirect3D11(int flag);
int SelectGraphicsBackend(int value);
int SetUseHardwareBackend(int flag);
int SetWaitForVSync(int flag);
int GetWaitForVSync();
int SetGdiDrawingAllowed(int flag);
int IsHardwareRendering();
int GetNoHalfPixelOffset();

// Finishes every queued and running asynchronous load, so that no worker touches a graphics
// object while the device is rebuilt. Main thread only (-1 elsewhere).
int Graphics_WaitAllAsyncLoads();

int Graphics_Start();
int Graphics_End();
int Graphics_Software_CreateScreenImages();
int Graphics_Software_ReleaseScreenImages();

// Performance-counter values (microseconds) of the last and previous present.
extern uint64_t Graphics_LastPresentTime;
extern uint64_t Graphics_PreviousPresentTime;

}  // namespace ZeRad
