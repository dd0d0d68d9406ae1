// Loops, branch cases and the commands that control the running event: end, temporary erase,
// return to the title, quit, map drawing off and on, wait, move route and the wait for routes.
// Lists are flat: a loop or branch is a header, a body of deeper indent and an end command at
// the header's indent, so these commands walk the list by indent.
#include <algorithm>
#include <climits>
#include <cstdint>

#include "engine/core/game_runtime.h"
#include "engine/core/game_settings.h"
#include "engine/core/globals.h"
#include "engine/core/map_data.h"
#include "engine/interpreter/command_runner.h"
#include "engine/interpreter/interpreter_state.h"
#include "engine/interpreter/top_hooks.h"
#include "engine/core/message_format.h"
#include "engine/interpreter/variable_store.h"
#include "engine/map/game_map_state.h"
#include "engine/map/move_route_runner.h"
#include "engine/core/game_screen_state.h"
#include "engine/core/error_box.h"
#include "library/graphics/screen_flip.h"

namespace {

constexpr int32_t kEndlessPasses = 2000000000;
// System values: the title mode and the immediate first route step.
constexpr int kTitleModeValue = 120;
constexpr int kImmediateRouteStepValue = 50;

bool IsLoopEnd(int32_t code) { return code == 498 || (code >= 498000 && code <= 498999); }

}  // namespace

void Game_CommandRunner::RunLoopCommand() {
  loopStack.push_back(Indent());
  loopCountStack.push_back(kEndlessPasses);
}

void Game_CommandRunner::RunCountedLoopCommand() {
  loopStack.push_back(Indent());
  // Saturated: a count of the smallest number must not wrap round to the largest.
  loopCountStack.push_back(static_cast<int32_t>(
      std::max<int64_t>(static_cast<int64_t>(GetIntForRunner(Arg(1))) - 1, INT32_MIN)));
  if (GetIntForRunner(Arg(1)) <= 0) BreakLoop();
}

void Game_CommandRunner::RunLoopEndCommand() {
  // A loop end reached outside any loop (a jump into a body) ends no loop.
  if (loopCountStack.empty() || loopStack.empty()) return;
  if (loopCountStack.back() <= 0) {
    loopStack.pop_back();
    loopCountStack.pop_back();
    return;
  }
  --loopCountStack.back();
  const std::vector<EventCommand>* list = CommandList();
  if (list == nullptr) return;
  const int indent = Indent();
  // Back to the loop header; never before the first command.
  while (line > 0) {
    --line;
    if ((*list)[static_cast<size_t>(line)].indent == indent) break;
  }
}

void Game_CommandRunner::RunContinueCommand() {
  if (!loopCountStack.empty() && loopCountStack.back() <= 0) {
    BreakLoop();
  } else {
    ContinueLoop();
  }
}

void Game_CommandRunner::BreakLoop() {
  if (loopStack.empty()) return;
  const std::vector<EventCommand>* list = CommandList();
  if (list == nullptr || list->size() < 2) return;
  const int32_t indent = loopStack.back();
  for (size_t i = static_cast<size_t>(line) + 1; i + 1 < list->size(); ++i) {
    const EventCommand& c = (*list)[i];
    if (IsLoopEnd(c.Code()) && c.indent == indent) {
      line = static_cast<int32_t>(i);
      loopStack.pop_back();
      if (!loopCountStack.empty()) loopCountStack.pop_back();
      return;
    }
  }
}

void Game_CommandRunner::ContinueLoop() {
  if (loopStack.empty()) return;
  const std::vector<EventCommand>* list = CommandList();
  if (list == nullptr) return;
  const int32_t indent = loopStack.back();
  if (!loopCountStack.empty() && loopCountStack.back() > INT32_MIN) --loopCountStack.back();
  while (line > 0 && (*list)[static_cast<size_t>(line)].indent != indent) --line;
}

