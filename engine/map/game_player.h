// Game_Player: the player's character with five followers that walk in its trail (or copy
// its pixel moves), the input that turns direction keys into steps and the decision key into
// event starts, the touch tests of its steps, the camera that follows it, and its save block.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/map/game_character.h"

class SaveDataStream;

constexpr int kFollowerCount = 5;

// Which triggers CheckPlayerEventStarts looks at (bit n for trigger n).
enum PlayerTriggerBits : int { kTriggerDecision = 1, kTriggerTouch = 8, kTriggerEventTouch = 16 };

class Game_Player : public Game_Character {
 public:
  Game_Player();

  void refresh() override { RefreshPlayer(); }
  void RefreshPlayer() {
    opacity = 255;
    blendMode = 0;
  }

  void UpdatePlayerInput(bool inputPhase, bool updatePhase);
  void CentreCameraOnCell(int32_t x, int32_t y);
  void PlacePlayerAt(int32_t x, int32_t y);
  void ResetFollowers();
  void RecordTrailStep(int direction);
  void RecordPixelMove(int32_t dx, int32_t dy);
  void UpdateFollowers();
  bool CheckPlayerEventStarts(int triggerBits);
  bool CheckActionEvents();
  void CheckTouchEventsAt(int32_t x, int32_t y, int direction);

  bool PlayerStep(int direction, bool turn);
  bool PlayerStepDown(bool turn) { return PlayerStep(2, turn); }
  bool PlayerStepLeft(bool turn) { return PlayerStep(4, turn); }
  bool PlayerStepRight(bool turn) { return PlayerStep(6, turn); }
  bool PlayerStepUp(bool turn) { return PlayerStep(8, turn); }
  bool PlayerStepDownLeft(bool turn) { return PlayerStep(1, turn); }
  bool PlayerStepDownRight(bool turn) { return PlayerStep(3, turn); }
  bool PlayerStepUpLeft(bool turn) { return PlayerStep(7, turn); }
  bool PlayerStepUpRight(bool turn) { return PlayerStep(9, turn); }

  bool WritePlayerSaveBlock(SaveDataStream& save) const;
  bool ReadPlayerSaveBlock(SaveDataStream& save);

  uint8_t positionChanged = 0;
  uint8_t hold = 0;
  int32_t heldStep = 0;
  std::vector<Game_Character> followers;

  // The state dump lists every field, private ones too.
  friend struct EngineStateFields;

 protected:
  void OnLeaderStep(int direction) override { RecordTrailStep(direction); }

 private:
  // The cell at the end of the last update phase: a step or a placement since then counts as
  // a change of position.
  int32_t lastCellX_ = 0, lastCellY_ = 0;
  void TakeDirectionInput();
  void WrapLoopSeam();
  bool ActionSearch(int32_t fx, int32_t fy, bool nearCounter);
};

extern Game_Player g_Player;

// Reads a player save block into a copy of `target` and takes it only when the whole block
// read: a broken block changes nothing.
bool ReadPlayerSaveBlockInto(Game_Player& target, SaveDataStream& save);

// Whether the player may act on input now: the main runner is idle, the player runs no route,
// no window holds input and no transfer transition runs.
bool PlayerInputAllowed();
