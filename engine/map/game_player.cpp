// Game_Player: the input phase (direction keys to steps, the decision key to event starts), the
// update phase (glide, followers, camera, loop seam, own route, touch tests), the followers'
// trail, the event-start tests of the player and its save block.
#include "engine/map/game_player.h"

#include <algorithm>

#include "engine/core/byte_stream.h"
#include "engine/core/game_runtime.h"
#include "engine/core/globals.h"
#include "engine/core/player_input.h"
#include "engine/interpreter/value_math.h"
#include "engine/map/game_map_state.h"
#include "engine/map/map_units.h"
#include "engine/map/move_route_runner.h"

Game_Player g_Player;

namespace {

// Steps between followers as the game set it (16 bits): 0 and below are kept, as the pixel
// followers read it; only the step trail's lag raises it to at least one step.
int32_t FollowerSpacing() { return SystemValue(37); }

// Numpad direction of the signs of a move.
int DirectionOfSigns(int32_t dx, int32_t dy) {
  const int sx = dx > 0 ? 1 : dx < 0 ? -1 : 0;
  const int sy = dy > 0 ? 1 : dy < 0 ? -1 : 0;
  return 5 + sx - 3 * sy;
}

// Ranges around a cell are measured in 64 bits: the cell may lie at the end of the 32-bit range.
bool Within(int64_t v, int64_t lo, int64_t hi) { return v >= lo && v <= hi; }

}  // namespace

bool PlayerInputAllowed() {
  const Game_Runtime& rt = g_GameRuntime;
  return IsMainRunnerIdle() && g_Player.routeRunning == 0 && rt.windowInputState == 0 &&
         rt.mapTransferPending == 0 && rt.transitionActive == 0;
}

Game_Player::Game_Player() {
  UpdateCharacterSettings();
  SetCharacterGraphic("");
  leader = 1;
  slideAlongWalls = 1;
  optionBytes[0] = static_cast<uint8_t>(g_ScreenState.playerSetting36 & 0xFF);
  cachedShadowNumber = -1;
  followers.resize(kFollowerCount);
  for (int i = 0; i < kFollowerCount; ++i) {
    Game_Character& f = followers[static_cast<size_t>(i)];
    f.id = kFirstFollowerId - i;
    f.through = 1;
    f.partyStyle = 1;
  }
}

void Game_Player::CentreCameraOnCell(int32_t x, int32_t y) {
  Game_MapState& map = g_MapState;
  const int32_t t = TileSize;
  int64_t cx = (2 * int64_t{x} + 2) * t - 2 * ViewWidth() - 4 * int64_t{SystemValue(131)};
  int64_t cy = (2 * int64_t{y} + 2) * t - 2 * ViewHeight() - 4 * int64_t{SystemValue(132)};
  if (map.loopX == 0) {
    cx = std::clamp<int64_t>(cx, 0, std::max<int64_t>(0, (static_cast<int64_t>(map.GetMapWidth()) * t - ViewWidth()) * 4));
  }
  if (map.loopY == 0) {
    cy = std::clamp<int64_t>(cy, 0, std::max<int64_t>(0, (static_cast<int64_t>(map.GetMapHeight()) * t - ViewHeight()) * 4));
  }
  map.cameraX = static_cast<int32_t>(cx);
  map.cameraY = static_cast<int32_t>(cy);
}

void Game_Player::PlacePlayerAt(int32_t x, int32_t y) {
  PlaceCharacterAt(x, y, 1);
  CentreCameraOnCell(cellX, cellY);
  lastCellX_ = cellX;
  lastCellY_ = cellY;
}

void Game_Player::ResetFollowers() {
  for (Game_Character& f : followers) {
    f.cellX = cellX;
    f.cellY = cellY;
    f.fineX = fineX;
    f.fineY = fineY;
    f.pixelOffsetX = pixelOffsetX;
    f.pixelOffsetY = pixelOffsetY;
  }
  stepTrail.assign(100, 0);
  pixelHistoryX.clear();
  pixelHistoryY.clear();
}

void Game_Player::RecordTrailStep(int d) {
  if (hold != 0) {
    heldStep = d;
  } else {
    stepTrail.insert(stepTrail.begin(), d);
  }
  stepped = 1;
}

void Game_Player::RecordPixelMove(int32_t dx, int32_t dy) {
  pixelMoved = 0;
  if (dx == 0 && dy == 0) return;
  pixelHistoryX.insert(pixelHistoryX.begin(), dx);
  pixelHistoryY.insert(pixelHistoryY.begin(), dy);
  pixelMoved = 1;
}

