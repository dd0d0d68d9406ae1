// Pads through XInput and DirectInput, headless over SDL's virtual joysticks: a game controller
// becomes an XInput pad with the XInput layout and its DirectInput twin is left out, a plain
// joystick becomes a DirectInput pad with its axes, dead zone and point of view, the motors run
// for their time and stop with it or with the focus, and devices are taken back after focus
// changes and after another program took them.
#include <SDL.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <sstream>
#include <thread>
#include <utility>
#include <vector>

#include "library/core/clock.h"
#include "library/core/input.h"
#include "library/system/library_init.h"
#include "library/core/log.h"
#include "library/core/message_pump.h"
#include "library/core/pad.h"
#include "library/window/window.h"
#include "library/sound/sound.h"
#include "library/sound/sound_internal.h"
#include "platform/win32/dinput.h"
#include "platform/win32/module_loader.h"
#include "platform/win32/user32.h"
#include "platform/win32/user32_inject.h"
#include "fixtures/library_log.h"

using namespace ZeRad;

namespace {

void SettlePads() { std::this_thread::sleep_for(std::chrono::milliseconds(3)); }

// What the virtual devices' motors were told, in order.
std::mutex g_rumbleMutex;
std::vector<std::pair<int, int>> g_rumbles;
int SDLCALL RecordRumble(void*, Uint16 low, Uint16 high) {
  std::lock_guard lock(g_rumbleMutex);
  g_rumbles.emplace_back(low, high);
  return 0;
}
std::pair<int, int> LastRumble() {
  std::lock_guard lock(g_rumbleMutex);
  return g_rumbles.empty() ? std::pair{-1, -1} : g_rumbles.back();
}

// A focus change that arrives while the library's pump dispatches, as the window system's does:
// a timer's callback run by the pump gives it, and the pump runs until it has.
bool g_focusTo = false;
bool g_focusGiven = false;
void CALLBACK GiveFocusChange(HWND, UINT, UINT_PTR id, DWORD) {
  KillTimer(nullptr, id);
  if (g_focusGiven) return;
  g_focusGiven = true;
  Win32Inject_Focus(g_focusTo);
}
void FocusDuringPump(bool focused) {
  g_focusTo = focused;
  g_focusGiven = false;
  ASSERT_NE(SetTimer(nullptr, 0, 1, GiveFocusChange), 0u);
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!g_focusGiven && std::chrono::steady_clock::now() < end) PumpMessages();
  ASSERT_TRUE(g_focusGiven);
}

class PadDevicesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The log fixes its folder at its first write: every test of this process runs in one place.
    dir_ = std::filesystem::temp_directory_path() / ("plavo-window-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir_);
    previous_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_);
    Log_SetOutputEnabled(1);
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER), 0);
    std::lock_guard lock(g_rumbleMutex);
    g_rumbles.clear();
  }
  void TearDown() override {
    TerminateLibrary();
    for (SDL_Joystick* stick : sticks_) SDL_JoystickClose(stick);
    // By device index, which the devices after a detached one move down: the last first.
    for (auto device = devices_.rbegin(); device != devices_.rend(); ++device) SDL_JoystickDetachVirtual(*device);
    Win32Loader_ResetTestSettings();
    DirectInputStandIn_SetHidden(false);
    SetUseDirectInput(1);
    Win32Inject_ReleaseAll();
    std::filesystem::current_path(previous_);
    std::filesystem::remove_all(dir_);
  }
  SDL_Joystick* Attach(SDL_JoystickType type, int axes, int buttons, int hats) {
    SDL_VirtualJoystickDesc desc{};
    desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    desc.type = static_cast<Uint16>(type);
    desc.naxes = static_cast<Uint16>(axes);
    desc.nbuttons = static_cast<Uint16>(buttons);
    desc.nhats = static_cast<Uint16>(hats);
    desc.name = type == SDL_JOYSTICK_TYPE_GAMECONTROLLER ? "Virtual Pad" : "Virtual Stick";
    desc.Rumble = RecordRumble;
    const int device = SDL_JoystickAttachVirtualEx(&desc);
    EXPECT_GE(device, 0) << SDL_GetError();
    devices_.push_back(device);
    SDL_Joystick* stick = SDL_JoystickOpen(device);
    sticks_.push_back(stick);
    return stick;
  }
  SDL_Joystick* AttachController() {
    return Attach(SDL_JOYSTICK_TYPE_GAMECONTROLLER, SDL_CONTROLLER_AXIS_MAX, SDL_CONTROLLER_BUTTON_MAX, 0);
  }
  static std::string Log() { return plavo_test::ReadLibraryLog(); }
  // The device change the window system posts when a pad is plugged in or pulled out.
  static void PostDeviceChange() {
    ASSERT_TRUE(PostMessageW(GetWindowHandle(), WM_DEVICECHANGE, DBT_DEVNODES_CHANGED, 0));
    PumpMessages();
  }
  PAD_DINPUT_STATE ReadPad(int number) {
    SettlePads();
    PAD_DINPUT_STATE state{};
    EXPECT_EQ(GetPadDirectInputState(number, &state), 0);
    return state;
  }
  std::filesystem::path dir_;
  std::filesystem::path previous_;
  std::vector<int> devices_;
  std::vector<SDL_Joystick*> sticks_;
};

