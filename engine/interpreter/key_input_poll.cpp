// The key-input poll: which input value each device and sub-kind of the key-input command
// gives, read from the frame's input state, and when the result is stored. Without its wait
// option the command reads once; with it the runner polls every frame until a non-zero value.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "engine/core/globals.h"
#include "engine/core/player_input.h"
#include "engine/interpreter/command_runner.h"
#include "engine/interpreter/interpreter_state.h"
#include "engine/interpreter/variable_store.h"
#include "engine/core/game_screen_state.h"
#include "library/core/input.h"

namespace {

// System values: the confirm and the cancel key also count when they repeat.
constexpr int kConfirmRepeatValue = 59;
constexpr int kCancelRepeatValue = 60;

// Tenths of degrees, 0 pointing right and growing clockwise.
int32_t StickAngle(int32_t x, int32_t y) {
  // A centred stick reads 0, the same as pointing right. Without this line atan2(0, 0) would give
  // 0 and the result would be 2700, which is up.
  if (x == 0 && y == 0) return 0;
  const int32_t turned = static_cast<int32_t>(std::atan2(static_cast<double>(x), static_cast<double>(-y)) /
                                              -3.1415926535 * 1800);
  // Turns the angle so that right is 0: for x = 1000, y = 0 `turned` is -900, and 2700 + 900 =
  // 3600 wraps to 0. Down gives 900, left 1800 and up 2700.
  return ((2700 - turned) % 3600 + 3600) % 3600;
}

// The squares are taken in double, so large axis values cannot overflow an int32_t; the root is
// cut to a whole number.
int32_t StickLength(int32_t x, int32_t y) {
  return static_cast<int32_t>(std::sqrt(static_cast<double>(x) * x + static_cast<double>(y) * y));
}

// Option bits 0x10, 0x20 and 0x40 admit the left, right and middle button, tested in that order,
// so the left one wins when several are down. While waiting only a new press counts; position and
// wheel are read the same way with or without the wait.
int32_t MouseValue(const InputState& in, int sub, int option, bool wait) {
  switch (sub) {
    case 0:
      if ((option & 0x10) && (wait ? in.mouseLeftNew : in.mouseLeft)) return 20;
      if ((option & 0x20) && (wait ? in.mouseRightNew : in.mouseRight)) return 21;
      if ((option & 0x40) && (wait ? in.mouseMiddleNew : in.mouseMiddle)) return 22;
      return 0;
    case 1: return in.mouseX;
    case 2: return in.mouseY;
    case 3: return in.wheel;
    default: return 0;
  }
}

int32_t AnalogValue(const InputState& in, int sub) {
  switch (sub) {
    case 1: return in.padY;
    case 2: return in.padX_;
    case 3: return StickAngle(in.padX_, in.padY);
    case 4: return StickLength(in.padX_, in.padY);
    case 5: return in.padRy;
    case 6: return in.padRx;
    case 7: return StickAngle(in.padRx, in.padRy);
    case 8: return StickLength(in.padRx, in.padRy);
    // The triggers are scaled so that 255 becomes 1000; integer division rounds down, so 128 gives
    // 501.
    case 9: return in.leftTrigger * 1000 / 255;
    case 10: return in.rightTrigger * 1000 / 255;
    case 11: return in.padZ;
    default: return 0;
  }
}

int32_t HatValue(const InputState& in, int sub) {
  const int32_t a = in.hatRaw;
  // -1 must leave here, because it would otherwise pass the a < 4501 test and count as up.
  if (a == -1) return 0;
  // The sectors share their border angles, so a diagonal belongs to both neighbours: 4500 is up
  // and right at once.
  const bool up = a < 4501 || a > 31499;
  const bool down = a >= 13500 && a <= 22500;
  const bool left = a >= 22500 && a <= 31500;
  const bool right = a >= 4500 && a <= 13500;
  switch (sub) {
    // The four-way value comes from the resolved angle, the eight-way one below from the raw
    // angle. Both accept exact angles only and give 0 for others.
    case 1:
      switch (in.hatResolved) {
        case 0: return 8;
        case 9000: return 6;
        case 18000: return 2;
        case 27000: return 4;
        default: return 0;
      }
    case 2:
      switch (a) {
        case 0: return 8;
        case 4500: return 9;
        case 9000: return 6;
        case 13500: return 3;
        case 18000: return 2;
        case 22500: return 1;
        case 27000: return 4;
        case 31500: return 7;
        default: return 0;
      }
    case 3: return up ? 8 : 0;
    case 4: return down ? 2 : 0;
    case 5: return left ? 4 : 0;
    case 6: return right ? 6 : 0;
    case 7: return down ? 2 : up ? 8 : 0;
    case 8: return left ? 4 : right ? 6 : 0;
    default: return 0;
  }
}

}  // namespace

