// The command runner's life cycle, its per-frame run loop with waits and guards, the dispatch
// loop over the command table, the idle main runner's choice of new work, and the end of a list.
#include "engine/interpreter/command_runner.h"
#include "engine/interpreter/scene_commands.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>

#include "engine/core/common_event.h"
#include "engine/core/database_access.h"
#include "engine/core/event_page.h"
#include "engine/core/game_runtime.h"
#include "engine/core/game_settings.h"
#include "engine/core/globals.h"
#include "engine/core/player_input.h"
#include "engine/interpreter/fast_opcode.h"
#include "engine/interpreter/interpreter_state.h"
#include "engine/core/message_format.h"
#include "engine/interpreter/variable_store.h"
#include "engine/core/game_screen_state.h"
#include "engine/core/error_box.h"
#include "engine/map/game_map_state.h"
#include "engine/map/game_player.h"
#include "engine/text/scene_windows.h"
#include "library/core/clock.h"
#include "library/font/key_input.h"
#include "platform/win32/user32_inject.h"

namespace {

// Every live runner by its serial number. Never destroyed: runners held by global objects
// unregister themselves during the program's exit, after function statics may be gone.
std::unordered_map<uint64_t, Game_CommandRunner*>& Registry() {
  static auto* registry = new std::unordered_map<uint64_t, Game_CommandRunner*>();
  return *registry;
}
uint64_t g_nextSerial = 0;

uint64_t Register(Game_CommandRunner* runner) {
  const uint64_t serial = ++g_nextSerial;
  Registry()[serial] = runner;
  return serial;
}

// Codes -1..kDenseCodes-2 sit in an array; the rare larger codes in a map.
constexpr int32_t kDenseCodes = 1026;

struct CommandTable {
  std::array<CommandEntry, kDenseCodes> dense{};
  // The larger codes (fast opcodes, extended commands), sorted by code for a binary search.
  std::vector<std::pair<int32_t, CommandEntry>> sparse;
};

void FillControlCommands(CommandTable& t);

CommandTable& Table() {
  static CommandTable table = [] {
    CommandTable t;
    FillControlCommands(t);
    return t;
  }();
  return table;
}

void Put(CommandTable& t, int32_t code, CommandHandler handler, CommandDispatch dispatch) {
  if (code >= -1 && code < kDenseCodes - 1) {
    t.dense[static_cast<size_t>(code + 1)] = {handler, dispatch};
  } else {
    const auto at = std::lower_bound(t.sparse.begin(), t.sparse.end(), code,
                                     [](const auto& entry, int32_t c) { return entry.first < c; });
    if (at != t.sparse.end() && at->first == code) {
      at->second = {handler, dispatch};
    } else {
      t.sparse.insert(at, {code, {handler, dispatch}});
    }
  }
}

template <void (Game_CommandRunner::*Method)()>
bool InlineHandler(Game_CommandRunner& r) {
  (r.*Method)();
  return true;
}
template <bool (Game_CommandRunner::*Method)()>
bool ReturningHandler(Game_CommandRunner& r) {
  return (r.*Method)();
}

bool SetCloseChoiceFlag(Game_CommandRunner&) {
  g_GameRuntime.closeChoiceFlag = 1;
  return true;
}
bool SetCloseMessageFlag(Game_CommandRunner&) {
  g_GameRuntime.closeMessageFlag = 1;
  return true;
}
bool Quit(Game_CommandRunner& r) {
  r.RunQuitCommand();
  return true;
}

void FillControlCommands(CommandTable& t) {
  using D = CommandDispatch;
  using R = Game_CommandRunner;
  Put(t, -1, nullptr, D::EndList);
  Put(t, 101, ReturningHandler<&R::RunMessageCommand>, D::Returns);
  Put(t, 102, ReturningHandler<&R::RunChoiceCommand>, D::Returns);
  Put(t, 104, SetCloseChoiceFlag, D::Returns);
  Put(t, 105, SetCloseMessageFlag, D::Returns);
  Put(t, 106, InlineHandler<&R::RunDebugTextCommand>, D::Inline);
  Put(t, 107, InlineHandler<&R::ClearDebugText>, D::Inline);
  Put(t, 111, InlineHandler<&R::RunNumberBranchCommand>, D::Inline);
  Put(t, 112, InlineHandler<&R::RunStringBranchCommand>, D::Inline);
  Put(t, 121, ReturningHandler<&R::RunVariableOperationCommand>, D::Inline);
  Put(t, 122, ReturningHandler<&R::RunStringOperationCommand>, D::Returns);
  Put(t, 123, ReturningHandler<&R::StartKeyInputCommand>, D::Returns);
  Put(t, 124, ReturningHandler<&R::RunSetVariablePlusCommand>, D::Inline);
  Put(t, 125, ReturningHandler<&R::RunKeyPressCommand>, D::Inline);
  Put(t, 126, ReturningHandler<&R::RunKeyEnableCommand>, D::Inline);
  Put(t, 250, ReturningHandler<&R::RunDatabaseCommand>, D::Inline);
  Put(t, 251, ReturningHandler<&R::RunDatabaseCsvCommand>, D::Inline);
  Put(t, 252, ReturningHandler<&R::RunDatabaseInsertDeleteCommand>, D::Inline);
  Put(t, 170, InlineHandler<&R::RunLoopCommand>, D::Inline);
  Put(t, 171, InlineHandler<&R::RunBreakCommand>, D::Inline);
  Put(t, 172, ReturningHandler<&R::RunEndEventCommand>, D::Returns);
  Put(t, 173, ReturningHandler<&R::RunEraseEventCommand>, D::Returns);
  Put(t, 174, ReturningHandler<&R::RunTitleCommand>, D::Returns);
  Put(t, 175, Quit, D::ThenReturn);
  Put(t, 176, InlineHandler<&R::RunContinueCommand>, D::Inline);
  Put(t, 177, ReturningHandler<&R::RunMapDrawOffCommand>, D::Returns);
  Put(t, 178, ReturningHandler<&R::RunMapDrawOnCommand>, D::Returns);
  Put(t, 179, InlineHandler<&R::RunCountedLoopCommand>, D::Inline);
  Put(t, 180, ReturningHandler<&R::RunWaitCommand>, D::Returns);
  Put(t, 201, ReturningHandler<&R::RunMoveRouteCommand>, D::Returns);
  Put(t, 202, ReturningHandler<&R::RunWaitRoutesCommand>, D::Returns);
  Put(t, 210, ReturningHandler<&R::RunCallEventCommand>, D::Returns);
  Put(t, 211, ReturningHandler<&R::RunReserveEventCommand>, D::Returns);
  Put(t, 213, InlineHandler<&R::RunJumpCommand>, D::Inline);
  Put(t, 300, ReturningHandler<&R::RunCommonImportCommand>, D::Returns);
  for (const int32_t code : {401, 420}) Put(t, code, InlineHandler<&R::RunCaseCommand>, D::Inline);
  for (const int32_t code : {402, 421}) Put(t, code, InlineHandler<&R::RunElseCommand>, D::Inline);
  Put(t, 498, InlineHandler<&R::RunLoopEndCommand>, D::Inline);
  Put(t, 499, InlineHandler<&R::RunBranchEndCommand>, D::Inline);
  for (const auto& [code, entry] : SceneCommandEntries()) Put(t, code, entry.handler, entry.dispatch);
}

const CommandEntry kNoEffect{};

// The whole text of a string-input box, however long the box allows it to be.
std::string ReadKeyInputText(int handle) {
  const ZeRad::KEYINPUT_HANDLE_DATA* record = ZeRad::KeyInput_GetRecord(handle);
  if (record == nullptr) return std::string();
  std::string text(static_cast<size_t>(record->length) * 4 + 1, '\0');
  if (ZeRad::GetKeyInputText(text.data(), static_cast<int>(text.size()), handle) != 0) return std::string();
  text.resize(std::strlen(text.c_str()));
  return text;
}

// Whether the player, a follower or a map event runs a forced move route.
bool AnyForcedRoute() {
  if (g_Player.routeRunning != 0) return true;
  for (const Game_Character& c : g_Player.followers) {
    if (c.routeRunning != 0) return true;
  }
  for (const Game_Event& e : g_MapState.events) {
    if (e.routeRunning != 0) return true;
  }
  return false;
}

void ClearForcedRoutes() {
  g_Player.routeRunning = 0;
  for (Game_Character& c : g_Player.followers) c.routeRunning = 0;
  for (Game_Event& e : g_MapState.events) e.routeRunning = 0;
}

}  // namespace