TEST_F(PadDevicesTest, GameControllerIsAnXInputPadWithTheXInputLayout) {
  SDL_Joystick* stick = AttachController();
  ASSERT_EQ(InitializeLibrary(), 0);
  // Its DirectInput twin is recognised by name and left to XInput.
  ASSERT_EQ(GetInputSystem().padCount, 1);
  EXPECT_EQ(IsXInputPad(1), 1);
  EXPECT_EQ(GetInputSystem().pads[0].xinputUser, 0);
  EXPECT_EQ(std::u16string(GetInputSystem().pads[0].instanceName), u"Controller (XBOX 360 For Windows)");
  const std::string log = Log();
  EXPECT_NE(log.find("XInput 対応コントローラー No.0 を入力ナンバー 0 で登録します"), std::string::npos) << log;
  EXPECT_NE(log.find("検出した DirectInput 対応入力装置の初期化を中断します"), std::string::npos);

  SDL_JoystickSetVirtualAxis(stick, SDL_CONTROLLER_AXIS_LEFTX, -32768);
  SDL_JoystickSetVirtualAxis(stick, SDL_CONTROLLER_AXIS_LEFTY, -32768);  // pushed up
  SDL_JoystickSetVirtualAxis(stick, SDL_CONTROLLER_AXIS_RIGHTX, 20000);
  SDL_JoystickSetVirtualAxis(stick, SDL_CONTROLLER_AXIS_TRIGGERLEFT, 32767);
  SDL_JoystickSetVirtualButton(stick, SDL_CONTROLLER_BUTTON_B, 1);
  SDL_JoystickSetVirtualButton(stick, SDL_CONTROLLER_BUTTON_START, 1);
  SDL_JoystickSetVirtualButton(stick, SDL_CONTROLLER_BUTTON_DPAD_UP, 1);
  SDL_JoystickSetVirtualButton(stick, SDL_CONTROLLER_BUTTON_DPAD_LEFT, 1);
  PAD_DINPUT_STATE s = ReadPad(1);
  EXPECT_EQ(s.X, -1000);
  EXPECT_EQ(s.Y, -1000);  // up is negative in the DirectInput layout
  EXPECT_EQ(s.Rx, 400);   // 20000 with the default band of 11468
  EXPECT_EQ(s.Z, 1000);
  EXPECT_EQ(s.buttons[1], 0x80);  // B
  EXPECT_EQ(s.buttons[7], 0x80);  // start
  EXPECT_EQ(s.buttons[0], 0);
  EXPECT_EQ(s.pov[0], 31500);
  EXPECT_EQ(s.pov[1], -1);
  PAD_XINPUT_STATE x{};
  ASSERT_EQ(GetPadXInputState(1, &x), 0);
  EXPECT_EQ(x.buttons[13], 1);  // B (0x2000)
  EXPECT_EQ(x.buttons[4], 1);   // start (0x10)
  EXPECT_EQ(x.buttons[0], 1);   // up
  EXPECT_EQ(x.buttons[12], 0);
  EXPECT_EQ(x.leftTrigger, 255);
  EXPECT_EQ(x.rightTrigger, 0);
  EXPECT_EQ(x.thumbLX, -32768);
  EXPECT_EQ(x.thumbLY, 32767);

  // Both triggers cancel out.
  SDL_JoystickSetVirtualAxis(stick, SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 32767);
  EXPECT_EQ(ReadPad(1).Z, 0);
}

