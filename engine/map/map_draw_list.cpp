// Building and reading the draw order. Divisions truncate toward zero and remainders take the
// dividend's sign, as the row arithmetic of the tile passes does, so that a character's bucket
// and the tile row emitted after it agree.
#include "engine/map/map_draw_list.h"

#include <algorithm>

#include "engine/core/globals.h"
#include "engine/map/game_map_state.h"
#include "engine/map/game_player.h"
#include "engine/map/map_tile_renderer.h"
#include "engine/map/map_units.h"

namespace {

// The result is used as a divisor, so it is kept at 1 or more.
int32_t ZoomPercent() { return std::max(1, g_MapState.zoom[kZoomCurrentPct]); }

}  // namespace

MapDrawList::MapDrawList() {
  // Tiles of 16, 32 and 40 pixels give 8 buckets each (rows of 2, 4 and 5 pixels), tiles of 48
  // give 12 of 4 pixels. Other sizes keep the default of 4.
  const int32_t t = TileSize;
  if (t == 16 || t == 32 || t == 40) rowHeight = t / 8;
  if (t == 48) rowHeight = t / 12;
}

int32_t MapDrawList::RowsPerTile() const { return std::max(1, TileSize / std::max(1, rowHeight)); }

int32_t MapDrawList::Bucket(int32_t screenRow, int32_t cellHeight, bool clampTop, bool rangeTest) const {
  const int32_t t = std::max(1, TileSize);
  int32_t q = screenRow / rowHeight;
  if (clampTop) q = std::max(0, q);
  // The remainder folds positions below the map's rows back to its top. A negative one stays
  // negative and finds a bucket only if rowsAbove is large enough.
  const int32_t r = q % mapRows_;
  const int32_t row = r + rowsAbove;
  if (row < 0 || static_cast<size_t>(row) >= lists[0].size()) return -1;
  // With a 480-pixel view and 32-pixel tiles span_ is 17, so a 64-pixel cell is left out past
  // bucket (2 + 17) * 8 = 152.
  if (rangeTest && static_cast<int64_t>(r) > static_cast<int64_t>(cellHeight / t + span_) * RowsPerTile()) return -1;
  return row;
}

void MapDrawList::BuildDrawOrder() {
  const int32_t t = std::max(1, TileSize);
  const int32_t vh = ViewHeight();
  const int32_t rpt = RowsPerTile();
  const int32_t v = vh / t;
  span_ = v + 2;
  currentRow = position = currentList = 0;
  rowsAbove = 0;
  const int32_t h = g_MapState.map.height;
  mapRows_ = (h + 1) * rpt;
  if (SystemValue(139) == 1) {
    const int32_t u = std::min(g_MapTileRange.firstRow, -1);
    g_MapTileRange.firstRow = u;
    // Buckets for the tile rows above the screen's top: a first row of -3 with 32-pixel tiles and
    // 4-pixel buckets gives 24.
    rowsAbove = std::max(0, -u * t / rowHeight);
    const int32_t z = ZoomPercent();
    span_ = std::max(span_, vh * 100 / z / t + 200 / z);
  }
  if (SystemValue(121) == 1) {
    const int32_t u = std::min(g_MapTileRange.firstRow, -1);
    g_MapTileRange.firstRow = u;
    rowsAbove = -u * t / rowHeight;
    const int32_t z = ZoomPercent();
    // Replaces the span, where the branch above only raises it. At 50 percent zoom, 480 pixels of
    // 32-pixel tiles give 30 + 4 = 34.
    span_ = vh * 100 / z / t + 200 / z;
  }
  if (h <= v) mapRows_ += 2 * rpt;
  mapRows_ = std::max(1, mapRows_);
  const size_t rows = static_cast<size_t>(std::max(0, rowsAbove + mapRows_ + 1));
  for (auto& list : lists) {
    // The rows keep their storage from frame to frame; only their entries go.
    list.resize(rows);
    for (auto& row : list) row.clear();
  }
  const auto addEvents = [&](int which) {
    for (size_t k = 0; k < g_MapState.events.size(); ++k) {
      const Game_Event& e = g_MapState.events[k];
      const int listOf = e.onTop != 0 ? 2 : e.through != 0 ? 0 : 1;
      if (listOf != which) continue;
      const int32_t row = Bucket(e.GetCharacterScreenRow(), e.spriteCellHeight, false, true);
      if (row >= 0) lists[which][static_cast<size_t>(row)].push_back(static_cast<int32_t>(k));
    }
  };
  // Entries of one bucket are drawn in the order they are added: these events go under the party,
  // those of list 2 over it.
  addEvents(0);
  addEvents(1);
  const int party = g_Player.onTop != 0 ? 2 : g_Player.through != 0 ? 0 : 1;
  // Added from last to first, so that in a shared bucket the nearer follower covers the farther
  // and the player covers them all. The player's flags choose the list for the whole party.
  for (int i = kFollowerCount - 1; i >= 0; --i) {
    if (static_cast<size_t>(i) >= g_Player.followers.size()) continue;
    const Game_Character& f = g_Player.followers[static_cast<size_t>(i)];
    const int32_t row = Bucket(f.GetCharacterScreenRow(), f.spriteCellHeight, true, true);
    if (row >= 0) lists[party][static_cast<size_t>(row)].push_back(kDrawEntryFirstFollower - i);
  }
  const int32_t playerRow = Bucket(g_Player.GetCharacterScreenRow(), 0, true, false);
  if (playerRow >= 0) lists[party][static_cast<size_t>(playerRow)].push_back(kDrawEntryPlayer);
  addEvents(2);
}

