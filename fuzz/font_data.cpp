// Fuzz target: a font-data image read as a font on the software renderer, measured and drawn
// (plain, edged and scaled) and then deleted. Broken images must be refused and broken glyph
// records skipped without reading outside the image.
#include <cstddef>
#include <cstdint>

#include "library/core/char_code.h"
#include "library/core/handle_manager.h"
#include "library/font/font.h"
#include "library/font/font_record.h"
#include "library/graphics/draw_state.h"
#include "library/graphics/graph_handle.h"
#include "library/graphics/graphics_system.h"
#include "library/graphics/screen_mode.h"
#include "library/system/library_init.h"

namespace {

bool Start() {
  ZeRad::RegisterGraphicsAreaHooks();
  ZeRad::SetNarrowCharCode(ZeRad::CHARCODE_UTF8);
  ZeRad::SetUseHardwareRendering(0);
  ZeRad::SetWaitForVSync(0);
  if (ZeRad::SetScreenMode(320, 240, 32, 60) != 0 || ZeRad::Graphics_Start() != 0) return false;
  ZeRad::SetDrawTarget(-2);
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool started = Start();
  if (!started || size > (1u << 20)) return 0;
  ZeRad::FONT_CREATE_SETTINGS settings{};
  for (int edge : {0, 2}) {
    const int font = ZeRad::Font_Handle_CreateFromData(&settings, data, static_cast<int>(size), edge, -1, 0);
    if (font == -1) return 0;
    const char16_t text[] = u"AV 𠮟\n漢a";
    ZeRad::GetStringWidthWithFontWide(text, 0, -1, font, 0);
    ZeRad::DrawStringWithFontWide(4, 4, text, -1, 0xFFFFFF, font, 0xFF0000, 0);
    ZeRad::DrawStringWithFontWide(200, 4, text, -1, 0xFFFFFF, font, 0xFF0000, 1);
    ZeRad::DrawScaledStringWithFontWide(4, 100, 1.5, 2.0, text, -1, 0xFFFFFF, font, 0, 0);
    ZeRad::ReleaseHandle(font);
  }
  return 0;
}
