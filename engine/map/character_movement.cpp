// The operations that move, turn, jump and decorate a character: steps in eight directions
// with sliding along walls, random steps and steps toward a target, the facing operations,
// the jump, the pixel-precise move with the camera following the player, the graphic and its
// kind, overlay chips and the per-character effects of the character-effect command.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "engine/core/globals.h"
#include "engine/core/random_source.h"
#include "engine/interpreter/value_math.h"
#include "engine/map/game_character.h"
#include "engine/map/game_map_state.h"
#include "engine/map/game_player.h"
#include "engine/map/map_units.h"

namespace {

int32_t MoveRandom() { return static_cast<int32_t>(NextRandom(0, 0)); }

// The short way between two cells on a looping axis. Cells may lie anywhere in the 32-bit
// range: the difference is taken in 64 bits, a target whole maps away counts where its place on
// the map is, and the way is held within plus or minus INT32_MAX.
int32_t ShortestDelta(int64_t d, int32_t span, bool loop) {
  int64_t best = d;
  if (loop) {
    if (span > 0 && (best > span || best < -span)) best %= span;
    for (const int64_t c : {best + span, best - span}) {
      if (std::abs(c) < std::abs(best)) best = c;
    }
  }
  return static_cast<int32_t>(std::clamp<int64_t>(best, -INT32_MAX, INT32_MAX));
}

int MoveDirections() { return SettingByteOr(kSettingMoveDirections, 4); }

}  // namespace

bool Game_Character::StepInDirection(int d, bool turn) {
  if (eventStepMode) TouchBeforeStep(d);
  return MoveCharacterInDirection(d, turn);
}

bool Game_Character::MoveCharacterInDirection(int d, bool turn) {
  switch (d) {
    case 2: case 4: case 6: case 8: return StepStraight(d, turn);
    case 1: case 3: case 7: case 9: return StepDiagonal(d, turn);
    default: return false;
  }
}

bool Game_Character::MoveCharacterDown(bool turn) { return StepStraight(2, turn); }
bool Game_Character::MoveCharacterLeft(bool turn) { return StepStraight(4, turn); }
bool Game_Character::MoveCharacterRight(bool turn) { return StepStraight(6, turn); }
bool Game_Character::MoveCharacterUp(bool turn) { return StepStraight(8, turn); }
bool Game_Character::MoveCharacterDownLeft(bool turn) { return StepDiagonal(1, turn); }
bool Game_Character::MoveCharacterDownRight(bool turn) { return StepDiagonal(3, turn); }
bool Game_Character::MoveCharacterUpLeft(bool turn) { return StepDiagonal(7, turn); }
bool Game_Character::MoveCharacterUpRight(bool turn) { return StepDiagonal(9, turn); }

void Game_Character::RetestDown() {
  if (pixelOffsetY > 0 && !CanCharacterStep(cellX, cellY, 2)) pixelOffsetY = 0;
}

void Game_Character::RetestRight() {
  if (pixelOffsetX > 0 && !CanCharacterStep(cellX, cellY, 6)) pixelOffsetX = 0;
}

void Game_Character::TakeStep(int32_t dx, int32_t dy, int recorded) {
  // A cell at the end of the 32-bit range steps on into the wrapped one.
  cellX = WrapAdd(cellX, dx * moveUnit);
  cellY = WrapAdd(cellY, dy * moveUnit);
  stillCounter = 0;
  if (leader != 0) OnLeaderStep(recorded);
  lastStepDirection = recorded;
  NoteCellChanged();
}

bool Game_Character::StepStraight(int d, bool turn) {
  if (turn) FaceStraight(d);
  if (!CanCharacterStep(cellX, cellY, d)) {
    // The character glides back to the edge of its cell.
    if (d == 4) pixelOffsetX = 0;
    if (d == 8) pixelOffsetY = 0;
    return false;
  }
  FaceStraight(d);
  int32_t dx = 0, dy = 0;
  DirectionSteps(d, dx, dy);
  TakeStep(dx, dy, d);
  if (d == 2) RetestDown();
  if (d == 6) RetestRight();
  return true;
}

