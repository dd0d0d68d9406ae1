// MapData: one map file (size, tileset number, three tile layers, events) and MapEvent, one
// event of a map with its pages; the map-file reader.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "engine/core/data_container.h"
#include "engine/core/event_page.h"

constexpr int32_t kEmptyTileValue = 100000;

struct MapEvent {
  int32_t id = -1;
  std::string name;
  std::u16string wideName;
  int32_t x = 0;
  int32_t y = 0;
  int32_t pageCount = 1;
  std::vector<uint8_t> options;
  std::vector<EventPage> pages = {EventPage{}};
};

class MapData {
 public:
  MapData() { Reset(); }
  // Header defaults, three layers of width x height cells of 100000, no events.
  void Reset();
  // Rebuilds the three layers for the current size, every cell 100000.
  void RebuildLayers();

  int32_t Tile(int layer, int32_t x, int32_t y) const {
    return layers[static_cast<size_t>(layer)][static_cast<size_t>(x) * static_cast<size_t>(height) +
                                             static_cast<size_t>(y)];
  }

  std::string headerText;
  std::u16string wideHeaderText;
  int32_t tilesetNumber = 0;
  int32_t width = 20;
  int32_t height = 15;
  int32_t eventCount = 0;
  // layers[layer][x * height + y]
  std::vector<int32_t> layers[3];
  std::vector<MapEvent> events;
};

bool ReadMapHeader(MapData& map, DataFileBuffer& data);
bool ReadMapEventHeader(MapEvent& event, DataFileBuffer& data);
bool ReadMapEvent(MapEvent& event, DataFileBuffer& data);

// Parses a map file from its bytes. Corrupt also covers a wrong version letter.
DataParseResult ParseMapFile(MapData& map, std::vector<uint8_t> bytes);
inline DataParseResult ParseMapFile(MapData& map, std::span<const uint8_t> bytes) {
  return ParseMapFile(map, std::vector<uint8_t>(bytes.begin(), bytes.end()));
}

// Loads DataFolderPath + name. Messages for a missing or malformed file; false then. A failed
// sum check ends the program.
bool LoadMapFile(MapData& map, const std::string& name);
// Loads a map file by its full path (the data-dump tool and tests).
bool LoadMapFileAt(MapData& map, const std::string& path, const std::string& shownName);

// Index of the first event with this id, or -1.
int FindMapEventIndex(const MapData& map, int32_t id);
