// The tile passes of the map scene and the loading of the tileset images with their size
// checks. Autotiles are composed from four quarter pieces, each taken from the shape its digit
// names, in the animation frame of the map's frame counter.
#include "engine/map/map_tile_renderer.h"

#include <algorithm>
#include <cmath>

#include "engine/core/game_runtime.h"
#include "engine/core/globals.h"
#include "engine/core/localized_text.h"
#include "engine/core/message_format.h"
#include "engine/interpreter/top_hooks.h"
#include "engine/interpreter/variable_store.h"
#include "engine/map/game_map_state.h"
#include "engine/map/map_units.h"
#include "engine/core/game_screen_state.h"
#include "engine/picture/screen_mask.h"
#include "engine/core/error_box.h"
#include "engine/text/graph_list.h"
#include "library/graphics/draw_graph.h"
#include "library/graphics/draw_state.h"
#include "library/graphics/graph_handle.h"

// Draws the map's three tile layers in passes, either from a tileset with autotiles or, when
// system value 121 is 1, from one picture per tile. Pass 0 must come first: it shifts the camera
// by the shake and clears the marks, which hold the last layer drawn in each cell so that later
// passes go on above it. Pass 1 draws a single map row per call, the other passes the whole range.
// Both modes share this range, computed when its first column is unset, and walk it with
// WalkCells, which hands the cells to the drawing method of the mode.
MapTileRange g_MapTileRange;