bool Game_Character::StepDiagonal(int d, bool turn) {
  if (turn) FaceDirection(d);
  const int v = d <= 3 ? 2 : 8;
  const int h = (d == 1 || d == 7) ? 4 : 6;
  int32_t sx = 0, sy = 0;
  DirectionSteps(d, sx, sy);
  const int32_t u = moveUnit;
  const bool taken = CanCharacterStep(cellX, cellY, v) && CanCharacterStep(cellX, WrapAdd(cellY, sy * u), h) &&
                     CanCharacterStep(cellX, cellY, h) && CanCharacterStep(WrapAdd(cellX, sx * u), cellY, v);
  if (taken) {
    FaceDirection(d);
    TakeStep(sx, sy, d);
    if (d == 1) RetestDown();
    if (d == 3) {
      RetestRight();
      RetestDown();
    }
    if (d == 9) RetestRight();
    return true;
  }
  const bool sliding = slideAlongWalls != 0 || slideThisMove != 0;
  if (!sliding) return false;
  // A slide alternates between the axes, starting with the one not used last.
  int axis = 0;  // h or v
  const bool verticalFree = CanCharacterStep(cellX, cellY, v);
  if (lastStepDirection == v || !verticalFree) {
    if (CanCharacterStep(cellX, cellY, h)) {
      axis = h;
    } else if (verticalFree) {
      axis = v;
    }
  } else {
    axis = v;
  }
  if (axis == 0) return false;
  FaceDirection(d);
  if (axis == h) {
    TakeStep(sx, 0, h);
    if (d == 7 || d == 9 || d == 1) pixelOffsetY = 0;
    if (d == 3 || d == 9) RetestRight();
  } else {
    TakeStep(0, sy, v);
    if (d == 1 || d == 7 || d == 9) pixelOffsetX = 0;
    if (d == 1 || d == 3) RetestDown();
  }
  return true;
}

bool Game_Character::MoveCharacterForward() { return StepInDirection(direction, false); }

bool Game_Character::MoveCharacterBackward() {
  if (direction < 1 || direction > 9 || direction == 5) return false;
  const uint8_t fix = directionFix;
  directionFix = 1;
  const bool moved = StepInDirection(10 - direction, false);
  directionFix = fix;
  return moved;
}

bool Game_Character::MoveCharacterRandomly() {
  static constexpr int kEight[8] = {2, 4, 6, 8, 1, 3, 7, 9};
  const int mode = MoveDirections();
  if (mode == 8) return StepInDirection(kEight[MoveRandom() & 7], true);
  if (mode == 4) return StepInDirection(kEight[MoveRandom() & 3], true);
  return false;
}

bool Game_Character::StepTowardDistances(int32_t dx, int32_t dy) {
  const int mode = MoveDirections();
  if (mode == 8) {
    slideThisMove = 1;
    if (dx == 0) {
      if (dy == 0) return false;
      return StepInDirection(dy <= 0 ? 2 : 8, true);
    }
    if (dy == 0) return StepInDirection(dx <= 0 ? 6 : 4, true);
    if (dx <= 0) return StepInDirection(dy <= 0 ? 3 : 9, true);
    return StepInDirection(dy <= 0 ? 1 : 7, true);
  }
  if (mode != 4) return false;
  // A tie is broken by one more cell, which the largest distance still takes in 64 bits.
  int64_t ax = std::abs(int64_t{dx}), ay = std::abs(int64_t{dy});
  if (ax == ay) ((MoveRandom() & 1) == 0 ? ax : ay) += 1;
  const int horizontal = dx <= 0 ? 6 : 4, vertical = dy <= 0 ? 2 : 8;
  if (ax > ay) {
    if (StepInDirection(horizontal, true)) return true;
    return dy != 0 && StepInDirection(vertical, true);
  }
  if (StepInDirection(vertical, true)) return true;
  return dx != 0 && StepInDirection(horizontal, true);
}

bool Game_Character::MoveCharacterTowardPlayer() {
  const Game_MapState& map = g_MapState;
  const int32_t dx = ShortestDelta(int64_t{cellX} - g_Player.cellX, 2 * map.GetMapWidth(), map.loopX != 0);
  const int32_t dy = ShortestDelta(int64_t{cellY} - g_Player.cellY, 2 * map.GetMapHeight(), map.loopY != 0);
  return StepTowardDistances(dx, dy);
}

