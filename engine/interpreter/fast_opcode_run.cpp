// The run-time forms of the fast opcodes and of the compiled commands that keep their plain
// code. They work on bound cells, found again on every use; a cell that has gone sends the
// command down its plain path, which reports what is wrong as it always does.
#include <algorithm>
#include <cstdint>

#include "engine/core/database_access.h"
#include "engine/core/game_runtime.h"
#include "engine/interpreter/interpreter_state.h"
#include "engine/interpreter/command_runner.h"
#include "engine/interpreter/fast_opcode.h"
#include "engine/interpreter/fast_opcode_cells.h"
#include "engine/core/message_format.h"
#include "engine/interpreter/value_math.h"
#include "engine/core/error_box.h"

namespace {

// Data numbers past this are beyond what the plain command can address; a write there goes
// down the plain path (which refuses it) instead of growing the type without bound.
constexpr int32_t kLargestFastData = 9999;
constexpr int32_t kNoBranch = -100;

// The run loop's own cell lookups, in line in every opcode whatever else the compiler inlines:
// a variable's cell, nearly every operand, is found here and any other kind through
// FindBoundCell. Left to the compiler, these calls are inlined only while the growth budget of
// the whole compile lasts, and that is shared with the other files compiled in one batch with
// this one: gcc spent it before it came to them, every lookup of the loop became a call, and the
// compiled loop took some 8 to 15% longer.
// Both report a missing cell through their result, so that a variable's cell, once found, is
// used without a second test of the pointer.
[[gnu::always_inline]] inline bool FindCellInLine(const BoundCell& cell, int32_t*& at) {
  if (cell.kind == BoundCellKind::Variable) return LocateVariableCell(cell, at);
  at = FindBoundCell(cell);
  return at != nullptr;
}

[[gnu::always_inline]] inline bool ReadCellInLine(const BoundCell& cell, int32_t& value) {
  // An operation's second operand, unused by most, is the literal 0 and every number below a
  // million is a literal: the literal is the straight path, not a jump away and back.
  if (cell.kind == BoundCellKind::Literal) [[likely]] {
    value = cell.a;
    return true;
  }
  int32_t* at = nullptr;
  if (!FindCellInLine(cell, at)) return false;
  value = *at;
  return true;
}

// The variable operation's calculation and assignment in wrapping 32-bit arithmetic. Division
// of the most negative number by -1 gives what the plain command gives.
int32_t Calculate(int calc, int32_t x, int32_t y) {
  switch (calc) {
    case 0: return WrapAdd(x, y);
    case 1: return WrapSubtract(x, y);
    case 2: return WrapMultiply(x, y);
    case 3: return y == 0 ? x : DivideValues(x, y);
    case 4: return y == 0 ? 0 : RemainderValues(x, y);
    case 5: return x & y;
    case 6: return RandomBetween(x, y);
    default: return 0;
  }
}

void Assign(int assign, int form, int32_t& target, int32_t result, int32_t x, int32_t y) {
  switch (assign) {
    case 0: target = result; break;
    case 1: target = WrapAdd(target, result); break;
    case 2: target = WrapSubtract(target, result); break;
    case 3: target = WrapMultiply(target, result); break;
    case 4: if (result != 0) target = DivideValues(target, result); break;
    case 5: target = result == 0 ? 0 : RemainderValues(target, result); break;
    case 6: if (result > target) target = result; break;
    case 7: if (result < target) target = result; break;
    case 8: target = result < 0 ? WrapSubtract(0, result) : result; break;
    case 9: target = FastAngleOf(x, form == 1 ? y : 0); break;
    case 10: target = SineThousandths(result); break;
    case 11: target = CosineThousandths(result); break;
    default: break;
  }
}

// The database command's operators in wrapping arithmetic: divide by 0 keeps the value,
// remainder by 0 stores 1; the most negative number by -1 wraps as in the plain command.
void CombineInto(int op, int32_t& cell, int32_t v) {
  switch (op) {
    case 0: cell = v; break;
    case 1: cell = WrapAdd(cell, v); break;
    case 2: cell = WrapSubtract(cell, v); break;
    case 3: cell = WrapMultiply(cell, v); break;
    case 4: if (v != 0) cell = WrapDivide(cell, v); break;
    case 5: cell = v == 0 ? 1 : WrapRemainder(cell, v); break;
    case 6: cell = std::max(cell, v); break;
    case 7: cell = std::min(cell, v); break;
    default: break;
  }
}

void RunFastDatabaseCommand(Game_CommandRunner& r, const EventCommand& c, int32_t direction) {
  const auto& p = c.precompiledInts;
  const auto& q = c.precompiledCells;
  if (p.size() < 5 || q.size() < 4) return;
  Database* db = DatabaseBySelector(q[0].a);
  int32_t n = 0;
  if (db == nullptr || !ReadBoundCell(q[1], n)) {
    r.RunDatabaseCommand();
    return;
  }
  if (n < 0) {
    ErrorBox(true, LocalizeFormat("DB操作：データ番号がマイナスです！ => データ %d", n), GetErrorLocationText(), "");
    return;
  }
  const int32_t type = r.Arg(1), slot = p[1], op = p[2];
  if (direction == 0) {
    int32_t v = 0;
    if (!ReadBoundCell(q[2], v)) {
      r.RunDatabaseCommand();
      return;
    }
    if (n >= GetDatabaseEntryCount(*db, type)) {
      if (n > kLargestFastData) {
        r.RunDatabaseCommand();
        return;
      }
      SetDatabaseEntryCount(*db, type, n + 1);
    }
    if (int32_t* cell = FindDatabaseIntSlot(*db, type, n, slot)) CombineInto(op, *cell, v);
    return;
  }
  int32_t* target = FindBoundCell(q[2]);
  if (target == nullptr) {
    r.RunDatabaseCommand();
    return;
  }
  // Past the entry count the item's default stands in for the cell; the type does not grow.
  const int32_t* cell = FindDatabaseIntSlot(*db, type, n, slot);
  CombineInto(op, *target, cell != nullptr ? *cell : q[3].a);
}

// Variable operation 210000 + 10 x Assign + Calc on its bound cells.
template <int Assign, int Calc>
[[gnu::always_inline]] inline bool RunArithmetic(const EventCommand& c) {
  const auto& q = c.precompiledCells;
  if (!HoldsAtLeast(q, 3)) return false;
  int32_t* target = nullptr;
  int32_t x = 0, y = 0;
  if (!FindCellInLine(q[0], target) || !ReadCellInLine(q[1], x) || !ReadCellInLine(q[2], y)) return false;
  const int32_t result = Calc == 0 ? WrapAdd(x, y) : Calc == 1 ? WrapSubtract(x, y) : WrapMultiply(x, y);
  if constexpr (Assign == 0) {
    *target = result;
  } else if constexpr (Assign == 1) {
    *target = WrapAdd(*target, result);
  } else if constexpr (Assign == 2) {
    *target = WrapSubtract(*target, result);
  } else if constexpr (Assign == 3) {
    *target = WrapMultiply(*target, result);
  } else if (result != 0) {
    *target = DivideValues(*target, result);
  }
  return true;
}

// The opcodes that need nothing but their cells and the loop stacks, run in a tight loop of
// their own. False (with nothing changed) when the command needs the general path: another
// opcode, a cell that has gone, a database entry still to be made, an error to report.
[[gnu::always_inline]] inline bool RunSimpleOpcode(Game_CommandRunner& r, const EventCommand& c, int32_t& line) {
  const int32_t code = c.arguments[0];
  if (static_cast<uint32_t>(code - 210000) <= 42u) {
    switch (code - 210000) {
      case 0: return RunArithmetic<0, 0>(c);
      case 1: return RunArithmetic<0, 1>(c);
      case 2: return RunArithmetic<0, 2>(c);
      case 10: return RunArithmetic<1, 0>(c);
      case 11: return RunArithmetic<1, 1>(c);
      case 12: return RunArithmetic<1, 2>(c);
      case 20: return RunArithmetic<2, 0>(c);
      case 21: return RunArithmetic<2, 1>(c);
      case 22: return RunArithmetic<2, 2>(c);
      case 30: return RunArithmetic<3, 0>(c);
      case 31: return RunArithmetic<3, 1>(c);
      case 32: return RunArithmetic<3, 2>(c);
      case 40: return RunArithmetic<4, 0>(c);
      case 41: return RunArithmetic<4, 1>(c);
      case 42: return RunArithmetic<4, 2>(c);
      default: return false;
    }
  }
  // The end of a counted loop comes round once a pass: tested before the other codes. (Without
  // the mark clang folded this test into the switch below, a tree of five tests deep.)
  if (code == 498001) [[likely]] {
    const auto& p = c.precompiledInts;
    if (p.empty() || r.loopStack.empty() || r.loopCountStack.empty()) return false;
    // The header is read before the count is written: after the write it had to be read again,
    // as any store to a number may have changed it for all the compiler knows.
    const int32_t header = p[0];
    int32_t& passes = r.loopCountStack.back();
    if (passes > 0) {
      --passes;
      line = header;
    } else {
      r.PopLoop();
    }
    return true;
  }
  // Taken here, below the two hot tests: taken at the top, their addresses held registers across
  // the whole loop, and clang's loop stored and reloaded its own values on the stack at every
  // command.
  const auto& p = c.precompiledInts;
  const auto& q = c.precompiledCells;
  switch (code) {
    case 103000:  // a comment run
    case 179000:  // a counted loop of no passes: its stacks are not touched
    case 498000:  // the end of a plain loop: back to the body, passes not counted
      if (p.empty()) return false;
      line = p[0];
      return true;
    case 171000:
      // Outside any loop (a jump into a body) a break does nothing, as the plain one.
      if (p.empty() || r.loopStack.empty()) return false;
      line = p[0];
      r.PopLoop();
      return true;
    case 176000:
      if (p.size() < 2 || r.loopStack.empty() || r.loopCountStack.empty()) return false;
      if (r.loopCountStack.back() > 0) {
        --r.loopCountStack.back();
        line = p[0];
      } else {
        line = p[1];
        r.PopLoop();
      }
      return true;
    case 420000: {
      if (p.size() < 2) return false;
      int32_t& state = r.branchStates[static_cast<size_t>(c.indent) % r.branchStates.size()];
      if (p[0] != 2 && state == (c.arguments.size() > 1 ? c.arguments[1] : 0)) {
        state = kNoBranch;
      } else {
        line = p[1] - 1;
      }
      return true;
    }
    case 250101: {
      if (p.size() < 5 || !HoldsAtLeast(q, 4)) return false;
      Database* db = DatabaseBySelector(q[0].a);
      int32_t n = 0;
      if (db == nullptr || !ReadCellInLine(q[1], n) || n < 0) return false;
      int32_t* target = nullptr;
      if (!FindCellInLine(q[2], target)) return false;
      const int32_t* cell = FindDatabaseIntSlot(*db, c.arguments[1], n, p[1]);
      CombineInto(p[2], *target, cell != nullptr ? *cell : q[3].a);
      return true;
    }
    case 250100: {
      if (p.size() < 5 || !HoldsAtLeast(q, 4)) return false;
      Database* db = DatabaseBySelector(q[0].a);
      int32_t n = 0, v = 0;
      if (db == nullptr || !ReadCellInLine(q[1], n) || !ReadCellInLine(q[2], v)) return false;
      int32_t* cell = FindDatabaseIntSlot(*db, c.arguments[1], n, p[1]);
      if (cell == nullptr) return false;
      CombineInto(p[2], *cell, v);
      return true;
    }
    default: break;
  }
  if (code >= 111000 && code <= 111006) {
    if (p.size() < 11 || p[0] != 1 || p[1] != 1 || !HoldsAtLeast(q, 2)) return false;
    int32_t left = 0, right = 0;
    if (!ReadCellInLine(q[0], left) || !ReadCellInLine(q[1], right)) return false;
    r.branchStates[static_cast<size_t>(c.indent) % r.branchStates.size()] = kNoBranch;
    line = CompareNumbers(code - 111000, left, right) ? p[6] : p[10];
    return true;
  }
  return false;
}

}  // namespace

