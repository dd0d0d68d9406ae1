// Game_Character: construction, the per-frame update (glide, animation, effects, route), the
// step test every move goes through, placement, screen positions and the save record.
#include "engine/map/game_character.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "engine/core/byte_stream.h"
#include "engine/core/game_settings.h"
#include "engine/core/globals.h"
#include "engine/core/message_format.h"
#include "engine/interpreter/value_math.h"
#include "engine/interpreter/variable_store.h"
#include "engine/map/game_map_state.h"
#include "engine/map/game_player.h"
#include "engine/map/map_tile_renderer.h"
#include "engine/map/map_units.h"
#include "engine/map/move_route_runner.h"
#include "engine/core/error_box.h"

namespace {

constexpr int32_t kAnimationThresholds[7] = {0, 6, 10, 16, 24, 60, 84};
constexpr int kPatternSwing3[4] = {0, 1, 0, -1};
constexpr int kPatternSwing5[8] = {0, 1, 2, 1, 0, -1, -2, -1};

int32_t SpeedTableValue(int firstValue, int speed) {
  const int index = firstValue + 2 * std::clamp(speed, 0, 6);
  const auto& values = g_GameSettings.values;
  return index < static_cast<int>(values.size()) ? values[static_cast<size_t>(index)] : 0;
}

int32_t Ceil4(int32_t d) { return d / 4 + (d > 0 && d % 4 != 0 ? 1 : 0); }

// The fine place a cell and pixel offset stand for. Cells and offsets come from variables and
// saves, so the place wraps as the game's 32-bit arithmetic does.
int32_t FinePlace(int32_t cell, int32_t pixelOffset) {
  return WrapAdd(WrapMultiply(cell, 2 * TileSize), WrapMultiply(pixelOffset, 4));
}

}  // namespace

int32_t PartySpeedValue(int speed) { return SpeedTableValue(1, speed); }
int32_t EventSpeedValue(int speed) { return SpeedTableValue(2, speed); }

int32_t AnimationThreshold(int speed) {
  const int s = std::clamp(speed, 0, 6);
  const int32_t base = kAnimationThresholds[s];
  // The wait is derived from the pattern count at each call rather than by changing the table
  // once at the run's first update: the count is game data, read again from Game.dat at every
  // title restart, and a table changed once would keep five patterns' waits for a game that
  // now has three (or never take them when the count became five).
  if (SettingByteOr(kSettingWalkPatterns, 3) != 5) return base;
  // Five walking patterns run through twice the frames of three: the waits are shortened.
  if (s >= 1 && s <= 4) return base / 2;
  if (s == 5) return base * 2 / 3;
  if (s == 6) return base * 3 / 4;
  return base;
}

void DirectionSteps(int direction, int32_t& dx, int32_t& dy) {
  dx = (direction == 3 || direction == 6 || direction == 9) ? 1
       : (direction == 1 || direction == 4 || direction == 7) ? -1 : 0;
  dy = (direction == 1 || direction == 2 || direction == 3) ? 1
       : (direction == 7 || direction == 8 || direction == 9) ? -1 : 0;
}

Game_Character::Game_Character() {
  pattern = SettingByteOr(kSettingWalkPatterns, 3) == 5 ? 2 : 1;
  eightDirectionGraphic = SettingByteOr(kSettingCharacterDirections, 8) == 8 ? 1 : 0;
  UpdateCharacterSettings();
  SetCharacterGraphic("");
}

void Game_Character::UpdateCharacterSettings() {
  tallCollision = SettingByteOr(kSettingTallCollision, 0) == 1 ? 1 : 0;
  moveUnit = SettingByteOr(kSettingWholeTileSteps, 0) == 1 ? 2 : 1;
  const int patterns = SettingByteOr(kSettingWalkPatterns, 3);
  if (patterns == 3) standingPattern = patternBase = 1;
  if (patterns == 5) standingPattern = patternBase = 2;
}

int32_t Game_Character::CurrentSpeed() const {
  return (leader != 0 || partyStyle != 0) ? PartySpeedValue(moveSpeed) : EventSpeedValue(moveSpeed);
}

bool Game_Character::UpdateMovingFlag() {
  const bool rest = fineX == FinePlace(cellX, pixelOffsetX) && fineY == FinePlace(cellY, pixelOffsetY);
  moving = rest ? 0 : 1;
  return moving != 0;
}

