// The player's input as the game reads it: once a frame UpdateInputState merges the keyboard,
// the first pad and the mouse with the keys event commands simulate and disable, and derives
// directions with their latches and repeat, the buttons under the player's key configuration,
// the mouse, the function keys and a few special keys. The frame's directions and buttons
// pass through the replay stream. Also the key configuration, the any-key detection of the
// key-input command, key names and the frame-skip mode.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "library/core/input.h"

struct Game_ScreenState;

struct InputState {
  InputState() { Reset(); }
  // Back to the start state (every title start); the file-level history stays.
  void Reset();

  uint8_t mousePrevLeft = 0, mousePrevRight = 0, mousePrevMiddle = 0;
  uint8_t up = 0, down = 0, left = 0, right = 0;
  uint8_t ctrlHeld = 0, shiftHeld = 0, ctrlNew = 0, shiftNew = 0, altHeld = 0;
  uint8_t upNew = 0, downNew = 0, leftNew = 0, rightNew = 0;
  uint8_t pairUp = 0, pairDown = 0, pairLeft = 0, pairRight = 0;
  uint8_t fourUp = 0, fourDown = 0, fourLeft = 0, fourRight = 0;
  uint8_t mouseLeft = 0, mouseRight = 0, mouseMiddle = 0;
  uint8_t mouseLeftNew = 0, mouseRightNew = 0, mouseMiddleNew = 0;
  int32_t mouseX = 0, mouseY = 0;
  int32_t code8 = 0, code4 = 0, codeNew = 0, code4Repeat = 0, code8Changed = 0, code8Repeat = 0;
  int32_t wheel = 0, mouseDX = 0, mouseDY = 0;
  int32_t vertical = 0, verticalNew = 0, verticalRepeat = 0;
  int32_t horizontal = 0, horizontalNew = 0, horizontalRepeat = 0;
  // Live buttons (0 decision, 1 cancel, 2 sub, 3 fourth) and those after the replay.
  std::array<uint8_t, 4> liveHeld{}, liveNew{}, buttonHeld{}, buttonNew{};
  // The player's own 8-way code and newly pressed code (keys, pad and hat, without the
  // directions event commands simulate or disable), read in every pass: the waits outside the
  // game's frame page with them while the game's directions stay as its last frame left them.
  int32_t liveCode8 = 0, liveCodeNew = 0;
  // F2..F12: held and newly pressed; F10 also newly released.
  uint8_t f2 = 0, f2New = 0, f3 = 0, f3New = 0, f4 = 0, f4New = 0, f5 = 0, f5New = 0;
  uint8_t f6 = 0, f6New = 0, f7 = 0, f7New = 0, f9 = 0, f9New = 0, f8 = 0, f8New = 0;
  uint8_t f10 = 0, f10New = 0, f10Released = 0, f11 = 0, f11New = 0, f12 = 0, f12New = 0;
  uint8_t systemKey = 0, systemKeyNew = 0;
  int32_t mousePrevX = 0, mousePrevY = 0, mouseRawX = 0, mouseRawY = 0;
  std::array<uint8_t, 256> keys{}, rawKeys{}, prevKeys{};
  int32_t decisionRepeat = 0, cancelRepeat = 0, decisionHoldFrames = 0, cancelHoldFrames = 0;
  int32_t spareInt = 0;
  uint8_t enterHeld = 0, enterNew = 0;
  int32_t padBits = 0;
  // Simulated by event commands for one frame.
  uint8_t simDecision = 0, simCancel = 0, simSub = 0;
  uint8_t simUp = 0, simDown = 0, simLeft = 0, simRight = 0;
  std::array<uint8_t, 256> simKeys{};
  uint8_t simMouseLeft = 0, simMouseMiddle = 0, simMouseRight = 0, simWheelSet = 0;
  int32_t simMouseX = -1000, simMouseY = -1000, simWheel = -1000;
  uint8_t simSpare = 0;
  std::array<uint8_t, 256> keyEnable{};
  uint8_t enableDecision = 1, enableCancel = 1, enableSub = 1;
  uint8_t enableUp = 1, enableDown = 1, enableLeft = 1, enableRight = 1;
  // The basic keys as the player's own control reads them (PlayerControl): a game may keep a
  // key for its own reading and take it from the player.
  std::array<uint8_t, 7> enableMove{};
  uint8_t enableMouse = 1, enablePad = 1;
  uint8_t escapeHeld = 0, escapeNew = 0, hatUsable = 1, windowsKey = 0, windowsKeyNew = 0;
  ZeRad::PAD_DINPUT_STATE pad{};
  ZeRad::PAD_XINPUT_STATE padX{};
  uint8_t simEnter = 0;
  int32_t hatRaw = -1, hatLastCardinal = -1, hatResolved = -1;
  int32_t padX_ = 0, padY = 0, padSpare1 = 0, padSpare2 = 0, padRx = 0, padRy = 0;
  int32_t padSpare3 = 0, padSpare4 = 0, leftTrigger = 0, rightTrigger = 0, padZ = 0;
};

extern InputState g_InputState;

// The basic keys' places in the player-control enables (InputState::enableMove).
enum PlayerControl : size_t {
  kControlDecision,
  kControlCancel,
  kControlSub,
  kControlDown,
  kControlLeft,
  kControlRight,
  kControlUp,
};

