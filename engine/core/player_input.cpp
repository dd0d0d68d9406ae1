// The per-frame player input, key configuration, any-key detection and key names.
#include "engine/core/player_input.h"

#include <algorithm>
#include <cstring>

#include "engine/core/globals.h"
#include "engine/core/input_replay.h"
#include "engine/core/localized_text.h"
#include "engine/core/game_screen_state.h"
#include "engine/core/error_box.h"
#include "library/system/library_init.h"
#include "library/window/window.h"

InputState g_InputState;

namespace {

InputHistory g_history;
// Boxes waiting for the player (each holds a BoxInputScope).
int g_boxPasses = 0;
// The input as the game saw it when the outermost box began to wait.
InputState g_beforeWait;

// DirectInput key numbers the engine reads.
enum : int {
  kKeyEscape = 1, kKeyBackspace = 14, kKeyEnter = 28, kKeyLeftCtrl = 29, kKeyLeftShift = 42,
  kKeyRightShift = 54, kKeyLeftAlt = 56, kKeySpace = 57, kKeyScroll = 70, kKeyNum8 = 72,
  kKeyNum4 = 75, kKeyNum6 = 77, kKeyNum2 = 80, kKeyNum0 = 82, kKeyNumEnter = 156,
  kKeyRightCtrl = 157, kKeyPrintScreen = 183, kKeyRightAlt = 184, kKeyPause = 197,
  kKeyUp = 200, kKeyLeft = 203, kKeyRight = 205, kKeyDown = 208, kKeyInsert = 210,
  kKeyLeftWindows = 219, kKeyRightWindows = 220,
};

// The key of a configuration code (100..355), or false for a code outside that range.
bool SlotKey(const InputState& s, int code) {
  const int key = code - 100;
  return key >= 0 && key < 256 && s.keys[static_cast<size_t>(key)] != 0;
}

bool Newly(uint8_t now, uint8_t before) { return now != 0 && before == 0; }

bool RepeatHit(int count, int first, int interval) {
  return count == first || (count > first && (count - first) % interval == 0);
}

// Up, down, left and right as the direction codes give them.
constexpr int kDirectionCodes[4] = {8, 2, 4, 6};

// The pair latches of up/down and left/right: the newer of two opposite directions wins.
void LatchPairs(const std::array<uint8_t, 4>& dir, const std::array<bool, 4>& pressed,
                const std::array<bool, 4>& released, const std::array<uint8_t*, 4>& latch) {
  auto pair = [&](size_t a, size_t b) {
    if (pressed[a]) {
      *latch[a] = 1;
      *latch[b] = 0;
    }
    if (released[a]) {
      *latch[a] = 0;
      if (dir[b]) *latch[b] = 1;
    }
  };
  pair(0, 1);
  pair(1, 0);
  pair(2, 3);
  pair(3, 2);
}

// The 8-way code of the pair latches.
int EightWayCode(uint8_t up, uint8_t down, uint8_t left, uint8_t right) {
  if (up) return left ? 7 : right ? 9 : 8;
  if (down) return left ? 1 : right ? 3 : 2;
  return left ? 4 : right ? 6 : 0;
}

// The code of the last direction newly pressed, 0 for none.
int PressedCode(const std::array<bool, 4>& pressed) {
  int code = 0;
  for (size_t i = 0; i < 4; ++i) {
    if (pressed[i]) code = kDirectionCodes[i];
  }
  return code;
}

}  // namespace

void InputState::Reset() {
  wheel = mouseDX = mouseDY = 0;
  mousePrevX = mousePrevY = 0;
  decisionRepeat = cancelRepeat = decisionHoldFrames = cancelHoldFrames = 0;
  pairUp = pairDown = pairLeft = pairRight = 0;
  keys.fill(0);
  prevKeys.fill(0);
  systemKey = systemKeyNew = 0;
  padBits = 0;
  simDecision = simCancel = simSub = simUp = simDown = simLeft = simRight = 0;
  simKeys.fill(0);
  simMouseLeft = simMouseMiddle = simMouseRight = simWheelSet = 0;
  simMouseX = simMouseY = simWheel = -1000;
  keyEnable.fill(1);
  enableDecision = enableCancel = enableSub = 1;
  enableUp = enableDown = enableLeft = enableRight = 1;
  enableMove.fill(1);
  enableMouse = enablePad = 1;
  hatUsable = 1;
  hatRaw = hatLastCardinal = hatResolved = -1;
  padX_ = padY = padSpare1 = padSpare2 = padRx = padRy = padSpare3 = padSpare4 = 0;
  leftTrigger = rightTrigger = padZ = 0;
}

