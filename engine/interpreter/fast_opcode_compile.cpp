// The pre-compilation of common events into fast opcodes. Every run first turns the lists back
// into plain commands, so compiling again (after a reload, a loaded game or an import) gives
// exactly what one compilation gives, and a command never keeps data of an earlier run.
#include <string>
#include <string_view>

#include "engine/core/common_event.h"
#include "engine/core/database_access.h"
#include "engine/core/globals.h"
#include "engine/core/localized_text.h"
#include "engine/interpreter/fast_opcode.h"
#include "engine/interpreter/fast_opcode_cells.h"
#include "engine/interpreter/label_jump.h"
#include "engine/interpreter/variable_store.h"
#include "library/core/clock.h"
#include "library/system/library_init.h"
#include "library/window/window.h"

namespace {

constexpr int32_t kComment = 103, kCommentRun = 103000;
constexpr int32_t kDebugText = 106, kDebugClear = 107;
constexpr int32_t kNumberBranch = 111, kSingleBranch = 111000;
constexpr int32_t kVariableOperation = 121;
constexpr int32_t kLoop = 170, kBreak = 171, kContinue = 176, kCountedLoop = 179;
constexpr int32_t kFastBreak = 171000, kFastContinue = 176000, kEmptyCountedLoop = 179000;
constexpr int32_t kJump = 213, kDatabase = 250, kFastDatabase = 250100;
constexpr int32_t kCase = 401, kElse = 402, kCancelCase = 420, kCancelElse = 421, kFastCancelCase = 420000;
constexpr int32_t kLoopEnd = 498, kFastLoopEnd = 498000, kFastCountedLoopEnd = 498001, kBranchEnd = 499;
constexpr int32_t kFastVariableOperation = 210000;

constexpr int32_t kLargestLiteral = 999999;
constexpr int32_t kLargestBranchLeft = 1099999999;
constexpr int32_t kLargestOperand = 999999999;
constexpr int32_t kChangeableTargetForm = 1100000000;
constexpr int kMostConditions = 4;
constexpr size_t kMostBranchCases = 5;
constexpr uint32_t kFastTypeByName = 0x10000, kFastDataByName = 0x20000, kFastItemByName = 0x40000;
constexpr uint32_t kFastNameFlags = kFastTypeByName | kFastDataByName | kFastItemByName;
constexpr int32_t kNameRead = -3;

bool NameStartsWith(const std::string& text, std::string_view prefix) { return text.rfind(prefix, 0) == 0; }
const std::string& StringOf(const EventCommand& c, size_t i) {
  static const std::string empty;
  return i < c.strings.size() ? c.strings[i] : empty;
}
int32_t ArgOf(const EventCommand& c, size_t i) { return i < c.arguments.size() ? c.arguments[i] : 0; }
void SetCode(EventCommand& c, int32_t code) {
  if (!c.arguments.empty()) c.arguments[0] = code;
}

bool IsSkippable(const EventCommand& c, bool testPlay) {
  const int32_t code = c.Code();
  if (code == kComment || code == kCommentRun) return true;
  if (testPlay) return false;
  // A message-box text stays active outside test play, so it ends a run instead of being
  // jumped over.
  if (code == kDebugText) return !NameStartsWith(StringOf(c, 0), "MessageBox:");
  return code == kDebugClear;
}
bool IsLoopHeader(int32_t code) { return code == kLoop || code == kCountedLoop || code == kEmptyCountedLoop; }
bool IsLoopEndCode(int32_t code) { return code == kLoopEnd || code == kFastLoopEnd || code == kFastCountedLoopEnd; }

// A stack of indexes that starts with the sentinel -1 and never loses it.
class BlockStack {
 public:
  int32_t Innermost() const { return entries_.back(); }
  void Push(int32_t index) { entries_.push_back(index); }
  int32_t Pop() {
    if (entries_.size() == 1) return -1;
    const int32_t top = entries_.back();
    entries_.pop_back();
    return top;
  }

