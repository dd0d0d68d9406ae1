// What graphics calls in the areas that stand on it: the fonts (their glyph caches are graphs,
// so they end before the graphs and are rebuilt after a device reset), the models (their vertex
// buffers and shaders hang on the device, and their queued geometry goes out with the 2D
// vertices) and the filters (a movie's Y and UV graphs and a shadow map's blur go through them).
// The library's start-up fills the table once (RegisterGraphicsAreaHooks); graphics started
// alone without it calls none of them.
#pragma once

namespace ZeRad {

// The default font as a screen-mode change keeps it: graphics ends the fonts with it and starts
// them again, and the font made then must be the one the game had.
struct DEFAULT_FONT_STATE {
  char16_t faceName[256];
  int size, thickness, type, charSet, edgeSize, italic;
  int spacing;
};

struct GRAPHICS_AREA_HOOKS {
  // Fonts.
  int (*startFonts)() = nullptr;
  int (*endFonts)() = nullptr;
  int (*rebuildFonts)() = nullptr;
  // The default font's settings and spacing: read while it exists (-1 when there is none), and
  // given back as the settings the next font start-up keeps.
  int (*getDefaultFontState)(DEFAULT_FONT_STATE* out) = nullptr;
  int (*setDefaultFontState)(const DEFAULT_FONT_STATE* state) = nullptr;
  // The on-screen log's lines over the frame, drawn with a font of its own.
  int (*drawScreenLog)() = nullptr;

  // Models.
  int (*deleteModelHandles)() = nullptr;
  int (*deleteModelBases)() = nullptr;
  int (*deleteLive2DModelHandles)() = nullptr;
  int (*flushModelDraws)() = nullptr;
  // The models' vertex buffers on a new device, and their release before a device goes.
  int (*makeModelVertexBuffers)(int async) = nullptr;
  int (*releaseModelVertexBuffers)() = nullptr;
  // The Direct3D 11 model shaders: their objects go with the device, their unpacked package
  // with the back end.
  int (*releaseD3D11ModelShaders)() = nullptr;
  int (*freeD3D11ModelShaderPackage)() = nullptr;

  // Filters.
  // A movie's Y and UV graphs into `graph`; with `rightHalfAlpha` the frame (width x height)
  // carries its alpha in the right half. 0 when converted.
  int (*convertYuvPlanes)(int yGraph, int uvGraph, int graph, int rightHalfAlpha, int width, int height) = nullptr;
  int (*blurShadowMap)(int shadowMap, int width, int strength) = nullptr;
};

void Graphics_SetAreaHooks(const GRAPHICS_AREA_HOOKS& hooks);
const GRAPHICS_AREA_HOOKS& Graphics_AreaHooks();

// Runs an entry of the table (Graphics_RunAreaHook(&GRAPHICS_AREA_HOOKS::endFonts)): its answer,
// or 0 when the entry is empty.
template <typename Hook, typename... Args>
int Graphics_RunAreaHook(Hook GRAPHICS_AREA_HOOKS::*entry, Args... args) {
  const auto hook = Graphics_AreaHooks().*entry;
  return hook != nullptr ? hook(args...) : 0;
}

}  // namespace ZeRad
