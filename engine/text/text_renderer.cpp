// The renderer's record, its progress arithmetic and its one walk over the text. Every pass
// walks the text again from byte 0: a layout pass (draw false) places everything and records
// the line metrics; a draw pass places the same way and draws what the progress has revealed.
// The walk makes no heap allocation of its own: glyphs are copied into a small buffer, fonts
// come from the font table's cache, and only inline images make and delete a sub-graph.
#include "engine/text/text_renderer.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "engine/core/database.h"
#include "engine/core/database_access.h"
#include "engine/core/game_runtime.h"
#include "engine/core/game_screen_state.h"
#include "engine/core/game_settings.h"
#include "engine/core/globals.h"
#include "engine/core/localized_text.h"
#include "engine/core/message_format.h"
#include "engine/core/error_box.h"
#include "engine/text/escape_code_scanner.h"
#include "engine/text/font_table.h"
#include "engine/text/graph_list.h"
#include "engine/core/text_codes.h"
#include "library/font/font.h"
#include "library/graphics/draw_graph.h"
#include "library/graphics/draw_state.h"
#include "library/graphics/graph_handle.h"
#include "library/graphics/graphics_system.h"
#include "library/image/color_pack.h"

namespace {

// Turns a message with embedded code blocks into placed and gradually revealed glyphs, ruby, icons
// and images. DrawRendererText sets up a Pass and walks the text, sending blocks to ApplyCode,
// line feeds to LineBreak and glyphs to PlaceGlyph, which move the shared penX and penY. Alignment
// in a draw pass relies on line widths that only a layout pass records, so measuring has to come
// first. The reveal compares bytePos with progress plus skippedBytes, and AdvanceTextProgress
// moves progress between passes. Wait and pause positions outlive a pass, so a code already met
// does not stop the text again.
constexpr double kInstantProgress = 1000000.0;
constexpr double kMaxProgress = 50000000.0;
constexpr int kWaitFrames = 16;
constexpr int kColorType = 12;
constexpr int kRubyColor = 13;



int SettingByteOrDefault(int index, int fallback) {
  const auto& bytes = g_GameSettings.settingBytes;
  return index >= 0 && static_cast<size_t>(index) < bytes.size() ? bytes[static_cast<size_t>(index)] : fallback;
}

// At least 1, because the scale is used as a divisor for font limits and screen sizes.
int ScreenScale() { return std::max(1, WindowScale); }

// Reads 0 outside the list, so a line without recorded metrics counts as having no width or
// height.
int ListEntry(const std::vector<int32_t>& v, int index) {
  return index >= 0 && static_cast<size_t>(index) < v.size() ? v[static_cast<size_t>(index)] : 0;
}

// Only ever lengthens the list, filling with 0; entries already recorded are kept.
void Grow(std::vector<int32_t>& v, int size) {
  if (size > 0 && v.size() < static_cast<size_t>(size)) v.resize(static_cast<size_t>(size), 0);
}

}  // namespace

// The state of one pass; only the renderer's fields survive between passes.
struct TextRenderer::Pass {
  bool draw = false;
  double angle = 0.0;
  double sx = 1.0, sy = 1.0;
  int variant = 1;
  int letterSpacing = 0;
  bool hasLineSpacing = false;
  int lineSpacing = 0;
  int lineStartX = 0;
  // 0 left, 1 centre, 2 right; AlignmentOffset multiplies by it directly.
  int alignment = 0;
  bool instantDisplay = false;
  int shadowOffset = 0;
  int iconPercent = 100;
  int lineHeight = 0;
  int placedCount = 0;
  // Extra drawing scale: 2 once glyphPercent reaches 200, with unit and u halved to make up for
  // it.
  int k = 1;
  // Factor for vertical offsets inside a line, applied as u / 2. It can differ from the renderer's
  // unit, which sizes fonts and advances, when textDrawInts[0] is set.
  int u = 2;
  int dataVersion = 0;
  int tileSize = 32;
  int narrowing = 0;
  int thickness = 5;
  int screenW = 640, screenH = 480;
  int scale = 1;
  // Count of the objects placed for the old data's first-line rule.
  void Count(TextRenderer& r, bool record) {
    // LineBreak reads this count to tell whether anything stands before the first break.
    ++placedCount;
    if (record && !draw) r.RecordLineMetrics(lineHeight);
  }
};

TextRenderer::TextRenderer() {
  ZeRad::SetDefaultFontType(34);
  ZeRad::SetDefaultFontThickness(5);
}

// An index outside the palette gives black. Edge and shadow start each pass at -1, so they are
// black until a code picks a colour.
uint32_t TextRenderer::GetRendererColor(int index) const {
  if (index >= 0 && static_cast<size_t>(index) < colors.size()) return colors[static_cast<size_t>(index)];
  return ZeRad::PackScreenColor(0, 0, 0);
}

int GetMessageFontThickness() { return ScreenSystemValue(125); }

// Limits a size in points so that the font built from it, multiplied by the screen scale, does not
// pass 128. At scale 2 a size of 100 becomes 64; at scale 1 it stays 100.
int ClampFontSize(int size) {
  // The platform is of the NT family, so the old family's size mapping never applies.
  const int version = CurrentDataVersion();
  const int scale = ScreenScale();
  if (scale == 1) {
    if (version < 220) size = std::min(size, 128);
    size = std::max(size, version >= 220 ? 4 : 7);
    return std::min(size, 128);
  }
  if (version < 220) size = std::min(size, 80);
  size = std::max(size, 2);
  return std::min(size, 128 / scale);
}

