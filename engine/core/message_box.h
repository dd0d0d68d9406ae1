// The engine's message boxes: no owner window, texts in UTF-8 (already looked up in the
// message catalog by the caller). Every box also appends its caption and text to the error log,
// whether it shows as the system's box, in a window of the player's own, or only on standard
// error (headless).
#pragma once

#include <string_view>

// `type` takes the system's MB_ button flags; the answer is the system's ID of the button.
int ShowMessageBox(std::string_view text, std::string_view caption, unsigned type);

// The button sets the engine uses.
inline constexpr unsigned kMessageBoxOk = 0x0;
inline constexpr unsigned kMessageBoxOkCancel = 0x1;