void UpdateInputStateFrom(InputState& s, InputHistory& h, const LiveInput& live,
                          Game_ScreenState& screen, InputPass pass) {
  const bool box = pass == InputPass::kBox;
  if (!box && ReplayPlaying != 0 && ReplayEnded != 0) return;
  if (!box) s.up = s.down = s.left = s.right = 0;
  s.ctrlHeld = s.shiftHeld = 0;
  s.escapeHeld = 0;
  const bool active = live.active;
  // A box reads the pad and the mouse whatever the game turned off: the game may have turned off
  // everything, and the box must still see the player.
  const bool padOn = active && (s.enablePad != 0 || box);

  // Pad.
  if (padOn) {
    s.padBits = live.padBits;
    s.pad = live.pad;
    if (live.hasXInput) {
      s.padX = live.padX;
      if (live.padX.leftTrigger >= 10) s.padBits |= 0x4000;
      if (live.padX.rightTrigger >= 10) s.padBits |= 0x8000;
    } else {
      s.padX = {};
    }
    if (s.pad.pov[0] == -1) s.hatUsable = 1;
  } else {
    s.pad = {};
    s.pad.pov[0] = -1;
    s.padBits = 0;
  }

  // Keyboard and pad axes.
  s.prevKeys = s.keys;
  s.keys.fill(0);
  s.rawKeys = live.keys;
  if (active) s.keys = live.keys;
  if (padOn) {
    s.padX_ = s.pad.X;
    s.padY = s.pad.Y;
    s.padRx = s.pad.Rx;
    s.padRy = s.pad.Ry;
    s.padZ = s.pad.Z;
    s.leftTrigger = live.hasXInput ? live.padX.leftTrigger : -1;
    s.rightTrigger = live.hasXInput ? live.padX.rightTrigger : -1;
  } else {
    s.padX_ = s.padY = s.padRx = s.padRy = s.padZ = 0;
    s.leftTrigger = s.rightTrigger = -1;
  }

  // Hat: a diagonal resolves to the cardinal a quarter turn from the last cardinal.
  if (padOn) {
    const int hat = s.pad.pov[0];
    s.hatRaw = hat;
    if (hat >= 0 && hat % 9000 == 0) {
      s.hatLastCardinal = hat;
      s.hatResolved = hat;
    } else if (hat == 4500) {
      s.hatResolved = s.hatLastCardinal == 0 ? 9000 : 0;
    } else if (hat == 13500) {
      s.hatResolved = s.hatLastCardinal == 9000 ? 18000 : s.hatLastCardinal == 18000 ? 9000 : 18000;
    } else if (hat == 22500) {
      s.hatResolved = s.hatLastCardinal == 18000 ? 27000 : 18000;
    } else if (hat == 31500) {
      s.hatResolved = s.hatLastCardinal == 0 ? 27000 : 0;
    }
  } else {
    s.hatRaw = s.hatLastCardinal = s.hatResolved = -1;
  }

  // Merge the enables and the simulated keys (a box reads the player's keys only).
  for (size_t k = 0; k < 256; ++k) {
    s.keys[k] = ((s.keys[k] != 0 && s.keyEnable[k] != 0) || (!box && s.simKeys[k] != 0)) ? 1 : 0;
  }
  if (!box) s.simEnter = s.simKeys[kKeyEnter];
  auto key = [&s](int k) { return s.keys[static_cast<size_t>(k)] != 0; };

  // The mouse, with the event commands' simulated mouse when `simulated`.
  auto readMouse = [&](bool simulated) {
    const bool mouseOn = active && (s.enableMouse != 0 || box);
    // Without a fresh reading the last raw position stands (the scaled one must not be
    // scaled twice).
    int x = s.mouseRawX, y = s.mouseRawY;
    if (mouseOn) {
      x = live.mouseX;
      y = live.mouseY;
    }
    if (simulated && s.simMouseX != -1000) x = s.simMouseX;
    if (simulated && s.simMouseY != -1000) y = s.simMouseY;
    const bool inside = x >= 0 && x <= ScreenWidth && y >= 0 && y <= ScreenHeight;
    auto button = [&](uint8_t sim, int bit, uint8_t& now, uint8_t& isNew, uint8_t& prev, uint8_t& kept) {
      const bool down = mouseOn && (live.mouseButtons & bit) != 0;
      if (!down) kept = 0;
      now = ((simulated && sim != 0) || (down && (inside || prev != 0) && (box || kept == 0))) ? 1 : 0;
      isNew = Newly(now, prev);
      prev = now;
    };
    button(s.simMouseLeft, 1, s.mouseLeft, s.mouseLeftNew, s.mousePrevLeft, h.mouseKept[0]);
    button(s.simMouseRight, 2, s.mouseRight, s.mouseRightNew, s.mousePrevRight, h.mouseKept[1]);
    button(s.simMouseMiddle, 4, s.mouseMiddle, s.mouseMiddleNew, s.mousePrevMiddle, h.mouseKept[2]);
    if (simulated && s.simWheelSet != 0) {
      s.wheel = s.simWheel;
    } else {
      s.wheel = (mouseOn && h.wasActive) ? live.wheel : 0;
    }
    s.mouseRawX = x;
    s.mouseRawY = y;
    x = std::clamp(x, 0, std::max(0, ScreenWidth));
    y = std::clamp(y, 0, std::max(0, ScreenHeight));
    if (WindowScale >= 2) {
      x /= WindowScale;
      y /= WindowScale;
    }
    s.mouseDX = x - s.mousePrevX;
    s.mouseDY = y - s.mousePrevY;
    s.mousePrevX = s.mouseX = x;
    s.mousePrevY = s.mouseY = y;
  };

  // Modifier, system, Enter, Windows and Escape keys.
  auto readSpecialKeys = [&] {
    s.ctrlHeld = active && (key(kKeyLeftCtrl) || key(kKeyRightCtrl));
    s.shiftHeld = active && (key(kKeyLeftShift) || key(kKeyRightShift));
    s.systemKey = active && (key(kKeyPrintScreen) || key(kKeyScroll) || key(kKeyPause));
    s.ctrlNew = Newly(s.ctrlHeld, h.ctrl);
    s.shiftNew = Newly(s.shiftHeld, h.shift);
    s.systemKeyNew = Newly(s.systemKey, h.systemKey);
    h.ctrl = s.ctrlHeld;
    h.shift = s.shiftHeld;
    h.systemKey = s.systemKey;
    s.altHeld = active && (key(kKeyLeftAlt) || key(kKeyRightAlt));
    s.enterHeld = key(kKeyEnter);
    s.enterNew = Newly(s.enterHeld, h.enter);
    h.enter = s.enterHeld;
    s.windowsKey = s.rawKeys[kKeyLeftWindows] != 0 || s.rawKeys[kKeyRightWindows] != 0;
    s.windowsKeyNew = Newly(s.windowsKey, h.windowsKey);
    h.windowsKey = s.windowsKey;
    s.escapeHeld = key(kKeyEscape);
    s.escapeNew = Newly(s.escapeHeld, h.escape);
    h.escape = s.escapeHeld;
  };

  // The player's own decision, cancel and sub buttons: the configured key or pad button and the
  // fixed keys, without simulation or enables (read while a replay plays, and by a box, which
  // also reads the keys as they are, without the game's key enables).
  auto readPlayerButtons = [&] {
    const auto& codes = screen.keyCode;
    const auto& pads = screen.padButtonMask;
    auto down = [&](int k) { return box ? active && s.rawKeys[static_cast<size_t>(k)] != 0 : key(k); };
    auto slot = [&](int code) { return code >= 100 && code <= 355 && down(code - 100); };
    s.liveHeld[0] = (s.padBits & pads[0]) != 0 || slot(codes[0]) || down(kKeyEnter) ||
                    down(kKeySpace);
    s.liveHeld[1] = (s.padBits & pads[1]) != 0 || slot(codes[1]) || down(kKeyNum0) ||
                    down(kKeyInsert) || down(148) || down(kKeyEscape) || down(kKeyBackspace);
    s.liveHeld[2] = (s.padBits & pads[2]) != 0 || down(kKeyLeftShift) || down(kKeyRightShift) ||
                    slot(codes[2]);
    for (size_t i = 0; i < 3; ++i) {
      s.liveNew[i] = Newly(s.liveHeld[i], h.live[i]);
      h.live[i] = s.liveHeld[i];
    }
  };

  // Function keys.
  auto readFunctionKeys = [&] {
    static constexpr int kFunctionKeys[11] = {60, 61, 62, 63, 64, 65, 66, 67, 68, 87, 88};
    std::array<uint8_t*, 11> fHeld{&s.f2, &s.f3, &s.f4, &s.f5, &s.f6, &s.f7,
                                   &s.f8, &s.f9, &s.f10, &s.f11, &s.f12};
    std::array<uint8_t*, 11> fNew{&s.f2New, &s.f3New, &s.f4New, &s.f5New, &s.f6New, &s.f7New,
                                  &s.f8New, &s.f9New, &s.f10New, &s.f11New, &s.f12New};
    for (size_t i = 0; i < 11; ++i) {
      const uint8_t now = active && key(kFunctionKeys[i]) ? 1 : 0;
      *fHeld[i] = now;
      *fNew[i] = Newly(now, h.f[i]);
      if (i == 8) s.f10Released = (now == 0 && h.f[i] != 0) ? 1 : 0;
      h.f[i] = now;
    }
    h.wasActive = active;
  };

  // The directions: the game's with the simulated ones and the enables, or the player's own.
  auto readDirections = [&](bool game) {
    const int hat = s.hatRaw;
    const bool hatOn = s.hatUsable != 0 && screen.inputFlag135 != 0;
    const bool analog = screen.inputFlag134 != 0;
    auto direction = [&](uint8_t simulated, uint8_t enabled, bool pressed, bool hatPoints) -> uint8_t {
      return (game && simulated != 0) || (active && (!game || enabled != 0) && pressed) || (hatOn && hatPoints);
    };
    return std::array<uint8_t, 4>{
        direction(s.simUp, s.enableUp, (analog && s.padY <= -50) || key(kKeyUp) || key(kKeyNum8),
                  (hat >= 0 && hat <= 4500) || (hat >= 31500 && hat <= 36000)),
        direction(s.simDown, s.enableDown, (analog && s.padY >= 50) || key(kKeyDown) || key(kKeyNum2),
                  hat >= 13500 && hat <= 22500),
        direction(s.simLeft, s.enableLeft, (analog && s.padX_ <= -50) || key(kKeyLeft) || key(kKeyNum4),
                  hat >= 22500 && hat <= 31500),
        direction(s.simRight, s.enableRight, (analog && s.padX_ >= 50) || key(kKeyRight) || key(kKeyNum6),
                  hat >= 4500 && hat <= 13500),
    };
  };

  // The player's own direction codes, for the waits outside the frame; the history goes on
  // through frames and waits alike, so a direction held since the last frame is not new.
  {
    const std::array<uint8_t, 4> dir = readDirections(false);
    std::array<bool, 4> pressed{}, released{};
    for (size_t i = 0; i < 4; ++i) {
      pressed[i] = Newly(dir[i], h.liveDirections[i]);
      released[i] = dir[i] == 0 && h.liveDirections[i] != 0;
    }
    auto& p = h.livePairs;
    LatchPairs(dir, pressed, released, {&p[0], &p[1], &p[2], &p[3]});
    s.liveCode8 = EightWayCode(p[0], p[1], p[2], p[3]);
    s.liveCodeNew = PressedCode(pressed);
    h.liveDirections = dir;
  }

  if (box) {
    readMouse(false);
    readSpecialKeys();
    readPlayerButtons();
    readFunctionKeys();
    return;
  }

  std::array<uint8_t, 4> held{};  // replayable buttons of this frame
  if (ReplayPlaying == 0) {
    const std::array<uint8_t, 4> dir = readDirections(true);
    s.up = dir[0];
    s.down = dir[1];
    s.left = dir[2];
    s.right = dir[3];

    readMouse(true);
    readSpecialKeys();

    const auto& codes = screen.keyCode;
    const auto& pads = screen.padButtonMask;
    s.liveHeld[0] = s.simDecision ||
                    (s.enableDecision && ((s.padBits & pads[0]) != 0 || SlotKey(s, codes[0]) ||
                                          key(kKeyEnter) || key(kKeySpace) || key(kKeyNumEnter)));
    s.liveHeld[1] = s.simCancel ||
                    (s.enableCancel && ((s.padBits & pads[1]) != 0 || SlotKey(s, codes[1]) ||
                                        key(kKeyNum0) || key(kKeyInsert) || key(kKeyEscape) ||
                                        key(kKeyBackspace)));
    s.liveHeld[2] = s.simSub || (s.enableSub && ((s.padBits & pads[2]) != 0 ||
                                                 key(kKeyLeftShift) || key(kKeyRightShift) ||
                                                 SlotKey(s, codes[2])));
    s.liveHeld[3] = active && (s.padBits & 0x4000) != 0;
    for (size_t i = 0; i < 4; ++i) {
      s.liveNew[i] = Newly(s.liveHeld[i], h.live[i]);
      h.live[i] = s.liveHeld[i];
    }
    for (size_t i = 0; i < 3; ++i) {
      if (s.liveHeld[i] == 0) h.liveKept[i] = 0;
    }
    held = s.liveHeld;
    for (size_t i = 0; i < 4; ++i) {
      if (held[i] == 0) h.keptFromGame[i] = 0;
      if (h.keptFromGame[i] != 0) held[i] = 0;
    }
    g_ReplayRecorder.RecordReplayFrame(s.up, s.down, s.left, s.right, held[0], held[1], held[2],
                                       held[3]);
  } else {
    // The stream holds what the game saw after a wait.
    h.keptFromGame.fill(0);
    readPlayerButtons();
    // The playback's controls (the map scene's): a press that closed a wait is not one of them
    // until it is released.
    for (size_t i = 0; i < 3; ++i) {
      if (s.liveHeld[i] == 0) h.liveKept[i] = 0;
      if (h.liveKept[i] != 0) s.liveHeld[i] = s.liveNew[i] = 0;
    }
    // The stream's own boxes (a seed that differs, the end) are not in the recording: what
    // their wait leaves of the game's buttons is not kept.
    const std::array<uint8_t, 4> buttonsBefore = h.buttons;
    bool flags[8];
    g_ReplayRecorder.PlayReplayFrame(flags);
    h.buttons = buttonsBefore;
    s.up = flags[0];
    s.down = flags[1];
    s.left = flags[2];
    s.right = flags[3];
    for (size_t i = 0; i < 4; ++i) held[i] = flags[4 + i];
  }

  // Replayable buttons and their hold counts.
  for (size_t i = 0; i < 4; ++i) {
    s.buttonHeld[i] = held[i];
    s.buttonNew[i] = Newly(held[i], h.buttons[i]);
    h.buttons[i] = held[i];
  }
  s.decisionHoldFrames = s.buttonHeld[0] ? s.decisionHoldFrames + 1 : 0;
  s.cancelHoldFrames = s.buttonHeld[1] ? s.cancelHoldFrames + 1 : 0;

  // Directions: newly pressed and released against the previous frame.
  const std::array<uint8_t, 4> dir{s.up, s.down, s.left, s.right};
  std::array<bool, 4> pressed{}, released{};
  for (size_t i = 0; i < 4; ++i) {
    pressed[i] = Newly(dir[i], h.directions[i]);
    released[i] = dir[i] == 0 && h.directions[i] != 0;
  }
  LatchPairs(dir, pressed, released, {&s.pairUp, &s.pairDown, &s.pairLeft, &s.pairRight});
  s.code8 = EightWayCode(s.pairUp, s.pairDown, s.pairLeft, s.pairRight);
  s.vertical = s.pairUp ? 8 : s.pairDown ? 2 : 0;
  s.horizontal = s.pairLeft ? 4 : s.pairRight ? 6 : 0;
  h.repeatCounter = (s.code8 != 0 && s.code8 == h.code8) ? h.repeatCounter + 1 : 0;

  // Four-way latch: the newest press wins; on release the next held one takes over.
  std::array<uint8_t*, 4> four{&s.fourUp, &s.fourDown, &s.fourLeft, &s.fourRight};
  int latched = -1;
  for (int i = 0; i < 4; ++i) {
    if (*four[static_cast<size_t>(i)]) latched = i;
  }
  for (int i = 0; i < 4; ++i) {
    if (pressed[static_cast<size_t>(i)]) latched = i;
  }
  if (latched >= 0 && dir[static_cast<size_t>(latched)] == 0) {
    static constexpr int kNext[4][3] = {{1, 2, 3}, {0, 2, 3}, {3, 0, 1}, {2, 0, 1}};
    const int released4 = latched;
    latched = -1;
    for (int next : kNext[released4]) {
      if (dir[static_cast<size_t>(next)]) {
        latched = next;
        break;
      }
    }
  }
  for (int i = 0; i < 4; ++i) *four[static_cast<size_t>(i)] = latched == i ? 1 : 0;
  s.code4 = latched >= 0 ? kDirectionCodes[latched] : 0;

  s.upNew = pressed[0];
  s.downNew = pressed[1];
  s.leftNew = pressed[2];
  s.rightNew = pressed[3];
  s.codeNew = PressedCode(pressed);
  s.code8Changed = s.code8 != h.code8 ? s.code8 : 0;
  s.code4Repeat = s.codeNew;
  s.code8Repeat = s.code8Changed;
  s.verticalNew = (s.vertical == 8 && s.upNew) ? 8 : (s.vertical == 2 && s.downNew) ? 2 : 0;
  s.horizontalNew =
      (s.horizontal == 4 && s.leftNew) ? 4 : (s.horizontal == 6 && s.rightNew) ? 6 : 0;
  s.verticalRepeat = s.verticalNew;
  s.horizontalRepeat = s.horizontalNew;

  // Repeat.
  const int step = std::max(1, FrameStep);
  const int first = std::max(1, screen.keyRepeatDelay / step);
  const int interval = std::max(1, screen.keyRepeatInterval / step);
  s.decisionRepeat = RepeatHit(s.decisionHoldFrames, first, interval) ? 1 : 0;
  s.cancelRepeat = RepeatHit(s.cancelHoldFrames, first, interval) ? 1 : 0;
  if (RepeatHit(h.repeatCounter, first, interval)) {
    s.code4Repeat = s.code4;
    s.code8Repeat = s.code8;
    s.verticalRepeat = s.vertical;
    s.horizontalRepeat = s.horizontal;
  }
  h.code8 = s.code8;
  h.directions = dir;

  readFunctionKeys();

  // Simulated input lasts one frame.
  s.simDecision = s.simCancel = s.simSub = 0;
  s.simUp = s.simDown = s.simLeft = s.simRight = 0;
  s.simKeys.fill(0);
  s.simMouseLeft = s.simMouseMiddle = s.simMouseRight = s.simWheelSet = 0;
  s.simMouseX = s.simMouseY = s.simWheel = -1000;
}

