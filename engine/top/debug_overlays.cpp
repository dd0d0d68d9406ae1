// DrawDebugDataOverlay, ShowVariableOverlay and ShowPictureInfoOverlay.
#include "engine/top/debug_overlays.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "engine/core/database.h"
#include "engine/core/database_access.h"
#include "engine/core/game_runtime.h"
#include "engine/core/globals.h"
#include "engine/core/player_input.h"
#include "engine/core/text_encoding.h"
#include "engine/interpreter/variable_store.h"
#include "engine/core/localized_text.h"
#include "engine/interpreter/command_runner.h"
#include "engine/interpreter/common_event_runner.h"
#include "engine/map/game_map_state.h"
#include "engine/picture/game_picture_list.h"
#include "engine/core/game_screen_state.h"
#include "engine/picture/picture_cache.h"
#include "engine/core/error_box.h"
#include "engine/services/sound_control.h"
#include "engine/core/text_codes.h"
#include "engine/text/graph_list.h"
#include "library/core/clock.h"
#include "library/window/window.h"
#include "library/system/library_init.h"
#include "library/font/font.h"
#include "library/graphics/draw_graph.h"
#include "library/graphics/graph_create.h"
#include "library/graphics/screen_flip.h"
#include "platform/win32/user32_inject.h"
#include "library/graphics/draw_shape.h"
#include "library/graphics/draw_state.h"
#include "library/graphics/graph_handle.h"
#include "library/image/color_pack.h"

namespace {

// The row pitch of the debug-data overlay alone. The variable list steps by 10 and the picture
// list by its own lh of 9 or 10, so changing this value moves neither of them.
constexpr int kRowHeight = 12;

unsigned Colour(int r, int g, int b) { return ZeRad::PackScreenColor(r, g, b); }

// Draws with the library's default font, so an overlay calls SetDebugTextFont before its first
// text; the fixed row steps go with that font.
void Text(int x, int y, unsigned colour, const std::string& text) {
  ZeRad::DrawStringDefaultFont(x, y, text.c_str(), colour, 0);
}

// "<Ev%d ｺﾓﾝ%d %d行>" of one runner: parts with -1 left out, the line one less when it has
// called another.
std::string RunnerText(const Game_CommandRunner& r) {
  const std::string event = r.eventId != -1 ? std::to_string(r.eventId) : std::string();
  const std::string common = r.commonEventId != -1 ? std::to_string(r.commonEventId) : std::string();
  char text[256];
  std::snprintf(text, sizeof text, LocalizeUtf8("<%s%s%s%s %d行>").c_str(), r.eventId != -1 ? "Ev" : "",
                event.c_str(), r.commonEventId != -1 ? LocalizeUtf8(" ｺﾓﾝ").c_str() : "", common.c_str(),
                r.children.empty() ? r.line : r.line - 1);
  return text;
}

// Waits for the confirm button or a left click (or either held for more than 30 passes, a
// count kept across pages). False when the program must end. The overlay's BoxInputScope
// makes it read the player's own keys.
bool WaitForNextPage(int& held) {
  if (Win32Platform_IsHeadless() && !g_OverlayWaitsHeadless) return true;
  for (;;) {
    // A nonzero result means the program is to end. Scene number -1 passes that on to the caller's
    // caller, and false tells the overlay to stop drawing.
    if (ZeRad::PumpMessages() != 0) {
      g_GameRuntime.sceneNumber = -1;
      return false;
    }
    UpdateInputState(g_InputState);
    if (g_InputState.liveNew[0] != 0 || g_InputState.mouseLeftNew != 0) return true;
    if (g_InputState.liveHeld[0] != 0 || g_InputState.mouseLeft != 0) {
      // The count is not reset on success. After about half a second of holding (30 waits of 16
      // ms) the first page turns, and while the button stays down each later page passes on its
      // first check, so a long list can be run through quickly.
      if (++held > 30) return true;
    } else {
      held = 0;
    }
    ZeRad::WaitMilliseconds(16);
  }
}

// Where the list beside a heading starts: x 120, the room the Japanese headings leave, or past
// the heading's drawn end where a translated one is wider, which would otherwise run under its
// list.
int ListBeside(const std::string& heading) {
  const int width = ZeRad::GetStringWidthDefaultFont(heading.c_str(), static_cast<int>(heading.size()), 0);
  return std::max(120, width + 12);
}

// Covers the whole screen with black at strength 190 of 255 and puts the blend mode back to 0,
// 255, so that the text drawn next is not blended. A page that starts again must bring the
// captured screen back first, or the darkening adds up.
void Dim() {
  ZeRad::SetBlendMode(1, 190);
  ZeRad::DrawRectangle(0, 0, ScreenWidth, ScreenHeight, Colour(0, 0, 0), 1);
  ZeRad::SetBlendMode(0, 255);
}

// Left and right position of the variable list. It is set back to 0 only by an opening from the
// start, and moved on by ShowVariableOverlay when it runs itself a second time.
int variableShift = 0;
// Written when the picture overlay is left. The number of pictures may have shrunk by the next
// opening, so it is clamped there and not here.
int picturePage = 0;

}  // namespace

