// Game_Event: construction from the stored map event, the page choice, the trigger tests, the
// automatic moves, the erase fade and the per-frame update.
#include "engine/map/game_event.h"

#include <algorithm>
#include <cstdlib>

#include "engine/core/globals.h"
#include "engine/core/random_source.h"
#include "engine/interpreter/command_runner.h"
#include "engine/interpreter/interpreter_state.h"
#include "engine/interpreter/value_math.h"
#include "engine/interpreter/variable_store.h"
#include "engine/map/game_map_state.h"
#include "engine/map/game_player.h"
#include "engine/map/map_units.h"
#include "engine/map/move_route_runner.h"

namespace {

int32_t Random() { return static_cast<int32_t>(NextRandom(0, 0)); }

}  // namespace

int32_t PlayerTallRow() { return g_Player.tallCollision != 0 ? 1 : 0; }

Game_Event::Game_Event(int32_t map, const MapEvent& stored) : mapId(map), mapEvent(stored) {
  id = stored.id;
  erased = 0;
  started = 0;
  through = 1;
  activePage = -1;
  trigger = 0;
  eraseFramesLeft = eraseLength = -1;
  PlaceCharacterAt(stored.x, stored.y, 0);
  // An event without pages has no route to take its half-tile placement from.
  if (!stored.pages.empty()) {
    const uint8_t options = stored.pages.front().route.options;
    // The stored place may be any 32-bit value: the half-tile cell wraps as the game's 32-bit
    // arithmetic does.
    if ((options & 0x40) != 0) {
      cellY = WrapSubtract(WrapMultiply(2, stored.y), 1);
      fineY = WrapMultiply(cellY, 2 * TileSize);
    }
    if ((options & 0x80) != 0) {
      cellX = WrapSubtract(WrapMultiply(2, stored.x), 1);
      fineX = WrapMultiply(cellX, 2 * TileSize);
    }
  }
  RefreshEventPage();
}

void Game_Event::RefreshEventPage() {
  int32_t choice = -1;
  if (erased == 0) {
    for (int32_t i = static_cast<int32_t>(mapEvent.pages.size()) - 1; i >= 0; --i) {
      if (CheckPageConditions(mapEvent.pages[static_cast<size_t>(i)].conditions, id,
                              [](int32_t callId) { return g_VariableStore.GetIntByCallId(callId); })) {
        choice = i;
        break;
      }
    }
  }
  if (choice == activePage) return;
  activePage = choice;
  started = 0;
  if (choice < 0) {
    tileGraphic = -1;
    SetCharacterGraphic("");
    SetCharacterOverlayChip("", 1);
    through = 1;
    moveType = 0;
    trigger = 0;
    commands.clear();
    ResetParallelRunner();
    return;
  }
  pageCopy = mapEvent.pages[static_cast<size_t>(choice)];
  const EventPage& page = pageCopy;
  const MoveRoute& pageRoute = page.route;
  tileGraphic = page.tile;
  if (g_MapState.applyingLoadedSave == 0) {
    SetCharacterGraphic(page.graphic);
    opacity = page.opacity;
    blendMode = page.blendMode;
    walkingAnimation = (pageRoute.options & 0x02) != 0 ? 1 : 0;
    steppingAnimation = (pageRoute.options & 0x01) != 0 ? 1 : 0;
    moveType = pageRoute.moveType;
    // Stored as the page gives them: the speed tables hold their own lookups to 0..6.
    animationSpeed = pageRoute.animationSpeed;
    moveSpeed = pageRoute.moveSpeed;
    moveFrequency = pageRoute.moveFrequency;
  }
  if (direction != page.direction) {
    direction = initialDirection = page.direction;
    rememberedDirection = 0;
  }
  if (pattern != page.pattern) pattern = standingPattern = page.pattern;
  if (routeRunning != 0) {
    savedRoute = pageRoute;
    savedRouteIndex = 0;
  } else {
    route = pageRoute;
    routeIndex = 0;
  }
  eraseFramesLeft = eraseLength = -1;
  directionFix = (pageRoute.options & 0x04) != 0 ? 1 : 0;
  through = (pageRoute.options & 0x08) != 0 ? 1 : 0;
  onTop = (pageRoute.options & 0x10) != 0 ? 1 : 0;
  tallCollision = (pageRoute.options & 0x20) != 0 ? 1 : 0;
  trigger = page.conditions.trigger;
  commands = page.commands;
  optionBytes = page.options;
  if (optionBytes.empty()) optionBytes.push_back(0);
  moveUnit = SettingByteOr(kSettingWholeTileSteps, 0) == 1 ? 2 : 1;
  ResetParallelRunner();
  CheckEventTrigger();
}

