// Game_CommandRunner: the interpreter of one command list (a map event's page, a common event,
// or a called page or common event), run a frame at a time, with its call stack of child
// runners, its loop stacks and branch states, and the handlers of the control commands.
//
// Runners are held by value (the main runner, the parallel-runner lists, their callers' child
// lists) and move when those lists grow. So nothing keeps a raw pointer to a runner or to the
// list it runs: a runner is named by its serial number (`serial`, looked up with
// FindRunnerBySerial), and the list it runs by where it lives (its own copy, or a common event
// by index), resolved again each time the runner executes.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/event_command.h"
#include "engine/core/move_route.h"

class Game_CommandRunner;
class Game_Character;

// How the dispatcher treats a command code.
enum class CommandDispatch : uint8_t {
  None,         // no effect (unknown codes, comments, labels)
  Inline,       // the handler runs and the dispatcher goes on with the next command
  Returns,      // the handler's result ends the dispatch: true next line, false again next frame
  EndList,      // code -1
  ThenReturn,   // the handler runs, then the dispatch ends with true (stop request, quit)
};
using CommandHandler = bool (*)(Game_CommandRunner&);
struct CommandEntry {
  CommandHandler handler = nullptr;
  CommandDispatch dispatch = CommandDispatch::None;
};

// The dispatch table: one entry per command code. The value commands and the other command
// families register their handlers here.
const CommandEntry& LookupCommand(int32_t code);
void SetCommandHandler(int32_t code, CommandHandler handler, CommandDispatch dispatch);

// Where a runner's command list lives. The list is found again from here each time rather than
// held by address: the common-event list is rebuilt by a reload or an import while runners still
// run its events, and an address into the old one would point at freed memory.
enum class CommandListSource : uint8_t { None, Own, CommonEvent };

class Game_CommandRunner {
 public:
  Game_CommandRunner();
  Game_CommandRunner(const Game_CommandRunner& other);
  Game_CommandRunner(Game_CommandRunner&& other) noexcept;
  Game_CommandRunner& operator=(const Game_CommandRunner& other);
  Game_CommandRunner& operator=(Game_CommandRunner&& other) noexcept;
  // DestroyCommandRunner: closes an open string-input box, storing its previous text.
  ~Game_CommandRunner();

  void SetupCommandRunner(bool main);
  void ClearCommandRunner();
  // Starts the list: `Own` runs ownList (fill it first), `CommonEvent` the common event's own list.
  void StartCommandRunner(CommandListSource source, int32_t eventId, int32_t commonEventId);
  bool IsCommandRunnerActive() const { return listSource != CommandListSource::None; }
  void RunCommandRunner();
  bool ExecuteEventCommand();
  void StartReservedEvent();
  void EndCommandList();
  // Destroys the children and every wait, and ends the list (the stop request).
  void AbortCommandRunner();
  // Whether the runner with this serial number is this one or one of the events it called.
  bool HoldsRunner(uint64_t other) const;

  // The list being run, or null (idle, or a common event that is gone).
  const std::vector<EventCommand>* CommandList() const;
  // The parent runner (null for a top-level runner or a parent that is gone).
  Game_CommandRunner* Parent() const;
  // The command last fetched by the dispatcher; handlers read their arguments from it.
  const EventCommand& Command() const { return *currentCommand; }
  // Integer argument i of the current command; 0 past its count.
  int32_t Arg(size_t i) const {
    const auto& a = currentCommand->arguments;
    return i < a.size() ? a[i] : 0;
  }
  // String argument i of the current command; empty past its count.
  const std::string& StringArg(size_t i) const;
  int Indent() const { return currentCommand->indent; }

  // Values through call IDs, with the IDs relative to the running event rewritten (runner_access).
  int32_t GetIntForRunner(int32_t callId);
  std::string GetStringForRunner(int32_t callId);
  // The text with its codes expanded for this runner (no affixes, no at-sign line).
  std::string Expand(const std::string& text) const;
  void SetIntForRunner(int32_t callId, int32_t value);
  void SetStringForRunner(int32_t callId, const std::string& text);
  MoveRoute ResolveMoveRouteValues(const MoveRoute& route);
  // The relative ID rewritten as a setter rewrites it; false (after the error box) for this
  // map event's self variable while no map event runs.
  bool RewriteTargetId(int32_t& callId);