bool g_OverlayWaitsHeadless = false;
int g_VariableOverlayPages = 0;
int g_PictureOverlayPages = 0;

int VariableOverlayShift() { return variableShift; }
int PictureOverlayPage() { return picturePage; }

void DrawScrollBar(int first, int last, int total) {
  const int w = ScreenWidth, h = ScreenHeight;
  // At least 1, so that an empty list divides by 1 and gives a bar of no width instead of dividing
  // by zero.
  const int n = std::max(total, 1);
  ZeRad::DrawRectangleOutline(5, h - 10, w - 5, h, Colour(225, 225, 255));
  // Multiplying before dividing keeps the fraction: on a screen 640 wide, rows 50 to 100 of 200
  // fill x 162 to 320, that is 5 + 630 * 50 / 200 to 5 + 630 * 100 / 200.
  ZeRad::DrawRectangle(5 + (w - 10) * first / n, h - 10, 5 + (w - 10) * last / n, h, Colour(125, 125, 255), 1);
}

// Lists the normal variables table by table, then the three sections below, in columns 320 wide.
// The row lambda moves to the next column or page before it draws a line that no longer fits, and
// the last page is shown after the loops. The function blocks until the player has gone through
// the pages.
void ShowVariableOverlay(bool fromStart) {
  if (fromStart) variableShift = 0;
  // The pages wait outside the game's frame: they read the player's own keys.
  const BoxInputScope wait(WaitOpener::kPlayer);
  const int w = ScreenWidth, h = ScreenHeight, s = std::max(1, WindowScale);
  const int capture = ZeRad::CreateDrawableGraph(w, h, 0);
  // Copied before anything is drawn, so that the capture holds the game's frame without the list.
  ZeRad::CopyDrawTargetToGraph(0, 0, w, h, capture);
  ZeRad::SetDrawBrightness(255, 255, 255);
  SetDebugTextFont();
  // Where columns end: the width rounded down to whole columns of 320, with 20 pixels of tolerance
  // and at least one column. Widths 640 and 800 both give 640, 1280 gives 1280, and 300 still
  // counts as one column.
  const int columnLimit = std::max(320, (((w / s) * s + 20) / 320) * 320);
  Dim();
  const unsigned white = Colour(255, 255, 255), heading = Colour(255, 255, 111);
  const Game_CommandRunner& main = g_MainRunner;
  char text[512];
  std::snprintf(text, sizeof text, LocalizeUtf8("Ev%d CommonEv%d %d行").c_str(), main.eventId, main.commonEventId,
                main.line);
  Text(-variableShift, 0, white, text);

  const int tables = static_cast<int>(g_VariableStore.variableTables.size());
  int total = 0;
  // Normal variable table t is described by type 14 + t of the system database; its entries give
  // both the number of variables and their names. The total serves only the scroll bar, so it must
  // count the same types that are listed below.
  for (int t = 0; t < tables; ++t) total += GetDatabaseEntryCount(g_SystemDatabase, 14 + t);
  for (int type : {4, 6, 5}) total += GetDatabaseEntryCount(g_SystemDatabase, type);

  int x = 0, y = 10;
  // On a screen no more than 18 high nothing fits under the title line, so the list starts in the
  // second column.
  if (h - 8 <= 10) {
    x = 320;
    y = 0;
  }
  int rows = 0, pageFirst = 0, held = 0, section = 0;
  bool ended = false;
  // The page with its scroll bar onto the screen; false when the program ends while it waits.
  auto showPage = [&]() {
    ZeRad::SetBlendMode(1, 190);
    DrawScrollBar(pageFirst, rows, total);
    ZeRad::SetBlendMode(1, 255);
    ZeRad::FlipScreen();
    ++g_VariableOverlayPages;
    return WaitForNextPage(held);
  };
  // A heading may move to the next column but never turns the page; that is left to the next row.
  // It may also stand lower than a row can, down to h - 8 against h - 28.
  auto header = [&](const char* key) {
    if (y >= h - 8) {
      x += 320;
      y = 0;
    }
    Text(x - variableShift, y, heading, LocalizeUtf8(key));
    y += 10;
  };
  // At a height of 480 the rows of a column stand at y 0 to 450, 46 of them, because 460 is past
  // the limit of 452. Once the program is ending, further calls do nothing.
  auto row = [&](const std::string& line) {
    if (ended) return;
    if (y >= h - 28) {
      x += 320;
      y = 0;
    }
    if (x >= columnLimit) {
      if (!showPage()) {
        ended = true;
        return;
      }
      // The page turns before the new line is drawn, so the line at hand is the first one of the
      // new page and rows is its index for the scroll bar.
      pageFirst = rows;
      x = 0;
      if (section != 0) ZeRad::DrawGraphAt(0, 0, capture, 0);
      Dim();
    }
    Text(x - variableShift, y, white, line);
    y += 10;
    ++rows;
  };
  auto name = [](int type, int i) { return GetDatabaseEntryName(g_SystemDatabase, type, i); };

  header("■通常変数-----");
  for (int t = 0; t < tables && !ended; ++t) {
    const int type = 14 + t;
    for (int i = 0; i < GetDatabaseEntryCount(g_SystemDatabase, type) && !ended; ++i) {
      // Values are read by call number: 2000000 plus 100000 for each table plus the index, so
      // variable 5 of table 1 is 2100005. With value 42 the line starts "■V1-05:   42(".
      std::snprintf(text, sizeof text, LocalizeUtf8("■V%d-%.2i:%5d(%s)").c_str(), t, i,
                    g_VariableStore.GetIntByCallId(2000000 + 100000 * t + i), name(type, i).c_str());
      row(text);
    }
  }
  // isString must agree with the format: a %s needs the text branch below and a %5d the number
  // branch, since snprintf cannot check a format chosen at run time. The order 4, 6, 5 is the
  // order on the screen.
  const struct {
    const char* header;
    const char* format;
    int type;
    int base;
    bool isString;
  } sections[] = {
      {"■文字列変数---", "●S%.2i:%s(%s)", 4, 3000000, true},
      {"■ｼｽﾃﾑ変数-----", "★Sys%.2i:%5d(%s)", 6, 9000000, false},
      {"■ｼｽﾃﾑ文字列(読み取り専用)---", "※SysS%.2i:%s(%s)", 5, 9900000, true},
  };
  for (const auto& part : sections) {
    if (ended) break;
    ++section;
    header(part.header);
    for (int i = 0; i < GetDatabaseEntryCount(g_SystemDatabase, part.type) && !ended; ++i) {
      if (part.isString) {
        // Only the first 32 bytes are kept, which limits how far a long text runs into the column
        // beside it.
        const std::string value = g_VariableStore.GetStringByCallId(part.base + i).substr(0, 32);
        std::snprintf(text, sizeof text, LocalizeUtf8(part.format).c_str(), i, value.c_str(), name(part.type, i).c_str());
      } else {
        std::snprintf(text, sizeof text, LocalizeUtf8(part.format).c_str(), i, g_VariableStore.GetIntByCallId(part.base + i),
                      name(part.type, i).c_str());
      }
      row(text);
    }
  }
  if (ended) return;  // the program ends: nothing more is drawn or restored
  if (!showPage()) return;
  // When the columns reached lie far right of the screen, the list is shown once more shifted
  // left past them (on a screen as wide as the column limit this shows the tail at the left).
  if (variableShift <= x - h) {
    // With a 1280 by 720 screen, scale 1, tiles of 32 and a last column at x 960, shift 0 is not
    // above 240, so it becomes min(960 + 192, 1280) = 1152. The layout does not depend on the
    // shift, so the second run ends at the same x, finds 1152 above 240 and does not run again.
    variableShift = std::min(x + 6 * TileSize * s, columnLimit + variableShift);
    ShowVariableOverlay(false);
  }
  ZeRad::ReleaseHandle(capture);
  // SetDebugTextFont changed the library's default font, which the game uses too, so the game's
  // own size is put back before returning.
  ZeRad::SetDefaultFontSize(g_ScreenState.baseFontSize);
}