bool Game_Character::MoveCharacterToward(bool byCharacter, int32_t target, int32_t tileX, int32_t tileY) {
  // The place comes from variables and may lie beyond the cell range: it is taken in 64 bits.
  int64_t tx = 2 * int64_t{tileX}, ty = 2 * int64_t{tileY};
  if (byCharacter) {
    const Game_Character* c = nullptr;
    if (target >= 0) {
      c = g_MapState.FindEvent(target);
    } else if (target == kPlayerCharacterId) {
      c = &g_Player;
    } else if (target <= kFirstFollowerId && target >= kFirstFollowerId - kFollowerCount + 1) {
      const size_t k = static_cast<size_t>(kFirstFollowerId - target);
      if (k < g_Player.followers.size()) c = &g_Player.followers[k];
    }
    if (c == nullptr) return false;
    tx = int64_t{c->cellX} + (c->pixelOffsetX >= TileSize / 4 ? 1 : 0);
    ty = int64_t{c->cellY} + (c->pixelOffsetY >= TileSize / 4 ? 1 : 0);
  }
  const Game_MapState& map = g_MapState;
  const int32_t dx = ShortestDelta(cellX - tx, 2 * map.GetMapWidth(), map.loopX != 0);
  const int32_t dy = ShortestDelta(cellY - ty, 2 * map.GetMapHeight(), map.loopY != 0);
  return StepTowardDistances(dx, dy);
}

bool Game_Character::ApproachPlayer() {
  const Game_MapState& map = g_MapState;
  const int32_t dx = ShortestDelta(int64_t{cellX} - g_Player.cellX, 2 * map.GetMapWidth(), map.loopX != 0);
  const int32_t dy = ShortestDelta(int64_t{cellY} - g_Player.cellY, 2 * map.GetMapHeight(), map.loopY != 0);
  const int horizontal = dx <= 0 ? 6 : 4, vertical = dy <= 0 ? 2 : 8;
  // The distances may reach INT32_MAX: their sizes are compared in 64 bits.
  if (MoveDirections() == 8 && CurrentDataVersion() >= 220) {
    slideThisMove = 1;
    const int64_t ax = std::abs(int64_t{dx}), ay = std::abs(int64_t{dy});
    if (dx != 0 && dy != 0 && 3 * ax >= ay && 3 * ay >= ax) {
      return StepInDirection(dx <= 0 ? (dy <= 0 ? 3 : 9) : (dy <= 0 ? 1 : 7), true);
    }
    if (dy != 0 && ay >= ax) return StepInDirection(vertical, true);
    if (dx != 0) return StepInDirection(horizontal, true);
    return false;
  }
  int64_t ax = std::abs(int64_t{dx}), ay = std::abs(int64_t{dy});
  if (ax == ay) ((MoveRandom() & 1) != 0 ? ay : ax) += 1;
  if (ay >= ax) {
    if (StepInDirection(vertical, true)) return true;
    return dx != 0 && StepInDirection(horizontal, true);
  }
  if (StepInDirection(horizontal, true)) return true;
  return dy != 0 && StepInDirection(vertical, true);
}

// ---- facing ----

void Game_Character::FaceStraight(int d) {
  if (directionFix != 0) return;
  if (direction != d) stillCounter = 0;
  direction = static_cast<int16_t>(d);
}

void Game_Character::FaceDirection(int d) {
  switch (d) {
    case 1: FaceDownLeft(); break;
    case 3: FaceDownRight(); break;
    case 7: FaceUpLeft(); break;
    case 9: FaceUpRight(); break;
    case 2: case 4: case 6: case 8: FaceStraight(d); break;
    default: break;
  }
}

void Game_Character::FaceDownLeft() {
  if (eightDirectionGraphic != 0) return FaceStraight(1);
  FaceStraight(direction == 6 ? 4 : 2);
}
void Game_Character::FaceDownRight() {
  if (eightDirectionGraphic != 0) return FaceStraight(3);
  FaceStraight(direction == 4 ? 6 : 2);
}
void Game_Character::FaceUpLeft() {
  if (eightDirectionGraphic != 0) return FaceStraight(7);
  FaceStraight(direction == 6 ? 4 : 8);
}
void Game_Character::FaceUpRight() {
  if (eightDirectionGraphic != 0) return FaceStraight(9);
  FaceStraight(direction == 4 ? 6 : 8);
}

