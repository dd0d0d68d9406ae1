// Keyboard, mouse, touch and pad input of the library: the 256-byte key table indexed by
// DirectInput key code, the keyboard-to-pad mapping, the mouse buttons and wheel, the click
// logs and the touch history (INPUT_SYSTEM), and the pad getters over the pad records of
// pad.h. Everything runs on the library's main thread. The mouse position, which maps the
// window onto the draw screen, is in library/graphics/window_output.h.
#pragma once

#include <cstdint>

#include "platform/win32/windows_types.h"

namespace ZeRad {

struct PAD_DINPUT_STATE {
  int X, Y, Z, Rx, Ry, Rz;
  int sliders[2];
  int pov[4];
  std::uint8_t buttons[32];
};
static_assert(sizeof(PAD_DINPUT_STATE) == 80);

struct PAD_XINPUT_STATE {
  std::uint8_t buttons[16];
  std::uint8_t leftTrigger;
  std::uint8_t rightTrigger;
  std::int16_t thumbLX, thumbLY, thumbRX, thumbRY;
};
static_assert(sizeof(PAD_XINPUT_STATE) == 26);

struct PAD_MOTOR {
  int playing;
  int power;
  int timeLimit;
  int elapsed;
  int lastTick;
  int lastSendTime;
  int sentState;
  int sentPower;
  void* effect;
};

struct PAD_RECORD {
  std::uint32_t lastRefreshTime;
  PAD_MOTOR motors[2];
  int deadZone;  // 16.16 fixed point
  double deadZoneValue;
  int buttonCount;
  PAD_DINPUT_STATE dinput;
  PAD_XINPUT_STATE xinput;
  int xinputUser;  // -1 for pads that are not XInput pads
  void* device;
  HANDLE event;
  std::uint32_t joyCaps;
  char16_t instanceName[260];
  char16_t productName[260];
  GUID instanceGuid;
  GUID productGuid;
  // The buttons (bit k: button k of the DirectInput layout) the device reported pressed since
  // GetPadInputBits last answered for the pad, from the changes it keeps between reads: a button
  // pressed and let go between two reads (a long frame) reads pressed once.
  std::uint32_t buttonsPressedSinceRead;
};

struct PAD_DEAD_ZONE {
  int set;       // 0 until the program sets this pad number's dead zone
  int fixed;     // 16.16 fixed point
  double value;  // the fraction as given
};

struct TOUCH_POINT {
  int device;
  int id;
  int x;
  int y;
  int extra[4];
};

struct TOUCH_RECORD {
  std::uint64_t time;
  std::uint32_t reserved;
  int pointCount;
  TOUCH_POINT points[16];
};

struct CLICK_PRESS {
  int kind;
  int button;
  int x;
  int y;
};

struct CLICK_EVENT {
  int release;
  int button;
  int x;
  int y;
  int synthesised;
};

template <class T>
struct TOUCH_RING {
  T entries[120];
  int start;
  int count;
};

struct INPUT_SYSTEM {
  int initialised;
  std::uint32_t lastKeyboardRefresh;
  std::uint8_t keyState[256];
  int mappingSet;
  int mapping[16][32][4];
  int mouseFromKeyStateValid;
  std::uint8_t mouseButtons[5];
  // Buttons (1 left, 2 right, 4 middle) the window saw pressed since GetMouseButtons last
  // answered.
  int pressedSinceRead;
  // Keys (by key code) the window saw pressed since each key reader last answered: bit 0 for
  // GetAllKeyStates, 0x2 for IsKeyDown (that key's), 0x4 for the keyboard mapping of
  // GetPadInputBits. A key pressed and let go between two reads (a long frame) reads down once.
  std::uint8_t keysPressedSinceRead[256];
  int directInputWheel;
  int pressCount;
  CLICK_PRESS presses[64];
  int eventCount;
  CLICK_EVENT events[64];
  int hasLast[3];
  CLICK_EVENT last[3];
  int padCount;
  PAD_RECORD pads[16];
  int deadZoneDefaultSet;
  int deadZoneDefault;
  double deadZoneDefaultValue;
  // The dead zone the program set for each pad number (pad 1 first): a registration of the
  // pads gives it to the pad it registers under that number instead of the default, so a device
  // change or an input restart does not take it back. Kept, like the default, by every restart.
  PAD_DEAD_ZONE programDeadZones[16];
  TOUCH_RING<TOUCH_RECORD> records;
  TOUCH_RING<TOUCH_POINT> contactsDown;
  TOUCH_RING<TOUCH_POINT> contactsUp;
  int primaryDevice;
  int primaryId;
  int primaryIndex;
  TOUCH_RECORD current;
  // The platform fields (pad.h).
  HMODULE xinputModule;
  FARPROC xinputGetState;
  FARPROC xinputSetState;
  FARPROC xinputGetKeystroke;
  int useDirectInput;
  int noDirectInput;
  std::intptr_t directInput;  // 0 not started, -1 started without DirectInput, else the interface
  void* mouseDevice;           // DirectInput devices, null when the Windows key state serves
  void* keyboardDevice;
  HANDLE keyboardEvent;
  int xinputPadCount;
  int windowFlags[2];  // set by the library's own window messages 0x46F and 0x470
  int refreshInProgress;
};

INPUT_SYSTEM& GetInputSystem();

// ---- engine operations ----
int IsKeyDown(int keyCode);
int GetAllKeyStates(std::uint8_t* out);
int GetPadInputBits(int padNumber);
int GetPadDirectInputState(int padNumber, PAD_DINPUT_STATE* out);
int GetPadXInputState(int padNumber, PAD_XINPUT_STATE* out);
int IsXInputPad(int padNumber);
int SetPadDeadZone(int padNumber, double fraction);
int GetMouseButtons();
int GetMouseWheel(int reset);
int GetTouchPointCount();
int GetTouchPoint(int index, int* x, int* y, int* id, int* device, int* extra);

// ---- library operations ----
int Input_Initialize();
int Input_Terminate();
int Input_InitializeUnlessClosing();
// The prologue of the key and pad operations: waits while the window is inactive and starts
// input when it has not started yet. True when the operation may go on; otherwise *result
// holds what to return.
bool Input_Prologue(int* result);
// The pad index of a pad number: bit 0x1000 is a flag, pad 1 is index 0.
int Input_PadIndex(int padNumber);
int Keyboard_Refresh(int pump);
int Keyboard_RefreshGuarded(int pump);
int Touch_AddRecord(const TOUCH_RECORD* record);
int ClickLog_AddPress(int button, int x, int y);
// A key press the window received (a key-down message that is not a repeat): its key codes read
// down once for each key reader even when the key is let go before the read.
int Keyboard_AddPress(WPARAM virtualKey, LPARAM keyData);
// Drops the clicks, key presses and pad-button presses no read has taken: the window's focus
// changed.
void Input_DropUnreadPresses();
int ClickLog_AddPairedEvent(int button, int x, int y, int release, int synthesised);
int Input_SetWindowFlag(int which, int value);
// The translation of a Windows virtual key to DirectInput key codes (110 pairs).
struct VK_TO_DIK {
  std::uint8_t virtualKey;
  std::uint8_t keyCode;
};
extern const VK_TO_DIK kVirtualKeyToKeyCode[110];

}  // namespace ZeRad
