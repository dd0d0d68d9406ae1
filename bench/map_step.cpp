// One frame of the map update (every event's glide, animation, random move and step tests)
// on a 200 x 200 map with 100, 500 and 2,000 events that keep moving, against a reference in
// the same run that draws one random number per event. "time_per_event" is the frame's time
// over the event count; it should stay flat as the count grows (the step test looks only at the
// events near its target).
//
// BM_PixelMove: one pixel move there and back along a free row of a 20 x 15 map that loops both
// ways, by the distance given (a few cells, one lap of the map, 2^20 pixels and the whole 32-bit
// range). The near move is the reference: a far move walks at most about two laps and skips the
// rest, so its time should stay flat from one lap on.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <limits>
#include <vector>

#include "engine/core/game_settings.h"
#include "engine/core/globals.h"
#include "engine/core/random_source.h"
#include "engine/map/game_map_state.h"
#include "engine/map/game_player.h"

namespace {

constexpr int32_t kMapSize = 200;

// A map of open floor with a wall every 7th tile in both directions, and `count` events that
// move at random whenever they stand, spread over the map.
void BuildMap(int count) {
  TileSize = 32;
  ScreenWidth = 640;
  ScreenHeight = 480;
  WindowScale = 1;
  FrameStep = 1;
  g_GameSettings = GameSettings();
  g_MapState = Game_MapState();
  Game_MapState& m = g_MapState;
  m.mapId = 0;
  m.map.width = m.map.height = kMapSize;
  for (auto& layer : m.map.layers) layer.assign(static_cast<size_t>(kMapSize) * kMapSize, kEmptyTileValue);
  for (int32_t x = 0; x < kMapSize; ++x) {
    for (int32_t y = 0; y < kMapSize; ++y) {
      const bool wall = x % 7 == 3 && y % 7 == 3;
      m.map.layers[0][static_cast<size_t>(x) * kMapSize + static_cast<size_t>(y)] = wall ? 1 : 0;
    }
  }
  m.tileFlags.assign(64, 0);
  m.tileFlags[33] = 0xF;
  m.tileTags.assign(64, 0);
  m.events.reserve(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) {
    MapEvent stored;
    stored.id = i;
    stored.x = (i * 37) % kMapSize;
    stored.y = (i * 91 / kMapSize * 3 + i) % kMapSize;
    EventPage& page = stored.pages.front();
    page.graphic = "Characters/npc.png";
    page.route.moveType = 2;
    page.route.moveFrequency = 0;
    page.route.moveSpeed = 4;
    page.route.options = 0x03;
    stored.pages.front().conditions.trigger = 0;
    m.events.emplace_back(0, stored);
  }
  g_Player = Game_Player();
  g_Player.PlacePlayerAt(2, 2);
  NextRandom(2, 12345);
}

void BM_MapStep(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  BuildMap(count);
  for (int i = 0; i < 30; ++i) g_MapState.UpdateMapState();
  for (auto _ : state) g_MapState.UpdateMapState();
  state.counters["time_per_event"] =
      benchmark::Counter(static_cast<double>(count), benchmark::Counter::kIsIterationInvariantRate |
                                                        benchmark::Counter::kInvert);
}
BENCHMARK(BM_MapStep)->Arg(100)->Arg(500)->Arg(2000)->Unit(benchmark::kMicrosecond);

// The reference: one random draw and one small update per event.
void BM_RandomPerEventReference(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  std::vector<int32_t> cells(static_cast<size_t>(count));
  for (auto _ : state) {
    for (int32_t& c : cells) c += static_cast<int32_t>(NextRandom(0, 0) & 3);
    benchmark::DoNotOptimize(cells.data());
  }
  state.counters["time_per_event"] =
      benchmark::Counter(static_cast<double>(count), benchmark::Counter::kIsIterationInvariantRate |
                                                        benchmark::Counter::kInvert);
}
BENCHMARK(BM_RandomPerEventReference)->Arg(100)->Arg(500)->Arg(2000);

// A 20 x 15 looping map of floor with a wall block and ten events off the row the mover walks.
void BuildLoopingMap() {
  constexpr int32_t kWidth = 20, kHeight = 15;
  TileSize = 32;
  ScreenWidth = 640;
  ScreenHeight = 480;
  WindowScale = 1;
  FrameStep = 1;
  g_GameSettings = GameSettings();
  g_MapState = Game_MapState();
  Game_MapState& m = g_MapState;
  m.mapId = 0;
  m.map.width = kWidth;
  m.map.height = kHeight;
  m.loopX = m.loopY = 1;
  for (auto& layer : m.map.layers) layer.assign(static_cast<size_t>(kWidth) * kHeight, kEmptyTileValue);
  for (int32_t x = 0; x < kWidth; ++x) {
    for (int32_t y = 0; y < kHeight; ++y) {
      const bool wall = x >= 8 && x <= 10 && y >= 8 && y <= 10;
      m.map.layers[0][static_cast<size_t>(x) * kHeight + static_cast<size_t>(y)] = wall ? 1 : 0;
    }
  }
  m.tileFlags.assign(64, 0);
  m.tileFlags[33] = 0xF;
  m.tileTags.assign(64, 0);
  for (int i = 0; i < 10; ++i) {
    MapEvent stored;
    stored.id = i;
    stored.x = 2 * i;
    stored.y = 12;
    stored.pages.front().graphic = "Characters/npc.png";
    m.events.emplace_back(0, stored);
  }
  g_Player = Game_Player();
  g_Player.PlacePlayerAt(2, 26);  // well below the row the mover walks
}

void BM_PixelMove(benchmark::State& state) {
  const auto distance = static_cast<int32_t>(state.range(0));
  BuildLoopingMap();
  Game_Character c;
  c.id = 100;
  c.PlaceCharacterAt(4, 4, 1);
  c.SetCharacterGraphic("Characters/a.png");
  for (auto _ : state) {
    c.MoveCharacterByPixels(distance, 0);
    c.MoveCharacterByPixels(-distance, 0);
    benchmark::DoNotOptimize(c.cellX);
  }
}
BENCHMARK(BM_PixelMove)
    ->Arg(64)
    ->Arg(640)
    ->Arg(1 << 20)
    ->Arg(std::numeric_limits<int32_t>::max())
    ->Unit(benchmark::kMicrosecond);

}  // namespace
