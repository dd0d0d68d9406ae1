// The move-route runners: the command kinds, the rewriting of call-ID arguments for the moving
// character, and the three flows (moves end the call and advance when the character moved or
// the route skips blocked steps; turns advance and end it; settings run on).
#include "engine/map/move_route_runner.h"

#include <algorithm>

#include "engine/core/database_access.h"
#include "engine/core/message_format.h"
#include "engine/interpreter/value_math.h"
#include "engine/interpreter/variable_store.h"
#include "engine/map/game_event.h"
#include "engine/map/game_map_state.h"
#include "engine/map/map_units.h"
#include "engine/services/sound_control.h"
#include "engine/core/error_box.h"

namespace {

enum class Flow { Move, Turn, Setting };

bool ValueInRange(int32_t v, int32_t lo, int32_t hi) { return v >= lo && v <= hi; }

void RefuseArgument(const char* japanese) {
  ErrorBox(true, LocalizeUtf8(japanese), GetErrorLocationText(), "");
}

// The moving character's self variables; a route has no common event whose self variables it
// could name.
int32_t RewriteSelf(const Game_Character& c, int32_t v) {
  if (ValueInRange(v, 1600000, 1699999)) {
    RefuseArgument("[動作指定]ではコモンセルフ変数を利用できません。");
    return 0;
  }
  return RewriteMovingCharacterSelf(c, v);
}

class RouteStep {
 public:
  RouteStep(Game_Character& c, Game_Event* event, bool valuesRead) : c_(c), event_(event), valuesRead_(valuesRead) {}

  Flow Execute(const MoveCommand& command) {
    args_ = command.arguments;
    code_ = command.code;
    for (size_t i = 0; i < args_.size(); ++i) {
      if (WasRead(i)) continue;
      args_[i] = RewriteSelf(c_, args_[i]);
      // The event runner leaves the value of a variable command as it stands.
      const bool valueArgument = i == 1 && (command.code == 28 || command.code == 55);
      if (event_ == nullptr || !valueArgument) args_[i] = RewriteMovingCharacterInfo(c_, args_[i]);
    }
    return Run(command.code);
  }

 private:
  // Whether the move-route command has read argument i already: every one but the target of the
  // two variable steps. Read again, a number of 1,000,000 or more would be taken as a call ID.
  bool WasRead(size_t i) const { return valuesRead_ && !(i == 0 && (code_ == 28 || code_ == 55)); }
  int32_t Literal(size_t i) const { return i < args_.size() ? args_[i] : 0; }
  int32_t Value(size_t i) const { return WasRead(i) ? Literal(i) : g_VariableStore.GetIntByCallId(Literal(i)); }

  bool Step(int direction) {
    if (event_ != nullptr) return event_->EventStep(direction, true);
    return c_.MoveCharacterInDirection(direction, true);
  }

  Flow Run(int code) {
    static constexpr int kSteps[8] = {2, 4, 6, 8, 1, 3, 7, 9};
    if (code <= 7) {
      Step(kSteps[code]);
      return Flow::Move;
    }
    if (code <= 15) {
      c_.FaceDirection(kSteps[code - 8]);
      return Flow::Turn;
    }
    switch (code) {
      case 16: event_ ? event_->EventMoveRandom() : c_.MoveCharacterRandomly(); return Flow::Move;
      case 17: event_ ? event_->EventApproachPlayer() : c_.MoveCharacterTowardPlayer(); return Flow::Move;
      case 18: c_.ApproachPlayer(); return Flow::Move;
      case 19: event_ ? event_->EventMoveForward() : c_.MoveCharacterForward(); return Flow::Move;
      case 20: c_.MoveCharacterBackward(); return Flow::Move;
      case 21: c_.JumpCharacter(Value(0), Value(1)); return Flow::Move;
      case 22: c_.TurnCharacterRight(); return Flow::Turn;
      case 23: c_.TurnCharacterLeft(); return Flow::Turn;
      case 24: c_.TurnCharacterRandomly(); return Flow::Turn;
      case 25: c_.FaceRandomDirection(); return Flow::Turn;
      case 26: c_.FacePlayer(); return Flow::Turn;
      case 27: c_.FaceAwayFromPlayer(); return Flow::Turn;
      case 28:
        g_VariableStore.SetIntByCallId(Literal(0), Value(1));
        g_MapState.refreshRequest = 1;
        return Flow::Setting;
      // Speeds are stored as given: the table lookups hold them to 0..6.
      case 29: c_.moveSpeed = static_cast<int16_t>(Literal(0)); break;
      case 30: c_.moveFrequency = static_cast<int16_t>(Literal(0)); break;
      case 31: c_.animationSpeed = static_cast<int16_t>(Literal(0)); break;
      case 32: c_.steppingAnimation = 1; break;
      case 33: c_.steppingAnimation = 0; break;
      case 34: c_.walkingAnimation = 1; break;
      case 35: c_.walkingAnimation = 0; break;
      case 36: c_.directionFix = 1; break;
      case 37: c_.directionFix = 0; break;
      case 38: c_.through = 1; break;
      case 39: c_.through = 0; break;
      case 40: c_.onTop = 1; break;
      case 41: c_.onTop = 0; break;
      case 44: c_.SetCharacterGraphic(GetDatabaseString(g_SystemDatabase, 8, Value(0), 0)); break;
      case 45: c_.opacity = static_cast<int16_t>(std::clamp(Value(0), 0, 255)); break;
      case 46: g_SoundControl.PlayDatabaseSound(kSoundSe, Value(0), 1, 0, -1); break;
      case 47: c_.waitCounter = Value(0); break;
      case 48: c_.moveUnit = 1; break;
      case 49: c_.moveUnit = 2; break;
      case 50: case 51: case 52: case 56: case 57: {
        const int16_t standing = static_cast<int16_t>(code <= 52 ? code - 50 : code - 53);
        c_.standingPattern = standing;
        if (CurrentDataVersion() >= 306) c_.pattern = standing;
        break;
      }
      case 53: c_.MoveCharacterToward(true, Value(0), 0, 0); return Flow::Move;
      case 54: c_.MoveCharacterToward(false, -1, Value(0), Value(1)); return Flow::Move;
      case 55:
        // The sum of two variables wraps as the game's 32-bit arithmetic does.
        g_VariableStore.SetIntByCallId(Literal(0), WrapAdd(Value(0), Value(1)));
        g_MapState.refreshRequest = 1;
        break;
      case 58: c_.height = Value(0); break;
      default: break;
    }
    return Flow::Setting;
  }

