// Tilesets: image files and per-tile tags and flags, the global list read from
// "TileSetData.dat", with the upgrade of older tile formats to the newest shape.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "engine/core/data_container.h"

struct Tileset {
  Tileset();
  std::string name;
  std::vector<std::string> imageFiles = std::vector<std::string>(32);
  std::u16string wideName;
  std::vector<std::u16string> wideImageFiles = std::vector<std::u16string>(32);
  std::vector<uint8_t> tileTags;     // 32 entries, entry i = i
  std::vector<int32_t> tileFlags = std::vector<int32_t>(32);
};

extern std::vector<Tileset> g_Tilesets;
// The tile format (1..4) of the file last read.
extern int g_TileFormat;

// One record in tile format 1..4, upgraded to the newest shape. A wrong marker counts in the
// buffer's markerWarnings.
bool ReadTileset(Tileset& tileset, DataFileBuffer& data, int format);

// `markerWarnings` counts records whose marker byte is wrong (read on regardless); the loader
// shows one box for each.
DataParseResult ParseTilesetFile(std::vector<Tileset>& list, std::vector<uint8_t> bytes,
                                 int* format = nullptr, int* markerWarnings = nullptr);
inline DataParseResult ParseTilesetFile(std::vector<Tileset>& list, std::span<const uint8_t> bytes,
                                        int* format = nullptr, int* markerWarnings = nullptr) {
  return ParseTilesetFile(list, std::vector<uint8_t>(bytes.begin(), bytes.end()), format, markerWarnings);
}
// Reads DataFolderPath + "BasicData/TileSetData.dat" into the global list.
bool LoadTilesetFile(std::vector<Tileset>& list);
bool LoadTilesetFileAt(std::vector<Tileset>& list, const std::string& path);