// Takes a snapshot of sourceText into both text and laidOutText; DrawRendererText compares the
// latter with sourceText to notice a new message. Line metrics, pause and wait positions start
// over with it, since they are offsets into the old text.
void TextRenderer::ResetRendererText() {
  laidOutText = sourceText;
  lineWidths.clear();
  lineTops.clear();
  lineHeights.clear();
  maxLineWidth = 0;
  maxRawLineWidth = 0;
  // Instant text starts with its progress far beyond the length of a normal message, so the first
  // draw pass shows it whole.
  if (instant) {
    progress = kInstantProgress;
  } else {
    previousProgress = 0;
    progress = 0;
  }
  text = sourceText;
  paused = autoClose = false;
  delayPos = delayFrames = pausePos = skippedBytes = 0;
  // The first frame's progress stops at the first speed code, so the code takes effect before
  // any text behind it shows.
  const size_t p = text.find(std::string_view("\x01\x06\x0C", 3));
  if (p != std::string::npos) {
    // Caps the speed so that one step reaches p + 1 at most. With the code at byte 10 and
    // FrameStep 1 the cap is 11 * 30 = 330, and 330 / 30 gives a step of 11.
    const double step = std::max(1, FrameStep);
    speed = std::max(1.0, std::min(speed, (static_cast<double>(p) + 1) * 30 / step));
  }
}

// Depends on the skippedBytes left by the latest pass: a walk that stopped early has not yet
// counted the blocks behind its stopping point.
bool TextRenderer::IsTextFinished() const {
  return static_cast<int64_t>(progress) + skippedBytes >= static_cast<int64_t>(text.size());
}

// Takes one step at the present speed back off the position and allows one unit of slack. With
// speed 60 and FrameStep 1 a step is 2, so the position has to be one past the end.
bool TextRenderer::IsTextFinishedBeforeStep() const {
  return static_cast<int64_t>(progress) + skippedBytes - FrameStep * speed / 30 + 1 >= static_cast<double>(text.size());
}

// Meant to run between draw passes, once for each step of the reveal; speed 30 with FrameStep 1
// reveals one unit per call.
void TextRenderer::AdvanceTextProgress() {
  previousProgress = progress;
  if (!paused && delayFrames <= 0) progress = std::min(kMaxProgress, progress + FrameStep * speed / 30);
  // Counted down after the test above, so a wait of 16 with FrameStep 1 holds the text for 16
  // calls and the 17th moves it again.
  if (delayFrames >= 1) delayFrames -= FrameStep;
}

// Stores the metrics of the current line from the pen's position. It is called after each placed
// object in a layout pass, so the last call on a line leaves its final top and height.
void TextRenderer::RecordLineMetrics(int lineHeight) {
  const int L = std::max(0, lineIndex);
  Grow(lineWidths, L + 1);
  Grow(lineTops, L + 1);
  Grow(lineHeights, L + 1);
  Grow(lineRawWidths, L + 1);
  const int u = std::max(1, unit);
  // Divides the screen scale out again: at scale 2 the unit is 4, and a pen at 200 gives a width
  // of 100.
  const int width = penX * 2 / u;
  // The width only grows, so a code that moves the pen back does not shrink the line. The raw
  // width is kept in pen units for AlignmentOffset.
  if (lineWidths[static_cast<size_t>(L)] < width) {
    lineWidths[static_cast<size_t>(L)] = width;
    lineRawWidths[static_cast<size_t>(L)] = penX;
    maxLineWidth = std::max(maxLineWidth, width);
    maxRawLineWidth = std::max(maxRawLineWidth, penX);
  }
  lineTops[static_cast<size_t>(L)] = penY * 2 / u;
  lineHeights[static_cast<size_t>(L)] = lineHeight;
}

// Runs a layout pass at scale 1 and reports the widest line and the lowest line bottom, that is
// the largest top plus height. Either pointer may be null when that value is not wanted.
void TextRenderer::MeasureRendererText(int* width, int* height) {
  DrawRendererText(1.0, 1.0, false, 0.0);
  int w = 0, h = 0;
  for (size_t i = 0; i < lineWidths.size(); ++i) {
    w = std::max(w, lineWidths[i]);
    h = std::max(h, ListEntry(lineTops, static_cast<int>(i)) + ListEntry(lineHeights, static_cast<int>(i)));
  }
  if (width != nullptr) *width = w;
  if (height != nullptr) *height = h;
}

// Builds the palette so that a colour's index equals its database entry number. The first three
// items are red, green and blue; missing or negative ones become 0.
void TextRenderer::RebuildColors() {
  colors.clear();
  const int count = std::max(0, GetDatabaseEntryCount(g_SystemDatabase, kColorType));
  const int items = std::max(0, GetDatabaseItemCount(g_SystemDatabase, kColorType));
  colors.reserve(static_cast<size_t>(count));
  for (int n = 0; n < count; ++n) {
    int rgb[3] = {0, 0, 0};
    for (int i = 0; i < 3 && i < items; ++i) rgb[i] = std::max(0, GetDatabaseInt(g_SystemDatabase, kColorType, n, i));
    colors.push_back(ZeRad::PackScreenColor(rgb[0], rgb[1], rgb[2]));
  }
}

// Shifts a line by its share of the room left beside the widest line. With a widest line of 300
// and a line of 100 at scale 1, centre gives 100 and right gives 200.
int TextRenderer::AlignmentOffset(const Pass& pass) const {
  return static_cast<int>((maxRawLineWidth - ListEntry(lineRawWidths, lineIndex)) * pass.alignment * pass.sx * 0.5);
}