namespace {

// Puts back what a wait read into the fields that the game, the playback's controls or the rest
// of an interrupted frame read: the mouse, the special keys and the player's own buttons. Their
// histories stay as the wait left them, so a key still held is not pressed anew.
void RestoreGameInput(InputState& s, const InputState& before) {
  s.mouseLeft = before.mouseLeft;
  s.mouseRight = before.mouseRight;
  s.mouseMiddle = before.mouseMiddle;
  s.mouseLeftNew = before.mouseLeftNew;
  s.mouseRightNew = before.mouseRightNew;
  s.mouseMiddleNew = before.mouseMiddleNew;
  s.mousePrevLeft = before.mousePrevLeft;
  s.mousePrevRight = before.mousePrevRight;
  s.mousePrevMiddle = before.mousePrevMiddle;
  s.mouseX = before.mouseX;
  s.mouseY = before.mouseY;
  s.mouseDX = before.mouseDX;
  s.mouseDY = before.mouseDY;
  s.mousePrevX = before.mousePrevX;
  s.mousePrevY = before.mousePrevY;
  s.mouseRawX = before.mouseRawX;
  s.mouseRawY = before.mouseRawY;
  s.wheel = before.wheel;
  s.ctrlHeld = before.ctrlHeld;
  s.shiftHeld = before.shiftHeld;
  s.ctrlNew = before.ctrlNew;
  s.shiftNew = before.shiftNew;
  s.altHeld = before.altHeld;
  s.systemKey = before.systemKey;
  s.systemKeyNew = before.systemKeyNew;
  s.enterHeld = before.enterHeld;
  s.enterNew = before.enterNew;
  s.windowsKey = before.windowsKey;
  s.windowsKeyNew = before.windowsKeyNew;
  s.escapeHeld = before.escapeHeld;
  s.escapeNew = before.escapeNew;
  s.liveHeld = before.liveHeld;
  s.liveNew = before.liveNew;
}

}  // namespace