TEST_F(PadDevicesTest, XInputMotorRunsForItsTimeAndStopsWithTheFocus) {
  AttachController();
  ASSERT_EQ(InitializeLibrary(), 0);
  ASSERT_EQ(IsXInputPad(1), 1);
  ASSERT_EQ(Pad_IsMotorUsable(&GetInputSystem().pads[0], 0), 1);
  // Nothing starts a motor in this system, so the test sets one as a start would.
  PAD_MOTOR& motor = GetInputSystem().pads[0].motors[0];
  motor.playing = 1;
  motor.power = 5000;
  motor.timeLimit = 60;
  motor.elapsed = 0;
  motor.lastTick = GetTimeMilliseconds();
  EXPECT_EQ(Pad_SendVibration(), 0);
  EXPECT_EQ(LastRumble(), (std::pair{32767, 0}));
  // The pump runs the timers; the motor stops when its time is up, not before.
  EXPECT_EQ(PumpMessages(), 0);
  EXPECT_EQ(LastRumble(), (std::pair{32767, 0}));
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  while (motor.playing && std::chrono::steady_clock::now() < end) {
    PumpMessages();
    SettlePads();
  }
  EXPECT_EQ(motor.playing, 0);
  EXPECT_GE(motor.elapsed, 60);
  EXPECT_EQ(LastRumble(), (std::pair{0, 0}));

  // A playing motor falls silent while the window is away and resumes with the focus.
  motor.playing = 1;
  motor.power = 10000;
  motor.timeLimit = -1;
  Pad_SendVibration();
  EXPECT_EQ(LastRumble(), (std::pair{65535, 0}));
  FocusDuringPump(false);
  EXPECT_EQ(LastRumble(), (std::pair{0, 0}));
  FocusDuringPump(true);
  EXPECT_EQ(LastRumble(), (std::pair{65535, 0}));
}

// Stopping a motor is a pad operation like the others: while the window is away it waits for the
// window to come back, then stops the motor.
TEST_F(PadDevicesTest, StoppingAMotorWaitsForTheWindow) {
  AttachController();
  ASSERT_EQ(InitializeLibrary(), 0);
  ASSERT_EQ(IsXInputPad(1), 1);
  PAD_MOTOR& motor = GetInputSystem().pads[0].motors[0];
  motor.playing = 1;
  motor.power = 5000;
  motor.timeLimit = -1;
  Win32Inject_Focus(false);  // sent outside a pump: handled at once
  ASSERT_EQ(IsWindowActive(), 0);
  // The clock starts before the thread: however late the call begins, it cannot seem to return
  // before the focus came.
  const auto before = std::chrono::steady_clock::now();
  std::thread restore([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    Win32Inject_Focus(true);
  });
  EXPECT_EQ(StopPadVibration(1, -1), 0);
  const auto waited = std::chrono::steady_clock::now() - before;
  const int activeOnReturn = IsWindowActive();
  // The focus is given through the pump: without one the thread never ends.
  if (activeOnReturn == 0) PumpMessages();
  restore.join();
  EXPECT_EQ(activeOnReturn, 1);
  EXPECT_GE(waited, std::chrono::milliseconds(25));
  EXPECT_EQ(motor.playing, 0);
}