void Game_Event::ResetParallelRunner() {
  // A page change made by the event's own parallel list takes effect when that run returns:
  // the runner is not destroyed under itself.
  if (parallelRunning_) {
    parallelResetPending_ = true;
    return;
  }
  parallelRunner.clear();
  if (trigger == 2) {
    parallelRunner.emplace_back();
    parallelRunner.back().SetupCommandRunner(false);
    parallelRunner.back().parallelFlag = 1;
  }
}

int32_t Game_Event::StartEventIfCommands() {
  if (!commands.empty() && eraseLength == -1) started = 1;
  return static_cast<int32_t>(commands.size());
}

bool Game_Event::IsEventPassThroughSpot() const {
  if ((!graphicName.empty() || tileGraphic >= 0) && through == 0) return false;
  return g_MapState.IsMapPassable(cellX, cellY, 0, SettingByteOr(kSettingWholeTileSteps, 0) == 1 ? 2 : 1);
}

void Game_Event::StartEventErase(int32_t frames) {
  eraseStartOpacity = opacity;
  eraseFramesLeft = eraseLength = frames;
  // The fade starts from full: unchanged for a fade of frames, at once invisible for none.
  opacity = frames > 0 ? opacity : 0;
}

int32_t Game_Event::GetPageOptionByte(bool vertical) const {
  if (activePage < 0 || optionBytes.size() < 3) return 0;
  return optionBytes[vertical ? 2 : 1];
}

void Game_Event::CheckEventTrigger() {
  if (trigger == 1) {
    StartEventIfCommands();
    return;
  }
  if (trigger != 4 || !IsMainRunnerIdle()) return;
  const int32_t pt = PlayerTallRow();
  const int32_t rx = GetPageOptionByte(false), ry = GetPageOptionByte(true);
  const int32_t q = tallCollision != 0 ? 0 : pt;
  const int32_t px = g_Player.cellX, py = g_Player.cellY;
  // The event may stand at the end of the cell range: its area is measured in 64 bits.
  const int64_t ex = cellX, ey = cellY;
  if (ey - pt - ry <= py && py <= ey + ry + q && ex - rx - 1 <= px && px <= ex + rx + 1 && !IsJumping() &&
      !IsEventPassThroughSpot()) {
    StartEventIfCommands();
  }
}

void Game_Event::CheckEventTouchAt(int32_t x, int32_t y) {
  if (trigger != 4 || !IsMainRunnerIdle() || g_MapState.FindEvent(id) == nullptr) return;
  const int32_t pt = PlayerTallRow();
  const int32_t rx = GetPageOptionByte(false), ry = GetPageOptionByte(true);
  const int32_t px = g_Player.cellX, py = g_Player.cellY;
  // The touch cell may lie at the end of the cell range: its area is measured in 64 bits.
  const int64_t tx = x, ty = y;
  if (ty - pt - ry <= py && py <= ty + ry + pt && tx - rx - 1 <= px && px <= tx + rx + 1 && !IsJumping() &&
      !IsEventPassThroughSpot()) {
    StartEventIfCommands();
  }
}

void Game_Event::TouchBeforeStep(int d) {
  int32_t sx = 0, sy = 0;
  DirectionSteps(d, sx, sy);
  const bool widened = GetPageOptionByte(false) != 0 || GetPageOptionByte(true) != 0;
  if (widened || !CanCharacterStep(cellX, cellY, d)) {
    CheckEventTouchAt(WrapAdd(cellX, sx * moveUnit), WrapAdd(cellY, sy * moveUnit));
  }
}

bool Game_Event::EventStep(int d, bool turn) {
  TouchBeforeStep(d);
  return MoveCharacterInDirection(d, turn);
}

template <typename F>
bool Game_Event::WithEventSteps(F move) {
  const bool before = eventStepMode;
  eventStepMode = true;
  const bool moved = move();
  eventStepMode = before;
  return moved;
}

bool Game_Event::EventMoveRandom() { return WithEventSteps([this] { return MoveCharacterRandomly(); }); }
bool Game_Event::EventApproachPlayer() { return WithEventSteps([this] { return MoveCharacterTowardPlayer(); }); }
bool Game_Event::EventMoveForward() { return WithEventSteps([this] { return MoveCharacterForward(); }); }

void Game_Event::MoveRandomly() {
  const int32_t r = Random() % 6;
  if (r <= 3) {
    EventMoveRandom();
  } else if (r == 4) {
    EventMoveForward();
  } else {
    stillCounter = 0;
  }
}