void Game_Character::UpdateCharacter() {
  const int32_t s = FrameStep;
  if (jumpCounter > 0) {
    jumpCounter = std::max(0, jumpCounter - s);
    const int64_t c = jumpCounter;
    // The landing place may lie anywhere in the 32-bit range (far cells, a damaged save's pixel
    // offset): the fine place is carried toward it the short way round that range and lands on
    // it exactly.
    const auto carry = [c](int32_t fine, int32_t target) {
      const int64_t to = int64_t{fine} + WrapSubtract(target, fine);
      return static_cast<int32_t>((fine * c + to) / (c + 1));
    };
    fineX = carry(fineX, FinePlace(cellX, pixelOffsetX));
    fineY = carry(fineY, FinePlace(cellY, pixelOffsetY));
  } else if (UpdateMovingFlag() || pixelMoveFlag != 0) {
    GlideTowardCell();
  } else {
    IdleStep();
  }
  if (fadeFramesLeft > 0) --fadeFramesLeft;
  if (flashPeriod > 0) {
    // A save's period and counter may be any values: the cycle is held within 32 bits.
    const int64_t cycle = std::min<int64_t>(flashMode == 0 ? 2 * int64_t{flashPeriod} : flashPeriod, INT32_MAX);
    flashCounter = static_cast<int32_t>((int64_t{flashCounter} + 1) % cycle);
  }
  if (shakeHalfSwings > 0) {
    const int32_t sign = (shakeHalfSwings & 1) != 0 ? 1 : -1;
    const int32_t period = std::clamp(shakePeriod, 1, INT32_MAX / 2);
    const int32_t c = shakeCounter;
    const auto offset = [&](int32_t amplitude) {
      const int64_t v = c < period ? static_cast<int64_t>(c) * amplitude / period
                                   : amplitude - static_cast<int64_t>(c - period) * amplitude / period;
      return static_cast<int32_t>(v * sign);
    };
    shakeOffsetX = offset(shakeAmplitudeX);
    shakeOffsetY = offset(shakeAmplitudeY);
    const int32_t before = shakeCounter--;
    if (before <= 1) {
      shakeCounter = 2 * period;
      // Counts of 100,000 and more shake without end.
      shakeHalfSwings += ((shakeHalfSwings & 1) != 0 || shakeHalfSwings < 100000) ? -1 : 1;
    }
  } else {
    shakeOffsetX = shakeOffsetY = 0;
  }
  if (opacityFramesLeft > 0) --opacityFramesLeft;
  if (animationTimer > AnimationThreshold(animationSpeed)) {
    if (steppingAnimation != 0 || stillCounter <= s || alwaysAnimate != 0) {
      AdvancePattern();
    } else {
      pattern = standingPattern;
      patternCounter = 0;
    }
    animationTimer = 0.0;
  }
  if (waitCounter > 0) {
    waitCounter -= s;
  } else if (leader == 0 && routeRunning != 0) {
    RunCharacterMoveRoute(*this);
  }
  movingBefore[1] = movingBefore[0];
  movingBefore[0] = moving;
  std::copy(std::begin(previousPixelTotals[0]), std::end(previousPixelTotals[0]), previousPixelTotals[1]);
  previousPixelTotals[0][0] = requestedPixelX;
  previousPixelTotals[0][1] = requestedPixelY;
  previousPixelTotals[0][2] = movedPixelX;
  previousPixelTotals[0][3] = movedPixelY;
}

void Game_Character::AdvancePattern() {
  const int n = SettingByteOr(kSettingWalkPatterns, 3);
  if (SettingByteOr(kSettingLoopPatterns, 0) != 0 && n > 0) {
    patternCounter = static_cast<int16_t>((patternCounter + 1) % n);
    pattern = static_cast<int16_t>((patternBase + patternCounter) % n);
  } else if (n == 5) {
    patternCounter = static_cast<int16_t>((patternCounter + 1) % 8);
    pattern = static_cast<int16_t>(patternBase + kPatternSwing5[patternCounter]);
  } else {
    patternCounter = static_cast<int16_t>((patternCounter + 1) % 4);
    pattern = static_cast<int16_t>(patternBase + kPatternSwing3[patternCounter]);
  }
}