BoxInputScope::BoxInputScope(WaitOpener opener) : opener_(opener) {
  if (g_boxPasses++ == 0) g_beforeWait = g_InputState;
}

BoxInputScope::~BoxInputScope() {
  if (--g_boxPasses != 0) return;
  InputState& s = g_InputState;
  for (size_t i = 0; i < 3; ++i) g_history.liveKept[i] = s.liveHeld[i];
  g_history.mouseKept = {s.mouseLeft, s.mouseRight, s.mouseMiddle};
  RestoreGameInput(s, g_beforeWait);
  if (opener_ == WaitOpener::kGame) {
    g_history.buttons.fill(1);
  } else {
    g_history.keptFromGame.fill(1);
  }
}

const InputHistory& CurrentInputHistory() { return g_history; }

void UpdateInputState(InputState& state) {
  const InputPass pass = g_boxPasses > 0 ? InputPass::kBox : InputPass::kFrame;
  if (pass == InputPass::kFrame && ReplayPlaying != 0 && ReplayEnded != 0) return;
  if (!g_history.deadZoneSet) {
    ZeRad::SetPadDeadZone(1, 0.15);
    g_history.deadZoneSet = true;
  }
  LiveInput live;
  live.active = ZeRad::IsWindowActive() != 0;
  ZeRad::GetAllKeyStates(live.keys.data());
  const bool box = pass == InputPass::kBox;
  if (live.active && (state.enablePad != 0 || box)) {
    live.padBits = ZeRad::GetPadInputBits(1);
    ZeRad::GetPadDirectInputState(1, &live.pad);
    live.hasXInput = ZeRad::GetPadXInputState(1, &live.padX) == 0;
  }
  if (live.active && (state.enableMouse != 0 || box)) {
    ZeRad::GetMousePosition(&live.mouseX, &live.mouseY);
    live.mouseButtons = ZeRad::GetMouseButtons();
    // A frame that takes the wheel an event command simulates leaves the player's own turn with
    // the library for the next frame: read here, it would be dropped.
    const bool simulatedWheel = !box && ReplayPlaying == 0 && state.simWheelSet != 0;
    if (!simulatedWheel) live.wheel = ZeRad::GetMouseWheel(1);
  } else if (live.active) {
    // The game turned the mouse off: the library keeps a click let go before a read and sums the
    // wheel until one, so what the player did meanwhile is taken and dropped here, or the frame
    // that turns the mouse on again would see a click and a turn made long before.
    ZeRad::GetMouseButtons();
    ZeRad::GetMouseWheel(1);
  }
  UpdateInputStateFrom(state, g_history, live, g_ScreenState, pass);
  // The cursor follows the screen state's setting while the game hides it.
  if (ReplayPlaying == 0 && g_ScreenState.mouseCursorVisible == 0) {
    if (!live.active || state.mouseRawY < -1) {
      ZeRad::SetMouseCursorVisible(1);
    } else if (state.mouseRawY >= 0) {
      ZeRad::SetMouseCursorVisible(0);
    }
  }
}

