// The text renderer's walk over fuzzed text: layout and draw passes, in message and choice
// mode, on the software renderer. Blocks with any length byte, characters cut at the end, ruby
// without its comma or bracket and image names of any form must never read past the text.
// Image names resolve below a folder that does not exist, so no outside file is read. The text
// is drawn as in a running game: the boxes the renderer raises (an image that is not found, a
// glyph it cannot draw) show and wait for a scripted player (fuzz/waiting_boxes.h).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/core/game_runtime.h"
#include "engine/core/globals.h"
#include "engine/text/font_table.h"
#include "engine/text/graph_list.h"
#include "engine/text/text_renderer.h"
#include "fuzz/engine_start.h"
#include "fuzz/waiting_boxes.h"
#include "library/core/char_code.h"
#include "library/graphics/screen_mode.h"

namespace {

bool Start() {
  ZeRad::SetNarrowCharCode(ZeRad::CHARCODE_UTF8);
  ZeRad::SetUseHardwareRendering(0);
  if (ZeRad::SetScreenMode(320, 240, 32, 60) != 0) return false;
  // The glyphs are drawn with the system's fonts: without a font the renderer boxes each glyph
  // in place of drawing it.
  if (!waiting_boxes::StartBoxesThatWait(waiting_boxes::Fonts::System)) return false;
  g_GameRuntime.sceneNumber = 1;
  DataFolderPath = "/nonexistent-plavo-fuzz/";
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool started = Start();
  if (!started) std::abort();
  if (size > 2048) return 0;
  const waiting_boxes::InputInScratchFolder scratch;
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
