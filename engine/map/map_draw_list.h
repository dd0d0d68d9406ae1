// MapDrawList: the order in which the characters and the rows of the middle tile layer are
// drawn. A bucket sort by screen row (rows of 2 to 5 pixels): what stands lower on the screen
// is drawn later, and a row of tile layer 1 follows the bucket where its tiles' lower edge
// lies. Through characters go into list 0 (under all of tile layer 1), on-top ones into list 2
// (over it), the rest into list 1 between the tile rows.
#pragma once

#include <cstdint>
#include <vector>

// Keys NextDrawOrderEntry yields besides event indexes (0 and above).
constexpr int32_t kDrawEntryEnd = -1;
constexpr int32_t kDrawEntryPlayer = -10;
constexpr int32_t kDrawEntryFirstFollower = -11;  // follower i is -11 - i
constexpr int32_t kDrawEntryTileRowBase = -1000;  // tile row r is -1000 - r

class MapDrawList {
 public:
  MapDrawList();

  // Fills the three lists for the present frame from the map's events and the party.
  void BuildDrawOrder();
  // The next entry for the camera row b (pixels), kDrawEntryEnd at the end.
  int32_t NextDrawOrderEntry(int32_t b);

  std::vector<std::vector<int32_t>> lists[3];
  int32_t currentRow = 0, position = 0, currentList = 0;
  int32_t rowHeight = 4;
  int32_t rowsAbove = 0;

  // The state dump lists every field, private ones too.
  friend struct EngineStateFields;

 private:
  int32_t RowsPerTile() const;
  // The bucket of a screen row, -1 when the character is left out.
  int32_t Bucket(int32_t screenRow, int32_t cellHeight, bool clampTop, bool rangeTest) const;
  int32_t span_ = 0, mapRows_ = 1;
};