void CheckPadHatAtStart(InputState& state) {
  state.hatUsable = 1;
  ZeRad::PumpMessages();
  ZeRad::PAD_DINPUT_STATE pad{};
  ZeRad::GetPadDirectInputState(1, &pad);
  if (pad.pov[0] != -1) state.hatUsable = 0;
}

void SetKeyAssignment(int code, int slot, bool keyboard, Game_ScreenState* screen) {
  Game_ScreenState& st = screen != nullptr ? *screen : g_ScreenState;
  if (slot < 0 || slot > 2) return;
  int value = 0;
  if (keyboard) {
    if (code < 100 || code > 355) {
      if (TestPlayFlag == 1) {
        ErrorBox(true, 
            LocalizeUtf8("ERROR:キー設定(キーボード)で範囲外(100～355外)の値を与えました"), "", "");
      }
      return;
    }
    value = code;
  } else {
    if (code < 301 || code > 320) {
      if (TestPlayFlag == 1) {
        ErrorBox(true, LocalizeUtf8("ERROR:キー設定(パッド)で範囲外(301～308外)の値を与えました"),
                        "", "");
      }
      return;
    }
    value = code <= 317 ? (0x10 << (code - 301)) : code == 318 ? 0x400 : code == 319 ? 0x2000
                                                                        : (1 << 22);
  }
  auto& slots = keyboard ? st.keyCode : st.padButtonMask;
  for (size_t other = 0; other < 3; ++other) {
    if (other != static_cast<size_t>(slot) && slots[other] == value) {
      slots[other] = slots[static_cast<size_t>(slot)];
    }
  }
  slots[static_cast<size_t>(slot)] = value;
}