const CommandEntry& LookupCommand(int32_t code) {
  const CommandTable& t = Table();
  if (code >= -1 && code < kDenseCodes - 1) return t.dense[static_cast<size_t>(code + 1)];
  const auto at = std::lower_bound(t.sparse.begin(), t.sparse.end(), code,
                                   [](const auto& entry, int32_t c) { return entry.first < c; });
  return at != t.sparse.end() && at->first == code ? at->second : kNoEffect;
}

void SetCommandHandler(int32_t code, CommandHandler handler, CommandDispatch dispatch) {
  Put(Table(), code, handler, dispatch);
}

Game_CommandRunner* FindRunnerBySerial(uint64_t serial) {
  if (serial == 0) return nullptr;
  const auto it = Registry().find(serial);
  return it != Registry().end() ? it->second : nullptr;
}

Game_CommandRunner* RunningRunner() { return FindRunnerBySerial(g_GameRuntime.runningRunner); }

void ReleaseRunnerWindowWait(uint64_t serial) {
  if (Game_CommandRunner* runner = FindRunnerBySerial(serial)) runner->windowWait = 0;
}

void ReturnRunnerChoice(uint64_t serial, int indent, int value) {
  Game_CommandRunner* runner = FindRunnerBySerial(serial);
  if (runner == nullptr) return;
  if (indent >= 0 && static_cast<size_t>(indent) < runner->branchStates.size()) {
    runner->branchStates[static_cast<size_t>(indent)] = value;
  }
  runner->windowWait = 0;
}

