// Event calls: a common event (by number, relative number or name, with arguments and a
// return value) or a map event's page run as a child runner; the reservation of an event for
// the idle main runner; jumps to labels; and the import of ".common" files.
#include <algorithm>

#include "engine/core/common_event.h"
#include "engine/core/game_runtime.h"
#include "engine/core/globals.h"
#include "engine/core/map_data.h"
#include "engine/core/path_utils.h"
#include "engine/interpreter/command_runner.h"
#include "engine/interpreter/label_jump.h"
#include "engine/core/message_format.h"
#include "engine/interpreter/variable_store.h"
#include "engine/map/game_map_state.h"
#include "engine/core/error_box.h"
#include "engine/interpreter/escape_code_expander.h"

namespace {

constexpr int32_t kCommonEventBase = 500000;
constexpr int32_t kRelativeCommonBase = 600000;
constexpr int32_t kRelativeSelf = 600100;
constexpr int32_t kReturnValueBit = 1 << 24;
constexpr int32_t kExpandNameBit = 1 << 8;

int32_t CommonEventCount() { return static_cast<int32_t>(g_CommonEvents.size()); }

int32_t CommonSlot(int32_t common, int32_t slot) {
  return static_cast<int32_t>(15000000LL + 100LL * common + slot);
}

// A target of 600,000 and above names a common event relative to the running one (600,100
// itself), clamped to the list.
int32_t ResolveRelativeCommon(int32_t v, int32_t runningCommon) {
  if (v < kRelativeCommonBase) return v;
  const int64_t c = static_cast<int64_t>(runningCommon) + (static_cast<int64_t>(v) - kRelativeSelf);
  const int64_t last = std::max<int64_t>(CommonEventCount() - 1, 0);
  return kCommonEventBase + static_cast<int32_t>(std::clamp<int64_t>(c, 0, last));
}

void ReportDepthRefused(const std::string& callee) {
  ErrorBox(true,
           LocalizeUtf8("【エラー】コモンイベント呼び出しが500階層を超えたため、以下のイベントは呼び出されませんでした。"),
           callee, GetErrorLocationText());
}

std::string CommonCallee(int32_t c) {
  const std::string name =
      c >= 0 && c < CommonEventCount() ? g_CommonEvents[static_cast<size_t>(c)].name : std::string();
  return LocalizeFormat("コモンイベント %d [%s]", c % 100000, name.c_str());
}


}  // namespace

bool Game_CommandRunner::RunCallEventCommand() {
  int32_t v = GetIntForRunner(Arg(1));
  if (v >= kCommonEventBase) {
    v = ResolveRelativeCommon(v, commonEventId);
    const int32_t c = v % kCommonEventBase;
    if (c >= CommonEventCount()) {
      if (TestPlayFlag == 1) {
        ErrorBox(true, LocalizeUtf8("【テストプレイ専用エラー】"),
                 LocalizeFormat("存在しないコモンEv%dを呼び出そうとしました", GetIntForRunner(Arg(1)) % kCommonEventBase),
                 "");
      }
      return true;
    }
    if (depth > kMaxCallDepth) {
      ReportDepthRefused(CommonCallee(c));
      return true;
    }
    StartCommonEventCall(c, Arg(2));
    return true;
  }
  if (v == -1) v = eventId;
  const int index = FindMapEventIndex(g_MapState.map, v);
  const int32_t page = GetIntForRunner(Arg(2));
  if (index < 0 || page >= static_cast<int32_t>(g_MapState.map.events[static_cast<size_t>(index)].pages.size())) {
    if (TestPlayFlag == 1) {
      ErrorBox(true, LocalizeUtf8("【テストプレイ専用エラー】"),
               LocalizeFormat("存在しないマップEv%d,ページ%dを呼び出そうとしました", GetIntForRunner(Arg(1)),
                              GetIntForRunner(Arg(2)) + 1),
               "");
    }
    return true;
  }
  // Page calls count towards the same depth limit as common-event calls, so a page that calls
  // itself cannot recurse without end.
  if (depth > kMaxCallDepth) {
    ReportDepthRefused(LocalizeFormat("マップEv %d ", v));
    return true;
  }
  Game_CommandRunner child;
  if (page < 0) {
    const Game_Event* event = g_MapState.FindEvent(v);
    if (event != nullptr) child.ownList = event->commands;
    if (child.ownList.empty()) {
      child.ownList.emplace_back();
      child.ownList.back().arguments[0] = kEndCommandCode;
    }
  } else {
    child.ownList = g_MapState.map.events[static_cast<size_t>(index)].pages[static_cast<size_t>(page)].commands;
  }
  child.StartCommandRunner(CommandListSource::Own, v, -1);
  child.parallelFlag = parallelFlag;
  child.depth = depth + 1;
  StartChild(std::move(child));
  return true;
}