// On a cache line of its own: where the link happened to place the loop decided some 8% of its
// speed (the same code, moved by 16 bytes), so every change elsewhere in the program could
// speed it up or slow it down.
[[gnu::aligned(64)]] void RunFastOpcodes(Game_CommandRunner& r, const std::vector<EventCommand>& list) {
  RunFastOpcode(r, list[static_cast<size_t>(r.line)]);
  Game_Runtime& rt = g_GameRuntime;
  if (rt.stateReplaced != 0 || r.CommandList() != &list) return;
  // The dispatcher counts the command it ran last; this loop counts those before it, and
  // stops where the dispatcher would stop.
  int32_t counter = rt.commandCounter;
  int32_t line = r.line;
  const auto size = static_cast<uint64_t>(list.size());
  const EventCommand* const commands = list.data();
  while (counter + 1 < kCommandLimitPerFrame) {
    // One unsigned test for both ends: a line below -1 wraps past any size.
    const uint64_t next = static_cast<uint64_t>(static_cast<int64_t>(line) + 1);
    if (next >= size) break;
    const EventCommand& c = commands[next];
    if (c.arguments.empty() || c.arguments[0] < kFirstFastOpcode) break;
    int32_t to = static_cast<int32_t>(next);
    if (!RunSimpleOpcode(r, c, to)) break;
    line = to;
    ++counter;
  }
  rt.commandCounter = counter;
  r.line = line;
  g_RunningLine = line;
}

