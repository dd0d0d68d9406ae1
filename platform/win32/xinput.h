// The XInput stand-in ("xinput1_4.dll"), over SDL2 game controllers: user index n is the n-th
// attached SDL joystick that SDL knows as a game controller (at most four). A controller reports
// its buttons, triggers and sticks in the XInput layout (stick Y grows upwards), and its two
// speeds drive the controller's low- and high-frequency rumble. A speed holds until the next
// call, as XInput's does. Its buttons' presses and releases queue as keystrokes.
#pragma once

#include <cstdint>

#include "platform/win32/windows_types.h"

inline constexpr DWORD ERROR_DEVICE_NOT_CONNECTED = 1167;
inline constexpr DWORD ERROR_BAD_ARGUMENTS = 160;
inline constexpr DWORD ERROR_EMPTY = 4306;
inline constexpr WORD VK_PAD_A = 0x5800;
inline constexpr WORD VK_PAD_B = 0x5801;
inline constexpr WORD VK_PAD_X = 0x5802;
inline constexpr WORD VK_PAD_Y = 0x5803;
inline constexpr WORD VK_PAD_RSHOULDER = 0x5804;
inline constexpr WORD VK_PAD_LSHOULDER = 0x5805;
inline constexpr WORD VK_PAD_DPAD_UP = 0x5810;
inline constexpr WORD VK_PAD_DPAD_DOWN = 0x5811;
inline constexpr WORD VK_PAD_DPAD_LEFT = 0x5812;
inline constexpr WORD VK_PAD_DPAD_RIGHT = 0x5813;
inline constexpr WORD VK_PAD_START = 0x5814;
inline constexpr WORD VK_PAD_BACK = 0x5815;
inline constexpr WORD VK_PAD_LTHUMB_PRESS = 0x5816;
inline constexpr WORD VK_PAD_RTHUMB_PRESS = 0x5817;
inline constexpr WORD XINPUT_KEYSTROKE_KEYDOWN = 0x1;
inline constexpr WORD XINPUT_KEYSTROKE_KEYUP = 0x2;
inline constexpr WORD XINPUT_GAMEPAD_DPAD_UP = 0x0001;
inline constexpr WORD XINPUT_GAMEPAD_DPAD_DOWN = 0x0002;
inline constexpr WORD XINPUT_GAMEPAD_DPAD_LEFT = 0x0004;
inline constexpr WORD XINPUT_GAMEPAD_DPAD_RIGHT = 0x0008;
inline constexpr WORD XINPUT_GAMEPAD_START = 0x0010;
inline constexpr WORD XINPUT_GAMEPAD_BACK = 0x0020;
inline constexpr WORD XINPUT_GAMEPAD_LEFT_THUMB = 0x0040;
inline constexpr WORD XINPUT_GAMEPAD_RIGHT_THUMB = 0x0080;
inline constexpr WORD XINPUT_GAMEPAD_LEFT_SHOULDER = 0x0100;
inline constexpr WORD XINPUT_GAMEPAD_RIGHT_SHOULDER = 0x0200;
inline constexpr WORD XINPUT_GAMEPAD_A = 0x1000;
inline constexpr WORD XINPUT_GAMEPAD_B = 0x2000;
inline constexpr WORD XINPUT_GAMEPAD_X = 0x4000;
inline constexpr WORD XINPUT_GAMEPAD_Y = 0x8000;

struct XINPUT_GAMEPAD {
  WORD wButtons;
  BYTE bLeftTrigger;
  BYTE bRightTrigger;
  std::int16_t sThumbLX;
  std::int16_t sThumbLY;
  std::int16_t sThumbRX;
  std::int16_t sThumbRY;
};

struct XINPUT_STATE {
  DWORD dwPacketNumber;
  XINPUT_GAMEPAD Gamepad;
};

struct XINPUT_VIBRATION {
  WORD wLeftMotorSpeed;
  WORD wRightMotorSpeed;
};

struct XINPUT_KEYSTROKE {
  WORD VirtualKey;
  char16_t Unicode;
  WORD Flags;
  BYTE UserIndex;
  BYTE HidCode;
};

DWORD XInputGetState(DWORD userIndex, XINPUT_STATE* state);
// The oldest press or release of a button not given yet (ERROR_EMPTY when there is none). The
// queue of a controller starts when a call first names its user index.
DWORD XInputGetKeystroke(DWORD userIndex, DWORD reserved, XINPUT_KEYSTROKE* keystroke);
DWORD XInputSetState(DWORD userIndex, XINPUT_VIBRATION* vibration);

// The SDL joystick instance behind a user index, or -1 (shared with the DirectInput stand-in,
// which names these devices as XInput controllers).
int XInput_SdlInstanceOfUser(DWORD userIndex);