 private:
  std::vector<int32_t> entries_{-1};
};

// Pass 1: a run of two or more skippable commands is jumped over from its first command.
void CompileCommentRuns(std::vector<EventCommand>& list, bool testPlay) {
  const size_t n = list.size();
  for (size_t i = 0; i < n;) {
    size_t last = i;
    while (last < n && IsSkippable(list[last], testPlay)) ++last;
    if (last - i >= 2) {
      EventCommand& first = list[i];
      first.precompiledInts = {static_cast<int32_t>(last - 1), first.Code()};
      SetCode(first, kCommentRun);
    }
    i = last > i ? last : i + 1;
  }
}

// Pass 2: a continue inside a loop learns its loop header.
void CompileContinues(std::vector<EventCommand>& list) {
  BlockStack headers;
  for (size_t i = 0; i < list.size(); ++i) {
    EventCommand& c = list[i];
    const int32_t code = c.Code();
    if (IsLoopHeader(code)) {
      headers.Push(static_cast<int32_t>(i));
    } else if (IsLoopEndCode(code)) {
      headers.Pop();
    } else if (code == kContinue && headers.Innermost() != -1) {
      SetCode(c, kFastContinue);
      c.precompiledInts = {headers.Innermost(), 0};
    }
  }
}

// Pass 3, backward: loop ends, breaks and continues learn their loop's end.
void CompileLoopEnds(std::vector<EventCommand>& list) {
  BlockStack ends;
  for (size_t k = list.size(); k-- > 0;) {
    EventCommand& c = list[k];
    const int32_t code = c.Code();
    const int32_t index = static_cast<int32_t>(k);
    if (IsLoopEndCode(code)) {
      ends.Push(index);
    } else if (code == kLoop) {
      const int32_t e = ends.Pop();
      if (e != -1) {
        SetCode(list[static_cast<size_t>(e)], kFastLoopEnd);
        list[static_cast<size_t>(e)].precompiledInts = {index};
      }
    } else if (code == kCountedLoop || code == kEmptyCountedLoop) {
      // A loop of no passes jumps past its end; without an end it stays a plain loop.
      if (ArgOf(c, 1) == 0 && ends.Innermost() != -1) {
        SetCode(c, kEmptyCountedLoop);
        c.precompiledInts = {ends.Innermost()};
      }
      const int32_t e = ends.Pop();
      if (e != -1) {
        SetCode(list[static_cast<size_t>(e)], kFastCountedLoopEnd);
        list[static_cast<size_t>(e)].precompiledInts = {index};
      }
    } else if (code == kBreak && ends.Innermost() != -1) {
      SetCode(c, kFastBreak);
      c.precompiledInts = {ends.Innermost()};
    } else if (code == kFastContinue) {
      if (ends.Innermost() == -1) {
        SetCode(c, kContinue);
        c.precompiledInts.clear();
      } else {
        c.precompiledInts[1] = ends.Innermost();
      }
    }
  }
}

// The index of the next command after `from` at its indent; the list's size when there is none
// (a skip there ends the list, as the plain skip does).
int32_t NextAtIndent(const std::vector<EventCommand>& list, size_t from) {
  const int indent = list[from].indent;
  for (size_t i = from + 1; i < list.size(); ++i) {
    if (list[i].indent == indent) return static_cast<int32_t>(i);
  }
  return static_cast<int32_t>(list.size());
}

// A label text the expansion leaves as it is: no text codes, no control characters.
bool IsPlainLabel(const std::string& text) {
  for (const char ch : text) {
    if (ch == '\\' || static_cast<unsigned char>(ch) < 0x20) return false;
  }
  return true;
}

void CompileJump(std::vector<EventCommand>& list, size_t index, bool plainLabels) {
  EventCommand& c = list[index];
  c.precompiledInts.clear();
  const std::string& label = StringOf(c, 0);
  // A label that holds text codes is only known at run time; so is every jump of a list with
  // such a label, which might expand to this one.
  if (!plainLabels || !IsPlainLabel(label)) return;
  const LabelJump jump = FindLabelJump(list, static_cast<int32_t>(index),
                                       [&](const EventCommand& l) { return StringOf(l, 0) == label; });
  if (jump.target < 0) return;
  std::vector<int32_t> p = {1, jump.target, static_cast<int32_t>(jump.operations.size())};
  for (const int32_t op : jump.operations) {
    if (op == kLeaveLoop) {
      p.insert(p.end(), {kLeaveLoop, kLeaveLoop});
    } else {
      p.insert(p.end(), {EnteredLoopIndent(op), EnteredLoopPasses(op)});
    }
  }
  list[index].precompiledInts = std::move(p);
}

// The database command: names settled once where they cannot change, then the fast form of
// a read or write of an integer item.
void CompileDatabaseCommand(EventCommand& c, const Game_VariableStore& store, int commonEventId) {
  c.precompiledInts.clear();
  c.precompiledCells.clear();
  if (c.arguments.size() < 6) return;
  auto& arg = c.arguments;
  uint32_t option = static_cast<uint32_t>(arg[4]);
  const int32_t selector = static_cast<int32_t>((option >> 8) & 0xF);
  Database* db = DatabaseBySelector(selector);
  if (db == nullptr) return;
  // The plain command reads names only with all four strings; so does this. Each name found
  // is written into the command at once, so a later name that is missing leaves a command
  // that the plain handler runs (and reports) as before.
  if ((option & kFastNameFlags) != 0 && c.strings.size() >= 4) {
    const DatabaseNameIndex& names = g_DatabaseNameIndexes[selector];
    const bool nameRead = arg[2] == kNameRead || arg[3] == kNameRead;
    const auto settle = [&](size_t at, int32_t number, uint32_t flag, bool keepFlag) {
      arg[at] = number;
      if (!keepFlag) option &= ~flag;
      arg[4] = static_cast<int32_t>(option);
    };
    if ((option & kFastTypeByName) != 0) {
      const auto found = names.typeNames.find(c.strings[1]);
      if (found != names.typeNames.end()) settle(1, found->second, kFastTypeByName, nameRead);
    }
    if (arg[1] >= 0 && arg[1] <= kLargestLiteral) {
      const size_t t = static_cast<size_t>(arg[1]);
      // Entry names of the changeable database move with inserts and removals: looked up at
      // run time only.
      if (selector != 0 && (option & kFastDataByName) != 0) {
        if (t >= names.entryNames.size()) return;
        const auto found = names.entryNames[t].find(c.strings[2]);
        if (found == names.entryNames[t].end()) return;
        settle(2, found->second, kFastDataByName, arg[3] == kNameRead);
      }
      if ((option & kFastItemByName) != 0 && t < names.itemNames.size()) {
        const auto found = names.itemNames[t].find(c.strings[3]);
        if (found == names.itemNames[t].end()) return;
        settle(3, found->second, kFastItemByName, arg[2] == kNameRead);
      }
    }
  }
  const int32_t type = arg[1], data = arg[2], item = arg[3], variable = arg[5];
  if ((option & 0xF) != 0 || (option & kFastNameFlags) != 0) return;
  if (!IsIntCallId(variable) || variable >= 1000000000) return;
  if (type < 0 || type > kLargestLiteral || item < 0 || item > kLargestLiteral || data < 0) return;
  if (type >= GetDatabaseTypeCount(*db)) return;
  const auto& codes = db->typeValues[static_cast<size_t>(type)].itemCodes;
  if (static_cast<size_t>(item) >= codes.size()) return;
  const int32_t itemCode = codes[static_cast<size_t>(item)];
  if (itemCode < 1000 || itemCode > 1999) return;
  // Other directions do nothing, compiled or not.
  const int32_t direction = static_cast<int32_t>((option >> 12) & 0xF);
  if (direction != 0 && direction != 1) return;
  const BoundCell dataCell = data <= kLargestLiteral ? LiteralCell(data) : BindIntCell(store, data, commonEventId);
  // A read into a literal would store nowhere; the plain command shows that it does nothing.
  if (direction == 1 && variable <= kLargestLiteral) return;
  const BoundCell variableCell =
      variable <= kLargestLiteral ? LiteralCell(variable) : BindIntCell(store, variable, commonEventId);
  if (dataCell.kind == BoundCellKind::None || variableCell.kind == BoundCellKind::None) return;
  const auto& defs = db->typeDefinitions;
  const int32_t fallback = static_cast<size_t>(type) < defs.size() &&
                                   static_cast<size_t>(item) < defs[static_cast<size_t>(type)].defaults.size()
                               ? defs[static_cast<size_t>(type)].defaults[static_cast<size_t>(item)]
                               : 0;
  const bool sized = data < GetDatabaseEntryCount(*db, type) && selector != 0;
  c.precompiledInts = {1, itemCode - 1000, static_cast<int32_t>((option >> 4) & 0xF), direction, sized ? 1 : 0};
  c.precompiledCells = {BoundCell{BoundCellKind::Database, selector, 0, 0, 0}, dataCell, variableCell,
                        LiteralCell(fallback)};
  SetCode(c, kFastDatabase + direction);
}

// A number branch: its cells bound and its cases settled, when the branch has the usual
// shape (cases 1, 2, ... in order, at most one else with the value 0, then the branch end).
void CompileNumberBranch(std::vector<EventCommand>& list, size_t index, const Game_VariableStore& store,
                         int commonEventId) {
  EventCommand& branch = list[index];
  branch.precompiledInts.clear();
  branch.precompiledCells.clear();
  const int count = ArgOf(branch, 1) & 15;
  if (count > kMostConditions) return;
  std::vector<int32_t> p(12, 0);
  std::vector<BoundCell> q;
  p[1] = count;
  for (int i = 0; i < count; ++i) {
    const int32_t left = ArgOf(branch, static_cast<size_t>(3 * i + 2));
    const int32_t right = ArgOf(branch, static_cast<size_t>(3 * i + 3));
    const int32_t flags = ArgOf(branch, static_cast<size_t>(3 * i + 4));
    if (left > kLargestBranchLeft) return;
    const BoundCell leftCell = BindIntCell(store, left, commonEventId);
    const BoundCell rightCell = (flags & 0x10) != 0 || right <= kLargestLiteral
                                    ? LiteralCell(right)
                                    : BindIntCell(store, right, commonEventId);
    if (leftCell.kind == BoundCellKind::None || rightCell.kind == BoundCellKind::None) return;
    q.push_back(leftCell);
    q.push_back(rightCell);
    p[static_cast<size_t>(2 + i)] = flags & 15;
  }
  const int indent = branch.indent;
  std::vector<size_t> cases;
  size_t elseAt = 0, end = 0;
  bool hasElse = false;
  for (size_t i = index + 1; i < list.size() && end == 0; ++i) {
    const EventCommand& c = list[i];
    if (c.indent < indent) return;  // the branch never closes
    if (c.indent > indent) continue;
    switch (c.Code()) {
      case kBranchEnd: end = i; break;
      case kCase:
        if (hasElse || ArgOf(c, 1) != static_cast<int32_t>(cases.size()) + 1) return;
        cases.push_back(i);
        break;
      case kCancelCase:
      case kElse:
      case kCancelElse:
        if (hasElse || ArgOf(c, 1) != 0) return;
        hasElse = true;
        elseAt = i;
        break;
      default: return;
    }
  }
  if (end == 0 || cases.size() + (hasElse ? 1 : 0) > kMostBranchCases) return;
  const int32_t endIndex = static_cast<int32_t>(end);
  // A condition without a case of its own runs no body: straight past the branch end.
  for (size_t k = 0; k < static_cast<size_t>(kMostConditions); ++k) {
    p[6 + k] = k < cases.size() ? static_cast<int32_t>(cases[k]) : endIndex;
  }
  p[10] = hasElse ? static_cast<int32_t>(elseAt) : endIndex;
  p[0] = 1;
  for (const size_t k : cases) list[k].precompiledInts = {2, endIndex};
  if (hasElse && list[elseAt].Code() == kCancelCase) list[elseAt].precompiledInts = {2, endIndex};
  branch.precompiledInts = std::move(p);
  branch.precompiledCells = std::move(q);
  if (count == 1 && branch.precompiledInts[2] <= 6) SetCode(branch, kSingleBranch + branch.precompiledInts[2]);
}

void CompileVariableOperation(EventCommand& c, const Game_VariableStore& store, int commonEventId) {
  c.precompiledInts.clear();
  c.precompiledCells.clear();
  const int32_t target = ArgOf(c, 1), first = ArgOf(c, 2), second = ArgOf(c, 3);
  const uint32_t option = static_cast<uint32_t>(ArgOf(c, 4));
  if (target == kChangeableTargetForm || (option & 0xFF) != 0 || (option & 0x10000) != 0) return;
  if (!IsIntCallId(first) || first > kLargestOperand || !IsIntCallId(second) || second > kLargestOperand) return;
  const auto operand = [&](int32_t id) {
    return id <= kLargestLiteral ? LiteralCell(id) : BindIntCell(store, id, commonEventId);
  };
  const BoundCell cells[3] = {BindIntCell(store, target, commonEventId), operand(first), operand(second)};
  for (const BoundCell& cell : cells) {
    if (cell.kind == BoundCellKind::None) return;
  }
  const int32_t assign = static_cast<int32_t>((option >> 8) & 0xF);
  const int32_t calc = static_cast<int32_t>((option >> 12) & 0xF);
  const int32_t form = (calc == 0 || calc == 1) && second == 0 ? 2 : 1;
  c.precompiledInts = {form, assign, calc, 0, 0, 0, 0, 0};
  c.precompiledCells.assign(cells, cells + 3);
  const bool literals = first <= kLargestLiteral && second <= kLargestLiteral;
  const bool constantDivisor = assign == 4 && literals &&
                               ((calc == 0 && static_cast<int64_t>(first) + second != 0) || (calc == 1 && first != second));
  if ((assign < 4 && calc < 3) || constantDivisor) SetCode(c, kFastVariableOperation + 10 * assign + calc);
}

// Pass 4, one command at a time.
void CompileCommands(std::vector<EventCommand>& list, int commonEventId, const Game_VariableStore& store,
                     bool testPlay) {
  bool plainLabels = true;
  for (const EventCommand& c : list) {
    if (c.Code() == 212 && !IsPlainLabel(StringOf(c, 0))) plainLabels = false;
  }
  for (size_t i = 0; i < list.size(); ++i) {
    EventCommand& c = list[i];
    switch (c.Code()) {
      case kDebugText:
        // Outside test play a debug text does nothing; a message box still shows.
        // It keeps its own code in P, so that stripping gives the debug text back.
        if (!testPlay && !NameStartsWith(StringOf(c, 0), "MessageBox:")) {
          SetCode(c, kComment);
          c.precompiledInts = {kDebugText};
        }
        break;
      case kJump: CompileJump(list, i, plainLabels); break;
      case kDatabase: CompileDatabaseCommand(c, store, commonEventId); break;
      case kCase:
        if (c.precompiledInts.empty()) c.precompiledInts = {1, NextAtIndent(list, i)};
        break;
      case kCancelCase:
        if (c.precompiledInts.empty()) {
          c.precompiledInts = {1, NextAtIndent(list, i)};
          SetCode(c, kFastCancelCase);
        }
        break;
      case kNumberBranch: CompileNumberBranch(list, i, store, commonEventId); break;
      case kVariableOperation: CompileVariableOperation(c, store, commonEventId); break;
      default: break;
    }
  }
}

bool UsesValueWatch(const std::vector<CommonEvent>& events) {
  for (const CommonEvent& e : events) {
    for (const EventCommand& c : e.commands) {
      if (c.Code() == kDebugText && NameStartsWith(StringOf(c, 0), "ValWatch:")) return true;
    }
  }
  return false;
}

// The plain code of a compiled one; the code itself when it is not compiled.
int32_t PlainCode(const EventCommand& c) {
  const int32_t code = c.Code();
  if (code == kComment && c.precompiledInts.size() == 1) return c.precompiledInts[0];
  if (code < kFirstFastOpcode) return code;
  if (code == kCommentRun) return c.precompiledInts.size() >= 2 ? c.precompiledInts[1] : kComment;
  if (code >= kSingleBranch && code <= kSingleBranch + 6) return kNumberBranch;
  if (code == kFastBreak) return kBreak;
  if (code == kFastContinue) return kContinue;
  if (code == kEmptyCountedLoop) return kCountedLoop;
  if (code == kFastLoopEnd || code == kFastCountedLoopEnd) return kLoopEnd;
  if (code == kFastCancelCase) return kCancelCase;
  if (code >= kFastVariableOperation && code <= kFastVariableOperation + 43 && code % 10 <= 3) {
    return kVariableOperation;
  }
  if (code == kFastDatabase || code == kFastDatabase + 1) return kDatabase;
  return code;
}

}  // namespace