bool RunCompiledVariableOperation(const EventCommand& command) {
  const auto& p = command.precompiledInts;
  const auto& q = command.precompiledCells;
  if (p.size() < 3 || (p[0] != 1 && p[0] != 2) || q.size() < 3) return false;
  int32_t* target = FindBoundCell(q[0]);
  int32_t x = 0, y = 0;
  if (target == nullptr || !ReadBoundCell(q[1], x) || !ReadBoundCell(q[2], y)) return false;
  const int form = p[0];
  const int32_t result = form == 1 ? Calculate(p[2], x, y) : x;
  Assign(p[1], form, *target, result, x, y);
  return true;
}

bool RunCompiledNumberBranch(Game_CommandRunner& r, const EventCommand& command) {
  const auto& p = command.precompiledInts;
  const auto& q = command.precompiledCells;
  if (p.size() < 11 || p[0] != 1) return false;
  const int32_t count = std::min<int32_t>(p[1], 4);
  if (count > 0 && q.size() < static_cast<size_t>(2 * count)) return false;
  r.branchStates[static_cast<size_t>(command.indent) % r.branchStates.size()] = kNoBranch;
  for (int32_t i = 0; i < count; ++i) {
    const size_t at = static_cast<size_t>(3 * i + 2);
    int32_t left = 0, right = 0;
    // A cell that has gone is read the plain way.
    if (!ReadBoundCell(q[static_cast<size_t>(2 * i)], left)) left = r.GetIntForRunner(r.Arg(at));
    if (!ReadBoundCell(q[static_cast<size_t>(2 * i + 1)], right)) right = r.GetIntForRunner(r.Arg(at + 1));
    if (CompareNumbers(p[static_cast<size_t>(2 + i)], left, right)) {
      r.line = p[static_cast<size_t>(6 + i)];
      return true;
    }
  }
  r.line = p[10];
  return true;
}

void RunFastOpcode(Game_CommandRunner& r, const EventCommand& c) {
  int32_t line = r.line;
  if (RunSimpleOpcode(r, c, line)) {
    r.line = line;
    return;
  }
  // What is left: compiled data missing (fast codes in a data file do nothing), empty loop
  // stacks (nothing either), and the commands whose cells have gone or that must grow a type
  // or report an error, which take their plain paths.
  const int32_t code = c.Code();
  if (c.precompiledInts.empty()) {
    if (code == 420000) r.RunCaseCommand();
    return;
  }
  if (code == 250100 || code == 250101) {
    RunFastDatabaseCommand(r, c, code - 250100);
  } else if (code >= 111000 && code <= 111006) {
    RunCompiledNumberBranch(r, c);
  } else if (code >= 210000 && code <= 210042 && code % 10 <= 2) {
    r.RunVariableOperationCommand();
  }
}