// The pump's own motor timers do not wait: a motor whose time runs out in the pump that lets the
// window go stops there, and the pump returns with the window still away.
PAD_MOTOR* g_expiringMotor = nullptr;
void CALLBACK LoseFocusAndExpireMotor(HWND, UINT, UINT_PTR id, DWORD) {
  KillTimer(nullptr, id);
  if (g_focusGiven) return;
  g_focusGiven = true;
  Win32Inject_Focus(false);
  g_expiringMotor->timeLimit = 0;
  g_expiringMotor->lastTick = GetTimeMilliseconds() - 1;
}
TEST_F(PadDevicesTest, MotorTimersStopMotorsWhileTheWindowIsAway) {
  AttachController();
  ASSERT_EQ(InitializeLibrary(), 0);
  ASSERT_EQ(IsXInputPad(1), 1);
  PAD_MOTOR& motor = GetInputSystem().pads[0].motors[0];
  motor.playing = 1;
  motor.power = 5000;
  motor.timeLimit = -1;
  // Started as a start would, so that the pad runs before the window goes: a motor the pad
  // never heard of has nothing to stop there.
  EXPECT_EQ(Pad_SendVibration(), 0);
  ASSERT_EQ(LastRumble(), (std::pair{32767, 0}));
  g_expiringMotor = &motor;
  g_focusGiven = false;
  ASSERT_NE(SetTimer(nullptr, 0, 1, LoseFocusAndExpireMotor), 0u);
  // Gives the focus back once the pump that let it go has returned, through the pump of whoever
  // waits for it then; a pump that never returns gets it after a minute and fails the test.
  std::promise<void> returned;
  std::thread restore([done = returned.get_future()] {
    done.wait_for(std::chrono::minutes(1));
    Win32Inject_Focus(true);
  });
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!g_focusGiven && std::chrono::steady_clock::now() < end) PumpMessages();
  const int activeOnReturn = IsWindowActive();
  const int playingOnReturn = motor.playing;
  returned.set_value();
  if (activeOnReturn == 0) PumpMessages();  // waits for the focus the thread gives
  restore.join();
  EXPECT_TRUE(g_focusGiven);
  EXPECT_EQ(activeOnReturn, 0);
  EXPECT_EQ(playingOnReturn, 0);
  EXPECT_EQ(LastRumble(), (std::pair{0, 0}));
}

TEST_F(PadDevicesTest, PlainJoystickIsADirectInputPadWithItsAxesAndPov) {
  SDL_Joystick* stick = Attach(SDL_JOYSTICK_TYPE_FLIGHT_STICK, 6, 12, 1);
  ASSERT_EQ(InitializeLibrary(), 0);
  ASSERT_EQ(GetInputSystem().padCount, 1);
  const PAD_RECORD& pad = GetInputSystem().pads[0];
  EXPECT_EQ(IsXInputPad(1), 0);
  EXPECT_NE(pad.device, nullptr);
  EXPECT_EQ(pad.buttonCount, 12);
  EXPECT_EQ(std::u16string(pad.productName), u"Virtual Stick");

  SDL_JoystickSetVirtualAxis(stick, 0, 32767);
  SDL_JoystickSetVirtualAxis(stick, 1, -32768);
  SDL_JoystickSetVirtualAxis(stick, 2, 22118);  // 0.675 of the travel: halfway past the 0.35 dead zone
  SDL_JoystickSetVirtualAxis(stick, 3, 10000);  // inside the dead zone
  SDL_JoystickSetVirtualButton(stick, 11, 1);
  SDL_JoystickSetVirtualHat(stick, 0, SDL_HAT_RIGHTDOWN);
  PAD_DINPUT_STATE s = ReadPad(1);
  EXPECT_EQ(s.X, 1000);
  EXPECT_EQ(s.Y, -1000);
  EXPECT_EQ(s.Z, 500);
  EXPECT_EQ(s.Rx, 0);
  EXPECT_EQ(s.buttons[11], 0x80);
  EXPECT_EQ(s.buttons[0], 0);
  EXPECT_EQ(s.pov[0], 13500);
  EXPECT_EQ(GetPadInputBits(1) & 0x7, 0x1 | 0x4);  // down and right

  // A new dead zone reaches the device.
  EXPECT_EQ(SetPadDeadZone(1, 0.0), 0);
  SDL_JoystickSetVirtualAxis(stick, 3, 16384);
  EXPECT_EQ(ReadPad(1).Rx, 500);

  // Its motors are DirectInput effects: a constant force drives the low one.
  ASSERT_EQ(Pad_IsMotorUsable(&pad, 0), 1);
  ASSERT_EQ(Pad_IsMotorUsable(&pad, 1), 1);
  PAD_MOTOR& motor = GetInputSystem().pads[0].motors[0];
  motor.playing = 1;
  motor.power = 4000;
  motor.timeLimit = -1;
  Pad_SendVibration();
  EXPECT_EQ(LastRumble(), (std::pair{26214, 0}));
  EXPECT_EQ(StopPadVibration(1, -1), 0);
  EXPECT_EQ(LastRumble(), (std::pair{0, 0}));
}