namespace {

Game_CommandRunner NewMainRunner() {
  Game_CommandRunner runner;
  runner.SetupCommandRunner(true);
  return runner;
}

}  // namespace

// Set up by the start-up call and at every new game (ResetMainRunner): its setup reads the
// common events, which must not be read while the program's globals are still being built.
Game_CommandRunner g_MainRunner;

// The runner replaced ends as a destroyed one does: a box it holds open closes (overwritten, its
// handle was dropped unclosed and stayed the library's active input).
void ResetMainRunner() {
  if (g_MainRunner.textInputHandle != 0) g_MainRunner.CloseTextInput();
  g_MainRunner = NewMainRunner();
}

void CloseEveryTextInput() {
  // Gathered first: the closes may not run while the registry is walked.
  std::vector<Game_CommandRunner*> open;
  for (const auto& [serial, runner] : Registry()) {
    if (runner->textInputHandle != 0) open.push_back(runner);
  }
  for (Game_CommandRunner* runner : open) runner->CloseTextInput();
}

// The page conditions' comparison, with the bit test asking for every bit of the right side.
bool CompareNumbers(int op, int32_t left, int32_t right) { return CompareConditionValues(op, left, right, right); }

// ---- life cycle ----

Game_CommandRunner::Game_CommandRunner() { serial = Register(this); }

