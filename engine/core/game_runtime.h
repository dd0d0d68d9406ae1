// Game_Runtime, the game-system object: the scene number that drives the main loop, the links
// between the message and choice windows and the runner that waits for them, the pending map
// transfer, the screen-capture graphs and the screen transition, the cursor lock, and the small
// flags and counters other subsystems read. Fields whose users are not built yet are kept as
// named slots with their start values.
#pragma once

#include <array>
#include <cstdint>
#include <string>

// The per-frame command limit shared by all runners.
constexpr int32_t kCommandLimitPerFrame = 5000000;

class Game_Runtime {
 public:
  Game_Runtime();
  void ResetGameRuntime();

  int32_t sceneNumber = 0;  // 1 map scene, 0 back to the title, -1 end
  std::string text0, messageText, text1, transitionRulePath, choiceText;
  int32_t messageWindowState = -1;
  int32_t messageInts[2] = {99, 0};
  int32_t choiceLayout[2] = {0, 0};
  int32_t choiceIndent = -1;
  int32_t spare0 = -1;
  int32_t choiceInts[3] = {99, 0, 0};
  int32_t reservedCommonEvent = -1;
  uint8_t windowInputState = 0;
  uint8_t spareBytes[4] = {};
  uint8_t mapTransferPending = 0;
  uint8_t transitionActive = 0;
  // While a transition runs, either of these holds the runners. The first is the
  // transfer-transition flag: a transfer with a transition sets it, and until that transition has
  // run out the map scene draws only the captured screen fading out (not the map behind it).
  uint8_t transitionHoldFlags[2] = {};
  int32_t transferMap = 0, transferX = 0, transferY = 0, transferExtra = 0;
  int32_t spareInts[3] = {};
  // The runners waiting for the message and the choice window, by serial number (0 none).
  uint64_t messageRunner = 0;
  uint64_t choiceRunner = 0;
  // The runner whose transition preparation (161) holds the screen captured (the third window
  // flag) while its list runs, by serial number (0 none): its abort, or its end with its event
  // before the run, lets the screen go.
  uint64_t screenCaptureRunner = 0;
  int32_t spare1 = 0;
  // Window flags; the third is the screen-captured flag, the fourth the transition flag and the
  // fifth the plain-fade flag.
  uint8_t windowFlags[5] = {0, 0, 0, 0, 1};
  int32_t transitionTimer = 20;
  int32_t transitionFrames = 20;
  int32_t loadedRuleGraph = 0;
  int32_t captureGraph1 = 0;
  uint8_t captureAtEnd = 0;
  // Given a defined start value (0): a fresh object copied over the live one at a title start
  // then never carries an unset byte into the first frame.
  uint8_t stateReplaced = 0;
  int32_t captureGraph2 = 0;
  int32_t titleRefresh = 0;
  std::array<int32_t, 3> spareSoundCounts{};
  std::array<int32_t, 3> spareSoundCounters{};
  // The volume items of the current BGM and BGS (0 read as 100), the volume of the last sound
  // played by file name, and whether the MIDI player is paused because the music's volume is 0.
  int32_t rawBgmVolume = 100, rawBgsVolume = 100;
  int32_t lastFileSoundVolume = 100;
  uint8_t midiPausedForVolume = 0;
  int32_t cursorLockMode = 1;
  int32_t cursorClipEnable = 0;
  std::array<int32_t, 6> tileDrawCache{-99999, -99999, -99999, -99999, -99999, -99999};
  int32_t textDrawInts[2] = {0, 0};
  int32_t transitionMode = -1;
  int32_t ruleGraphInUse = -1;
  int32_t transitionCountdown = -1;
  int32_t transitionLength = -1;
  std::array<uint64_t, 10> frameTiming{};
  std::array<std::string, 10> systemTexts;
  // The error box's last three lines, joined by LF (system string 54).
  std::string lastErrorText;
  // Set when a character's graphic was changed by a call ID; the map scene reads and clears it.
  uint8_t graphicChanged = 0;
  // Commands run in this frame by all runners together (limit 5,000,000); the map update sets
  // it back to 0 and records the frame's start time (microseconds).
  int32_t commandCounter = 0;
  uint64_t frameStartTime = 0;
  // The runner that last entered its dispatch loop, by its serial number (0 none): a number,
  // not a pointer, so that a runner moved or destroyed since is simply not found.
  uint64_t runningRunner = 0;
  // Set by the string-input command while its box is open.
  int32_t textInputOpen = 0;
  // What the message and choice commands hand to the windows.
  std::array<std::string, 10> choiceTexts;
  std::string lastMessageText;
  int32_t choiceCount = 0;
  int32_t cancelChoice = 0;
  int32_t choiceFlags = 0;
  uint8_t closeMessageFlag = 0;
  uint8_t closeChoiceFlag = 0;
  uint8_t messageWithChoices = 0;
  uint8_t choiceClosed = 0;
  int32_t messageOpeningDelay = 0;
  // Set in each frame in which the open message's text is finished (the choice shown with it
  // waits for it).
  uint8_t messageFinished = 0;
  // Set when the graphics were restored: the next map frame reloads the tileset images.
  uint8_t tilesetReload = 0;
  // System values kept outside the screen state: whether the message window shows (12), the
  // choice cursor (20, -1 none), the title mode (120), the clock's UTC flag and offset in
  // seconds (75, 83), the six download progress values (43..48) and the last HTTP status (51).
  int32_t messageShowing = 0;
  int32_t choiceCursor = -1;
  int32_t titleMode = 0;
  int32_t clockUtc = 0, clockOffset = 0;
  std::array<int32_t, 6> downloadValues{};
  int32_t downloadStatus = -1;
  // Set when the panorama's or the fog's text changed: the layer reads it again at its next draw.
  uint8_t panoramaTextChanged = 0, fogTextChanged = 0;
  // Milliseconds the next map frame waits on top of its pacing (0 or more).
  int32_t extraWait = 0;
  // The map scene's timings: the last five update durations (newest first) and the last draw,
  // in microseconds.
  std::array<int64_t, 5> updateDurations{};
  int64_t drawDuration = 0;
  // Set by the tile commands in picture-tile mode: the next map frame rebuilds the autotiles.
  uint8_t autotileRebuild = 0;
  // Set by the test-play reload: the map frame's reset clears the screen and shows it once, so
  // the reload's notice does not stay up.
  uint8_t clearScreenOnReset = 0;
};

