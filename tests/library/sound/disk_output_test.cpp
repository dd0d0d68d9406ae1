// The real output path: the WASAPI stand-in, and the ASIO route's driver, on an SDL device with
// SDL's "disk" driver, which writes every frame it takes into a file at the device's own pace;
// the sound is in that file sample for sample (where it starts depends on thread timing).
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "library/core/winapi_table.h"
#include "sound_fixture.h"

namespace ZeRad {
namespace {

// Plays a sound through the route `asio` chooses (0: WASAPI, 1: ASIO) into the disk driver's file.
void RenderThroughTheDisk(int asio) {
  const std::string file = (std::filesystem::temp_directory_path() / ("plavo-disk-" + std::to_string(getpid()) + ".raw")).string();
  const char* previous = std::getenv("SDL_AUDIODRIVER");
  const std::string saved = previous != nullptr ? previous : "";
  setenv("SDL_AUDIODRIVER", "disk", 1);
  setenv("SDL_DISKAUDIOFILE", file.c_str(), 1);
  ASSERT_EQ(SoundConvert_Initialize(), 0);
  g_soundOutput.asioRequest = asio;
  ASSERT_EQ(Sound_Initialize(), 0);
  ASSERT_EQ(Sound_ASIO_InUse(), asio);
  std::vector<std::int16_t> samples(4000);
  for (int i = 0; i < 4000; ++i) samples[static_cast<size_t>(i)] = static_cast<std::int16_t>(1 + (i * 13) % 20000);
  WaveLayout w;
  w.data = Samples16(samples);
  const std::vector<std::uint8_t> image = BuildWave(w);
  const int h = LoadSoundHandleFromMemImage(image.data(), static_cast<std::int64_t>(image.size()), 1, -1);
  ASSERT_NE(h, -1);
  ASSERT_EQ(PlaySoundHandle(h, DX_PLAYTYPE_BACK, 1), 0);
  for (int wait = 0; wait < 200 && IsSoundHandlePlaying(h) == 1; ++wait) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  Sound_Terminate();
  SoundConvert_Terminate();
  g_soundOutput.asioRequest = 0;
  if (saved.empty()) unsetenv("SDL_AUDIODRIVER");
  else setenv("SDL_AUDIODRIVER", saved.c_str(), 1);
  unsetenv("SDL_DISKAUDIOFILE");

  std::ifstream in(file, std::ios::binary);
  const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::filesystem::remove(file);
  std::vector<float> frames(bytes.size() / 4);
  std::memcpy(frames.data(), bytes.data(), frames.size() * 4);
  // A device that runs dry between two passes of the play thread plays silence but loses no
  // data, so the sounding frames, in order, are the sound's samples exactly.
  std::vector<std::pair<float, float>> sounding;
  for (size_t i = 0; i + 1 < frames.size(); i += 2) {
    if (frames[i] != 0.0f || frames[i + 1] != 0.0f) sounding.emplace_back(frames[i], frames[i + 1]);
  }
  ASSERT_EQ(sounding.size(), 4000u) << "the driver's file holds " << bytes.size() << " bytes";
  for (int i = 0; i < 4000; ++i) {
    ASSERT_EQ(sounding[static_cast<size_t>(i)].first, samples[static_cast<size_t>(i)] / 32768.0f) << i;
    ASSERT_EQ(sounding[static_cast<size_t>(i)].second, samples[static_cast<size_t>(i)] / 32768.0f) << i;
  }
}

TEST(DiskOutput, RendersTheSoundIntoTheDriversFile) {
  WinApi_EnsureLoaded();
  for (const int asio : {0, 1}) {
    SCOPED_TRACE(asio ? "ASIO" : "WASAPI");
    RenderThroughTheDisk(asio);
  }
}

}  // namespace
}  // namespace ZeRad