// A copy (a save's copy of the game's runners) does not own the string input box of the runner
// it copies: the box stays with the running one. Sharing the handle, the copy's end closed the
// live box and gave its earlier text to whatever game was live then (the loaded one, after a
// load).
Game_CommandRunner::Game_CommandRunner(const Game_CommandRunner& other)
    : parentSerial(other.parentSerial), mainFlag(other.mainFlag), depth(other.depth),
      line(other.line), windowWait(other.windowWait), routeWait(other.routeWait),
      keyWait(other.keyWait), mapId(other.mapId), eventId(other.eventId),
      commonEventId(other.commonEventId), waitFrames(other.waitFrames), children(other.children),
      branchStates(other.branchStates), listSource(other.listSource), ownList(other.ownList),
      autoStartList(other.autoStartList), loopStack(other.loopStack),
      loopCountStack(other.loopCountStack), previousKeyCode(other.previousKeyCode),
      previousPadButtons(other.previousPadButtons), textInputHandle(0),
      textInputTarget(other.textInputTarget), textInputPreviousText(other.textInputPreviousText),
      textInputCancelRefused(other.textInputCancelRefused), codeToTest(other.codeToTest),
      downloadWait(other.downloadWait), routeWaitCharacter(other.routeWaitCharacter),
      stopRequest(other.stopRequest), parallelFlag(other.parallelFlag),
      returnTarget(other.returnTarget), returnSource(other.returnSource),
      scrollWait(other.scrollWait) {
  serial = Register(this);
  for (Game_CommandRunner& child : children) child.parentSerial = serial;
}

Game_CommandRunner::Game_CommandRunner(Game_CommandRunner&& other) noexcept : Game_CommandRunner() {
  *this = std::move(other);
}

Game_CommandRunner& Game_CommandRunner::operator=(const Game_CommandRunner& other) {
  if (this == &other) return *this;
  Game_CommandRunner copy(other);
  *this = std::move(copy);
  // A copy assignment keeps this runner's own identity: take the serial back from the copy.
  std::swap(serial, copy.serial);
  Registry()[serial] = this;
  Registry()[copy.serial] = &copy;
  for (Game_CommandRunner& child : children) child.parentSerial = serial;
  return *this;
}

// A moved runner keeps its identity (its serial), so every link that names it still holds; the
// source takes this runner's old serial and is destroyed or reused under it.
Game_CommandRunner& Game_CommandRunner::operator=(Game_CommandRunner&& other) noexcept {
  if (this == &other) return *this;
  std::swap(serial, other.serial);
  Registry()[serial] = this;
  Registry()[other.serial] = &other;
  parentSerial = other.parentSerial;
  mainFlag = other.mainFlag;
  depth = other.depth;
  line = other.line;
  windowWait = other.windowWait;
  routeWait = other.routeWait;
  keyWait = other.keyWait;
  mapId = other.mapId;
  eventId = other.eventId;
  commonEventId = other.commonEventId;
  waitFrames = other.waitFrames;
  children = std::move(other.children);
  for (Game_CommandRunner& child : children) child.parentSerial = serial;
  branchStates = other.branchStates;
  listSource = other.listSource;
  ownList = std::move(other.ownList);
  autoStartList = std::move(other.autoStartList);
  loopStack = std::move(other.loopStack);
  loopCountStack = std::move(other.loopCountStack);
  previousKeyCode = other.previousKeyCode;
  previousPadButtons = other.previousPadButtons;
  textInputHandle = other.textInputHandle;
  other.textInputHandle = 0;
  textInputTarget = other.textInputTarget;
  textInputPreviousText = std::move(other.textInputPreviousText);
  textInputCancelRefused = other.textInputCancelRefused;
  codeToTest = other.codeToTest;
  downloadWait = other.downloadWait;
  routeWaitCharacter = other.routeWaitCharacter;
  stopRequest = other.stopRequest;
  parallelFlag = other.parallelFlag;
  returnTarget = other.returnTarget;
  returnSource = other.returnSource;
  scrollWait = other.scrollWait;
  currentCommand = nullptr;
  return *this;
}

Game_CommandRunner::~Game_CommandRunner() {
  if (textInputHandle != 0) CloseTextInput();
  // A runner that goes with its event before the transition run of the screen it captured
  // (a map change, a page change, an erase, a common event's condition, a load) lets the screen
  // go: the map scene draws nothing while a capture waits for a run that will not come. A list
  // that ended by itself gave the capture up already and leaves it to a later run.
  Game_Runtime& rt = g_GameRuntime;
  if (rt.screenCaptureRunner == serial) {
    rt.windowFlags[2] = 0;
    rt.screenCaptureRunner = 0;
  }
  Registry().erase(serial);
}

