// Opening the device without a test driver: SDL looks for a real one (on a machine without a
// sound card it finds none and the null device takes over), and that look-up writes nothing to
// standard error, where a player's user would read each of the sound library's notes as an error.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/audio/audio_device.h"

namespace ZeRad {
namespace {

// Standard error of the calls made in between, read back from a file.
class CapturedStandardError {
 public:
  CapturedStandardError() {
    std::fflush(stderr);
    saved_ = dup(2);
    file_ = std::tmpfile();
    dup2(fileno(file_), 2);
  }
  std::string Stop() {
    std::fflush(stderr);
    dup2(saved_, 2);
    close(saved_);
    std::rewind(file_);
    std::string text;
    char block[4096];
    for (size_t n; (n = std::fread(block, 1, sizeof block, file_)) > 0;) text.append(block, n);
    std::fclose(file_);
    return text;
  }

 private:
  int saved_ = -1;
  std::FILE* file_ = nullptr;
};

TEST(AudioDeviceProbe, LookingForADeviceWritesNothingToStandardError) {
  AudioDevice_SetPullMode(0, nullptr);
  const char* driver = std::getenv("SDL_AUDIODRIVER");
  const std::string kept = driver != nullptr ? driver : "";
  unsetenv("SDL_AUDIODRIVER");
  CapturedStandardError captured;
  const int opened = AudioDevice_Open(nullptr, nullptr);
  if (opened == 0) AudioDevice_Close();
  const std::string text = captured.Stop();
  if (driver != nullptr) setenv("SDL_AUDIODRIVER", kept.c_str(), 1);
  EXPECT_EQ(opened, 0);  // a real device or the null device
  EXPECT_EQ(text, "");
}

}  // namespace
}  // namespace ZeRad
