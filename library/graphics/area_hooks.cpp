// The hooks of the areas above graphics, as the library's start-up sets them.
#include "library/graphics/area_hooks.h"

namespace ZeRad {

namespace {

GRAPHICS_AREA_HOOKS g_hooks;

}  // namespace

void Graphics_SetAreaHooks(const GRAPHICS_AREA_HOOKS& hooks) { g_hooks = hooks; }

const GRAPHICS_AREA_HOOKS& Graphics_AreaHooks() { return g_hooks; }

}  // namespace ZeRad