Game_CommandRunner* Game_CommandRunner::Parent() const { return FindRunnerBySerial(parentSerial); }

const std::string& Game_CommandRunner::StringArg(size_t i) const {
  static const std::string empty;
  const auto& s = currentCommand->strings;
  return i < s.size() ? s[i] : empty;
}

const std::vector<EventCommand>* Game_CommandRunner::CommandList() const {
  switch (listSource) {
    case CommandListSource::Own: return &ownList;
    case CommandListSource::CommonEvent:
      if (commonEventId >= 0 && static_cast<size_t>(commonEventId) < g_CommonEvents.size()) {
        return &g_CommonEvents[static_cast<size_t>(commonEventId)].commands;
      }
      return nullptr;
    default: return nullptr;
  }
}

void Game_CommandRunner::SetupCommandRunner(bool main) {
  textInputHandle = 0;
  depth = 0;
  mainFlag = main ? 1 : 0;
  if (main) {
    autoStartList.clear();
    for (size_t i = 0; i < g_CommonEvents.size(); ++i) {
      if ((g_CommonEvents[i].condition & 0x0F) == 1) autoStartList.push_back(static_cast<int32_t>(i));
    }
  }
  ClearCommandRunner();
}

void Game_CommandRunner::ClearCommandRunner() {
  mapId = 0;
  eventId = -1;
  commonEventId = -1;
  windowWait = routeWait = keyWait = 0;
  waitFrames = 0;
  listSource = CommandListSource::None;
  children.clear();
  std::fill(branchStates.begin(), branchStates.begin() + 50, 0);
  loopStack.clear();
  previousKeyCode = previousPadButtons = 0;
  returnTarget = returnSource = 0;
}

void Game_CommandRunner::StartCommandRunner(CommandListSource source, int32_t event, int32_t common) {
  ClearCommandRunner();
  mapId = g_MapState.mapId;
  eventId = event;
  commonEventId = common;
  listSource = source;
  line = 0;
  std::fill(branchStates.begin(), branchStates.begin() + 50, 0);
}

void Game_CommandRunner::StartChild(Game_CommandRunner&& child) {
  child.parentSerial = serial;
  children.push_back(std::move(child));
}

// ---- the run loop ----

// Closes the open string-input box, cancelled: the target takes back its text from before. The
// one open box of the game is gone with it, so the next keyboard input may open its own (left
// set, every later keyboard input would wait on its line for good).
void Game_CommandRunner::CloseTextInput() {
  g_GameRuntime.textInputOpen = 0;
  ZeRad::DeleteKeyInputHandle(textInputHandle);
  g_ScreenState.runnerSetting39 = -1;
  SetStringForRunner(textInputTarget, textInputPreviousText);
  textInputHandle = 0;
  textInputCancelRefused = 0;
}

// True while the string-input box is still being edited.
bool Game_CommandRunner::StepTextInput() {
  const bool escape = g_InputState.escapeNew != 0;
  const bool cancelAllowed = CurrentDataVersion() <= 202 || textInputCancelRefused == 0;
  // An Enter pressed by an event command ends the input as the player's own Enter would.
  const bool endedByEvent = g_InputState.simEnter != 0;
  int state = 1;
  if (!(escape && cancelAllowed) && !endedByEvent) {
    state = ZeRad::GetKeyInputState(textInputHandle);
    if (state == 0) return true;
  }
  g_GameRuntime.textInputOpen = 0;
  // Cancelled, or the box is gone (-1): the previous text goes back.
  if (escape || state != 1) {
    CloseTextInput();
    return false;
  }
  g_ScreenState.runnerSetting39 = 0;
  const std::string typed = ReadKeyInputText(textInputHandle);
  ZeRad::DeleteKeyInputHandle(textInputHandle);
  std::string text;
  for (const char c : typed) {
    if (c == '\x01') continue;
    if (c == '\\') {
      text += "\x01\x02\x01";  // the internal code of a literal backslash
    } else {
      text += c;
    }
  }
  // The typed text goes after the prefix recorded when the box opened (empty unless the
  // command appends), so appending from the keyboard keeps the target's earlier text.
  textInputPreviousText += text;
  SetStringForRunner(textInputTarget, textInputPreviousText);
  textInputHandle = 0;
  return false;
}

