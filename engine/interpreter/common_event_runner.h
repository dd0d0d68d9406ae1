// CommonEventRunner: the runner of one common event that starts by itself in parallel
// (trigger 2 while its condition holds, trigger 3 always). It runs the common event's list
// every frame and starts it again whenever it ends; a refresh that finds the condition false
// stops it wherever it was.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/interpreter/command_runner.h"

class CommonEventRunner {
 public:
  explicit CommonEventRunner(int32_t index);

  int GetCommonEventTrigger() const;
  bool CheckCommonEventCondition() const;
  void RefreshCommonEventRunner();
  void RunCommonEventRunner();
  // Draws the string-input box the runner (or the common event it called) has open.
  void DrawCommonEventKeyInput();

  int32_t commonEventIndex = 0;
  std::vector<Game_CommandRunner> runner;  // 0 or 1
};

// One runner per common event with trigger 2 or 3, in common-event order.
std::vector<CommonEventRunner> BuildCommonEventRunners();
