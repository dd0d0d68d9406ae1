// The real output path: the WASAPI stand-in on an SDL device with SDL's "disk" driver, which
// writes every frame it takes into a file. The file's first sounding frame starts the sound,
// sample for sample (where it starts depends on thread timing).
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "sound_fixture.h"

namespace ZeRad {
namespace {

TEST(DiskOutput, RendersTheSoundIntoTheDriversFile) {
  const std::string file = (std::filesystem::temp_directory_path() / ("plavo-disk-" + std::to_string(getpid()) + ".raw")).string();
  const char* previous = std::getenv("SDL_AUDIODRIVER");
  const std::string saved = previous != nullptr ? previous : "";
  setenv("SDL_AUDIODRIVER", "disk", 1);
  setenv("SDL_DISKAUDIOFILE", file.c_str(), 1);
  setenv("SDL_DISKAUDIODELAY", "1", 1);
  ASSERT_EQ(SoundConvert_Initialize(), 0);
  ASSERT_EQ(Sound_Initialize(), 0);
  std::vector<std::int16_t> samples(4000);
  for (int i = 0; i < 4000; ++i) samples[static_cast<size_t>(i)] = static_cast<std::int16_t>(1 + (i * 13) % 20000);
  WaveSpec w;
  w.data = Samples16(samples);
  const std::vector<std::uint8_t> image = BuildWave(w);
  const int h = LoadSoundHandleFromMemImage(image.data(), static_cast<std::int64_t>(image.size()), 1, -1);
  ASSERT_NE(h, -1);
  ASSERT_EQ(PlaySoundHandle(h, DX_PLAYTYPE_BACK, 1), 0);
  for (int wait = 0; wait < 200 && IsSoundHandlePlaying(h) == 1; ++wait) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  Sound_Terminate();
  SoundConvert_Terminate();
  if (saved.empty()) unsetenv("SDL_AUDIODRIVER");
  else setenv("SDL_AUDIODRIVER", saved.c_str(), 1);
  unsetenv("SDL_DISKAUDIOFILE");
  unsetenv("SDL_DISKAUDIODELAY");

  std::ifstream in(file, std::ios::binary);
  const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::filesystem::remove(file);
  std::vector<float> frames(bytes.size() / 4);
  std::memcpy(frames.data(), bytes.data(), frames.size() * 4);
  const int first = FirstSound(frames);
  ASSERT_GE(first, 0) << "the driver's file holds no sound (" << bytes.size() << " bytes)";
  ASSERT_GE(frames.size(), static_cast<size_t>(first + 4000) * 2);
  for (int i = 0; i < 4000; ++i) {
    ASSERT_EQ(frames[static_cast<size_t>(first + i) * 2], samples[static_cast<size_t>(i)] / 32768.0f) << i;
    ASSERT_EQ(frames[static_cast<size_t>(first + i) * 2 + 1], samples[static_cast<size_t>(i)] / 32768.0f) << i;
  }
}

}  // namespace
}  // namespace ZeRad
