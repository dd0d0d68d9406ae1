// MapTileRenderer: draws the three tile layers of the current map from the tileset image and
// the 31 autotile images, in three passes that interleave with the characters: a ground pass
// before them, a pass per tile row from the draw list, and a top pass after them. Each tile's
// draw kind (from its flags) decides the first pass allowed to draw it; the per-cell layer
// marks let the passes share one walk of the layers without drawing a tile twice.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

// The tile range of the frame: the first pass computes it, the later passes reuse it. A first
// column of kTileRangeUnset asks the next pass to compute it again.
struct MapTileRange {
  int32_t firstColumn = -99999, firstRow = 0, lastColumn = 0, lastRow = 0;
  int32_t columnOffset = 0, rowOffset = 0;
};
constexpr int32_t kTileRangeUnset = -99999;
extern MapTileRange g_MapTileRange;

class MapTileRenderer {
 public:
  static constexpr int kAutotileSlots = 31;
  static constexpr int kMarkSize = 200;

  MapTileRenderer();

  void RefreshTilesetImages();
  void LoadTilesetImages();
  // pass 0 with row -1 (ground), 1 with a map tile row, 2 with row -1 (top).
  void DrawTileLayer(int pass, int32_t row);
  int32_t GetTileDrawInfo(int kind, int32_t value, int32_t cellX, int32_t cellY, int layer, bool quarter) const;

  std::string tilesetImageName;
  std::array<std::string, kAutotileSlots> autotileImageNames;
  int32_t tilesetImage = -1;
  std::array<int32_t, kAutotileSlots> autotileImages{};
  std::array<int32_t, kAutotileSlots> autotileFrameCounts{};
  std::vector<uint8_t> drawKinds;
  std::array<uint8_t, kAutotileSlots> autotilePresent{};
  int32_t animationStep = 0;
  // Per screen cell (row-major, kMarkSize x kMarkSize) the highest layer drawn this frame.
  std::vector<int32_t> layerMarks;
  // Picture-tile mode (system value 121): the same marks for its passes, and per listed
  // picture its whole graph (0 none) and its animation frames.
  std::vector<int32_t> pictureTileMarks;
  std::vector<int32_t> pictureTileImages;
  std::vector<std::vector<int32_t>> pictureTileParts;
  // Picture-tile mode: per screen cell (laid out as the marks) the first column at or after
  // it whose cell holds something other than the empty slot in some layer, so the passes step
  // over empty columns. Built for the rows of the range; built again when the view shows other
  // map cells or another range, and when the tile commands changed the layers.
  std::vector<int32_t> pictureTileColumnSkips;
  int32_t cameraX = 0, cameraY = 0;

 private:
  void ComputeTileRange(bool followZoom) const;
  void LoadPictureTiles();
  void DrawPictureTilePass(int pass, int32_t row);
  // Builds the column skips when they are missing or stale; clears the autotile-rebuild flag.
  void UpdatePictureTileColumnSkips();
  // Visits the screen cells of rows firstRow .. endRow - 1 in the frame's range that the map
  // holds (or wraps) and whose mark leaves a layer to draw; with the column skips, only the
  // columns they lead to.
  template <typename DrawCellFn>
  void WalkCells(int32_t firstRow, int32_t endRow, std::vector<int32_t>& marks, bool useColumnSkips,
                 DrawCellFn drawCell);

  // What the column skips were built for: the first map column and row of the range, the
  // range itself; none while skipsBuilt_ is false.
  bool skipsBuilt_ = false;
  int32_t skipsMapColumn_ = 0, skipsMapRow_ = 0;
  int32_t skipsFirstColumn_ = 0, skipsLastColumn_ = 0, skipsFirstRow_ = 0, skipsLastRow_ = 0;
  int32_t skipsColumnOffset_ = 0, skipsRowOffset_ = 0;
  // Draws the cell's layers from the picture list; false when a layer waits for a later pass.
  void DrawPictureTileCell(int pass, int32_t& mark, int32_t mapX, int32_t mapY, int32_t x, int32_t y) const;
  void DrawChip(int32_t graph, int32_t x, int32_t y, int32_t size) const;
  void DrawAutotile(int slotIndex, int32_t value, int32_t x, int32_t y) const;
  // Draws the cell's layers from its mark up; false when a layer waits for a later pass.
  void DrawCell(int pass, int32_t& mark, int32_t mapX, int32_t mapY, int32_t x, int32_t y, int32_t column,
                int32_t row) const;
};