namespace {

// An autotile value is n * 100000 plus four shape digits, with n = 2 for slot 0. The limit makes
// 32 the highest n drawn, which is slot 30.
constexpr int32_t kAutotileBase = 100000;
constexpr int32_t kAutotileLimit = 3300000;

// A modulo that is never negative, so a camera left of or above the map wraps into it.
int32_t FloorMod(int64_t a, int64_t m) {
  // A map without size gives 0 instead of a division by zero.
  if (m <= 0) return 0;
  const int64_t r = a % m;
  return static_cast<int32_t>(r < 0 ? r + m : r);
}

// Floored division, so a camera shaken above or left of the map still finds its rows.
int32_t FloorDiv(int32_t a, int32_t b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

// In picture-tile mode a cell whose layers all hold values of the empty slot (100,000 ..
// 199,999) draws nothing.
bool HoldsPictureTile(int32_t mapX, int32_t mapY) {
  for (int layer = 0; layer <= 2; ++layer) {
    const int32_t v = g_MapState.map.Tile(layer, mapX, mapY);
    // One such layer is enough. Negative values count too, and DrawPictureTileCell passes over
    // them itself.
    if (v < kAutotileBase || v >= 2 * kAutotileBase) return true;
  }
  return false;
}

// An index of -1, as a failed load leaves it, gives nullptr, so callers need one test. The pointer
// leads into GraphList.graphs and must not be kept across a change of that list.
const std::vector<int32_t>* TileGraphEntry(int32_t index) {
  if (index < 0 || static_cast<size_t>(index) >= GraphList.graphs.size()) return nullptr;
  return &GraphList.graphs[static_cast<size_t>(index)];
}

void SizeWarning(const std::string& first) {
  ErrorBox(true, first, LocalizeUtf8("「タイルセット設定」で適切なタイル用ファイルを選択してください"),
           LocalizeUtf8("このままでは強制終了の可能性があります。"));
}

// One axis of the range when it follows the zoom; screenSize is not divided by the scale.
void ZoomAxis(int32_t z, int32_t centre, int32_t view, int32_t screenSize, int32_t minOffset, int32_t& first,
              int32_t& last, int32_t& offset) {
  const int32_t t = TileSize;
  // Capped at 100 so that k is at least 1 and j at least 3 when zoomed in; at 50 percent the
  // margins grow to 2 and 6. The zoom must be above 0, which ComputeTileRange checks.
  const int32_t zc = std::min(z, 100);
  const int32_t k = 100 / zc, j = 300 / zc;
  // Undoes the zoom mapping of DrawChip for the screen's near edge, and the next line for its far
  // edge. With z 200, centre 160, view 320 and tiles of 32, first is 2 - 1 = 1 and last is 240 /
  // 32 + 3 = 10.
  first = static_cast<int32_t>(static_cast<int64_t>(z - 100) * centre / t / z - k);
  last = static_cast<int32_t>((static_cast<int64_t>(view - centre) * 100 / z + centre) / t + j);
  if (screenSize - static_cast<int64_t>(t) * z * last / 100 + 32 >= 1) last += k + 1;
  // Keeps a far zoomed-out range to 150 tiles around its middle. At 5 percent with view and screen
  // 320, centre 160 and tiles of 32, -115 to 186 becomes -40 to 110, and the last line below makes
  // that 109.
  if (last - first >= 150) {
    const int32_t m = (first + last) / 2;
    first = m - 75;
    last = m + 75;
  }
  // Makes first plus offset at least 0, since WalkCells uses that sum as the index into the marks.
  offset = std::max(minOffset, -first);
  last = std::min(last, first + 149);
}

void PlainAxis(int32_t view, int32_t& last) {
  const int32_t t = TileSize;
  // The end is exclusive. A view of 320 with tiles of 32 gives 11, one more than fits, for a
  // camera standing between two tiles.
  last = view / t + 1;
  if (view % t != 0) ++last;
  // Takes effect with small tiles: at 16 pixels a view of 320 has 21, and 320 - 336 + 32 = 16 adds
  // one more.
  if (view - last * t + 32 >= 1) ++last;
}

}  // namespace

// Marks start at -1, meaning that no layer of the cell is drawn yet, so DrawCell begins with layer
// 0.
MapTileRenderer::MapTileRenderer()
    : layerMarks(static_cast<size_t>(kMarkSize) * kMarkSize, -1),
      pictureTileMarks(static_cast<size_t>(kMarkSize) * kMarkSize, -1),
      pictureTileColumnSkips(static_cast<size_t>(kMarkSize) * kMarkSize, 0) {
  // In picture-tile mode LoadTilesetImages returns before it sets these, so they need a value that
  // TileGraphEntry answers with nullptr.
  autotileImages.fill(-1);
  drawKinds.assign(g_MapState.tileFlags.size(), 0);
  RefreshTilesetImages();
}

void MapTileRenderer::LoadPictureTiles() {
  Game_ScreenState& s = g_ScreenState;
  const size_t n = s.pictureTileNames.size();
  // An image of 0 marks a picture that did not load, and DrawPictureTileCell skips it.
  pictureTileImages.assign(n, 0);
  pictureTileParts.assign(n, {});
  s.pictureTileSizes.assign(n, 0);
  for (size_t i = 0; i < n; ++i) {
    const std::string& name = s.pictureTileNames[i];
    // A frame count of 0 (an old or damaged save) counts as one frame.
    const int32_t frames = i < s.pictureTileFrameCounts.size() ? std::max(1, s.pictureTileFrameCounts[i]) : 1;
    if (name.empty() || !LoadGraphic(name, frames, 1, 0)) continue;
    const std::vector<int32_t>* entry = TileGraphEntry(GraphicIndex(name));
    if (entry == nullptr || entry->empty()) continue;
    // The first graph of an entry is the whole image, whose size is read below; the rest are its
    // frames.
    pictureTileImages[i] = (*entry)[0];
    pictureTileParts[i].assign(entry->begin() + 1, entry->end());
    int w = 0, h = 0;
    ZeRad::GetGraphDimensions((*entry)[0], &w, &h);
    // Width and height share one number: a strip of 96 x 64 is stored as 960064, and
    // DrawPictureTileCell splits it again by 10000. The height must stay below 10000.
    s.pictureTileSizes[i] = w * 10000 + h;
  }
}

void MapTileRenderer::LoadTilesetImages() {
  if (SystemValue(121) == 1) {
    LoadPictureTiles();
    return;
  }
  const int32_t t = TileSize;
  // Kept so that DrawTileLayer can tell by comparing names that the map has changed its tileset.
  tilesetImageName = g_MapState.tilesetImageName;
  // The map's list is read from index 1, so slot i takes name i + 1.
  for (int i = 0; i < kAutotileSlots; ++i) autotileImageNames[static_cast<size_t>(i)] = g_MapState.autotileImageNames[static_cast<size_t>(i) + 1];
  tilesetImage = -1;
  if (!tilesetImageName.empty() && LoadGraphic(tilesetImageName, t, t, 1)) {
    tilesetImage = GraphicIndex(tilesetImageName);
    int w = 0, h = 0;
    if (tilesetImage >= 0) ZeRad::GetGraphDimensions(GraphList.graphs[static_cast<size_t>(tilesetImage)][0], &w, &h);
    if (tilesetImage >= 0 && w != 8 * t) {
      SizeWarning(LocalizeFormat("基本タイルセットの横サイズが%dピクセルになっていません！ => 横%dピクセル", 8 * t, w));
    }
    // The flags begin with 32 entries for values counted in hundred thousands, followed by 8 per
    // row of the tileset. An image 1600 high with tiles of 32 needs 32 + 8 * 50 = 432. The list is
    // only lengthened, and new tiles get flag 0, which makes them ground.
    const size_t wanted = 32 + 8 * static_cast<size_t>(std::max(0, h / std::max(1, t)));
    if (g_MapState.tileFlags.size() < wanted) g_MapState.tileFlags.resize(wanted, 0);
  }
  for (int i = 0; i < kAutotileSlots; ++i) {
    const std::string& name = autotileImageNames[static_cast<size_t>(i)];
    // Set from the name alone: an autotile that failed to load still counts as a layer in
    // DrawCell, though DrawAutotile then draws nothing.
    autotilePresent[static_cast<size_t>(i)] = name.empty() ? 0 : 1;
    autotileImages[static_cast<size_t>(i)] = -1;
    autotileFrameCounts[static_cast<size_t>(i)] = 0;
    if (name.empty() || !LoadGraphic(name, t / 2, t / 2, 1)) continue;
    const int32_t index = GraphicIndex(name);
    autotileImages[static_cast<size_t>(i)] = index;
    if (index < 0) continue;
    int w = 0, h = 0;
    ZeRad::GetGraphDimensions(GraphList.graphs[static_cast<size_t>(index)][0], &w, &h);
    // A frame is one tile wide, so 96 pixels with tiles of 32 make 3 frames. The five tiles of
    // height checked below hold shapes 0 to 4, one under the other.
    autotileFrameCounts[static_cast<size_t>(i)] = w / std::max(1, t);
    if (w < t || h < 5 * t) {
      SizeWarning(LocalizeFormat("オートタイル「%s」が既定値より小さいサイズです！ => 横%d x 縦%dピクセル(既定 %d x %d)",
                                 name.c_str(), w, h, t, 5 * t));
    }
  }
}

void MapTileRenderer::RefreshTilesetImages() {
  LoadTilesetImages();
  const std::vector<int32_t>& flags = g_MapState.tileFlags;
  if (drawKinds.size() < flags.size()) drawKinds.resize(flags.size(), 0);
  for (size_t i = 0; i < flags.size(); ++i) {
    // The kind is the lowest pass that may draw the tile. Flag 0x10 wins over 0x100 when both are
    // set.
    drawKinds[i] = (flags[i] & 0x10) != 0 ? 2 : (flags[i] & 0x100) != 0 ? 1 : 0;
  }
}

// Fills the shared g_MapTileRange, not the renderer, so both passes and the skip table read the
// same range. A zoom of 0 or less falls through to the plain range, as ZoomAxis divides by it.
void MapTileRenderer::ComputeTileRange(bool followZoom) const {
  MapTileRange& r = g_MapTileRange;
  const int32_t vw = ViewWidth(), vh = ViewHeight();
  const int32_t z = g_MapState.zoom[kZoomCurrentPct];
  if (followZoom && z > 0) {
    ZoomAxis(z, g_MapState.zoom[kZoomCurrentX], vw, ScreenWidth, 1, r.firstColumn, r.lastColumn, r.columnOffset);
    ZoomAxis(z, g_MapState.zoom[kZoomCurrentY], vh, ScreenHeight, 2, r.firstRow, r.lastRow, r.rowOffset);
    return;
  }
  r.firstColumn = -1;
  r.firstRow = -1;
  r.columnOffset = 1;
  // Screen row -1 lands in mark row 1, which leaves mark row 0 for a row pass that asks for screen
  // row -2.
  r.rowOffset = 2;
  PlainAxis(vw, r.lastColumn);
  PlainAxis(vh, r.lastRow);
}

void MapTileRenderer::DrawChip(int32_t graph, int32_t x, int32_t y, int32_t size) const {
  const int32_t z = g_MapState.zoom[kZoomCurrentPct];
  const int32_t s = std::max(1, WindowScale);
  if (z == 100 && s == 1) {
    ZeRad::DrawGraphAt(x, y, graph, 1);
    return;
  }
  const double zx = g_MapState.zoom[kZoomCurrentX], zy = g_MapState.zoom[kZoomCurrentY];
  // Moves a point away from the zoom centre by its distance times the extra scale; at 100 percent
  // nothing moves. With z 200, window scale 1 and centre 160, the point 192 goes to 192 + 32 =
  // 224.
  const auto mapX = [&](double p) { return p + (p - s * zx) * (z - 100) / 100.0; };
  const auto mapY = [&](double p) { return p + (p - s * zy) * (z - 100) / 100.0; };
  const double x1 = mapX(static_cast<double>(x) * s), y1 = mapY(static_cast<double>(y) * s);
  // The far corner is mapped like the near one instead of adding a scaled size. Two neighbours
  // thus compute the same number for their shared edge, and truncation cannot part them.
  const double x2 = mapX(static_cast<double>(x + size) * s), y2 = mapY(static_cast<double>(y + size) * s);
  if (SystemValue(122) == 1) {
    // Neighbouring tiles overlap a little so fractional edges leave no seams.
    ZeRad::DrawGraphStretchedF(static_cast<float>(x1), static_cast<float>(y1), static_cast<float>(x2),
                               static_cast<float>(y2 + s * z / 200.0), graph, 1);
  } else {
    ZeRad::DrawGraphStretched(static_cast<int>(x1), static_cast<int>(y1), static_cast<int>(x2), static_cast<int>(y2),
                              graph, 1);
  }
}

void MapTileRenderer::DrawAutotile(int slotIndex, int32_t value, int32_t x, int32_t y) const {
  const std::vector<int32_t>* entry = TileGraphEntry(autotileImages[static_cast<size_t>(slotIndex)]);
  if (entry == nullptr) return;
  // An autotile narrower than one tile has 0 frames; the 1 keeps the modulo below from dividing by
  // zero.
  const int32_t m = std::max(1, autotileFrameCounts[static_cast<size_t>(slotIndex)]);
  const int32_t f = animationStep % m;
  const int32_t code = value % 10000;
  const int32_t a = code / 1000, b = code / 100 % 10, g = code / 10 % 10, k = code % 10;
  const int32_t half = TileSize / 2;
  // Pieces count from 1 because entry 0 is the whole image. A row of pieces is 2 * m long and a
  // shape takes two rows, the upper one for the top quarters and the lower one for the bottom
  // quarters. With one frame, the code 1234 gives pieces 5, 10, 15 and 20.
  const int32_t pieces[4] = {4 * m * a + 2 * f + 1, 4 * m * b + 2 * f + 2, 2 * m * (2 * g + 1) + 2 * f + 1,
                             2 * m * (2 * k + 1) + 2 * f + 2};
  const int32_t dx[4] = {0, half, 0, half}, dy[4] = {0, 0, half, half};
  for (int q = 0; q < 4; ++q) {
    // A shape digit beyond the shapes the image holds draws nothing rather than reading past it.
    if (pieces[q] < 1 || static_cast<size_t>(pieces[q]) >= entry->size()) continue;
    DrawChip((*entry)[static_cast<size_t>(pieces[q])], x + dx[q], y + dy[q], half);
  }
}

// Draws the layers above the mark, in order, up to the first one that belongs to a later pass.
// With kinds 0, 1, 0 from the bottom, pass 0 draws layer 0 and stops, and pass 1 draws layers 1
// and 2.
void MapTileRenderer::DrawCell(int pass, int32_t& mark, int32_t mapX, int32_t mapY, int32_t x, int32_t y,
                               int32_t column, int32_t row) const {
  const std::vector<int32_t>* tiles = TileGraphEntry(tilesetImage);
  for (int layer = mark + 1; layer <= 2; ++layer) {
    const int32_t v = g_MapState.map.Tile(layer, mapX, mapY);
    if (v >= kAutotileBase) {
      const int32_t n = v / kAutotileBase;
      const size_t kindIndex = static_cast<size_t>(n - 1);
      // Returns rather than continues: a ground tile lying above this layer must wait too, or it
      // would end up underneath it.
      if (kindIndex < drawKinds.size() && drawKinds[kindIndex] > pass) return;
      // The tests before the last one keep n - 2 within the slots: n = 1 would give -1, and values
      // from the limit up would give 31 or more.
      if (v >= kAutotileLimit || n == 1 || autotilePresent[static_cast<size_t>(n - 2)] == 0) continue;
      mark = layer;
      DrawAutotile(n - 2, v, x, y);
    } else if (v >= 0) {
      // Entry 0 is the whole tileset image, so chip v is found at v + 1.
      if (tiles == nullptr || static_cast<size_t>(v) + 1 >= tiles->size()) continue;
      // Chip flags start after the 32 entries kept for autotile values, so chip 0 uses entry 32.
      const size_t kindIndex = static_cast<size_t>(v) + 32;
      if (kindIndex < drawKinds.size() && drawKinds[kindIndex] > pass) return;
      mark = layer;
      DrawChip((*tiles)[static_cast<size_t>(v) + 1], x, y, TileSize);
    } else {
      // A negative value names no tile: the box names its place, so the game's maker can
      // overwrite it, and the game ends.
      ErrorBoxBeforeTheEnd(
          true, LocalizeUtf8("【エラー】"),
          LocalizeUtf8("存在しないタイル番号でマップを表示しています、指定箇所を今使用中のチップで上書きしてください"),
          LocalizeFormat("　=>　タイルID %d 　座標(レイヤー%d X:%d Y:%d)", v, layer + 1, cameraX / TileSize + column,
                         cameraY / TileSize + row));
      ProgramExitCode = 1;
      g_ProgramExit();
    }
  }
}

template <typename DrawCellFn>
void MapTileRenderer::WalkCells(int32_t firstRow, int32_t endRow, std::vector<int32_t>& marks, bool useColumnSkips,
                                DrawCellFn drawCell) {
  const int32_t t = TileSize;
  const int32_t w = g_MapState.map.width, h = g_MapState.map.height;
  const MapTileRange& range = g_MapTileRange;
  // Floored division and modulo belong together here. A camera at -5 with tiles of 32 has base
  // column -1 and sub-position 27, so column 0 shows map column -1 at x = -27.
  const int32_t baseColumn = FloorDiv(cameraX, t), baseRow = FloorDiv(cameraY, t);
  const int32_t subX = FloorMod(cameraX, t), subY = FloorMod(cameraY, t);
  for (int32_t s = firstRow; s < endRow; ++s) {
    const int32_t mapRow = baseRow + s;
    if (g_MapState.loopY == 0 && (mapRow < 0 || mapRow >= h)) continue;
    const int32_t markRow = s + range.rowOffset;
    // A row without a mark row ends the walk, since nothing could record which of its layers are
    // drawn.
    if (markRow < 0 || markRow >= kMarkSize) return;
    // The skip table holds rows of the range it was built for; a row outside it is walked column
    // by column.
    const bool skipping = useColumnSkips && s >= skipsFirstRow_ && s <= skipsLastRow_;
    const int32_t* skips = pictureTileColumnSkips.data() + static_cast<size_t>(markRow) * kMarkSize;
    for (int32_t col = range.firstColumn; col < range.lastColumn; ++col) {
      if (skipping && col + range.columnOffset >= 0 && col + range.columnOffset < kMarkSize) {
        // Jumps to the next column that holds a picture, or to the range's end if there is none.
        // With pictures in columns 3 and 7 of the range -1 to 11, the walk visits 3 and 7, then
        // reads 11 and stops.
        col = skips[col + range.columnOffset];
        if (col >= range.lastColumn) break;
      }
      const int32_t mapColumn = baseColumn + col;
      if (g_MapState.loopX == 0 && (mapColumn < 0 || mapColumn >= w)) continue;
      // Columns are bounded like rows, so a wide range never writes past the marks.
      const int32_t markColumn = col + range.columnOffset;
      if (markColumn < 0 || markColumn >= kMarkSize) continue;
      int32_t& mark = marks[static_cast<size_t>(markRow) * kMarkSize + static_cast<size_t>(markColumn)];
      // Layer 2 is the top one, so the cell is finished.
      if (mark >= 2) continue;
      // The map position is wrapped for looping maps, while the screen position comes from the
      // unwrapped column and row.
      drawCell(mark, FloorMod(mapColumn, w), FloorMod(mapRow, h), t * col - subX, t * s - subY, col, s);
    }
  }
}

void MapTileRenderer::DrawTileLayer(int pass, int32_t row) {
  g_ScreenMask.SetScreenMaskEnabled(g_ScreenState.tileMaskUse);
  if (SystemValue(121) == 1) {
    DrawPictureTilePass(pass, row);
    return;
  }
  // Reloads before anything is drawn, as the flags and images of the old tileset do not fit the
  // new map's values.
  if (g_MapState.tilesetImageName != tilesetImageName) RefreshTilesetImages();
  const int32_t z = g_MapState.zoom[kZoomCurrentPct];
  if (z <= 0) return;
  const int32_t t = TileSize;
  const int32_t w = g_MapState.map.width, h = g_MapState.map.height;
  if (w <= 0 || h <= 0 || t <= 0) return;
  const int64_t mapPixelsY = static_cast<int64_t>(h) * t;
  if (pass == 0) {
    // Wrapped before the shake is taken off, so that the shake may still leave the camera just
    // above the map.
    cameraY = FloorMod(cameraY, mapPixelsY);
    // Done in pass 0 alone; later passes work with the shaken camera and must not shift it again.
    cameraX -= g_MapState.shakePixelX;
    cameraY -= g_MapState.shakePixelY;
    std::fill(layerMarks.begin(), layerMarks.end(), -1);
  } else {
    // The ground pass left the camera inside the map; only its shake can put it above.
    cameraY = static_cast<int32_t>(cameraY % mapPixelsY);
  }
  // The animation moves on every 20 counts of the frame counter: 45 gives step 2.
  animationStep = g_MapState.frameCounter / 20;
  ZeRad::SetBlendMode(0, 255);
  if (g_MapTileRange.firstColumn == kTileRangeUnset) ComputeTileRange(SystemValue(139) == 1);
  const MapTileRange& range = g_MapTileRange;

  int32_t firstRow = range.firstRow, endRow = range.lastRow;
  if (pass == 1) {
    int32_t c = cameraY;
    // Applies when the camera is above the map even without its shake. On a map 640 high with
    // tiles of 32, camera -40 and shake 8 give c = 600, base row 18 and screen row 1 for map row
    // 19. WalkCells starts from -40, gets map row -1 and wraps it to 19 again.
    if (cameraY < 0 && cameraY + g_MapState.shakePixelY < 0) c += static_cast<int32_t>(mapPixelsY);
    const int32_t s = row - FloorDiv(c, t);
    // The row equal to lastRow is let through, one further than the whole-range passes go.
    if (s > range.lastRow) return;
    firstRow = s;
    endRow = s + 1;
  }
  // The picture-tile skips follow layers this pass does not watch.
  skipsBuilt_ = false;
  WalkCells(firstRow, endRow, layerMarks, false, [&](int32_t& mark, int32_t mapX, int32_t mapY, int32_t x, int32_t y,
                                                     int32_t column, int32_t screenRow) {
    DrawCell(pass, mark, mapX, mapY, x, y, column, screenRow);
  });
}

void MapTileRenderer::DrawPictureTileCell(int pass, int32_t& mark, int32_t mapX, int32_t mapY, int32_t x,
                                          int32_t y) const {
  const Game_ScreenState& s = g_ScreenState;
  const int32_t z = g_MapState.zoom[kZoomCurrentPct];
  const int32_t scale = std::max(1, WindowScale);
  if (!HoldsPictureTile(mapX, mapY)) return;
  for (int layer = mark + 1; layer <= 2; ++layer) {
    const int32_t v = g_MapState.map.Tile(layer, mapX, mapY);
    // Empty values are passed over without moving the mark. A negative value is skipped here,
    // while DrawCell reports it as an error.
    if (v == kAutotileBase || v == 104444 || v < 0) continue;
    // Pictures are listed one place after the flags: chip 0 has picture 33 and flag entry 32, and
    // a value of 200000 has picture 2 and flag entry 1.
    const size_t index = static_cast<size_t>(v >= kAutotileBase ? v / kAutotileBase : v + 33);
    if (index >= pictureTileImages.size() || pictureTileImages[index] == 0 || pictureTileParts[index].empty()) continue;
    // The picture pairs with the tile whose flags the normal pass reads for the same value; a
    // tile without flags is a ground tile.
    const size_t kindIndex = index - 1;
    // Stops at a layer of a later pass, as DrawCell does, and leaves the mark below it so that
    // pass can resume here.
    if (kindIndex < drawKinds.size() && drawKinds[kindIndex] > pass) return;
    mark = layer;
    const std::vector<int32_t>& frames = pictureTileParts[index];
    // Frame counts and speeds of 0 (an old or damaged save) count as 1.
    const int32_t speed = index < s.pictureTileFrameSpeeds.size() ? std::max(1, s.pictureTileFrameSpeeds[index]) : 1;
    // The frame list was checked above to hold something, so the modulo cannot divide by zero.
    // With speed 10 and 4 frames, counter 57 shows frame 5 % 4 = 1.
    const size_t frame = static_cast<size_t>(g_MapState.frameCounter / speed) % frames.size();
    const int32_t ox = index < s.pictureTileOffsetsX.size() ? s.pictureTileOffsetsX[index] : 0;
    const int32_t oy = index < s.pictureTileOffsetsY.size() ? s.pictureTileOffsetsY[index] : 0;
    const int32_t size = index < s.pictureTileSizes.size() ? s.pictureTileSizes[index] : 0;
    const int32_t graph = frames[frame];
    if (z == 100 && scale == 1) {
      ZeRad::DrawGraphAt(x + ox, y + oy, graph, 1);
      continue;
    }
    const double zx = g_MapState.zoom[kZoomCurrentX], zy = g_MapState.zoom[kZoomCurrentY];
    const auto mapX2 = [&](double p) { return p + (p - scale * zx) * (z - 100) / 100.0; };
    const auto mapY2 = [&](double p) { return p + (p - scale * zy) * (z - 100) / 100.0; };
    const double left = static_cast<double>(x + ox) * scale, top = static_cast<double>(y + oy) * scale;
    // The size list holds the whole strip of frames: one frame is stretched to its own share of
    // that width, as it is drawn unzoomed, not to the strip's.
    const double width = static_cast<double>(size / 10000) / std::max<size_t>(1, frames.size()) * scale;
    const double height = static_cast<double>(size % 10000) * scale;
    ZeRad::DrawGraphStretchedF(static_cast<float>(mapX2(left)), static_cast<float>(mapY2(top)),
                               static_cast<float>(mapX2(left + width)), static_cast<float>(mapY2(top + height)), graph, 1);
  }
}

// Builds for each row a table that names, for a column, the nearest column at or after it with
// something to draw. Most cells of a picture map can be empty, and WalkCells jumps over them with
// it.
void MapTileRenderer::UpdatePictureTileColumnSkips() {
  Game_Runtime& rt = g_GameRuntime;
  const MapTileRange& range = g_MapTileRange;
  const int32_t t = TileSize;
  const int32_t w = g_MapState.map.width, h = g_MapState.map.height;
  const int32_t baseColumn = FloorDiv(cameraX, t), baseRow = FloorDiv(cameraY, t);
  // The table follows whole tiles, so a camera moving within one tile keeps it. A changed tile
  // value is not compared here: code that changes one must set autotileRebuild, or the old table
  // goes on hiding or showing its cell.
  const bool current = skipsBuilt_ && rt.autotileRebuild == 0 && skipsMapColumn_ == baseColumn + range.firstColumn &&
                       skipsMapRow_ == baseRow + range.firstRow && skipsFirstColumn_ == range.firstColumn &&
                       skipsLastColumn_ == range.lastColumn && skipsFirstRow_ == range.firstRow &&
                       skipsLastRow_ == range.lastRow && skipsColumnOffset_ == range.columnOffset &&
                       skipsRowOffset_ == range.rowOffset;
  if (current) return;
  rt.autotileRebuild = 0;
  skipsBuilt_ = true;
  skipsMapColumn_ = baseColumn + range.firstColumn;
  skipsMapRow_ = baseRow + range.firstRow;
  skipsFirstColumn_ = range.firstColumn;
  skipsLastColumn_ = range.lastColumn;
  skipsFirstRow_ = range.firstRow;
  skipsLastRow_ = range.lastRow;  // the row pass may draw the row after the range's last
  skipsColumnOffset_ = range.columnOffset;
  skipsRowOffset_ = range.rowOffset;
  for (int32_t s = range.firstRow; s <= range.lastRow; ++s) {
    const int32_t markRow = s + range.rowOffset;
    if (markRow < 0 || markRow >= kMarkSize) continue;
    const int32_t mapRow = baseRow + s;
    // In a row off the map no column counts as held, so its whole table points to the range's end.
    const bool rowOnMap = g_MapState.loopY != 0 || (mapRow >= 0 && mapRow < h);
    int32_t* skips = pictureTileColumnSkips.data() + static_cast<size_t>(markRow) * kMarkSize;
    int32_t next = range.lastColumn;
    // Goes from right to left so that next already holds the nearest picture to the right when a
    // column is filled in.
    for (int32_t col = range.lastColumn - 1; col >= range.firstColumn; --col) {
      const int32_t markColumn = col + range.columnOffset;
      if (markColumn < 0 || markColumn >= kMarkSize) {
        next = col;  // the walk passes over it by itself
        continue;
      }
      const int32_t mapColumn = baseColumn + col;
      const bool columnOnMap = g_MapState.loopX != 0 || (mapColumn >= 0 && mapColumn < w);
      if (rowOnMap && columnOnMap && HoldsPictureTile(FloorMod(mapColumn, w), FloorMod(mapRow, h))) next = col;
      skips[markColumn] = next;
    }
  }
}

void MapTileRenderer::DrawPictureTilePass(int pass, int32_t row) {
  const int32_t z = g_MapState.zoom[kZoomCurrentPct];
  if (z <= 0) return;
  const int32_t t = TileSize;
  const int32_t w = g_MapState.map.width, h = g_MapState.map.height;
  if (w <= 0 || h <= 0 || t <= 0) return;
  if (pass == 0) {
    // The camera is not wrapped in this mode; only the shake moves it.
    cameraX -= g_MapState.shakePixelX;
    cameraY -= g_MapState.shakePixelY;
    std::fill(pictureTileMarks.begin(), pictureTileMarks.end(), -1);
  }
  animationStep = g_MapState.frameCounter / 20;
  ZeRad::SetBlendMode(0, 255);
  if (g_MapTileRange.firstColumn == kTileRangeUnset) {
    // Always the zoom way, reaching ten rows further up for tall pictures.
    ComputeTileRange(true);
    // Runs once per computed range, since ComputeTileRange has set the first column. The offset
    // must follow: a first row of -2 becomes -12 and needs an offset of 12 to keep the mark rows
    // from going negative.
    g_MapTileRange.firstRow -= 10;
    g_MapTileRange.rowOffset = std::max(g_MapTileRange.rowOffset, -g_MapTileRange.firstRow);
  }
  const MapTileRange& range = g_MapTileRange;
  // Has to come after the shake and the range, because the table is built from both.
  UpdatePictureTileColumnSkips();
  int32_t firstRow = range.firstRow, endRow = range.lastRow;
  if (pass == 1) {
    // The camera is not wrapped in this mode, so the row must be counted from the same unwrapped
    // origin.
    const int32_t s = row - FloorDiv(cameraY, t);
    if (s > range.lastRow) return;
    firstRow = s;
    endRow = s + 1;
  }
  WalkCells(firstRow, endRow, pictureTileMarks, true,
            [&](int32_t& mark, int32_t mapX, int32_t mapY, int32_t x, int32_t y, int32_t, int32_t) {
              DrawPictureTileCell(pass, mark, mapX, mapY, x, y);
            });
}

// Answers one question about a tile, chosen by kind, for a position counted in half tiles: cell 5,
// 2 is the top right quarter of tile 2, 1. The animation step is the one the last drawing pass
// set.
int32_t MapTileRenderer::GetTileDrawInfo(int kind, int32_t value, int32_t cellX, int32_t cellY, int layer,
                                         bool quarter) const {
  const int32_t w = g_MapState.map.width, h = g_MapState.map.height;
  int32_t v = 0;
  // A layer outside 0 to 2 or a map without size leaves the value 0, and the answer is that of
  // tile 0.
  if (layer >= 0 && layer <= 2 && w > 0 && h > 0) v = g_MapState.map.Tile(layer, FloorMod(cellX / 2, w), FloorMod(cellY / 2, h));
  const int32_t n = v / kAutotileBase;
  const int32_t q = FloorMod(cellX, 2) + 2 * FloorMod(cellY, 2);
  int32_t m = 0;
  // For plain tiles and slots out of range the frame count stays 0, which is why the divisions
  // below use at least 1.
  if (n >= 2 && n - 2 < kAutotileSlots) m = autotileFrameCounts[static_cast<size_t>(n - 2)];
  const int32_t code = FloorMod(v, 10000);
  const int32_t digits[4] = {code / 1000, code / 100 % 10, code / 10 % 10, code % 10};
  switch (kind) {
    case 0:
      // Digits are reported from 1 up: for code 1234 the whole tile answers 2345, and its top
      // right quarter 3.
      return quarter ? digits[q] + 1 : code + 1111;
    case 1:
      return animationStep % std::max(1, m) + 1;
    case 2:
      return m;
    case 3: {
      if (!quarter) return -1;
      const int32_t mm = std::max(1, m), f = animationStep % mm;
      // The same piece numbers as in DrawAutotile; the two formulas must change together.
      const int32_t pieces[4] = {4 * mm * digits[0] + 2 * f + 1, 4 * mm * digits[1] + 2 * f + 2,
                                 2 * mm * (2 * digits[2] + 1) + 2 * f + 1, 2 * mm * (2 * digits[3] + 1) + 2 * f + 2};
      return pieces[q];
    }
    case 4:
      // The length of one animation cycle in frame counts, as a step lasts 20 of them.
      return m * 20;
    case 5:
      return value;
    default:
      return kind;
  }
}
