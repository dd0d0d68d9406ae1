// The XInput stand-in over SDL2 game controllers (see xinput.h).
#include "platform/win32/xinput.h"

#include <SDL.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>

#include "platform/win32/module_registry.h"
#include "platform/win32/user32_inject.h"
#include "platform/win32/winmm_joystick.h"

namespace {

// Guards g_users. Where both locks are needed this one is taken first, then g_keystrokeMutex; keep
// that order.
std::recursive_mutex g_xinputMutex;

// The controller opened for one user index, with the last state reported and its packet number.
// The instance tells whether the index still means the same device.
struct UserSlot {
  SDL_JoystickID instance = -1;
  SDL_GameController* controller = nullptr;
  DWORD packet = 0;
  XINPUT_GAMEPAD last{};
};
UserSlot g_users[4];

// The keystrokes not given yet, by SDL joystick instance, for the controllers a user index has
// named; filled by an SDL event watch, so under a lock of their own.
std::mutex g_keystrokeMutex;
std::map<SDL_JoystickID, std::deque<XINPUT_KEYSTROKE>> g_keystrokes;
// A full queue drops the newest keystroke, not the oldest.
constexpr std::size_t kKeystrokesKept = 64;

// 0 stands for a button without a key here, and the watch passes over it.
WORD PadKey(Uint8 button) {
  switch (button) {
    case SDL_CONTROLLER_BUTTON_A: return VK_PAD_A;
    case SDL_CONTROLLER_BUTTON_B: return VK_PAD_B;
    case SDL_CONTROLLER_BUTTON_X: return VK_PAD_X;
    case SDL_CONTROLLER_BUTTON_Y: return VK_PAD_Y;
    case SDL_CONTROLLER_BUTTON_LEFTSHOULDER: return VK_PAD_LSHOULDER;
    case SDL_CONTROLLER_BUTTON_RIGHTSHOULDER: return VK_PAD_RSHOULDER;
    case SDL_CONTROLLER_BUTTON_DPAD_UP: return VK_PAD_DPAD_UP;
    case SDL_CONTROLLER_BUTTON_DPAD_DOWN: return VK_PAD_DPAD_DOWN;
    case SDL_CONTROLLER_BUTTON_DPAD_LEFT: return VK_PAD_DPAD_LEFT;
    case SDL_CONTROLLER_BUTTON_DPAD_RIGHT: return VK_PAD_DPAD_RIGHT;
    case SDL_CONTROLLER_BUTTON_START: return VK_PAD_START;
    case SDL_CONTROLLER_BUTTON_BACK: return VK_PAD_BACK;
    case SDL_CONTROLLER_BUTTON_LEFTSTICK: return VK_PAD_LTHUMB_PRESS;
    case SDL_CONTROLLER_BUTTON_RIGHTSTICK: return VK_PAD_RTHUMB_PRESS;
    default: return 0;
  }
}

// Runs inside SDL whenever an event is pushed, on the thread that pushes it, so it takes only the
// keystroke lock. SDL ignores a watch's return value.
int KeystrokeWatch(void*, SDL_Event* event) {
  if (event->type != SDL_CONTROLLERBUTTONDOWN && event->type != SDL_CONTROLLERBUTTONUP) return 1;
  const WORD key = PadKey(event->cbutton.button);
  if (key == 0) return 1;
  std::lock_guard lock(g_keystrokeMutex);
  const auto queue = g_keystrokes.find(event->cbutton.which);
  // find, not [], so that a pad OpenPad has not opened gets no queue.
  if (queue == g_keystrokes.end() || queue->second.size() >= kKeystrokesKept) return 1;
  const WORD flags = event->type == SDL_CONTROLLERBUTTONDOWN ? XINPUT_KEYSTROKE_KEYDOWN : XINPUT_KEYSTROKE_KEYUP;
  // The user index stays 0 here; XInputGetKeystroke fills it in when it hands the keystroke out,
  // as the index of a pad can change meanwhile.
  queue->second.push_back(XINPUT_KEYSTROKE{key, 0, flags, 0, 0});
  return 1;
}

// The device index of the n-th attached game controller, or -1.
int DeviceIndexOfUser(DWORD user) {
  if (user >= 4 || !Win32Joystick_Start()) return -1;
  SDL_GameControllerUpdate();
  DWORD seen = 0;
  for (int i = 0; i < SDL_NumJoysticks(); ++i) {
    // Plain joysticks take no user index: with a joystick at device 0 and pads at 1 and 2, user 1
    // is device 2. When the pad at 1 goes, the other becomes user 0.
    if (!SDL_IsGameController(i)) continue;
    if (seen == user) return i;
    ++seen;
  }
  return -1;
}

// Finds the user's pad afresh on each call, and reopens only when the device behind the index has
// changed or gone. Call with g_xinputMutex held. A non-null result also means that user is below
// 4, which the callers rely on to index g_users.
SDL_GameController* OpenPad(DWORD user) {
  const int device = DeviceIndexOfUser(user);
  if (device < 0) return nullptr;
  // Device indices shift as devices come and go; the instance id stays with one connection of a
  // device, so that is what the slot is compared by.
  const SDL_JoystickID instance = SDL_JoystickGetDeviceInstanceID(device);
  UserSlot& slot = g_users[user];
  if (slot.controller != nullptr && slot.instance == instance && SDL_GameControllerGetAttached(slot.controller)) {
    return slot.controller;
  }
  if (slot.controller != nullptr) SDL_GameControllerClose(slot.controller);
  // Starts the packet number and last state again from zero. If the open below fails, the slot
  // stays empty and the next call tries again.
  slot = UserSlot{};
  {
    const EndSignalsHeld held;
    slot.controller = SDL_GameControllerOpen(device);
  }
  if (slot.controller != nullptr) {
    slot.instance = instance;
    static std::once_flag watch;
    // Added at the first pad opened, once for the process; a second watch would queue each
    // keystroke twice.
    std::call_once(watch, [] { SDL_AddEventWatch(KeystrokeWatch, nullptr); });
    std::lock_guard lock(g_keystrokeMutex);
    // Makes the queue that lets the watch record this pad, and drops keystrokes left from an
    // earlier opening of the same instance.
    g_keystrokes[instance].clear();
  }
  return slot.controller;
}

// SDL's stick axes grow downwards and XInput's upwards. Negating -32768 gives 32768, which does
// not fit in 16 bits, so it is done as int and clamped to 32767.
std::int16_t Upwards(Sint16 value) { return static_cast<std::int16_t>(std::clamp(-static_cast<int>(value), -32768, 32767)); }

// Scales 0..32767 to 0..255: 16384 >> 7 is 128, and 32767 >> 7 is 255.
BYTE Trigger(Sint16 value) { return static_cast<BYTE>(std::clamp(static_cast<int>(value), 0, 32767) >> 7); }

}  // namespace