namespace {
constexpr int kRing8[8] = {2, 1, 4, 7, 8, 9, 6, 3};
constexpr int kRing4[4] = {2, 4, 8, 6};

int NextOnRing(const int* ring, int n, int current, int step) {
  for (int i = 0; i < n; ++i) {
    if (ring[i] == current) return ring[(i + step + n) % n];
  }
  return 0;
}
}  // namespace

void Game_Character::TurnCharacterRight() {
  int next = eightDirectionGraphic != 0 ? 0 : NextOnRing(kRing4, 4, direction, 1);
  if (next == 0) next = NextOnRing(kRing8, 8, direction, 1);
  FaceDirection(next);
}

void Game_Character::TurnCharacterLeft() {
  int next = eightDirectionGraphic != 0 ? 0 : NextOnRing(kRing4, 4, direction, -1);
  if (next == 0) next = NextOnRing(kRing8, 8, direction, -1);
  FaceDirection(next);
}

void Game_Character::TurnCharacterRandomly() {
  if ((MoveRandom() & 1) != 0) {
    TurnCharacterLeft();
  } else {
    TurnCharacterRight();
  }
}

void Game_Character::FaceRandomDirection() {
  static constexpr int kFaces[8] = {8, 6, 4, 2, 1, 3, 7, 9};
  const int mode = MoveDirections();
  if (mode == 8) FaceDirection(kFaces[MoveRandom() & 7]);
  if (mode == 4) FaceDirection(kFaces[MoveRandom() & 3]);
}

void Game_Character::PlayerDistances(int32_t& dx, int32_t& dy) const {
  const Game_MapState& map = g_MapState;
  const Game_Player& p = g_Player;
  const auto axis = [](int32_t own, int32_t cell, int32_t offset, int32_t span, bool loop) {
    const int64_t d = int64_t{own} - cell;
    const int32_t corrected = ShortestDelta(d - (offset >= TileSize / 4 ? 1 : 0), span, false);
    if (!loop || span <= 0) return corrected;
    // The way across the wrap seam is measured from the player's cell itself, and taken only
    // where it is shorter than the corrected way that does not cross it. A distance of more
    // than a lap crosses the seam whichever way it is brought back.
    const int64_t r = d > span || d < -span ? d % span : d;
    int64_t across = std::abs(r + span) < std::abs(r - span) ? r + span : r - span;
    if (r != d && std::abs(r) < std::abs(across)) across = r;
    return std::abs(across) < std::abs(int64_t{corrected}) ? static_cast<int32_t>(across) : corrected;
  };
  dx = axis(cellX, p.cellX, p.pixelOffsetX, 2 * map.GetMapWidth(), map.loopX != 0);
  dy = axis(cellY, p.cellY, p.pixelOffsetY, 2 * map.GetMapHeight(), map.loopY != 0);
}

void Game_Character::FacePlayer() {
  int32_t dx = 0, dy = 0;
  PlayerDistances(dx, dy);
  if (dx == 0 && dy == 0) return;
  // The distances may reach INT32_MAX: their sizes are compared in 64 bits.
  const int64_t ax = std::abs(int64_t{dx}), ay = std::abs(int64_t{dy});
  if (dx == 0 || dy == 0 || ax > 3 * ay || ay > 3 * ax) {
    if (ay < ax) return FaceDirection(dx <= 0 ? 6 : 4);
    return FaceDirection(dy <= 0 ? 2 : 8);
  }
  if (dx <= 0) return FaceDirection(dy <= 0 ? 3 : 9);
  FaceDirection(dy <= 0 ? 1 : 7);
}

void Game_Character::FaceAwayFromPlayer() {
  int32_t dx = 0, dy = 0;
  PlayerDistances(dx, dy);
  if (dx == 0 && dy == 0) return;
  const int64_t ax = std::abs(int64_t{dx}), ay = std::abs(int64_t{dy});
  if (MoveDirections() == 8 && CurrentDataVersion() >= 220 && dx != 0 && dy != 0 && ax <= 3 * ay && ay <= 3 * ax) {
    if (dx <= 0) return FaceDirection(dy <= 0 ? 7 : 1);
    return FaceDirection(dy <= 0 ? 9 : 3);
  }
  if (ay < ax) return FaceDirection(dx <= 0 ? 4 : 6);
  FaceDirection(dy <= 0 ? 8 : 2);
}