bool Game_Player::PlayerStep(int d, bool turn) {
  int32_t sx = 0, sy = 0;
  DirectionSteps(d, sx, sy);
  CheckTouchEventsAt(WrapAdd(cellX, sx * moveUnit), WrapAdd(cellY, sy * moveUnit), d);
  return MoveCharacterInDirection(d, turn);
}

// ---- input and update ----

void Game_Player::TakeDirectionInput() {
  const InputState& in = g_InputState;
  const bool turn = directionFix == 0;
  // The keys as the player's control has them: a key the game kept for its own reading walks
  // no one.
  const auto enabled = [&](int d) {
    switch (d) {
      case 2: return in.enableMove[kControlDown] != 0;
      case 4: return in.enableMove[kControlLeft] != 0;
      case 6: return in.enableMove[kControlRight] != 0;
      case 8: return in.enableMove[kControlUp] != 0;
      default: return false;
    }
  };
  const int mode = SettingByteOr(kSettingMoveDirections, 4);
  if (mode != 8 && mode != 4) return;
  const int d = mode == 8 ? in.code8 : in.code4;
  if (d == 2 || d == 4 || d == 6 || d == 8) {
    if (enabled(d)) PlayerStep(d, turn);
    return;
  }
  if (mode != 8 || (d != 1 && d != 3 && d != 7 && d != 9)) return;
  const int v = d <= 3 ? 2 : 8, h = (d == 1 || d == 7) ? 4 : 6;
  if (enabled(v)) {
    PlayerStep(enabled(h) ? d : v, turn);
  } else if (enabled(h)) {
    PlayerStep(h, turn);
  }
}

void Game_Player::UpdatePlayerInput(bool inputPhase, bool updatePhase) {
  if (inputPhase && !UpdateMovingFlag() && PlayerInputAllowed()) {
    TakeDirectionInput();
    const InputState& in = g_InputState;
    if (!UpdateMovingFlag() && PlayerInputAllowed() && in.enableMove[kControlDecision] != 0 && in.buttonNew[0] != 0) {
      CheckPlayerEventStarts(kTriggerDecision);
      CheckActionEvents();
    }
  }
  if (!updatePhase) return;
  if (g_ScreenState.playerSetting36 != cachedShadowNumber) {
    if (optionBytes.empty()) optionBytes.push_back(0);
    optionBytes[0] = static_cast<uint8_t>(g_ScreenState.playerSetting36 & 0xFF);
  }
  const int32_t oldFineX = fineX, oldFineY = fineY;
  const bool wasMoving = UpdateMovingFlag();
  positionChanged = (cellX != lastCellX_ || cellY != lastCellY_) ? 1 : 0;
  UpdateCharacter();
  RecordPixelMove(movedPixelX, movedPixelY);
  UpdateFollowers();
  if (g_ScreenState.pixelMoveFlag == 0) FollowCameraAfterMove(oldFineX, oldFineY);
  WrapLoopSeam();
  const bool movesAllowed = g_ScreenState.playerFlag != 0 || IsMainRunnerIdle();
  if (movesAllowed && moveType == 1 && static_cast<int64_t>(moveFrequency) * moveFrequency * 20 < stillCounter) {
    RunCharacterMoveRoute(*this);
  }
  if (routeRunning != 0) RunCharacterMoveRoute(*this);
  const int32_t dx = requestedPixelX, dy = requestedPixelY;
  if (dx != 0 || dy != 0) {
    // The cell toward the move wraps at the ends of the cell range, as a step does.
    const int32_t x = WrapAdd(cellX, dx > 0 ? 1 : dx < 0 && pixelOffsetX < 1 ? -1 : 0);
    const int32_t y = WrapAdd(cellY, dy > 0 ? 1 : dy < 0 && pixelOffsetY < 1 ? -1 : 0);
    CheckTouchEventsAt(x, y, DirectionOfSigns(dx, dy));
    FaceTowardAngle(dx, dy);
  }
  if (!(UpdateMovingFlag() && crossedCell == 0)) {
    int bits = kTriggerEventTouch;
    if (wasMoving || positionChanged != 0 || crossedCell != 0) bits |= kTriggerTouch;
    CheckPlayerEventStarts(bits);
  }
  pixelMoveFlag = crossedCell = 0;
  requestedPixelX = requestedPixelY = movedPixelX = movedPixelY = 0;
  lastCellX_ = cellX;
  lastCellY_ = cellY;
}

