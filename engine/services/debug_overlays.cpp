// DrawDebugDataOverlay.
#include "engine/services/debug_overlays.h"

#include <cstdio>
#include <string>

#include "engine/core/database.h"
#include "engine/core/database_access.h"
#include "engine/core/game_runtime.h"
#include "engine/core/globals.h"
#include "engine/core/localized_text.h"
#include "engine/interpreter/command_runner.h"
#include "engine/interpreter/common_event_runner.h"
#include "engine/map/game_map_state.h"
#include "engine/picture/game_picture_list.h"
#include "engine/picture/game_screen_state.h"
#include "engine/picture/picture_cache.h"
#include "engine/services/error_box.h"
#include "engine/services/sound_control.h"
#include "engine/text/graph_list.h"
#include "library/font/font.h"
#include "library/graphics/draw_shape.h"
#include "library/graphics/draw_state.h"
#include "library/graphics/graph_handle.h"
#include "library/image/color_pack.h"

namespace {

constexpr int kRowHeight = 12;

unsigned Colour(int r, int g, int b) { return ZeRad::PackScreenColor(r, g, b); }

void Text(int x, int y, unsigned colour, const std::string& text) {
  ZeRad::DrawStringDefaultFont(x, y, text.c_str(), colour, 0);
}

// "<Ev%d ｺﾓﾝ%d %d行>" of one runner: parts with -1 left out, the line one less when it has
// called another.
std::string RunnerText(const Game_CommandRunner& r) {
  // The ids become strings so that a missing one can print as nothing; -1 would otherwise show up
  // in the text.
  const std::string event = r.eventId != -1 ? std::to_string(r.eventId) : std::string();
  const std::string common = r.commonEventId != -1 ? std::to_string(r.commonEventId) : std::string();
  char text[256];
  // A translated format must keep the four %s and the %d in this order. The temporary strings
  // behind the c_str() calls live until the whole call ends, and longer output is cut to the
  // buffer.
  std::snprintf(text, sizeof text, LocalizeUtf8("<%s%s%s%s %d行>").c_str(), r.eventId != -1 ? "Ev" : "",
                event.c_str(), r.commonEventId != -1 ? LocalizeUtf8(" ｺﾓﾝ").c_str() : "", common.c_str(),
                r.children.empty() ? r.line : r.line - 1);
  return text;
}

}  // namespace

// The upper sections share one running y, so each starts below whatever the previous one needed;
// the graphic names and picture numbers have fixed places. Brightness, blend mode and font are set
// here and not put back to the caller's values.
void DrawDebugDataOverlay() {
  const int w = ScreenWidth, h = ScreenHeight;
  const unsigned white = Colour(255, 255, 255), heading = Colour(255, 120, 120);
  ZeRad::SetDrawBrightness(255, 255, 255);
  // The dark sheet is blended at 180 of 255 so the game stays visible beneath it; blending is
  // switched off again before the text.
  ZeRad::SetBlendMode(1, 180);
  ZeRad::DrawRectangle(0, 0, w, h, Colour(0, 0, 0), 1);
  ZeRad::SetBlendMode(0, 255);
  SetDebugTextFont();

  char line[512];
  std::snprintf(line, sizeof line, LocalizeUtf8("[デバッグデータ]　　[ピクチャ %d(画像数%d)] ｽﾌﾟﾗｲﾄ数 %d / [音声数 %d]").c_str(),
                static_cast<int>(g_PictureList.pictures.size()), static_cast<int>(g_PictureGraphicCache.entries.size()),
                ZeRad::GetGraphHandleCount(), CountLoadedSounds());
  Text(0, 0, white, line);

  Text(0, 22, heading, LocalizeUtf8("[実行中並列コモン]"));
  int x = 120, y = 22;
  for (const CommonEventRunner& common : g_MapState.commonRunners) {
    // front() below needs at least one runner.
    if (common.runner.empty()) continue;
    Text(x, y, white, std::to_string(common.commonEventIndex) + "(" + std::to_string(common.runner.front().line) + "),");
    x += 60;
    // At a width of 640 the limit is 590: the first row, starting at 120 beside the heading, takes
    // eight entries, and later rows start at 0 and take ten.
    if (x > w - 50) {
      x = 0;
      y += kRowHeight;
    }
  }

  y += 15;
  Text(0, y, heading, LocalizeUtf8("[実行中イベント]"));
  const Game_CommandRunner& main = g_ScreenState.mainRunner;
  if (main.IsCommandRunnerActive()) {
    std::string chain;
    int levels = 0;
    x = 120;
    // Follows the first child of each runner from the main one down to the innermost.
    for (const Game_CommandRunner* r = &main; r != nullptr; r = r->children.empty() ? nullptr : &r->children.front()) {
      if (!chain.empty()) chain += " -> ";
      chain += RunnerText(*r);
      // Four levels fill a row. With five, the first four are drawn at x 120 and the fifth alone
      // at x 10 on the next row, without a leading arrow because the chain was cleared.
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
  // The map at position kind belongs to type kind + 1 of the system database, where the name is
  // looked up.
  for (int kind = 0; kind < 3; ++kind) {
    for (const auto& [index, handle] : g_SoundControl.indexMaps[kind]) {
      // The range check on the index comes before the database lookup, and entries with handle 0
      // are not listed.
      if (index < 0 || index >= g_GameRuntime.spareSoundCounts[static_cast<size_t>(kind)] || handle == 0) continue;
      Text(0, y, white, GetDatabaseString(g_SystemDatabase, kind + 1, index, 0));
      y += kRowHeight;
    }
  }
  for (const auto* names : {&g_BgmBgsFileNames, &g_SeFileNames}) {
    for (const auto& entry : *names) {
      Text(0, y, white, entry.first);
      y += kRowHeight;
    }
  }

  Text(320, 62, heading, LocalizeUtf8("[読込スプライト]"));
  int k = 0;
  for (const auto& entry : GraphList.nameIndex) Text(320, 76 + kRowHeight * k++, white, entry.first);

  // The second sheet darkens the lower part of the lists already drawn, so it has to come after
  // them and before the picture numbers that are written on it.
  ZeRad::SetBlendMode(1, 120);
  ZeRad::DrawRectangle(0, 300, w, h, Colour(0, 0, 0), 1);
  ZeRad::SetBlendMode(0, 255);
  x = 0;
  int row = 0;
  for (size_t k = 0; k < g_PictureList.pictures.size(); ++k) {
    Text(x, 322 + kRowHeight * row, white, std::to_string(g_PictureList.pictures[k].number) + ",");
    x += 60;
    if (k > 0 && k % 10 == 0) {
      x = 0;
      ++row;
    }
  }
}