// Draws onto the frame in progress and returns at once, without flipping, waiting or capturing.
// The left side is one run of lists with y carried from section to section; the graphics list and
// the picture numbers have fixed places.
void DrawDebugDataOverlay() {
  const int w = ScreenWidth, h = ScreenHeight;
  const unsigned white = Colour(255, 255, 255), heading = Colour(255, 120, 120);
  ZeRad::SetDrawBrightness(255, 255, 255);
  ZeRad::SetBlendMode(1, 180);
  ZeRad::DrawRectangle(0, 0, w, h, Colour(0, 0, 0), 1);
  ZeRad::SetBlendMode(0, 255);
  SetDebugTextFont();

  char line[512];
  std::snprintf(line, sizeof line, LocalizeUtf8("[デバッグデータ]　　[ピクチャ %d(画像数%d)] ｽﾌﾟﾗｲﾄ数 %d / [音声数 %d]").c_str(),
                static_cast<int>(g_PictureList.pictures.size()), static_cast<int>(g_PictureGraphicCache.entries.size()),
                ZeRad::GetGraphHandleCount(), CountLoadedSounds());
  Text(0, 0, white, line);

  const std::string commons = LocalizeUtf8("[実行中並列コモン]");
  Text(0, 22, heading, commons);
  int x = ListBeside(commons), y = 22;
  for (const CommonEventRunner& common : g_MapState.commonRunners) {
    if (common.runner.empty()) continue;
    Text(x, y, white, std::to_string(common.commonEventIndex) + "(" + std::to_string(common.runner.front().line) + "),");
    x += 60;
    // Entries are 60 apart: at width 640 and a start of 120 the first line takes eight, up to x
    // 540, and a continued line starting at 0 takes ten.
    if (x > w - 50) {
      x = 0;
      y += kRowHeight;
    }
  }

  y += 15;
  const std::string events = LocalizeUtf8("[実行中イベント]");
  Text(0, y, heading, events);
  const Game_CommandRunner& main = g_MainRunner;
  if (main.IsCommandRunnerActive()) {
    std::string chain;
    int levels = 0;
    x = ListBeside(events);
    // Follows the first child from the main runner down to the innermost call. Every fourth runner
    // ends a line, and the rest goes on at x 10 one row lower without a leading arrow.
    for (const Game_CommandRunner* r = &main; r != nullptr; r = r->children.empty() ? nullptr : &r->children.front()) {
      if (!chain.empty()) chain += " -> ";
      chain += RunnerText(*r);
      if (++levels % 4 == 0) {
        Text(x, y, white, chain);
        x = 10;
        y += kRowHeight;
        chain.clear();
      }
    }
    if (!chain.empty()) Text(x, y, white, chain);
  }

  y += 22;
  Text(0, y, heading, LocalizeUtf8("[読込ピクチャ]"));
  y += kRowHeight;
  for (const PictureGraphicCacheEntry& entry : g_PictureGraphicCache.entries) {
    Text(0, y, white, entry.name);
    y += kRowHeight;
  }

  y += kRowHeight;
  Text(0, y, heading, LocalizeUtf8("[読込サウンド]"));
  y += kRowHeight;
  for (int kind = 0; kind < 3; ++kind) {
    for (const auto& [index, handle] : g_SoundControl.indexMaps[kind]) {
      // Kind 0 to 2 uses types 1 to 3 of the system database. The index is checked against the
      // count for its kind before the name is looked up, and an entry with handle 0 holds no
      // sound.
      if (index < 0 || index >= g_GameRuntime.spareSoundCounts[static_cast<size_t>(kind)] || handle == 0) continue;
      Text(0, y, white, GetDatabaseString(g_SystemDatabase, kind + 1, index, 0));
      y += kRowHeight;
    }
  }
  // Sounds loaded by file name are not in the index maps above; here the map's key is the name
  // itself.
  for (const auto* names : {&g_BgmBgsFileNames, &g_SeFileNames}) {
    for (const auto& entry : *names) {
      Text(0, y, white, entry.first);
      y += kRowHeight;
    }
  }

  Text(320, 62, heading, LocalizeUtf8("[読込スプライト]"));
  int k = 0;
  for (const auto& entry : GraphList.nameIndex) Text(320, 76 + kRowHeight * k++, white, entry.first);

  // Darkens the screen from y 300 down a second time, because the lists above may have run into
  // this area and the picture numbers would be hard to read over them.
  ZeRad::SetBlendMode(1, 120);
  ZeRad::DrawRectangle(0, 300, w, h, Colour(0, 0, 0), 1);
  ZeRad::SetBlendMode(0, 255);
  x = 0;
  int row = 0;
  for (size_t k = 0; k < g_PictureList.pictures.size(); ++k) {
    Text(x, 322 + kRowHeight * row, white, std::to_string(g_PictureList.pictures[k].number) + ",");
    x += 60;
    // The test comes after drawing and skips 0, so the first row holds eleven numbers, positions 0
    // to 10, and each later row ten.
    if (k > 0 && k % 10 == 0) {
      x = 0;
      ++row;
    }
  }
}