void Game_Player::WrapLoopSeam() {
  Game_MapState& map = g_MapState;
  if (UpdateMovingFlag()) return;
  const int32_t t2 = 2 * TileSize;
  const int32_t w2 = 2 * map.GetMapWidth(), h2 = 2 * map.GetMapHeight();
  const bool locked = g_ScreenState.pixelMoveFlag != 0;
  // A cell from a save or a variable may lie many maps away: the fine position and the
  // camera follow it in the game's 32-bit arithmetic.
  if (map.loopX != 0 && w2 > 0 && (cellX < 0 || cellX >= w2)) {
    if (locked) {
      cellX = WrapCell(cellX, w2);
      fineX = cellX * t2;
    } else {
      // The cell, the fine position and the camera move together, so the view does not jump;
      // a cell many laps away comes back by all its laps at once.
      const int32_t span = WrapMultiply(w2, t2);
      const int64_t laps = LapsOutside(cellX, w2);
      cellX = WrapCell(cellX, w2);
      fineX = ShiftBackByLaps(fineX, laps, span);
      map.cameraX = ShiftBackByLaps(map.cameraX, laps, span);
    }
  }
  if (map.loopY != 0 && h2 > 0 && (cellY < 0 || cellY >= h2)) {
    if (locked) {
      cellY = WrapCell(cellY, h2);
      fineY = cellY * t2;
    } else {
      const int32_t span = WrapMultiply(h2, t2);
      const int64_t laps = LapsOutside(cellY, h2);
      cellY = WrapCell(cellY, h2);
      fineY = ShiftBackByLaps(fineY, laps, span);
      map.cameraY = ShiftBackByLaps(map.cameraY, laps, span);
    }
  }
}

void Game_Player::UpdateFollowers() {
  const int32_t spacing = FollowerSpacing();
  const bool follows = g_ScreenState.followersShown != 0;
  const Game_MapState& map = g_MapState;
  const int32_t t2 = 2 * TileSize;
  const int32_t w2 = 2 * map.GetMapWidth(), h2 = 2 * map.GetMapHeight();
  for (size_t i = 0; i < followers.size(); ++i) {
    Game_Character& f = followers[i];
    if (follows) f.moveSpeed = moveSpeed;
    const int32_t shadowSetting = i < g_ScreenState.extraValues.size() ? g_ScreenState.extraValues[i] : -1;
    if (f.optionBytes.empty()) f.optionBytes.push_back(0);
    f.optionBytes[0] = shadowSetting == -1  ? static_cast<uint8_t>(g_ScreenState.playerSetting36 & 0xFF)
                       : shadowSetting < -1 ? static_cast<uint8_t>(0xFF)
                                            : static_cast<uint8_t>(shadowSetting & 0xFF);
    if (follows && stepped != 0) {
      const size_t at = (i + 1) * static_cast<size_t>(std::max(1, spacing));
      const int d = hold != 0 ? heldStep : (at < stepTrail.size() ? stepTrail[at] : 0);
      if (d >= 1 && d <= 9 && d != 5) f.MoveCharacterInDirection(d, true);
    }
    if (follows && pixelMoved != 0) {
      const size_t at = (i + 1) * static_cast<size_t>(std::max(1, 3 * spacing));
      int32_t dx = 0, dy = 0;
      if (hold != 0) {
        if (!pixelHistoryX.empty()) dx = pixelHistoryX.front(), dy = pixelHistoryY.front();
      } else if (at < pixelHistoryX.size() && at < pixelHistoryY.size()) {
        dx = pixelHistoryX[at];
        dy = pixelHistoryY[at];
      }
      f.MoveCharacterByPixels(dx, dy);
      f.FaceTowardAngle(dx, dy);
    }
    f.UpdateCharacter();
    if (!f.UpdateMovingFlag()) {
      if (map.loopX != 0 && w2 > 0 && (f.cellX < 0 || f.cellX >= w2)) {
        f.cellX = WrapCell(f.cellX, w2);
        f.fineX = WrapAdd(f.cellX * t2, WrapMultiply(4, f.pixelOffsetX));
      }
      if (map.loopY != 0 && h2 > 0 && (f.cellY < 0 || f.cellY >= h2)) {
        f.cellY = WrapCell(f.cellY, h2);
        f.fineY = WrapAdd(f.cellY * t2, WrapMultiply(4, f.pixelOffsetY));
      }
    }
    // The frame's pixel moves are done with, as the player's and the events' are after their
    // updates: kept, they would add up and read as a move in every later frame.
    f.pixelMoveFlag = f.crossedCell = 0;
    f.requestedPixelX = f.requestedPixelY = f.movedPixelX = f.movedPixelY = 0;
  }
  if (stepped != 0 && hold == 0 && !stepTrail.empty()) stepTrail.pop_back();
  // With a spacing of 0 or less the history keeps nothing past the frame: the pixel followers
  // read no entry and stand still.
  if (pixelMoved != 0 && hold == 0 && static_cast<int64_t>(pixelHistoryX.size()) > int64_t{18} * spacing) {
    pixelHistoryX.pop_back();
    if (!pixelHistoryY.empty()) pixelHistoryY.pop_back();
  }
  pixelMoved = 0;
  stepped = 0;
}