void Game_CommandRunner::StartCommonEventCall(int32_t c, int32_t option) {
  const int numbers = option & 15;
  const int texts = (option >> 4) & 15;
  for (int i = 0; i < numbers; ++i) {
    g_VariableStore.SetIntByCallId(CommonSlot(c, i), GetIntForRunner(Arg(static_cast<size_t>(3 + i))));
  }
  size_t k = static_cast<size_t>(numbers);
  for (int j = 0; j < texts; ++j, ++k) {
    const std::string text = (option & (1 << (12 + j))) != 0
                                 ? Expand(StringArg(static_cast<size_t>(j + 1)))
                                 : GetStringForRunner(Arg(3 + k));
    g_VariableStore.SetStringByCallId(CommonSlot(c, 5 + j), nullptr, text);
  }
  Game_CommandRunner child;
  child.StartCommandRunner(CommandListSource::CommonEvent, eventId, c);
  child.depth = depth + 1;
  child.mainFlag = mainFlag;
  child.parallelFlag = parallelFlag;
  StartChild(std::move(child));

  returnTarget = 0;
  const int32_t slot = g_CommonEvents[static_cast<size_t>(c)].returnSlot;
  // The return target is argument 3 + N + S, only when the command carries it.
  if ((option & kReturnValueBit) == 0 || slot == -1 || 3 + k >= Command().arguments.size()) return;
  int32_t target = Arg(3 + k);
  if (!RewriteTargetId(target)) return;
  returnSource = CommonSlot(c, slot);
  returnTarget = target;
}

bool Game_CommandRunner::RunReserveEventCommand() {
  const int32_t v = GetIntForRunner(Arg(1));
  if (v >= kCommonEventBase) {
    const int32_t c = ResolveRelativeCommon(v, commonEventId) % kCommonEventBase;
    // Only a common event that exists can be reserved.
    if (c < CommonEventCount()) g_GameRuntime.reservedCommonEvent = c;
    return true;
  }
  const int index = FindMapEventIndex(g_MapState.map, v);
  if (index < 0) return true;
  const int32_t pages = static_cast<int32_t>(g_MapState.map.events[static_cast<size_t>(index)].pages.size());
  if (GetIntForRunner(Arg(2)) >= pages) return true;
  if (Game_Event* event = g_MapState.FindEvent(v)) event->StartEventIfCommands();
  return true;
}

