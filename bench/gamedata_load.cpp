// Loading a large generated game (a 5,000-entry database, 2,000 common events of 200 commands,
// 200 maps of 100 x 100) through the engine's readers, against reading the same files' bytes in
// the same run. "load_per_read" is the whole load (which reads the files itself) over the raw
// read; "parse_per_read" is what parsing adds on top of the read, over the raw read.
#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/core/common_event.h"
#include "engine/core/data_container.h"
#include "engine/core/database.h"
#include "engine/core/game_settings.h"
#include "engine/core/map_data.h"
#include "engine/core/tileset.h"
#include "tools/test_game_writer.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

struct LargeGame {
  std::string folder;
  std::vector<std::string> files;
};

const LargeGame& GameOnDisk(bool scrambled) {
  static LargeGame games[2];
  LargeGame& game = games[scrambled ? 1 : 0];
  if (game.folder.empty()) {
    game.folder = (fs::temp_directory_path() / (scrambled ? "plavo_bench_game_s" : "plavo_bench_game_p")).string();
    fs::remove_all(game.folder);
    // Written by a child process, so that the many small blocks the writer frees do not
    // fragment the heap the measured loads allocate from.
    const pid_t child = fork();
    if (child == 0) {
      const bool ok = plavo::tools::WriteTestGame(plavo::tools::MakeLargeTestGame(), game.folder, scrambled, nullptr);
      _exit(ok ? 0 : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    for (const auto& entry : fs::recursive_directory_iterator(game.folder)) {
      if (entry.is_regular_file()) game.files.push_back(entry.path().string());
    }
  }
  return game;
}

// Reading a file means a fresh buffer of its size, as every loader does.
void ReadAll(const LargeGame& game) {
  for (const std::string& file : game.files) {
    std::vector<uint8_t> bytes;
    ReadDataFileBytes(file, bytes);
    benchmark::DoNotOptimize(bytes.data());
  }
}

// The lists the engine reloads in place at every title start; the reload case reads into them.
struct ReloadedLists {
  std::vector<CommonEvent> events;
  std::vector<Tileset> tilesets;
  MapData map;
};

void ParseAll(const LargeGame& game, ReloadedLists& lists) {
  const std::string basic = game.folder + "/Data/BasicData/";
  std::vector<uint8_t> bytes;
  GameSettings settings;
  ReadDataFileBytes(basic + "Game.dat", bytes);
  ParseGameSettings(settings, std::move(bytes));
  for (const char* base : {"DataBase", "CDataBase", "SysDataBase"}) {
    Database db;
    DatabaseDatInfo info;
    ReadDataFileBytes(basic + base + ".dat", bytes);
    ParseDatabaseDat(db, std::move(bytes), info);
    ReadDataFileBytes(basic + base + ".project", bytes);
    ParseDatabaseProject(db, std::move(bytes), info);
  }
  std::vector<CommonEvent>& events = lists.events;
  ReadDataFileBytes(basic + "CommonEvent.dat", bytes);
  ParseCommonEventFile(events, std::move(bytes));
  ReadDataFileBytes(basic + "TileSetData.dat", bytes);
  ParseTilesetFile(lists.tilesets, std::move(bytes));
  MapData& map = lists.map;
  for (const auto& entry : fs::directory_iterator(game.folder + "/Data/MapData")) {
    ReadDataFileBytes(entry.path().string(), bytes);
    ParseMapFile(map, std::move(bytes));
  }
  benchmark::DoNotOptimize(events.data());
}

void BM_GameLoadVersusRead(benchmark::State& state) {
  const LargeGame& game = GameOnDisk(state.range(0) != 0);
  // reload 0: every load starts from empty lists (the start-up); reload 1: the lists of the
  // previous load are read into again (a title restart).
  const bool reload = state.range(1) != 0;
  ReloadedLists kept;
  double readSeconds = 0, loadSeconds = 0;
  for (auto _ : state) {
    ReloadedLists fresh;
    ReloadedLists& lists = reload ? kept : fresh;
    const auto t0 = Clock::now();
    ReadAll(game);
    const auto t1 = Clock::now();
    ParseAll(game, lists);
    const auto t2 = Clock::now();
    readSeconds += std::chrono::duration<double>(t1 - t0).count();
    loadSeconds += std::chrono::duration<double>(t2 - t1).count();
  }
  state.counters["read_ms"] = 1000 * readSeconds / static_cast<double>(state.iterations());
  state.counters["load_ms"] = 1000 * loadSeconds / static_cast<double>(state.iterations());
  state.counters["load_per_read"] = loadSeconds / readSeconds;
  // The load reads the files itself; what parsing adds on top of that read.
  state.counters["parse_per_read"] = (loadSeconds - readSeconds) / readSeconds;
}
BENCHMARK(BM_GameLoadVersusRead)
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->ArgNames({"scrambled", "reload"})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(8);

}  // namespace
