// The runners of the parallel common events.
#include "engine/interpreter/common_event_runner.h"

#include "engine/core/common_event.h"
#include "engine/interpreter/command_runner.h"
#include "engine/interpreter/variable_store.h"

namespace {

// Trigger values of the low nibble of a common event's trigger byte.
constexpr int kParallelWhileCondition = 2;
constexpr int kParallelAlways = 3;

const CommonEvent* EventOf(int32_t index) {
  return index >= 0 && static_cast<size_t>(index) < g_CommonEvents.size()
             ? &g_CommonEvents[static_cast<size_t>(index)] : nullptr;
}

}  // namespace

CommonEventRunner::CommonEventRunner(int32_t index) : commonEventIndex(index) { RefreshCommonEventRunner(); }

int CommonEventRunner::GetCommonEventTrigger() const {
  const CommonEvent* event = EventOf(commonEventIndex);
  return event != nullptr ? (event->condition & 15) : 0;
}

bool CommonEventRunner::CheckCommonEventCondition() const {
  const CommonEvent* event = EventOf(commonEventIndex);
  if (event == nullptr) return false;
  int32_t id = event->conditionVariable;
  // A condition on 1,600,000.. reads the common event's own self variable.
  if (id >= 1600000 && id <= 1699999) id = static_cast<int32_t>(15000000LL + 100LL * commonEventIndex + id % 100);
  const int32_t value = g_VariableStore.GetIntByCallId(id);
  return CompareNumbers(event->condition >> 4, value, event->conditionValue);
}

void CommonEventRunner::RefreshCommonEventRunner() {
  const int trigger = GetCommonEventTrigger();
  if (trigger == kParallelAlways || (trigger == kParallelWhileCondition && CheckCommonEventCondition())) {
    if (runner.empty()) {
      runner.emplace_back();
      runner.back().SetupCommandRunner(false);
      runner.back().parallelFlag = 1;
    }
    return;
  }
  runner.clear();
}

void CommonEventRunner::RunCommonEventRunner() {
  if (runner.empty()) return;
  // Held by index into the list: a refresh during the run may remove the runner.
  if (!runner.front().IsCommandRunnerActive()) {
    runner.front().StartCommandRunner(CommandListSource::CommonEvent, -1, commonEventIndex);
  }
  runner.front().RunCommandRunner();
}

void CommonEventRunner::DrawCommonEventKeyInput() {
  if (!runner.empty()) runner.front().DrawKeyInputBox();
}

std::vector<CommonEventRunner> BuildCommonEventRunners() {
  std::vector<CommonEventRunner> runners;
  for (size_t i = 0; i < g_CommonEvents.size(); ++i) {
    const int trigger = g_CommonEvents[i].condition & 15;
    if (trigger == kParallelWhileCondition || trigger == kParallelAlways) {
      runners.emplace_back(static_cast<int32_t>(i));
    }
  }
  return runners;
}
