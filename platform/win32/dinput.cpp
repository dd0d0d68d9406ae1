// The DirectInput 8 stand-in over SDL2 joysticks (see dinput.h). Devices read SDL's joystick
// state when asked; an SDL event watch signals a device's notification event when its joystick
// moves, so the library's zero-timeout tests of the event see new data as DirectInput's do, and
// keeps its buttons' changes in the device's buffer when it has one.
#include "platform/win32/dinput.h"

#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/win32/kernel32.h"
#include "platform/win32/text_utf.h"
#include "platform/win32/user32.h"
#include "platform/win32/user32_inject.h"
#include "platform/win32/winmm_joystick.h"

namespace {

// Recursive because locked calls nest: releasing an effect stops its motor and releases its
// device, and SDL_JoystickUpdate can run NotifyWatch on the thread that already holds the lock.
std::recursive_mutex g_dinputMutex;
// Looked at when an object is created; DirectInput objects that already exist go on working.
std::atomic<bool> g_hidden{false};
// The order of the buffered changes of all devices.
DWORD g_sequence = 0;

// A game controller's buttons as the joystick format's buttons 0..9.
constexpr SDL_GameControllerButton kControllerButtons[10] = {
    SDL_CONTROLLER_BUTTON_A,    SDL_CONTROLLER_BUTTON_B,     SDL_CONTROLLER_BUTTON_X,
    SDL_CONTROLLER_BUTTON_Y,    SDL_CONTROLLER_BUTTON_LEFTSHOULDER, SDL_CONTROLLER_BUTTON_RIGHTSHOULDER,
    SDL_CONTROLLER_BUTTON_BACK, SDL_CONTROLLER_BUTTON_START, SDL_CONTROLLER_BUTTON_LEFTSTICK,
    SDL_CONTROLLER_BUTTON_RIGHTSTICK};

// Instance GUIDs carry the SDL joystick instance in their last four bytes.
constexpr GUID InstanceGuid(SDL_JoystickID instance) {
  // The instance goes into Data4[2] to Data4[5], highest byte first, with two zero bytes after it:
  // instance 258 gives 0, 0, 1, 2, 0, 0.
  const auto id = static_cast<std::uint32_t>(instance);
  return GUID{0x706C6176u, 0x6A79, 0x4449,
              {0x8E, 0x51, static_cast<BYTE>(id >> 24), static_cast<BYTE>(id >> 16), static_cast<BYTE>(id >> 8),
               static_cast<BYTE>(id), 0, 0}};
}

bool InstanceOfGuid(const GUID& guid, SDL_JoystickID* instance) {
  // Takes the fixed part from InstanceGuid itself, so the two functions cannot drift apart.
  const GUID base = InstanceGuid(0);
  if (guid.Data1 != base.Data1 || guid.Data2 != base.Data2 || guid.Data3 != base.Data3 || guid.Data4[0] != base.Data4[0] ||
      guid.Data4[1] != base.Data4[1]) {
    return false;
  }
  *instance = static_cast<SDL_JoystickID>((std::uint32_t{guid.Data4[2]} << 24) | (std::uint32_t{guid.Data4[3]} << 16) |
                                          (std::uint32_t{guid.Data4[4]} << 8) | guid.Data4[5]);
  return true;
}

// SDL's device indices shift as joysticks come and go while instance ids stay, so the index is
// looked up anew each time. Returns -1 once the joystick is gone.
int DeviceIndexOf(SDL_JoystickID instance) {
  for (int i = 0; i < SDL_NumJoysticks(); ++i) {
    if (SDL_JoystickGetDeviceInstanceID(i) == instance) return i;
  }
  return -1;
}

void FillInstance(int deviceIndex, DIDEVICEINSTANCEW* info) {
  // The caller's dwSize survives the clearing. The whole structure is written whatever it says, so
  // callers check or set it first.
  const DWORD size = info->dwSize;
  std::memset(info, 0, sizeof *info);
  info->dwSize = size;
  info->guidInstance = InstanceGuid(SDL_JoystickGetDeviceInstanceID(deviceIndex));
  const Uint16 vendor = SDL_JoystickGetDeviceVendor(deviceIndex);
  const Uint16 product = SDL_JoystickGetDeviceProduct(deviceIndex);
  // Product in the high half and vendor in the low: vendor 0x1234 with product 0x5678 gives
  // 0x56781234.
  info->guidProduct = GUID{(std::uint32_t{product} << 16) | vendor, 0, 0, {0, 0, 'P', 'I', 'D', 'V', 'I', 'D'}};
  const bool controller = SDL_IsGameController(deviceIndex) == SDL_TRUE;
  info->dwDevType = controller ? DI8DEVTYPE_GAMEPAD : DI8DEVTYPE_JOYSTICK;
  const char* name = SDL_JoystickNameForIndex(deviceIndex);
  const std::u16string product16 = Win32Text_Utf8ToUtf16(name != nullptr ? name : "Joystick");
  // A game controller reports this fixed instance name whatever SDL calls it; SDL's own name goes
  // into the product name.
  const std::u16string instance16 = controller ? std::u16string(u"Controller (XBOX 360 For Windows)") : product16;
  // At most 259 units are copied, so the zeros from the memset end the string.
  std::memcpy(info->tszInstanceName, instance16.data(), std::min<std::size_t>(instance16.size(), 259) * sizeof(WCHAR));
  std::memcpy(info->tszProductName, product16.data(), std::min<std::size_t>(product16.size(), 259) * sizeof(WCHAR));
  info->wUsagePage = 1;
  info->wUsage = controller ? 5 : 4;
}

// The COM side of the devices and their effects: a reference count kept under the stand-in's
// lock, the last release deleting the object, and a QueryInterface that answers IUnknown only.
template <class Interface>
class LockedObject : public Interface {
 public:
  HRESULT QueryInterface(REFIID iid, void** object) override {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    // The reference is added before the pointer is handed out, and the caller has to release it.
    return iid == IID_IUnknown ? (AddRef(), *object = static_cast<IUnknown*>(this), S_OK) : E_NOINTERFACE;
  }
  ULONG AddRef() override {
    std::lock_guard lock(g_dinputMutex);
    return ++refs_;
  }
  ULONG Release() override {
    std::lock_guard lock(g_dinputMutex);
    // The count is copied because refs_ no longer exists once the object is deleted.
    const ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }

 private:
  // The first reference belongs to whoever created the object.
  ULONG refs_ = 1;
};

class Device;
std::vector<Device*> g_devices;  // live devices, for the event watch and the test reports

class Effect;

// One opened joystick. A caller sets the data format and the cooperative level, then acquires the
// device, and after that reads its state or its buffered changes. The format, level, event and
// buffer size are refused while it is acquired; range and dead zone may change at any time.
class Device final : public LockedObject<IDirectInputDevice8W> {
 public:
  explicit Device(SDL_JoystickID instance, int deviceIndex) : instance_(instance) {
    const EndSignalsHeld held;
    if (SDL_IsGameController(deviceIndex)) {
      controller_ = SDL_GameControllerOpen(deviceIndex);
      // This joystick belongs to the controller handle, so the destructor closes the controller
      // and not both.
      if (controller_ != nullptr) joystick_ = SDL_GameControllerGetJoystick(controller_);
    } else {
      joystick_ = SDL_JoystickOpen(deviceIndex);
    }
    for (int i = 0; i < 6; ++i) {
      rangeMin_[i] = 0;
      rangeMax_[i] = 65535;
      deadZone_[i] = 0;
    }
    // A device whose joystick failed to open is listed too; CreateDevice releases it, and the
    // destructor takes it off the list.
    g_devices.push_back(this);
  }
  bool Opened() const { return joystick_ != nullptr; }
  SDL_JoystickID Instance() const { return instance_; }
  DWORD Level() const { return level_; }
  bool Acquired() const { return acquired_; }
  // Unlike Unacquire, this leaves the buffer and the motors as they are.
  void TakeAway() { acquired_ = false; }
  void Notify() {
    if (event_ != nullptr) SetEvent(event_);
  }
  bool IsController() const { return controller_ != nullptr; }
  // A button of the joystick format went down or up: kept in the buffer while the device is
  // acquired and has one; a full buffer keeps what it holds and loses the change.
  void BufferButton(int button, bool down, Uint32 time) {
    // 32 is the number of buttons the joystick format holds, so the offset below stays inside the
    // state.
    if (!acquired_ || bufferSize_ == 0 || button < 0 || button >= 32) return;
    if (buffer_.size() >= bufferSize_) {
      overflowed_ = true;
      return;
    }
    // An entry names its button by the offset in DIJOYSTATE: the buttons start at byte 48, so
    // button 3 is 51. The sequence number is shared, so changes of different devices can be put in
    // order.
    buffer_.push_back(DIDEVICEOBJECTDATA{static_cast<DWORD>(offsetof(DIJOYSTATE, rgbButtons) + button),
                                         down ? 0x80u : 0u, time, ++g_sequence, 0});
  }