int GetKeyAssignmentCode(int slot, bool keyboard, Game_ScreenState* screen) {
  const Game_ScreenState& st = screen != nullptr ? *screen : g_ScreenState;
  if (slot < 0 || slot > 2) return 0;
  if (keyboard) return st.keyCode[static_cast<size_t>(slot)];
  const int bits = st.padButtonMask[static_cast<size_t>(slot)];
  for (int n = 0; n < 15; ++n) {
    if (bits == (0x10 << n)) return 301 + n;
  }
  return 0;
}

std::string GetKeyAssignmentName(int slot, bool keyboard) {
  if (slot < 0 || slot > 2) return std::string();
  if (keyboard) return GetKeyName(g_ScreenState.keyCode[static_cast<size_t>(slot)] - 100);
  static constexpr const char* kButtons[15] = {
      "ボタン1", "ボタン2", "ボタン3", "ボタン4", "ボタン5", "ボタン6", "ボタン7", "ボタン8",
      "ボタン9", "ボタン10", "ボタン11", "ボタン12", "ボタン13", "ボタン14", "ボタン15"};
  const int bits = g_ScreenState.padButtonMask[static_cast<size_t>(slot)];
  for (int n = 0; n < 15; ++n) {
    if (bits == (0x10 << n)) return LocalizeUtf8(kButtons[n]);
  }
  return std::string();
}