// True when one of the waits holds this frame.
bool Game_CommandRunner::WaitsThisFrame() {
  if (downloadWait != 0 || windowWait != 0) return true;
  if (g_GameRuntime.transitionActive != 0 &&
      (g_GameRuntime.transitionHoldFlags[0] != 0 || g_GameRuntime.transitionHoldFlags[1] != 0)) {
    return true;
  }
  if (routeWaitCharacter != -1000) {
    const Game_Character* c = FindCharacterForRunner(routeWaitCharacter);
    if (c != nullptr && c->routeRunning != 0) return true;
    routeWaitCharacter = -1000;
  }
  if (routeWait != 0) {
    if (AnyForcedRoute()) return true;
    routeWait = 0;
  }
  if (scrollWait != 0) {
    if (g_MapState.IsMapScrolling()) return true;
    scrollWait = 0;
  }
  if (keyWait != 0) {
    PollKeyInputCommand();
    return true;
  }
  if (waitFrames > 0) {
    waitFrames -= FrameStep;
    return true;
  }
  if (g_GameRuntime.mapTransferPending != 0 && g_GameRuntime.transferMap != g_MapState.mapId) {
    return true;
  }
  return g_GameRuntime.sceneNumber == 0;
}

void Game_CommandRunner::RunCommandRunner() {
  Game_Runtime& rt = g_GameRuntime;
  if (g_StateLoadedFlag != 0) return;
  g_RunningEventId = eventId;
  g_RunningCommonEventId = commonEventId;
  g_RunningLine = line;
  for (;;) {
    // SIGINT or SIGTERM: the runner stops where it is, as at the command limit, and the frame
    // goes on to its end, where the program ends. A loop of slow commands (saves, file reads)
    // took tens of seconds to reach that limit, and the signal waited for it.
    if (Win32Platform_EndSignalled()) return;
    if (++rt.commandCounter > kCommandLimitPerFrame) {
      const int64_t ms = static_cast<int64_t>(ZeRad::GetTimeMicroseconds() - rt.frameStartTime) / 1000;
      std::string timeText;
      if (ms >= 17LL * FrameStep) {
        timeText = LocalizeFormat("1フレームの処理時間が %d msになっています、1フレームの処理はなるべく%dms以下にしてください",
                                  static_cast<int>(ms), 16 * FrameStep);
      }
      ErrorBox(true, LocalizeUtf8("1フレームあたりの処理が500万回を越えました！ 無限ループに入った疑いがあります"),
               timeText, GetErrorLocationText());
      waitFrames = 3;
      rt.commandCounter = 0;
    }
    if (g_MainRunner.stopRequest == 1 && mainFlag != 0) {
      g_MainRunner.stopRequest = 0;
      AbortCommandRunner();
    }
    if (!children.empty()) {
      children.front().RunCommandRunner();
      if (g_StateLoadedFlag != 0 || rt.sceneNumber <= 0) return;
      if (children.empty()) return;  // aborted meanwhile
      if (!children.front().IsCommandRunnerActive()) {
        if (returnTarget != 0) {
          const int32_t slot = returnSource % 100;
          if (slot >= 5 && slot <= 9) {
            SetStringForRunner(returnTarget, GetStringForRunner(returnSource));
          } else {
            SetIntForRunner(returnTarget, GetIntForRunner(returnSource));
          }
          returnTarget = returnSource = 0;
        }
        children.erase(children.begin());
      }
      if (!children.empty()) return;
    }
    if (textInputHandle != 0 && StepTextInput()) return;
    if (WaitsThisFrame()) return;
    if (!IsCommandRunnerActive()) {
      if (mainFlag != 0 && depth == 0) StartReservedEvent();
      if (!IsCommandRunnerActive()) return;
    }
    g_RunningEventId = eventId;
    g_RunningCommonEventId = commonEventId;
    g_RunningLine = line;
    g_MapState.refreshRequest = 1;
    rt.runningRunner = serial;
    if (!ExecuteEventCommand()) return;
    if (rt.sceneNumber <= 0) return;
    if (g_DatabaseErrorFlag >= 1) {
      ErrorBox(true,
               LocalizeFormat("Ev%d Common%d Line%d DBの存在しない部分を読みに行こうとしました", eventId,
                              commonEventId, line),
               "", "");
      g_DatabaseErrorFlag = 0;
    }
    if (g_StateLoadedFlag != 0) return;
    // A list that ended keeps its line at -1.
    if (IsCommandRunnerActive()) ++line;
  }
}