  HRESULT GetCapabilities(DIDEVCAPS* caps) override {
    std::lock_guard lock(g_dinputMutex);
    if (caps == nullptr || caps->dwSize != sizeof(DIDEVCAPS)) return DIERR_INVALIDPARAM;
    std::memset(caps, 0, sizeof *caps);
    caps->dwSize = sizeof(DIDEVCAPS);
    caps->dwFlags = (SDL_JoystickGetAttached(joystick_) ? DIDC_ATTACHED : 0) | (HasRumble() ? DIDC_FORCEFEEDBACK : 0);
    caps->dwDevType = controller_ != nullptr ? DI8DEVTYPE_GAMEPAD : DI8DEVTYPE_JOYSTICK;
    if (controller_ != nullptr) {
      // These must agree with what Read fills in: two sticks and the joined triggers make 5 axes,
      // kControllerButtons has 10 entries, and the directional pad is the one POV.
      caps->dwAxes = 5;
      caps->dwButtons = 10;
      caps->dwPOVs = 1;
    } else {
      // Read stops at the same limits. The lower bound turns a negative error result from SDL into
      // 0.
      caps->dwAxes = static_cast<DWORD>(std::clamp(SDL_JoystickNumAxes(joystick_), 0, 6));
      caps->dwButtons = static_cast<DWORD>(std::clamp(SDL_JoystickNumButtons(joystick_), 0, 32));
      caps->dwPOVs = SDL_JoystickNumHats(joystick_) > 0 ? 1 : 0;
    }
    return S_OK;
  }

  HRESULT SetProperty(DIPROPID property, const DIPROPHEADER* header) override {
    std::lock_guard lock(g_dinputMutex);
    // The header is checked before the property's own size, which in turn is checked before the
    // cast to the larger structure.
    if (header == nullptr || header->dwHeaderSize != sizeof(DIPROPHEADER)) return DIERR_INVALIDPARAM;
    if (property == DIPROP_BUFFERSIZE) {
      if (header->dwSize != sizeof(DIPROPDWORD) || header->dwHow != DIPH_DEVICE) return DIERR_INVALIDPARAM;
      if (acquired_) return DIERR_ACQUIRED;
      // A limit on the number of entries, not an allocation; 0 turns buffering off and
      // GetDeviceData then fails.
      bufferSize_ = reinterpret_cast<const DIPROPDWORD*>(header)->dwData;
      return S_OK;
    }
    if (property != DIPROP_RANGE && property != DIPROP_DEADZONE) return DIERR_UNSUPPORTED;
    // For DIPH_DEVICE the property goes to all six axes.
    int first = 0;
    int last = 5;
    if (header->dwHow == DIPH_BYOFFSET) {
      // The six axes are the first six 4-byte fields of the state, so offsets 0, 4 and so on up to
      // 20 are valid; 8 is axis 2, lZ.
      if (header->dwObj % 4 != 0 || header->dwObj > 20) return static_cast<HRESULT>(0x80070002u);  // not found
      first = last = static_cast<int>(header->dwObj / 4);
    } else if (header->dwHow != DIPH_DEVICE) {
      return DIERR_INVALIDPARAM;
    }
    if (property == DIPROP_RANGE) {
      if (header->dwSize != sizeof(DIPROPRANGE)) return DIERR_INVALIDPARAM;
      const auto* range = reinterpret_cast<const DIPROPRANGE*>(header);
      if (range->lMin >= range->lMax) return DIERR_INVALIDPARAM;
      for (int i = first; i <= last; ++i) {
        rangeMin_[i] = range->lMin;
        rangeMax_[i] = range->lMax;
      }
      return S_OK;
    }
    if (header->dwSize != sizeof(DIPROPDWORD)) return DIERR_INVALIDPARAM;
    const DWORD zone = reinterpret_cast<const DIPROPDWORD*>(header)->dwData;
    // In ten-thousandths of the travel: 2000 is a fifth of it.
    if (zone > 10000) return DIERR_INVALIDPARAM;
    for (int i = first; i <= last; ++i) deadZone_[i] = zone;
    return S_OK;
  }

  HRESULT Acquire() override {
    std::lock_guard lock(g_dinputMutex);
    // level_ is zero until SetCooperativeLevel has succeeded, since an accepted level has at least
    // two flags set.
    if (!formatSet_ || level_ == 0) return DIERR_INVALIDPARAM;
    if (!SDL_JoystickGetAttached(joystick_)) return DIERR_INPUTLOST;
    if ((level_ & DISCL_FOREGROUND) != 0 && GetForegroundWindow() != window_) return DIERR_OTHERAPPHASPRIO;
    if (acquired_) return S_FALSE;
    acquired_ = true;
    return S_OK;
  }

  HRESULT Unacquire() override {
    std::lock_guard lock(g_dinputMutex);
    if (!acquired_) return DI_NOEFFECT;
    acquired_ = false;
    // Changes from before would otherwise turn up after the next Acquire.
    buffer_.clear();
    overflowed_ = false;
    StopMotors();
    return S_OK;
  }