void Game_Character::FaceTowardAngle(int32_t dx, int32_t dy) {
  if (eightDirectionGraphic == 0 || directionFix != 0) return;
  static constexpr int kByOctant[9] = {8, 9, 6, 3, 2, 1, 4, 7, 8};
  // The distances may be any 32-bit values: the upward one is negated in 64 bits.
  const int32_t a = static_cast<int32_t>(std::atan2(static_cast<double>(dx), static_cast<double>(-int64_t{dy})) /
                                             3.1415926535 * 1800 + 3600) % 3600 + 225;
  FaceStraight(kByOctant[std::clamp(a / 450, 0, 8)]);
}

// ---- jump and pixel moves ----

bool Game_Character::JumpCharacter(int32_t dx, int32_t dy) {
  // Distances are literals of a route or values of variables: the distance in steps and the
  // landing cell wrap as the game's 32-bit arithmetic does; sizes are compared and the length
  // taken in 64 bits, and the half-length is held so that the counter of twice it fits.
  dx = WrapMultiply(dx, moveUnit);
  dy = WrapMultiply(dy, moveUnit);
  if (dx != 0 || dy != 0) {
    if (std::abs(int64_t{dy}) < std::abs(int64_t{dx})) {
      FaceDirection(dx < 0 ? 4 : 6);
    } else {
      FaceDirection(dy < 0 ? 8 : 2);
    }
  }
  const int32_t landingX = WrapAdd(cellX, dx), landingY = WrapAdd(cellY, dy);
  if (!CanCharacterStep(landingX, landingY, 0)) return false;
  if (walkingAnimation != 0 || steppingAnimation != 0) pattern = standingPattern;
  rememberedDirection = 0;
  animationTimer = 0.0;
  cellX = landingX;
  cellY = landingY;
  stillCounter = 0;
  const int64_t length = static_cast<int64_t>(std::sqrt(static_cast<double>(dx) * dx + static_cast<double>(dy) * dy));
  jumpHalfLength = static_cast<int32_t>(std::min<int64_t>((length - moveSpeed + 15) / 2, INT32_MAX / 2));
  jumpCounter = 2 * jumpHalfLength;
  NoteCellChanged();
  return true;
}

namespace {

// Cells this close to the ends of the 32-bit range are walked one by one: there the cells
// around a step wrap, so the step tests are not those of the lap before.
constexpr int32_t kSeamMargin = 16;

bool AwayFromSeam(int32_t c) { return c > INT32_MIN + kSeamMargin && c < INT32_MAX - kSeamMargin; }

// c moved by n whole cells (n may exceed 32 bits' worth of fine units), fine by n cells of
// `cellFine` each, both wrapped as the game's 32-bit arithmetic wraps them.
void AdvanceCells(int32_t& c, int32_t& fine, int64_t n, int32_t cellFine) {
  c = WrapAdd(c, static_cast<int32_t>(static_cast<uint32_t>(n)));
  fine = WrapAdd(fine, static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(n) * static_cast<uint32_t>(cellFine))));
}

