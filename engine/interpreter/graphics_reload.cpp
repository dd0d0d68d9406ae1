// ReloadAllGraphics and CopySelectedTextToClipboard.
#include "engine/interpreter/graphics_reload.h"

#include "engine/core/clipboard_text.h"
#include "engine/core/game_runtime.h"
#include "engine/core/globals.h"
#include "engine/core/text_encoding.h"
#include "engine/picture/game_picture_list.h"
#include "engine/picture/picture_cache.h"

// Rebuilds the graphics, and puts the selected choice's text, or failing that a visible string
// picture's, on the clipboard when both settings are at least 1.
void ReloadAllGraphics() { RebuildAllGraphics(1); }

void CopySelectedTextToClipboard() {
  if (g_GameIni.selectedTextToClipboard < 1 || g_GameIni.clipboardUse < 1) return;
  std::string text;
  bool found = false;
  const int32_t cursor = g_GameRuntime.choiceCursor;
  // A cursor from 0 to 9 wins even if its text is empty; pictures are then not searched.
  if (cursor >= 0 && cursor <= 9) {
    text = g_GameRuntime.choiceTexts[static_cast<size_t>(cursor)];
    found = true;
  } else {
    auto& pictures = g_PictureList.pictures;
    // Walked from the back, so the last matching picture in the list wins.
    for (auto it = pictures.rbegin(); it != pictures.rend(); ++it) {
      if (it->GetPictureInfoValue(8) >= 1 && it->isString != 0 && it->drawnOpacity >= 1) {
        text = it->textRenderer.sourceText;
        found = true;
        break;
      }
    }
  }
  // With no source found, the clipboard is left untouched.
  if (!found) return;
  PutTextOnClipboard(StripTextCodes(StripTextCodes(text)));
}