// Moves the pen down by the height of the line just ended plus the line spacing, then starts the
// next line's height afresh. The pen returns to lineStartX, which a code may have set, and not
// always to 0.
void TextRenderer::LineBreak(Pass& pass) {
  penX = pass.lineStartX;
  // Data up to version 202 ignores line breaks that come before the first placed object, so
  // leading blank lines take no room there.
  if (pass.dataVersion > 202 || pass.placedCount > 0) {
    // A line with no height of its own still takes one font height, except in choices and old
    // data.
    if (pass.lineHeight == 0 && !choiceMode && pass.dataVersion > 202) pass.lineHeight = fontSize;
    penY += unit * pass.lineHeight / 2;
  }
  bool spaced = false;
  if (choiceMode) {
    Grow(lineHeights, lineIndex + 1);
    spaced = ListEntry(lineHeights, lineIndex) != 0;
  } else {
    spaced = ListEntry(lineHeights, lineIndex) != 0;
  }
  if (spaced) {
    // Spacing is meant for 32-pixel tiles and shrinks with smaller ones, but never grows. A
    // spacing of 6 with 16-pixel tiles and unit 2 adds 3 to the pen.
    const int t = std::min(SettingByteOrDefault(kSettingTileSize, 32), 32);
    if (pass.hasLineSpacing) {
      penY += ((unit * pass.lineSpacing) / 2) * t / 32;
    } else {
      const int s = choiceMode ? SettingByteOrDefault(12, 6) : SettingByteOrDefault(11, 6);
      penY += ((s * t / 32) * unit) / 2;
    }
  }
  ++lineIndex;
  pass.lineHeight = 0;
  if (!choiceMode) {
    // A message line starts with the font's height already recorded, so that even an empty line
    // gets line spacing when it ends.
    pass.lineHeight = fontSize;
    Grow(lineHeights, lineIndex + 1);
    if (!pass.draw) lineHeights[static_cast<size_t>(lineIndex)] = unit * fontSize / 2;
  }
}

// Draws one string at the offset a, b from the origin, choosing the plain, scaled or rotated
// library call. Both offsets already include the drawing scale. When rotated, they turn around the
// origin: at 90 degrees an offset of 10, 0 lands 10 pixels below it.
void TextRenderer::DrawStringAt(Pass& pass, const char* glyph, int handle, double a, double b, uint32_t colour) {
  const uint32_t edge = GetRendererColor(edgeColorIndex);
  const bool rotated = pass.angle != 0.0;
  const bool scaled = !rotated && !(pass.sx == 1.0 && pass.sy == 1.0);
  // The shadow's offset d is in screen pixels, added after the rotation: it falls right and down
  // whatever the angle.
  auto drawOnce = [&](int d, uint32_t c, uint32_t e) {
    if (rotated) {
      const int x = static_cast<int>(originX + std::cos(pass.angle) * a - std::sin(pass.angle) * b);
      const int y = static_cast<int>(originY + std::sin(pass.angle) * a + std::cos(pass.angle) * b);
      return ZeRad::DrawRotatedStringWithFont(x + d, y + d, pass.sx, pass.sy, 0, 0, pass.angle, c, handle, e, 0,
                                              glyph);
    }
    if (!scaled) {
      return ZeRad::DrawStringWithFont(static_cast<int>(originX + a) + d, static_cast<int>(originY + b) + d, glyph,
                                       c, handle, e, 0);
    }
    return ZeRad::DrawScaledStringWithFont(static_cast<float>(originX + a) + d, static_cast<float>(originY + b) + d,
                                           pass.sx, pass.sy, glyph, c, handle, e, 0);
  };
  // The shadow comes first so that the text covers it; its edge takes the shadow's colour too, so
  // it forms one solid shape.
  if (pass.shadowOffset != 0) {
    const uint32_t shadow = GetRendererColor(shadowColorIndex);
    drawOnce(pass.shadowOffset, shadow, shadow);
  }
  if (drawOnce(0, colour, edge) == -1 && scaled) ErrorBox(true, "Can't Draw Message.", sourceText, glyph);
}

// Draws a glyph at the pen without moving it. False means that the font could not provide the
// glyph, and PlaceGlyph then leaves out the advance; a glyph that is merely off screen returns
// true. Ruby base text passes checked as false and goes straight to drawing.
bool TextRenderer::DrawGlyph(Pass& pass, const char* glyph, int handle, float, float, uint32_t colour, bool checked) {
  const int A = AlignmentOffset(pass);
  if (checked && pass.angle == 0.0) {
    const int W = pass.screenW / pass.scale * pass.scale, H = pass.screenH / pass.scale * pass.scale;
    // The margin keeps partly visible glyphs: with font size 20, tile size 32 and scale 1 a glyph
    // is drawn until it is 84 pixels beyond the left or top edge.
    auto margin = [&](double s) { return (static_cast<int>(fontSize * s) + 2 * pass.tileSize) * pass.scale; };
    const int top = static_cast<int>(originY) + static_cast<int>((penY - fontSize + pass.lineHeight) * pass.sy);
    const int left = static_cast<int>(originX) + A + static_cast<int>(penX * pass.sx);
    // Off screen: not drawn, but still advanced.
    if (!(top > -margin(pass.sy) && top < H && left > -margin(pass.sx) && left < W)) return true;
  }
  if (checked && SoftModeFlag < 1) {
    // Without a hardware device every font keeps its glyphs in memory, which draws fine; only
    // a hardware renderer needs the glyph cache in a texture.
    const bool valid = ZeRad::IsFontHandleValid(handle) == 1;
    if (!valid || (ZeRad::IsHardwareRendering() != 0 && ZeRad::GetFontUsesTextureCache(handle) != 1)) {
      ErrorBox(true, "", "",
               LocalizeFormat("次の文字がキャッシュできませんでした。サイズを小さくしてください =>　文字「%s」 フォントサイズ %d",
                              glyph, fontSize));
      return false;
    }
  }
  const double a = A + penX * pass.sx;
  // Sets smaller glyphs on the bottom of the line: with a line height of 30, a font size of 20 and
  // u of 2, the glyph drops by 10.
  const double b = (penY + ((pass.lineHeight - fontSize) * pass.u) / 2) * pass.sy;
  DrawStringAt(pass, glyph, handle, a, b, colour);
  return true;
}

