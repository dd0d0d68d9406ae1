// Game_Event: the live form of one map event: a Game_Character plus the stored map event, its
// active page (chosen by the page conditions, last page first), the page's command list and
// trigger, its own runner for a parallel page, and the temporary erase with its fade.
//
// Triggers: 0 decision key, 1 self-starting, 2 parallel, 3 player touch, 4 event touch.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/core/event_command.h"
#include "engine/core/event_page.h"
#include "engine/core/map_data.h"
#include "engine/interpreter/command_runner.h"
#include "engine/map/game_character.h"

class Game_Event : public Game_Character {
 public:
  Game_Event() = default;
  Game_Event(int32_t mapId, const MapEvent& mapEvent);

  void refresh() override { RefreshEventPage(); }
  void RefreshEventPage();
  void UpdateMapEvent();
  // Draws the string-input box of the event's parallel runner, when it has one open.
  void DrawEventKeyInputBox();
  void ClearEventStarted() { started = 0; }
  int32_t StartEventIfCommands();
  bool IsEventPassThroughSpot() const;
  void StartEventErase(int32_t frames);
  void CheckEventTouchAt(int32_t x, int32_t y);
  void CheckEventTrigger();
  int32_t GetPageOptionByte(bool vertical) const;
  bool IsEraseRunning() const { return eraseLength != -1; }

  bool EventStepDown(bool turn) { return EventStep(2, turn); }
  bool EventStepLeft(bool turn) { return EventStep(4, turn); }
  bool EventStepRight(bool turn) { return EventStep(6, turn); }
  bool EventStepUp(bool turn) { return EventStep(8, turn); }
  bool EventStepDownLeft(bool turn) { return EventStep(1, turn); }
  bool EventStepDownRight(bool turn) { return EventStep(3, turn); }
  bool EventStepUpLeft(bool turn) { return EventStep(7, turn); }
  bool EventStepUpRight(bool turn) { return EventStep(9, turn); }
  bool EventStep(int direction, bool turn);

  void MoveRandomly();
  void MoveTowardPlayer();
  bool EventMoveRandom();
  bool EventApproachPlayer();
  bool EventMoveForward();

  int32_t mapId = 0;
  std::vector<Game_CommandRunner> parallelRunner;  // at most one
  int32_t activePage = -1;
  EventPage pageCopy;
  int32_t trigger = 0;
  uint8_t started = 0;
  MapEvent mapEvent;
  std::vector<EventCommand> commands;
  int32_t eraseFramesLeft = -1, eraseLength = -1;
  int32_t eraseStartOpacity = 0;

  // The state dump lists every field, private ones too.
  friend struct EngineStateFields;

 protected:
  void TouchBeforeStep(int direction) override;

 private:
  void ResetParallelRunner();
  bool parallelRunning_ = false;
  bool parallelResetPending_ = false;
  // Runs a move of the event with the event's touch test before each step.
  template <typename F>
  bool WithEventSteps(F move);
};

// The player's tall-collision row (1 when the player has tall collision).
int32_t PlayerTallRow();
