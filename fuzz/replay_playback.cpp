// Fuzz target: a replay played to its end. A small game is written once; each input becomes the
// replay block of a save of it, which is loaded in replay mode, and the game restarts from the
// title with the stream and runs map-scene frames through the real input path until the
// replay has ended and play is back at the title, or a frame cap. Error boxes wait and a
// scripted player answers them (fuzz/waiting_boxes.h), so a box whose wait plays the stream on
// into a box again is found.
//
// Input: the first byte holds flags (bit 0: test play, in which the game's parallel common
// event raises a box every frame by calling a common event the game does not have); the rest
// are the stream's entries, each a code byte followed by its value: one byte for a run (codes
// below 250), four bytes (little-endian) for a seed record (250) or a seed check (251).
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/core/common_event.h"
#include "engine/core/debug_window.h"
#include "engine/core/path_utils.h"
#include "engine/core/data_container.h"
#include "engine/core/database.h"
#include "engine/core/database_access.h"
#include "engine/core/game_runtime.h"
#include "engine/core/game_screen_state.h"
#include "engine/core/game_settings.h"
#include "engine/core/globals.h"
#include "engine/core/input_replay.h"
#include "engine/core/player_input.h"
#include "engine/core/random_source.h"
#include "engine/core/tileset.h"
#include "engine/interpreter/command_runner.h"
#include "engine/interpreter/common_event_runner.h"
#include "engine/interpreter/interpreter_state.h"
#include "engine/interpreter/variable_store.h"
#include "engine/map/game_map_state.h"
#include "engine/map/game_player.h"
#include "engine/picture/game_picture_list.h"
#include "engine/top/map_scene.h"
#include "engine/text/graph_list.h"
#include "engine/top/save_file.h"
#include "fuzz/engine_start.h"
#include "library/graphics/graph_handle.h"
#include "library/graphics/soft_image_handle.h"
#include "fuzz/waiting_boxes.h"
#include "tools/test_game_writer.h"
#include "tests/fixtures/temp_pattern.h"

namespace {

const std::string kStem = "Save/SaveData";
// Entries of one stream: at most this many, so that a stream lasts at most 240 times as many
// frames.
constexpr size_t kMostEntries = 400;
constexpr long kMostFrames = 4000;

// The plain save (keys 0) up to its replay block, and the mark that ends it.
std::vector<uint8_t> g_saveBody;
uint8_t g_endMark = 0;
char g_startFolder[4096];
std::string g_gameFolderMade;

struct InGameFolder {
  InGameFolder() { ok = chdir(GameFolder.c_str()) == 0; }
  ~InGameFolder() {
    if (chdir(g_startFolder) != 0) std::abort();
  }
  bool ok = false;
};

void RemoveGameFolder() {
  std::error_code ignored;
  std::filesystem::remove_all(g_gameFolderMade, ignored);
}

// The pacing's clock: time passes only as the loop asks for it, so frames run back to back.
class FuzzClock : public FrameClock {
 public:
  int32_t Milliseconds() override { return static_cast<int32_t>((us / 1000) & 0x7FFFFFFF); }
  int64_t Microseconds() override { return us += 100; }
  void Wait(int32_t milliseconds) override { us += static_cast<int64_t>(milliseconds) * 1000; }
  bool Pump() override { return false; }
  int64_t us = 1000000;
};

// What the title start does for a replay, without its loading screen and its fades: fresh
// state objects, the stream kept and the random source put back to its seed record's state,
// the map scene with the start position pending.
void StartFromTheTitle() {
  ReleaseAllGraphics();
  ZeRad::DeleteAllGraphs();
  ZeRad::DeleteAllSoftImages();
  if (!g_ReplayRecorder.values.empty()) NextRandom(2, static_cast<uint32_t>(g_ReplayRecorder.values[0]));
  AssignGameRuntime(g_GameRuntime, Game_Runtime());
  AssignSaveCache(SaveCache());
  g_PictureList = Game_PictureList();
  g_VariableStore = Game_VariableStore();
  g_ScreenState = Game_ScreenState();
  g_VariableStore.screenState = &g_ScreenState;
  ResetMainRunner();
  g_Player = Game_Player();
  g_Player.SetCharacterGraphic(g_GameSettings.strings[kStringPlayerImage]);
  g_MapState = Game_MapState();
  g_InputState.Reset();
  for (int index = 1; index <= 4; ++index) g_VariableStore.SetSystemValue(index, -1);
  g_Player.refresh();
  // Frames are not drawn: the stream and the boxes are what is tried here.
  g_ScreenState.SetDrawFrameRatio(0.0f);
  g_GameRuntime.sceneNumber = 1;
  g_GameRuntime.transferMap = 0;
  g_GameRuntime.transferX = 2;
  g_GameRuntime.transferY = 2;
  g_VariableStore.PrecompileCommonEvents();
  g_MainRunner.SetupCommandRunner(true);
  LinkDatabases();
  g_MapState.commonRunners = BuildCommonEventRunners();
}

void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

void PutSave(const std::vector<uint8_t>& codes, const std::vector<int32_t>& values) {
  std::vector<uint8_t> file = g_saveBody;
  auto putInt = [&file](int32_t v) {
    for (int i = 0; i < 4; ++i) file.push_back(static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i)));
  };
  file.push_back(1);
  putInt(static_cast<int32_t>(codes.size()));
  for (size_t i = 0; i < codes.size(); ++i) {
    file.push_back(codes[i]);
    if (codes[i] < kReplaySeedRecord) {
      file.push_back(static_cast<uint8_t>(values[i]));
    } else {
      putInt(values[i]);
    }
  }
  file.push_back(g_endMark);
  std::error_code ignored;
  std::filesystem::create_directories(GameFolder + "Save", ignored);
  WriteBytes(GameFolder + "Save/SaveData01.sav", file);
}