bool Game_CommandRunner::ExecuteEventCommand() {
  Game_Runtime& rt = g_GameRuntime;
  const CommandTable& table = Table();
  const std::vector<EventCommand>* list = CommandList();
  --line;
  for (;;) {
    if (rt.commandCounter >= kCommandLimitPerFrame || rt.stateReplaced != 0) return true;
    ++line;
    g_RunningLine = line;
    // A list always ends in an end command; one that does not (or a jump past it) ends here.
    if (list == nullptr || line < 0 || static_cast<size_t>(line) >= list->size()) {
      EndCommandList();
      return true;
    }
    currentCommand = &(*list)[static_cast<size_t>(line)];
    const int32_t code = currentCommand->Code();
    if (code >= kFirstFastOpcode) {
      RunFastOpcodes(*this, *list);
      if (++rt.commandCounter >= kCommandLimitPerFrame) return true;
      continue;
    }
    const CommandEntry& entry = code >= -1 && code < kDenseCodes - 1 ? table.dense[static_cast<size_t>(code + 1)]
                                                                     : LookupCommand(code);
    switch (entry.dispatch) {
      case CommandDispatch::Inline:
        if (entry.handler != nullptr) entry.handler(*this);
        break;
      case CommandDispatch::Returns:
        return entry.handler == nullptr || entry.handler(*this);
      case CommandDispatch::EndList:
        EndCommandList();
        return true;
      case CommandDispatch::ThenReturn:
        if (entry.handler != nullptr) entry.handler(*this);
        return true;
      case CommandDispatch::None:
        break;
    }
    // The signal is looked for after each command that leaves the dispatch loop's fast path (a
    // run of fast opcodes is short: the command limit ends it within milliseconds), and before
    // each pass of the runner.
    if (++rt.commandCounter >= kCommandLimitPerFrame || Win32Platform_EndSignalled()) return true;
  }
}

void Game_CommandRunner::StartReservedEvent() {
  if (g_MapState.refreshRequest != 0) g_MapState.RefreshAllEventPages();
  Game_Runtime& rt = g_GameRuntime;
  if (rt.reservedCommonEvent >= 0) {
    const int32_t reserved = rt.reservedCommonEvent;
    rt.reservedCommonEvent = -1;
    // A reservation past the common-event list names nothing and is dropped.
    if (static_cast<size_t>(reserved) < g_CommonEvents.size()) {
      ownList = g_CommonEvents[static_cast<size_t>(reserved)].commands;
      StartCommandRunner(CommandListSource::Own, eventId, reserved);
      return;
    }
  }
  for (Game_Event& event : g_MapState.events) {
    if (event.started == 0 || event.IsEraseRunning()) continue;
    if (event.trigger != 1) {
      event.ClearEventStarted();
      event.TurnToPlayer();
    }
    ownList = event.commands;
    StartCommandRunner(CommandListSource::Own, event.id, -1);
    return;
  }
  for (const int32_t index : autoStartList) {
    if (index < 0 || static_cast<size_t>(index) >= g_CommonEvents.size()) continue;
    const CommonEvent& common = g_CommonEvents[static_cast<size_t>(index)];
    if (!CheckCommonEventStartCondition(common, [](int32_t id) { return g_VariableStore.GetIntByCallId(id); })) {
      continue;
    }
    ownList = common.commands;
    StartCommandRunner(CommandListSource::Own, -1, index);
    return;
  }
}

