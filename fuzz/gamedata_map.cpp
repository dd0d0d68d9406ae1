// Fuzz target: map-file bytes through the map reader.
#include <cstddef>
#include <cstdint>

#include "engine/core/map_data.h"
#include "fuzz/engine_start.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  MapData map;
  ParseMapFile(map, std::span<const uint8_t>(data, size));
  return 0;
}
