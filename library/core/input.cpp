// Keyboard, mouse, touch and pad getters of the library (see input.h): the key table refreshed
// from the Windows keyboard state at most once per millisecond, the keyboard-to-pad mapping,
// the mouse wheel accumulators, the click logs and the touch history.
#include "library/core/input.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "library/core/clock.h"
#include "library/core/library_state.h"
#include "library/core/message_pump.h"
#include "library/core/pad.h"
#include "library/core/pad_convert.h"
#include "library/core/winapi_table.h"
#include "library/core/window_state.h"

namespace ZeRad {

namespace {

INPUT_SYSTEM g_input{};

}  // namespace

bool Input_Prologue(int* result) {
  const WINDOW_STATE& window = GetWindowState();
  if (!window.active && !window.inActivation) WaitWhileInactive();
  if (!g_input.initialised) {
    *result = Input_InitializeUnlessClosing();
    return false;
  }
  return true;
}

// Wraps as 32-bit arithmetic does: the lowest pad number gives the highest index, which names
// no pad, where the plain subtraction would overflow.
int Input_PadIndex(int padNumber) { return static_cast<int>(static_cast<unsigned>(padNumber & ~0x1000) - 1u); }

namespace {

// The readers of keys let go before a read (INPUT_SYSTEM::keysPressedSinceRead).
constexpr std::uint8_t kAllKeysReader = 0x1, kOneKeyReader = 0x2, kKeyboardPadReader = 0x4;

template <class T>
void RingPush(TOUCH_RING<T>& ring, const T& entry) {
  if (ring.count < 120) {
    ring.entries[(ring.start + ring.count) % 120] = entry;
    ++ring.count;
  } else {
    ring.entries[ring.start] = entry;
    ring.start = (ring.start + 1) % 120;
  }
}

bool HasId(const TOUCH_RECORD& record, int id) {
  for (int i = 0; i < record.pointCount; ++i) {
    if (record.points[i].id == id) return true;
  }
  return false;
}

}  // namespace

const VK_TO_DIK kVirtualKeyToKeyCode[110] = {
    {0x41, 0x1E}, {0x42, 0x30}, {0x43, 0x2E}, {0x44, 0x20}, {0x45, 0x12}, {0x46, 0x21}, {0x47, 0x22}, {0x48, 0x23},
    {0x49, 0x17}, {0x4A, 0x24}, {0x4B, 0x25}, {0x4C, 0x26}, {0x4D, 0x32}, {0x4E, 0x31}, {0x4F, 0x18}, {0x50, 0x19},
    {0x51, 0x10}, {0x52, 0x13}, {0x53, 0x1F}, {0x54, 0x14}, {0x55, 0x16}, {0x56, 0x2F}, {0x57, 0x11}, {0x58, 0x2D},
    {0x59, 0x15}, {0x5A, 0x2C}, {0x30, 0x0B}, {0x31, 0x02}, {0x32, 0x03}, {0x33, 0x04}, {0x34, 0x05}, {0x35, 0x06},
    {0x36, 0x07}, {0x37, 0x08}, {0x38, 0x09}, {0x39, 0x0A}, {0x25, 0xCB}, {0x26, 0xC8}, {0x27, 0xCD}, {0x28, 0xD0},
    {0xBB, 0x27}, {0xBA, 0x92}, {0xDB, 0x1A}, {0xDD, 0x1B}, {0xC0, 0x91}, {0xE2, 0x2B}, {0xBC, 0x33}, {0xDE, 0x90},
    {0xDF, 0x29}, {0xBD, 0x0C}, {0xDC, 0x7D}, {0xBE, 0x34}, {0xBF, 0x35}, {0x2E, 0xD3}, {0x1B, 0x01}, {0x20, 0x39},
    {0x08, 0x0E}, {0x09, 0x0F}, {0x0D, 0x1C}, {0x90, 0x45}, {0x60, 0x52}, {0x61, 0x4F}, {0x62, 0x50}, {0x63, 0x51},
    {0x64, 0x4B}, {0x65, 0x4C}, {0x66, 0x4D}, {0x67, 0x47}, {0x68, 0x48}, {0x69, 0x49}, {0x6A, 0x37}, {0x6B, 0x4E},
    {0x6D, 0x4A}, {0x6E, 0x53}, {0x6F, 0xB5}, {0x0D, 0x9C}, {0xA0, 0x2A}, {0xA1, 0x36}, {0xA2, 0x1D}, {0xA3, 0x9D},
    {0x21, 0xC9}, {0x22, 0xD1}, {0x23, 0xCF}, {0x24, 0xC7}, {0x2D, 0xD2}, {0xA4, 0x38}, {0xA5, 0xB8}, {0x91, 0x46},
    {0x5D, 0xDD}, {0x14, 0x3A}, {0x2C, 0xB7}, {0x13, 0xC5}, {0x5B, 0xDB}, {0x5C, 0xDC}, {0xF4, 0x94}, {0x1C, 0x79},
    {0x1D, 0x7B}, {0xF2, 0x70}, {0x70, 0x3B}, {0x71, 0x3C}, {0x72, 0x3D}, {0x73, 0x3E}, {0x74, 0x3F}, {0x75, 0x40},
    {0x76, 0x41}, {0x77, 0x42}, {0x78, 0x43}, {0x79, 0x44}, {0x7A, 0x57}, {0x7B, 0x58},
};

INPUT_SYSTEM& GetInputSystem() { return g_input; }

int Input_Initialize() {
  if (g_input.initialised) return 0;
  g_input.initialised = 1;
  Pad_EnsureDeadZoneDefault();
  Input_PlatformInitialize();
  for (PAD_RECORD& pad : g_input.pads) {
    for (int& pov : pad.dinput.pov) pov = -1;
  }
  return 0;
}

int Input_Terminate() {
  if (g_input.initialised) {
    Input_PlatformTerminate();
    g_input.initialised = 0;
  }
  return 0;
}

int Input_InitializeUnlessClosing() {
  if (IsWindowClosePending()) return 0;
  return Input_Initialize();
}

int Keyboard_Refresh(int pump) {
  WinApi_EnsureLoaded();
  // This system has no DirectInput keyboard: the key table always comes from the Windows
  // keyboard state of the main thread.
  if (WinApiTable.GetCurrentThreadId() != GetWindowState().mainThreadId) return 0;
  const std::uint32_t now = WinApiTable.timeGetTime();
  if (now == g_input.lastKeyboardRefresh) return 0;
  g_input.lastKeyboardRefresh = now;
  if (pump && Window_ProcessMessages() != 0) return 0;
  BYTE state[256];
  if (!WinApiTable.GetKeyboardState(state)) return 0;
  std::memset(g_input.keyState, 0, sizeof g_input.keyState);
  for (const VK_TO_DIK& pair : kVirtualKeyToKeyCode) g_input.keyState[pair.keyCode] = state[pair.virtualKey];
  g_input.mouseButtons[0] = (state[0x01] & 0x80) ? 1 : 0;
  g_input.mouseButtons[1] = (state[0x02] & 0x80) ? 1 : 0;
  g_input.mouseButtons[2] = (state[0x04] & 0x80) ? 1 : 0;
  g_input.mouseButtons[3] = (state[0x05] & 0x80) ? 1 : 0;
  g_input.mouseButtons[4] = (state[0x06] & 0x80) ? 1 : 0;
  g_input.mouseFromKeyStateValid = 1;
  return 1;
}

int Keyboard_RefreshGuarded(int pump) {
  // A refresh that is running is pumping messages: the pump's own refresh is skipped, but a
  // getter reached from a handler of that pump (a message box's loop run from a window or
  // dialog procedure) still reads the table, without pumping again. Skipping it too would leave
  // such a loop blind to every key and click until it ends, and it ends only on one.
  if (g_input.refreshInProgress) return pump != 0 ? Keyboard_Refresh(0) : 0;
  g_input.refreshInProgress = 1;
  const int result = Keyboard_Refresh(pump);
  g_input.refreshInProgress = 0;
  return result;
}

int IsKeyDown(int keyCode) {
  int result = 0;
  if (!Input_Prologue(&result)) return result;
  Keyboard_RefreshGuarded(1);
  if (keyCode < 0 || keyCode > 255) return 0;
  const bool pressed = (g_input.keysPressedSinceRead[keyCode] & kOneKeyReader) != 0;
  g_input.keysPressedSinceRead[keyCode] &= static_cast<std::uint8_t>(~kOneKeyReader);
  return pressed || (g_input.keyState[keyCode] & 0x80) ? 1 : 0;
}

int GetAllKeyStates(std::uint8_t* out) {
  int result = 0;
  if (!Input_Prologue(&result)) return result;
  Keyboard_RefreshGuarded(1);
  if (out == nullptr) return 0;
  for (int i = 0; i < 256; ++i) {
    const bool pressed = (g_input.keysPressedSinceRead[i] & kAllKeysReader) != 0;
    g_input.keysPressedSinceRead[i] &= static_cast<std::uint8_t>(~kAllKeysReader);
    out[i] = pressed || (g_input.keyState[i] & 0x80) ? 1 : 0;
  }
  return 0;
}

int GetPadInputBits(int padNumber) {
  int result = 0;
  if (!Input_Prologue(&result)) return result;
  const int index = Input_PadIndex(padNumber);
  const bool keyboard = (padNumber & 0x1000) != 0;
  int count = g_input.padCount;
  if ((index < -1 || index >= count) && count != 0 && !keyboard) return 0;
  int bits = 0;
  // An index below 0 names no pad: a negative number with the keyboard flag (-1 carries it)
  // reads its keyboard table alone instead of memory in front of the pad records.
  if (index >= 0 && index < count) {
    if (index >= 0 && index < 16) Pad_Refresh(index);
    count = g_input.padCount;
    if (index < count) {
      const PAD_DINPUT_STATE& s = g_input.pads[index].dinput;
      const std::uint32_t pressed = std::exchange(g_input.pads[index].buttonsPressedSinceRead, 0);
      if (s.X < 0) bits |= 0x2;
      if (s.X > 0) bits |= 0x4;
      if (s.Y < 0) bits |= 0x8;
      if (s.Y > 0) bits |= 0x1;
      bits |= Pad_PovToBits(s.pov[0]);
      for (int k = 0; k < 24; ++k) {
        if ((s.buttons[k] & 0x80) || ((pressed >> k) & 1)) bits |= 1 << (k + 4);
      }
    } else if (!keyboard) {
      return 0;
    }
  }
  if (keyboard) {
    Keyboard_RefreshGuarded(1);
    const int table = std::max(index, 0);
    if (table < 16) {
      for (int bit = 0; bit < 32; ++bit) {
        for (int code : g_input.mapping[table][bit]) {
          if (code > 0 && code < 256 &&
              ((g_input.keyState[code] & 0x80) || (g_input.keysPressedSinceRead[code] & kKeyboardPadReader))) {
            bits |= static_cast<int>(1u << bit);
            break;
          }
        }
      }
    }
    for (std::uint8_t& pressed : g_input.keysPressedSinceRead) pressed &= static_cast<std::uint8_t>(~kKeyboardPadReader);
  }
  return bits;
}

int GetPadDirectInputState(int padNumber, PAD_DINPUT_STATE* out) {
  int result = 0;
  if (!Input_Prologue(&result)) return result;
  const int index = Input_PadIndex(padNumber);
  auto fail = [out] {
    if (out != nullptr) {
      std::memset(out, 0, sizeof *out);
      for (int& pov : out->pov) pov = -1;
    }
    return -1;
  };
  if (index < 0 || index >= g_input.padCount) return fail();
  if (index < 16) Pad_Refresh(index);
  if (index >= g_input.padCount) return fail();
  if (out != nullptr) *out = g_input.pads[index].dinput;
  return 0;
}

int IsXInputPad(int padNumber) {
  int result = 0;
  if (!Input_Prologue(&result)) return result;
  const int index = Input_PadIndex(padNumber);
  if (index < 0 || index >= g_input.padCount) return -1;
  return g_input.pads[index].xinputUser >= 0 ? 1 : 0;
}

int GetPadXInputState(int padNumber, PAD_XINPUT_STATE* out) {
  int result = 0;
  if (!Input_Prologue(&result)) return result;
  const int index = Input_PadIndex(padNumber);
  if (index >= 0 && index < g_input.padCount && IsXInputPad(padNumber) > 0) {
    if (index < 16) Pad_Refresh(index);
    if (index < g_input.padCount) {
      if (out != nullptr) *out = g_input.pads[index].xinput;
      return 0;
    }
  }
  if (out != nullptr) std::memset(out, 0, sizeof *out);
  return -1;
}

int SetPadDeadZone(int padNumber, double fraction) {
  fraction = std::clamp(fraction, 0.0, 1.0);
  int result = 0;
  if (!Input_Prologue(&result)) return result;
  const int index = Input_PadIndex(padNumber);
  if (index < 0 || index >= 16) return 0;
  const int fixed = static_cast<int>(fraction * 65536);
  // Kept for the pad number, also while no pad is registered under it: every registration of the
  // pads (a device change, an input restart) gives it to the pad it registers there.
  g_input.programDeadZones[index] = PAD_DEAD_ZONE{1, fixed, fraction};
  if (index >= g_input.padCount) return 0;
  PAD_RECORD& pad = g_input.pads[index];
  pad.deadZoneValue = fraction;
  if (fixed != pad.deadZone) {
    pad.deadZone = fixed;
    Pad_ApplyDeadZone(&pad);
  }
  return 0;
}

int GetMouseButtons() {
  WinApi_EnsureLoaded();
  Keyboard_RefreshGuarded(1);
  const bool vistaOrLater = GetOsVersionCode() >= 264;
  // A press whose release came in the same pump (a tap) leaves the key table showing the
  // button up: it counts as down for this one answer, or whatever polls the buttons never sees
  // the click.
  int bits = std::exchange(g_input.pressedSinceRead, 0) & 0x7;
  if (g_input.mouseFromKeyStateValid) {
    if (g_input.mouseButtons[0]) bits |= 0x1;
    if (g_input.mouseButtons[1]) bits |= 0x2;
    if (g_input.mouseButtons[2]) bits |= 0x4;
    if (vistaOrLater && g_input.mouseButtons[3]) bits |= 0x8;
    if (vistaOrLater && g_input.mouseButtons[4]) bits |= 0x10;
    return bits;
  }
  BYTE state[256];
  if (!WinApiTable.GetKeyboardState(state)) return 0;
  if (state[0x01] & 0x80) bits |= 0x1;
  if (state[0x02] & 0x80) bits |= 0x2;
  if (state[0x04] & 0x80) bits |= 0x4;
  if (vistaOrLater && (state[0x05] & 0x80)) bits |= 0x8;
  if (vistaOrLater && (state[0x06] & 0x80)) bits |= 0x10;
  return bits;
}

int GetMouseWheel(int reset) {
  int& accumulator = GetWindowState().wheel;
  const int result = accumulator / 120;
  if (reset) accumulator -= result * 120;
  return result;
}



int Touch_AddRecord(const TOUCH_RECORD* r) {
  if (r == nullptr) return 0;
  TOUCH_RECORD record = *r;
  record.pointCount = std::clamp(record.pointCount, 0, 16);
  if (g_input.records.count == 0) {
    for (int i = 0; i < record.pointCount; ++i) RingPush(g_input.contactsDown, record.points[i]);
  } else {
    for (int i = 0; i < record.pointCount; ++i) {
      if (!HasId(g_input.current, record.points[i].id)) RingPush(g_input.contactsDown, record.points[i]);
    }
    for (int i = 0; i < g_input.current.pointCount; ++i) {
      if (!HasId(record, g_input.current.points[i].id)) RingPush(g_input.contactsUp, g_input.current.points[i]);
    }
  }
  RingPush(g_input.records, record);
  g_input.current = record;
  if (record.pointCount == 0) {
    g_input.primaryDevice = g_input.primaryId = g_input.primaryIndex = -1;
    return 0;
  }
  for (int i = 0; i < record.pointCount; ++i) {
    if (record.points[i].device == g_input.primaryDevice && record.points[i].id == g_input.primaryId) {
      g_input.primaryIndex = i;
      return 0;
    }
  }
  g_input.primaryDevice = record.points[0].device;
  g_input.primaryId = record.points[0].id;
  g_input.primaryIndex = 0;
  return 0;
}

int GetTouchPointCount() { return g_input.current.pointCount; }

int GetTouchPoint(int index, int* x, int* y, int* id, int* device, int* extra) {
  if (index < 0 || index >= g_input.current.pointCount) return -1;
  const TOUCH_POINT& p = g_input.current.points[index];
  if (x != nullptr) *x = p.x;
  if (y != nullptr) *y = p.y;
  if (id != nullptr) *id = p.id;
  if (device != nullptr) *device = p.device;
  if (extra != nullptr) *extra = p.extra[0];
  return 0;
}

int ClickLog_AddPress(int button, int x, int y) {
  g_input.pressedSinceRead |= button;
  if (g_input.pressCount < 64) g_input.presses[g_input.pressCount++] = CLICK_PRESS{0, button, x, y};
  return 0;
}

int Keyboard_AddPress(WPARAM virtualKey, LPARAM keyData) {
  // The key table has the two Shift, Ctrl and Alt keys apart, where the message names the pair:
  // the scan code and the extended bit tell which of the two it is.
  const int scanCode = static_cast<int>((keyData >> 16) & 0xFF);
  const bool extended = ((keyData >> 24) & 1) != 0;
  std::uint8_t key = static_cast<std::uint8_t>(virtualKey);
  if (virtualKey == 0x10) key = scanCode == 0x36 ? 0xA1 : 0xA0;
  if (virtualKey == 0x11) key = extended ? 0xA3 : 0xA2;
  if (virtualKey == 0x12) key = extended ? 0xA5 : 0xA4;
  for (const VK_TO_DIK& pair : kVirtualKeyToKeyCode) {
    if (pair.virtualKey == key) g_input.keysPressedSinceRead[pair.keyCode] = kAllKeysReader | kOneKeyReader | kKeyboardPadReader;
  }
  return 0;
}

void Input_DropUnreadPresses() {
  g_input.pressedSinceRead = 0;
  std::memset(g_input.keysPressedSinceRead, 0, sizeof g_input.keysPressedSinceRead);
  Pad_DropUnreadPresses();
}

int ClickLog_AddPairedEvent(int button, int x, int y, int release, int synthesised) {
  if (g_input.eventCount >= 64) return 0;
  const int slot = button == 2 ? 1 : button == 4 ? 2 : 0;
  if (!synthesised) {
    for (int i = g_input.eventCount - 1; i >= 0; --i) {
      const CLICK_EVENT& e = g_input.events[i];
      if (e.button == button && e.release == release) {
        if (e.synthesised) {
          g_input.last[slot] = CLICK_EVENT{release, button, x, y, 0};
          g_input.hasLast[slot] = 1;
          return 0;
        }
        break;
      }
    }
    if (g_input.hasLast[slot] && g_input.last[slot].release == release) {
      const CLICK_EVENT missed{release ? 0 : 1, button, -100, -100, 1};
      g_input.events[g_input.eventCount++] = missed;
      g_input.last[slot] = missed;
      if (g_input.eventCount >= 64) return 0;
    }
  }
  const CLICK_EVENT event{release, button, x, y, synthesised};
  g_input.events[g_input.eventCount++] = event;
  g_input.last[slot] = event;
  g_input.hasLast[slot] = 1;
  return 0;
}

int Input_SetWindowFlag(int which, int value) {
  if (which == 0 || which == 1) g_input.windowFlags[which] = value;
  return 0;
}

}  // namespace ZeRad