  HRESULT GetDeviceData(DWORD objectSize, DIDEVICEOBJECTDATA* data, DWORD* count, DWORD flags) override {
    std::lock_guard lock(g_dinputMutex);
    if (count == nullptr || objectSize != sizeof(DIDEVICEOBJECTDATA)) return DIERR_INVALIDPARAM;
    if (!formatSet_) return DIERR_NOTINITIALIZED;
    if (bufferSize_ == 0) return DIERR_NOTBUFFERED;
    if (!acquired_) return DIERR_NOTACQUIRED;
    // Lets SDL pick up new input first; NotifyWatch runs for it and adds to buffer_ before the
    // entries are counted.
    SDL_JoystickUpdate();
    // With 5 entries buffered and room for 3, the oldest 3 are handed out and 2 stay.
    const std::size_t given = std::min<std::size_t>(*count, buffer_.size());
    // With null data the entries are dropped uncopied, or with DIGDD_PEEK merely counted.
    if (data != nullptr) std::copy_n(buffer_.begin(), given, data);
    if ((flags & DIGDD_PEEK) == 0) buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(given));
    *count = static_cast<DWORD>(given);
    // An overflow is reported once, by the next successful read, even by one that peeks.
    const bool overflowed = std::exchange(overflowed_, false);
    return overflowed ? DI_BUFFEROVERFLOW : S_OK;
  }

  HRESULT GetDeviceState(DWORD size, void* data) override {
    std::lock_guard lock(g_dinputMutex);
    if (data == nullptr || size != sizeof(DIJOYSTATE)) return DIERR_INVALIDPARAM;
    if (!formatSet_) return DIERR_NOTINITIALIZED;
    // The loss is reported once as DIERR_INPUTLOST. Later calls get DIERR_NOTACQUIRED until the
    // caller acquires the device again.
    if (acquired_ && (!SDL_JoystickGetAttached(joystick_) ||
                      ((level_ & DISCL_FOREGROUND) != 0 && GetForegroundWindow() != window_))) {
      acquired_ = false;
      return DIERR_INPUTLOST;
    }
    if (!acquired_) return DIERR_NOTACQUIRED;
    SDL_JoystickUpdate();
    // Zeroed, because Read does not touch the sliders or the buttons the joystick lacks.
    DIJOYSTATE state{};
    Read(state);
    std::memcpy(data, &state, sizeof state);
    return S_OK;
  }

  HRESULT SetDataFormat(const DIDATAFORMAT* format) override {
    std::lock_guard lock(g_dinputMutex);
    if (acquired_) return DIERR_ACQUIRED;
    // The standard joystick format: absolute axes into the 80-byte state.
    if (format == nullptr || format->dwSize != sizeof(DIDATAFORMAT) || format->dwObjSize != sizeof(DIOBJECTDATAFORMAT) ||
        format->dwDataSize != sizeof(DIJOYSTATE) || (format->dwFlags & DIDF_ABSAXIS) == 0 || format->rgodf == nullptr) {
      return DIERR_INVALIDPARAM;
    }
    // The object list is checked but not kept: Read fills DIJOYSTATE the same way whatever objects
    // the format names.
    for (DWORD i = 0; i < format->dwNumObjs; ++i) {
      if (format->rgodf[i].dwOfs >= sizeof(DIJOYSTATE)) return DIERR_INVALIDPARAM;
    }
    formatSet_ = true;
    return S_OK;
  }

  HRESULT SetEventNotification(HANDLE event) override {
    std::lock_guard lock(g_dinputMutex);
    if (acquired_) return DIERR_ACQUIRED;
    // The handle stays the caller's and has to outlive its use here; null turns the signals off.
    event_ = event;
    return S_OK;
  }

  HRESULT SetCooperativeLevel(HWND window, DWORD flags) override {
    std::lock_guard lock(g_dinputMutex);
    // Exactly one flag of each pair is needed; neither or both is an error.
    const DWORD share = flags & (DISCL_EXCLUSIVE | DISCL_NONEXCLUSIVE);
    const DWORD place = flags & (DISCL_FOREGROUND | DISCL_BACKGROUND);
    if (window == nullptr || share == 0 || share == (DISCL_EXCLUSIVE | DISCL_NONEXCLUSIVE) || place == 0 ||
        place == (DISCL_FOREGROUND | DISCL_BACKGROUND)) {
      return DIERR_INVALIDPARAM;
    }
    if (acquired_) return DIERR_ACQUIRED;
    window_ = window;
    level_ = flags;
    return S_OK;
  }

