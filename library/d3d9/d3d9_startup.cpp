// Start-up, restore and shut-down of the Direct3D 9 back end (see d3d9_startup.h).
#include "library/d3d9/d3d9_startup.h"

#include <algorithm>

#include "library/core/handle_manager.h"
#include "library/core/input.h"
#include "library/core/library_state.h"
#include "library/core/log.h"
#include "library/core/test_moments.h"
#include "library/core/winapi_table.h"
#include "library/core/window_state.h"
#include "library/d3d9/d3d9_device.h"
#include "library/d3d9/d3d9_state_cache.h"
#include "library/d3d9/d3d9_texture.h"
#include "library/d3d9/d3d9_vertex.h"
#include "library/d3d9/dxapi_d3d9.h"
#include "library/graphics/dxapi_ddraw.h"
#include "library/d3d9/d3d9_filter.h"
#include "library/d3d9/d3d9_platform.h"
#include "library/graphics/area_hooks.h"
#include "library/graphics/backend_dispatch.h"
#include "library/graphics/camera.h"
#include "library/graphics/draw_shape.h"
#include "library/graphics/draw_state.h"
#include "library/graphics/graph_handle.h"
#include "library/graphics/graph_reload.h"
#include "library/graphics/graphics_system.h"
#include "library/graphics/mask.h"
#include "library/graphics/screen_flip.h"
#include "library/graphics/screen_mode.h"
#include "library/image/color_pack.h"
#include "library/movie/movie.h"
#include "library/soft/memimg.h"

