// Values as a runner sees them: the call IDs relative to the running event are rewritten into
// absolute ones, the store is pointed at the runner's map, writes are watched for the debug
// tools; and the location text of the running command.
#include "engine/interpreter/runner_access.h"

#include "engine/core/game_runtime.h"
#include "engine/core/game_settings.h"
#include "engine/core/globals.h"
#include "engine/core/text_encoding.h"
#include "engine/interpreter/command_runner.h"
#include "engine/interpreter/interpreter_state.h"
#include "engine/core/message_format.h"
#include "engine/interpreter/variable_store.h"
#include "engine/map/game_character.h"
#include "engine/map/move_route_runner.h"
#include "engine/core/error_box.h"
#include "engine/interpreter/event_location.h"
#include "engine/core/debug_window.h"

namespace {

// Common events of data version 317 and later address the map the store already points at.
constexpr int kOwnMapVersion = 317;

bool InRange(int32_t id, int32_t low, int32_t high) { return id >= low && id <= high; }

int32_t SelfOfEvent(int32_t eventId, int32_t id) {
  return static_cast<int32_t>(1000000LL + 10LL * eventId + id % 10);
}
int32_t SelfOfCommon(int32_t commonId, int32_t id) {
  return static_cast<int32_t>(15000000LL + 100LL * commonId + id % 100);
}
int32_t InfoOfEvent(int32_t eventId, int32_t id) {
  return static_cast<int32_t>(9100000LL + 10LL * eventId + id % 10);
}

bool IsWatched(int32_t id) {
  return !g_VariableWatchList.empty() && IsDebugWindowOpen() && g_VariableWatchList.count(id) != 0;
}

void WatchWrite(int32_t id, const std::string& valueText) {
  AppendDebugWatchLine(LocalizeFormat("# ValWatch=>  %d = %s", id, valueText.c_str()));
}

}  // namespace

void AppendDebugWatchLine(const std::string& head) {
  std::string text = head + "\r\n     -->[";
  if (g_RunningEventId != -1) text += FormatMessageText("MapEv%d/", g_RunningEventId);
  if (g_RunningCommonEventId != -1) text += LocalizeFormat("ｺﾓﾝ%d/", g_RunningCommonEventId);
  text += LocalizeFormat("%d行]", g_RunningLine);
  DebugLogText += ConvertUtf8ToCodePage(CurrentDataLocaleName(), text) + "\r\n";
  DebugLogChanged = true;
}

bool Game_CommandRunner::RewriteTargetId(int32_t& id) {
  if (InRange(id, 1100000, 1199999)) {
    if (eventId == -1) {
      ErrorBox(true,
               LocalizeFormat("マップEvのセルフ変数に格納しようとしましたが、呼出元マップEvがありませんでした => %d", id),
               GetErrorLocationText(), "");
      return false;
    }
    id = SelfOfEvent(eventId, id);
  } else if (InRange(id, 1600000, 1699999)) {
    id = SelfOfCommon(commonEventId, id);
  } else if (InRange(id, 9190000, 9199999)) {
    id = InfoOfEvent(eventId, id);
  }
  return true;
}

namespace {

void SelectMap(const Game_CommandRunner& r) {
  if (r.commonEventId == -1 || CurrentDataVersion() < kOwnMapVersion) {
    g_VariableStore.currentMapNumber = r.mapId;
  }
}

}  // namespace

int32_t Game_CommandRunner::GetIntForRunner(int32_t id) {
  if (id < 1000000) return id;
  if (InRange(id, 1100000, 1199999)) {
    id = SelfOfEvent(eventId, id);
  } else if (InRange(id, 1600000, 1699999)) {
    id = SelfOfCommon(commonEventId, id);
  } else if (InRange(id, 9190000, 9199999)) {
    id = InfoOfEvent(eventId, id);
  }
  SelectMap(*this);
  return g_VariableStore.GetIntByCallId(id);
}

std::string Game_CommandRunner::GetStringForRunner(int32_t id) {
  if (InRange(id, 1600000, 1699999)) {
    id = SelfOfCommon(commonEventId, id);
  } else if (InRange(id, 9190000, 9199999)) {
    id = InfoOfEvent(eventId, id);
  }
  SelectMap(*this);
  return g_VariableStore.GetStringByCallId(id);
}

void Game_CommandRunner::SetIntForRunner(int32_t id, int32_t value) {
  if (!RewriteTargetId(id)) return;
  if (IsWatched(id)) WatchWrite(id, FormatIntText(value));
  SelectMap(*this);
  g_VariableStore.SetIntByCallId(id, value);
}

void Game_CommandRunner::SetStringForRunner(int32_t id, const std::string& text) {
  if (InRange(id, 1600000, 1699999)) {
    id = SelfOfCommon(commonEventId, id);
  } else if (InRange(id, 9190000, 9199999)) {
    id = InfoOfEvent(eventId, id);
  }
  if (IsWatched(id)) WatchWrite(id, text);
  SelectMap(*this);
  g_VariableStore.SetStringByCallId(id, nullptr, text);
}

MoveRoute Game_CommandRunner::ResolveMoveRouteValues(const MoveRoute& route) {
  const int32_t ownEvent = eventId;
  const Game_Character* mover = FindCharacterForRunner(Arg(1));
  if (mover != nullptr) eventId = mover->id;
  MoveRoute resolved = route;
  for (MoveCommand& step : resolved.commands) {
    for (size_t i = 0; i < step.arguments.size(); ++i) {
      // The value target of the two variable steps is a call ID, not a value.
      if (i == 0 && (step.code == 28 || step.code == 55)) continue;
      // "This event's" self variable and information name the mover's as the route runner
      // names them: for the player and the followers no self variable (refused with the
      // runner's box) and the party block, not the numbers that the event rule's formulas give
      // for their negative ids. For a map event the rewritten ID is the one the formulas give.
      int32_t& value = step.arguments[i];
      if (mover != nullptr) value = RewriteMovingCharacterInfo(*mover, RewriteMovingCharacterSelf(*mover, value));
      value = GetIntForRunner(value);
    }
  }
  eventId = ownEvent;
  resolved.valuesRead = true;
  return resolved;
}

std::string RunningCommandLocation() {
  std::string text = LocalizeUtf8("処理地点:【");
  const Game_CommandRunner* running = RunningRunner();
  const int32_t event = running != nullptr ? running->eventId : g_RunningEventId;
  const int32_t common = running != nullptr ? running->commonEventId : g_RunningCommonEventId;
  const int32_t line = running != nullptr ? running->line : g_RunningLine;
  if (event != -1) text += LocalizeFormat("マップEv %d ", event);
  if (common != -1) text += LocalizeFormat("コモンEv %d ", common);
  text += LocalizeFormat("行 %d 】", line);
  if (running != nullptr) {
    if (const Game_CommandRunner* parent = running->Parent()) {
      text += "       <=[ " + ReplaceAllText(FormatEventCallChain(parent, true), "\r\n", "") + " ]";
    }
  }
  return text;
}