void Game_CommandRunner::RunJumpCommand() {
  const std::vector<int32_t>& p = Command().precompiledInts;
  if (p.size() >= 3 && p[0] == 1) {
    // Settled by the pre-compiler: pairs of (indent, passes) for the loops entered, (-1, -1)
    // for those left.
    for (int32_t i = 0; i < p[2] && static_cast<size_t>(4 + 2 * i) < p.size(); ++i) {
      const int32_t indent = p[static_cast<size_t>(3 + 2 * i)];
      if (indent == kLeaveLoop) {
        PopLoop();
      } else {
        loopStack.push_back(indent);
        loopCountStack.push_back(p[static_cast<size_t>(4 + 2 * i)]);
      }
    }
    line = p[1];
    return;
  }
  const std::vector<EventCommand>* list = CommandList();
  if (list == nullptr) return;
  const std::string label = Expand(StringArg(0));
  const LabelJump jump = FindLabelJump(*list, line, [&](const EventCommand& c) {
    return Expand(c.strings.empty() ? std::string() : c.strings[0]) == label;
  });
  if (jump.target < 0) return;
  for (const int32_t op : jump.operations) {
    if (op == kLeaveLoop) {
      PopLoop();
    } else {
      loopStack.push_back(EnteredLoopIndent(op));
      loopCountStack.push_back(EnteredLoopPasses(op));
    }
  }
  line = jump.target;
}

bool Game_CommandRunner::RunCommonImportCommand() {
  std::string name = StringArg(0);
  const int32_t option = Arg(2);
  if ((option & kExpandNameBit) != 0) {
    // Only value codes: the name is a file or event name, not text to draw.
    name = EscapeCodeExpander(eventId, commonEventId, g_MapState.mapId, true, false, nullptr, nullptr,
                              false, name);
  }
  int32_t c = -1;
  if (name.find(".common") != std::string::npos) {
    if (mainFlag == 0) {
      ErrorBox(true, LocalizeUtf8("【エラー】並列イベント中では.commonファイルの読み込みはできません。"),
               GetErrorLocationText(), "");
      return true;
    }
    if (TestPlayFlag == 1) {
      ErrorBox(true, LocalizeUtf8("【テストプレイ専用メッセージ】.commonファイル読み込み機能は2.00でサポート対象外になりました。"),
               LocalizeUtf8("正常動作は保証できませんのでご了承ください"), GetErrorLocationText());
    }
    const auto cached = CommonEventCallLookup.find(name);
    if (cached != CommonEventCallLookup.end()) {
      c = cached->second;
    } else {
      // The file comes from the game data: only a path inside the game folder is read.
      if (!IsSafeGamePath(name, 1)) {
        ErrorBox(true, LocalizeFormat("【ERROR】 ファイル[ %s ]が正常に読み込めませんでした。", name.c_str()),
                 GetErrorLocationText(), "");
        return true;
      }
      c = CommonEventCount();
      const int read = ImportCommonEventFile(g_CommonEvents, name, c);
      if (read < 0) return true;
      Game_VariableStore& store = g_VariableStore;
      const size_t total = static_cast<size_t>(c) + static_cast<size_t>(read);
      if (store.commonSelfNumbers.size() < total) {
        store.commonSelfNumbers.resize(total, std::vector<int32_t>(kCommonSelfNumberSlots, 0));
      }
      if (store.commonSelfStrings.size() < total) {
        store.commonSelfStrings.resize(total, std::vector<std::string>(kCommonSelfStringSlots));
      }
      CommonEventCallLookup[name] = c;
      for (size_t i = static_cast<size_t>(c); i < total && i < g_CommonEvents.size(); ++i) {
        CommonEventNameIndex[g_CommonEvents[i].name] = static_cast<int>(i);
      }
      // Runners name their common event by index, so the grown list needs no re-pointing.
      g_VariableStore.PrecompileCommonEvents();
    }
  } else {
    const auto it = CommonEventNameIndex.find(name);
    if (it == CommonEventNameIndex.end()) return true;
    c = it->second;
  }
  if (c < 0 || c >= CommonEventCount()) return true;
  // The same depth limit as the call by number: no unbounded recursion through names.
  if (depth > kMaxCallDepth) {
    ErrorBox(true, LocalizeUtf8("コモン挿入：500階層以上呼び出そうとしています！処理を見直してください。"),
             GetErrorLocationText(), "");
    return true;
  }
  StartCommonEventCall(c, option);
  return true;
}
