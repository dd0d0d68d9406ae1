// Decoding of the base64 texts in which the library embeds packed byte blocks (shader
// packages, the fallback font bitmap): a six-character length prefix, then the bytes.
#pragma once

#include <cstdint>

namespace ZeRad {

// Decodes `text` into `output` and returns the decoded length. With a null output only the
// length is returned. `output` may be the text's own storage: decoding in place is safe.
// Characters outside the alphabet read as 0; the text must hold what the length calls for.
uint32_t Base64_Decode(const char* text, void* output);

}  // namespace ZeRad
