// The platform's ASIO driver over the pull device: it reports the device's rate and refuses
// others, refuses buffers it cannot make, and once started asks for each buffer half just before
// it plays it, the halves in turn, silent before the start and after the stop.
#include <gtest/gtest.h>

#include <vector>

#include "platform/audio/asio.h"
#include "platform/audio/audio_device.h"

namespace ZeRad {
namespace {

// What the host side does in a buffer switch: writes, into half `index` of both channels, a
// value that tells which switch wrote it (left positive, right negative).
struct AsioDriverHost {
  ASIOBufferInfo buffers[2] = {{0, 0, {nullptr, nullptr}}, {0, 1, {nullptr, nullptr}}};
  std::int32_t frames = 0;
  std::vector<std::int32_t> switches;
  IASIO* driver = nullptr;
};
AsioDriverHost* g_asioDriverHost = nullptr;

void AsioDriverHostSwitch(std::int32_t index, ASIOBool directProcess) {
  AsioDriverHost& h = *g_asioDriverHost;
  EXPECT_EQ(directProcess, 1);
  h.switches.push_back(index);
  const float mark = static_cast<float>(h.switches.size()) / 16.0f;
  auto* left = static_cast<float*>(h.buffers[0].buffers[index]);
  auto* right = static_cast<float*>(h.buffers[1].buffers[index]);
  for (std::int32_t i = 0; i < h.frames; ++i) {
    left[i] = mark + static_cast<float>(i) / 65536.0f;
    right[i] = -mark;
  }
  h.driver->outputReady();
}
void AsioDriverHostRateChanged(ASIOSampleRate) {}
std::int32_t AsioDriverHostMessage(std::int32_t, std::int32_t, void*, double*) { return 0; }
const ASIOCallbacks kAsioDriverHostCallbacks = {&AsioDriverHostSwitch, &AsioDriverHostRateChanged, &AsioDriverHostMessage, nullptr};

class AsioDriverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const AUDIO_DEVICE_FORMAT format = {48000, 2, 32, 32, 1};
    AudioDevice_SetPullMode(1, &format);
    g_asioDriverHost = &host_;
    void* made = nullptr;
    ASSERT_EQ(Audio_CoCreateInstance(CLSID_AsioStandInDriver, nullptr, CLSCTX_INPROC_SERVER, CLSID_AsioStandInDriver, &made), S_OK);
    host_.driver = static_cast<IASIO*>(made);
  }
  void TearDown() override {
    if (host_.driver != nullptr) {
      EXPECT_EQ(host_.driver->Release(), 0u);
    }
    EXPECT_EQ(AudioDevice_IsOpen(), 0);
    AudioDevice_SetPullMode(0, nullptr);
    g_asioDriverHost = nullptr;
  }
  std::vector<float> Pull(int frames) {
    std::vector<float> out(static_cast<size_t>(frames) * 2, 9.0f);
    EXPECT_EQ(AudioDevice_Pull(reinterpret_cast<std::uint8_t*>(out.data()), frames), 0);
    return out;
  }
  AsioDriverHost host_;
};

TEST_F(AsioDriverTest, ReportsTheDeviceRateAndRefusesWhatItCannotDo) {
  ASIOSampleRate rate = 0.0;
  EXPECT_NE(host_.driver->getSampleRate(&rate), ASE_OK);  // no device before init
  ASSERT_EQ(host_.driver->init(nullptr), 1);
  ASSERT_EQ(host_.driver->getSampleRate(&rate), ASE_OK);
  EXPECT_EQ(rate, 48000.0);
  EXPECT_EQ(host_.driver->setSampleRate(48000.0), ASE_OK);
  EXPECT_EQ(host_.driver->setSampleRate(44100.0), ASE_NoClock);
  ASIOChannelInfo channel{};
  channel.channel = 1;
  ASSERT_EQ(host_.driver->getChannelInfo(&channel), ASE_OK);
  EXPECT_EQ(channel.type, kAsioStandInSampleType);
  channel.isInput = 1;
  EXPECT_EQ(host_.driver->getChannelInfo(&channel), ASE_InvalidParameter);
  std::int32_t minimum = 0, maximum = 0, preferred = 0, granularity = 0;
  ASSERT_EQ(host_.driver->getBufferSize(&minimum, &maximum, &preferred, &granularity), ASE_OK);
  EXPECT_LE(minimum, preferred);
  EXPECT_LE(preferred, maximum);

  ASIOBufferInfo input[2] = {{1, 0, {nullptr, nullptr}}, {0, 1, {nullptr, nullptr}}};
  EXPECT_EQ(host_.driver->createBuffers(input, 2, preferred, &kAsioDriverHostCallbacks), ASE_InvalidParameter);
  EXPECT_EQ(host_.driver->createBuffers(host_.buffers, 2, maximum + 1, &kAsioDriverHostCallbacks), ASE_InvalidParameter);
  EXPECT_EQ(host_.driver->start(), ASE_InvalidMode);  // no buffers yet
  // A second driver cannot have the device this one holds.
  void* other = nullptr;
  ASSERT_EQ(Audio_CoCreateInstance(CLSID_AsioStandInDriver, nullptr, CLSCTX_INPROC_SERVER, CLSID_AsioStandInDriver, &other), S_OK);
  EXPECT_EQ(static_cast<IASIO*>(other)->init(nullptr), 0);
  EXPECT_EQ(static_cast<IASIO*>(other)->Release(), 0u);
  EXPECT_EQ(AudioDevice_IsOpen(), 1);
}

TEST_F(AsioDriverTest, PlaysEachHalfAskedForJustBeforeItInTurn) {
  ASSERT_EQ(host_.driver->init(nullptr), 1);
  host_.frames = 100;
  ASSERT_EQ(host_.driver->createBuffers(host_.buffers, 2, host_.frames, &kAsioDriverHostCallbacks), ASE_OK);
  for (const ASIOBufferInfo& b : host_.buffers) {
    ASSERT_NE(b.buffers[0], nullptr);
    ASSERT_NE(b.buffers[1], nullptr);
  }
  const std::vector<float> before = Pull(50);
  for (float v : before) ASSERT_EQ(v, 0.0f);
  EXPECT_TRUE(host_.switches.empty());

  ASSERT_EQ(host_.driver->start(), ASE_OK);
  // 250 frames: half 0 (switch 1), half 1 (switch 2), then half 0 again (switch 3) to its middle.
  const std::vector<float> played = Pull(250);
  ASSERT_EQ(host_.switches, (std::vector<std::int32_t>{0, 1, 0}));
  for (int i = 0; i < 250; ++i) {
    const float mark = static_cast<float>(i / 100 + 1) / 16.0f;
    ASSERT_EQ(played[2 * static_cast<size_t>(i)], mark + static_cast<float>(i % 100) / 65536.0f) << i;
    ASSERT_EQ(played[2 * static_cast<size_t>(i) + 1], -mark) << i;
  }
  // The rest of that half plays before the next switch.
  const std::vector<float> rest = Pull(50);
  EXPECT_EQ(host_.switches.size(), 3u);
  EXPECT_EQ(rest[0], 3.0f / 16.0f + 50.0f / 65536.0f);

  ASSERT_EQ(host_.driver->stop(), ASE_OK);
  const std::vector<float> after = Pull(50);
  for (float v : after) ASSERT_EQ(v, 0.0f);
  EXPECT_EQ(host_.switches.size(), 3u);
  EXPECT_EQ(host_.driver->disposeBuffers(), ASE_OK);
  EXPECT_EQ(host_.driver->disposeBuffers(), ASE_InvalidMode);
}

}  // namespace
}  // namespace ZeRad
