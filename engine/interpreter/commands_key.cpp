// The key commands: key input (code 123) stores the active key, at once or after waiting;
// key press (125) simulates keys, mouse buttons, the mouse position and the wheel for the
// next input update; key enable (126) switches keys and the mouse on or off.
#include <algorithm>
#include <cstdint>

#include "engine/core/player_input.h"
#include "engine/interpreter/command_runner.h"

namespace {

constexpr uint32_t kWaitForInput = 0x80;
constexpr uint32_t kTestOneCode = 0x1000;

// The basic keys by their bit in the shared layout (bit 3 unused).
struct BasicKey {
  int bit;
  uint8_t InputState::*press;
  uint8_t InputState::*enable;
  PlayerControl control;
};
constexpr BasicKey kBasicKeys[] = {
    {0, &InputState::simDecision, &InputState::enableDecision, kControlDecision},
    {1, &InputState::simCancel, &InputState::enableCancel, kControlCancel},
    {2, &InputState::simSub, &InputState::enableSub, kControlSub},
    {4, &InputState::simDown, &InputState::enableDown, kControlDown},
    {5, &InputState::simLeft, &InputState::enableLeft, kControlLeft},
    {6, &InputState::simRight, &InputState::enableRight, kControlRight},
    {7, &InputState::simUp, &InputState::enableUp, kControlUp},
};

// The key code less 100, held to the 256 keys as a number (a code from a variable may lie
// anywhere in 32 bits).
size_t KeyIndex(int32_t code) { return static_cast<size_t>(std::clamp<int64_t>(int64_t{code} - 100, 0, 255)); }

}  // namespace

bool Game_CommandRunner::StartKeyInputCommand() {
  const uint32_t option = static_cast<uint32_t>(Arg(2));
  codeToTest = 0;
  if ((option & kTestOneCode) != 0 && Command().arguments.size() >= 4) codeToTest = GetIntForRunner(Arg(3));
  if ((option & kWaitForInput) != 0) {
    keyWait = 1;
    // Keys already held when the wait starts do not count.
    const int device = static_cast<int>((option >> 8) & 0xF);
    if (device == 1) GetPressedKeyCode(g_InputState, true, false, previousKeyCode, -1);
    if (device == 2) GetPressedPadButton(g_InputState, true, false, previousPadButtons, -1);
    return true;
  }
  PollKeyInputCommand();
  return true;
}

bool Game_CommandRunner::RunKeyPressCommand() {
  InputState& in = g_InputState;
  const uint32_t flags = static_cast<uint32_t>(Arg(1));
  in.simSpare = 1;
  switch (flags >> 28) {
    case 0:
      for (const BasicKey& key : kBasicKeys) {
        if ((flags & (1u << key.bit)) != 0) in.*key.press = 1;
      }
      break;
    case 1: in.simKeys[KeyIndex(GetIntForRunner(Arg(2)))] = 1; break;
    case 2:
      if ((flags & 0x1) != 0) in.simMouseLeft = 1;
      if ((flags & 0x2) != 0) in.simMouseRight = 1;
      if ((flags & 0x4) != 0) in.simMouseMiddle = 1;
      if ((flags & 0x8) != 0) {
        in.simMouseX = GetIntForRunner(Arg(2));
        in.simMouseY = GetIntForRunner(Arg(3));
      }
      if ((flags & 0x10) != 0) {
        in.simWheel = GetIntForRunner(Arg(2));
        in.simWheelSet = 1;
      }
      break;
    default: break;
  }
  return true;
}

bool Game_CommandRunner::RunKeyEnableCommand() {
  InputState& in = g_InputState;
  const uint32_t flags = static_cast<uint32_t>(Arg(1));
  const bool bit8 = (flags & 0x100) != 0;
  const bool bit9 = (flags & 0x200) != 0;
  switch (flags >> 28) {
    case 0:
      for (const BasicKey& key : kBasicKeys) {
        if ((flags & (1u << key.bit)) == 0) continue;
        in.*key.enable = bit9 ? 0 : 1;
        in.enableMove[key.control] = (!bit8 && !bit9) ? 1 : 0;
      }
      break;
    case 1: {
      const uint8_t e = bit8 ? 0 : 1;
      switch (flags & 0xF) {
        case 0:
          if (Arg(2) == -1) {
            in.keyEnable.fill(e);
          } else {
            in.keyEnable[KeyIndex(GetIntForRunner(Arg(2)))] = e;
          }
          break;
        case 1: in.enableMouse = e; break;
        case 2: in.enablePad = e; break;
        case 3:
          in.keyEnable.fill(e);
          in.enableMouse = e;
          in.enablePad = e;
          break;
        default: break;
      }
      break;
    }
    default: break;
  }
  return true;
}