void Game_CommandRunner::EndCommandList() {
  listSource = CommandListSource::None;
  line = -1;
  loopStack.clear();
  // A screen captured by this list and not yet used stays for a later transition run, as the
  // game made it: this list no longer holds it.
  if (g_GameRuntime.screenCaptureRunner == serial) g_GameRuntime.screenCaptureRunner = 0;
  // The loop counts belong to the loops on the loop stack: they are emptied together. Kept, the
  // counts of a list that ended inside its loops would pile up with every such end and a later
  // list's loop end, reached without its loop, would count down a finished list's loop.
  loopCountStack.clear();
  if (g_GameRuntime.stateReplaced != 0) return;
  if (mainFlag != 0 && depth == 0 && eventId > -1 &&
      FindMapEventIndex(g_MapState.map, eventId) >= 0) {
    const size_t index = static_cast<size_t>(FindMapEventIndex(g_MapState.map, eventId));
    if (index < g_MapState.events.size()) g_MapState.events[index].RestoreDirection();
    eventId = -1;
  }
}

bool Game_CommandRunner::HoldsRunner(uint64_t other) const {
  if (other == 0) return false;
  if (other == serial) return true;
  return std::any_of(children.begin(), children.end(), [other](const Game_CommandRunner& c) { return c.HoldsRunner(other); });
}

void Game_CommandRunner::AbortCommandRunner() {
  // A message or choice that an event this runner called waits on goes with that event: left
  // open, the aborted event's window stayed on the screen and held the player's input until
  // the player dismissed it.
  bool calledWindowWait = false;
  for (const Game_CommandRunner* r = this; !r->children.empty(); r = &r->children.front()) {
    calledWindowWait = calledWindowWait || r->children.front().windowWait != 0;
  }
  // A screen this event or one it called captured for its transition (161) goes with it: the
  // map scene draws nothing while a capture waits for its run (162), which will not come.
  Game_Runtime& rt = g_GameRuntime;
  if (rt.windowFlags[2] != 0 && HoldsRunner(rt.screenCaptureRunner)) {
    rt.windowFlags[2] = 0;
    rt.screenCaptureRunner = 0;
  }
  children.clear();
  // The value the called event would have returned has no one to return it now.
  returnTarget = returnSource = 0;
  if (textInputHandle != 0) CloseTextInput();
  downloadWait = 0;
  // The close lets the waiting runner go on (its window wait cleared): read the wait first.
  const bool ownWindowWait = windowWait != 0;
  if (calledWindowWait || ownWindowWait) {
    CloseSceneMessageWindow();
    CloseSceneChoiceWindow();
  }
  if (ownWindowWait) {
    const std::vector<EventCommand>* list = CommandList();
    if (list != nullptr && line >= 0 && static_cast<size_t>(line) < list->size()) {
      const int indent = (*list)[static_cast<size_t>(line)].indent;
      for (int i = 0; i < indent && i < static_cast<int>(branchStates.size()); ++i) {
        branchStates[static_cast<size_t>(i)] = -100;
      }
    }
  }
  if (rt.transitionActive != 0 && (rt.transitionHoldFlags[0] != 0 || rt.transitionHoldFlags[1] != 0)) {
    CancelScreenTransition(rt);
  }
  routeWaitCharacter = -1000;
  if (routeWait != 0) {
    ClearForcedRoutes();
    routeWait = 0;
  }
  scrollWait = keyWait = 0;
  waitFrames = 0;
  EndCommandList();
}