namespace {

// Where a picture's show or move came from: " Map1 Ev3 コモン5 / 12行 ".
std::string OriginText(const CommandOrigin& origin, bool moved) {
  // Each -1 part is left out, and the map number appears only together with an event: {1, 3, -1,
  // 12} gives " Map1 Ev3 / 12行 ", and four times -1 gives an empty text.
  std::string text;
  if (origin[1] != -1) {
    text += " Map" + std::to_string(origin[0]) + (moved ? " MapEv" : " Ev") + std::to_string(origin[1]);
  }
  if (origin[2] != -1) text += LocalizeUtf8(" コモン") + std::to_string(origin[2]);
  if (origin[3] != -1) text += " / " + std::to_string(origin[3]) + LocalizeUtf8("行 ");
  return text;
}

// A string picture's text as one line: codes stripped or escaped, the first 150 bytes (cut on a
// whole character), line feeds as backslash and n.
std::string PictureSourceText(const Game_PictureObject& picture) {
  if (!picture.isString) return picture.fileName;
  std::string text = ConvertCodesToEscapes(StripTextCodes(picture.textRenderer.sourceText));
  if (text.size() > 150) {
    // In UTF-8 a byte of the form 10xxxxxx continues a character. If a character of three bytes
    // lies at 149 to 151, the cut moves from 150 back to its first byte, and 149 bytes stay.
    size_t cut = 150;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    text.resize(cut);
  }
  return ReplaceAllText(text, "\n", "\\n");
}

// The result is a text key that the caller still has to localize. An anchor outside 0 to 6 gives
// an empty text instead of reading past the table.
const char* AnchorName(int anchor) {
  static const char* const kNames[] = {"左上", "中心", "左下", "右上", "右下", "中央上", "中央下"};
  return anchor >= 0 && anchor < 7 ? kNames[anchor] : "";
}

// The pictures the overlay lists: all of them, or with the filter only those under the mouse
// position remembered when the overlay opened.
std::vector<size_t> ListedPictures(bool filter, int mouseX, int mouseY) {
  // The result holds positions in g_PictureList.pictures, not picture numbers. With the filter,
  // the remembered mouse position is written into g_InputState before value 8 is asked, so moving
  // the mouse while paging does not change the list; that position stays in g_InputState
  // afterwards.
  std::vector<size_t> listed;
  for (size_t k = 0; k < g_PictureList.pictures.size(); ++k) {
    if (filter) {
      g_InputState.mouseX = mouseX;
      g_InputState.mouseY = mouseY;
      if (g_PictureList.pictures[k].GetPictureInfoValue(8) != 1) continue;
    }
    listed.push_back(k);
  }
  return listed;
}

// One picture's three lines and its small map at y.
void DrawPictureEntry(Game_PictureObject& picture, int y, int lh) {
  const int w = ScreenWidth, h = ScreenHeight, s = std::max(1, WindowScale);
  const unsigned white = Colour(255, 255, 255), grey = Colour(220, 220, 220);
  // The scale of the small map, whose frame is 30 high. Height 480 at scale 1 and 960 at scale 2
  // both give 16, so a left edge of 320 lies 20 pixels into the map; the minimum of 1 keeps the
  // divisions valid on tiny screens.
  const int m = std::max(1, (h / 30) / s);
  char text[1024];
  const std::string kind = LocalizeUtf8(picture.isString ? "文字列:" : picture.isSized ? "ウィンドウ:" : "ファイル:");
  if (!picture.fourPoint) {
    std::snprintf(text, sizeof text, LocalizeUtf8("■ID: %d / X:%d Y:%d [%s] サイズ=X:%d Y:%d / %s%s").c_str(),
                  picture.number, picture.GetPictureInfoValue(0), picture.GetPictureInfoValue(1),
                  LocalizeUtf8(AnchorName(picture.anchor)).c_str(), picture.GetPictureInfoValue(2),
                  picture.GetPictureInfoValue(3), kind.c_str(), PictureSourceText(picture).c_str());
    Text(0, y, white, text);
    const int x0 = w > 800 ? 630 : 500;
    ZeRad::DrawRectangleOutline(x0 - 1, y - 1, x0 + 30 * w / h + 1, y + 31, Colour(155, 155, 155));
    const int left = x0 + static_cast<int>(picture.drawnLeft / m), top = y + static_cast<int>(picture.drawnTop / m);
    const int right = x0 + static_cast<int>(picture.drawnRight / m), bottom = y + static_cast<int>(picture.drawnBottom / m);
    ZeRad::SetBlendMode(1, 120);
    ZeRad::DrawRectangle(left, top, right, bottom, Colour(205, 105, 105), 1);
    ZeRad::SetBlendMode(0, 255);
    ZeRad::DrawRectangleOutline(left, top, right, bottom, Colour(255, 105, 105));
  } else {
    std::snprintf(text, sizeof text,
                  LocalizeUtf8("■ID: %d / 左上[%d,%d] 右上[%d,%d] 左下[%d,%d] 右下[%d,%d] / %s%s").c_str(),
                  picture.number, picture.GetPictureInfoValue(13), picture.GetPictureInfoValue(14),
                  picture.GetPictureInfoValue(15), picture.GetPictureInfoValue(16), picture.GetPictureInfoValue(17),
                  picture.GetPictureInfoValue(18), picture.GetPictureInfoValue(19), picture.GetPictureInfoValue(20),
                  LocalizeUtf8("自由変形:").c_str(), picture.fileName.c_str());
    Text(0, y, white, text);
    ZeRad::DrawRectangleOutline(549, y - 1, 591, y + 31, Colour(155, 155, 155));
    int px[4], py[4];  // top-left, top-right, bottom-left, bottom-right
    for (size_t i = 0; i < 4; ++i) {
      px[i] = 550 + static_cast<int>(picture.drawnCornerX[i] / m);
      py[i] = y + static_cast<int>(picture.drawnCornerY[i] / m);
    }
    const unsigned fill = Colour(105, 55, 55), edge = Colour(255, 105, 105);
    // The corners are kept row by row, so the two triangles share the side from top-right to
    // bottom-left, and the outline has to go 0, 1, 3, 2 to run round the shape instead of crossing
    // it.
    ZeRad::DrawTriangleShape(px[0], py[0], px[1], py[1], px[2], py[2], fill, 1);
    ZeRad::DrawTriangleShape(px[3], py[3], px[1], py[1], px[2], py[2], fill, 1);
    ZeRad::DrawLineSegment(px[0], py[0], px[1], py[1], edge);
    ZeRad::DrawLineSegment(px[1], py[1], px[3], py[3], edge);
    ZeRad::DrawLineSegment(px[3], py[3], px[2], py[2], edge);
    ZeRad::DrawLineSegment(px[2], py[2], px[0], py[0], edge);
  }
  // The delay is the first number of the front pending command, read only when at least two
  // commands are pending and the front one is not empty; otherwise it shows 0.
  const int delay = picture.pendingCommands.size() >= 2 && !picture.pendingCommands.front().empty()
                        ? picture.pendingCommands.front().front() : 0;
  std::snprintf(text, sizeof text,
                LocalizeUtf8("　不透明度:%d / 角度:%d / 拡大率 横%d％ 縦%d％ /動作フレーム:残%d(ディレイ:%d)").c_str(),
                picture.GetPictureInfoValue(5), picture.GetPictureInfoValue(6), picture.GetPictureInfoValue(11),
                picture.GetPictureInfoValue(12), std::max(0, picture.framesLeft), delay);
  Text(0, y + lh, grey, text);
  std::snprintf(text, sizeof text, LocalizeUtf8("　最後に[表示]したEv 【%s】 /  最後に[移動]したEv 【%s】").c_str(),
                OriginText(picture.shownFrom, false).c_str(), OriginText(picture.movedFrom, true).c_str());
  Text(0, y + 2 * lh, grey, text);
  ZeRad::DrawLineSegment(0, y + 3 * lh + 4, std::min(w - 30, 770), y + 3 * lh + 4, Colour(127, 127, 255));
}

// Draws one page of the picture overlay over the captured screen and shows it.
void DrawPicturePage(int capture, int page, int perPage, int lh, const std::vector<size_t>& listed) {
  const int w = ScreenWidth, h = ScreenHeight;
  const int count = static_cast<int>(listed.size());
  ZeRad::DrawGraphAt(0, 0, capture, 0);
  Dim();
  const unsigned heading = Colour(255, 255, 111);
  Text(0, 0, heading, LocalizeUtf8("■ピクチャ詳細一覧 (上下キー・ホイールでページ切り替え / キャンセル･Ctrlで抜ける）"));
  const int first = std::min(count, page * perPage);
  int y = 2 * lh, end = first;
  // An entry takes four line heights, three for text and one for the rule and the gap. At height
  // 480 with lh 10 entries stand at y 20 to 420, eleven of them, which is also what perPage gives.
  for (; end < count && y < h - 28; ++end, y += 4 * lh) {
    DrawPictureEntry(g_PictureList.pictures[listed[static_cast<size_t>(end)]], y, lh);
  }
  char footer[128];
  std::snprintf(footer, sizeof footer, "■■■■  %d / %d ■■■■", std::min((page + 1) * perPage, count), count);
  Text(0, y, heading, footer);
  const int n = std::max(count, 1);
  ZeRad::SetBlendMode(1, 190);
  // Widths between 641 and 799 get no bar. At 640, entries 11 to 22 of 44 fill y 122 to 240.
  if (w <= 640 || w >= 800) {
    const int x1 = w <= 640 ? 620 : 780, span = w <= 640 ? 470 : h - 10, bottom = w <= 640 ? 475 : h - 5;
    ZeRad::DrawRectangleOutline(x1, 5, x1 + 16, bottom, Colour(225, 225, 255));
    ZeRad::DrawRectangle(x1, 5 + span * first / n, x1 + 16, 5 + span * end / n, Colour(125, 125, 255), 1);
  }
  ZeRad::SetBlendMode(0, 255);
  ZeRad::FlipScreen();
  ++g_PictureOverlayPages;
}

}  // namespace

