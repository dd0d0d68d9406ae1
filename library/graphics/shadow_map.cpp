// Shadow-map records: registration, the default light set-up of a new record, the delete hook
// that empties the slots holding the map and ends a pending draw into it, and the depth-buffer
// binding.
#include "library/graphics/shadow_map.h"

#include <cmath>
#include <cstring>

#include "library/graphics/area_hooks.h"
#include "library/graphics/backend_dispatch.h"
#include "library/graphics/camera.h"
#include "library/graphics/graphics_system.h"
#include "library/graphics/light.h"

namespace ZeRad {

// Shared by the slot and delete functions below. The count equals the number of non-zero entries,
// so each change of an entry must adjust it; one map may sit in several slots and is then counted
// once for each. Record creation leaves a map without a size, a slot or a draw takes it only once
// it has one, and deletion undoes both uses before the back end's objects go.
SHADOWMAP_SLOTS ShadowMapSlots;

namespace {

// The light's view looks from the origin along the light direction; the projection stays the
// identity until the map is set up with a range.
void SetLightMatrices(SHADOWMAPHANDLEDATA* map) {
  const VECTOR3& d = map->lightDirection;
  const VECTOR3_D eye{0, 0, 0};
  // The direction doubles as the point looked at, since the eye is the origin. For the default
  // direction (0, -1, 0) the absolute y is 1, above 0.99, so z becomes the up axis; the 0.99 test
  // presumes a direction of unit length.
  const VECTOR3_D target{d.x, d.y, d.z};
  // The up vector must not be parallel to the direction.
  const VECTOR3_D up = std::fabs(d.y) > 0.99f ? VECTOR3_D{0, 0, 1} : VECTOR3_D{0, 1, 0};
  MATRIX4_D view;
  MakeLookAtMatrixDouble(&view, &eye, &target, &up);
  MatrixDoubleToFloat(&map->lightView, &view);
  SetIdentityMatrix(&map->lightProjection);
  // While the projection is the identity, this product equals lightView.
  MultiplyMatrix(&map->lightViewProjection, &map->lightView, &map->lightProjection);
}

// Goes on after a match, because the same map can fill more than one slot: handles {h, 0, h} with
// count 2 become {0, 0, 0} with count 0. The handle must not be 0, which would match empty slots
// and drive the count down. The result tells the caller whether the back end's bindings need
// applying again.
bool RemoveFromSlots(int handle) {
  bool removed = false;
  for (int i = 0; i < kShadowMapSlotCount; ++i) {
    if (ShadowMapSlots.handles[i] != handle) continue;
    ShadowMapSlots.handles[i] = 0;
    --ShadowMapSlots.count;
    Graphics_Platform_SetShadowMapSlot(i, nullptr);
    removed = true;
  }
  return removed;
}

}  // namespace

int Graphics_ShadowMap_RegisterHandleType() {
  return Handle_RegisterType(HANDLETYPE_SHADOWMAP, sizeof(SHADOWMAPHANDLEDATA),
                             kShadowMapHandleMax, Graphics_ShadowMap_InitRecord,
                             Graphics_ShadowMap_DeleteRecord, nullptr, u"ShadowMap");
}

int Graphics_ShadowMap_InitRecord(HANDLEHEAD* record) {
  auto* map = reinterpret_cast<SHADOWMAPHANDLEDATA*>(record);
  // A size of -1 makes SetSlot and BeginDraw refuse the map until it is set up.
  map->width = -1;
  map->height = -1;
  map->bitDepth = 32;
  map->floatFlag = 1;
  // Points into the record itself, so a byte copy of the record would still refer to the
  // original's part.
  map->backend = &map->backendPart;
  map->depthBias = kShadowMapDefaultBias;
  map->blurParam = 0;
  map->depthBias2 = kShadowMapDefaultBias2;
  map->lightDirection = VECTOR3{0.0f, -1.0f, 0.0f};
  // Reads lightDirection, so it has to come after the assignment above.
  SetLightMatrices(map);
  return 0;
}

int Graphics_ShadowMap_DeleteRecord(HANDLEHEAD* record) {
  auto* map = reinterpret_cast<SHADOWMAPHANDLEDATA*>(record);
  if (RemoveFromSlots(record->handle)) {
    Graphics_Platform_ApplyShadowMapTextures();
    Graphics_Light_ApplySettings();
    Graphics_Platform_ApplyShadowMapParams();
  }
  // Comes before the back end's release because ending the draw can still run the blur on this
  // map. If the map was already the draw target when the draw began, this makes it the target
  // again, and the next check then moves drawing to the front screen.
  if (map->drawing) Graphics_ShadowMap_EndDraw(map);
  // A map that stays the draw target hands it to the front screen, as a deleted graph does.
  if (DrawSettings.DrawTarget[0] == record->handle) SetDrawTarget(kDrawTargetFrontScreen);
  Graphics_Platform_ReleaseShadowMap(map);
  if (record->deleteNotify != nullptr) *record->deleteNotify = 1;
  return 0;
}

SHADOWMAPHANDLEDATA* Graphics_ShadowMap_GetInfo(int handle, int noWait) {
  return Handle_GetRecordOfType<SHADOWMAPHANDLEDATA>(handle, HANDLETYPE_SHADOWMAP, noWait);
}

int Graphics_ShadowMap_SetSlot(int slot, int handle) {
  if (slot < 0 || slot >= kShadowMapSlotCount) return -1;
  SHADOWMAPHANDLEDATA* map = nullptr;
  if (handle > 0) {
    map = Graphics_ShadowMap_GetInfo(handle);
    if (map == nullptr || map->width <= 0 || map->height <= 0) return -1;
  } else {
    handle = 0;
  }
  if (ShadowMapSlots.handles[slot] == handle) return 0;
  // Draws still queued were issued with the old slot contents, so they go out before the slot
  // changes.
  FlushPendingDraws();
  // Taking the old map off and adding the new one separately covers all cases: filling an empty
  // slot adds 1, swapping two maps adds 0, emptying a slot subtracts 1.
  if (ShadowMapSlots.handles[slot] != 0) --ShadowMapSlots.count;
  ShadowMapSlots.handles[slot] = handle;
  if (handle != 0) ++ShadowMapSlots.count;
  if (GraphSystem.HardwareActive) Graphics_Platform_SetShadowMapSlot(slot, map);
  Graphics_Platform_ApplyShadowMapTextures();
  Graphics_Light_ApplySettings();
  Graphics_Platform_ApplyShadowMapParams();
  return 0;
}

int Graphics_ShadowMap_BeginDraw(int handle) {
  SHADOWMAPHANDLEDATA* map = Graphics_ShadowMap_GetInfo(handle);
  if (map == nullptr || map->width <= 0 || map->height <= 0 || !GraphSystem.HardwareActive || map->drawing) return -1;
  // Captured before SetDrawTarget changes the target, and held in a local until that succeeds, so
  // a failed begin leaves the record's saved state and drawing flag untouched.
  SHADOWMAP_SAVED_STATE saved;
  std::memcpy(saved.drawTarget, DrawSettings.DrawTarget, sizeof saved.drawTarget);
  std::memcpy(saved.drawTargetSurface, DrawSettings.DrawTargetSurface, sizeof saved.drawTargetSurface);
  std::memcpy(saved.drawTargetMipLevel, DrawSettings.DrawTargetMipLevel, sizeof saved.drawTargetMipLevel);
  saved.view = Camera.view;
  saved.projection = Camera.projection;
  if (SetDrawTarget(handle) != 0) return -1;
  map->saved = saved;
  map->drawing = 1;
  // Nothing drawn yet: the farthest depth everywhere.
  const BACKGROUND_COLOR background = Graphics_BackgroundColor;
  // ClearDrawTarget takes its colour from this global, so white is put in for the one clear and
  // the caller's colour is restored right after.
  Graphics_BackgroundColor = BACKGROUND_COLOR{1, 255, 255, 255, 255};
  ClearDrawTarget();
  Graphics_BackgroundColor = background;
  MATRIX4_D view, projection;
  MatrixFloatToDouble(&view, &map->lightView);
  MatrixFloatToDouble(&projection, &map->lightProjection);
  SetViewMatrixD(view);
  Graphics_Camera_ApplyProjection(projection);
  return 0;
}

int Graphics_ShadowMap_EndDraw(SHADOWMAPHANDLEDATA* map) {
  if (!map->drawing) return 0;
  // Cleared first, so a further call for this map while the state is being restored returns at
  // once.
  map->drawing = 0;
  const SHADOWMAP_SAVED_STATE saved = map->saved;
  SetDrawTarget(saved.drawTarget[0]);
  if (GraphSystem.HardwareActive) {
    // Starts at 1 because SetDrawTarget has already restored target 0. With a RenderTargetCount of
    // 1 nothing is left to do.
    for (int i = 1; i < GraphSystem.RenderTargetCount && i < kRenderTargetSlots; ++i)
      SetShaderRenderTarget(i, saved.drawTarget[i], saved.drawTargetSurface[i],
                            saved.drawTargetMipLevel[i]);
  }
  SetViewMatrixD(saved.view);
  Graphics_Camera_ApplyProjection(saved.projection);
  // Runs last, after the saved targets are back, so the blur does not work inside the pending
  // draw.
  if (map->blurParam > 0) Graphics_RunAreaHook(&GRAPHICS_AREA_HOOKS::blurShadowMap, map->head.handle, 8, map->blurParam);
  return 0;
}

int Graphics_Screen_ApplyDepthBuffer() { return Graphics_Platform_ApplyDepthBuffer(); }

}  // namespace ZeRad
