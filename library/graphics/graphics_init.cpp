// Graphics start-up and shut-down: the GRAPHSYSTEM record, the pre-start settings, the back-end
// choice, the handle types of graphics resources and the software renderer's screen images.
#include "library/graphics/graphics_system.h"

#include "library/core/async_load.h"
#include "library/core/clock.h"
#include "library/core/handle_manager.h"
#include "library/core/library_state.h"
#include "library/core/log.h"
#include "library/core/test_moments.h"
#include "library/graphics/area_hooks.h"
#include "library/graphics/backend_dispatch.h"
#include "library/graphics/buffer.h"
#include "library/graphics/draw_graph.h"
#include "library/graphics/draw_software.h"
#include "library/graphics/draw_state.h"
#include "library/graphics/graph_create.h"
#include "library/graphics/graph_handle.h"
#include "library/graphics/light.h"
#include "library/graphics/mask.h"
#include "library/graphics/screen_flip.h"
#include "library/graphics/screen_mode.h"
#include "library/graphics/shader.h"
#include "library/graphics/shadow_map.h"
#include "library/image/color_pack.h"
#include "platform/win32/window_present.h"

namespace ZeRad {

namespace {

// The graphics handle types in the order they are unregistered at the end (users before what
// they use, graphs last).
constexpr int kHandleTypesUnregisterOrder[] = {
    HANDLETYPE_SHADOWMAP, HANDLETYPE_VERTEXBUFFER,           HANDLETYPE_INDEXBUFFER,
    HANDLETYPE_SHADER,    HANDLETYPE_SHADERCONSTANTBUFFER, HANDLETYPE_GRAPH};

void UnregisterHandleTypes() {
  for (const int type : kHandleTypesUnregisterOrder) {
    if (Handle_GetType(type) != nullptr) Handle_UnregisterType(type);
  }
}

int RegisterHandleTypes() {
  if (Graphics_Image_RegisterHandleType() != 0 || Graphics_Shader_RegisterHandleType() != 0 ||
      Graphics_ShaderConstantBuffer_RegisterHandleType() != 0 ||
      Graphics_Buffer_RegisterHandleTypes() != 0 || Graphics_ShadowMap_RegisterHandleType() != 0) {
    UnregisterHandleTypes();
    return -1;
  }
  return 0;
}

// Every handle of the resource types that hang on the device, in the order that frees users
// before what they use.
void ReleaseDeviceResourceHandles() {
  Handle_ReleaseAll(HANDLETYPE_SHADOWMAP, nullptr);
  Graphics_Platform_ReleaseUploadPools();
  Handle_ReleaseAll(HANDLETYPE_VERTEXBUFFER, nullptr);
  Handle_ReleaseAll(HANDLETYPE_INDEXBUFFER, nullptr);
  Handle_ReleaseAll(HANDLETYPE_SHADERCONSTANTBUFFER, nullptr);
  Handle_ReleaseAll(HANDLETYPE_SHADER, nullptr);
}

// The back end is fixed from the library's start-up (or a graphics start of its own) to the
// end: the settings that choose it are refused meanwhile.
bool Started() { return IsLibraryInitialized() || GraphSystem.Initialized; }

}  // namespace

GRAPHSYSTEM GraphSystem{};
char16_t Graphics_DeviceName[128] = {};
char16_t Graphics_ApiName[32] = {};
int Graphics_BackendSelector = kGraphicsBackendSoftware;
int Graphics_NoDirect3D11 = 0;
int Graphics_D3D9NoExDevice = 0;
int Graphics_NoVSyncWait = 0;
int Graphics_GdiDrawingAllowed = 0;
uint64_t Graphics_LastPresentTime = 0;
uint64_t Graphics_PreviousPresentTime = 0;

MEMIMG Graphics_SoftScreen{};
MEMIMG Graphics_SoftAux{};
MEMIMG Graphics_SoftWork{};
MEMIMG Graphics_SoftWorkAlpha{};
MEMIMG* Graphics_SoftTarget = &Graphics_SoftScreen;
const MEMIMG* Graphics_SoftBlend = nullptr;

int SetUseHardwareRendering(int flag) {
  if (Started()) return -1;
  GraphSystem.NoHardwareRequest = flag ? 0 : 1;
  return 0;
}

int SetUseDirect3D11(int flag) {
  if (Started()) return -1;
  Graphics_NoDirect3D11 = flag ? 0 : 1;
  return 0;
}

int SelectGraphicsBackend(int value) {
  if (Started()) return -1;
  switch (value) {
    case 0:
      // Asks for the software renderer outright.
      GraphSystem.NoHardwareRequest = 1;
      Graphics_NoDirect3D11 = 1;
      return 0;
    case 1:
    case 2:
      GraphSystem.NoHardwareRequest = 0;
      Graphics_NoDirect3D11 = 1;
      Graphics_D3D9NoExDevice = value == 1 ? 1 : 0;
      return 0;
    case 3:
      GraphSystem.NoHardwareRequest = 0;
      Graphics_NoDirect3D11 = 0;
      return 0;
    default:
      return -1;
  }
}

int SetUseHardwareBackend(int flag) {
  if (Started()) return -1;
  GraphSystem.NoHardwareRequest = flag ? 0 : 1;
  // Without the newer back end the choice falls back on the old DirectX without the Ex device,
  // which allows hardware rendering again.
  if (!flag) return SelectGraphicsBackend(1);
  return 0;
}

int SetWaitForVSync(int flag) {
  if (Started()) return -1;
  Graphics_NoVSyncWait = flag ? 0 : 1;
  return 0;
}

int GetWaitForVSync() { return Graphics_NoVSyncWait ? 0 : 1; }

int SetGdiDrawingAllowed(int flag) {
  Graphics_GdiDrawingAllowed = flag;
  // GDI draws over a Direct3D 9 full screen only in the device's dialog-box mode.
  if (Graphics_BackendSelector == kGraphicsBackendD3D9 && GraphSystem.HardwareActive) {
    Graphics_Platform_SetDialogBoxMode(0);
    if (flag) Graphics_Platform_SetDialogBoxMode(1);
  }
  return 0;
}

int IsHardwareRendering() {
  if (!GraphSystem.Initialized) return GraphSystem.NoHardwareRequest ? 0 : 1;
  return GraphSystem.HardwareActive;
}

int GetNoHalfPixelOffset() { return GraphSystem.NoHalfPixelOffset; }

int Graphics_WaitAllAsyncLoads() {
  if (!AsyncLoad_IsMainThread()) return -1;
  while (AsyncLoad_GetJobCount() > 0) {
    AsyncLoad_ProcessMainThreadRequests();
    // On the main thread a wait runs a queued job itself or waits for the worker running it.
    const int end = AsyncLoad_GetUsedEnd();
    for (int slot = 0; slot < end; ++slot) AsyncLoad_WaitJob(slot);
    if (IsEndRequested()) break;
  }
  return 0;
}

int Graphics_Software_CreateScreenImages() {
  const int kind = GetScreenColorBits() == 16 ? kMemImgKind16 : kMemImgKind32;
  const int w = Screen.width, h = Screen.height;
  Graphics_SoftScreen = MEMIMG{};
  if (MemImg_CreateDefault(&Graphics_SoftScreen, w, h, kind) != 0) {
    AppendLogUtf16(u"仮画面用の MEMIMG の作成に失敗しました\n");
    return -1;
  }
  Graphics_SoftAux = MEMIMG{};
  if (MemImg_CreateDefault(&Graphics_SoftAux, w, h, kind) != 0) {
    AppendLogUtf16(u"補助用の MEMIMG の作成に失敗しました\n");
    return -1;
  }
  Graphics_SoftWork = MEMIMG{};
  Graphics_SoftWorkAlpha = MEMIMG{};
  if (MemImg_Create(&Graphics_SoftWork, w, h, -1, 0, kind, 0, 0, 0, nullptr) != 0 ||
      MemImg_Create(&Graphics_SoftWorkAlpha, w, h, -1, 0, kind, 0, 1, 0, nullptr) != 0)
    return -1;
  const BACKGROUND_COLOR& c = Graphics_BackgroundColor;
  const MemImgRect whole{0, 0, w, h};
  MemImg_ClearRect(&Graphics_SoftScreen, &whole,
                   PackColorForFormat(Graphics_SoftScreen.store->colorFormat, c.r, c.g, c.b, 255));
  Graphics_SoftTarget = &Graphics_SoftScreen;
  return 0;
}

int Graphics_Software_ReleaseScreenImages() {
  MemImg_Release(&Graphics_SoftScreen);
  MemImg_Release(&Graphics_SoftAux);
  MemImg_Release(&Graphics_SoftWork);
  MemImg_Release(&Graphics_SoftWorkAlpha);
  Graphics_SoftScreen = Graphics_SoftAux = Graphics_SoftWork = Graphics_SoftWorkAlpha = MEMIMG{};
  Graphics_SoftTarget = &Graphics_SoftScreen;
  Graphics_SoftBlend = nullptr;
  return 0;
}

int Graphics_Start() {
  if (GraphSystem.Initialized) return 0;
  if (Screen.width == 0 || Screen.height == 0) Graphics_Screen_SetSize(640, 480);
  if (Screen.colorBits == 0) {
    Screen.colorBits = 16;
    MemImg_SetScreen32Bit(kMemImgKind16);
  }
  MemImg_SetScreen32Bit(Screen.colorBits == 32 ? kMemImgKind32 : kMemImgKind16);
  if (RegisterHandleTypes() != 0) return -1;
  if (Graphics_Platform_SelectAndInitialize() != 0) {
    Graphics_End();
    return -1;
  }
  GraphSystem.Initialized = 1;
  ColorPack_SetScreenState(GraphSystem.HardwareActive, GetScreenColorBits());
  if (GraphSystem.HardwareActive) {
    Graphics_Platform_InitDeviceState();
  } else if (Graphics_Software_CreateScreenImages() != 0) {
    // Without a screen image nothing can be drawn: the start fails and the mode fallbacks run.
    Graphics_End();
    return -1;
  }
  Graphics_DrawSetting_Reset();
  MemImg_InitTables();
  Graphics_RunAreaHook(&GRAPHICS_AREA_HOOKS::startFonts);
  // The default font's cache, a texture as large as the screen, is made on the processor: a
  // signal to end the program during it ends the library's start after it.
  if (IsStartEndedBySignal()) {
    Graphics_End();
    return -1;
  }
  Mask_Initialize();
  if (Graphics_Platform_FinishInitialize() != 0) {
    Graphics_End();
    return -1;
  }
  for (int i = 0; i < 6; ++i) {
    ClearDrawTarget();
    Graphics_InPresent = 1;
    // A restart leaves the picture the window shows there; a first start shows the cleared screen.
    if (!Graphics_Screen_LeaveOutBlankPresent()) Graphics_Platform_Present();
    if (i == 0) StopAtTestMoment("presented");
    Graphics_PreviousPresentTime = Graphics_LastPresentTime;
    Graphics_InPresent = 0;
    Graphics_LastPresentTime = GetTimeMicroseconds();
    // Each first frame takes its time on a slow machine; a signal to end the program ends the
    // library's start here.
    if (IsStartEndedBySignal()) {
      Graphics_End();
      return -1;
    }
  }
  StopAtTestMoment("first-frames");
  return 0;
}

int Graphics_End() {
  // An end outside a restart keeps no picture for the next start.
  if (!Screen.modeChanging) Graphics_Screen_EndKeepingShownPicture();
  // The font caches are graphs: the fonts go first, and come back with the next start-up.
  Graphics_RunAreaHook(&GRAPHICS_AREA_HOOKS::endFonts);
  if (!GraphSystem.Initialized) {
    // A start that failed half-way still leaves the back end's objects to release.
    Graphics_Software_ReleaseScreenImages();
    Graphics_Platform_End();
    UnregisterHandleTypes();
    return 0;
  }
  GraphSystem.Terminating = 1;
  Mask_Terminate();
  Graphics_RunAreaHook(&GRAPHICS_AREA_HOOKS::deleteModelHandles);
  Graphics_RunAreaHook(&GRAPHICS_AREA_HOOKS::deleteModelBases);
  Graphics_RunAreaHook(&GRAPHICS_AREA_HOOKS::deleteLive2DModelHandles);
  Handle_ReleaseAll(HANDLETYPE_GRAPH, Graphics_Image_KeepOnDeleteAll);
  ReleaseDeviceResourceHandles();
  Graphics_Light_End();
  Graphics_Software_ReleaseScreenImages();
  Win32Present_Release();
  Graphics_Platform_End();
  Graphics_WorkBuffer_FreeAll();
  Graphics_Draw_FreeVertexListBuffer();
  Graphics_Software_FreeWorkBuffers();
  // Graphs kept so far (the keep flag) cannot outlive their source's system.
  Handle_ReleaseAll(HANDLETYPE_GRAPH, nullptr);
  UnregisterHandleTypes();
  GraphSystem.Terminating = 0;
  GraphSystem.Initialized = 0;
  GraphSystem.HardwareActive = 0;
  return 0;
}

}  // namespace ZeRad