// Works on its arguments alone. With 25 pictures and 11 to a page, forward goes 0, 1, 2 and then
// leaves with stored page 0, while down on page 2 does nothing. That early return also means that
// a leave key pressed in the same pass cannot keep the last page.
PictureOverlayMove StepPictureOverlay(int page, int count, int perPage, const PictureOverlayKeys& keys) {
  PictureOverlayMove move{page, false, false, page};
  if (keys.forward || keys.down) {
    if (count > (page + 1) * perPage) {
      move.page = page + 1;
      move.redraw = true;
    } else if (keys.forward) {
      move.leave = true;
      move.storedPage = 0;
      return move;
    }
  } else if (keys.up) {
    move.page = std::max(page - 1, 0);
    move.redraw = true;
  }
  if (keys.leave) {
    move.leave = true;
    move.storedPage = move.page;
  }
  return move;
}

void ShowPictureInfoOverlay() {
  if (TestPlayFlag != 1) return;
  const int w = ScreenWidth, h = ScreenHeight, s = std::max(1, WindowScale);
  // Read once at the opening: the player lets go of Shift and moves the mouse while paging, and
  // the filter must not change with that.
  const bool filter = g_InputState.shiftHeld != 0 || g_InputState.mouseMiddle != 0;
  const int mouseX = g_InputState.mouseX, mouseY = g_InputState.mouseY;
  const int capture = ZeRad::CreateDrawableGraph(w, h, 0);
  ZeRad::CopyDrawTargetToGraph(0, 0, w, h, capture);
  ZeRad::SetDrawBrightness(255, 255, 255);
  SetDebugTextFont();
  const int lh = TileSize == 16 && s == 1 ? 9 : 10;
  const int perPage = std::max(1, (h - 28) / (4 * lh));
  // The overlay waits outside the game's frame: it reads the player's own keys.
  const BoxInputScope wait(WaitOpener::kPlayer);
  int count = static_cast<int>(ListedPictures(filter, mouseX, mouseY).size());
  // With 5 pictures, 11 to a page and a stored page 2, the overlay opens at page 0. The inner max
  // covers an empty list, where count - 1 is negative.
  int page = std::min(picturePage, std::max(0, (count - 1) / perPage));
  bool redraw = true;
  int forwardHeld = 0, downHeld = 0, upHeld = 0;
  for (;;) {
    if (redraw) {
      const std::vector<size_t> listed = ListedPictures(filter, mouseX, mouseY);
      count = static_cast<int>(listed.size());
      DrawPicturePage(capture, page, perPage, lh, listed);
      redraw = false;
      // Starting the counts again makes a held key wait another 12 passes, about a fifth of a
      // second, before the next page turns.
      forwardHeld = downHeld = upHeld = 0;
    }
    // Headless nothing answers the overlay: it leaves as cancel does, keeping the page.
    if (Win32Platform_IsHeadless() && !g_OverlayWaitsHeadless) {
      picturePage = page;
      break;
    }
    if (ZeRad::PumpMessages() != 0) {
      g_GameRuntime.sceneNumber = -1;
      return;  // the program ends: nothing more is drawn or restored
    }
    UpdateInputState(g_InputState);
    const InputState& in = g_InputState;
    // Direction codes follow the numeric keypad, 2 for down and 8 for up.
    bool down = in.liveCodeNew == 2 || in.wheel <= -1;
    bool up = in.liveCodeNew == 8 || in.wheel >= 1;
    bool forward = in.liveNew[0] != 0 || in.mouseLeftNew != 0;
    // Held for more than 12 passes, a button or direction acts as pressed again.
    forwardHeld = in.liveHeld[0] != 0 || in.mouseLeft != 0 ? forwardHeld + 1 : 0;
    downHeld = in.liveCode8 == 2 ? downHeld + 1 : 0;
    upHeld = in.liveCode8 == 8 ? upHeld + 1 : 0;
    if (forwardHeld > 12) forward = true;
    if (downHeld > 12) down = true;
    if (upHeld > 12) up = true;
    const bool leave = in.ctrlNew != 0 || in.liveHeld[1] != 0 || in.mouseRight != 0;
    const PictureOverlayMove move = StepPictureOverlay(page, count, perPage, {forward, down, up, leave});
    page = move.page;
    redraw = move.redraw;
    if (move.leave) {
      picturePage = move.storedPage;
      break;
    }
    ZeRad::WaitMilliseconds(16);
  }
  ZeRad::ReleaseHandle(capture);
  ZeRad::SetDefaultFontSize(g_ScreenState.baseFontSize);
}