void Game_CommandRunner::RunCaseCommand() {
  const std::vector<int32_t>& p = Command().precompiledInts;
  if (p.size() >= 2 && p[0] == 2) {
    line = p[1] - 1;
    return;
  }
  int32_t& state = branchStates[static_cast<size_t>(Indent() < 0 ? 0 : Indent())];
  if (state == Arg(1)) {
    state = -100;
    return;
  }
  if (p.size() >= 2) {
    line = p[1] - 1;
  } else {
    SkipToBlockEnd();
  }
}

void Game_CommandRunner::RunElseCommand() {
  int32_t& state = branchStates[static_cast<size_t>(Indent() < 0 ? 0 : Indent())];
  if (state == Arg(1)) {
    state = -100;
    return;
  }
  SkipToBlockEnd();
}

void Game_CommandRunner::RunBranchEndCommand() {
  branchStates[static_cast<size_t>(Indent() < 0 ? 0 : Indent())] = -100;
}

bool Game_CommandRunner::RunEraseEventCommand() {
  // The fade is read once to be tested and again for its value: a fade given as a random-number
  // call ID draws twice, which keeps every later draw, and so a recorded play's replay, in step.
  // A second value below 0 counts as no fade too.
  const int fade = GetIntForRunner(Arg(2)) >= 0 ? std::max(0, GetIntForRunner(Arg(2))) : 0;
  if (Arg(1) <= -1) {
    if (eventId < 0) {
      if (commonEventId >= 0) {
        ErrorBox(true, LocalizeUtf8("【エラー】イベントの一時消去：コモンイベントを一時消去することはできません。"),
                 GetErrorLocationText(), "");
        // Past the command: the box is shown once, not again every frame.
        ++line;
      }
      return false;
    }
    if (mapId != g_MapState.mapId) {
      EndCommandList();
      return false;
    }
    if (Game_Event* event = g_MapState.FindEvent(eventId)) event->StartEventErase(fade);
    EndCommandList();
    if (mainFlag != 0 && depth == 0) StartReservedEvent();
    return false;
  }
  if (Game_Event* event = g_MapState.FindEvent(GetIntForRunner(Arg(1)))) {
    event->StartEventErase(fade);
  }
  ++line;
  return false;
}

bool Game_CommandRunner::RunTitleCommand() {
  g_GameRuntime.sceneNumber = 0;
  g_VariableStore.SetSystemValue(kTitleModeValue, 2);
  EndCommandList();
  return true;
}

void Game_CommandRunner::RunQuitCommand() {
  g_GameRuntime.sceneNumber = -1;
  EndCommandList();
  // A save written in this frame is still dirty in the cache: write it before the end.
  g_SaveFileHooks.flushSaveFiles();
  g_ProgramExit();
}

bool Game_CommandRunner::RunMapDrawOffCommand() {
  g_ScreenState.mapVisible = 0;
  ZeRad::CopyDrawTargetToGraph(0, 0, ScreenWidth, ScreenHeight, g_GameRuntime.captureGraph2);
  return true;
}

bool Game_CommandRunner::RunMapDrawOnCommand() {
  g_ScreenState.mapVisible = 1;
  return true;
}

bool Game_CommandRunner::RunWaitCommand() {
  waitFrames = GetIntForRunner(Arg(1)) < 0 ? 0 : GetIntForRunner(Arg(1));
  return true;
}

bool Game_CommandRunner::RunMoveRouteCommand() {
  Game_Character* c = FindCharacterForRunner(Arg(1));
  if (c == nullptr) return true;
  if (c->id >= 0) c->refresh();
  const std::vector<MoveRoute>& routes = Command().moveRoute;
  const MoveRoute route = routes.empty() ? MoveRoute{} : routes.front();
  if ((route.routeFlags & 4) != 0) routeWaitCharacter = Arg(1);
  const MoveRoute given =
      CurrentDataVersion() >= kResolvedRouteVersion ? ResolveMoveRouteValues(route) : route;
  c->StartForcedRoute(given);
  if (g_VariableStore.GetSystemValue(kImmediateRouteStepValue) != 0) RunCharacterMoveRoute(*c);
  return true;
}

bool Game_CommandRunner::RunWaitRoutesCommand() {
  routeWait = 1;
  return true;
}