// Resumes at the cursor that BuildDrawOrder resets, so that must run first in each frame.
int32_t MapDrawList::NextDrawOrderEntry(int32_t b) {
  const int32_t t = std::max(1, TileSize);
  const int32_t vh = ViewHeight();
  const int32_t rpt = RowsPerTile();
  int32_t g = vh / t + 30;
  if (SystemValue(139) == 1) {
    const int32_t z = ZoomPercent();
    g = std::max(g, vh * 100 / z / t + 3000 / z);
  }
  const size_t limit = static_cast<size_t>(std::max(0, g * t / rowHeight));
  // The buckets where a tile's lower edge falls: for b = 40, with 4-pixel buckets and 8 per tile,
  // 10 % 8 = 2 gives phase 6. Bucket 6 then yields tile row 0 + 36 / 32 = 1, whose lower edge is
  // at 64 - 40 = 24 pixels.
  const int32_t phase = (rpt - (b / rowHeight) % rpt) % rpt;
  const int32_t h = g_MapState.map.height;
  for (;;) {
    const auto& list = lists[currentList];
    const int32_t n = static_cast<int32_t>(std::min(list.size(), limit));
    if (currentRow >= n) {
      if (currentList >= 2) return kDrawEntryEnd;
      ++currentList;
      currentRow = position = 0;
      continue;
    }
    const auto& row = list[static_cast<size_t>(currentRow)];
    if (static_cast<size_t>(position) < row.size()) return row[static_cast<size_t>(position++)];
    const int32_t i = currentRow;
    currentRow = i + 1;
    position = 0;
    if (currentList != 1 || i % rpt != phase) continue;
    const int32_t c = (i - rowsAbove) / rpt;
    int32_t r = 0;
    // Here b - rowHeight is negative and its division truncates to 0, so the 1 is taken off by
    // hand: b = 0 gives row -1 at bucket 0.
    if (b >= 0 && b < rowHeight) {
      r = c + (b - rowHeight) / t - 1;
    } else if (i < rowsAbove) {
      r = b / t - 1 + c;
    } else {
      r = c + (b - rowHeight) / t;
    }
    if (g_MapState.loopY != 0 && h > 0) {
      while (r < 0) r += h;
    }
    // DrawMapLayers passes -1 for layers 0 and 2, so rows above the map take -2 to stay distinct
    // from it.
    if (r <= -1) r = -2;
    return kDrawEntryTileRowBase - r;
  }
}