// ---- event starts ----

bool Game_Player::CheckPlayerEventStarts(int triggerBits) {
  if (!IsMainRunnerIdle()) return false;
  const int32_t pt = tallCollision != 0 ? 1 : 0;
  bool any = false;
  for (Game_Event& e : g_MapState.events) {
    if (e.trigger < 0 || e.trigger > 4 || (triggerBits & (1 << e.trigger)) == 0) continue;
    const int32_t rx = e.GetPageOptionByte(false), ry = e.GetPageOptionByte(true);
    const int64_t top = int64_t{cellY} - ry - pt, bottom = int64_t{cellY} + ry + (e.tallCollision != 0 ? 1 : 0);
    const int64_t wide = e.trigger == 4 ? 1 : 0;
    if (!Within(e.cellY, top, bottom) || !Within(e.cellX, int64_t{cellX} - rx - wide, int64_t{cellX} + rx + wide)) continue;
    if (e.IsJumping()) continue;
    if (e.StartEventIfCommands() > 0 && e.started != 0) any = true;
  }
  return any;
}

bool Game_Player::ActionSearch(int32_t fx, int32_t fy, bool nearCounter) {
  const int32_t pt = tallCollision != 0 ? 1 : 0;
  const int d = direction;
  const int32_t r = (!nearCounter && (d == 4 || d == 5 || d == 6)) ? pt : 0;
  const int32_t extraRow = (!nearCounter && (d == 4 || d == 6) && pixelOffsetY > 0) ? 1 : 0;
  const int32_t extraColumn = (!nearCounter && (d == 2 || d == 8) && pixelOffsetX > 0) ? 1 : 0;
  for (Game_Event& e : g_MapState.events) {
    if (e.trigger != 0) continue;
    const int32_t rx = e.GetPageOptionByte(false), ry = e.GetPageOptionByte(true);
    const int64_t x = fx, y = fy;
    const int64_t bottom = y + ry + extraRow + (e.tallCollision != 0 ? 1 : 0);
    if (!Within(e.cellY, y - r - ry, bottom)) continue;
    if (!Within(e.cellX, x - rx - 1, x + rx + 1 + extraColumn)) continue;
    if (e.IsJumping() || e.IsEventPassThroughSpot()) continue;
    e.StartEventIfCommands();
    return true;
  }
  return false;
}

bool Game_Player::CheckActionEvents() {
  if (!IsMainRunnerIdle()) return false;
  const Game_MapState& map = g_MapState;
  const int d = direction;
  int32_t sx = 0, sy = 0;
  DirectionSteps(d, sx, sy);
  // The player may stand at the end of the cell range: the cell ahead wraps as the game's
  // 32-bit arithmetic does.
  int32_t fx = WrapAdd(cellX, sx * moveUnit);
  int32_t fy = WrapSubtract(WrapAdd(cellY, sy * moveUnit), tallCollision != 0 ? 2 : 0);
  if ((d == 1 || d == 4 || d == 7) && pixelOffsetX >= 1) fx = WrapAdd(fx, 1);
  if ((d == 7 || d == 8 || d == 9) && pixelOffsetY > 0) fy = WrapAdd(fy, 1);
  if (map.loopX != 0 && map.GetMapWidth() > 0) fx = WrapCell(fx, 2 * map.GetMapWidth());
  if (map.loopY != 0 && map.GetMapHeight() > 0) fy = WrapCell(fy, 2 * map.GetMapHeight());
  if (ActionSearch(fx, fy, false)) return true;
  if (!map.IsNearCounter(fx, fy)) return false;
  // Across a counter the event one tile further is reached.
  return ActionSearch(WrapAdd(fx, 2 * sx), WrapAdd(fy, 2 * sy), true);
}

