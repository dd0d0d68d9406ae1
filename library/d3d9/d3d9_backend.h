// The Direct3D 9 back end's operation table for the graphics front end.
#pragma once

#include "library/graphics/graphics_backend.h"

namespace ZeRad {

// Fills the table with the Direct3D 9 operations (registered at library start-up).
void Graphics_D3D9_FillBackend(GRAPHICS_BACKEND* table);

}  // namespace ZeRad
