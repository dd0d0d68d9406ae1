// Drawing a 40-character Japanese line from the warm glyph cache onto the software back screen,
// beside SDL_ttf rendering the same line in the same face (IPA Gothic) at the same pixel size
// from its own warm cache. Two pairs: the 1-bit type against SDL_ttf's solid rendering, and the
// grey-level antialiased type against its blended rendering. Each benchmark alternates the two
// and reports ours_over_ref, our time divided by SDL_ttf's (the goal is at most 0.5).
#include <SDL_ttf.h>
#include <benchmark/benchmark.h>

#include "bench/compare.h"
#include "library/core/char_code.h"
#include "library/font/font.h"
#include "library/font/font_record.h"
#include "library/graphics/draw_state.h"
#include "library/graphics/graphics_system.h"
#include "library/graphics/screen_mode.h"
#include "library/image/color_pack.h"
#include "library/system/library_init.h"

namespace {

using namespace ZeRad;

constexpr const char* kFace = "/usr/share/fonts/opentype/ipafont-gothic/ipag.ttf";
constexpr const char* kLine = "吾輩は猫である。名前はまだ無い。どこで生れたかとんと見当がつかぬ。何でも薄暗いじ";

void Run(benchmark::State& state, int type, bool blended) {
  RegisterGraphicsAreaHooks();
  SetNarrowCharCode(CHARCODE_UTF8);
  SetUseHardwareRendering(0);
  SetWaitForVSync(0);
  if (SetScreenMode(640, 480, 32, 60) != 0 || Graphics_Start() != 0) {
    state.SkipWithError("graphics did not start");
    return;
  }
  SetDrawTarget(-2);
  // Thickness 4 (normal weight) so that neither side emboldens.
  const int font = CreateFontToHandle("IPAGothic", 16, 4, type, -1, -1, 0, -1);
  const int ppem = font != -1 ? Font_Handle_GetRecord(font)->metrics.height - 1 : 0;
  TTF_Init();
  TTF_Font* ttf = TTF_OpenFont(kFace, 17);
  if (font == -1 || ttf == nullptr) {
    state.SkipWithError("font not available");
    Graphics_End();
    return;
  }
  const unsigned white = PackScreenColor(255, 255, 255);
  const SDL_Color colour{255, 255, 255, 255};
  auto ours = [&] { DrawStringWithFont(8, 100, kLine, white, font, 0, 0); };
  auto ref = [&] {
    SDL_Surface* s = blended ? TTF_RenderUTF8_Blended(ttf, kLine, colour) : TTF_RenderUTF8_Solid(ttf, kLine, colour);
    SDL_FreeSurface(s);
  };
  ours();  // warm both caches
  ref();
  bench::Compare(state, ours, ref, {.oursOverRef = true});
  state.counters["line_px"] = GetStringWidthWithFont(kLine, -1, font, 0);
  state.counters["cell_px"] = ppem;
  TTF_CloseFont(ttf);
  TTF_Quit();
  Graphics_End();
}

void BM_NormalVsSolid(benchmark::State& state) { Run(state, DX_FONTTYPE_NORMAL, false); }
void BM_AntialiasedVsBlended(benchmark::State& state) { Run(state, DX_FONTTYPE_ANTIALIASING, true); }

BENCHMARK(BM_NormalVsSolid);
BENCHMARK(BM_AntialiasedVsBlended);

}  // namespace