// The small game, with a parallel common event that calls common event 99, which it does not
// have: a box in test play, every frame.
bool WriteGame(const std::string& folder) {
  plavo::tools::TestGame game = plavo::tools::MakeSmallTestGame();
  plavo::tools::TestCommonEvent boxes;
  boxes.name = "Boxes";
  boxes.condition = 0x23;  // parallel, always
  plavo::tools::TestCommand call, end;
  call.arguments = {210, 500099, 0};
  end.arguments = {0};
  boxes.commands = {call, end};
  game.commonEvents.push_back(boxes);
  // No character sheets, no tile shown as an event and no tileset images: loading them again
  // at every start would take most of the run.
  game.settings.strings[7].clear();
  game.maps[0].events.pop_back();
  for (plavo::tools::TestTileset& tileset : game.tilesets) tileset.imageFiles.assign(tileset.imageFiles.size(), "");
  for (plavo::tools::TestMapEvent& event : game.maps[0].events) {
    for (plavo::tools::TestPage& page : event.pages) page.graphic.clear();
  }
  std::string error;
  return plavo::tools::WriteTestGame(game, folder, false, &error);
}

bool Setup() {
  if (getcwd(g_startFolder, sizeof g_startFolder) == nullptr) return false;
  std::string pattern = plavo_test::TempPath("plavo_fuzz_replay_XXXXXX");
  if (mkdtemp(pattern.data()) == nullptr) return false;
  g_gameFolderMade = pattern;
  std::atexit(RemoveGameFolder);
  const std::string folder = g_gameFolderMade + "/";
  if (!WriteGame(folder)) return false;
  if (chdir(folder.c_str()) != 0) return false;
  GameFolder = folder;
  DataFolderPrefix = "Data/";
  DataFolderPath = GameFolder + DataFolderPrefix;
  if (!waiting_boxes::StartBoxesThatWait()) return false;
  if (!LoadGameSettings(g_GameSettings, DataFolderPath + "BasicData/Game.dat", false)) return false;
  LoadDatabases(false);
  if (!LoadCommonEventFile("BasicData/CommonEvent.dat")) return false;
  if (!LoadTilesetFile(g_Tilesets)) return false;
  g_SaveClockSeconds = [] { return 7u; };
  StartFromTheTitle();
  if (!SaveGame(1, kStem)) return false;
  std::vector<uint8_t> bytes;
  if (!ReadDataFileBytes(GameFolder + "Save/SaveData01.sav", bytes) || bytes.size() < 22) return false;
  uint8_t unused = 0;
  UnscrambleDataFile(std::span<uint8_t>(bytes), 20, bytes.size(), 3, {bytes[0], bytes[3], bytes[9]}, 0, unused);
  bytes[0] = bytes[3] = bytes[9] = 0;
  // The block the engine writes, the one byte 0 (no stream), is the last before the end mark.
  if (bytes[bytes.size() - 2] != 0) return false;
  g_endMark = bytes.back();
  bytes.resize(bytes.size() - 2);
  g_saveBody = std::move(bytes);
  // A stream put in its place must come back whole from a replay load.
  const std::vector<uint8_t> codes{kReplaySeedRecord, 3, kReplaySeedCheck};
  const std::vector<int32_t> values{77, 16, 1234567};
  PutSave(codes, values);
  if (!LoadSaveFile(1, false, true, kStem)) return false;
  const bool whole = g_ReplayRecorder.codes == codes && g_ReplayRecorder.values == values;
  ReplayPlaying = 0;
  return whole;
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
  // Each box adds to the error log and the debug log: they start empty for every input.
  ClearErrorLog();
  DebugLogText.clear();
  TestPlayFlag = data[0] & 1;
  std::vector<uint8_t> codes;
  std::vector<int32_t> values;
  long frames = 0;  // the frames the stream holds
  for (size_t at = 1; at < size && codes.size() < kMostEntries;) {
    const uint8_t code = data[at++];
    uint32_t value = 0;
    const int width = code < kReplaySeedRecord ? 1 : 4;
    for (int i = 0; i < width; ++i) value |= static_cast<uint32_t>(at < size ? data[at++] : 0) << (8 * i);
    codes.push_back(code);
    values.push_back(static_cast<int32_t>(value));
    if (code < kReplaySeedRecord) frames += code;
  }

  // The replay load, as the load command makes it from a running game.
  StartFromTheTitle();
  PutSave(codes, values);
  if (!LoadSaveFile(1, false, true, kStem)) std::abort();  // the file is sound by construction
  if (ReplayPlaying != 1 || g_GameRuntime.sceneNumber != 0) std::abort();

  // The main loop: the title start and the map scene, again after a return to the title while
  // the stream still plays, until the replay has ended or the frames run out.
  static MapScene scene;
  FuzzClock clock;
  long turns = 0;
  while (ReplayPlaying != 0 && turns < kMostFrames) {
    StartFromTheTitle();
    scene.turns = 0;
    scene.turnLimit = kMostFrames - turns;
    scene.RunMapFrameLoop(clock);
    turns += scene.turns;
    if (g_GameRuntime.sceneNumber != 0) break;
  }
  // Each frame plays one frame of the stream: a stream shorter than the frames run must have
  // ended.
  if (ReplayPlaying != 0 && turns >= kMostFrames && frames + 2 < kMostFrames) {
    std::fprintf(stderr, "ERROR: a replay of %ld frames still plays after %ld frames\n", frames, turns);
    std::abort();
  }
  ReplayPlaying = 0;
  ReplayEnded = 0;
  TestPlayFlag = 0;
  g_GameRuntime.sceneNumber = 0;
  waiting_boxes::ReleaseDecisionKey();
  return 0;
}