int XInput_SdlInstanceOfUser(DWORD userIndex) {
  std::lock_guard lock(g_xinputMutex);
  SDL_GameController* pad = OpenPad(userIndex);
  return pad != nullptr ? g_users[userIndex].instance : -1;
}

DWORD XInputGetState(DWORD userIndex, XINPUT_STATE* state) {
  std::lock_guard lock(g_xinputMutex);
  if (state == nullptr) return ERROR_BAD_ARGUMENTS;
  SDL_GameController* pad = OpenPad(userIndex);
  if (pad == nullptr) return ERROR_DEVICE_NOT_CONNECTED;
  static constexpr struct {
    SDL_GameControllerButton button;
    WORD bit;
  } kButtons[] = {
      {SDL_CONTROLLER_BUTTON_DPAD_UP, XINPUT_GAMEPAD_DPAD_UP},
      {SDL_CONTROLLER_BUTTON_DPAD_DOWN, XINPUT_GAMEPAD_DPAD_DOWN},
      {SDL_CONTROLLER_BUTTON_DPAD_LEFT, XINPUT_GAMEPAD_DPAD_LEFT},
      {SDL_CONTROLLER_BUTTON_DPAD_RIGHT, XINPUT_GAMEPAD_DPAD_RIGHT},
      {SDL_CONTROLLER_BUTTON_START, XINPUT_GAMEPAD_START},
      {SDL_CONTROLLER_BUTTON_BACK, XINPUT_GAMEPAD_BACK},
      {SDL_CONTROLLER_BUTTON_LEFTSTICK, XINPUT_GAMEPAD_LEFT_THUMB},
      {SDL_CONTROLLER_BUTTON_RIGHTSTICK, XINPUT_GAMEPAD_RIGHT_THUMB},
      {SDL_CONTROLLER_BUTTON_LEFTSHOULDER, XINPUT_GAMEPAD_LEFT_SHOULDER},
      {SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, XINPUT_GAMEPAD_RIGHT_SHOULDER},
      {SDL_CONTROLLER_BUTTON_A, XINPUT_GAMEPAD_A},
      {SDL_CONTROLLER_BUTTON_B, XINPUT_GAMEPAD_B},
      {SDL_CONTROLLER_BUTTON_X, XINPUT_GAMEPAD_X},
      {SDL_CONTROLLER_BUTTON_Y, XINPUT_GAMEPAD_Y},
  };
  XINPUT_GAMEPAD now{};
  // OpenPad has just had SDL update its controllers, so these reads need no update of their own.
  for (const auto& b : kButtons) {
    if (SDL_GameControllerGetButton(pad, b.button) != 0) now.wButtons |= b.bit;
  }
  now.bLeftTrigger = Trigger(SDL_GameControllerGetAxis(pad, SDL_CONTROLLER_AXIS_TRIGGERLEFT));
  now.bRightTrigger = Trigger(SDL_GameControllerGetAxis(pad, SDL_CONTROLLER_AXIS_TRIGGERRIGHT));
  now.sThumbLX = SDL_GameControllerGetAxis(pad, SDL_CONTROLLER_AXIS_LEFTX);
  now.sThumbLY = Upwards(SDL_GameControllerGetAxis(pad, SDL_CONTROLLER_AXIS_LEFTY));
  now.sThumbRX = SDL_GameControllerGetAxis(pad, SDL_CONTROLLER_AXIS_RIGHTX);
  now.sThumbRY = Upwards(SDL_GameControllerGetAxis(pad, SDL_CONTROLLER_AXIS_RIGHTY));
  UserSlot& slot = g_users[userIndex];
  // The number moves only when the state differs from the last one reported: pressing A gives 1,
  // holding it still 1, releasing it 2. The comparison is of raw bytes, so it relies on
  // XINPUT_GAMEPAD having no padding.
  if (std::memcmp(&now, &slot.last, sizeof now) != 0) ++slot.packet;
  slot.last = now;
  state->dwPacketNumber = slot.packet;
  state->Gamepad = now;
  return ERROR_SUCCESS;
}

