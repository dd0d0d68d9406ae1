// The input not read yet kept through the Direct3D 9 back end's device restore, which starts
// input again (this process's private Xvfb, Mesa's llvmpipe): the pad dead zone the program set,
// a click and a key pressed and let go before the restore.
#include <SDL.h>
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "fixtures/hardware_library.h"
#include "library/core/input.h"
#include "library/graphics/graph_reload.h"
#include "library/window/window.h"
#include "platform/win32/user32.h"
#include "platform/win32/user32_inject.h"

namespace {

using namespace ZeRad;

class D3D9RestoreInputTest : public plavo_test::HardwareLibraryTest {
 protected:
  D3D9RestoreInputTest() : HardwareLibraryTest("d3d9-restore-input", 64, 32) {}
  std::string Graphics() const override { return "d3d9"; }
};

// The restore registers the pads anew and clears the input record: the dead zone the program
// set for pad 1, the click and the key tap made before it are still there after it.
TEST_F(D3D9RestoreInputTest, DeviceRestoreKeepsThePadDeadZoneAndTheInputNotReadYet) {
  ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER), 0);
  SDL_VirtualJoystickDesc desc{};
  desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
  desc.type = SDL_JOYSTICK_TYPE_FLIGHT_STICK;
  desc.naxes = 2;
  desc.nbuttons = 4;
  const int device = SDL_JoystickAttachVirtualEx(&desc);
  ASSERT_GE(device, 0) << SDL_GetError();
  SDL_Joystick* stick = SDL_JoystickOpen(device);
  ASSERT_TRUE(PostMessageW(GetWindowHandle(), WM_DEVICECHANGE, DBT_DEVNODES_CHANGED, 0));
  PumpMessages();
  ASSERT_EQ(GetInputSystem().padCount, 1);
  SDL_JoystickSetVirtualAxis(stick, 0, 7864);  // 24% of the travel: inside the default 0.35
  EXPECT_EQ(SetPadDeadZone(1, 0.15), 0);
  auto stickX = [] {
    std::this_thread::sleep_for(std::chrono::milliseconds(3));
    PAD_DINPUT_STATE state{};
    EXPECT_EQ(GetPadDirectInputState(1, &state), 0);
    return state.X;
  };
  const int pushed = stickX();
  EXPECT_GT(pushed, 0);
  std::uint8_t keys[256];
  GetAllKeyStates(keys);
  GetMouseButtons();
  Win32Inject_MouseMove(10, 10);
  Win32Inject_MouseButton(1, true);
  Win32Inject_MouseButton(1, false);
  Win32Inject_Key(0x2C, true);  // Z
  Win32Inject_Key(0x2C, false);
  PumpMessages();

  ASSERT_GT(GetInputSystem().pressCount, 0);
  ASSERT_EQ(Graphics_Screen_RestoreSystem(), 0);
  EXPECT_EQ(GetInputSystem().pressCount, 0) << "input started again: the click log is new";
  EXPECT_EQ(stickX(), pushed);
  EXPECT_EQ(GetMouseButtons() & 0x1, 0x1);
  std::this_thread::sleep_for(std::chrono::milliseconds(3));
  GetAllKeyStates(keys);
  EXPECT_EQ(keys[0x2C], 1);
  SDL_JoystickClose(stick);
  SDL_JoystickDetachVirtual(device);
  SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
}

}  // namespace