namespace ZeRad {

namespace {


void ReleaseEverything() {
  Graphics_D3D9_ReleaseObject(D3D9Info().DepthSurface);
  DxApi_ReleaseD3D9Device();
  Graphics_D3D9_StateCache.InScene = 0;
  DxApi_ReleaseDirect3D9();
  DxApi_UnloadD3D9Library();
  DxApi_ReleaseDirectDraw7();
}

}  // namespace

int Graphics_D3D9_StartUp() {
  GraphSystem.HardwareActive = 0;
  if (DxApi_LoadD3D9Dll() != 0 || DxApi_CreateDirectDraw7() != 0) {
    ReleaseEverything();
    return -1;
  }
  // The slow steps (the device, which loads the graphics driver, the shaders, the colour table)
  // are each followed by a look at the signal to end the program, which ends the start there.
  StopAtTestMoment("device-set-up");
  for (;;) {
    if (DxApi_Direct3DCreate9() != 0) {
      ReleaseEverything();
      return -1;
    }
    const int result = Graphics_D3D9_SetupDevice();
    if (result == -2 && !IsStartEndedBySignal()) continue;
    if (result != 0 || IsStartEndedBySignal()) {
      ReleaseEverything();
      return -1;
    }
    break;
  }
  StopAtTestMoment("device");
  if (Graphics_D3D9_SetupDepthBuffer() != 0) {
    ReleaseEverything();
    return -1;
  }
  Graphics_D3D9_Shader_StartUp();
  GraphFilter_D3D9_Register();
  if (IsStartEndedBySignal()) {
    Graphics_D3D9_ShutDown();
    return -1;
  }
  if (GraphSystem.ProgrammableShaders) {
    Graphics_D3D9_VertexDeclarations_Build();
    Graphics_D3D9_CreateMaxBrightnessVolumeTexture();
    if (IsStartEndedBySignal()) {
      Graphics_D3D9_ShutDown();
      return -1;
    }
    if (!IsWindowMode() && GetFullScreenScaleMode() != 0) Graphics_D3D9_SubBackBuffer_Setup();
  }
  GraphSystem.HardwareActive = 1;
  Graphics_RunAreaHook(&GRAPHICS_AREA_HOOKS::makeModelVertexBuffers, 0);
  return 0;
}

int Graphics_D3D9_StartUpBackEnd() {
  // The filled shapes' offsets before the probe tunes them.
  D3D9Info().DrawOffsetX = D3D9Info().DrawOffsetY = -0.5f;
  D3D9Info().DrawOffsetZero = 0;
  if (Graphics_D3D9_StartUp() != 0) return -1;
  Graphics_D3D9_ShaderConstant_ClearAll();
  Graphics_D3D9_ShaderConstant_SetActiveLayers(&Graphics_D3D9_ShaderConstants, 1);
  return 0;
}

int Graphics_D3D9_ProbeDrawOffset() {
  Graphics_D3D9_StateCache_Refresh();
  D3D9Info().DrawOffsetZero = 0;
  D3D9Info().DrawOffsetX = D3D9Info().DrawOffsetY = -0.5f;
  const uint32_t white = PackScreenColor(255, 255, 255);
  const RECT square{5, 5, 28, 28};
  auto probe = [&](bool* leftSet, bool* rightSet) {
    DrawCircleShape(16, 16, 10, white, 1);
    Graphics_Platform_FlushVertices(0);
    // Read by colour alone: a set pixel is white, which the packed read answers as -1, its
    // failure value.
    uint32_t left = 0, right = 0;
    const bool read = Graphics_D3D9_ReadDrawTargetRgb(5, 16, &left) && Graphics_D3D9_ReadDrawTargetRgb(26, 16, &right);
    ClearDrawTarget(&square);
    if (!read) return false;
    *leftSet = left != 0;
    *rightSet = right != 0;
    return true;
  };
  bool left = false, right = false;
  // Without a read-back the offsets stay as they are.
  if (!probe(&left, &right) || (!left && right)) return 0;
  D3D9Info().DrawOffsetX = -0.1f;
  if (!probe(&left, &right)) return 0;
  if (left || !right) D3D9Info().DrawOffsetX = 0.0f;
  return 0;
}

void Graphics_D3D9_CheckDeviceLost() {
  if (!DxApi_IsD3D9DeviceCreated()) return;
  if (Graphics_D3D9_StateCache.InScene) Graphics_D3D9_EndScene();
  if (DxApi_IDirect3DDevice9_TestCooperativeLevel() != 0) Graphics_Screen_RestoreSystem();
}

int Graphics_D3D9_RestoreDevice(int modeChange, int width, int height, int colorBits, int refreshRate) {
  Graphics_Platform_ReleaseDeviceObjects();
  if (modeChange == 1) {
    Graphics_Screen_SetSize(width, height);
    Screen.refreshRate = refreshRate;
    Screen.colorBits = colorBits;
    MemImg_SetScreen32Bit(colorBits == 32 ? 1 : 0);
  } else {
    Input_Terminate();
    Input_Initialize();
  }
  Screen.fullScreenMode = Screen.fullScreenModeRequest;
  // A device that cannot be made again is reported, not passed over as a success.
  if (Graphics_D3D9_StartUp() != 0) return -1;
  Graphics_D3D9_ReleaseUploadPools();
  // Every graph gets its textures again before its pixels are refilled.
  Graphics_D3D9_RestoreDeviceResources();
  Mask_RecreateLayer();
  // Binding the draw target again gives it its default camera: the game's goes back afterwards,
  // whole (its world matrix too, which went back to the identity, and what the view and
  // projection were made from).
  const CAMERA_STATE camera = Camera;
  const RECT clip = DrawSettings.ClipArea;
  SetShaderRenderTarget(0, DrawSettings.DrawTarget[0], DrawSettings.DrawTargetSurface[0], 0);
  Graphics_D3D9_StateCache_ReapplyAll();
  Graphics_Image_DeleteInternalGraphs();
  Graphics_RestoreAllGraphs();
  Graphics_D3D9_StateCache_Refresh();
  DrawSettings_Changed = 1;
  if (modeChange != 1) {
    SetDrawClipArea(clip.left, clip.top, clip.right, clip.bottom);
    Camera = camera;
    Graphics_Camera_SendAll();
  }
  // The further render targets that hold a graph, each bound again by itself: the front end's
  // setter unbinds the other slots first, and writes 0 into a slot that holds none, so binding
  // them in turn left only the last slot bound and the empty ones changed.
  for (int i = 1; i < GraphSystem.RenderTargetCount && i < kRenderTargetSlots; ++i)
    if (Graphics_Image_GetGraphInfo(DrawSettings.DrawTarget[i]) != nullptr)
      Graphics_D3D9_SetShaderRenderTarget(i, DrawSettings.DrawTarget[i], DrawSettings.DrawTargetSurface[i],
                                          DrawSettings.DrawTargetMipLevel[i], -1, 0);
  return 0;
}

int Graphics_D3D9_ReleaseHandleObjects() {
  Graphics_Image_ForEachSource([](GRAPHSOURCE* source) {
    Graphics_Platform_ReleaseSourceTextures(source);
    if (source->movie >= 0) Movie_MarkImageLost(source->movie);
  });
  Graphics_D3D9_ReleaseResourceHandleObjects();
  Graphics_D3D9_ReleaseUploadPoolObjects();
  return 0;
}

int Graphics_D3D9_ReleaseDeviceObjects() {
  Mask_ReleaseSurfaces();
  Graphics_D3D9_ReleaseHandleObjects();
  return Graphics_D3D9_ShutDown();
}

int Graphics_D3D9_ShutDown() {
  WinApi_EnsureLoaded();
  // Model buffers go while the device that made them is still there.
  Graphics_RunAreaHook(&GRAPHICS_AREA_HOOKS::releaseModelVertexBuffers);
  Graphics_D3D9_VertexDeclarations_Release();
  Graphics_D3D9_Shader_Release();
  Graphics_Display_RestoreDesktopMode();
  Graphics_D3D9_ReleaseObject(D3D9Info().DepthSurface);
  Graphics_D3D9_ReleaseObject(D3D9Info().SubBackBufferSurface);
  Graphics_D3D9_ReleaseObject(D3D9Info().SubBackBufferTexture);
  Graphics_D3D9_ReleaseObject(D3D9Info().BackBufferSurface);
  Graphics_D3D9_ReleaseObject(D3D9Info().MaxBrightnessVolumeTexture);
  D3D9STATECACHE& c = Graphics_D3D9_StateCache;
  // Everything bound belonged to the device.
  for (D3D9STAGESTATE& s : c.Stages) s.Texture = nullptr;
  for (IDirect3DSurface9*& t : c.RenderTargets) t = nullptr;
  c.DrawTexture = c.BlendTexture = nullptr;
  c.BatchVertexCount = 0;
  DxApi_ReleaseD3D9Device();
  c.InScene = 0;
  DxApi_ReleaseDirect3D9();
  DxApi_ReleaseDirectDraw7();
  DxApi_UnloadD3D9Library();
  Graphics_Display_Free();
  return 0;
}

int Graphics_D3D9_TerminateAll() {
  Graphics_D3D9_ShutDown();
  Graphics_D3D9_ShaderPackage_Free();
  return 0;
}

}  // namespace ZeRad
