// Shadow maps as the front end keeps them: the ShadowMap handle type and its record, the three
// shadow-map slots of the draw state, the lifetime hooks (the delete hook takes the map out of
// its slots and ends a draw into it), and the depth-buffer binding of the current draw target.
// Only a hardware back end realises shadow maps; no public call of the library makes one.
#pragma once

#include <cstdint>

#include "library/core/handle_manager.h"
#include "library/core/vector_math.h"
#include "library/graphics/draw_state.h"

namespace ZeRad {

inline constexpr int kShadowMapHandleMax = 8192;
inline constexpr int kShadowMapSlotCount = 3;
inline constexpr float kShadowMapDefaultBias = 0.002f;
inline constexpr float kShadowMapDefaultBias2 = 0.0007f;

// The back end's own part of a shadow-map record: its textures and depth surfaces.
struct SHADOWMAP_BACKEND_PART {
  void* objects[4];
};

// The draw state saved when a draw into the shadow map begins, restored when it ends.
struct SHADOWMAP_SAVED_STATE {
  int32_t drawTarget[kRenderTargetSlots];
  int32_t drawTargetSurface[kRenderTargetSlots];
  int32_t drawTargetMipLevel[kRenderTargetSlots];
  MATRIX4_D view;
  MATRIX4_D projection;
};

struct SHADOWMAPHANDLEDATA {
  HANDLEHEAD head;
  int32_t bitDepth;   // 16, or 32 (the default)
  int32_t floatFlag;  // a 16-bit map holds floats (a 32-bit one always does)
  int32_t textureFormat, depthFormat;  // the format kinds the back end chose
  int32_t width, height;  // -1 until set up
  SHADOWMAP_BACKEND_PART* backend;
  VECTOR3 lightDirection;
  MATRIX4 lightView;
  MATRIX4 lightProjection;
  MATRIX4 lightViewProjection;  // lightView x lightProjection
  float depthBias;
  int32_t blurParam;            // Gauss strength applied when a draw into the map ends; 0 none
  float depthBias2;
  int32_t drawing;              // 1 while the map is the draw target of a pending draw
  SHADOWMAP_SAVED_STATE saved;
  SHADOWMAP_BACKEND_PART backendPart;
};

// Part of the draw state: the shadow maps the back end samples (handle or 0) and their count.
struct SHADOWMAP_SLOTS {
  int32_t handles[kShadowMapSlotCount];
  int32_t count;
};

extern SHADOWMAP_SLOTS ShadowMapSlots;

int Graphics_ShadowMap_RegisterHandleType();
int Graphics_ShadowMap_InitRecord(HANDLEHEAD* record);
int Graphics_ShadowMap_DeleteRecord(HANDLEHEAD* record);

// The record of a ShadowMap handle, or null. Without noWait it first waits for the handle's
// asynchronous load and gives null when the handle went meanwhile.
SHADOWMAPHANDLEDATA* Graphics_ShadowMap_GetInfo(int handle, int noWait = 0);

// Puts a shadow map with a size into a slot the model shaders sample (0 empties the slot).
int Graphics_ShadowMap_SetSlot(int slot, int handle);

// Begins a draw into the shadow map (hardware back ends only): it becomes the draw target,
// cleared to the farthest depth, with the light's view and projection, until the draw ends.
int Graphics_ShadowMap_BeginDraw(int handle);

// Ends a pending draw into the shadow map: restores the render targets, the view and the
// projection saved when the draw began, then blurs the map when its blur parameter is set.
int Graphics_ShadowMap_EndDraw(SHADOWMAPHANDLEDATA* shadowMap);

// Has the back end bind the depth buffer that belongs to the current draw target.
int Graphics_Screen_ApplyDepthBuffer();

}  // namespace ZeRad
