// The Direct3D 11 back end's operation table for the graphics front end.
#pragma once

#include "library/graphics/graphics_backend.h"

namespace ZeRad {

// Fills the table with the Direct3D 11 operations (registered at library start-up).
void Graphics_D3D11_FillBackend(GRAPHICS_BACKEND* table);

}  // namespace ZeRad