DWORD XInputGetKeystroke(DWORD userIndex, DWORD, XINPUT_KEYSTROKE* keystroke) {
  std::lock_guard lock(g_xinputMutex);
  if (keystroke == nullptr) return ERROR_BAD_ARGUMENTS;
  SDL_GameController* pad = OpenPad(userIndex);
  if (pad == nullptr) return ERROR_DEVICE_NOT_CONNECTED;
  // Must come before the keystroke lock: the update can push button events, which run
  // KeystrokeWatch on this thread, and that takes the same non-recursive lock.
  SDL_GameControllerUpdate();
  std::lock_guard keystrokes(g_keystrokeMutex);
  std::deque<XINPUT_KEYSTROKE>& queue = g_keystrokes[g_users[userIndex].instance];
  if (queue.empty()) return ERROR_EMPTY;
  *keystroke = queue.front();
  keystroke->UserIndex = static_cast<BYTE>(userIndex);
  queue.pop_front();
  return ERROR_SUCCESS;
}

// The left motor's speed goes to SDL's low-frequency rumble and the right one's to its
// high-frequency rumble; zero for both stops it. The duration passed is 65535 ms, about 65
// seconds. SDL's own result is not passed on, so a pad that cannot rumble also gives
// ERROR_SUCCESS.
DWORD XInputSetState(DWORD userIndex, XINPUT_VIBRATION* vibration) {
  std::lock_guard lock(g_xinputMutex);
  if (vibration == nullptr) return ERROR_BAD_ARGUMENTS;
  SDL_GameController* pad = OpenPad(userIndex);
  if (pad == nullptr) return ERROR_DEVICE_NOT_CONNECTED;
  // SDL stops a rumble after its duration; the longest it takes stands for "until changed", and
  // the library sends its state again well within it.
  SDL_GameControllerRumble(pad, vibration->wLeftMotorSpeed, vibration->wRightMotorSpeed, 0xFFFF);
  return ERROR_SUCCESS;
}

std::span<const Win32Export> Win32Registry_XInputExports() {
  // Static, because the returned span only points at the array and must outlive the call.
  static const Win32Export exports[] = {
      PLAVO_WIN32_EXPORT(XInputGetState),
      PLAVO_WIN32_EXPORT(XInputSetState),
      PLAVO_WIN32_EXPORT(XInputGetKeystroke),
  };
  return exports;
}
