// What the map frame's write-back costs while a save cannot be written: a save of a 100 x 100
// map with 200 events, written into by a slot write, whose folder is taken by a file. Each
// iteration of the first is one map frame's write-back, which waits longer and longer between
// tries; each of the second one write-back that tries at once (the save command's, and what
// every frame paid before the frames waited). "budget_share" is the time over the 16.7 ms of a
// 60 Hz frame, "tries_per_1000_frames" how often the write was tried.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "engine/core/game_settings.h"
#include "engine/core/globals.h"
#include "engine/map/game_map_state.h"
#include "engine/top/save_file.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr double kFrameBudget = 1.0 / 60.0;
constexpr int kMapSize = 100, kEvents = 200;
const std::string kBlockedStem = "Save/blocked/SaveData.sav";

// The game folder, removed when the run ends.
struct Folder {
  ~Folder() {
    std::error_code ignored;
    if (!path.empty()) std::filesystem::remove_all(path, ignored);
  }
  std::string path;
};

// A snapshot the size of a played game's: three full layers and a map full of events.
void FillSnapshot(SaveSnapshot& snapshot) {
  MapData& map = snapshot.mapState.map;
  map.width = map.height = kMapSize;
  for (auto& layer : map.layers) layer.assign(static_cast<size_t>(kMapSize) * kMapSize, 3);
  snapshot.mapState.events.resize(kEvents);
  for (int i = 0; i < kEvents; ++i) {
    Game_Event& e = snapshot.mapState.events[static_cast<size_t>(i)];
    e.id = i;
    e.SetCharacterGraphic("Characters/villager.png");
  }
}

void StartGame() {
  static Folder folder;
  if (folder.path.empty()) {
    folder.path = (std::filesystem::temp_directory_path() / ("plavo-bench-save-" + std::to_string(getpid()))).string();
    std::filesystem::create_directories(folder.path + "/Save");
    // A file where the save's folder would be: every write of that save fails.
    std::ofstream(folder.path + "/Save/blocked") << "x";
  }
  GameFolder = folder.path + "/";
  g_GameSettings = GameSettings();
}

void FlushWithUnwritableSave(benchmark::State& state, bool (*flush)()) {
  StartGame();
  AssignSaveCache(SaveCache());
  std::string blocked;
  FormSavePath(0, kBlockedStem, blocked);
  FillSnapshot(g_SaveCache.SnapshotOf(blocked));
  g_SaveCache.MarkSaveDirty(blocked);
  const long writesBefore = g_SaveWriteCount;
  double seconds = 0;
  for (auto _ : state) {
    const auto start = Clock::now();
    flush();
    seconds += std::chrono::duration<double>(Clock::now() - start).count();
  }
  if (g_SaveCache.dirty[blocked] != 1) state.SkipWithError("the unwritten save lost its mark");
  state.counters["budget_share"] = benchmark::Counter(seconds / kFrameBudget, benchmark::Counter::kAvgIterations);
  state.counters["tries_per_1000_frames"] =
      1000.0 * static_cast<double>(g_SaveWriteCount - writesBefore) / static_cast<double>(state.iterations());
  AssignSaveCache(SaveCache());
}

void BM_FrameFlushWithUnwritableSave(benchmark::State& state) {
  FlushWithUnwritableSave(state, &FlushDirtySaveFilesOfFrame);
}
BENCHMARK(BM_FrameFlushWithUnwritableSave)->Unit(benchmark::kMicrosecond);

void BM_ImmediateFlushWithUnwritableSave(benchmark::State& state) {
  FlushWithUnwritableSave(state, &FlushDirtySaveFiles);
}
BENCHMARK(BM_ImmediateFlushWithUnwritableSave)->Unit(benchmark::kMicrosecond);

}  // namespace
