// The search of a jump's label in a flat command list, shared by the jump command at run time
// and by the pre-compiler that settles a jump once: the label's index and the loops that the
// jump leaves and enters on its way there.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "engine/core/event_command.h"

// A loop entered by a jump: 10 x the loop header's indent, + 1 for a plain loop (which runs
// until it is broken), + 0 for a counted loop (which is then in its last pass).
// kLeaveLoop leaves the innermost loop.
constexpr int32_t kLeaveLoop = -1;

struct LabelJump {
  int32_t target = -1;  // the label's index; -1 when no label matches
  std::vector<int32_t> operations;
};

// The label a jump standing at `jumpLine` goes to: a matching label before the jump wins
// (the first of them), otherwise the first one after it.
LabelJump FindLabelJump(const std::vector<EventCommand>& list, int32_t jumpLine,
                        const std::function<bool(const EventCommand&)>& isLabel);

// The pass count a loop entered by a jump starts with.
constexpr int32_t kEndlessLoopPasses = 2000000000;
inline int32_t EnteredLoopIndent(int32_t operation) { return operation / 10; }
inline int32_t EnteredLoopPasses(int32_t operation) { return operation % 10 == 1 ? kEndlessLoopPasses : 0; }
