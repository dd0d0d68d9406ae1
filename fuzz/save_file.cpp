// Fuzz target: save files through LoadSaveFile into the live game. A small game is written
// and started once, and a real save of it is kept in its plain form (keys 0: no scrambling, no
// byte sum, so every mutation reaches the readers). Each input either patches that save
// (first byte even: triples of a 16-bit offset and a value) or is the whole body after the
// 20-byte head (first byte odd). A file that is refused must leave the live game as it was;
// no input may crash or hang the reader.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/core/data_container.h"
#include "engine/core/database.h"
#include "engine/core/database_access.h"
#include "engine/core/game_runtime.h"
#include "engine/core/game_settings.h"
#include "engine/core/globals.h"
#include "engine/interpreter/command_runner.h"
#include "engine/interpreter/interpreter_state.h"
#include "engine/interpreter/variable_store.h"
#include "engine/map/game_map_state.h"
#include "engine/map/game_player.h"
#include "engine/core/game_screen_state.h"
#include "engine/core/debug_window.h"
#include "engine/core/path_utils.h"
#include "engine/core/error_box.h"
#include "engine/top/save_file.h"
#include "fuzz/engine_start.h"
#include "fuzz/waiting_boxes.h"
#include "tools/test_game_writer.h"
#include "tests/fixtures/temp_pattern.h"

namespace {

const std::string kStem = "Save/SaveData";

std::vector<uint8_t> g_plainSave;
// The fuzzer names its corpus relative to the folder it was started in, while the game reads
// its data relative to the game folder: each run moves into the game folder and back.
char g_startFolder[4096];

struct InGameFolder {
  InGameFolder() { ok = chdir(GameFolder.c_str()) == 0; }
  ~InGameFolder() {
    if (chdir(g_startFolder) != 0) std::abort();
  }
  bool ok = false;
};

void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

void StartGame() {
  g_GameRuntime = Game_Runtime();
  g_GameRuntime.sceneNumber = 0;
  g_VariableStore = Game_VariableStore();
  g_ScreenState = Game_ScreenState();
  ResetMainRunner();
  g_VariableStore.screenState = &g_ScreenState;
  g_Player = Game_Player();
  g_MapState = Game_MapState();
  g_MapState.SetupMapEvents(0);
}

bool Setup() {
  if (getcwd(g_startFolder, sizeof g_startFolder) == nullptr) return false;
  std::string pattern = plavo_test::TempPath("plavo_fuzz_save_XXXXXX");
  if (mkdtemp(pattern.data()) == nullptr) return false;
  const std::string folder = pattern + "/";
  std::string error;
  if (!plavo::tools::WriteTestGame(plavo::tools::MakeSmallTestGame(), folder, false, &error)) return false;
  if (chdir(folder.c_str()) != 0) return false;
  GameFolder = folder;
  DataFolderPrefix = "Data/";
  DataFolderPath = GameFolder + DataFolderPrefix;
  if (!LoadGameSettings(g_GameSettings, DataFolderPath + "BasicData/Game.dat", false)) return false;
  LoadDatabases(false);
  if (!waiting_boxes::StartBoxesThatWait()) return false;
  g_SaveClockSeconds = [] { return 7u; };
  StartGame();
  if (!SaveGame(1, kStem)) return false;
  std::vector<uint8_t> bytes;
  if (!ReadDataFileBytes(GameFolder + "Save/SaveData01.sav", bytes) || bytes.size() < 21) return false;
  uint8_t unused = 0;
  UnscrambleDataFile(std::span<uint8_t>(bytes), 20, bytes.size(), 3, {bytes[0], bytes[3], bytes[9]}, 0, unused);
  bytes[0] = bytes[3] = bytes[9] = 0;
  g_plainSave = std::move(bytes);
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = [] {
    const bool good = Setup();
    if (g_startFolder[0] != 0 && chdir(g_startFolder) != 0) return false;
    return good;
  }();
  if (!ready) std::abort();
  const InGameFolder inGame;
  if (!inGame.ok) std::abort();
  if (size == 0) return 0;
  std::vector<uint8_t> file;
  if ((data[0] & 1) == 0) {
    file = g_plainSave;
    for (size_t i = 1; i + 2 < size; i += 3) {
      const size_t at = (static_cast<size_t>(data[i]) << 8 | data[i + 1]) % file.size();
      file[at] = data[i + 2];
    }
  } else {
    file.assign(20, 0);
    file.insert(file.end(), data + 1, data + size);
  }
  auto putFile = [&] {
    std::error_code ignored;
    std::filesystem::remove_all(GameFolder + "Save", ignored);
    std::filesystem::create_directories(GameFolder + "Save", ignored);
    WriteBytes(GameFolder + "Save/SaveData01.sav", file);
    AssignSaveCache(SaveCache());
  };
  // With bit 1 of the first byte the game runs (scene 1), so the boxes that tell of a refused
  // file show and wait for the scripted player (a box costs more than the rest of the load:
  // half the inputs leave it silent). Each box adds to the debug log and the error log, which
  // would grow for the whole run.
  g_GameRuntime.sceneNumber = (data[0] & 2) != 0 ? 1 : 0;
  struct AfterTheInput {
    ~AfterTheInput() {
      g_GameRuntime.sceneNumber = 0;
      waiting_boxes::ReleaseDecisionKey();
      DebugLogText.clear();
      ClearErrorLog();
    }
  } afterTheInput;
  // Every reader runs on the file in the snapshot form; a file refused there must be refused
  // the same way when the game is to continue from it, with the live game untouched. (Applying
  // a good file is the unit tests' part: it reloads the databases and is slow.)
  putFile();
  if (LoadSaveFile(1, false, false, kStem)) return 0;
  putFile();
  g_ScreenState.playSeconds = 12345;
  g_VariableStore.screenState = &g_ScreenState;
  const bool loaded = LoadSaveFile(1, true, false, kStem);
  g_StateLoadedFlag = 0;
  if (loaded || g_ScreenState.playSeconds != 12345) std::abort();  // a refused file reached the game
  return 0;
}