// A pad button pressed and let go between two reads (a long frame) reads pressed once, from an
// XInput pad and from a DirectInput one; one held reads pressed while held; one tapped while the
// window was away is not read after its return.
TEST_F(PadDevicesTest, APadButtonTappedBetweenTwoReadsReadsPressedOnce) {
  const struct {
    const char* what;
    bool controller;
    int button;  // the virtual device's
    int bit;     // in the pad's bits
  } cases[] = {
      {"XInput pad, B", true, SDL_CONTROLLER_BUTTON_B, 0x10 << 1},
      {"DirectInput pad, button 3", false, 3, 0x10 << 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    SDL_Joystick* stick = c.controller ? AttachController() : Attach(SDL_JOYSTICK_TYPE_FLIGHT_STICK, 2, 4, 0);
    ASSERT_EQ(InitializeLibrary(), 0);
    ASSERT_EQ(GetInputSystem().padCount, 1);
    ASSERT_EQ(IsXInputPad(1), c.controller ? 1 : 0);
    auto tap = [&] {
      SDL_JoystickSetVirtualButton(stick, c.button, 1);
      SDL_JoystickUpdate();
      SDL_JoystickSetVirtualButton(stick, c.button, 0);
      SDL_JoystickUpdate();
    };
    auto read = [&c] {
      SettlePads();
      return GetPadInputBits(1) & c.bit;
    };
    EXPECT_EQ(read(), 0);
    tap();
    EXPECT_EQ(read(), c.bit);
    EXPECT_EQ(read(), 0);
    SDL_JoystickSetVirtualButton(stick, c.button, 1);
    EXPECT_EQ(read(), c.bit);
    EXPECT_EQ(read(), c.bit) << "held";
    SDL_JoystickSetVirtualButton(stick, c.button, 0);
    EXPECT_EQ(read(), 0);
    SetRunWhileInactive(1);
    FocusDuringPump(false);
    tap();
    FocusDuringPump(true);
    EXPECT_EQ(read(), 0) << "tapped while the window was away";
    SetRunWhileInactive(0);
    TerminateLibrary();
    SDL_JoystickClose(sticks_.back());
    sticks_.pop_back();
    SDL_JoystickDetachVirtual(devices_.back());
    devices_.pop_back();
  }
}

// A pad number below pad 1 names no pad, whatever its bits: with the keyboard flag (bit 0x1000,
// which -1 and -2 carry too) it reads keyboard table 0 alone, never a pad record.
TEST_F(PadDevicesTest, NumbersBelowPadOneReadNoPad) {
  SDL_Joystick* stick = Attach(SDL_JOYSTICK_TYPE_FLIGHT_STICK, 2, 4, 0);
  ASSERT_EQ(InitializeLibrary(), 0);
  ASSERT_EQ(GetInputSystem().padCount, 1);
  SDL_JoystickSetVirtualAxis(stick, 0, 32767);
  SDL_JoystickSetVirtualButton(stick, 0, 1);
  SettlePads();
  ASSERT_EQ(GetPadInputBits(1), 0x4 | 0x10);  // right, button 0
  Win32Inject_Key(0xCB, true);                // left arrow: bit 0x2 of table 0
  PumpMessages();
  SettlePads();
  const struct {
    int number;
    int bits;
  } cases[] = {{-1, 0x2}, {-2, 0x2}, {-0x1001, 0}, {INT_MIN, 0}, {INT_MIN | 0x1000, 0}, {0x1000, 0x2}};
  for (const auto& c : cases) {
    EXPECT_EQ(GetPadInputBits(c.number), c.bits) << c.number;
    PAD_DINPUT_STATE state{};
    EXPECT_EQ(GetPadDirectInputState(c.number, &state), -1) << c.number;
    EXPECT_EQ(IsXInputPad(c.number), -1) << c.number;
  }
  Win32Inject_Key(0xCB, false);
  PumpMessages();
}

TEST_F(PadDevicesTest, DevicesAreTakenBackAfterFocusChangesAndLosses) {
  SDL_Joystick* stick = Attach(SDL_JOYSTICK_TYPE_FLIGHT_STICK, 2, 4, 0);
  ASSERT_EQ(InitializeLibrary(), 0);
  ASSERT_EQ(GetInputSystem().padCount, 1);
  const int instance = SDL_JoystickInstanceID(stick);
  DWORD level = 0;
  bool acquired = false;
  ASSERT_TRUE(DirectInputStandIn_DeviceState(instance, &level, &acquired));
  EXPECT_EQ(level, DISCL_FOREGROUND | DISCL_EXCLUSIVE);
  EXPECT_TRUE(acquired);

  // Away from the window the device is shared in the background; back, it is exclusive again.
  // (The activation handler makes the same call.)
  FocusDuringPump(false);
  ASSERT_EQ(IsWindowActive(), 0);
  EXPECT_EQ(Input_ReacquireDevices(), 0);
  ASSERT_TRUE(DirectInputStandIn_DeviceState(instance, &level, &acquired));
  EXPECT_EQ(level, DISCL_BACKGROUND | DISCL_NONEXCLUSIVE);
  EXPECT_TRUE(acquired);
  FocusDuringPump(true);
  ASSERT_EQ(IsWindowActive(), 1);
  EXPECT_EQ(Input_ReacquireDevices(), 0);
  ASSERT_TRUE(DirectInputStandIn_DeviceState(instance, &level, &acquired));
  EXPECT_EQ(level, DISCL_FOREGROUND | DISCL_EXCLUSIVE);
  EXPECT_TRUE(acquired);

  // Another program takes the device: the next read acquires it again and reads it.
  SDL_JoystickSetVirtualAxis(stick, 0, 32767);
  DirectInputStandIn_Unacquire(instance);
  EXPECT_EQ(ReadPad(1).X, 1000);
  ASSERT_TRUE(DirectInputStandIn_DeviceState(instance, &level, &acquired));
  EXPECT_TRUE(acquired);
}

// A second of a quiet tone as a WAVE image: mono, 16 bits, 44100 Hz.
std::vector<std::uint8_t> ToneWave() {
  const std::uint32_t frames = 44100;
  const std::uint32_t dataBytes = frames * 2;
  std::vector<std::uint8_t> image;
  image.reserve(44 + dataBytes);
  auto u32 = [&image](std::uint32_t v) {
    for (int i = 0; i < 4; ++i) image.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  };
  auto u16 = [&image](std::uint16_t v) {
    image.push_back(static_cast<std::uint8_t>(v));
    image.push_back(static_cast<std::uint8_t>(v >> 8));
  };
  auto tag = [&image](const char* text) {
    for (int i = 0; i < 4; ++i) image.push_back(static_cast<std::uint8_t>(text[i]));
  };
  tag("RIFF");
  u32(36 + dataBytes);
  tag("WAVE");
  tag("fmt ");
  u32(16);
  u16(1);
  u16(1);
  u32(44100);
  u32(44100 * 2);
  u16(2);
  u16(16);
  tag("data");
  u32(dataBytes);
  for (std::uint32_t i = 0; i < frames; ++i) u16(static_cast<std::uint16_t>((i / 50) % 2 == 0 ? 1000 : -1000));
  return image;
}

// The focus change as the window system gives it, with nothing but the pump in between: sounds
// pause on the loss and go on with the gain, and the devices follow the window's state.
TEST_F(PadDevicesTest, FocusLossPausesSoundsAndFocusGainTakesDevicesBack) {
  SDL_Joystick* stick = Attach(SDL_JOYSTICK_TYPE_FLIGHT_STICK, 2, 4, 0);
  ASSERT_EQ(InitializeLibrary(), 0);
  ASSERT_EQ(GetInputSystem().padCount, 1);
  const int instance = SDL_JoystickInstanceID(stick);
  const std::vector<std::uint8_t> image = ToneWave();
  const int sound = LoadSoundHandleFromMemImage(image.data(), static_cast<std::int64_t>(image.size()), 1, -1);
  ASSERT_NE(sound, -1);
  ASSERT_EQ(PlaySoundHandle(sound, DX_PLAYTYPE_LOOP, 1), 0);
  SOUND_HANDLE_DATA* record = Sound_GetRecord(sound);
  ASSERT_NE(record, nullptr);
  ASSERT_EQ(record->buffers[0].playing, 1);

  FocusDuringPump(false);
  EXPECT_EQ(IsWindowActive(), 0);
  EXPECT_EQ(record->buffers[0].playing, 0);
  DWORD level = 0;
  bool acquired = false;
  ASSERT_TRUE(DirectInputStandIn_DeviceState(instance, &level, &acquired));
  EXPECT_EQ(level, DISCL_BACKGROUND | DISCL_NONEXCLUSIVE);
  EXPECT_TRUE(acquired);

  // Another program takes the device while the window is away; the focus brings it back.
  DirectInputStandIn_Unacquire(instance);
  FocusDuringPump(true);
  EXPECT_EQ(IsWindowActive(), 1);
  EXPECT_EQ(record->buffers[0].playing, 1);
  ASSERT_TRUE(DirectInputStandIn_DeviceState(instance, &level, &acquired));
  EXPECT_EQ(level, DISCL_FOREGROUND | DISCL_EXCLUSIVE);
  EXPECT_TRUE(acquired);
  EXPECT_EQ(DeleteSoundHandle(sound), 0);
}

TEST_F(PadDevicesTest, ControllerStaysADirectInputPadWithoutXInput) {
  Win32Loader_SetModuleHidden("xinput1_4.dll", true);
  SDL_Joystick* stick = AttachController();
  ASSERT_EQ(InitializeLibrary(), 0);
  ASSERT_EQ(GetInputSystem().padCount, 1);
  EXPECT_EQ(IsXInputPad(1), 0);
  EXPECT_NE(GetInputSystem().pads[0].device, nullptr);
  const std::string log = Log();
  EXPECT_NE(log.find("失敗、XInputは使用しません"), std::string::npos);
  SDL_JoystickSetVirtualAxis(stick, SDL_CONTROLLER_AXIS_LEFTY, 32767);
  SDL_JoystickSetVirtualButton(stick, SDL_CONTROLLER_BUTTON_A, 1);
  PAD_DINPUT_STATE s = ReadPad(1);
  EXPECT_EQ(s.Y, 1000);
  EXPECT_EQ(s.buttons[0], 0x80);
}

TEST_F(PadDevicesTest, WithoutDirectInputTheJoystickFunctionsServe) {
  DirectInputStandIn_SetHidden(true);
  Attach(SDL_JOYSTICK_TYPE_FLIGHT_STICK, 2, 4, 0);
  ASSERT_EQ(InitializeLibrary(), 0);
  ASSERT_EQ(GetInputSystem().padCount, 1);
  EXPECT_EQ(GetInputSystem().pads[0].device, nullptr);
  EXPECT_EQ(GetInputSystem().directInput, -1);
  EXPECT_EQ(GetInputSystem().noDirectInput, 1);
  EXPECT_NE(Log().find("DirectInput を使用しません。"), std::string::npos);
  EXPECT_EQ(Input_ReacquireDevices(), 0);
}

// The dead zone a program sets for a pad number stays that pad number's for the run: plugging in
// another pad (a device change) and an input restart (a device rebuild) register the pads anew,
// and each registration gives pad 1 the program's dead zone again, from every source. A pad number
// the program never set keeps the default.
struct PadSource {
  const char* name;
  SDL_JoystickType type;
  int stickAxis;
  bool directInput;
};
class PadDeadZoneTest : public PadDevicesTest, public ::testing::WithParamInterface<PadSource> {};

TEST_P(PadDeadZoneTest, ADeadZoneSetLastsThroughEveryRegistration) {
  const PadSource& source = GetParam();
  constexpr Sint16 kQuarterPush = 7864;  // 24% of the travel: past 0.15, inside the default 0.35
  DirectInputStandIn_SetHidden(!source.directInput);
  SDL_Joystick* first = source.type == SDL_JOYSTICK_TYPE_GAMECONTROLLER ? AttachController() : Attach(source.type, 2, 4, 0);
  ASSERT_EQ(InitializeLibrary(), 0);
  ASSERT_EQ(GetInputSystem().padCount, 1);
  SDL_JoystickSetVirtualAxis(first, source.stickAxis, kQuarterPush);
  EXPECT_EQ(ReadPad(1).X, 0);  // the default dead zone
  EXPECT_EQ(SetPadDeadZone(1, 0.15), 0);
  const int pushed = ReadPad(1).X;
  EXPECT_GT(pushed, 0);

  // A second pad plugged in: the window hears of the device change and registers both.
  SDL_Joystick* second = Attach(SDL_JOYSTICK_TYPE_FLIGHT_STICK, 2, 4, 0);
  SDL_JoystickSetVirtualAxis(second, 0, kQuarterPush);
  PostDeviceChange();
  ASSERT_EQ(GetInputSystem().padCount, 2);
  EXPECT_EQ(ReadPad(1).X, pushed);
  EXPECT_EQ(ReadPad(2).X, 0);  // never set: the default

  // The input restart a hardware back end runs when it rebuilds its device.
  EXPECT_EQ(Input_Terminate(), 0);
  EXPECT_EQ(Input_Initialize(), 0);
  ASSERT_EQ(GetInputSystem().padCount, 2);
  EXPECT_EQ(ReadPad(1).X, pushed);
  EXPECT_EQ(ReadPad(2).X, 0);
}

INSTANTIATE_TEST_SUITE_P(Sources, PadDeadZoneTest,
                         ::testing::Values(PadSource{"XInput", SDL_JOYSTICK_TYPE_GAMECONTROLLER, SDL_CONTROLLER_AXIS_LEFTX, true},
                                           PadSource{"DirectInput", SDL_JOYSTICK_TYPE_FLIGHT_STICK, 0, true},
                                           PadSource{"JoystickFunctions", SDL_JOYSTICK_TYPE_FLIGHT_STICK, 0, false}),
                         [](const ::testing::TestParamInfo<PadSource>& info) { return std::string(info.param.name); });

// A dead zone set before any pad is there is the pad's that is plugged in later: the engine sets
// it on its first frame, whether or not the player's pad is connected yet.
TEST_F(PadDevicesTest, ADeadZoneSetBeforeThePadIsPluggedInIsItsDeadZone) {
  ASSERT_EQ(InitializeLibrary(), 0);
  ASSERT_EQ(GetInputSystem().padCount, 0);
  EXPECT_EQ(SetPadDeadZone(1, 0.15), 0);
  SDL_Joystick* stick = Attach(SDL_JOYSTICK_TYPE_FLIGHT_STICK, 2, 4, 0);
  SDL_JoystickSetVirtualAxis(stick, 0, 7864);  // 24% of the travel
  PostDeviceChange();
  ASSERT_EQ(GetInputSystem().padCount, 1);
  EXPECT_GT(ReadPad(1).X, 0);
}

}  // namespace