void Game_Event::MoveTowardPlayer() {
  const Game_MapState& map = g_MapState;
  // Cells may lie anywhere in the 32-bit range: the distances are taken in 64 bits.
  const auto shortest = [](int64_t d, int64_t span, bool loop) {
    if (!loop) return std::abs(d);
    // A player whole maps away stands where its place on the map does.
    if (span > 0 && (d > span || d < -span)) d %= span;
    return std::min({std::abs(d), std::abs(d + span), std::abs(d - span)});
  };
  const int64_t dx = shortest(int64_t{cellX} - g_Player.cellX, 2 * map.GetMapWidth(), map.loopX != 0);
  const int64_t dy = shortest(int64_t{cellY} - g_Player.cellY, 2 * map.GetMapHeight(), map.loopY != 0);
  if (dx + dy >= 20) {
    EventMoveRandom();
    return;
  }
  const int32_t r = Random() % 6;
  if (r <= 3) {
    EventApproachPlayer();
  } else if (r == 4) {
    EventMoveRandom();
  } else {
    EventMoveForward();
  }
}

void Game_Event::DrawEventKeyInputBox() {
  for (Game_CommandRunner& runner : parallelRunner) runner.DrawKeyInputBox();
}

void Game_Event::UpdateMapEvent() {
  const int32_t s = FrameStep;
  if (eraseLength != -1 && erased == 0) {
    if (eraseFramesLeft < 1) {
      erased = 1;
      RefreshEventPage();
    }
    eraseFramesLeft -= s;
    // The opacity runs down with the frames left and never below 0.
    opacity = static_cast<int16_t>(std::max<int64_t>(
        0, static_cast<int64_t>(eraseFramesLeft) * eraseStartOpacity / std::max(1, eraseLength)));
  }
  UpdateCharacter();
  const bool movesAllowed = g_ScreenState.playerFlag != 0 || IsMainRunnerIdle();
  if (movesAllowed && static_cast<int64_t>(moveFrequency) * moveFrequency * 20 < stillCounter) {
    switch (moveType) {
      case 1: RunEventMoveRoute(*this); break;
      case 2: MoveRandomly(); break;
      case 3: MoveTowardPlayer(); break;
      default: break;
    }
  }
  if (requestedPixelX != 0 && requestedPixelY != 0) {
    // The cell toward the move wraps at the ends of the cell range, as a step does.
    const int32_t x = requestedPixelX > 0 ? WrapAdd(cellX, 1) : WrapSubtract(cellX, pixelOffsetX >= 1 ? 0 : 1);
    const int32_t y = requestedPixelY > 0 ? WrapAdd(cellY, 1) : WrapSubtract(cellY, pixelOffsetY >= 1 ? 0 : 1);
    CheckEventTouchAt(x, y);
  }
  const Game_MapState& map = g_MapState;
  const int32_t t2 = 2 * TileSize;
  const int32_t w2 = 2 * map.GetMapWidth(), h2 = 2 * map.GetMapHeight();
  bool wrapped = false;
  // Cells may come from variables with any value: the fine places are compared and moved in
  // the game's 32-bit arithmetic.
  // A cell many laps away (a far pixel move, a variable) comes back by all its laps at once.
  const auto wrapAxis = [&](int32_t& cell, int32_t& fine, int32_t n) {
    const int32_t rest = WrapMultiply(t2, cell);
    if (!((cell >= n && fine <= rest) || (cell < 0 && fine >= rest))) return;
    const int64_t laps = LapsOutside(cell, n);
    cell = WrapCell(cell, n);
    fine = ShiftBackByLaps(fine, laps, WrapMultiply(n, t2));
    wrapped = true;
  };
  if (map.loopX != 0 && w2 > 0) wrapAxis(cellX, fineX, w2);
  if (map.loopY != 0 && h2 > 0) wrapAxis(cellY, fineY, h2);
  if (wrapped) NoteCellChanged();
  CheckEventTrigger();
  if (!parallelRunner.empty() && eraseLength == -1) {
    Game_CommandRunner& runner = parallelRunner.front();
    if (!runner.IsCommandRunnerActive()) {
      runner.ownList = commands;
      runner.StartCommandRunner(CommandListSource::Own, id, -1);
    }
    parallelRunning_ = true;
    runner.RunCommandRunner();
    parallelRunning_ = false;
    if (parallelResetPending_) {
      parallelResetPending_ = false;
      ResetParallelRunner();
    }
  }
  pixelMoveFlag = crossedCell = 0;
  requestedPixelX = requestedPixelY = movedPixelX = movedPixelY = 0;
}