bool PlayerPressedAnything(const InputState& s) {
  if (s.liveCodeNew != 0 || s.mouseLeftNew != 0 || s.mouseRightNew != 0 || s.mouseMiddleNew != 0) return true;
  for (const uint8_t pressed : s.liveNew)
    if (pressed != 0) return true;
  for (size_t k = 0; k < s.keys.size(); ++k)
    if (s.keys[k] != 0 && s.prevKeys[k] == 0) return true;
  return false;
}

int GetPressedKeyCode(const InputState& s, bool remember, bool newOnly, int& last, int code) {
  if (remember) last = 0;
  if (code >= 100 && code <= 355) return s.keys[static_cast<size_t>(code - 100)] ? code : 0;
  for (int k = 2; k <= 146; ++k) {
    if (k == 14 || k == 28 || k == 42 || k == 54 || k == 57 || k == 58 || k == 112) continue;
    if (!s.keys[static_cast<size_t>(k)]) continue;
    if (!remember && !newOnly) return k + 100;
    if (k != last && !s.prevKeys[static_cast<size_t>(k)]) {
      last = remember ? k : 0;
      return k + 100;
    }
  }
  last = 0;
  return 0;
}

int GetPressedPadButton(const InputState& s, bool remember, bool newOnly, int& last, int code) {
  if (!remember && !newOnly) last = 0;
  auto held = [&s](int n) { return (s.padBits & (0x10 << (n - 1))) != 0; };
  if (code >= 300 && code <= 320) {
    if (code >= 301 && code <= 315 && held(code - 300)) {
      if (last == code) return 0;
      last = remember ? code : 0;
      return code;
    }
    last = 0;
    return 0;
  }
  for (int n = 1; n <= 15; ++n) {
    if (!held(n)) continue;
    const int c = 300 + n;
    if (last == c) return 0;
    last = remember ? c : 0;
    return c;
  }
  last = 0;
  return 0;
}