BoundCell BindIntCell(const Game_VariableStore& store, int32_t id, int commonEventId) {
  const BoundCell none;
  if (id > 16000000) {
    int32_t selector = 0, base = 0;
    if (id >= 1000000000 && id <= 1099999999) {
      selector = 2, base = 1000000000;
    } else if (id >= 1100000000 && id <= 1199999999) {
      selector = 0, base = 1100000000;
    } else if (id >= 1300000000 && id <= 1399999999) {
      selector = 1, base = 1300000000;
    } else {
      return none;
    }
    Database& db = *DatabaseBySelector(selector);
    const int32_t type = (id - base) / 1000000, entry = (id % 1000000) / 100, item = id % 100;
    if (GetDatabaseIntCellPtr(db, type, entry, item) == nullptr) return none;
    const int32_t slot = db.typeValues[static_cast<size_t>(type)].itemCodes[static_cast<size_t>(item)] - 1000;
    return BoundCell{BoundCellKind::DatabaseCell, selector, type, entry, slot};
  }
  if (id >= 2000000 && id <= 2999999) {
    const int32_t table = (id - 2000000) / 100000, index = id % 100000;
    if (static_cast<size_t>(table) >= store.variableTables.size() ||
        static_cast<size_t>(index) >= store.variableTables[static_cast<size_t>(table)].size()) {
      return none;
    }
    return BoundCell{BoundCellKind::Variable, table, index, 0, 0};
  }
  if (commonEventId < 0) return none;
  int32_t common = 0;
  if (id >= 1600000 && id <= 1600099) {
    common = commonEventId;
  } else if (id >= 15000000 && id <= 15999999) {
    common = (id % 1000000) / 100;
  } else {
    return none;
  }
  const int32_t slot = id % 100;
  if ((slot >= 5 && slot <= 9) || static_cast<size_t>(common) >= store.commonSelfNumbers.size() ||
      static_cast<size_t>(slot) >= store.commonSelfNumbers[static_cast<size_t>(common)].size()) {
    return none;
  }
  return BoundCell{BoundCellKind::CommonSelf, common, slot, 0, 0};
}

