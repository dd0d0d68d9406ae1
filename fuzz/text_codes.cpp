// The text codes driven by fuzzed text: the scanner, the expander and every converter of
// internal code blocks, which must never read past a block or a character cut short at the
// end of the text. The expander runs as in a message of a running game in test play, so the
// boxes it raises (a code without its close, values out of range, variables and database
// cells that do not exist) show and wait for a scripted player (fuzz/waiting_boxes.h).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/core/game_runtime.h"
#include "engine/core/globals.h"
#include "engine/interpreter/escape_code_expander.h"
#include "engine/text/escape_code_scanner.h"
#include "engine/core/text_codes.h"
#include "fuzz/engine_start.h"
#include "fuzz/waiting_boxes.h"

namespace {

bool Start() {
  if (!waiting_boxes::StartBoxesThatWait()) return false;
  g_GameRuntime.sceneNumber = 1;
  TestPlayFlag = 1;
  // The system string of the clipboard reads the game's own text, not the machine's clipboard.
  g_GameIni.clipboardUse = 0;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool started = Start();
  if (!started) std::abort();
  if (size > 4096) return 0;
  const waiting_boxes::InputInScratchFolder scratch;
  // An exact-size copy, so that any read past the end is seen by the address sanitizer.
  const std::vector<char> bytes(data, data + size);
  const std::string text(bytes.begin(), bytes.end());
  std::vector<int32_t> ids, positions;
  EscapeCodeScanner(std::string_view(bytes.data(), bytes.size()), ids, positions, false);
  EscapeCodeScanner(std::string_view(bytes.data(), bytes.size()), ids, positions, true);
  GetTextDisplayWidth(std::string_view(bytes.data(), bytes.size()));
  const std::string expanded = EscapeCodeExpander(-1, -1, 0, false, false, nullptr, nullptr, true, text);
  EscapeCodeExpander(-1, -1, 0, true, false, nullptr, nullptr, false, text);
  ConvertCodesToEscapesOneLine(UpgradeOldTextCodes(text));
  ConvertCodesToEscapes(expanded);
  DecodeBackslashBlocks(text);
  return 0;
}