// Places one glyph in either kind of pass. Both passes take the width from the same cached font,
// so the pen follows the same path when measuring and when drawing.
void TextRenderer::PlaceGlyph(Pass& pass, const char* glyph, int bytes) {
  pass.lineHeight = std::max(fontSize, pass.lineHeight);
  const int handle =
      g_FontTable.GetCachedFont(fontSlot, fontSize * unit / 2, pass.thickness, edgeWidth, pass.variant);
  ++pass.placedCount;
  if (pass.draw) {
    // With an empty palette the text is white. The clamp is needed as well, because colorIndex may
    // lie outside the palette.
    const uint32_t colour = colors.empty() ? ZeRad::PackScreenColor(255, 255, 255)
                                           : colors[static_cast<size_t>(std::clamp<int>(colorIndex, 0, static_cast<int>(colors.size()) - 1))];
    // A glyph its font cannot draw is left out of the line: no advance, no metrics.
    if (!DrawGlyph(pass, glyph, handle, 0, 0, colour, true)) return;
  }
  const int w = ZeRad::GetStringWidthWithFont(glyph, bytes, handle, 0);
  const int c = std::min(bytes, 2);
  // Letter spacing is subtracted, so a positive value tightens the text. Narrowing counts double
  // for characters of two or more bytes: with unit 2 and narrowing 2, a one-byte glyph loses 1 and
  // a longer one 2.
  penX += w - (unit * pass.letterSpacing) / 2 - (unit * c * pass.narrowing) / 4;
  if (edgeWidth > 0 && glyph[0] == ' ') penX += 2;
  if (!pass.draw) RecordLineMetrics(pass.lineHeight);
  // Keeps exactly one height per choice, so lines beyond the last choice leave no entry.
  if (choiceMode) lineHeights.resize(static_cast<size_t>(std::max(0, g_GameRuntime.choiceCount)), 0);
}

// Runs one pass from the first byte, with fresh pen, font and colour state. Speed, delay, pause
// and progress carry over from earlier passes. An empty source text returns before anything is
// reset.
void TextRenderer::DrawRendererText(double scaleX, double scaleY, bool draw, double angle) {
  if (sourceText.empty()) return;
  if (sourceText != laidOutText || text.empty()) ResetRendererText();
  Pass pass;
  pass.draw = draw;
  pass.dataVersion = CurrentDataVersion();
  pass.angle = pass.dataVersion >= 230 ? angle : 0.0;
  // At double size fonts are made at half the pixels and stretched. Font size 20 at screen scale 2
  // normally gives a 40-pixel font; with k of 2 it is a 20-pixel font drawn at twice the scale.
  pass.k = g_FontTable.glyphPercent / 100 >= 2 ? 2 : 1;
  pass.sx = pass.k * scaleX;
  pass.sy = pass.k * scaleY;
  pass.scale = ScreenScale();
  pass.u = g_GameRuntime.textDrawInts[0] != 0 ? 2 : 2 * pass.scale;
  if (pass.k == 2) pass.u /= 2;
  pass.tileSize = TileSize;
  pass.narrowing = SettingByteOrDefault(10, 0);
  pass.thickness = GetMessageFontThickness();
  pass.screenW = ScreenWidth;
  pass.screenH = ScreenHeight;
  // The palette is rebuilt only when marked dirty, before the walk, because colour codes are
  // limited to its size.
  if (colorsDirty) {
    colorsDirty = false;
    RebuildColors();
  }
  pass.variant = g_FontTable.defaultVariant;
  pass.shadowOffset = ScreenSystemValue(21);
  bytePos = colorIndex = fontSlot = edgeWidth = penX = penY = lineIndex = skippedBytes = 0;
  edgeColorIndex = shadowColorIndex = -1;
  fontSize = ClampFontSize(ScreenSystemValue(8));
  unit = 2 * pass.scale;
  if (pass.k == 2) unit /= 2;
  g_FontTable.GetCachedFont(0, fontSize * unit / 2, pass.thickness, 0, pass.variant);

  const size_t length = text.size();
  char glyph[8];
  while (static_cast<size_t>(bytePos) < length) {
    // A running wait ends the walk right behind its code, since delayPos is one past the end of
    // that block. Layout passes stop here too.
    if (delayFrames > 0 && bytePos >= delayPos - 1) break;
    const size_t at = static_cast<size_t>(bytePos);
    const int n = static_cast<int>(Utf8CharBytes(text, at));
    bytePos += n;
    // Lets a character of three bytes count as two units of progress, while an ASCII character
    // counts as one, so longer encodings do not slow the reveal.
    skippedBytes += std::max(0, n - 2);
    if (draw) {
      // Instant display pulls progress along with the walk, so when it is switched off the normal
      // reveal goes on from this point.
      if (pass.instantDisplay) {
        progress = std::max(progress, static_cast<double>(bytePos - skippedBytes));
      } else if (bytePos > static_cast<int64_t>(progress) + skippedBytes) {
        break;
      }
    }
    // The pause block itself ends exactly at pausePos, so the walk gets past the code and stops at
    // the first character behind it.
    if (paused && bytePos > pausePos) break;
    const char c = text[at];
    if (c == kBlockStart) {
      const size_t size = CodeBlockSize(text, at);
      // A block cut short ends the text.
      if (size == 0) {
        bytePos = static_cast<int32_t>(length);
        break;
      }
      ApplyCode(pass, at, size);
      continue;
    }
    if (c == '\n') {
      LineBreak(pass);
      continue;
    }
    if (c == '\r') continue;
    std::memcpy(glyph, text.data() + at, static_cast<size_t>(n));
    glyph[n] = '\0';
    PlaceGlyph(pass, glyph, n);
  }
}