void Game_Character::GlideTowardCell() {
  const int32_t s = FrameStep;
  const int32_t v = CurrentSpeed() * s;
  const int32_t targetX = FinePlace(cellX, pixelOffsetX);
  const int32_t targetY = FinePlace(cellY, pixelOffsetY);
  // A diagonal glide runs each axis at its own share of the speed.
  const auto share = [&](int value) {
    return std::max<int32_t>(1, static_cast<int32_t>(static_cast<int64_t>(v) * SystemValue(value) / 100));
  };
  // A step never passes its target, so it is taken in 64 bits and lands within 32.
  const auto toward = [](int32_t& fine, int32_t target, int64_t step) {
    fine = static_cast<int32_t>(fine < target ? std::min<int64_t>(target, fine + step)
                                              : std::max<int64_t>(target, fine - step));
  };
  if (fineY < targetY) toward(fineY, targetY, fineX == targetX ? v : share(130));
  if (fineX > targetX) toward(fineX, targetX, fineY == targetY ? v : share(129));
  if (fineX < targetX) toward(fineX, targetX, fineY == targetY ? v : share(129));
  if (fineY > targetY) toward(fineY, targetY, fineX == targetX ? v : share(130));
  if (fineX > targetX && fineY == targetY) slideThisMove = 0;
  if (fineX == targetX && fineY == targetY) stillCounter += s;
  if (walkingAnimation != 0) {
    animationTimer += s;
  } else if (steppingAnimation != 0) {
    animationTimer += 0.75 * s;
  }
}

void Game_Character::IdleStep() {
  const int32_t s = FrameStep;
  if (alwaysAnimate == 1 && walkingAnimation != 0) {
    animationTimer += s;
  } else if (steppingAnimation != 0) {
    animationTimer += 0.75 * s;
  } else if (pattern != standingPattern) {
    animationTimer += s;
  }
  if (spareBytes[1] != 0 && turnedToPlayer == 0) return;
  stillCounter += s;
}

bool Game_Character::CanCharacterStep(int32_t x, int32_t y, int d) const {
  const Game_MapState& map = g_MapState;
  const int32_t u = moveUnit;
  const bool tallRows = u == 1 && tallCollision != 0;
  int32_t sx = 0, sy = 0;
  DirectionSteps(d, sx, sy);
  const int32_t w2 = 2 * std::max(1, map.GetMapWidth());
  const int32_t h2 = 2 * std::max(1, map.GetMapHeight());
  const bool hasLooks = !graphicName.empty() || tileGraphic >= 0;
  // Cells reach the ends of the 32-bit range on looping maps (far jumps, saves): the cells
  // around wrap as the game's 32-bit arithmetic does.
  for (int pass = 0; pass < (tallRows ? 2 : 1); ++pass) {
    const int32_t rowY = WrapSubtract(y, pass);
    int32_t tx = WrapAdd(x, u * sx), ty = WrapAdd(rowY, u * sy);
    if (!map.IsInsideMap(tx, WrapAdd(ty, tallRows ? 1 : 0))) return false;
    if (map.loopX != 0) tx = WrapCell(tx, w2);
    if (map.loopY != 0) ty = WrapCell(ty, h2);
    if (through != 0) return true;
    if (!map.IsMapPassable(x, rowY, d, u) || !map.IsMapPassable(tx, ty, 10 - d, u)) return false;
    const bool partyMover = leader != 0 || partyStyle != 0;
    if (map.AnyEventBlocks(tx, ty, id, partyMover)) return false;
    if (leader == 0) {
      const Game_Player& p = g_Player;
      const int32_t dy = WrapCell(WrapCell(p.cellY, h2) - ty, h2);
      const int32_t dx = WrapCell(WrapCell(p.cellX, w2) - tx, w2);
      const bool rowMatch = dy == 0 || (p.tallCollision != 0 && dy == 1);
      const bool colMatch = dx == 0 || dx == 1 || dx == w2 - 1;
      if (rowMatch && colMatch && p.through == 0 && hasLooks) return false;
    }
  }
  return true;
}

void Game_Character::PlaceCharacterAt(int32_t x, int32_t y, int precise) {
  const int32_t f = precise + 1;
  const int32_t w = std::max(1, g_MapState.GetMapWidth()), h = std::max(1, g_MapState.GetMapHeight());
  if (x / f >= w || y / f >= h) {
    ErrorBox(true, LocalizeFormat("エラー：キャラクター%dをマップ外[X%d Y%d](Map%d)に場所移動させようとしました", id, x, y,
                                  g_MapState.mapId),
             LocalizeFormat("強制的にマップ内におさめます、このマップ最大位置は[%d,%d]です", w - 1, h - 1),
             GetErrorLocationText());
    x = std::min(x, f * w - 1);
    y = std::min(y, f * h - 1);
  }
  cellX = (x % (2 * w)) * (2 - precise);
  cellY = (y % (2 * h)) * (2 - precise);
  pixelOffsetX = pixelOffsetY = 0;
  rememberedDirection = 0;
  fineX = cellX * 2 * TileSize;
  fineY = cellY * 2 * TileSize;
  NoteCellChanged();
}

void Game_Character::NoteCellChanged() { g_MapState.NoteEventMoved(this); }

void Game_Character::TurnToPlayer() {
  if (turnedToPlayer != 0) return;
  rememberedDirection = direction;
  FacePlayer();
  turnedToPlayer = 1;
}

