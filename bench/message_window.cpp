// A full message window redrawn every frame: four lines of formatted text (colours, a size
// change, an outline, an icon) fully revealed, with the animated key-wait cursor, on the
// software renderer at 640 x 480. Each run reports the window's share of a 60 fps frame
// (frame_share, the goal is under 0.10) and the heap allocations per frame (allocs_per_frame,
// counted through the global operator new; the goal is none: neither the renderer's walk nor
// the font library's string drawing and measuring allocate for ordinary strings). The
// reference is the same frame's screen clear alone (clear_share), measured in the same run.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <string>

#include "engine/core/database_access.h"
#include "engine/core/game_runtime.h"
#include "engine/core/game_settings.h"
#include "engine/core/globals.h"
#include "engine/interpreter/command_runner.h"
#include "engine/interpreter/variable_store.h"
#include "engine/core/game_screen_state.h"
#include "engine/interpreter/escape_code_expander.h"
#include "engine/text/font_table.h"
#include "engine/text/message_window.h"
#include "engine/text/scene_windows.h"
#include "library/core/char_code.h"
#include "library/graphics/draw_state.h"
#include "library/graphics/graphics_system.h"
#include "library/graphics/screen_mode.h"
#include "library/image/base_image.h"
#include "library/image/png_libpng.h"
#include "library/system/library_init.h"
#include "engine/core/text_encoding.h"
#include "tools/test_game_writer.h"

namespace {

std::atomic<long> g_allocations{0};

}  // namespace

void* operator new(std::size_t size) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
// The replaced operator new above takes its blocks from malloc, so free is their match; gcc
// does not see the replacement once these are inlined and would warn of a mismatch.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

namespace {

using Clock = std::chrono::steady_clock;
constexpr double kFrameSeconds = 1.0 / 60.0;

void WriteImage(const std::string& path, int w, int h, uint32_t colour) {
  ZeRad::BASEIMAGE image{};
  if (ZeRad::CreateARGB8BaseImage(w, h, &image) != 0) return;
  for (int y = 0; y < h; ++y) {
    auto* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(image.Pixels) + static_cast<int64_t>(y) * image.Pitch);
    for (int x = 0; x < w; ++x) row[x] = (x + y) % 5 == 0 ? 0 : colour;
  }
  ZeRad::SaveBaseImageToPng(ConvertUtf8ToWide(path).c_str(), &image, 1);
  ZeRad::FreeBaseImage(&image);
}

// A small game with the window images and a colour table, loaded as the title start loads it.
bool SetUpGame() {
  char pattern[] = "/tmp/plavo_bench_XXXXXX";
  if (mkdtemp(pattern) == nullptr) return false;
  plavo::tools::TestGame game = plavo::tools::MakeSmallTestGame();
  while (game.system.types.size() < 13) game.system.types.push_back(plavo::tools::TestDbType{"t", "", -2, 0, {}, {}, {}, {}});
  game.system.types[10] = plavo::tools::TestDbType{"images", "", -2, 0, {{"file", 2000, 0}, {"frames", 1000, 1}},
                                                   {"cursor"}, {{4}}, {{"System/wait.png"}}};
  plavo::tools::TestDbType colours{"colours", "", -2, 0, {{"R", 1000, 0}, {"G", 1001, 0}, {"B", 1002, 0}}, {}, {}, {}};
  for (int i = 0; i < 20; ++i) {
    colours.entryNames.push_back("");
    colours.ints.push_back({255 - i * 10, 128 + i * 5, i * 12});
    colours.strings.push_back({});
  }
  game.system.types[12] = colours;
  std::string error;
  const std::string folder = pattern;
  if (!plavo::tools::WriteTestGame(game, folder, false, &error)) return false;
  if (chdir(folder.c_str()) != 0) return false;
  GameFolder = folder + "/";
  DataFolderPrefix = "Data/";
  DataFolderPath = GameFolder + DataFolderPrefix;
  if (!LoadGameSettings(g_GameSettings, DataFolderPath + "BasicData/Game.dat", false)) return false;
  LoadDatabases(false);
  std::filesystem::create_directories(DataFolderPath + "System");
  std::filesystem::create_directories(DataFolderPath + "BasicData");
  WriteImage(DataFolderPath + "System/wait.png", 16, 64, 0xFFFFD040u);
  WriteImage(DataFolderPath + "BasicData/icon001.png", 24, 24, 0xFFE03030u);
  return true;
}

bool Start() {
  static bool started = false;
  if (started) return true;
  ZeRad::RegisterGraphicsAreaHooks();
  ZeRad::SetNarrowCharCode(ZeRad::CHARCODE_UTF8);
  ZeRad::SetUseHardwareRendering(0);
  ZeRad::SetWaitForVSync(0);
  if (ZeRad::SetScreenMode(640, 480, 32, 60) != 0 || ZeRad::Graphics_Start() != 0) return false;
  ZeRad::SetDrawTarget(-2);
  if (!SetUpGame()) return false;
  AssignGameRuntime(g_GameRuntime, Game_Runtime());
  g_GameRuntime.sceneNumber = 1;
  g_ScreenState = Game_ScreenState();
  ResetMainRunner();
  g_VariableStore = Game_VariableStore();
  g_FontTable.SelectDefaultFonts();
  g_FontTable.LoadIconImages();
  ResetSceneWindows();
  started = true;
  return true;
}

void OpenFullMessage() {
  g_GameRuntime.messageText = EscapeCodeExpander(
      -1, -1, 0, false, false, nullptr, nullptr, false,
      "\\c[1]Welcome\\c[0] to the village of \\c[3]Plavo\\c[0], traveller!\n"
      "The \\E\\cE[5]old well\\N in the square has been dry for years \\i[1]\n"
      "\\f[28]Will you\\f[22] help us find the spring beneath the hill?\n"
      "漢字もかなも同じように表示されます。そうでしょう？");
  for (int i = 0; i < 60; ++i) UpdateSceneWindows();
}

void BM_MessageWindowFrame(benchmark::State& state) {
  if (!Start()) {
    state.SkipWithError("graphics did not start");
    return;
  }
  OpenFullMessage();
  MessageWindow& window = *GetMessageWindow();
  if (!window.open || !window.textRenderer.IsTextFinished()) {
    state.SkipWithError("the message did not open");
    return;
  }
  // Warm the glyph caches and the renderer's vectors.
  for (int i = 0; i < 10; ++i) {
    UpdateSceneWindows();
    DrawSceneWindows();
  }
  double windowSeconds = 0, clearSeconds = 0;
  long frames = 0;
  const long allocationsBefore = g_allocations.load();
  for (auto _ : state) {
    const auto t0 = Clock::now();
    ZeRad::ClearDrawTarget();
    const auto t1 = Clock::now();
    UpdateSceneWindows();
    DrawSceneWindows();
    const auto t2 = Clock::now();
    clearSeconds += std::chrono::duration<double>(t1 - t0).count();
    windowSeconds += std::chrono::duration<double>(t2 - t1).count();
    ++frames;
  }
  const long allocations = g_allocations.load() - allocationsBefore;
  state.counters["frame_share"] = windowSeconds / frames / kFrameSeconds;
  state.counters["clear_share"] = clearSeconds / frames / kFrameSeconds;
  state.counters["allocs_per_frame"] = static_cast<double>(allocations) / static_cast<double>(frames);
}
BENCHMARK(BM_MessageWindowFrame)->Unit(benchmark::kMicrosecond);

}  // namespace
