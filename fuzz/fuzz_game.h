// What the fuzz targets that play a small generated game share: a reader of the input's bytes,
// and the game written into a folder of the run's own (removed when the process ends), entered
// and loaded as the player loads it, with error boxes that wait for the scripted player.
#pragma once

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/core/database_access.h"
#include "engine/core/game_runtime.h"
#include "engine/core/game_settings.h"
#include "engine/core/globals.h"
#include "fuzz/waiting_boxes.h"
#include "tools/test_game_writer.h"

namespace fuzz_game {

// The input read a byte at a time; past its end every byte reads as 0.
class ByteReader {
 public:
  ByteReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  bool Empty() const { return at_ >= size_; }
  uint8_t Byte() { return at_ < size_ ? data_[at_++] : 0; }
  // Four bytes, the first the highest.
  int32_t Int() {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v = (v << 8) | Byte();
    return static_cast<int32_t>(v);
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
};

// The small test game with 24 system database types of 1000 entries, so that call IDs into any
// type address something.
inline plavo::tools::TestGame SmallGameWithEveryType() {
  plavo::tools::TestGame game = plavo::tools::MakeSmallTestGame();
  plavo::tools::TestDbType sized{"t", "", -2, 0, {{"v", 1000, 0}}, {}, {}, {}};
  while (game.system.types.size() < 24) game.system.types.push_back(sized);
  return game;
}

// Writes `game` into a new folder "plavo-<name>-fuzz-XXXXXX" in the temporary folder, works in it from then on
// (whatever the commands write stays there), starts the library with boxes that wait, and loads
// the game's settings and databases; the scene is a running game's.
inline bool EnterGame(const std::string& name, const plavo::tools::TestGame& game) {
  const std::string& folder = waiting_boxes::RunFolder(name + "-fuzz");
  if (folder.empty()) return false;
  std::string error;
  if (!plavo::tools::WriteTestGame(game, folder, false, &error)) return false;
  if (chdir(folder.c_str()) != 0) return false;
  if (!waiting_boxes::StartBoxesThatWait()) return false;
  GameFolder = folder + "/";
  DataFolderPrefix = "Data/";
  DataFolderPath = GameFolder + DataFolderPrefix;
  if (!LoadGameSettings(g_GameSettings, DataFolderPath + "BasicData/Game.dat", false)) return false;
  LoadDatabases(false);
  g_GameRuntime.sceneNumber = 1;
  return true;
}

}  // namespace fuzz_game