  HRESULT GetDeviceInfo(DIDEVICEINSTANCEW* info) override {
    std::lock_guard lock(g_dinputMutex);
    if (info == nullptr || info->dwSize != sizeof(DIDEVICEINSTANCEW)) return DIERR_INVALIDPARAM;
    const int index = DeviceIndexOf(instance_);
    if (index < 0) return DIERR_INPUTLOST;
    FillInstance(index, info);
    return S_OK;
  }

  HRESULT CreateEffect(REFGUID kind, const DIEFFECT* effect, IDirectInputEffect** made, IUnknown* outer) override;

  HRESULT Poll() override {
    std::lock_guard lock(g_dinputMutex);
    if (!acquired_) return DIERR_NOTACQUIRED;
    // GetDeviceState and GetDeviceData update SDL themselves, so polling has nothing to do.
    return DI_NOEFFECT;
  }

  // Motor 0 is the low-frequency motor, motor 1 the high-frequency one; 0..10000 each.
  void SetMotor(int motor, DWORD power) {
    motors_[motor] = std::min<DWORD>(power, 10000);
    // 10000 becomes the full 65535 and 5000 becomes 32767. The largest product, 655,350,000, fits
    // in a DWORD.
    const auto speed = [](DWORD p) { return static_cast<Uint16>(p * 65535 / 10000); };
    // One SDL call sets both motors, so the other motor's power is kept in motors_ and sent along.
    // The last argument is a duration in milliseconds.
    if (joystick_ != nullptr) SDL_JoystickRumble(joystick_, speed(motors_[0]), speed(motors_[1]), 0xFFFF);
  }
  bool HasRumble() const { return joystick_ != nullptr && SDL_JoystickHasRumble(joystick_) == SDL_TRUE; }

 private:
  // Private, so the object is ended through Release, which holds the lock while the device leaves
  // g_devices.
  ~Device() override {
    g_devices.erase(std::remove(g_devices.begin(), g_devices.end(), this), g_devices.end());
    if (controller_ != nullptr) SDL_GameControllerClose(controller_);
    else if (joystick_ != nullptr) SDL_JoystickClose(joystick_);
  }

  void StopMotors() {
    if (motors_[0] != 0 || motors_[1] != 0) {
      motors_[0] = motors_[1] = 0;
      SDL_JoystickRumble(joystick_, 0, 0, 0);
    }
  }

  LONG Axis(int axis, int value) const {
    // The dead zone is a share of each half of the travel; what lies beyond it spans the range.
    double f = value < 0 ? value / 32768.0 : value / 32767.0;
    const double zone = deadZone_[axis] / 10000.0;
    // A zone of 1.0 covers the whole travel; handling it here also avoids dividing by zero below.
    if (std::fabs(f) <= zone || zone >= 1.0) f = 0;
    else f = (f < 0 ? -1 : 1) * (std::fabs(f) - zone) / (1.0 - zone);
    // With range -1000 to 1000 and dead zone 2000, a value of -16384 is -0.5; (0.5 - 0.2) / 0.8 =
    // 0.375, so the result is -375. The sum is made in double because two large LONG limits could
    // overflow.
    const double mid = (static_cast<double>(rangeMin_[axis]) + rangeMax_[axis]) / 2;
    const double half = (static_cast<double>(rangeMax_[axis]) - rangeMin_[axis]) / 2;
    return static_cast<LONG>(std::lround(mid + f * half));
  }

  static DWORD Pov(bool up, bool down, bool left, bool right) {
    // Opposite directions pressed together cancel out.
    if (up == down) up = down = false;
    if (left == right) left = right = false;
    if (!up && !down && !left && !right) return 0xFFFFFFFF;
    // Hundredths of a degree clockwise from up: up with right is row 0, column 2, which gives
    // 4500. The middle cell is not reached, as the centred case has returned already.
    static constexpr DWORD kAngles[3][3] = {{31500, 0, 4500}, {27000, 0, 9000}, {22500, 18000, 13500}};
    const int row = up ? 0 : (down ? 2 : 1);
    const int column = left ? 0 : (right ? 2 : 1);
    return kAngles[row][column];
  }