void StripCompiledCommands(std::vector<EventCommand>& list) {
  for (EventCommand& c : list) {
    SetCode(c, PlainCode(c));
    c.precompiledInts.clear();
    c.precompiledCells.clear();
  }
}

void CompileCommandList(std::vector<EventCommand>& list, int commonEventId, const Game_VariableStore& store) {
  const bool testPlay = TestPlayFlag != 0;
  CompileCommentRuns(list, testPlay);
  CompileContinues(list);
  CompileLoopEnds(list);
  CompileCommands(list, commonEventId, store, testPlay);
}

void Game_VariableStore::PrecompileCommonEvents() {
  for (CommonEvent& e : g_CommonEvents) StripCompiledCommands(e.commands);
  // A watched variable must be written through the ordinary path to be seen: in test play
  // its use anywhere keeps every common event plain.
  if (TestPlayFlag != 0 && UsesValueWatch(g_CommonEvents)) {
    ZeRad::SetWindowTitle(LocalizeUtf8("* ValWatch機能が使われているためコモンイベント高速化「オフ」で起動します。").c_str());
    ZeRad::PumpMessages();
    ZeRad::WaitMilliseconds(400);
    return;
  }
  for (size_t n = 0; n < g_CommonEvents.size(); ++n) {
    // Large games take a moment: the window keeps answering meanwhile.
    if (n % 40 == 0) ZeRad::PumpMessages();
    CompileCommandList(g_CommonEvents[n].commands, static_cast<int>(n), *this);
  }
}
