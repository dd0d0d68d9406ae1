// Fuzz target: outside bytes the player reads at start-up and from saves: the text of
// "Game.ini" (first input byte 0) and the replay block of a save (any other first byte).
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "engine/core/byte_stream.h"
#include "engine/core/game_ini.h"
#include "engine/core/input_replay.h"
#include "fuzz/engine_start.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  if (data[0] == 0) {
    ParseGameIniText(std::string_view(reinterpret_cast<const char*>(data + 1), size - 1));
    return 0;
  }
  SaveDataStream stream;
  stream.BeginRead(std::vector<uint8_t>(data + 1, data + size));
  ReplayRecorder recorder;
  ReadReplaySaveData(stream, recorder);
  return 0;
}