  void Read(DIJOYSTATE& s) const {
    LONG* axes[6] = {&s.lX, &s.lY, &s.lZ, &s.lRx, &s.lRy, &s.lRz};
    s.rgdwPOV[0] = s.rgdwPOV[1] = s.rgdwPOV[2] = s.rgdwPOV[3] = 0xFFFFFFFF;
    if (controller_ != nullptr) {
      auto axis = [&](SDL_GameControllerAxis a) { return static_cast<int>(SDL_GameControllerGetAxis(controller_, a)); };
      auto down = [&](SDL_GameControllerButton b) { return SDL_GameControllerGetButton(controller_, b) != 0; };
      // Both triggers share the Z axis: the left one raises it, the right one lowers it, and
      // pulled equally they leave it centred.
      const int triggers = std::clamp(axis(SDL_CONTROLLER_AXIS_TRIGGERLEFT) - axis(SDL_CONTROLLER_AXIS_TRIGGERRIGHT), -32768, 32767);
      const int values[6] = {axis(SDL_CONTROLLER_AXIS_LEFTX),  axis(SDL_CONTROLLER_AXIS_LEFTY),  triggers,
                             axis(SDL_CONTROLLER_AXIS_RIGHTX), axis(SDL_CONTROLLER_AXIS_RIGHTY), 0};
      for (int i = 0; i < 6; ++i) *axes[i] = Axis(i, values[i]);
      for (int i = 0; i < 10; ++i) s.rgbButtons[i] = down(kControllerButtons[i]) ? 0x80 : 0;
      s.rgdwPOV[0] = Pov(down(SDL_CONTROLLER_BUTTON_DPAD_UP), down(SDL_CONTROLLER_BUTTON_DPAD_DOWN),
                         down(SDL_CONTROLLER_BUTTON_DPAD_LEFT), down(SDL_CONTROLLER_BUTTON_DPAD_RIGHT));
      return;
    }
    const int count = std::min(SDL_JoystickNumAxes(joystick_), 6);
    // An axis the joystick lacks reads as 0, which Axis turns into the middle of its range, not
    // into its minimum.
    for (int i = 0; i < 6; ++i) *axes[i] = Axis(i, i < count ? SDL_JoystickGetAxis(joystick_, i) : 0);
    const int buttons = std::min(SDL_JoystickNumButtons(joystick_), 32);
    for (int i = 0; i < buttons; ++i) s.rgbButtons[i] = SDL_JoystickGetButton(joystick_, i) != 0 ? 0x80 : 0;
    if (SDL_JoystickNumHats(joystick_) > 0) {
      const Uint8 hat = SDL_JoystickGetHat(joystick_, 0);
      s.rgdwPOV[0] = Pov((hat & SDL_HAT_UP) != 0, (hat & SDL_HAT_DOWN) != 0, (hat & SDL_HAT_LEFT) != 0,
                         (hat & SDL_HAT_RIGHT) != 0);
    }
  }

  SDL_JoystickID instance_;
  SDL_GameController* controller_ = nullptr;
  SDL_Joystick* joystick_ = nullptr;
  // These three arrays have no initial values here; the constructor fills them.
  LONG rangeMin_[6];
  LONG rangeMax_[6];
  DWORD deadZone_[6];
  bool formatSet_ = false;
  bool acquired_ = false;
  DWORD bufferSize_ = 0;
  std::vector<DIDEVICEOBJECTDATA> buffer_;
  bool overflowed_ = false;
  DWORD level_ = 0;
  HWND window_ = nullptr;
  HANDLE event_ = nullptr;
  DWORD motors_[2] = {0, 0};
};

// A constant force drives the low-frequency motor, a sine the high-frequency one; the
// magnitude (the first field of either parameter block) scaled by the gain is the motor's power.
class Effect final : public LockedObject<IDirectInputEffect> {
 public:
  // Holds a reference, so the device outlives its effects even if the caller releases it first.
  Effect(Device* device, int motor) : device_(device), motor_(motor) { device_->AddRef(); }


  // Both refusals come before a field is changed, so a failed call leaves the effect as it was.
  HRESULT Take(const DIEFFECT* effect, DWORD flags) {
    if (effect == nullptr || effect->dwSize != sizeof(DIEFFECT)) return DIERR_INVALIDPARAM;
    if (flags & DIEP_TYPESPECIFICPARAMS) {
      if (effect->lpvTypeSpecificParams == nullptr || effect->cbTypeSpecificParams < 4) return DIERR_INVALIDPARAM;
      LONG magnitude = 0;
      std::memcpy(&magnitude, effect->lpvTypeSpecificParams, 4);
      // A motor has strength but no direction, so -4000 drives it like 4000.
      magnitude_ = static_cast<DWORD>(std::clamp(magnitude < 0 ? -magnitude : magnitude, 0, 10000));
    }
    if (effect->dwFlags & 0x30) {  // a full description (polar or cartesian) carries its gain
      // Otherwise the earlier gain stays; it starts at 10000, which leaves the magnitude unscaled.
      if (effect->dwGain <= 10000 && effect->cAxes != 0) gain_ = effect->dwGain;
    }
    return S_OK;
  }