// One axis of a pixel move by d pixels: c the cell, fine the fine place, offset the pixel
// offset; free(c, +1 or -1) tests the step from cell c toward growing or shrinking cells (with
// its side test). `lap` is the axis' length in cells on a looping axis, else 0.
//
// Each crossing of a cell's edge is tested. On a looping axis the tests repeat with the lap:
// once a whole lap has been walked without a refused step, every later lap passes too, so the
// laps the distance still covers are skipped at once and only the last one is walked. A lap with
// a refused step ends the walk at the refusal, as the cell-by-cell walk does.
template <typename Free>
bool WalkPixelAxis(int32_t d, int32_t& c, int32_t& fine, int32_t& offset, int32_t half, int32_t cellFine,
                   int32_t lap, Free free) {
  bool crossed = false;
  int32_t run = 0;  // crossings in a row, away from the seam, since the walk began
  const auto fineBy = [&](int32_t pixels) { fine = WrapAdd(fine, WrapMultiply(4, pixels)); };
  const auto skipLaps = [&](int64_t crossings, int sign) {
    if (lap <= 0 || !AwayFromSeam(c)) {
      run = 0;
      return;
    }
    if (++run < lap) return;
    run = 0;
    const int64_t room = sign > 0 ? int64_t{INT32_MAX} - kSeamMargin - c : int64_t{c} - (int64_t{INT32_MIN} + kSeamMargin);
    const int64_t cells = std::min(crossings, room) / lap * lap;
    if (cells <= 0) return;
    AdvanceCells(c, fine, sign * cells, cellFine);
    d = static_cast<int32_t>(d - sign * cells * half);
  };
  while (d > 0) {
    if (!free(c, +1)) {
      // Refused: back to the cell's edge.
      fine = WrapSubtract(fine, WrapMultiply(4, offset));
      offset = 0;
      return crossed;
    }
    if (int64_t{offset} + d < half) {
      offset += d;
      fineBy(d);
      return crossed;
    }
    c = WrapAdd(c, 1);
    crossed = true;
    if (d < half) {
      // A short move over the cell's edge lands inside the next cell, not a whole cell on.
      offset += d - half;
      fineBy(d);
      return crossed;
    }
    fine = WrapAdd(fine, cellFine);
    d -= half;
    // Crossings still certain: each needs a whole cell of distance, from the offset too.
    skipLaps(std::min(int64_t{d}, int64_t{offset} + d) / half, +1);
  }
  while (d < 0) {
    if (!free(c, -1)) {
      // Refused: the move stays inside the cell.
      const int64_t m = std::max(int64_t{d}, -int64_t{offset});
      fineBy(static_cast<int32_t>(m));
      offset = static_cast<int32_t>(offset + m);
      return crossed;
    }
    if (int64_t{offset} + d >= 0) {
      offset += d;
      fineBy(d);
      return crossed;
    }
    c = WrapSubtract(c, 1);
    crossed = true;
    fine = WrapSubtract(fine, cellFine);
    d += half;
    if (d > 0) {
      // What is left of a short move lands inside the cell on the other side of the edge.
      offset += d;
      fineBy(d);
      return crossed;
    }
    skipLaps(std::min(-int64_t{d}, -(int64_t{offset} + d)) / half, -1);
  }
  return crossed;
}

}  // namespace

void Game_Character::MoveCharacterByPixels(int32_t dx, int32_t dy) {
  const int32_t unit = moveUnit;
  moveUnit = 1;
  // Distances come from variables and saves: the totals and the fine position wrap as the
  // game's 32-bit arithmetic does, and the offset tests are made in 64 bits so that neither a
  // huge distance nor a damaged offset overflows them.
  requestedPixelX = WrapAdd(requestedPixelX, dx);
  requestedPixelY = WrapAdd(requestedPixelY, dy);
  if (dx != 0) pixelMoveFlag = 1;
  const int32_t startX = fineX, startY = fineY;
  const int32_t half = TileSize / 2, cell = 2 * TileSize;
  if (half > 0) {
    const Game_MapState& map = g_MapState;
    const int32_t lapX = map.loopX != 0 ? 2 * std::max(1, map.GetMapWidth()) : 0;
    const int32_t lapY = map.loopY != 0 ? 2 * std::max(1, map.GetMapHeight()) : 0;
    // Across: the step right or left, and the step down from the cell beside while the
    // character stands lower in its cell.
    const bool crossedX = WalkPixelAxis(dx, cellX, fineX, pixelOffsetX, half, cell, lapX, [&](int32_t x, int sign) {
      return CanCharacterStep(x, cellY, sign > 0 ? 6 : 4) &&
             (pixelOffsetY <= 0 || CanCharacterStep(WrapAdd(x, sign), cellY, 2));
    });
    // Down or up, and the step right from the row beside while the character stands further
    // right in its cell.
    const bool crossedY = WalkPixelAxis(dy, cellY, fineY, pixelOffsetY, half, cell, lapY, [&](int32_t y, int sign) {
      return CanCharacterStep(cellX, y, sign > 0 ? 2 : 8) &&
             (pixelOffsetX <= 0 || CanCharacterStep(cellX, WrapAdd(y, sign), 6));
    });
    if (crossedX || crossedY) crossedCell = 1;
  }
  movedPixelX = WrapAdd(movedPixelX, WrapSubtract(fineX, startX) / 4);
  movedPixelY = WrapAdd(movedPixelY, WrapSubtract(fineY, startY) / 4);
  moveUnit = unit;
  NoteCellChanged();
  if (leader != 0 && g_ScreenState.pixelMoveFlag == 0) FollowCameraAfterMove(startX, startY);
}