extern Game_Runtime g_GameRuntime;

// Copy-assignment of every field (the title block replaces the live object this way).
void AssignGameRuntime(Game_Runtime& target, const Game_Runtime& source);
void CreateScreenCaptureGraphs(Game_Runtime& runtime);
void UpdateCursorClip(Game_Runtime& runtime, int mode);
// The runner that waits for the message or the choice window, by its serial number
// (kNoRunner: none).
inline constexpr uint64_t kNoRunner = 0;
void LinkMessageWindowRunner(Game_Runtime& runtime, int state, uint64_t runner);
void LinkChoiceWindowRunner(Game_Runtime& runtime, int indent, uint64_t runner);
// When the message-window state is 1, the waiting runner goes on (the message window closed).
void ReleaseMessageWait(Game_Runtime& runtime);
// Stores a choice result into the waiting runner's branch state of the choice's indent and
// lets the runner go on.
void ReturnChoiceResult(Game_Runtime& runtime, int value);
// The runners stand above this floor: the engine's start-up call (RegisterEngineHooks) fills
// these with the runners' steps; left empty, no runner waits, and there is nothing to do.
struct WindowWaitHooks {
  // Lets the runner with this serial number go on; nothing when it is gone.
  void (*releaseRunner)(uint64_t runner) = nullptr;
  // Stores `value` into the runner's branch state of `indent` (when it has one), then lets it
  // go on; nothing when it is gone.
  void (*returnChoice)(uint64_t runner, int indent, int value) = nullptr;
};
extern constinit WindowWaitHooks g_WindowWaitHooks;
// Loads the transition rule image of system database type 11 entry `rule` (plain fade for
// other negative rules) and stores frames and flag; -2 only reloads the image in use.
void LoadTransitionRule(Game_Runtime& runtime, int rule, int frames, int flag);
void StepScreenTransition(Game_Runtime& runtime);
void DrawScreenTransition(Game_Runtime& runtime);
void CancelScreenTransition(Game_Runtime& runtime);
void DrawHeldScreen(Game_Runtime& runtime);
