// Fuzz target: move routes, steps, jumps, pixel moves, character effects and event starts on a
// small generated map, in each of the four loop modes. Cells, heights, pixel offsets and route
// arguments come from variables set to values anywhere in the 32-bit range (its ends, 2^30,
// pixel distances near 1.2e9, ...), as event commands and saves set them; the map frames run in
// the map scene's order in between. No input may crash, overflow or hang.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/core/database_access.h"
#include "engine/core/debug_window.h"
#include "engine/core/game_runtime.h"
#include "engine/core/game_screen_state.h"
#include "engine/core/game_settings.h"
#include "engine/core/globals.h"
#include "engine/core/path_utils.h"
#include "engine/core/player_input.h"
#include "engine/core/tileset.h"
#include "engine/interpreter/command_runner.h"
#include "engine/interpreter/interpreter_state.h"
#include "engine/interpreter/variable_store.h"
#include "engine/map/game_map_state.h"
#include "engine/map/game_player.h"
#include "engine/map/move_route_runner.h"
#include "fuzz/engine_start.h"
#include "fuzz/fuzz_game.h"
#include "fuzz/waiting_boxes.h"
#include "tools/test_game_writer.h"

namespace {

// Values a variable, a save or a far jump may give a cell, a height, an offset or a distance.
constexpr int32_t kFarValues[] = {0,          1,           -1,          2,           -2,
                                  7,          INT32_MAX,   INT32_MIN,   INT32_MAX - 1, INT32_MIN + 1,
                                  1 << 30,    -(1 << 30),  (1 << 30) - 1, 1 << 29,   1200000000,
                                  -1200000000, 536870912,  1073741823,  2147483000,  -2147483000};
// Route argument bases: literals, the moving event's self variables and information, the
// party's information.
constexpr int32_t kArgumentBases[] = {0, 1100000, 9190000, 9180000, 1000010};

class Input : public fuzz_game::ByteReader {
 public:
  using ByteReader::ByteReader;
  // A far value from the table, a raw number, or a small one.
  int32_t Value() {
    const uint8_t pick = Byte();
    if (pick >= 0xF0) return Int();
    if (pick >= 0x80) return static_cast<int32_t>(pick) - 0xB8;
    return kFarValues[pick % (sizeof kFarValues / sizeof kFarValues[0])];
  }
  int32_t Argument() {
    const uint8_t pick = Byte();
    const int32_t base = kArgumentBases[pick % (sizeof kArgumentBases / sizeof kArgumentBases[0])];
    return base + Byte() % 10;
  }
};

plavo::tools::TestPage PageWith(uint8_t trigger, const std::string& graphic, uint8_t routeOptions) {
  plavo::tools::TestPage page;
  page.graphic = graphic;
  page.trigger = trigger;
  page.route.options = routeOptions;
  return page;
}

bool LoadGame() {
  plavo::tools::TestGame game = fuzz_game::SmallGameWithEveryType();
  // One event of each trigger, a tall one, a graphic-less pass-through spot and one with a
  // widened area; their own routes come from the inputs.
  plavo::tools::TestMap& map = game.maps[0];
  map.events.clear();
  const std::pair<uint8_t, uint8_t> kinds[] = {{0, 0x03}, {3, 0x03}, {4, 0x23}, {2, 0x03}, {1, 0x0B}};
  int32_t id = 1;
  for (const auto& [trigger, options] : kinds) {
    plavo::tools::TestMapEvent e;
    e.id = id;
    e.name = "e" + std::to_string(id);
    e.x = 1 + 2 * (id - 1) % 9;
    e.y = 1 + (id % 3) * 2;
    e.pages = {PageWith(trigger, trigger == 1 ? "" : "Characters/a.png", options)};
    if (id == 3) e.pages[0].options = {0, 2, 1};
    map.events.push_back(e);
    ++id;
  }
  if (!fuzz_game::EnterGame("route", game)) return false;
  return LoadTilesetFile(g_Tilesets);
}

// The player, a map event by its place in the map's list, or a follower.
Game_Character* Character(uint8_t pick) {
  const size_t n = g_MapState.events.size();
  const size_t k = pick % (n + 2);
  if (k < n) return &g_MapState.events[k];
  if (k == n) return &g_Player;
  return &g_Player.followers[pick % g_Player.followers.size()];
}

// The call ID of a character's information block.
int32_t InformationId(const Game_Character& c) {
  if (c.id >= 0) return 9100000 + 10 * c.id;
  return 9180000 + 10 * (c.id == kPlayerCharacterId ? 0 : kFirstFollowerId - c.id + 1);
}

void Frame() {
  g_MapState.UpdateMapState();
  g_Player.UpdatePlayerInput(false, true);
  g_Player.UpdatePlayerInput(true, false);
  g_GameRuntime.commandCounter = 0;
  if (g_MainRunner.IsCommandRunnerActive()) g_MainRunner.RunCommandRunner();
}

MoveRoute RouteFrom(Input& in) {
  MoveRoute route;
  route.routeFlags = in.Byte() & 3;
  for (uint8_t n = 1 + in.Byte() % 6; n > 0 && !in.Empty(); --n) {
    MoveCommand c;
    c.code = in.Byte() % 60;
    for (uint8_t a = in.Byte() % 3; a > 0; --a) c.arguments.push_back(in.Argument());
    route.commands.push_back(c);
  }
  return route;
}

void RunOne(Input& in) {
  const uint8_t mode = in.Byte();
  const auto setting = [](size_t at, int8_t value) {
    if (g_GameSettings.settingBytes.size() <= at) g_GameSettings.settingBytes.resize(at + 1);
    g_GameSettings.settingBytes[at] = value;
  };
  setting(kSettingMoveDirections, (mode & 4) != 0 ? 8 : 4);
  setting(kSettingWholeTileSteps, (mode & 8) != 0 ? 1 : 0);
  setting(kSettingTallCollision, (mode & 16) != 0 ? 1 : 0);
  if (g_GameSettings.values.size() > kValueDataVersion) {
    g_GameSettings.values[kValueDataVersion] = static_cast<int16_t>((mode & 32) != 0 ? 300 : 200);
  }
  g_GameRuntime.sceneNumber = 1;
  g_GameRuntime.stateReplaced = 0;
  g_VariableStore = Game_VariableStore();
  g_ScreenState = Game_ScreenState();
  g_InputState.Reset();
  ResetMainRunner();
  g_Player = Game_Player();
  g_MapState = Game_MapState();
  if (!g_MapState.SetupMapEvents(0)) return;
  // All four loop modes: none, across, down, both.
  g_MapState.loopX = mode & 1;
  g_MapState.loopY = (mode >> 1) & 1;
  g_Player.PlacePlayerAt(4, 4);
  g_Player.ResetFollowers();
  g_MapState.RefreshAllEventPages();

  for (int op = 0; op < 24 && !in.Empty(); ++op) {
    Game_Character* c = Character(in.Byte());
    switch (in.Byte() % 10) {
      case 0:  // a property through the variable store, as a variable operation sets it
        g_VariableStore.SetIntByCallId(InformationId(*c) + in.Byte() % 9, in.Value());
        break;
      case 1:  // a self variable the routes read
        g_VariableStore.SetIntByCallId(1000000 + 10 * (1 + in.Byte() % 5) + in.Byte() % 10, in.Value());
        break;
      case 2:  // a forced route
        c->StartForcedRoute(RouteFrom(in));
        break;
      case 3:  // a map event's own route
        if (!g_MapState.events.empty()) {
          Game_Event& e = g_MapState.events[in.Byte() % g_MapState.events.size()];
          e.route = RouteFrom(in);
          e.routeIndex = 0;
          e.moveType = 1;
          e.moveFrequency = 0;
          RunEventMoveRoute(e);
        }
        break;
      case 4:
        for (uint8_t n = 1 + in.Byte() % 8; n > 0; --n) Frame();
        break;
      case 5: {  // the player's steps and checks
        const uint8_t d = in.Byte() % 10;
        g_Player.direction = static_cast<int16_t>(d == 0 || d == 5 ? 2 : d);
        g_Player.PlayerStep(d, true);
        g_Player.CheckActionEvents();
        g_Player.CheckPlayerEventStarts(kTriggerDecision | kTriggerTouch | kTriggerEventTouch);
        break;
      }
      case 6: {  // the character-effect command's effects
        const int32_t a = in.Value(), b = in.Value(), frames = in.Value();
        switch (in.Byte() % 5) {
          case 0: c->StartCharacterShake(a, b, in.Value(), frames); break;
          case 1: c->SetCharacterFlash(a, in.Byte() & 1, frames); break;
          case 2: c->StartCharacterOpacityChange(a, frames); break;
          case 3: c->height = a; break;
          default: c->MoveCharacterByPixels(a, b); break;
        }
        break;
      }
      case 7: {  // jumps and steps toward targets with values of any size
        const int32_t a = in.Value(), b = in.Value();
        switch (in.Byte() % 4) {
          case 0: c->JumpCharacter(a, b); break;
          case 1: c->MoveCharacterToward(false, -1, a, b); break;
          case 2: c->MoveCharacterToward(true, a % 8 - 7, 0, 0); break;
          default: c->TurnToPlayer(); c->RestoreDirection(); c->FaceAwayFromPlayer(); c->ApproachPlayer(); break;
        }
        break;
      }
      case 8:  // where it is drawn
        c->GetCharacterScreenX(true);
        c->GetCharacterScreenX(false);
        c->GetCharacterScreenY(true);
        c->GetCharacterScreenY(false);
        c->GetCharacterScreenRow();
        c->GetCharacterTerrainTag();
        c->IsCellFreeOfEvents(in.Value(), in.Value());
        break;
      default:  // a page that widens its start area
        if (auto* e = g_MapState.FindEvent(1 + in.Byte() % 5)) e->optionBytes = {0, in.Byte(), in.Byte()};
        break;
    }
  }
  for (int frame = 0; frame < 2; ++frame) Frame();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = LoadGame();
  if (!ready) std::abort();
  Input in(data, size);
  RunOne(in);
  g_MainRunner.ClearCommandRunner();
  waiting_boxes::EndInput();
  return 0;
}
