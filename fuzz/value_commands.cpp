// Fuzz target: argument lists of the value commands (variable and string operations, key input,
// set variable+, key press and enable, the database, CSV and insert/delete commands) run by the
// main command runner on a small generated game. Arguments are drawn from the call-ID ranges
// the commands address as well as raw numbers; no list may crash, hang or escape the game
// folder the run works in.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/core/common_event.h"
#include "engine/core/database_access.h"
#include "engine/core/event_command.h"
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
#include "engine/core/player_input.h"
#include "fuzz/engine_start.h"
#include "fuzz/fuzz_game.h"
#include "fuzz/waiting_boxes.h"
#include "tools/test_game_writer.h"

namespace {

constexpr int32_t kCodes[] = {121, 122, 123, 124, 125, 126, 250, 251, 252};
// Bases of the call-ID ranges; an argument picks one and adds a small offset.
constexpr int32_t kBases[] = {0,       -1,      1000000, 1100000, 1600000, 2000000, 3000000, 9000000,
                              9100000, 9180000, 9900000, 1000000000, 1100000000, 1300000000, 1500000000};

class Input : public fuzz_game::ByteReader {
 public:
  using ByteReader::ByteReader;
  // A call ID of a known range (with a small offset) or a raw number.
  int32_t Argument() {
    const uint8_t pick = Byte();
    if (pick >= 0xF0) return Int();
    const int32_t base = kBases[pick % (sizeof kBases / sizeof kBases[0])];
    return base + static_cast<int32_t>(Byte()) - (pick & 0x40 ? 8 : 0);
  }
  std::string Text() {
    std::string s;
    for (uint8_t n = Byte() % 24; n > 0 && !Empty(); --n) s += static_cast<char>(Byte());
    return s;
  }
};

bool LoadGame() {
  setenv("SDL_VIDEODRIVER", "dummy", 1);
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  if (!fuzz_game::EnterGame("value", fuzz_game::SmallGameWithEveryType())) return false;
  LoadCommonEventFile("BasicData/CommonEvent.dat");
  g_GameIni.clipboardUse = 0;
  g_Player = Game_Player();
  g_MapState = Game_MapState();
  g_MapState.SetupMapEvents(0);
  g_MapState.RefreshAllEventPages();
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = LoadGame();
  if (!ready) std::abort();
  Input in(data, size);
  std::vector<EventCommand> list;
  while (!in.Empty() && list.size() < 16) {
    EventCommand c;
    c.arguments.assign(1, kCodes[in.Byte() % (sizeof kCodes / sizeof kCodes[0])]);
    for (uint8_t n = in.Byte() % 8; n > 0; --n) c.arguments.push_back(in.Argument());
    for (uint8_t n = in.Byte() % 3; n > 0; --n) c.strings.push_back(in.Text());
    // A variable operation's run of targets goes on past every target the variable store
    // refuses, each with its box, as the game does: a long run of refused targets only takes
    // time, so the runs stay short here.
    if (c.arguments[0] == 121 && c.arguments.size() > 5) c.arguments[5] %= 8;
    list.push_back(std::move(c));
  }
  EventCommand end;
  end.arguments = {kEndCommandCode};
  list.push_back(end);

  g_GameRuntime.sceneNumber = 1;
  g_GameRuntime.stateReplaced = 0;
  g_VariableStore = Game_VariableStore();
  g_ScreenState = Game_ScreenState();
  // The input as a new game starts: the key enables one input sets must not reach the next.
  g_InputState.Reset();
  ResetMainRunner();
  Game_CommandRunner& runner = g_MainRunner;
  runner.ownList = std::move(list);
  runner.StartCommandRunner(CommandListSource::Own, -1, -1);
  // A few frames: commands that wait (key input, an open text field) get their next turn.
  for (int frame = 0; frame < 3 && runner.IsCommandRunnerActive(); ++frame) {
    g_GameRuntime.commandCounter = 0;
    runner.RunCommandRunner();
  }
  runner.ClearCommandRunner();
  waiting_boxes::EndInput();
  return 0;
}
