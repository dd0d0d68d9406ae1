// The text codes driven by fuzzed text: the scanner, the expander (outside a running scene, so
// its error boxes stay silent) and every converter of internal code blocks, which must never
// read past a block or a character cut short at the end of the text.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/interpreter/escape_code_expander.h"
#include "engine/text/escape_code_scanner.h"
#include "engine/core/text_codes.h"
#include "fuzz/engine_start.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 4096) return 0;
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
