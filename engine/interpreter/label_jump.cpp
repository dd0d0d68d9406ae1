/*
 * Walks the command list once, keeping a stack of the loops open at the current line. A label met
 * before the jump switches the scan to Back, which builds the operations up to the jump in
 * reverse; reaching the jump first switches it to After, which records them in order until a label
 * matches.
 */
#include "engine/interpreter/label_jump.h"

namespace {

bool OpensLoop(int32_t code) { return code == 170 || code == 179 || code == 179000; }
bool ClosesLoop(int32_t code) { return code == 498 || code == 498000 || code == 498001; }
// For indent 2 a plain loop gives 21 and a counted one 20; dividing by 10 restores the indent.
int32_t LoopEntry(const EventCommand& c) { return c.Code() == 170 ? 10 * c.indent + 1 : 10 * c.indent; }

}  // namespace

LabelJump FindLabelJump(const std::vector<EventCommand>& list, int32_t jumpLine,
                        const std::function<bool(const EventCommand&)>& isLabel) {
  enum class State { Before, Back, After } state = State::Before;
  std::vector<int32_t> open;  // the loops open at the scan position
  LabelJump jump;
  for (size_t i = 0; i < list.size(); ++i) {
    const EventCommand& c = list[i];
    const int32_t code = c.Code();
    const bool atJump = static_cast<int32_t>(i) == jumpLine;
    if (state == State::Before) {
      if (atJump) {
        state = State::After;
        continue;
      }
      if (OpensLoop(code)) open.push_back(LoopEntry(c));
      if (ClosesLoop(code) && !open.empty()) open.pop_back();
      if (code == 212 && isLabel(c)) {
        jump.target = static_cast<int32_t>(i);
        state = State::Back;
      }
    } else if (state == State::Back) {
      // From the label on to the jump: the loops opened here are left, those closed here are
      // entered again (in reverse order, innermost first).
      if (atJump) break;
      if (OpensLoop(code)) {
        open.push_back(LoopEntry(c));
        jump.operations.insert(jump.operations.begin(), kLeaveLoop);
      } else if (ClosesLoop(code) && !open.empty()) {
        // Inserting at the front puts the loop closed last, the outer one, first: closing 11 and
        // then 1 yields 1, 11.
        jump.operations.insert(jump.operations.begin(), open.back());
        open.pop_back();
      }
    } else {
      if (OpensLoop(code)) {
        open.push_back(LoopEntry(c));
        jump.operations.push_back(open.back());
      } else if (ClosesLoop(code)) {
        if (!open.empty()) open.pop_back();
        // Recorded even when the stack is empty.
        jump.operations.push_back(kLeaveLoop);
      } else if (code == 212 && isLabel(c)) {
        jump.target = static_cast<int32_t>(i);
        break;
      }
    }
  }
  // Without a match the After scan has gathered operations up to the list's end, so they are
  // dropped.
  if (jump.target < 0) jump.operations.clear();
  return jump;
}