void Game_Character::FollowCameraAfterMove(int32_t oldFineX, int32_t oldFineY) {
  Game_MapState& map = g_MapState;
  const int32_t ox = SystemValue(131), oy = SystemValue(132);
  // The place on the screen in whole pixels: the leader's and the camera's quarter pixels each
  // divided by 4, so a camera between two pixels does not scroll the leader off the middle.
  int32_t sx = WrapSubtract(fineX / 4, map.cameraX / 4), sy = WrapSubtract(fineY / 4, map.cameraY / 4);
  const int32_t spanX = map.GetMapWidth() * TileSize, spanY = map.GetMapHeight() * TileSize;
  if (map.loopX != 0 && spanX > 0) sx = WrapCell(sx, spanX);
  if (map.loopY != 0 && spanY > 0) sy = WrapCell(sy, spanY);
  const int64_t placeX = int64_t{4} * sx, placeY = int64_t{4} * sy;
  const int64_t limitX = 2 * (int64_t{ViewWidth()} + 2 * int64_t{ox} - TileSize);
  const int64_t limitY = 2 * (int64_t{ViewHeight()} + 2 * int64_t{oy} - TileSize);
  // A move across the whole 32-bit range scrolls as far as a distance can reach.
  const auto distance = [](int32_t to, int32_t from) {
    return static_cast<int32_t>(std::min<int64_t>(int64_t{to} - from, INT32_MAX));
  };
  if (fineY > oldFineY && placeY > limitY) map.ScrollMapDown(distance(fineY, oldFineY));
  if (fineX < oldFineX && placeX < limitX) map.ScrollMapLeft(distance(oldFineX, fineX));
  if (fineX > oldFineX && placeX > limitX) map.ScrollMapRight(distance(fineX, oldFineX));
  if (fineY < oldFineY && placeY < limitY) map.ScrollMapUp(distance(oldFineY, fineY));
}

// ---- looks and effects ----

void Game_Character::SetCharacterGraphic(const std::string& fileName) {
  graphicName = fileName;
  graphicKind = 0;
  const auto has = [&](const char* a, const char* b) {
    return fileName.find(a) != std::string::npos || fileName.find(b) != std::string::npos;
  };
  if (has("T.png", "T.PNG")) graphicKind = 1;
  if (has("TX.png", "TX.PNG")) graphicKind = 2;
  if (has("$.png", "$.PNG")) graphicKind = -1;
}

void Game_Character::SetCharacterOverlayChip(const std::string& fileName, int slot) {
  slot = std::clamp(slot, 1, 5);
  if (overlayChips.size() < static_cast<size_t>(slot)) overlayChips.resize(static_cast<size_t>(slot));
  overlayChips[static_cast<size_t>(slot - 1)] = fileName;
  overlayChanged = 1;
  while (!overlayChips.empty() && overlayChips.back().empty()) overlayChips.pop_back();
}

void Game_Character::StartCharacterColourFade(int32_t colour, int32_t frames) {
  fadeColour = colour;
  fadeDuration = fadeFramesLeft = frames;
}

void Game_Character::StartCharacterShake(int32_t amplitudeX, int32_t amplitudeY, int32_t halfSwings,
                                         int32_t period) {
  shakeAmplitudeX = amplitudeX;
  shakeAmplitudeY = amplitudeY;
  shakeHalfSwings = halfSwings;
  // The period comes from a variable: it is held so that the counter of two periods fits.
  shakePeriod = std::clamp(period, 1, INT32_MAX / 2);
  shakeCounter = 2 * shakePeriod;
}

void Game_Character::SetCharacterFlash(int32_t colour, int32_t mode, int32_t period) {
  flashColour = colour;
  flashMode = mode;
  // The period comes from a variable: it is held so that the cycle of two periods fits.
  flashPeriod = std::min(period, INT32_MAX / 2);
  flashCounter = 0;
}

void Game_Character::StartCharacterOpacityChange(int32_t value, int32_t frames) {
  // Values and frames come from variables and saves: the value reached is taken in 64 bits and
  // held within 32.
  const int64_t reached = opacityTarget - (int64_t{opacityTarget} - opacityStart) * opacityFramesLeft /
                                              std::max(1, opacityDuration);
  opacityStart = static_cast<int32_t>(std::clamp<int64_t>(reached, INT32_MIN, INT32_MAX));
  opacityTarget = value;
  opacityFramesLeft = opacityDuration = frames;
}