  Game_Character& c_;
  Game_Event* event_;
  bool valuesRead_;
  int code_ = 0;
  std::vector<int32_t> args_;
};

void RunRoute(Game_Character& c, Game_Event* event) {
  if (c.IsJumping() || c.UpdateMovingFlag()) {
    if (event != nullptr || SystemValue(50) == 0) return;
  }
  while (c.routeIndex >= 0 && static_cast<size_t>(c.routeIndex) <= c.route.commands.size() && c.waitCounter <= 0) {
    if (static_cast<size_t>(c.routeIndex) == c.route.commands.size()) {
      if ((c.route.routeFlags & kRouteRepeat) != 0) {
        c.routeIndex = 0;
        return;
      }
      if (c.routeRunning != 0) {
        c.routeRunning = 0;
        c.route = c.savedRoute;
        c.routeIndex = c.savedRouteIndex;
        c.savedRoute.commands.clear();
      }
      c.stillCounter = 0;
      return;
    }
    // The stored route keeps its arguments: the step works on a copy.
    const MoveCommand command = c.route.commands[static_cast<size_t>(c.routeIndex)];
    const Flow flow = RouteStep(c, event, c.route.valuesRead).Execute(command);
    if (flow == Flow::Move) {
      if ((c.route.routeFlags & kRouteSkipBlocked) != 0 || c.UpdateMovingFlag() || c.IsJumping()) ++c.routeIndex;
      return;
    }
    ++c.routeIndex;
    if (flow == Flow::Turn) return;
  }
}

}  // namespace

int32_t RewriteMovingCharacterInfo(const Game_Character& c, int32_t v) {
  if (!ValueInRange(v, 9190000, 9199999)) return v;
  if (c.id >= 0) return WrapAdd(9100000 + v % 10, WrapMultiply(10, c.id));
  // The player and the followers have negative ids: 9,100,000 + 10 x id would name a system
  // value, not the moving character. Their information lies in the party block instead, where
  // the player is member 0 and follower -3 - k member k + 1.
  const int32_t member = c.id == kPlayerCharacterId ? 0 : kFirstFollowerId - c.id + 1;
  return 9180000 + 10 * member + v % 10;
}

int32_t RewriteMovingCharacterSelf(const Game_Character& c, int32_t v) {
  if (!ValueInRange(v, 1100000, 1199999)) return v;
  if (c.leader != 0 || c.partyStyle != 0 || c.id < 0) {
    RefuseArgument("[動作指定]主人公あるいは仲間に対してはセルフ変数を利用できません。");
    return 0;
  }
  // An event's id comes from the map file: the call ID wraps as the game's 32-bit arithmetic does.
  return WrapAdd(1000000 + v % 10, WrapMultiply(10, c.id));
}

void RunEventMoveRoute(Game_Event& event) { RunRoute(event, &event); }
void RunCharacterMoveRoute(Game_Character& character) { RunRoute(character, nullptr); }