// Carries out one code block that starts at s: the code is its third byte and the parameters
// follow. Layout codes act in both kinds of pass so that the two agree, while speed, wait, pause
// and auto-close act only in a draw pass, when the reveal reaches them.
void TextRenderer::ApplyCode(Pass& pass, size_t s, size_t size) {
  const uint8_t code = static_cast<uint8_t>(text[s + 2]);
  const size_t params = s + 3;
  // Past the block; icons step back so their digits count toward the progress.
  bytePos = static_cast<int32_t>(s + size);
  skippedBytes += static_cast<int32_t>(size);
  auto digits = [&](int k) { return ReadCodeDigits(text, params, k); };
  const int dv = pass.dataVersion;
  const int percent = std::max(1, g_FontTable.glyphPercent);
  switch (code) {
    case kCodeBackslash: {
      const char glyph[2] = {'\\', '\0'};
      PlaceGlyph(pass, glyph, 1);
      break;
    }
    case kCodeColor:
      // Limited to the last colour; an empty palette gives -1, which PlaceGlyph allows for.
      colorIndex = std::min(digits(3), static_cast<int>(colors.size()) - 1);
      break;
    case kCodeFontSize:
      // A block of five bytes holds the size in a single biased byte, other blocks hold it as two
      // digits. Both pass through the same size limits.
      fontSize = ClampFontSize(size == 5 ? static_cast<uint8_t>(text[params]) - kDigitBias : digits(2));
      pass.lineHeight = std::max(pass.lineHeight, fontSize);
      break;
    case kCodeLineHeight: pass.lineHeight = digits(2); break;
    case kCodeEdgeOn: edgeWidth = 1; break;
    case kCodeEdgeOff: edgeWidth = 0; break;
    case kCodeLetterSpacing: pass.letterSpacing = static_cast<uint8_t>(text[params]) - 120; break;
    case kCodeRuby: PlaceRuby(pass); break;
    case kCodeInstantOff: pass.instantDisplay = false; break;
    case kCodeSpeed:
      if (pass.draw) {
        const int value = digits(3);
        // 0 and 65535 both mean a return to the system's speed; the result is at least 1, so the
        // text keeps moving.
        speed = std::max(1, value == 0 || value == 65535 ? ScreenSystemValue(11) : value);
        ++pass.placedCount;
      }
      break;
    case kCodeWait:
      // Each pass meets the code again, so only one beyond delayPos starts a wait. A block ending
      // at byte 20 sets delayPos to 21, and 20 no longer passes the test.
      if (pass.draw && bytePos > delayPos) {
        delayFrames = kWaitFrames;
        delayPos = bytePos + 1;
      }
      break;
    case kCodePause:
      // Once the pause is lifted, the same code cannot stop the text again, as its end equals
      // pausePos. Choices never pause.
      if (pass.draw && !choiceMode && bytePos > pausePos) {
        pausePos = bytePos;
        paused = true;
      }
      break;
    case kCodeAutoClose:
      if (pass.draw) autoClose = true;
      break;
    case kCodeFontSlot: fontSlot = std::clamp(static_cast<uint8_t>(text[params]) - kDigitBias, 0, 3); break;
    case kCodeLineSpacing:
      pass.hasLineSpacing = true;
      // Stored with 1000 added so that it can be negative: 1006 means 6 and 994 means -6.
      pass.lineSpacing = digits(2) - 1000;
      break;
    // Relies on the three alignment codes having consecutive values in the order left, centre,
    // right.
    case kCodeAlignLeft: case kCodeAlignCentre: case kCodeAlignRight: pass.alignment = code - kCodeAlignLeft; break;
    case kCodeIcon: case kCodeIconSharp:
      // A block of six bytes has just added 6 to skippedBytes; taking 3 back leaves only its three
      // leading bytes skipped.
      skippedBytes -= static_cast<int32_t>(size) - 3;
      PlaceIcon(pass, s, code == kCodeIconSharp);
      break;
    case kCodeImage: case kCodeImageSharp: PlaceImage(pass, code == kCodeImageSharp); break;
    case kCodeMoveX: case kCodeMoveY: case kCodePenX: case kCodePenY: {
      // Positions are stored with 5000 added and are divided by the glyph percentage, as drawing
      // enlarges them again. At 200 percent, 5030 gives 15, which is drawn 30 pixels along when
      // the caller's scale is 1.
      const int value = (digits(2) - 5000) * 100 / percent;
      if (code == kCodeMoveX) penX += value;
      if (code == kCodeMoveY) penY += value;
      if (code == kCodePenX) penX = value;
      if (code == kCodePenY) {
        penY = value;
        // The pen now stands at a new height, so the old line's height must not push down what
        // follows.
        if (dv >= 220) pass.lineHeight = 0;
      }
      if (dv <= 202) pass.Count(*this, true);
      else if (!pass.draw) RecordLineMetrics(pass.lineHeight);
      break;
    }
    case kCodeAntialiasOn: pass.variant = 1; break;
    case kCodeAntialiasOff: pass.variant = 0; break;
    case kCodeInstantOn: pass.instantDisplay = true; break;
    // Codes count colours from 1, so 0 becomes -1 and gives black again.
    case kCodeEdgeColor: edgeColorIndex = digits(3) - 1; break;
    case kCodeEdgeWidth: edgeWidth = std::min(9, digits(2)); break;
    case kCodeShadowColor: shadowColorIndex = digits(3) - 1; break;
    case kCodeIconSize: pass.iconPercent = digits(3); break;
    case kCodeLineStartX: pass.lineStartX = (digits(2) - 5000) * 100 / percent; break;
    case kCodeFontSizeStep:
      fontSize = ClampFontSize(fontSize + digits(2) - 5000);
      pass.lineHeight = std::max(pass.lineHeight, fontSize);
      break;
    // At least 1, so the code shows a shadow even when the system's own offset is 0.
    case kCodeShadowOn: pass.shadowOffset = std::max(1, ScreenSystemValue(21)); break;
    case kCodeShadowOff: pass.shadowOffset = 0; break;
    default:
      // Codes no part of the engine makes are stepped over whole.
      break;
  }
}

