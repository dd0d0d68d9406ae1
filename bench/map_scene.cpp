// One drawn frame of the map scene on the software renderer at 1280 x 720: a 200 x 200 map with
// three tile layers (ground chips, an animated autotile and middle-layer chips sorted with the
// characters, top tiles), characters on the screen (100, and 100 among 2,000 events spread
// over the map) and a fog over everything. "budget_share" is the frame's time over the 16.7 ms
// of a 60 Hz frame on one core (goal: at most 0.25). The same frame composed with pixman (source
// copies for the ground, OVER for the autotile quarters, the middle and top chips, the
// characters and the fog) runs beside it as the reference.
//
// A frame in picture-tile mode on a map whose pictures stand sparse (one cell in 64; the rest
// hold the empty slot, or, in the second case, a chip that has no picture): the passes step over
// the empty columns, so the first frame costs little more than its pictures, while the second,
// which must look at every cell, shows what the walk alone costs. The reference, timed in turn
// in the same loop, composes the same pictures with pixman.
#include <benchmark/benchmark.h>
#include <pixman.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/game_runtime.h"
#include "engine/core/game_settings.h"
#include "engine/core/globals.h"
#include "engine/core/text_encoding.h"
#include "engine/interpreter/command_runner.h"
#include "engine/interpreter/variable_store.h"
#include "engine/map/game_map_state.h"
#include "engine/map/game_player.h"
#include "engine/map/map_draw_set.h"
#include "engine/core/game_screen_state.h"
#include "engine/text/graph_list.h"
#include "library/core/char_code.h"
#include "library/graphics/draw_state.h"
#include "library/graphics/graphics_system.h"
#include "library/graphics/screen_mode.h"
#include "library/image/base_image.h"
#include "library/image/png_libpng.h"
#include "library/system/library_init.h"
#include "bench/compare.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kWidth = 1280, kHeight = 720, kMapSize = 200, kT = 32;
constexpr double kFrameBudget = 1.0 / 60.0;

// An image of 32 x 32 cells, each a colour of its own with a darker edge; with a surround, each
// cell's figure stands in a transparent margin (alpha 0) as a character's does.
void WritePng(const std::string& path, int w, int h, uint32_t seed, bool surround) {
  ZeRad::BASEIMAGE image{};
  if (ZeRad::CreateARGB8BaseImage(w, h, &image) != 0) return;
  for (int y = 0; y < h; ++y) {
    auto* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(image.Pixels) + static_cast<int64_t>(y) * image.Pitch);
    for (int x = 0; x < w; ++x) {
      const uint32_t cell = static_cast<uint32_t>((y / 32) * 64 + x / 32) * 2654435761u + seed * 40503u;
      const bool clear = surround && ((x % 24) < 4 || (x % 24) >= 20 || (y % 32) < 6);
      const bool edge = x % 32 == 0 || y % 32 == 0;
      row[x] = clear ? 0u : 0xFF000000u | ((cell >> 8) & (edge ? 0x7F7F7Fu : 0xFFFFFFu));
    }
  }
  ZeRad::SaveBaseImageToPng(ConvertUtf8ToWide(path).c_str(), &image, 1);
  ZeRad::FreeBaseImage(&image);
}

// The images' folder, removed when the run ends.
struct Scene {
  ~Scene() {
    std::error_code ignored;
    if (!folder.empty()) std::filesystem::remove_all(folder, ignored);
  }
  std::string folder;
  bool ready = false;
};