  HRESULT SetParameters(const DIEFFECT* effect, DWORD flags) override {
    std::lock_guard lock(g_dinputMutex);
    const HRESULT result = Take(effect, flags);
    if (result != S_OK) return result;
    if (playing_ && (flags & DIEP_NORESTART) != 0) Send();
    else if (playing_) Send();
    return S_OK;
  }
  HRESULT Start(DWORD, DWORD) override {
    std::lock_guard lock(g_dinputMutex);
    if (!device_->Acquired()) return DIERR_NOTACQUIRED;
    playing_ = true;
    Send();
    return S_OK;
  }
  HRESULT Stop() override {
    std::lock_guard lock(g_dinputMutex);
    // Makes a repeated Stop harmless and keeps an effect that is not playing from silencing a
    // motor another one uses.
    if (!playing_) return S_OK;
    playing_ = false;
    device_->SetMotor(motor_, 0);
    return S_OK;
  }
  HRESULT Unload() override { return Stop(); }

 private:
  // The last release stops the motor and lets go of the device.
  ~Effect() override {
    // Has to come first: it uses the device, which the Release after it may delete.
    Stop();
    device_->Release();
  }
  // Magnitude 5000 with gain 8000 gives power 4000. Both are at most 10000, so the product fits in
  // a DWORD.
  void Send() { device_->SetMotor(motor_, magnitude_ * gain_ / 10000); }

  Device* device_;
  int motor_;
  DWORD magnitude_ = 0;
  DWORD gain_ = 10000;
  bool playing_ = false;
};

HRESULT Device::CreateEffect(REFGUID kind, const DIEFFECT* effect, IDirectInputEffect** made, IUnknown* outer) {
  std::lock_guard lock(g_dinputMutex);
  if (made == nullptr) return E_POINTER;
  *made = nullptr;
  if (outer != nullptr) return static_cast<HRESULT>(0x80040110u);
  int motor;
  if (kind == GUID_ConstantForce) motor = 0;
  else if (kind == GUID_Sine) motor = 1;
  else return DIERR_DEVICENOTREG;
  if (!HasRumble()) return DIERR_UNSUPPORTED;
  auto* made_ = new Effect(this, motor);
  // Without a description the effect starts with magnitude 0 and waits for SetParameters. With
  // one, the magnitude block is required.
  if (effect != nullptr) {
    const HRESULT result = made_->Take(effect, DIEP_TYPESPECIFICPARAMS);
    if (result != S_OK) {
      // Deletes the new effect, which also gives back its reference to this device.
      made_->Release();
      return result;
    }
  }
  *made = made_;
  return S_OK;
}

// Signals the notification event of the devices whose joystick moved, and buffers their
// buttons' changes: a plain joystick's by its button number, a game controller's as the format's
// buttons it reads them into.
int NotifyWatch(void*, SDL_Event* event) {
  SDL_JoystickID which;
  // Stays -1 for axis and hat movements, which signal the event but put nothing into the buffer.
  int button = -1;
  bool controllerButton = false;
  switch (event->type) {
    case SDL_JOYAXISMOTION: which = event->jaxis.which; break;
    case SDL_JOYHATMOTION: which = event->jhat.which; break;
    case SDL_JOYBUTTONDOWN:
    case SDL_JOYBUTTONUP:
      which = event->jbutton.which;
      button = event->jbutton.button;
      break;
    case SDL_CONTROLLERBUTTONDOWN:
    case SDL_CONTROLLERBUTTONUP: {
      which = event->cbutton.which;
      controllerButton = true;
      const auto* found = std::find(std::begin(kControllerButtons), std::end(kControllerButtons), event->cbutton.button);
      // Controller buttons outside the ten, such as the directional pad, have no button number in
      // the format.
      if (found == std::end(kControllerButtons)) return 1;
      button = static_cast<int>(found - std::begin(kControllerButtons));
      break;
    }
    default: return 1;
  }
  const bool down = event->type == SDL_JOYBUTTONDOWN || event->type == SDL_CONTROLLERBUTTONDOWN;
  // SDL runs the watch on the thread that adds the event, so the device list needs the lock here.
  std::lock_guard lock(g_dinputMutex);
  for (Device* device : g_devices) {
    if (device->Instance() != which) continue;
    // SDL reports a press on a game controller twice, as a joystick and as a controller event.
    // Taking just the kind that fits the device buffers it once, under the right number.
    if (button >= 0 && device->IsController() == controllerButton) device->BufferButton(button, down, event->common.timestamp);
    // The joystick event of the same press has its own signal, so the controller one is left out.
    if (!controllerButton) device->Notify();
  }
  return 1;
}

class DirectInput final : public IDirectInput8W {
 public:
  HRESULT QueryInterface(REFIID iid, void** object) override {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    if (iid == IID_IUnknown || iid == IID_IDirectInput8W) {
      AddRef();
      *object = static_cast<IDirectInput8W*>(this);
      return S_OK;
    }
    return E_NOINTERFACE;
  }
  // Counted atomically without g_dinputMutex, unlike devices and effects.
  ULONG AddRef() override { return ++refs_; }
  ULONG Release() override {
    const ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }

  // Has to succeed before CreateDevice or EnumDevices, which otherwise return
  // DIERR_NOTINITIALIZED.
  HRESULT Initialize(HINSTANCE, DWORD version) override {
    if (version != DIRECTINPUT_VERSION_8) return static_cast<HRESULT>(0x80070476u);  // old version
    if (!Win32Joystick_Start()) return E_FAIL;
    static std::once_flag watch;
    // One watch serves the whole process, since it works through g_devices; a second would buffer
    // each change twice.
    std::call_once(watch, [] { SDL_AddEventWatch(NotifyWatch, nullptr); });
    initialized_ = true;
    return S_OK;
  }

  HRESULT CreateDevice(REFGUID instance, IDirectInputDevice8W** device, IUnknown* outer) override {
    if (device == nullptr) return E_POINTER;
    *device = nullptr;
    if (!initialized_) return DIERR_NOTINITIALIZED;
    if (outer != nullptr) return static_cast<HRESULT>(0x80040110u);
    std::lock_guard lock(g_dinputMutex);
    SDL_JoystickID id;
    if (!InstanceOfGuid(instance, &id)) return DIERR_DEVICENOTREG;
    // Brings SDL's list up to date, so a joystick just plugged in can be found and one just
    // removed is not.
    SDL_JoystickUpdate();
    const int index = DeviceIndexOf(id);
    if (index < 0) return DIERR_DEVICENOTREG;
    auto* made = new Device(id, index);
    if (!made->Opened()) {
      // Deletes the device and takes it off g_devices again.
      made->Release();
      return DIERR_DEVICENOTREG;
    }
    *device = made;
    return S_OK;
  }

  HRESULT EnumDevices(DWORD deviceClass, LPDIENUMDEVICESCALLBACKW callback, void* context, DWORD) override {
    if (!initialized_) return DIERR_NOTINITIALIZED;
    if (callback == nullptr) return DIERR_INVALIDPARAM;
    if (deviceClass != DI8DEVCLASS_GAMECTRL) return S_OK;
    // The list is gathered under the lock but the callbacks run without it, so a slow callback
    // does not hold up other threads. The entries live until this call returns, so a callback must
    // copy what it wants to keep.
    std::vector<DIDEVICEINSTANCEW> found;
    {
      std::lock_guard lock(g_dinputMutex);
      SDL_JoystickUpdate();
      for (int i = 0; i < SDL_NumJoysticks(); ++i) {
        DIDEVICEINSTANCEW info{};
        info.dwSize = sizeof info;
        FillInstance(i, &info);
        found.push_back(info);
      }
    }
    for (const DIDEVICEINSTANCEW& info : found) {
      if (callback(&info, context) == DIENUM_STOP) break;
    }
    return S_OK;
  }

 private:
  ~DirectInput() override = default;
  std::atomic<ULONG> refs_{1};
  bool initialized_ = false;
};

}  // namespace

HRESULT Input_CoCreateInstance(REFCLSID classId, IUnknown* outer, DWORD, REFIID interfaceId, void** object) {
  if (object == nullptr) return E_POINTER;
  *object = nullptr;
  if (outer != nullptr) return static_cast<HRESULT>(0x80040110u);  // no aggregation
  // While hidden, the class answers as if it were not registered.
  if (!(classId == CLSID_DirectInput8) || g_hidden.load()) return static_cast<HRESULT>(0x80040154u);
  if (!(interfaceId == IID_IDirectInput8W)) return E_NOINTERFACE;
  *object = static_cast<IDirectInput8W*>(new DirectInput());
  return S_OK;
}

void DirectInputStandIn_SetHidden(bool hidden) { g_hidden.store(hidden); }

bool DirectInputStandIn_DeviceState(int sdlInstance, DWORD* cooperativeLevel, bool* acquired) {
  std::lock_guard lock(g_dinputMutex);
  // Newest first: if a joystick is open more than once, the latest device is the one reported.
  for (auto it = g_devices.rbegin(); it != g_devices.rend(); ++it) {
    if ((*it)->Instance() != sdlInstance) continue;
    if (cooperativeLevel != nullptr) *cooperativeLevel = (*it)->Level();
    if (acquired != nullptr) *acquired = (*it)->Acquired();
    return true;
  }
  return false;
}

void DirectInputStandIn_Unacquire(int sdlInstance) {
  std::lock_guard lock(g_dinputMutex);
  // Affects each open device of that joystick; their next read returns DIERR_NOTACQUIRED, as long
  // as a data format is set.
  for (Device* device : g_devices) {
    if (device->Instance() == sdlInstance) device->TakeAway();
  }
}
