// The on-screen log's text: each line drawn in runs of one colour pair with the overlay's own
// edged font, one font height below the line before.
#include <vector>

#include "library/core/log.h"
#include "library/font/font.h"
#include "library/font/font_record.h"

namespace ZeRad {

int ScreenLog_Draw() {
  int* font = ScreenLog_FontHandleSlot();
  const int size = ScreenLog_GetFontSize();
  if (*font == -1 || IsFontHandleValid(*font) == 0) {
    *font = CreateFontToHandle(nullptr, size, -1, DX_FONTTYPE_EDGE, -1, 1, 0, -1);
    if (*font == -1) return -1;
  }
  for (int line = 0; line < ScreenLog_GetLineCount(); ++line) {
    const uint32_t (*colours)[2] = nullptr;
    const char16_t* text = ScreenLog_GetLine(line, &colours);
    int x = 0;
    for (int start = 0; text[start] != 0;) {
      int end = start + 1;
      while (text[end] != 0 && colours[end][0] == colours[start][0] && colours[end][1] == colours[start][1]) ++end;
      DrawStringWithFontWide(x, line * size, text + start, end - start, colours[start][0], *font, colours[start][1], 0);
      x += GetStringWidthWithFontWide(text + start, end - start, -1, *font, 0);
      start = end;
    }
  }
  return 0;
}

}  // namespace ZeRad
