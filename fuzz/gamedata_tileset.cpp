// Fuzz target: TileSetData.dat bytes through the tileset reader.
#include <cstddef>
#include <cstdint>

#include "engine/core/tileset.h"
#include "fuzz/engine_start.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<Tileset> list;
  ParseTilesetFile(list, std::span<const uint8_t>(data, size));
  return 0;
}
