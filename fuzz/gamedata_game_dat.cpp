// Fuzz target: Game.dat bytes through the settings reader.
#include <cstddef>
#include <cstdint>

#include "engine/core/game_settings.h"
#include "fuzz/engine_start.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  GameSettings settings;
  ParseGameSettings(settings, std::span<const uint8_t>(data, size));
  return 0;
}