  // Handlers (message, choice, debug text, branches).
  bool RunMessageCommand();
  bool RunChoiceCommand();
  bool OpenChoices(const EventCommand& command);
  void ShowMessageText(const std::string& text);
  void RunDebugTextCommand();
  void ClearDebugText();
  void RunNumberBranchCommand();
  void RunStringBranchCommand();
  bool SkipToBlockEnd();
  // The character a command addresses: -7..-3 a follower, -2 the player, -1 this map event,
  // 0 and above a map event; null when it is not there.
  Game_Character* FindCharacterForRunner(int32_t number);
  // Loops, cases and event control.
  void RunLoopCommand();
  void RunCountedLoopCommand();
  void RunLoopEndCommand();
  void RunContinueCommand();
  void RunBreakCommand() { BreakLoop(); }
  bool RunEndEventCommand() {
    EndCommandList();
    return true;
  }
  void BreakLoop();
  void ContinueLoop();
  // Leaves the innermost loop: pops both loop stacks, each only when it holds an entry.
  void PopLoop() {
    if (!loopStack.empty()) loopStack.pop_back();
    if (!loopCountStack.empty()) loopCountStack.pop_back();
  }
  void RunCaseCommand();
  void RunElseCommand();
  void RunBranchEndCommand();
  bool RunEraseEventCommand();
  bool RunTitleCommand();
  void RunQuitCommand();
  bool RunMapDrawOffCommand();
  bool RunMapDrawOnCommand();
  bool RunWaitCommand();
  bool RunMoveRouteCommand();
  bool RunWaitRoutesCommand();
  // Calls, reservation, labels, import.
  bool RunCallEventCommand();
  bool RunReserveEventCommand();
  void RunJumpCommand();
  bool RunCommonImportCommand();
  void StartCommonEventCall(int32_t commonEventId, int32_t option);
  // The value commands.
  bool RunVariableOperationCommand();
  bool RunStringOperationCommand();
  bool RunDatabaseCommand();
  bool StartKeyInputCommand();
  bool RunKeyPressCommand();
  bool RunSetVariablePlusCommand();
  bool RunKeyEnableCommand();
  bool RunDatabaseCsvCommand();
  bool RunDatabaseInsertDeleteCommand();
  // The key-input poll of the key-input command.
  void PollKeyInputCommand();
  // Transfer, sound, picture, tone and transition (commands_scene.cpp).
  bool RunTransferCommand();
  bool RunSoundCommand();
  bool RunSpeechCommand();
  bool RunPictureCommand();
  bool RunScreenToneCommand();
  bool RunTransitionKindCommand();
  bool PrepareTransitionCommand();
  bool RunTransitionCommand();
  // Save and load, movement suspend and tiles (commands_save_tile.cpp).
  bool RunSaveLoadCommand();
  bool RunReadSaveVariableCommand();
  bool RunWriteSaveVariableCommand();
  bool RunStopMovementCommand();
  bool RunResumeMovementCommand();
  bool RunTileSettingCommand();
  bool RunTilesetChangeCommand();
  bool RunTileRectangleCommand();
  // Download, party, shake, scroll and effect (commands_party.cpp).
  bool RunDownloadCommand();
  bool RunPartyCommand();
  bool RunShakeCommand();
  bool RunScrollCommand();
  bool RunEffectCommand();
  // File, restart, stop request and the extended commands (commands_file.cpp).
  bool RunFileCommand();
  bool RunRestartCommand();
  bool RunStopRequestCommand();
  bool RunExtendedCommand();
  // Draws the open string-input box of this runner's running child, if any.
  void DrawKeyInputBox();
  // Closes this runner's open string-input box as cancelled: the target takes back its text
  // from before, system value 39 becomes -1 and no box is open in the game any more.
  void CloseTextInput();

  // ---- state ----
  uint64_t serial = 0;
  uint64_t parentSerial = 0;
  uint8_t mainFlag = 0;
  int32_t depth = 0;
  int32_t line = -1;
  uint8_t windowWait = 0;
  uint8_t routeWait = 0;
  uint8_t keyWait = 0;
  int32_t mapId = 0;
  int32_t eventId = -1;
  int32_t commonEventId = -1;
  int32_t waitFrames = 0;
  std::vector<Game_CommandRunner> children;
  std::array<int32_t, 500> branchStates{};
  CommandListSource listSource = CommandListSource::None;
  std::vector<EventCommand> ownList;
  // Main runner only: indexes of the common events that start by themselves, in list order.
  std::vector<int32_t> autoStartList;
  std::vector<int32_t> loopStack;
  std::vector<int32_t> loopCountStack;
  int32_t previousKeyCode = 0;
  int32_t previousPadButtons = 0;
  int32_t textInputHandle = 0;
  int32_t textInputTarget = 0;
  std::string textInputPreviousText;
  int32_t textInputCancelRefused = 0;
  int32_t codeToTest = 0;
  int32_t downloadWait = 0;
  int32_t routeWaitCharacter = -1000;
  int32_t stopRequest = 0;
  int32_t parallelFlag = 0;
  int32_t returnTarget = 0;
  int32_t returnSource = 0;
  uint8_t scrollWait = 0;

  // The state dump lists every field, private ones too.
  friend struct EngineStateFields;

 private:
  bool StepTextInput();
  bool WaitsThisFrame();
  void StartChild(Game_CommandRunner&& child);
  const EventCommand* currentCommand = nullptr;
};

// The main runner: it runs the events the player starts and the common events that start by
// themselves. A new game and a loaded one start with a fresh one (ResetMainRunner); a save file
// does not carry it.
extern Game_CommandRunner g_MainRunner;
void ResetMainRunner();

// Closes the string-input box of every runner that holds one open, as cancelled (see
// CloseTextInput). The program's end calls it while the game's values and the library are still
// there: a box left to its runner's destructor closed during the exit, into a variable store and
// a library already destroyed.
void CloseEveryTextInput();

// The runner with this serial number, or null when it no longer exists.
Game_CommandRunner* FindRunnerBySerial(uint64_t serial);
// The runner that last entered its dispatch loop, or null.
Game_CommandRunner* RunningRunner();
// What a closing message or choice window does to the runner that waits for it (through the
// window-wait hooks): lets it go on; for a choice, first stores the result in its branch state
// of the choice's indent (when it has one). Nothing when the runner is gone.
void ReleaseRunnerWindowWait(uint64_t serial);
void ReturnRunnerChoice(uint64_t serial, int indent, int value);

// The nearest value of a number comparison: 0 >, 1 >=, 2 =, 3 <=, 4 <, 5 !=, 6 (L AND R) = R.
bool CompareNumbers(int op, int32_t left, int32_t right);

// The call depth past which a call is refused.
constexpr int32_t kMaxCallDepth = 500;
