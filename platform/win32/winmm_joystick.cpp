// The joystick functions of the winmm stand-in over SDL2 (see winmm_joystick.h). SDL's joystick
// and game-controller subsystems start at the first call; each call updates their state first,
// so no event loop is needed.
#include "platform/win32/winmm_joystick.h"

#include <SDL.h>

#include <algorithm>
#include <cstring>
#include <mutex>

#include "platform/win32/text_utf.h"
#include "platform/win32/user32_inject.h"

namespace {

// Answers capability and position queries by polling SDL and translating the result into the
// joystick structures. Both queries take this lock, check the caller's structure, and let Open
// turn the id into a device cached in g_joysticks. A device SDL knows as a game controller gets a
// fixed layout, which both queries must describe alike; other sticks report what SDL counts on
// them. Axes are moved to the range 0 to 65535 and directions become angles.
std::recursive_mutex g_joystickMutex;

bool EnsureJoysticks() { return Win32Joystick_Start(); }

// An opened device for joystick id n, kept open while it stays attached.
struct Device {
  SDL_JoystickID instance = -1;
  // When this is set it owns the device and joystick is only borrowed from it, so Open closes one
  // or the other, not both.
  SDL_GameController* controller = nullptr;
  SDL_Joystick* joystick = nullptr;
};
Device g_joysticks[16];

// The caller must hold g_joystickMutex. The returned pointer leads into g_joysticks, and a later
// Open of the same id may close and replace what it points to.
Device* Open(UINT id) {
  if (id >= 16 || !EnsureJoysticks()) return nullptr;
  SDL_GameControllerUpdate();
  if (static_cast<int>(id) >= SDL_NumJoysticks()) return nullptr;
  // The id is only a position in SDL's current list, while the instance number stays with one
  // attached device. If the first of two pads is unplugged, the second moves to id 0; the
  // differing instance then makes the cached device close and the right one open.
  const SDL_JoystickID instance = SDL_JoystickGetDeviceInstanceID(static_cast<int>(id));
  Device& device = g_joysticks[id];
  if (device.instance == instance && device.joystick != nullptr && SDL_JoystickGetAttached(device.joystick)) {
    return &device;
  }
  if (device.controller != nullptr) SDL_GameControllerClose(device.controller);
  else if (device.joystick != nullptr) SDL_JoystickClose(device.joystick);
  device = Device{};
  const EndSignalsHeld held;
  if (SDL_IsGameController(static_cast<int>(id))) {
    device.controller = SDL_GameControllerOpen(static_cast<int>(id));
    if (device.controller != nullptr) device.joystick = SDL_GameControllerGetJoystick(device.controller);
  } else {
    device.joystick = SDL_JoystickOpen(static_cast<int>(id));
  }
  // The slot was emptied above, so a failed open leaves no stale device and the next call tries
  // again.
  if (device.joystick == nullptr) return nullptr;
  device.instance = instance;
  return &device;
}

// Shifts SDL's signed range up by 32768: -32768 becomes 0, 0 becomes 32768 and 32767 becomes
// 65535.
DWORD AxisPosition(int value) { return static_cast<DWORD>(std::clamp(value + 32768, 0, 65535)); }

// Angles are hundredths of a degree, clockwise from up. Opposite directions cancel: up, down and
// right together give 9000, and up with down alone gives JOY_POVCENTERED.
DWORD PovOf(bool up, bool down, bool left, bool right) {
  if (up && !down) {
    if (right && !left) return 4500;
    if (left && !right) return 31500;
    return 0;
  }
  if (down && !up) {
    if (right && !left) return 13500;
    if (left && !right) return 22500;
    return 18000;
  }
  if (right && !left) return 9000;
  if (left && !right) return 27000;
  return JOY_POVCENTERED;
}

}  // namespace