std::string GetKeyName(int key) {
  if (key >= 2 && key <= 10) return std::string(1, static_cast<char>(47 + key));
  struct Name {
    int key;
    const char* text;
    bool localized;
  };
  static constexpr Name kNames[] = {
      {29, "左Ctrl", true}, {39, ";", true}, {42, "左Shift", true}, {51, ",", true},
      {54, "右Shift", true}, {56, "左Alt", true}, {146, ":", true}, {157, "右Ctrl", true},
      {184, "右Alt", true}, {200, "↑", true}, {203, "←", true}, {205, "→", true},
      {208, "↓", true}, {1, "ESC", false}, {11, "0", false}, {12, "-", false},
      {14, "BS", false}, {15, "TAB", false}, {16, "Q", false}, {17, "W", false},
      {18, "E", false}, {19, "R", false}, {20, "T", false}, {21, "Y", false}, {22, "U", false},
      {23, "I", false}, {24, "O", false}, {25, "P", false}, {26, "[", false}, {27, "]", false},
      {28, "Enter", false}, {30, "A", false}, {31, "S", false}, {32, "D", false},
      {33, "F", false}, {34, "G", false}, {35, "H", false}, {36, "J", false}, {37, "K", false},
      {38, "L", false}, {43, "\\", false}, {125, "\\", false}, {44, "Z", false},
      {45, "X", false}, {46, "C", false}, {47, "V", false}, {48, "B", false}, {49, "N", false},
      {50, "M", false}, {52, ".", false}, {53, "/", false}, {55, "Num *", false},
      {57, "SPACE", false}, {58, "Caps", false}, {59, "F1", false}, {60, "F2", false},
      {61, "F3", false}, {62, "F4", false}, {63, "F5", false}, {64, "F6", false},
      {65, "F7", false}, {66, "F8", false}, {67, "F9", false}, {68, "F10", false},
      {69, "NumLock", false}, {70, "Scroll", false}, {71, "Num 7", false}, {72, "Num 8", false},
      {73, "Num 9", false}, {74, "Num -", false}, {75, "Num 4", false}, {76, "Num 5", false},
      {77, "Num 6", false}, {78, "Num +", false}, {79, "Num 1", false}, {80, "Num 2", false},
      {81, "Num 3", false}, {82, "Num 0", false}, {83, "Num .", false}, {87, "F11", false},
      {88, "F12", false}, {144, "^", false}, {145, "@", false}, {156, "Num Enter", false},
      {181, "Num /", false}, {197, "Pause", false}, {199, "HOME", false},
      {201, "PageUp", false}, {207, "END", false}, {209, "PageDown", false}, {211, "DEL", false},
  };
  for (const Name& n : kNames) {
    if (n.key != key) continue;
    std::string text = n.localized ? LocalizeUtf8(n.text) : std::string(n.text);
    if (text.size() > 31) text.resize(31);
    return text;
  }
  return "???";
}

void StoreFrameSkipMode(Game_ScreenState& screen, int mode) {
  const int m = std::clamp(mode, 0, 2);
  static constexpr float kRatios[3] = {1.0f, 0.5f, 0.25f};
  screen.drawFrameRatio = kRatios[m];
  screen.frameSkipMode = m;
}

void SetFrameSkipMode(int mode) {
  StoreFrameSkipMode(g_ScreenState, mode);
  FrameSkip = std::clamp(mode, 0, 2);
}
