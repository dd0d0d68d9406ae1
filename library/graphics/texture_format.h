// Texture pixel formats: the fixed table of 49 COLORFORMATs that graphs' textures take, and the
// rule that picks a table entry for a graph's format description.
#pragma once

#include "library/graphics/graph_handle.h"
#include "library/image/color_format.h"

namespace ZeRad {

inline constexpr int kTextureFormatCount = 49;

// The table entry, or null for an index outside 0..48.
const COLORFORMAT* Graphics_GetTextureColorFormat(int index);
int Graphics_GetTextureColorFormatIndex(const GRAPHFORMAT_DESC* desc);
const COLORFORMAT* Graphics_GetTextureColorFormatFor(int alpha, int alphaTest, int bits32,
                                                     int drawable);

}  // namespace ZeRad
