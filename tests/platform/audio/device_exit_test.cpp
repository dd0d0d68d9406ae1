// An exit while the device is open and its null output runs (SDL opens no device: a server, a
// machine without a sound card) ends with the exit's status, from whichever thread it comes: the
// output's thread, still running when the exit destroyed it, ended the process by abort.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "platform/audio/audio_device.h"

namespace ZeRad {
namespace {

void ExitFromTheRender(void*, std::uint8_t*, int) { std::exit(4); }

[[noreturn]] void OpenTheNullOutputAndExit(AudioRenderFn render) {
  AudioDevice_SetPullMode(0, nullptr);
  setenv("SDL_AUDIODRIVER", "plavo-no-such-driver", 1);
  if (AudioDevice_Open(render, nullptr) != 0 || std::strcmp(AudioDevice_GetName(), "Null Output") != 0) std::_Exit(2);
  if (render == nullptr) std::exit(3);
  // The render exits on the output's thread within a callback period.
  for (;;) std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

TEST(AudioDeviceExit, AnExitWithTheNullOutputRunningEndsWithItsStatus) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(OpenTheNullOutputAndExit(nullptr), ::testing::ExitedWithCode(3), "") << "from the main thread";
  EXPECT_EXIT(OpenTheNullOutputAndExit(&ExitFromTheRender), ::testing::ExitedWithCode(4), "") << "from the output's thread";
}

}  // namespace
}  // namespace ZeRad