// Starts graphics and writes the images once; they stay for the run.
bool StartScene() {
  static Scene scene;
  if (!scene.ready) {
    scene.folder = (std::filesystem::temp_directory_path() / ("plavo-bench-map-" + std::to_string(getpid()))).string();
    std::filesystem::create_directories(scene.folder + "/Data/Tiles");
    std::filesystem::create_directories(scene.folder + "/Data/Characters");
    std::filesystem::create_directories(scene.folder + "/Data/Pictures");
    ZeRad::RegisterGraphicsAreaHooks();
    ZeRad::SetNarrowCharCode(ZeRad::CHARCODE_UTF8);
    ZeRad::SetUseHardwareRendering(0);
    ZeRad::SetWaitForVSync(0);
    if (ZeRad::SetScreenMode(kWidth, kHeight, 32, 60) != 0 || ZeRad::Graphics_Start() != 0) return false;
    ZeRad::SetDrawTarget(-2);
    const std::string data = scene.folder + "/Data/";
    WritePng(data + "Tiles/base.png", 8 * kT, 8 * kT, 1, false);
    WritePng(data + "Tiles/water.png", 3 * kT, 5 * kT, 2, false);
    WritePng(data + "Characters/npc.png", 3 * 24, 4 * kT, 3, true);
    WritePng(data + "Pictures/fog.png", kWidth, kHeight, 4, false);
    WritePng(data + "Pictures/tree.png", kT, kT + kT / 2, 5, true);
    scene.ready = true;
  }
  GameFolder = scene.folder + "/";
  DataFolderPrefix = "Data/";
  DataFolderPath = GameFolder + DataFolderPrefix;
  TileSize = kT;
  ScreenWidth = kWidth;
  ScreenHeight = kHeight;
  WindowScale = 1;
  FrameStep = 1;
  g_GameSettings = GameSettings();
  g_GameSettings.settingBytes[kSettingCharacterDirections] = 4;
  g_GameSettings.settingBytes[kSettingShadows] = 0;
  ReleaseAllGraphics();
  g_ScreenState = Game_ScreenState();
  g_VariableStore = Game_VariableStore();
  ResetMainRunner();
  g_MapState = Game_MapState();
  g_Player = Game_Player();
  return true;
}

// Builds the map and its images once per event count.
bool BuildScene(int events) {
  if (!StartScene()) return false;
  Game_MapState& m = g_MapState;
  m.mapId = 0;
  m.map.width = m.map.height = kMapSize;
  m.tilesetImageName = "Tiles/base.png";
  m.autotileImageNames[1] = "Tiles/water.png";
  m.tileFlags.assign(32 + 64, 0);
  m.tileTags.assign(32 + 64, 0);
  for (int chip = 40; chip < 48; ++chip) m.tileFlags[static_cast<size_t>(32 + chip)] = 0x100;  // middle row chips
  for (int chip = 48; chip < 56; ++chip) m.tileFlags[static_cast<size_t>(32 + chip)] = 0x10;   // top tiles
  const size_t cells = static_cast<size_t>(kMapSize) * kMapSize;
  for (auto& layer : m.map.layers) layer.assign(cells, kEmptyTileValue);
  std::mt19937 rng(5);
  for (size_t i = 0; i < cells; ++i) {
    m.map.layers[0][i] = static_cast<int32_t>(rng() % 32);
    const uint32_t r = rng() % 8;
    if (r < 3) m.map.layers[1][i] = 200000 + static_cast<int32_t>(rng() % 5) * 1111;  // autotile
    if (r == 3) m.map.layers[1][i] = 40 + static_cast<int32_t>(rng() % 8);
    if (r == 4) m.map.layers[2][i] = 48 + static_cast<int32_t>(rng() % 8);
  }
  // Characters: the first 100 on the screen around the camera, the rest over the whole map.
  const int32_t cameraTileX = 80, cameraTileY = 90;
  m.events.clear();
  m.events.reserve(static_cast<size_t>(events));
  for (int i = 0; i < events; ++i) {
    MapEvent stored;
    stored.id = i;
    if (i < 100) {
      stored.x = cameraTileX + 1 + (i % 10) * 4 % 38;
      stored.y = cameraTileY + 1 + i / 10 * 2 % 21;
    } else {
      stored.x = static_cast<int32_t>(rng() % kMapSize);
      stored.y = static_cast<int32_t>(rng() % kMapSize);
    }
    stored.pages.front().graphic = "Characters/npc.png";
    m.events.emplace_back(0, stored);
  }
  m.cameraX = 4 * kT * cameraTileX;
  m.cameraY = 4 * kT * cameraTileY;
  g_Player.SetCharacterGraphic("Characters/npc.png");
  g_Player.PlaceCharacterAt(2 * (cameraTileX + 20), 2 * (cameraTileY + 11), 1);
  g_ScreenState.fogFileName = "Pictures/fog.png";
  g_GameRuntime.fogTextChanged = 1;
  g_ScreenState.fogSetting65 = 96;
  return true;
}

