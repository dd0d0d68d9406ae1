// The Uniscribe stand-in (see usp10.h): shaping goes through GetCharacterPlacementW, which
// already joins a character with its variation selector.
#include "platform/win32/usp10.h"

#include <vector>

#include "platform/win32/gdi32_font.h"

namespace {
constexpr HRESULT kInvalidArg = static_cast<HRESULT>(0x80070057);
}

HRESULT ScriptItemize(const WCHAR* text, int count, int maxItems, const SCRIPT_CONTROL*, const SCRIPT_STATE*,
                      SCRIPT_ITEM* items, int* itemCount) {
  if (text == nullptr || count <= 0 || items == nullptr || maxItems < 2) return kInvalidArg;
  items[0] = SCRIPT_ITEM{0, {}};
  // The closing entry holds the text's length, so an item's length is the next iCharPos minus its
  // own: 5 characters give 0 and 5. The count reported below leaves this entry out.
  items[1] = SCRIPT_ITEM{count, {}};
  if (itemCount != nullptr) *itemCount = 1;
  return 0;
}

HRESULT ScriptShape(HDC dc, SCRIPT_CACHE*, const WCHAR* text, int count, int maxGlyphs, SCRIPT_ANALYSIS*,
                    WORD* glyphs, WORD* clusters, SCRIPT_VISATTR* attributes, int* glyphCount) {
  if (text == nullptr || count <= 0 || glyphs == nullptr || glyphCount == nullptr || maxGlyphs <= 0)
    return kInvalidArg;
  // Sized by characters, not by maxGlyphs, so the caller's smaller limit is checked only after
  // shaping.
  std::vector<WCHAR> shaped(static_cast<size_t>(count));
  GCP_RESULTSW results{};
  results.lStructSize = sizeof results;
  results.lpGlyphs = shaped.data();
  // Goes in as the buffer's capacity and comes back as the number of glyphs produced.
  results.nGlyphs = static_cast<UINT>(count);
  if (GetCharacterPlacementW(dc, text, count, 0, &results, GCP_GLYPHSHAPE) == 0) return kInvalidArg;
  // Checked before any output is written: 3 glyphs with maxGlyphs 2 leave the caller's arrays and
  // glyphCount untouched.
  if (static_cast<int>(results.nGlyphs) > maxGlyphs) return E_OUTOFMEMORY_USP;
  for (UINT i = 0; i < results.nGlyphs; ++i) {
    glyphs[i] = shaped[i];
    if (attributes != nullptr) attributes[i] = SCRIPT_VISATTR{0};
  }
  // Indexed by character, not by glyph, so the array needs count entries even when fewer glyphs
  // come out.
  if (clusters != nullptr)
    for (int i = 0; i < count; ++i) clusters[i] = 0;
  *glyphCount = static_cast<int>(results.nGlyphs);
  return 0;
}