// Places base text up to the comma, then centres the small text that runs to the closing bracket
// above it. Only the base moves the pen. From data version 230 on the base appears character by
// character; older data shows both parts at once.
void TextRenderer::PlaceRuby(Pass& pass) {
  pass.lineHeight = std::max(fontSize, pass.lineHeight);
  if (!pass.draw) RecordLineMetrics(pass.lineHeight);
  const int baseHandle =
      g_FontTable.GetCachedFont(fontSlot, fontSize * unit / 2, pass.thickness, edgeWidth, pass.variant);
  const int baseFontSize = fontSize, savedColor = colorIndex, baseStartX = penX;
  const bool newForm = pass.dataVersion >= 230;
  if (newForm) skippedBytes += 3;
  const size_t length = text.size();
  const int baseBegin = bytePos;
  const uint32_t textColour = colors.empty() ? ZeRad::PackScreenColor(255, 255, 255)
                                             : colors[static_cast<size_t>(std::clamp<int>(colorIndex, 0, static_cast<int>(colors.size()) - 1))];
  char glyph[8];
  while (static_cast<size_t>(bytePos) < length) {
    const size_t at = static_cast<size_t>(bytePos);
    const int n = static_cast<int>(Utf8CharBytes(text, at));
    bytePos += n;
    if (pass.draw && newForm) {
      // Instant display reveals the base as it reveals glyphs, so the walk never stops inside it.
      if (pass.instantDisplay) progress = std::max(progress, static_cast<double>(bytePos - skippedBytes));
      // The ruby stays hidden until its whole base is revealed. Leaving here needs no clean-up,
      // because fontSize is changed only further down.
      if (bytePos >= static_cast<int64_t>(progress) + skippedBytes) return;
    }
    if (text[at] == ',') break;
    std::memcpy(glyph, text.data() + at, static_cast<size_t>(n));
    glyph[n] = '\0';
    if (pass.draw) DrawGlyph(pass, glyph, baseHandle, 0, 0, textColour, false);
    const int w = ZeRad::GetStringWidthWithFont(glyph, n, baseHandle, 0);
    const int c = std::min(n, 2);
    const int advance = w - (unit * pass.letterSpacing) / 2 - (unit * c * pass.narrowing) / 4 +
                        (edgeWidth > 0 && glyph[0] == ' ' ? 2 : 0);
    // The same advance as in PlaceGlyph, except that it cannot turn negative, so the base width
    // measured from it is never below 0.
    penX += std::max(0, advance);
  }
  const int baseBytes = bytePos - baseBegin;
  const size_t rubyBegin = static_cast<size_t>(bytePos);
  size_t rubyEnd = text.find(']', rubyBegin);
  // Without a closing bracket the ruby runs to the end of the text.
  if (rubyEnd == std::string::npos) rubyEnd = length;
  bytePos = static_cast<int32_t>(std::min(length, rubyEnd + 1));
  int rubyChars = 0;
  for (size_t p = rubyBegin; p < rubyEnd; p += Utf8CharBytes(text, p)) ++rubyChars;

  const int rubySize = ScreenSystemValue(23);
  fontSize = rubySize;
  const int rubyHandle = g_FontTable.GetCachedFont(fontSlot, rubySize * unit / 2, pass.thickness, edgeWidth, pass.variant);
  if (pass.draw && rubyChars > 0) {
    const uint32_t rubyColour = static_cast<size_t>(kRubyColor) < colors.size() ? colors[kRubyColor] : textColour;
    // The gap between the line height and the base font is in points: it takes the offset unit
    // as a glyph's does, so the ruby stays on its base at every screen scale.
    const double top = penY + (pass.lineHeight - baseFontSize) * pass.u / 2 - rubySize * unit / 2;
    const int A = AlignmentOffset(pass);
    static std::string scratch;  // keeps its capacity: no allocation once warm
    scratch.assign(text, rubyBegin, rubyEnd - rubyBegin);
    const int rubyWidth = ZeRad::GetStringWidthWithFont(scratch.c_str(), static_cast<int>(scratch.size()), rubyHandle, 0);
    const int baseWidth = penX - baseStartX;
    // A ruby wider than its base is drawn as one string and hangs over on both sides: over a base
    // from 100 to 140, a ruby 60 wide starts at 90. The pen does not move for the overhang.
    if (rubyWidth > baseWidth) {
      const double x = (penX + baseStartX) / 2 - rubyWidth / 2;
      DrawStringAt(pass, scratch.c_str(), rubyHandle, A + x * pass.sx, top * pass.sy, rubyColour);
    } else {
      int i = 0;
      for (size_t p = rubyBegin; p < rubyEnd; ++i) {
        const int n = static_cast<int>(Utf8CharBytes(text, p));
        std::memcpy(glyph, text.data() + p, static_cast<size_t>(n));
        glyph[n] = '\0';
        p += static_cast<size_t>(n);
        const int w = ZeRad::GetStringWidthWithFont(glyph, n, rubyHandle, 0);
        // Otherwise the base is split into equal cells with one ruby character centred in each. A
        // base of 60 starting at 100 with three characters of width 12 puts them at 104, 124 and
        // 144.
        const int x = baseStartX + static_cast<int>(static_cast<int64_t>(baseWidth) * i / rubyChars) +
                      (baseWidth / rubyChars - w) / 2;
        DrawStringAt(pass, glyph, rubyHandle, A + x * pass.sx, top * pass.sy, rubyColour);
      }
    }
  }
  if (newForm) {
    // The ruby and its bracket use up no progress: nine bytes of ruby add 10 to skippedBytes.
    skippedBytes += static_cast<int32_t>(rubyEnd - rubyBegin) + 1;
  } else {
    if (pass.draw && bytePos - baseBytes > progress) progress = bytePos - baseBytes;
    skippedBytes -= baseBytes;
  }
  colorIndex = savedColor;
  fontSize = baseFontSize;
  pass.Count(*this, true);
}

