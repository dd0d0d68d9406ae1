// Runs the interpreter on a test game the way the map frame runs it: the title start's set-up
// of the main runner and the parallel common events, then frame after frame the command
// counter reset, the page refresh, the main runner, the parallel runners and the windows
// (which close at once here: the window suites drive the real ones).
//
// The games compute with the variable operation command (code 121): Set and Add take a target
// call ID and a value or call ID.
#pragma once

#include "engine/core/map_data.h"
#include "engine/interpreter/command_runner.h"
#include "engine/interpreter/common_event_runner.h"
#include "engine/top/map_scene.h"
#include "engine/core/game_screen_state.h"
#include "interpreter_game.h"

namespace interpreter_test {

// The windows as these suites want them: every message and choice is recorded and closes at
// once (a choice answers with its first entry, branch value 2).
inline std::vector<std::string> g_MessageRequests;
inline std::vector<std::string> g_ChoiceRequests;
inline void CloseWindowsAtOnce() {
  Game_Runtime& r = g_GameRuntime;
  if (!r.choiceText.empty()) {
    g_ChoiceRequests.push_back(r.choiceText);
    r.choiceText.clear();
    ReturnChoiceResult(r, 2);
    LinkChoiceWindowRunner(r, -1, kNoRunner);
  }
  if (!r.messageText.empty()) {
    g_MessageRequests.push_back(r.messageText);
    r.messageText.clear();
    ReleaseMessageWait(r);
    LinkMessageWindowRunner(r, -1, kNoRunner);
  }
}

constexpr int32_t kVariableOperationCode = 121;

inline int32_t V(int i) { return 2000000 + i; }
constexpr int32_t S(int i) { return 3000000 + i; }
inline TestCommand Set(int32_t target, int32_t value, int indent = 0) {
  return Cmd({kVariableOperationCode, target, value, 0, 0x0000}, indent);
}
inline TestCommand Add(int32_t target, int32_t value, int indent = 0) {
  return Cmd({kVariableOperationCode, target, value, 0, 0x0100}, indent);
}
// A number branch on one condition: operator op (0 >, 1 >=, 2 =, 3 <=, 4 <, 5 !=) against a literal.
inline TestCommand If(int32_t left, int op, int32_t literal, int indent = 0) {
  return Cmd({111, 1, left, literal, 0x10 | op}, indent);
}
inline TestCommand Case(int32_t value, int indent = 0) { return Cmd({401, value}, indent); }
inline TestCommand BranchEnd(int indent = 0) { return Cmd({499}, indent); }
inline TestCommand End() { return Cmd({0}); }

inline TestCommonEvent Common(std::string name, std::vector<TestCommand> commands) {
  TestCommonEvent e;
  e.name = std::move(name);
  e.condition = 0x00;  // started by calls only
  commands.push_back(End());
  e.commands = std::move(commands);
  return e;
}

class RunnerGame : public InterpreterGame {
 protected:
  void Boot(const TestGame& game) {
    InterfaceLanguage = 0;
    Start(game);
    g_ScreenState = Game_ScreenState();
    ResetMainRunner();
    g_MapState.commonRunners = BuildCommonEventRunners();
    g_MessageRequests.clear();
    g_ChoiceRequests.clear();
  }

  void RunFrames(int frames) {
    for (int i = 0; i < frames && g_GameRuntime.sceneNumber == 1; ++i) {
      RunInterpreterFrame();
      CloseWindowsAtOnce();
    }
  }

  // Reserves common event c for the idle main runner and runs frames.
  void RunCommon(int c, int frames = 1) {
    g_GameRuntime.reservedCommonEvent = c;
    RunFrames(frames);
  }

  int32_t Get(int32_t id) { return g_VariableStore.GetIntByCallId(id); }
  Game_CommandRunner& Main() { return g_MainRunner; }
};

}  // namespace interpreter_test
