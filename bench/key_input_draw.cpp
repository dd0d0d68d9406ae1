// Drawing a key-input field of 5,000 characters whose cursor stands at its end, on the software
// back screen, beside drawing the lines the field shows as plain strings of the default font.
// Two benchmarks: the field redrawn where it already stands (a frame while the player types),
// and the field scrolled from its first character to the cursor before it draws (a frame after
// its text was set or its cursor jumped to the end). Each alternates the two and reports
// ours_over_ref, the field's time over the plain lines'. The scroll costs a small multiple of a
// redraw: laying the whole text out again for every character the start moved (time quadratic in
// the field's length) put its ratio in the thousands, some forty times what it is now.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bench/compare.h"
#include "library/core/char_code.h"
#include "library/font/font.h"
#include "library/font/input_char.h"
#include "library/font/key_input.h"
#include "library/graphics/draw_state.h"
#include "library/graphics/graphics_system.h"
#include "library/graphics/screen_mode.h"
#include "library/image/color_pack.h"
#include "library/system/library_init.h"

namespace {

using namespace ZeRad;

constexpr int kFieldLength = 5000;
constexpr int kAreaWidth = 320;
constexpr int kAreaHeight = 120;
constexpr int kFontSize = 16;

void Run(benchmark::State& state, bool scroll) {
  RegisterGraphicsAreaHooks();
  SetNarrowCharCode(CHARCODE_UTF8);
  SetUseHardwareRendering(0);
  SetWaitForVSync(0);
  if (SetScreenMode(640, 480, 32, 60) != 0 || Graphics_Start() != 0) {
    state.SkipWithError("graphics did not start");
    return;
  }
  SetDrawTarget(-2);
  InputChar_Initialize();
  SetDefaultFontSize(kFontSize);
  const int handle = MakeKeyInputHandle(kFieldLength, 0, 0, 0, 0, 1);
  const std::string text(kFieldLength, 'a');
  const int charWidth = GetStringWidthWithFontWide(u"a", 1, 1, -2, 0);
  if (handle == -1 || SetKeyInputText(text.c_str(), handle) != 0 || charWidth <= 0) {
    state.SkipWithError("key input not available");
    Graphics_End();
    return;
  }
  SetActiveKeyInputHandle(handle);
  SetDrawClipArea(0, 0, kAreaWidth, kAreaHeight);
  // The lines the field shows: as many characters as fit across, as many lines as fit down.
  const int lineHeight = kFontSize + kFontSize / 10 * 3;
  const std::string line(static_cast<size_t>(kAreaWidth / charWidth), 'a');
  const int lines = kAreaHeight / lineHeight;
  const unsigned white = PackScreenColor(255, 255, 255);
  auto ours = [&] {
    if (scroll) KeyInput_GetRecord(handle)->drawStart = 0;
    DrawKeyInputText(0, 0, handle, 1);
  };
  auto ref = [&] {
    for (int i = 0; i < lines; ++i) DrawStringDefaultFont(0, i * lineHeight, line.c_str(), white, 0);
  };
  ours();  // warm the glyph cache and settle the field's start
  ref();
  bench::Compare(state, ours, ref, {.oursOverRef = true});
  state.counters["draw_start"] = KeyInput_GetRecord(handle)->drawStart;
  SetDrawClipArea(0, 0, 640, 480);
  KeyInput_DeleteAll();
  Graphics_End();
}

void BM_LongFieldRedrawVsShownLines(benchmark::State& state) { Run(state, false); }
void BM_LongFieldScrollVsShownLines(benchmark::State& state) { Run(state, true); }

BENCHMARK(BM_LongFieldRedrawVsShownLines);
BENCHMARK(BM_LongFieldScrollVsShownLines);

}  // namespace