bool Win32Joystick_Start() {
  static std::mutex mutex;
  // 0 means not tried, 1 started, -1 failed. A failure is remembered, so later calls return false
  // without asking SDL again.
  static int started = 0;
  std::lock_guard lock(mutex);
  if (started == 0) {
    // The hints come before SDL_InitSubSystem because SDL reads them while starting. This one
    // keeps joystick input coming when no SDL window has the focus.
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    const EndSignalsHeld held;
    started = SDL_InitSubSystem(SDL_INIT_JOYSTICK | SDL_INIT_GAMECONTROLLER) == 0 ? 1 : -1;
  }
  return started > 0;
}

MMRESULT joyGetDevCapsW(UINT_PTR id, LPJOYCAPSW caps, UINT size) {
  std::lock_guard lock(g_joystickMutex);
  if (caps == nullptr || size < sizeof(JOYCAPSW)) return JOYERR_PARMS;
  Device* device = Open(static_cast<UINT>(id));
  if (device == nullptr) return JOYERR_UNPLUGGED;
  std::memset(caps, 0, sizeof(JOYCAPSW));
  caps->wMid = SDL_JoystickGetVendor(device->joystick);
  caps->wPid = SDL_JoystickGetProduct(device->joystick);
  const char* name = SDL_JoystickName(device->joystick);
  const std::u16string wide = Win32Text_Utf8ToUtf16(name != nullptr ? name : "");
  // At most 31 UTF-16 units are copied; the memset above leaves the last one zero as the
  // terminator, and the axis minimums at 0.
  std::memcpy(caps->szPname, wide.data(), std::min<std::size_t>(wide.size(), 31) * sizeof(char16_t));
  caps->wXmax = caps->wYmax = caps->wZmax = caps->wRmax = caps->wUmax = caps->wVmax = 65535;
  caps->wPeriodMin = 10;
  caps->wPeriodMax = 1000;
  caps->wMaxAxes = 6;
  caps->wMaxButtons = 32;
  // These figures must match what joyGetPosEx fills for a controller: ten buttons, the axes X, Y,
  // Z, R and U, and the d-pad.
  if (device->controller != nullptr) {
    caps->wNumButtons = 10;
    caps->wNumAxes = 5;
    caps->wCaps = JOYCAPS_HASZ | JOYCAPS_HASR | JOYCAPS_HASU | JOYCAPS_HASPOV;
  } else {
    const int axes = std::min(SDL_JoystickNumAxes(device->joystick), 6);
    caps->wNumAxes = static_cast<UINT>(std::max(axes, 0));
    caps->wNumButtons = static_cast<UINT>(std::clamp(SDL_JoystickNumButtons(device->joystick), 0, 32));
    // X and Y have no capability bit. A stick with four axes gets JOYCAPS_HASZ and JOYCAPS_HASR.
    static constexpr UINT kAxisCaps[6] = {0, 0, JOYCAPS_HASZ, JOYCAPS_HASR, JOYCAPS_HASU, JOYCAPS_HASV};
    for (int i = 0; i < axes; ++i) caps->wCaps |= kAxisCaps[i];
    if (SDL_JoystickNumHats(device->joystick) > 0) caps->wCaps |= JOYCAPS_HASPOV;
  }
  return JOYERR_NOERROR;
}

