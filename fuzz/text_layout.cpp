// The text renderer's walk over fuzzed text: layout and draw passes, in message and choice
// mode, on the software renderer. Blocks with any length byte, characters cut at the end, ruby
// without its comma or bracket and image names of any form must never read past the text.
// Image names resolve below a folder that does not exist, so no outside file is read.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/globals.h"
#include "engine/text/font_table.h"
#include "engine/text/graph_list.h"
#include "engine/text/text_renderer.h"
#include "fuzz/engine_start.h"
#include "library/core/char_code.h"
#include "library/graphics/draw_state.h"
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
  DataFolderPath = "/nonexistent-plavo-fuzz/";
  return true;
}

}  // namespace

// fontconfig keeps allocations for the whole process; they are not the renderer's.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool started = Start();
  if (!started || size > 2048) return 0;
  const std::string text(reinterpret_cast<const char*>(data), size);
  for (bool choice : {false, true}) {
    TextRenderer r;
    r.choiceMode = choice;
    r.sourceText = text;
    r.DrawRendererText(1.0, 1.0, false, 0.0);
    for (int frame = 0; frame < 3; ++frame) {
      r.AdvanceTextProgress();
      r.DrawRendererText(1.0, 1.0, true, 0.0);
    }
    r.instant = true;
    r.laidOutText.clear();
    r.DrawRendererText(1.5, 1.5, true, 0.3);
  }
  ReleaseAllGraphics();
  return 0;
}