void Game_Player::CheckTouchEventsAt(int32_t x, int32_t y, int d) {
  if (!IsMainRunnerIdle()) return;
  const int32_t pt = tallCollision != 0 ? 1 : 0;
  const int32_t extraRow = ((d == 4 || d == 6) && pixelOffsetY > 0) ? 1 : 0;
  const int32_t extraColumn = ((d == 2 || d == 8) && pixelOffsetX > 0) ? 1 : 0;
  for (Game_Event& e : g_MapState.events) {
    if (e.trigger != 3 && e.trigger != 4) continue;
    const int32_t rx = e.GetPageOptionByte(false), ry = e.GetPageOptionByte(true);
    const int64_t tx = x, ty = y;
    const int64_t bottom = ty + ry + std::max(extraRow, e.tallCollision != 0 ? 1 : 0);
    if (!Within(e.cellY, ty - pt - ry, bottom)) continue;
    if (!Within(e.cellX, tx - rx - 1, tx + rx + 1 + extraColumn)) continue;
    if (e.IsJumping() || e.IsEventPassThroughSpot()) continue;
    e.StartEventIfCommands();
  }
}

// ---- save block ----

bool Game_Player::WritePlayerSaveBlock(SaveDataStream& save) const {
  WriteCharacterSaveBlock(save);
  save.WriteSaveInt(static_cast<int32_t>(followers.size()));
  for (const Game_Character& f : followers) f.WriteCharacterSaveBlock(save);
  save.WriteSaveByte(hold);
  save.WriteSaveByte(stepped);
  save.WriteSaveInt(static_cast<int32_t>(stepTrail.size()));
  for (const int32_t d : stepTrail) save.WriteSaveInt(d);
  const size_t h = std::min(pixelHistoryX.size(), pixelHistoryY.size());
  save.WriteSaveInt(static_cast<int32_t>(h));
  for (size_t i = 0; i < h; ++i) {
    save.WriteSaveInt(pixelHistoryX[i]);
    save.WriteSaveInt(pixelHistoryY[i]);
  }
  return !save.overflow;
}

bool Game_Player::ReadPlayerSaveBlock(SaveDataStream& save) {
  if (!ReadCharacterSaveBlock(save)) return false;
  const auto fits = [&](int32_t n, int64_t each) {
    if (n >= 0 && static_cast<int64_t>(n) * each <= static_cast<int64_t>(save.size) - save.position) return true;
    save.overflow = true;
    return false;
  };
  // The followers take the stored count; a count the bytes left cannot hold (a record is far
  // longer than 16 bytes) is damage, not a party to make room for.
  int32_t count = 0;
  if (!save.ReadSaveInt(count) || !fits(count, 16)) return false;
  followers.resize(static_cast<size_t>(count));
  for (Game_Character& f : followers) {
    if (!f.ReadCharacterSaveBlock(save)) return false;
  }
  if (!save.ReadSaveByte(hold) || !save.ReadSaveByte(stepped)) return false;
  int32_t trail = 0;
  if (!save.ReadSaveInt(trail) || !fits(trail, 4)) return false;
  stepTrail.assign(static_cast<size_t>(trail), 0);
  for (int32_t& d : stepTrail) {
    if (!save.ReadSaveInt(d)) return false;
  }
  pixelHistoryX.clear();
  pixelHistoryY.clear();
  if (save.formatVersion >= 138) {
    int32_t h = 0;
    if (!save.ReadSaveInt(h) || !fits(h, 8)) return false;
    pixelHistoryX.assign(static_cast<size_t>(h), 0);
    pixelHistoryY.assign(static_cast<size_t>(h), 0);
    for (size_t i = 0; i < static_cast<size_t>(h); ++i) {
      if (!save.ReadSaveInt(pixelHistoryX[i]) || !save.ReadSaveInt(pixelHistoryY[i])) return false;
    }
  }
  lastCellX_ = cellX;
  lastCellY_ = cellY;
  return true;
}

bool ReadPlayerSaveBlockInto(Game_Player& target, SaveDataStream& save) {
  Game_Player copy = target;
  if (!copy.ReadPlayerSaveBlock(save)) return false;
  target = std::move(copy);
  return true;
}