MMRESULT joyGetPosEx(UINT id, LPJOYINFOEX info) {
  std::lock_guard lock(g_joystickMutex);
  if (info == nullptr || info->dwSize < sizeof(JOYINFOEX)) return JOYERR_PARMS;
  Device* device = Open(id);
  if (device == nullptr) return JOYERR_UNPLUGGED;
  // Size and flags are saved because the memset wipes them. The flags do not select anything here:
  // all positions and buttons are filled in whatever they say.
  const DWORD flags = info->dwFlags;
  const DWORD size = info->dwSize;
  std::memset(info, 0, sizeof(JOYINFOEX));
  info->dwSize = size;
  info->dwFlags = flags;
  if (device->controller != nullptr) {
    SDL_GameController* pad = device->controller;
    auto axis = [&](SDL_GameControllerAxis a) { return static_cast<int>(SDL_GameControllerGetAxis(pad, a)); };
    auto button = [&](SDL_GameControllerButton b) { return SDL_GameControllerGetButton(pad, b) != 0; };
    info->dwXpos = AxisPosition(axis(SDL_CONTROLLER_AXIS_LEFTX));
    info->dwYpos = AxisPosition(axis(SDL_CONTROLLER_AXIS_LEFTY));
    // Each trigger runs from 0 to 32767, so Z rests at 32767, reaches 65534 with the left one
    // fully pressed and 0 with the right one; both pressed equally cancel out.
    const int triggers = axis(SDL_CONTROLLER_AXIS_TRIGGERLEFT) - axis(SDL_CONTROLLER_AXIS_TRIGGERRIGHT);
    info->dwZpos = static_cast<DWORD>(std::clamp(32767 + triggers, 0, 65535));
    info->dwRpos = AxisPosition(axis(SDL_CONTROLLER_AXIS_RIGHTY));
    info->dwUpos = AxisPosition(axis(SDL_CONTROLLER_AXIS_RIGHTX));
    info->dwVpos = 32767;
    // The place in this table is the bit number in dwButtons. With A and X held, dwButtons is 5
    // and dwButtonNumber, the count of held buttons, is 2.
    static constexpr SDL_GameControllerButton kButtons[10] = {
        SDL_CONTROLLER_BUTTON_A,    SDL_CONTROLLER_BUTTON_B,         SDL_CONTROLLER_BUTTON_X,
        SDL_CONTROLLER_BUTTON_Y,    SDL_CONTROLLER_BUTTON_LEFTSHOULDER, SDL_CONTROLLER_BUTTON_RIGHTSHOULDER,
        SDL_CONTROLLER_BUTTON_BACK, SDL_CONTROLLER_BUTTON_START,     SDL_CONTROLLER_BUTTON_LEFTSTICK,
        SDL_CONTROLLER_BUTTON_RIGHTSTICK};
    for (int i = 0; i < 10; ++i) {
      if (button(kButtons[i])) {
        info->dwButtons |= 1u << i;
        ++info->dwButtonNumber;
      }
    }
    info->dwPOV = PovOf(button(SDL_CONTROLLER_BUTTON_DPAD_UP), button(SDL_CONTROLLER_BUTTON_DPAD_DOWN),
                        button(SDL_CONTROLLER_BUTTON_DPAD_LEFT), button(SDL_CONTROLLER_BUTTON_DPAD_RIGHT));
    return JOYERR_NOERROR;
  }
  SDL_Joystick* stick = device->joystick;
  DWORD* axes[6] = {&info->dwXpos, &info->dwYpos, &info->dwZpos, &info->dwRpos, &info->dwUpos, &info->dwVpos};
  const int axisCount = std::min(SDL_JoystickNumAxes(stick), 6);
  // Axes the stick lacks read as centred instead of 0, which would look like a stick pushed to one
  // end.
  for (int i = 0; i < 6; ++i) *axes[i] = i < axisCount ? AxisPosition(SDL_JoystickGetAxis(stick, i)) : 32767;
  const int buttons = std::min(SDL_JoystickNumButtons(stick), 32);
  for (int i = 0; i < buttons; ++i) {
    if (SDL_JoystickGetButton(stick, i) != 0) {
      info->dwButtons |= 1u << i;
      ++info->dwButtonNumber;
    }
  }
  info->dwPOV = JOY_POVCENTERED;
  if (SDL_JoystickNumHats(stick) > 0) {
    const Uint8 hat = SDL_JoystickGetHat(stick, 0);
    info->dwPOV = PovOf((hat & SDL_HAT_UP) != 0, (hat & SDL_HAT_DOWN) != 0, (hat & SDL_HAT_LEFT) != 0,
                        (hat & SDL_HAT_RIGHT) != 0);
  }
  return JOYERR_NOERROR;
}