// Looks up the icon by number and scales it by iconPercent. A number outside the icon list or an
// icon without a graph places nothing and leaves pen and line height alone.
void TextRenderer::PlaceIcon(Pass& pass, size_t s, bool sharp) {
  Grow(lineRawWidths, lineIndex + 1);
  const int n = ReadCodeDigits(text, s + 3, 3);
  if (n > 9999 || static_cast<size_t>(n) >= g_FontTable.iconGraphs.size()) return;
  const int graph = g_FontTable.IconGraph(n);
  if (graph <= 0) return;
  const int w = g_FontTable.iconWidths[static_cast<size_t>(n)] * pass.iconPercent / 100;
  const int h = g_FontTable.iconHeights[static_cast<size_t>(n)] * pass.iconPercent / 100;
  PlaceObject(pass, graph, w, h, sharp);
}

namespace {

// A decimal number at `at` that stops at the first non-digit.
int NumberAt(std::string_view s, size_t at, size_t maxLength = std::string_view::npos) {
  // A start at or past the end gives 0, so a cut-off prefix cannot read beyond the name.
  if (at >= s.size()) return 0;
  return std::atoi(std::string(s.substr(at, maxLength)).c_str());
}

}  // namespace

// Reads a file name up to the closing bracket, with an optional prefix that picks a rectangle or
// an animation frame. The name's bytes are not added to skippedBytes, so they use up progress
// before the text behind the image appears.
void TextRenderer::PlaceImage(Pass& pass, bool sharp) {
  Grow(lineRawWidths, lineIndex + 1);
  const size_t begin = static_cast<size_t>(bytePos);
  size_t end = text.find(']', begin);
  if (end == std::string::npos) end = text.size();
  bytePos = static_cast<int32_t>(std::min(text.size(), end + 1));
  if (end == begin) return;
  std::string name = ConvertCodesToEscapes(text.substr(begin, end - begin));
  enum { kWhole, kCut, kAnime } mode = kWhole;
  int x1 = 0, x2 = 0, y1 = 0, y2 = 0, nx = 1, ny = 1, d = 1;
  if (name.size() >= 14 && name[0] == '<') {
    // For example "<CUT/X10-50/Y20-80>" picks a part 40 wide and 60 high at 10, 20. The prefix is
    // removed only when all its marks are found; otherwise it stays in the name and the whole name
    // is looked up.
    if (name.compare(0, 6, "<CUT/X") == 0) {
      const size_t dash1 = name.find('-', 6), yMark = name.find("/Y", 6);
      const size_t dash2 = yMark == std::string::npos ? yMark : name.find('-', yMark);
      const size_t close = dash2 == std::string::npos ? dash2 : name.find('>', dash2);
      if (dash1 != std::string::npos && close != std::string::npos) {
        x1 = NumberAt(name, 6);
        x2 = NumberAt(name, dash1 + 1);
        y1 = NumberAt(name, yMark + 2);
        y2 = NumberAt(name, dash2 + 1);
        name.erase(0, close + 1);
        mode = kCut;
      }
    } else if (name.compare(0, 8, "<ANIME/X") == 0) {
      const size_t yMark = name.find("/Y", 9);
      const size_t slash = yMark == std::string::npos ? yMark : name.find('/', yMark + 2);
      const size_t close = slash == std::string::npos ? slash : name.find('>', slash);
      if (close != std::string::npos) {
        // "<ANIME/X4/Y2/10>" means four columns, two rows and a step every 10 counts. Each value
        // is raised to at least 1 because all three are used as divisors.
        nx = std::max(1, NumberAt(name, 8, 4));
        ny = std::max(1, NumberAt(name, yMark + 2, 4));
        d = std::max(1, NumberAt(name, slash + 1, 4));
        name.erase(0, close + 1);
        mode = kAnime;
      }
    }
  }
  LoadGraphic(name, 1, 1, 0);
  // A name whose load failed resolves to no graph and is skipped, never to another image.
  const int graph = GraphicHandle(name);
  if (graph <= 0) return;
  int W = 0, H = 0;
  ZeRad::GetGraphDimensions(graph, &W, &H);
  int w = W * pass.iconPercent / 100, h = H * pass.iconPercent / 100;
  int part = -1;
  if (mode == kCut) {
    const int cw = std::min(W, x2 - x1), ch = std::min(H, y2 - y1);
    part = ZeRad::CreateSubGraph(x1, y1, cw, ch, graph);
    w = cw * pass.iconPercent / 100;
    h = ch * pass.iconPercent / 100;
  } else if (mode == kAnime) {
    const int fw = std::max(1, W / nx), fh = std::max(1, H / ny);
    // Columns are counted again from the rounded frame width, so there can be more than nx: a
    // width of 10 split by 4 gives frames of 2 and thus five columns.
    const int columns = std::max(1, W / fw), frames = std::max(1, columns * std::max(1, H / fh));
    // With 4 by 2 frames of 50 pixels, a counter of 57 and a step of 10, frame 5 is shown, taken
    // from 50, 50.
    const int frame = (ScreenSystemValue(28) / d) % frames;
    part = ZeRad::CreateSubGraph(frame % columns * fw, frame / columns * fh, fw, fh, graph);
    w = fw * pass.iconPercent / 100;
    h = fh * pass.iconPercent / 100;
  }
  if (mode != kWhole && part == -1) return;
  PlaceObject(pass, mode == kWhole ? graph : part, w, h, sharp);
  // The part belongs to this call and is released in layout passes as well; the whole graph is
  // left loaded for later passes.
  if (part != -1) ZeRad::ReleaseHandle(part);
}