void Game_Character::RestoreDirection() {
  if (turnedToPlayer == 0) return;
  turnedToPlayer = 0;
  if (directionFix == 0 && rememberedDirection != 0) direction = static_cast<int16_t>(rememberedDirection);
}

void Game_Character::StartForcedRoute(const MoveRoute& newRoute) {
  if (savedRoute.commands.empty()) {
    savedRoute = route;
    savedRouteIndex = routeIndex;
  }
  route = newRoute;
  routeRunning = 1;
  routeIndex = 0;
  rememberedDirection = 0;
  waitCounter = 0;
  RunCharacterMoveRoute(*this);
}

int32_t Game_Character::GetCharacterScreenX(bool wrap) const {
  const Game_MapState& map = g_MapState;
  int32_t x = Ceil4(WrapSubtract(fineX, map.cameraX)) + TileSize / 2;
  const int32_t mapPixels = map.GetMapWidth() * TileSize;
  if (map.loopX != 0 && mapPixels > 0) {
    if (wrap) x = RaiseByLaps(x, 0, mapPixels);
    if (x > ViewWidth() + std::max(0, (mapPixels - ViewWidth()) / 2)) x -= mapPixels;
  }
  // A shake from a variable may reach the end of the range: the sum wraps.
  return WrapAdd(x, shakeOffsetX);
}

namespace {
// The lowest row a sprite may start at before it wraps to the other side of a loop-y map: with
// the zoom range the map drawing keeps rows above the view, down to its first tile row.
int32_t ScreenRowLimit() {
  if (SystemValue(139) != 1) return 0;
  return std::min(0, TileSize * (g_MapTileRange.firstRow + 1) * 4);
}
}  // namespace

int32_t Game_Character::GetCharacterScreenY(bool wrap) const {
  const Game_MapState& map = g_MapState;
  const int32_t c = jumpCounter, j = jumpHalfLength;
  const int32_t arcDivisor = std::max(1, 160 / TileSize);
  // A jump far across a looping map rises beyond the 32-bit range: its arc wraps as the
  // game's 32-bit arithmetic does, like the rest of the screen place.
  const int32_t rise = WrapSubtract(c, j);
  const int32_t arc = WrapMultiply(WrapSubtract(WrapMultiply(rise, rise), WrapMultiply(j, j)), 3) / arcDivisor;
  int32_t y = WrapAdd(WrapSubtract(WrapAdd(arc, Ceil4(WrapSubtract(fineY, map.cameraY))), height), TileSize);
  const int32_t mapPixels = map.GetMapHeight() * TileSize;
  const int32_t lim = ScreenRowLimit();
  if (map.loopY != 0 && mapPixels > 0) {
    if (wrap) y = RaiseByLaps(y, lim, mapPixels);
    if (y > mapPixels) y -= mapPixels;
    if (y <= lim) y += mapPixels;
  }
  // A height and a shake from variables may reach the ends of the range: the sum wraps.
  return WrapAdd(y, shakeOffsetY);
}

int32_t Game_Character::GetCharacterScreenRow() const {
  const Game_MapState& map = g_MapState;
  int32_t r0 = TileSize + Ceil4(WrapSubtract(fineY, map.cameraY));
  const int32_t e = map.GetMapHeight() * TileSize;
  if (map.loopY != 0 && e > 0) {
    const int32_t lim = ScreenRowLimit();
    r0 = RaiseByLaps(r0, lim, e);
    if (r0 > e - map.cameraY / 4) r0 -= e;
    if (r0 <= lim) r0 += e;
    if (r0 > e) r0 -= e;
  }
  return WrapAdd(r0, shakeOffsetY);
}

int32_t Game_Character::GetCharacterTerrainTag() const { return g_MapState.GetTerrainTag(cellX, cellY); }

bool Game_Character::IsCellFreeOfEvents(int32_t x, int32_t y) const {
  const Game_MapState& map = g_MapState;
  const int32_t w2 = 2 * std::max(1, map.GetMapWidth()), h2 = 2 * std::max(1, map.GetMapHeight());
  const int32_t tx = WrapCell(x, w2), ty = WrapCell(y, h2);
  for (const Game_Event& e : map.events) {
    if (e.through != 0 || (e.graphicName.empty() && e.tileGraphic < 0)) continue;
    const int32_t ex = WrapCell(e.cellX, w2), ey = WrapCell(e.cellY, h2);
    const bool col = ex == tx || ex == WrapCell(tx - 1, w2);
    const bool row = ey == ty || (e.tallCollision != 0 && ey == WrapCell(ty - 1, h2));
    if (col && row) return false;
  }
  return true;
}
