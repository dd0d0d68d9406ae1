// The draw state record, its setters, the reset, the snapshot pair and the subtractive-blend
// emulation.
#include "library/graphics/draw_state.h"

#include <algorithm>
#include <cstring>

#include "library/core/library_state.h"
#include "library/core/window_state.h"
#include "library/graphics/backend_dispatch.h"
#include "library/graphics/camera.h"
#include "library/graphics/graph_create.h"
#include "library/graphics/graph_handle.h"
#include "library/graphics/graphics_system.h"
#include "library/graphics/light.h"
#include "library/graphics/mask.h"
#include "library/graphics/screen_flip.h"
#include "library/graphics/screen_mode.h"
#include "library/graphics/shader.h"
#include "library/graphics/shadow_map.h"
#include "library/image/color_pack.h"
#include "library/image/image_loader_chain.h"

namespace ZeRad {

// Keeps the current draw state in one record and passes changes on to the hardware back end or the
// software rasterizer. A typical setter returns early when the value is already stored, flushes
// queued vertices or waits for an active window, stores the value, raises the changed flag, and
// calls the platform layer only while hardware is active. Changing the draw target also resets the
// clip area and the default camera, so code that wants its own clip or camera must set them after
// the target. The snapshot pair follows that order, and the reset refills the record before it
// selects a target.
DRAWSETTINGS DrawSettings{};
// Raised to 1 after a real change by setters such as those for blend mode, filter, fog and
// addressing. Brightness, additive colour and clip area changes do not raise it; they are handed
// on directly instead.
int DrawSettings_Changed = 0;
BACKGROUND_COLOR Graphics_BackgroundColor{};

namespace {

bool Hardware() { return GraphSystem.HardwareActive != 0; }

// Setters that may be called every frame pause here while the window is inactive, unless the
// call comes from the window's own activation handling.
void InactiveWait() {
  // The activation exception matters because that handling itself makes calls that pause here;
  // waiting inside it would hold up the very step that makes the window active.
  const WINDOW_STATE& window = GetWindowState();
  if (!window.active && !window.inActivation) WaitWhileInactive();
}

// Takes no value: the new brightness must already be in DrawSettings.DrawBright, as the hardware
// call is given no argument either.
void PushBrightness() {
  if (GraphSystem.HardwareActive) {
    Graphics_Platform_ApplyDrawColor();
  } else {
    MemImg_SetDrawBright(DrawSettings.DrawBright);
  }
}

// The unconditional store behind SetBlendMode and SubtractFill. The parameter is clamped, so 300
// is kept as 255, while the mode is kept as given.
void StoreBlend(int mode, int param) {
  InactiveWait();
  // Compared before the mode is overwritten. A change of the parameter alone does not raise the
  // flag; it travels through the draw colour call below.
  if (DrawSettings.BlendMode != mode) DrawSettings_Changed = 1;
  DrawSettings.BlendMode = mode;
  DrawSettings.BlendParam = std::clamp(param, 0, 255);
  // The software renderer is told on both paths, so its blend state matches the record even while
  // hardware does the drawing.
  MemImg_SetBlendMode(DrawSettings.BlendMode, DrawSettings.BlendParam);
  if (Hardware()) Graphics_Platform_ApplyDrawColor();
}

// The screen codes SetDrawTarget accepts; -3 and -16 have no image of their own and draw like
// the back screen.
bool IsScreenCode(int target) {
  return target == kDrawTargetBackScreen || target == kDrawTargetFrontScreen || target == -3 ||
         target == -16;
}

// The size of a draw target: the screen for the screen codes, the graph's size at its mip
// level, a shadow map's own size.
int TargetSize(int target, int mipLevel, int* width, int* height) {
  // The mip level plays no part for the screen codes or for shadow maps; it shrinks the result
  // only for a graph.
  if (IsScreenCode(target)) {
    *width = Screen.width;
    *height = Screen.height;
    return 0;
  }
  // Graph handles are tried before shadow maps. A handle that is neither ends in -1 with width and
  // height unwritten, so callers must test the result before they read them.
  if (GRAPHINFO* g = Graphics_Image_GetGraphInfo(target); g != nullptr)
    return Graphics_Image_GetMipLevelSize(g->width, g->height, mipLevel, width, height);
  if (SHADOWMAPHANDLEDATA* map = Graphics_ShadowMap_GetInfo(target); map != nullptr) {
    *width = map->width;
    *height = map->height;
    return 0;
  }
  return -1;
}

// Fills the box with white at blend mode 3 and parameter 255, one half of the work that brackets
// an emulated subtractive draw. Brightness is put back here, but the blend stays at 3 and 255, so
// the caller must read the parameter beforehand and set the blend again afterwards.
void SubtractFill(const RECT* box) {
  const uint32_t savedBright = DrawSettings.DrawBright;
  const uint32_t white = PackScreenColor(255, 255, 255);
  // The fill must be pure white, and a darker draw brightness would scale it down. When brightness
  // is already full, both this push and the one after the fill are skipped.
  if (DrawSettings.DrawBright != 0xFFFFFF) {
    DrawSettings.DrawBright = 0xFFFFFF;
    PushBrightness();
  }
  if (!(DrawSettings.BlendMode == 3 && DrawSettings.BlendParam == 255)) StoreBlend(3, 255);
  Graphics_Platform_FillRect(box->left, box->top, box->right, box->bottom, white);
  if (savedBright != DrawSettings.DrawBright) {
    DrawSettings.DrawBright = savedBright;
    PushBrightness();
  }
  // The blend parameter comes back through the caller's SetBlendMode, which also hands it to
  // the software renderer.
}

}  // namespace

// Tells which element type the 3x4 matrices passed by untyped pointer have: zero for float,
// otherwise double.
int DrawSettings_GetMatrixDoubleFlag() { return DrawSettings.MatrixDouble; }

// The flag alone decides how the untyped input is read, so the caller must pass the layout that
// matches it; nothing in the pointer reveals a mismatch.
void Matrix3x4ToMatrix(MATRIX4* out, const void* in) {
  if (!DrawSettings_GetMatrixDoubleFlag()) {
    Matrix3x4FloatToMatrix(out, static_cast<const MATRIX3X4*>(in));
    return;
  }
  MATRIX3X4 packed;  // each element rounds to float once either way
  Matrix3x4DoubleToFloat(&packed, static_cast<const MATRIX3X4_D*>(in));
  Matrix3x4FloatToMatrix(out, &packed);
}

int SetBlendMode(int mode, int param) {
  // Compared as stored, so that repeating an out-of-range parameter is a no-op too.
  if (DrawSettings.BlendMode == mode && DrawSettings.BlendParam == std::clamp(param, 0, 255))
    return 0;
  // Reached only on a real change, so a repeated call neither waits for the window nor touches the
  // back end. With mode 1 and 255 stored, a call with 1 and 300 has already returned.
  StoreBlend(mode, param);
  return 0;
}

int SetDrawBlendModifiers(int keepTargetAlpha, int colorFromVertex) {
  // Both flags are reduced to 0 or 1 first, so passing 5 where 1 is stored counts as no change.
  const int32_t keep = keepTargetAlpha != 0 ? 1 : 0, vertex = colorFromVertex != 0 ? 1 : 0;
  if (DrawSettings.KeepTargetAlpha == keep && DrawSettings.ColorFromVertex == vertex) return 0;
  // Queued vertices go out under the old flags; flushed after the store, they would be drawn with
  // the new ones. The other flushing setters keep the same order.
  FlushPendingDraws();
  DrawSettings.KeepTargetAlpha = keep;
  DrawSettings.ColorFromVertex = vertex;
  DrawSettings_Changed = 1;
  return 0;
}

int SetDrawBlendParamAsAlpha(int flag) {
  const int32_t value = flag != 0 ? 1 : 0;
  if (DrawSettings.BlendParamAsAlpha == value) return 0;
  FlushPendingDraws();
  DrawSettings.BlendParamAsAlpha = value;
  DrawSettings_Changed = 1;
  // The draw colour's alpha follows the flag.
  if (Hardware()) Graphics_Platform_ApplyDrawColor();
  return 0;
}

// Any negative handle means no graph and is stored as -1, so -5 after -1 is a no-op. Other handles
// must name a drawable graph; a refused one returns -1 and leaves the record alone.
int SetDepthBufferGraph(int graph) {
  if (graph >= 0) {
    const GRAPHINFO* info = Graphics_Image_GetGraphInfo(graph);
    if (info == nullptr || info->source == nullptr || !info->source->format.drawable) return -1;
  } else {
    graph = -1;
  }
  if (DrawSettings.DepthBufferGraph == graph) return 0;
  FlushPendingDraws();
  DrawSettings.DepthBufferGraph = graph;
  if (Hardware()) Graphics_Screen_ApplyDepthBuffer();
  return 0;
}

int GetDepthBufferGraph() { return DrawSettings.DepthBufferGraph; }

int GetBlendMode(int* mode, int* param) {
  if (mode != nullptr) *mode = DrawSettings.BlendMode;
  if (param != nullptr) *param = DrawSettings.BlendParam;
  return 0;
}

// Clamps each channel and packs them with red in the high byte: 300, 128, -5 become 255, 128, 0
// and are stored as 0xFF8000. Comparing the packed value makes repeated out-of-range calls no-ops
// too.
int SetDrawBrightness(int red, int green, int blue) {
  const uint32_t value = static_cast<uint32_t>(std::clamp(red, 0, 255)) << 16 |
                         static_cast<uint32_t>(std::clamp(green, 0, 255)) << 8 |
                         static_cast<uint32_t>(std::clamp(blue, 0, 255));
  if (value == DrawSettings.DrawBright) return 0;
  DrawSettings.DrawBright = value;
  PushBrightness();
  return 0;
}

int SetDrawFilterMode(int mode) {
  if (DrawSettings.SamplingMode == mode) return 0;
  DrawSettings.SamplingMode = mode;
  DrawSettings_Changed = 1;
  if (Hardware()) Graphics_Platform_SetSamplingMode(mode);
  return 0;
}

// The reference is compared in its clamped form, as it is stored, while the mode is taken as
// given. The early return comes before the wait, so repeating a setting never pauses.
int SetAlphaTestMode(int mode, int reference) {
  if (DrawSettings.AlphaTestMode == mode &&
      DrawSettings.AlphaTestRef == std::clamp(reference, 0, 255))
    return 0;
  InactiveWait();
  DrawSettings.AlphaTestMode = mode;
  DrawSettings_Changed = 1;
  DrawSettings.AlphaTestRef = std::clamp(reference, 0, 255);
  if (Hardware()) Graphics_Platform_ApplyDrawColor();
  return 0;
}

// The flag is compared and stored as passed, so going from 1 to 2 counts as a change and is sent
// on.
int EnableFog(int flag) {
  if (DrawSettings.FogEnable == flag) return 0;
  FlushPendingDraws();
  DrawSettings.FogEnable = flag;
  DrawSettings_Changed = 1;
  if (Hardware()) Graphics_Platform_SetFogEnable(flag);
  return 0;
}

// Sends the fog switch to the back end again without comparing or changing the record, for use
// when the device may no longer match it.
int Graphics_DrawSetting_ApplyFogEnable() {
  if (Hardware()) Graphics_Platform_ReapplyFogEnable();
  return 0;
}

// Only the record and the changed flag are updated; unlike EnableFog, no back-end call is made
// here.
int SetDepthEnable3D(int flag) {
  if (DrawSettings.ZEnable3D == flag) return 0;
  FlushPendingDraws();
  DrawSettings.ZEnable3D = flag;
  DrawSettings_Changed = 1;
  return 0;
}

// Stage -1 sets every sampler stage, 0 up to kSamplerStages - 1 sets one, and any other number is
// ignored with a result of 0. The W address mode is not touched.
int SetTextureAddressModes(int modeU, int modeV, int stage) {
  if (stage == -1) {
    // The call is a no-op only if every stage already has both modes; a single differing stage
    // causes all of them to be written.
    bool same = true;
    for (int i = 0; i < kSamplerStages; ++i)
      same = same && DrawSettings.AddressU[i] == modeU && DrawSettings.AddressV[i] == modeV;
    if (same) return 0;
    FlushPendingDraws();
    for (int i = 0; i < kSamplerStages; ++i) {
      DrawSettings.AddressU[i] = modeU;
      DrawSettings.AddressV[i] = modeV;
    }
  } else if (stage >= 0 && stage < kSamplerStages) {
    if (DrawSettings.AddressU[stage] == modeU && DrawSettings.AddressV[stage] == modeV) return 0;
    FlushPendingDraws();
    DrawSettings.AddressU[stage] = modeU;
    DrawSettings.AddressV[stage] = modeV;
  } else {
    return 0;
  }
  DrawSettings_Changed = 1;
  if (Hardware()) Graphics_Platform_SetTextureAddress(modeU, modeV, stage);
  return 0;
}

// The channels are not clamped, so values below 0 or above 255 are kept and passed on.
int SetDrawAdditiveColor(int red, int green, int blue) {
  int* c = DrawSettings.AdditiveColor;
  if (c[0] == red && c[1] == green && c[2] == blue) return 0;
  c[0] = red;
  c[1] = green;
  c[2] = blue;
  // The float copy is scaled so that 255 becomes 1.0; 510 gives 2.0 and -51 gives -0.2. It must be
  // rewritten whenever the integers change.
  for (int i = 0; i < 3; ++i) DrawSettings.AdditiveColorF[i] = c[i] / 255.0f;
  if (Hardware()) Graphics_Platform_SetAdditiveColor(red, green, blue);
  return 0;
}

int GetDrawAdditiveColor(int* red, int* green, int* blue) {
  if (red != nullptr) *red = DrawSettings.AdditiveColor[0];
  if (green != nullptr) *green = DrawSettings.AdditiveColor[1];
  if (blue != nullptr) *blue = DrawSettings.AdditiveColor[2];
  return 0;
}

// Channels are masked rather than clamped, so 300 is stored as 44 and 256 as 0. With 8-bit screen
// colour the call changes nothing and still reports success.
int SetTransparentColor(int red, int green, int blue) {
  if (GetScreenColorBits() == 8) return 0;
  const uint32_t value = static_cast<uint32_t>(red & 0xFF) << 16 |
                         static_cast<uint32_t>(green & 0xFF) << 8 |
                         static_cast<uint32_t>(blue & 0xFF);
  // The value is kept in two places, the graph creation settings and the image loader, which must
  // agree on the colour.
  GraphCreate.TransColor = value;
  BaseImage_SetTransColor(value);
  return 0;
}

int GetTransparentColor(int* red, int* green, int* blue) {
  // Fails with 8-bit screen colour, where the setter quietly succeeds, and leaves the outputs
  // unwritten.
  if (GetScreenColorBits() == 8) return -1;
  const uint32_t v = GraphCreate.TransColor;
  if (red != nullptr) *red = static_cast<int>((v >> 16) & 0xFF);
  if (green != nullptr) *green = static_cast<int>((v >> 8) & 0xFF);
  if (blue != nullptr) *blue = static_cast<int>(v & 0xFF);
  return 0;
}

int SetBlendImageGraph(int graph, int type, int param1, int param2) {
  // Types above 2 are refused here only; Graphics_DrawSetting_ApplyBlendImage itself does not
  // check the type.
  if (type > 2) return -1;
  return Graphics_DrawSetting_ApplyBlendImage(graph, type, param1, param2);
}

int SetBlendImageGraphWithBorder(int graph, int borderParam, int borderRange) {
  return SetBlendImageGraph(graph, 1, borderParam, borderRange);
}

// A handle of 0 or less removes the blend image. An unknown positive handle returns -1 before
// anything is changed.
int Graphics_DrawSetting_ApplyBlendImage(int graph, int type, int param1, int param2) {
  GRAPHINFO* g = nullptr;
  if (graph > 0) {
    g = Graphics_Image_GetGraphInfo(graph);
    if (g == nullptr) return -1;
    DrawSettings.BlendImageGraph = graph;
  } else {
    DrawSettings.BlendImageGraph = -1;
  }
  InactiveWait();
  // Type 0 takes the border parameter alone, type 1 parameter and range, type 2 neither.
  param1 = type <= 1 ? std::clamp(param1, 0, 255) : 0;
  param2 = type == 1 ? std::clamp(param2, 0, 255) : 0;
  // The recorded border values change only when an image is set with type 1; removing the image or
  // using another type leaves the last ones in place.
  if (g != nullptr && type == 1) {
    DrawSettings.BlendImageBorderParam = param1;
    DrawSettings.BlendImageBorderRange = param2;
    if (!Hardware()) MemImg_SetBorderParam(param1, param2);
  }
  if (Hardware()) {
    Graphics_Platform_SetBlendImage(g, type, param1, param2);
  } else {
    // The software path keeps a pointer into the graph's source, not a copy, so the source must
    // outlive its use as the blend image. Later changes to its pixels show in later draws.
    Graphics_SoftBlend = g != nullptr && g->source != nullptr ? &g->source->image : nullptr;
  }
  return 0;
}

// Orders the corners, then clamps them to the target. On a 640 by 480 target, (700, 10, -5, 100)
// is swapped to (-5, 10, 700, 100) and clamped to (0, 10, 640, 100). The requested area keeps the
// arguments as given and is recorded even if the target's size cannot be found.
int SetDrawClipArea(int left, int top, int right, int bottom) {
  // Queued vertices and an open mask bracket belong to the old area, so both are finished before
  // it changes.
  FlushPendingDraws();
  Mask_CloseBracket();
  DrawSettings.RequestedClipArea = RECT{left, top, right, bottom};
  int width, height;
  if (TargetSize(DrawSettings.DrawTarget[0], DrawSettings.DrawTargetMipLevel[0], &width,
                 &height) != 0)
    return -1;
  if (left > right) std::swap(left, right);
  if (top > bottom) std::swap(top, bottom);
  left = std::clamp(left, 0, width);
  right = std::clamp(right, 0, width);
  top = std::clamp(top, 0, height);
  bottom = std::clamp(bottom, 0, height);
  DrawSettings.ClipArea = RECT{left, top, right, bottom};
  DrawSettings.ClipAreaF[0] = static_cast<float>(left);
  DrawSettings.ClipAreaF[1] = static_cast<float>(top);
  DrawSettings.ClipAreaF[2] = static_cast<float>(right);
  DrawSettings.ClipAreaF[3] = static_cast<float>(bottom);
  MemImg_SetDrawArea(&DrawSettings.ClipArea);
  // An area wholly outside the target collapses to zero width or height: 700 to 800 on a 640 wide
  // target becomes 640 to 640. Drawing is switched off, and the viewport and back-end area keep
  // their previous values.
  if (left == right || top == bottom) {
    DrawSettings.DrawNothing = 1;
    return 0;
  }
  DrawSettings.DrawNothing = 0;
  // The new area needs a new viewport and projection. Clearing these marks makes the next 2D draw
  // on hardware enter its 2D mode again and stops the camera state from counting as already sent.
  DrawSettings.Is2DMode = 0;
  Camera.ProjectionSent = 0;
  Camera.State3DValid = 0;
  Graphics_Camera_SetClipViewport(left, top, right, bottom);
  if (Hardware()) Graphics_Platform_SetDrawArea(left, top, right, bottom);
  return 0;
}

int GetDrawClipArea(RECT* rect) {
  if (rect != nullptr) *rect = DrawSettings.ClipArea;
  return 0;
}

// The entry that waits for an active window; Graphics_DrawSetting_Reset calls the inner function
// directly and so does not pause here.
int SetDrawTarget(int target) {
  if (!GraphSystem.Initialized) return -1;
  InactiveWait();
  return Graphics_DrawSetting_ChangeTarget(target);
}

// Checks the target fully, then finishes with the old one, records the new one, points the
// renderer at it, and last resets the clip area and camera. A return of -1 therefore means that
// nothing has changed.
int Graphics_DrawSetting_ChangeTarget(int target) {
  if (!GraphSystem.Initialized) return -1;
  GRAPHINFO* graph = nullptr;
  SHADOWMAPHANDLEDATA* shadowMap = nullptr;
  if (!IsScreenCode(target)) {
    graph = Graphics_Image_GetGraphInfo(target);
    // A shadow map with a size takes the drawing on a hardware back end.
    if (graph == nullptr && Hardware()) shadowMap = Graphics_ShadowMap_GetInfo(target);
    if (shadowMap != nullptr) {
      if (shadowMap->width <= 0 || shadowMap->height <= 0) return -1;
    } else if (graph == nullptr || graph->source == nullptr || !graph->source->format.drawable) {
      return -1;
    }
    // A drawable graph without pixels to draw into is refused before anything changes, so
    // that the recorded target and the image drawn into never disagree.
    if (graph != nullptr && !Hardware() && !MemImg_IsValid(&graph->soft)) return -1;
  }
  // Looked up before slot 0 is overwritten, because the back end is given the old graph and
  // surface along with the new target. It is null when the old target was a screen code.
  GRAPHINFO* old = DrawSettings.DrawTarget[0] >= 0
                       ? Graphics_Image_GetGraphInfo(DrawSettings.DrawTarget[0])
                       : nullptr;
  // Drawing aimed at the front screen becomes visible when that target is left, even if the new
  // target is the front screen again.
  if (DrawSettings.DrawTarget[0] == kDrawTargetFrontScreen) {
    if (GraphSystem.HardwareActive) Graphics_Platform_PrepareSubBackBuffer(1);
    Graphics_Screen_Present();
  }
  const int maskWasOn = MaskState.enabled;
  const bool layer = MaskState.bitmap != nullptr;
  // The mask is off while target and layer size change, and its earlier setting returns only once
  // the clip area and camera fit the new target.
  if (layer) SetMaskEnabled(0);
  const int oldSurface = DrawSettings.DrawTargetSurface[0];
  DrawSettings.DrawTarget[0] = target;
  DrawSettings.DrawTargetSurface[0] = 0;
  DrawSettings.DrawTargetMipLevel[0] = 0;
  // The codes -3 and -16 have no image of their own: they draw like the back screen.
  int width = Screen.width, height = Screen.height;
  if (graph != nullptr) {
    width = graph->width;
    height = graph->height;
  } else if (shadowMap != nullptr) {
    width = shadowMap->width;
    height = shadowMap->height;
  }
  DrawSettings.DrawingShadowMap = shadowMap != nullptr ? 1 : 0;
  DrawSettings.DrawTargetWidth = width;
  DrawSettings.DrawTargetHeight = height;
  // A larger target grows the mask layer, keeping its bytes in the top-left part.
  if (layer) Mask_CreateLayerStorage(MaskState.created, width, height);
  if (Hardware()) {
    Graphics_Platform_ResetRenderTargets();
    Graphics_Platform_SetDrawTarget(target, graph, old, oldSurface);
  } else {
    // The software draw calls read this pointer for every draw, so switching it is all they need
    // to reach the new image.
    Graphics_SoftTarget = graph != nullptr ? &graph->soft : &Graphics_SoftScreen;
  }
  // Must follow the store of the target, since the clip call takes its limits from slot 0. It also
  // replaces the caller's requested area with the whole target.
  SetDrawClipArea(0, 0, width, height);
  Graphics_Camera_SetDefaultForTarget();
  if (layer) SetMaskEnabled(maskWasOn);
  Graphics_Platform_DrawTargetChanged();
  return 0;
}

int GetDrawTarget() { return DrawSettings.DrawTarget[0]; }

int SetShaderRenderTarget(int index, int graph, int surface, int mipLevel) {
  if (index < 0 || index >= GraphSystem.RenderTargetCount) return -1;
  // The plain case for slot 0 is a full target change with new clip area and camera, and works in
  // software too. Every other combination needs a hardware back end.
  if (index == 0 && surface == 0 && mipLevel == 0) return SetDrawTarget(graph);
  if (!Hardware()) return -1;
  // A target the back end refuses leaves the slot as it was, and the target's size with it: the
  // draws that follow still go to the old target.
  const int32_t was[3] = {DrawSettings.DrawTarget[index], DrawSettings.DrawTargetSurface[index],
                          DrawSettings.DrawTargetMipLevel[index]};
  const int32_t wasWidth = DrawSettings.DrawTargetWidth, wasHeight = DrawSettings.DrawTargetHeight;
  DrawSettings.DrawTarget[index] = graph;
  DrawSettings.DrawTargetSurface[index] = surface;
  DrawSettings.DrawTargetMipLevel[index] = mipLevel;
  if (index == 0) {
    int width, height;
    // The recorded size follows slot 0 at its mip level; if the size cannot be found, the old one
    // stays and the back end decides whether to accept the target.
    if (TargetSize(graph, mipLevel, &width, &height) == 0) {
      DrawSettings.DrawTargetWidth = width;
      DrawSettings.DrawTargetHeight = height;
    }
  }
  Graphics_Platform_ResetRenderTargets();
  if (Graphics_Platform_SetRenderTarget(index, graph, surface, mipLevel, was[0], was[1]) < 0) {
    DrawSettings.DrawTarget[index] = was[0];
    DrawSettings.DrawTargetSurface[index] = was[1];
    DrawSettings.DrawTargetMipLevel[index] = was[2];
    DrawSettings.DrawTargetWidth = wasWidth;
    DrawSettings.DrawTargetHeight = wasHeight;
    return -1;
  }
  // Only slot 0 governs the camera; the further slots receive extra output from the same view.
  if (index == 0) Graphics_Camera_SetDefaultForShaderTarget();
  return 0;
}

int FlushPendingDraws() {
  Graphics_Platform_FlushVertices(0);
  return 0;
}

int Graphics_DrawSetting_Reset() {
  // The model setting is carried over the clear, which otherwise returns the whole record to zero.
  const int32_t model = DrawSettings.ModelSetting;
  const RECT requested = DrawSettings.RequestedClipArea;
  DrawSettings = DRAWSETTINGS{};
  DrawSettings.ModelSetting = model;
  DrawSettings.RequestedClipArea = requested;
  Graphics_Camera_Reset();
  UserShaders = USER_SHADER_STATE{};
  ShadowMapSlots = SHADOWMAP_SLOTS{};
  for (int i = 0; i < kSamplerStages; ++i) {
    DrawSettings.AddressU[i] = DrawSettings.AddressV[i] = DrawSettings.AddressW[i] = 3;
  }
  // Both use -1 for no graph. Left at zero, the depth setting would read as handle 0, and
  // SetDepthBufferGraph(-1) would not be recognized as a repeat.
  DrawSettings.BlendImageGraph = -1;
  DrawSettings.DepthBufferGraph = -1;
  Graphics_SoftBlend = nullptr;
  DrawSettings_Changed = 1;
  DrawSettings.DrawZ = 0.2f;
  DrawSettings.ZFunc2D = DrawSettings.ZFunc3D = 4;
  GraphCreate.AlphaTest = 1;
  BaseImage_SetUseTransColor(1);
  DrawSettings.MaxAnisotropy = 1;
  DrawSettings.FillMode = 3;
  DrawSettings.AlphaTestMode = -1;
  MemImg_SetBlendMode(0, 0);
  DrawSettings.DrawBright = 0xFFFFFF;
  PushBrightness();
  FlushPendingDraws();
  DrawSettings.FogMode = 3;
  DrawSettings.FogColor = -1;
  DrawSettings.FogStart = 0.0f;
  DrawSettings.FogEnd = 1500.0f;
  // The fog values were written straight into the record, so the back end has to be told
  // separately.
  if (Hardware()) {
    Graphics_Platform_SetFogMode(3);
    Graphics_Platform_SetFogColor(-1);
    Graphics_Platform_SetFogRange(0.0f, 1500.0f);
  }
  GraphCreate.ColorBits = 0;
  MaskState.enabled = 1;
  MaskState.active = 0;
  // Naming the back screen before the change below keeps that change from presenting, which it
  // does when slot 0 holds the front screen code.
  DrawSettings.DrawTarget[0] = kDrawTargetBackScreen;
  for (int i = 1; i < kRenderTargetSlots; ++i) DrawSettings.DrawTarget[i] = -1;
  DrawSettings.DrawTargetWidth = Screen.width;
  DrawSettings.DrawTargetHeight = Screen.height;
  // The scale is in place before the target's default camera is built from it.
  DrawSettings.ViewportScale = 1.0f;
  // Before initialization this call is refused, and the clip call after it still works from the
  // slot and size stored just above.
  Graphics_DrawSetting_ChangeTarget(kDrawTargetFrontScreen);
  SetDrawClipArea(0, 0, DrawSettings.DrawTargetWidth, DrawSettings.DrawTargetHeight);
  Graphics_Light_Reset();
  DrawSettings_Changed = 1;
  return 0;
}

// Copies values only and changes no live state. Brightness, fog and alpha test are not saved here,
// so they keep their current values across a save and restore.
int Graphics_DrawSetting_SaveState(DRAWSTATE_SNAPSHOT* s) {
  *s = DRAWSTATE_SNAPSHOT{};
  // Before initialization no back end is active yet, so the request stands in for it: hardware
  // counts as chosen unless it was declined.
  s->hardware = GraphSystem.Initialized ? GraphSystem.HardwareActive
                                        : (GraphSystem.NoHardwareRequest ? 0 : 1);
  s->background[0] = Graphics_BackgroundColor.r;
  s->background[1] = Graphics_BackgroundColor.g;
  s->background[2] = Graphics_BackgroundColor.b;
  s->background[3] = Graphics_BackgroundColor.a;
  s->blendMode = DrawSettings.BlendMode;
  s->blendParam = DrawSettings.BlendParam;
  s->samplingMode = DrawSettings.SamplingMode;
  s->waitVSync = Graphics_NoVSyncWait ? 0 : 1;
  s->drawTarget = DrawSettings.DrawTarget[0];
  s->view = Camera.view;
  s->projection = Camera.projection;
  s->cameraViewport = Camera.cameraViewport;
  s->world = Camera.world;
  s->projectionType = Camera.projectionType;
  s->fov = Camera.fov;
  s->orthoSize = Camera.orthoSize;
  s->nearZ = Camera.nearZ;
  s->farZ = Camera.farZ;
  s->aspect = Camera.aspect;
  s->explicitProjection = Camera.explicitProjection;
  s->clipArea = DrawSettings.ClipArea;
  std::memcpy(s->addressU, DrawSettings.AddressU, sizeof(s->addressU));
  std::memcpy(s->addressV, DrawSettings.AddressV, sizeof(s->addressV));
  std::memcpy(s->addressW, DrawSettings.AddressW, sizeof(s->addressW));
  s->maxAnisotropy = DrawSettings.MaxAnisotropy;
  s->cullMode = DrawSettings.CullMode;
  return 0;
}

// Goes through the public setters where possible, so unchanged values cost nothing and changed
// ones reach the renderer. The target comes first because changing it overwrites the clip area and
// camera.
int Graphics_DrawSetting_RestoreState(const DRAWSTATE_SNAPSHOT* s) {
  Graphics_BackgroundColor = {1, s->background[0], s->background[1], s->background[2],
                              s->background[3]};
  SetBlendMode(s->blendMode, s->blendParam);
  SetDrawFilterMode(s->samplingMode);
  // The vertical sync choice and, below, the hardware choice are taken back only before
  // initialization; afterwards the running settings stand.
  if (!GraphSystem.Initialized) Graphics_NoVSyncWait = s->waitVSync ? 0 : 1;
  SetDrawTarget(s->drawTarget);
  if (!GraphSystem.Initialized) GraphSystem.NoHardwareRequest = s->hardware ? 0 : 1;
  SetDrawClipArea(s->clipArea.left, s->clipArea.top, s->clipArea.right, s->clipArea.bottom);
  // The target change gave the target its default camera; the saved one goes back over it.
  SetWorldMatrixD(s->world);
  SetViewMatrixD(s->view);
  Camera.projectionType = s->projectionType;
  // The projection type selects which one value is restored: field of view for 0, orthographic
  // size for 1, the explicit matrix for 2. The other two keep what the camera holds.
  if (s->projectionType == 0) Camera.fov = s->fov;
  if (s->projectionType == 1) Camera.orthoSize = s->orthoSize;
  if (s->projectionType == 2) Camera.explicitProjection = s->explicitProjection;
  Graphics_Camera_ApplyProjectionSettings();
  Camera.nearZ = s->nearZ;
  Camera.farZ = s->farZ;
  Graphics_Camera_ApplyProjectionSettings();
  Camera.aspect = s->aspect;
  Graphics_Camera_ApplyProjectionSettings();
  SetCameraViewportMatrixD(s->cameraViewport);
  for (int i = 0; i < kSamplerStages; ++i) SetTextureAddressModes(s->addressU[i], s->addressV[i], i);
  // Cull mode is written directly, so the comparison and the raised flag that a setter would
  // supply are done by hand.
  if (DrawSettings.CullMode != s->cullMode) {
    DrawSettings.CullMode = s->cullMode;
    DrawSettings_Changed = 1;
  }
  if (DrawSettings.MaxAnisotropy != s->maxAnisotropy) {
    DrawSettings.MaxAnisotropy = s->maxAnisotropy;
    DrawSettings_Changed = 1;
    if (Hardware()) Graphics_Platform_SetMaxAnisotropy(s->maxAnisotropy);
  }
  return 0;
}

// Expects blend mode 3 to be current, as Graphics_Draw_RunLegs checks. The parameter is read first
// because the fill leaves it at 255: from 3 and 128, the fill runs at 3 and 255, and the draw then
// runs at 5 and 128.
int Graphics_Draw_SubtractEmulationBegin(const RECT* box) {
  const int param = DrawSettings.BlendParam;
  SubtractFill(box);
  SetBlendMode(5, param);
  return 0;
}

// Closes the bracket with a second fill, which must cover the same box as the first. The parameter
// is again saved around it, so the blend ends at mode 3 with the 128 of the example.
int Graphics_Draw_SubtractEmulationEnd(const RECT* box) {
  const int param = DrawSettings.BlendParam;
  SubtractFill(box);
  SetBlendMode(3, param);
  return 0;
}

// Stored inverted, like the two settings below, so that a zeroed creation record means the feature
// is in use.
int SetUseAlphaFile(int flag) {
  GraphCreate.NoAlphaFile = flag ? 0 : 1;
  return 0;
}

int SetUsePaletteGraph(int flag) {
  GraphCreate.NoPaletteGraph = flag ? 0 : 1;
  return 0;
}

int SetUseTransColor(int flag) {
  GraphCreate.NoTransColor = flag ? 0 : 1;
  return 0;
}

// An unset depth of 0 is reported as 16, so the transparent colour calls do not take it for an
// 8-bit screen.
int GetScreenColorBits() { return Screen.colorBits != 0 ? Screen.colorBits : 16; }

// Counts 16-bit units up to the terminator, not characters: one outside the basic plane is a
// surrogate pair and counts as 2. A null pointer gives 0.
int Utf16Str_Length(const char16_t* text) {
  int n = 0;
  if (text != nullptr)
    while (text[n] != 0) ++n;
  return n;
}

}  // namespace ZeRad