// Common end of icons and images: raises the line height, draws in a draw pass and advances the
// pen in both kinds. The width and height are already scaled by iconPercent.
void TextRenderer::PlaceObject(Pass& pass, int graph, int w, int h, bool sharp) {
  if (pass.draw && sharp) ZeRad::SetDrawFilterMode(0);
  // Raised before the position is worked out, so an object taller than its line starts at the
  // pen's own height.
  pass.lineHeight = std::max(pass.lineHeight, h);
  const int scale = pass.scale;
  if (pass.draw) {
    const int A = AlignmentOffset(pass);
    bool visible = true;
    if (pass.angle == 0.0) {
      const int W = pass.screenW / scale * scale, H = pass.screenH / scale * scale;
      const int left = static_cast<int>(originX) + static_cast<int>(penX * pass.sx);
      const int top = static_cast<int>(originY) + static_cast<int>((penY - h + pass.lineHeight) * pass.sy);
      visible = left > -(static_cast<int>(w * pass.sx) + 2 * pass.tileSize) * scale && left < W &&
                top > -(static_cast<int>(h * pass.sy) + 2 * pass.tileSize) * scale && top < H;
    }
    // The object sits on the bottom of its line. The line height and the object's height are in
    // points: their gap takes the offset unit as a glyph's does, so that at every screen scale an
    // object smaller than its line stays on its bottom.
    const int top = penY + (pass.lineHeight - h) * pass.u / 2;
    if (!visible) {
      // Off screen: nothing drawn, the pen still advances.
    } else if (pass.angle != 0.0) {
      const double a = A + penX * pass.sx, b = top * pass.sy;
      const int x = static_cast<int>(originX + std::cos(pass.angle) * a - std::sin(pass.angle) * b);
      const int y = static_cast<int>(originY + std::sin(pass.angle) * a + std::cos(pass.angle) * b);
      ZeRad::DrawGraphRotatedPivot(x, y, 0, 0, scale * pass.sx * pass.iconPercent / 100,
                                   scale * pass.sy * pass.iconPercent / 100, pass.angle, graph, 1, 0, 0);
    } else {
      double left = penX, right = penX + unit * w / 2, upper = top, bottom = top + unit * h / 2;
      // At 200 percent the object itself is doubled. At screen scale 1 a width of 16 spans 16 pen
      // units here, and the doubled drawing scale makes that 32 pixels.
      if (g_FontTable.glyphPercent == 200) {
        right = penX + w * pass.u / scale;
        upper = penY + (pass.lineHeight - 2 * h / std::max(1, pass.u)) * pass.u / 2;
        bottom = penY + pass.lineHeight * pass.u / 2;
      }
      ZeRad::DrawGraphStretched(static_cast<int>(originX) + A + static_cast<int>(left * pass.sx),
                                static_cast<int>(originY) + static_cast<int>(upper * pass.sy),
                                static_cast<int>(originX) + A + static_cast<int>(right * pass.sx),
                                static_cast<int>(originY) + static_cast<int>(bottom * pass.sy), graph, 1);
    }
  }
  if (g_FontTable.glyphPercent == 200) w = (2 / scale) * w;
  // Runs for off-screen objects and layout passes too, so the text behind the object keeps its
  // place.
  penX += unit * w / 2 - unit * pass.letterSpacing / 2;
  pass.Count(*this, true);
  // Puts back the filter that the rest of the drawing expects after the sharp object.
  if (pass.draw && sharp) ZeRad::SetDrawFilterMode(nearestFilter == 1 ? 0 : PictureDrawFilter);
}
