// Fuzz target: the player's and the map's blocks of a save file. The first byte chooses the
// block (even: player, odd: map) and the save version (100 + byte / 2 % 41, so 100..140); the
// rest is the block. A read either takes the whole block or leaves the target unchanged.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/core/byte_stream.h"
#include "engine/map/game_map_state.h"
#include "engine/map/game_player.h"
#include "fuzz/engine_start.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  SaveDataStream stream;
  stream.formatVersion = static_cast<int16_t>(100 + (data[0] / 2) % 41);
  stream.BeginRead(std::vector<uint8_t>(data + 1, data + size));
  if ((data[0] & 1) == 0) {
    Game_Player player;
    ReadPlayerSaveBlockInto(player, stream);
  } else {
    Game_MapState map;
    ReadMapSaveBlockInto(map, stream, false);
  }
  return 0;
}