void BM_MapSceneFrame(benchmark::State& state) {
  if (!BuildScene(static_cast<int>(state.range(0)))) {
    state.SkipWithError("graphics did not start");
    return;
  }
  MapDrawSet set;
  set.tileRenderer->cameraX = g_MapState.cameraX / 4;
  set.tileRenderer->cameraY = g_MapState.cameraY / 4;
  double seconds = 0;
  for (auto _ : state) {
    const auto start = Clock::now();
    ZeRad::ClearDrawTarget();
    g_MapState.frameCounter += 1;
    set.tileRenderer->cameraX = g_MapState.cameraX / 4;
    set.tileRenderer->cameraY = g_MapState.cameraY / 4;
    set.DrawMapLayers();
    seconds += std::chrono::duration<double>(Clock::now() - start).count();
  }
  state.counters["budget_share"] = benchmark::Counter(seconds / kFrameBudget, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_MapSceneFrame)->Arg(100)->Arg(2000)->Unit(benchmark::kMillisecond);

// The reference: the same amounts of pixels composed with pixman.
void BM_MapSceneFramePixman(benchmark::State& state) {
  std::mt19937 rng(9);
  std::vector<uint32_t> sheetPixels(256 * 256), spritePixels(24 * 32), fogPixels(kWidth * kHeight),
      screenPixels(kWidth * kHeight);
  for (uint32_t& p : sheetPixels) p = 0xFF000000u | (rng() & 0xFFFFFF);
  for (uint32_t& p : spritePixels) p = (rng() % 4 == 0 ? 0u : 0xFF000000u | (rng() & 0xFFFFFF));
  for (uint32_t& p : fogPixels) p = 0x60000000u | (rng() & 0x606060);
  pixman_image_t* sheet = pixman_image_create_bits(PIXMAN_a8r8g8b8, 256, 256, sheetPixels.data(), 256 * 4);
  pixman_image_t* sprite = pixman_image_create_bits(PIXMAN_a8r8g8b8, 24, 32, spritePixels.data(), 24 * 4);
  pixman_image_t* fog = pixman_image_create_bits(PIXMAN_a8r8g8b8, kWidth, kHeight, fogPixels.data(), kWidth * 4);
  pixman_image_t* screen = pixman_image_create_bits(PIXMAN_x8r8g8b8, kWidth, kHeight, screenPixels.data(), kWidth * 4);
  const int columns = kWidth / kT + 2, rows = kHeight / kT + 2;
  double seconds = 0;
  for (auto _ : state) {
    const auto start = Clock::now();
    for (int y = 0; y < rows; ++y) {
      for (int x = 0; x < columns; ++x) {
        const int sx = (x * 7 + y) % 8 * kT, sy = (x + y * 3) % 8 * kT;
        pixman_image_composite32(PIXMAN_OP_SRC, sheet, nullptr, screen, sx, sy, 0, 0, x * kT - 16, y * kT - 16, kT, kT);
        const int r = (x * 5 + y * 3) % 8;
        if (r < 3) {
          for (int q = 0; q < 4; ++q) {
            pixman_image_composite32(PIXMAN_OP_OVER, sheet, nullptr, screen, q * 16, 0, 0, 0, x * kT - 16 + q % 2 * 16,
                                     y * kT - 16 + q / 2 * 16, 16, 16);
          }
        } else if (r <= 4) {
          pixman_image_composite32(PIXMAN_OP_OVER, sheet, nullptr, screen, sx, sy, 0, 0, x * kT - 16, y * kT - 16, kT, kT);
        }
      }
    }
    for (int i = 0; i < 100; ++i) {
      pixman_image_composite32(PIXMAN_OP_OVER, sprite, nullptr, screen, 0, 0, 0, 0, (i % 10) * 128 + 20, (i / 10) * 64 + 20,
                               24, 32);
    }
    pixman_image_composite32(PIXMAN_OP_OVER, fog, nullptr, screen, 0, 0, 0, 0, 0, 0, kWidth, kHeight);
    benchmark::DoNotOptimize(screenPixels.data());
    seconds += std::chrono::duration<double>(Clock::now() - start).count();
  }
  state.counters["budget_share"] = benchmark::Counter(seconds / kFrameBudget, benchmark::Counter::kAvgIterations);
  for (pixman_image_t* image : {sheet, sprite, fog, screen}) pixman_image_unref(image);
}
BENCHMARK(BM_MapSceneFramePixman)->Unit(benchmark::kMillisecond);

// Picture-tile mode: one cell in kPictureSpacing holds chip 0, whose picture (list entry 33)
// is 32 x 48; the other cells hold the empty slot, or with allHeld chip 1, which has no picture.
constexpr int kPictureSpacing = 64;
constexpr int32_t kCameraTileX = 80, kCameraTileY = 90;

bool HoldsTree(size_t cell) { return cell % kPictureSpacing == 7; }

bool BuildPictureTileScene(bool allHeld) {
  if (!StartScene()) return false;
  Game_MapState& m = g_MapState;
  m.mapId = 0;
  m.map.width = m.map.height = kMapSize;
  m.tileFlags.assign(32 + 64, 0);
  m.tileTags.assign(32 + 64, 0);
  const size_t cells = static_cast<size_t>(kMapSize) * kMapSize;
  for (auto& layer : m.map.layers) layer.assign(cells, kEmptyTileValue);
  for (size_t i = 0; i < cells; ++i) {
    if (allHeld) m.map.layers[0][i] = 1;
    if (HoldsTree(i)) m.map.layers[1][i] = 0;
  }
  m.cameraX = 4 * kT * kCameraTileX;
  m.cameraY = 4 * kT * kCameraTileY;
  Game_ScreenState& s = g_ScreenState;
  s.pictureTileNames.assign(40, "");
  s.pictureTileNames[33] = "Pictures/tree.png";
  for (auto* list : {&s.pictureTileOffsetsX, &s.pictureTileOffsetsY}) list->assign(40, 0);
  s.pictureTileOffsetsY[33] = -kT / 2;
  s.pictureTileFrameCounts.assign(40, 1);
  s.pictureTileFrameSpeeds.assign(40, 1);
  g_VariableStore.SetSystemValue(121, 1);
  return true;
}

void BM_PictureTileFrame(benchmark::State& state) {
  const bool allHeld = state.range(0) != 0;
  if (!BuildPictureTileScene(allHeld)) {
    state.SkipWithError("graphics did not start");
    return;
  }
  MapDrawSet set;
  // Neither side clears the screen, which would cost more than the pictures themselves.
  const auto frame = [&] {
    g_MapState.frameCounter += 1;
    set.tileRenderer->cameraX = g_MapState.cameraX / 4;
    set.tileRenderer->cameraY = g_MapState.cameraY / 4;
    set.DrawMapLayers();
  };

  // The reference: the same pictures at the same places.
  std::vector<uint32_t> treePixels(kT * (kT + kT / 2)), screenPixels(kWidth * kHeight);
  std::mt19937 rng(11);
  for (uint32_t& p : treePixels) p = (rng() % 4 == 0 ? 0u : 0xFF000000u | (rng() & 0xFFFFFF));
  pixman_image_t* tree = pixman_image_create_bits(PIXMAN_a8r8g8b8, kT, kT + kT / 2, treePixels.data(), kT * 4);
  pixman_image_t* screen = pixman_image_create_bits(PIXMAN_x8r8g8b8, kWidth, kHeight, screenPixels.data(), kWidth * 4);
  std::vector<std::pair<int, int>> places;
  for (int row = 0; row <= kHeight / kT + 1; ++row) {
    for (int column = 0; column < kWidth / kT; ++column) {
      const size_t cell = static_cast<size_t>(kCameraTileX + column) * kMapSize + static_cast<size_t>(kCameraTileY + row);
      if (HoldsTree(cell)) places.emplace_back(column * kT, row * kT - kT / 2);
    }
  }
  const auto reference = [&] {
    for (const auto& [x, y] : places) {
      pixman_image_composite32(PIXMAN_OP_OVER, tree, nullptr, screen, 0, 0, 0, 0, x, y, kT, kT + kT / 2);
    }
    benchmark::DoNotOptimize(screenPixels.data());
  };
  bench::Compare(state, frame, reference, {.warmFirst = true, .oursOverRef = true});
  state.counters["pictures"] = static_cast<double>(places.size());
  for (pixman_image_t* image : {tree, screen}) pixman_image_unref(image);
  g_VariableStore.SetSystemValue(121, 0);
}
// 0: the cells between the pictures are empty; 1: each holds a chip without a picture.
BENCHMARK(BM_PictureTileFrame)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace
