// Game_Character: one character on the map (the player, a follower or a map event) with its
// graphic, its position in half-tile cells and quarter-pixels, facing, animation, move
// settings, the move route it runs, the per-character screen effects and its save record.
// Every step of every character goes through CanCharacterStep; the moves built on it (steps,
// turns, jumps, pixel moves) live in character_movement.cpp.
//
// Units: T is TileSize; a W x H map has cells 0..2W-1 by 0..2H-1; fine positions are
// quarter-pixels (cell c starts at c * 2T); a character covers cells x and x + 1 of its foot
// row y + 1. Directions are numpad numbers.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/move_route.h"

class SaveDataStream;

// Character ids: the player, the first follower (the others count down to -7).
constexpr int32_t kPlayerCharacterId = -2;
constexpr int32_t kFirstFollowerId = -3;

class Game_Character {
 public:
  Game_Character();
  virtual ~Game_Character() = default;
  Game_Character(const Game_Character&) = default;
  Game_Character(Game_Character&&) = default;
  Game_Character& operator=(const Game_Character&) = default;
  Game_Character& operator=(Game_Character&&) = default;

  // The one virtual operation: events choose their page, the player its opacity.
  virtual void refresh() {}

  void UpdateCharacterSettings();
  void UpdateCharacter();
  bool CanCharacterStep(int32_t x, int32_t y, int direction) const;
  // Tile coordinates (precise 0) or cells (precise 1); a place outside the map is reported and
  // clamped into it.
  void PlaceCharacterAt(int32_t x, int32_t y, int precise);
  bool UpdateMovingFlag();
  bool IsMovingRecently() const { return moving != 0 || movingBefore[0] != 0 || movingBefore[1] != 0; }
  bool IsJumping() const { return jumpCounter > 0; }
  bool IsTurnedToPlayer() const { return turnedToPlayer != 0; }
  void TurnToPlayer();
  void RestoreDirection();
  void StartForcedRoute(const MoveRoute& route);

  int32_t GetCharacterScreenX(bool wrap) const;
  int32_t GetCharacterScreenY(bool wrap) const;
  int32_t GetCharacterScreenRow() const;
  int32_t GetDrawPriority() const { return onTop != 0 ? 999 : 0; }
  int32_t GetCharacterTerrainTag() const;
  bool IsCellFreeOfEvents(int32_t x, int32_t y) const;

  // Tells the map's cell index that this character's cell changed (map events only).
  void NoteCellChanged();

  bool WriteCharacterSaveBlock(SaveDataStream& save) const;
  bool ReadCharacterSaveBlock(SaveDataStream& save);

  // ---- moves, turns and effects (character_movement.cpp) ----
  bool MoveCharacterDown(bool turn);
  bool MoveCharacterLeft(bool turn);
  bool MoveCharacterRight(bool turn);
  bool MoveCharacterUp(bool turn);
  bool MoveCharacterDownLeft(bool turn);
  bool MoveCharacterDownRight(bool turn);
  bool MoveCharacterUpLeft(bool turn);
  bool MoveCharacterUpRight(bool turn);
  // The step of a numpad direction (1..9 but 5) with turn; false for anything else.
  bool MoveCharacterInDirection(int direction, bool turn);
  bool MoveCharacterForward();
  bool MoveCharacterBackward();
  bool MoveCharacterRandomly();
  bool MoveCharacterTowardPlayer();
  // Toward a character (map event id, -2 the player, -3..-7 a follower, -1 none) or, with
  // byCharacter false, toward tile (tileX, tileY).
  bool MoveCharacterToward(bool byCharacter, int32_t target, int32_t tileX, int32_t tileY);
  bool ApproachPlayer();
  bool JumpCharacter(int32_t dx, int32_t dy);
  void MoveCharacterByPixels(int32_t dx, int32_t dy);

  void FaceDirection(int direction);  // the facing operation of a numpad direction
  void FaceDown() { FaceStraight(2); }
  void FaceLeft() { FaceStraight(4); }
  void FaceRight() { FaceStraight(6); }
  void FaceUp() { FaceStraight(8); }
  void FaceDownLeft();
  void FaceDownRight();
  void FaceUpLeft();
  void FaceUpRight();
  void TurnCharacterLeft();
  void TurnCharacterRight();
  void TurnCharacterRandomly();
  void FaceRandomDirection();
  void FacePlayer();
  void FaceAwayFromPlayer();
  void FaceTowardAngle(int32_t dx, int32_t dy);

  void SetCharacterGraphic(const std::string& fileName);
  void SetCharacterOverlayChip(const std::string& fileName, int slot);
  void StartCharacterColourFade(int32_t colour, int32_t frames);
  void StartCharacterShake(int32_t amplitudeX, int32_t amplitudeY, int32_t halfSwings, int32_t period);
  void SetCharacterFlash(int32_t colour, int32_t mode, int32_t period);
  void StartCharacterOpacityChange(int32_t value, int32_t frames);

  // ---- fields ----
  std::string graphicName;
  int32_t id = kPlayerCharacterId;
  int32_t cellX = 0, cellY = 0;
  int32_t fineX = 0, fineY = 0;
  int32_t tileGraphic = -1;
  int16_t opacity = 255, blendMode = 0;
  int16_t direction = 2;
  int16_t pattern = 1;
  int16_t standingPattern = 1, initialDirection = 2;
  int16_t graphicKind = 0;
  uint8_t routeRunning = 0;
  uint8_t through = 0;
  uint8_t leader = 0;
  uint8_t eightDirectionGraphic = 0;
  // The second spare byte stops the still counter while the character is not turned to the
  // player; nothing in the map sets it.
  uint8_t spareBytes[2] = {0, 0};
  int16_t moveType = 0;
  int16_t moveSpeed = 3;
  int16_t animationSpeed = 2;
  int16_t moveFrequency = 6;
  int16_t patternCounter = 0, patternBase = 1;
  int32_t stillCounter = 0;
  int32_t jumpCounter = 0, jumpHalfLength = 0;
  int32_t waitCounter = 0;
  int32_t rememberedDirection = 0;
  MoveRoute route;
  MoveRoute savedRoute;
  int16_t routeIndex = 0, savedRouteIndex = 0;
  uint8_t walkingAnimation = 1, steppingAnimation = 0, directionFix = 0, onTop = 0,
          turnedToPlayer = 0;
  int32_t moveUnit = 1;
  uint8_t tallCollision = 0;
  uint8_t slideAlongWalls = 0, slideThisMove = 0;
  int16_t cachedShadowNumber = -1;
  uint8_t erased = 0;
  uint8_t partyStyle = 0;
  uint8_t stepped = 0;
  uint8_t moving = 0;
  uint8_t movingBefore[2] = {0, 0};
  int32_t height = 0;
  std::vector<int32_t> savedValues;
  int32_t spriteCellWidth = 0, spriteCellHeight = 0;
  int32_t fadeColour = 0, fadeDuration = 1, fadeFramesLeft = 0;
  int32_t shakeAmplitudeX = 0, shakeAmplitudeY = 0, shakeHalfSwings = 0, shakePeriod = 1,
          shakeCounter = 0;
  int32_t shakeOffsetX = 0, shakeOffsetY = 0;
  int32_t flashColour = 0, flashPeriod = 0, flashCounter = 0, flashMode = 0;
  int32_t lastStepDirection = 0;
  // Byte 0 the shadow number; for a map event its active page's option bytes.
  std::vector<uint8_t> optionBytes = std::vector<uint8_t>(1, 0);
  std::vector<int32_t> stepTrail;  // newest first
  int32_t opacityTarget = 0, opacityStart = 0, opacityFramesLeft = 0, opacityDuration = 0;
  std::vector<std::string> overlayChips;
  int32_t fixedCell = 0;
  int32_t alwaysAnimate = 0;
  int32_t overlayChanged = 0;
  uint8_t screenMaskFlag = 0;
  int32_t sprite = 0;
  int32_t pixelOffsetX = 0, pixelOffsetY = 0;
  int32_t pixelMoveFlag = 0, crossedCell = 0;
  int32_t requestedPixelX = 0, requestedPixelY = 0, movedPixelX = 0, movedPixelY = 0;
  // The totals (requested x, y, moved x, y) of the last frame [0] and of the one before [1].
  int32_t previousPixelTotals[2][4] = {};
  std::vector<int32_t> pixelHistoryX, pixelHistoryY;  // newest first
  uint8_t pixelMoved = 0;
  double animationTimer = 0.0;

  // The state dump lists every field, private ones too.
  friend struct EngineStateFields;

 protected:
  // The steps inside random, forward and toward moves; while `eventStepMode` is set (an event's
  // own moves) each first gives the event its touch test.
  bool StepInDirection(int direction, bool turn);
  virtual void TouchBeforeStep(int /*direction*/) {}
  // Every step of the leader is recorded for the followers.
  virtual void OnLeaderStep(int /*direction*/) {}
  // The camera follows the leader's move from the old fine position.
  void FollowCameraAfterMove(int32_t oldFineX, int32_t oldFineY);
  bool eventStepMode = false;

 private:
  friend class Game_Player;
  bool StepStraight(int direction, bool turn);
  void TakeStep(int32_t dx, int32_t dy, int recorded);
  bool StepDiagonal(int direction, bool turn);
  void FaceStraight(int direction);
  void RetestDown();
  void RetestRight();
  bool StepTowardDistances(int32_t dx, int32_t dy);
  void PlayerDistances(int32_t& dx, int32_t& dy) const;
  void GlideTowardCell();
  void IdleStep();
  void AdvancePattern();
  int32_t CurrentSpeed() const;
};

// Speed values (quarter-pixels per 60 Hz tick) of the party table and of the event table for a
// move speed; the speed is clamped to 0..6 first.
int32_t PartySpeedValue(int speed);
int32_t EventSpeedValue(int speed);
// Frames between animation patterns for an animation speed (clamped to 0..6).
int32_t AnimationThreshold(int speed);
// The numpad direction that a step of `direction` moves by: dx, dy in -1..1.
void DirectionSteps(int direction, int32_t& dx, int32_t& dy);