// What the library reports for one frame.
struct LiveInput {
  LiveInput() { pad.pov[0] = pad.pov[1] = pad.pov[2] = pad.pov[3] = -1; }
  bool active = false;
  std::array<uint8_t, 256> keys{};  // the library's key states (read whatever the activity)
  int padBits = 0;
  ZeRad::PAD_DINPUT_STATE pad{};
  bool hasXInput = false;
  ZeRad::PAD_XINPUT_STATE padX{};
  int mouseX = 0, mouseY = 0;
  int mouseButtons = 0;  // left 1, right 2, middle 4
  int wheel = 0;
};

// Previous-frame values kept beside InputState (a reset of InputState leaves them).
struct InputHistory {
  bool deadZoneSet = false;
  uint8_t ctrl = 0, shift = 0, systemKey = 0, enter = 0, escape = 0, windowsKey = 0;
  std::array<uint8_t, 4> live{}, buttons{};
  std::array<uint8_t, 4> directions{};  // up, down, left, right
  // The player's own directions and their pair latches (up, down, left, right).
  std::array<uint8_t, 4> liveDirections{}, livePairs{};
  // Buttons held as a wait the player opened ended: not the game's until released.
  std::array<uint8_t, 4> keptFromGame{};
  // The player's own decision, cancel and sub buttons and the mouse's left, right and middle
  // buttons held as any wait ended: not the playback's controls and not the game's clicks until
  // released.
  std::array<uint8_t, 3> liveKept{}, mouseKept{};
  uint8_t f[11]{};                      // F2..F12
  int code8 = 0;
  int repeatCounter = 0;
  bool wasActive = false;
};

// Whom an input update reads for. A frame's update moves the game on by one frame: its
// directions and buttons are recorded into the replay stream or taken from it. A box or any
// other wait outside the game's frame (the error box, the screenshot message, the debug
// overlays) reads only the player's own keys, pad and mouse: the buttons as the player's key
// configuration, Enter and Space give them and the directions as the keys, pad and hat give
// them (neither the keys event commands simulate, which stay for the frame they were meant for,
// nor their enables), and it leaves the replay stream, the game's directions and the game's
// buttons as the last frame made them. The game does not move while a box waits, so a replay
// recorded across a box plays back in step, and an ended replay's box still sees the player.
enum class InputPass { kFrame, kBox };

// Who opened a wait, for what the game sees of its buttons after it.
enum class WaitOpener {
  // The game (an error box): a replay played back raises it again at the same frame.
  kGame,
  // The player (the screenshot key, the debug overlays' keys): a replay played back goes
  // through that frame without it.
  kPlayer,
};

// The per-frame update from the library's input; a box's pass while a BoxInputScope lives.
void UpdateInputState(InputState& state);
// What the live update keeps between two reads of the library (for the state dump).
const InputHistory& CurrentInputHistory();
// The same from given input (the library reads are gathered by UpdateInputState).
void UpdateInputStateFrom(InputState& state, InputHistory& history, const LiveInput& live,
                          Game_ScreenState& screen, InputPass pass = InputPass::kFrame);

// Makes UpdateInputState read for a waiting box while it lives. When the outermost one ends,
// what its passes read of the mouse, the special keys and the player's own buttons goes with
// it (a frame of a played replay reads none of them again, and the rest of an interrupted frame
// reads what that frame read); a button or mouse button still held is not the playback's
// control or the game's click until it is released; and the press that closed the box does not
// act again as a new press in the game:
// - after a box the game opened, the game's buttons count as held before the next frame; that
//   does not hang on what the player pressed, and the box comes again at the same frame of a
//   replay, so the replay sees the same;
// - after a wait the player opened, a button still held is not the game's until it is released
//   (the frames record it so), so a replay played back without the wait sees the same frames.
class BoxInputScope {
 public:
  explicit BoxInputScope(WaitOpener opener = WaitOpener::kGame);
  ~BoxInputScope();
  BoxInputScope(const BoxInputScope&) = delete;
  BoxInputScope& operator=(const BoxInputScope&) = delete;

 private:
  WaitOpener opener_;
};
void CheckPadHatAtStart(InputState& state);

// Key configuration: slot 0 decision, 1 cancel, 2 sub. A null screen state is the live one.
void SetKeyAssignment(int code, int slot, bool keyboard, Game_ScreenState* screen);
int GetKeyAssignmentCode(int slot, bool keyboard, Game_ScreenState* screen);
std::string GetKeyAssignmentName(int slot, bool keyboard);

// Whether the player newly pressed a key, a button, a direction or a mouse button in the last
// update (the game's own simulated presses aside).
bool PlayerPressedAnything(const InputState& state);

// Any-key detection of the key-input commands.
int GetPressedKeyCode(const InputState& state, bool remember, bool newOnly, int& last, int code);
int GetPressedPadButton(const InputState& state, bool remember, bool newOnly, int& last,
                        int code);

// The display name of a keyboard key number (0..255), at most 31 bytes; "???" when unnamed.
std::string GetKeyName(int keyNumber);

// Frame-skip mode 0..2 with the screen state's draw ratio 1.0, 0.5 or 0.25.
void SetFrameSkipMode(int mode);
// The mode (clamped to 0..2) and the share of frames drawn, into a record only.
void StoreFrameSkipMode(Game_ScreenState& screen, int mode);