// Picks the device from option bits 8 to 11 and its sub-kind from the low four bits, then stores
// the value through SetIntForRunner. A loaded state or the runner setting returns early, leaving
// both the target and a pending wait as they are.
void Game_CommandRunner::PollKeyInputCommand() {
  if (g_StateLoadedFlag != 0 || g_ScreenState.runnerSetting39 == 1) return;
  const bool wait = keyWait != 0;
  const std::vector<EventCommand>* list = CommandList();
  // During a wait `line` already stands behind the command, so the command is found one line back.
  const int32_t at = wait ? line - 1 : line;
  if (list == nullptr || at < 0 || static_cast<size_t>(at) >= list->size()) return;
  const EventCommand& command = (*list)[static_cast<size_t>(at)];
  // An argument the command does not have reads as 0.
  const auto arg = [&](size_t i) { return i < command.arguments.size() ? command.arguments[i] : 0; };
  const int32_t option = arg(2);
  const int sub = option & 15;
  const InputState& in = g_InputState;
  int32_t r = 0;
  switch ((option >> 8) & 15) {
    case 1: r = GetPressedKeyCode(in, false, wait, previousKeyCode, codeToTest); break;
    case 2: r = GetPressedPadButton(in, false, wait, previousPadButtons, codeToTest); break;
    case 3: r = MouseValue(in, sub, option, wait); break;
    case 4: r = AnalogValue(in, sub); break;
    case 5: r = HatValue(in, sub); break;
    case 6: {
      // A touch that does not exist gives -1. As that is not 0, it also ends a wait.
      r = -1;
      const int32_t index = GetIntForRunner(arg(3));
      int x = 0, y = 0, id = 0, device = 0, extra = 0;
      if (index >= 0 && index < ZeRad::GetTouchPointCount() &&
          ZeRad::GetTouchPoint(index, &x, &y, &id, &device, &extra) == 0) {
        // Touches arrive in screen pixels; the game reads them in its own coordinates.
        const int factor = std::max(1, WindowScale);
        // The upper bound is included: with factor 2 and a ScreenWidth of 640 the result runs from
        // 0 to 320.
        if (sub == 1) r = std::clamp(x / factor, 0, ScreenWidth / factor);
        if (sub == 2) r = std::clamp(y / factor, 0, ScreenHeight / factor);
        if (sub == 3) r = std::abs(id);
      }
      break;
    }
    case 0: {
      const int32_t confirmRepeat = g_VariableStore.GetSystemValue(kConfirmRepeatValue);
      const int32_t cancelRepeat = g_VariableStore.GetSystemValue(kCancelRepeatValue);
      // Turns false once confirm or cancel is held while its repeat setting is odd. While waiting,
      // that silences the repeats of the inputs tested after it.
      bool o = true;
      if (option & 0x10) {
        int c = wait ? in.buttonNew[0] : in.buttonHeld[0];
        // Only a setting of exactly 1 lets the repeat count, while the suppression below asks for
        // the lowest bit alone.
        if (wait && confirmRepeat == 1) c = std::max<int>(c, in.decisionRepeat);
        r = 10 * c;
        if ((confirmRepeat & 1) && in.buttonHeld[0]) o = false;
      }
      // Each later input is tried only while the result is still 0, which ranks confirm (10)
      // before cancel (11), the third button (12) and the directions.
      if (r == 0 && (option & 0x20)) {
        int c = wait ? in.buttonNew[1] : in.buttonHeld[1];
        if (wait && cancelRepeat == 1) c = std::max<int>(c, o && in.cancelRepeat);
        r = 11 * c;
        if ((cancelRepeat & 1) && in.buttonHeld[1]) o = false;
      }
      if (r == 0 && (option & 0x40)) r = 12 * (wait ? in.buttonNew[2] : in.buttonHeld[2]);
      if (r != 0) break;
      const auto direction = [&](int32_t held, int32_t fresh) { return wait ? (o ? fresh : 0) : held; };
      const auto key = [&](uint8_t held, uint8_t fresh, int32_t number) {
        if (!wait) return held ? number : 0;
        // A new press counts even when `o` is false; a key merely held counts only in a frame
        // where code4Repeat is set and `o` is still true.
        return (held && in.code4Repeat != 0 && o) || fresh ? number : 0;
      };
      switch (sub) {
        case 1: r = direction(in.code4, in.code4Repeat); break;
        case 2: r = direction(in.code8, in.code8Repeat); break;
        case 7: r = direction(in.vertical, in.verticalRepeat); break;
        case 8: r = direction(in.horizontal, in.horizontalRepeat); break;
        case 3: r = key(in.up, in.upNew, 8); break;
        case 4: r = key(in.down, in.downNew, 2); break;
        case 5: r = key(in.left, in.leftNew, 4); break;
        case 6: r = key(in.right, in.rightNew, 6); break;
        default: break;
      }
      break;
    }
    default: break;
  }
  // Without the wait a 0 is stored too. With it the target keeps its old value until something
  // non-zero arrives, and clearing keyWait then ends the polling.
  if (!wait) {
    SetIntForRunner(arg(1), r);
  } else if (r != 0) {
    SetIntForRunner(arg(1), r);
    keyWait = 0;
  }
}
