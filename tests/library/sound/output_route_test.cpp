// The output routes other than WASAPI: the waveOut route against a recording stand-in in the
// run-time table's slots (open, two prepared blocks written, the done callback refilling a
// block with the mixer's samples, and the shut-down), and the routes this platform lacks
// (ASIO, XAudio2, waveOut without its functions) failing over to the next one.
#include "library/core/winapi_table.h"
#include "platform/audio/wave_out.h"
#include "platform/win32/module_loader.h"
#include "fixtures/library_log.h"
#include "library/core/log.h"
#include "sound_fixture.h"

namespace ZeRad {
namespace {

struct WaveOutRecord {
  int opens = 0;
  WAVEFORMATEX format{};
  WaveOutProc callback = nullptr;
  std::vector<WAVEHDR*> prepared;
  std::vector<WAVEHDR*> written;
  int resets = 0;
  int unprepared = 0;
  int closes = 0;
  // What the mixer had for the limiter's release length and the start-delay step when each
  // block it filled was written.
  std::vector<int> releaseAtWrite;
  std::vector<int> delayStepAtWrite;
};
WaveOutRecord g_record;

MMRESULT RecOpen(HWAVEOUT* device, UINT id, const WAVEFORMATEX* format, DWORD_PTR callback, DWORD_PTR, DWORD flags) {
  ++g_record.opens;
  EXPECT_EQ(id, WAVE_MAPPER);
  EXPECT_EQ(flags, CALLBACK_FUNCTION);
  g_record.format = *format;
  g_record.callback = reinterpret_cast<WaveOutProc>(callback);
  *device = reinterpret_cast<HWAVEOUT>(0x1234);
  return 0;
}
MMRESULT RecPrepare(HWAVEOUT, WAVEHDR* header, UINT) {
  g_record.prepared.push_back(header);
  return 0;
}
MMRESULT RecUnprepare(HWAVEOUT, WAVEHDR*, UINT) {
  ++g_record.unprepared;
  return 0;
}
MMRESULT RecWrite(HWAVEOUT, WAVEHDR* header, UINT) {
  g_record.written.push_back(header);
  g_record.releaseAtWrite.push_back(g_sound.halfOutputRate);
  g_record.delayStepAtWrite.push_back(g_sound.startDelayStep);
  return 0;
}
MMRESULT RecReset(HWAVEOUT) {
  ++g_record.resets;
  return 0;
}
MMRESULT RecClose(HWAVEOUT) {
  ++g_record.closes;
  return 0;
}

class RouteTest : public SoundSystemTest {
 protected:
  static void SetSlots(WaveOutOpenFn open, WaveOutHeaderFn prepare, WaveOutHeaderFn unprepare, WaveOutHeaderFn write,
                       WaveOutDeviceFn reset, WaveOutDeviceFn close) {
    WinApiTable.waveOutOpen = reinterpret_cast<FARPROC>(open);
    WinApiTable.waveOutPrepareHeader = reinterpret_cast<FARPROC>(prepare);
    WinApiTable.waveOutUnprepareHeader = reinterpret_cast<FARPROC>(unprepare);
    WinApiTable.waveOutWrite = reinterpret_cast<FARPROC>(write);
    WinApiTable.waveOutReset = reinterpret_cast<FARPROC>(reset);
    WinApiTable.waveOutClose = reinterpret_cast<FARPROC>(close);
  }
  void SetUp() override { WinApi_EnsureLoaded(); }
  void TearDown() override {
    Stop();
    SetSlots(&waveOutOpen, &waveOutPrepareHeader, &waveOutUnprepareHeader, &waveOutWrite, &waveOutReset, &waveOutClose);
    g_soundOutput.waveOutRequest = 0;
    g_soundOutput.waveOutUserParam = 0;
    g_soundOutput.asioRequest = 0;
    g_soundOutput.xaudio2Request = 0;
  }
};

TEST_F(RouteTest, WaveOutFeedsTwoBlocksAndRefillsTheOneThatCameBack) {
  g_record = WaveOutRecord{};
  SetSlots(&RecOpen, &RecPrepare, &RecUnprepare, &RecWrite, &RecReset, &RecClose);
  g_soundOutput.waveOutRequest = 1;
  Start(nullptr);
  EXPECT_EQ(g_sound.selfMixing, 1);
  EXPECT_EQ(g_soundOutput.audioClient, nullptr);
  EXPECT_EQ(g_record.opens, 1);
  EXPECT_EQ(g_record.format.nSamplesPerSec, 44100u);
  EXPECT_EQ(g_record.format.nBlockAlign, 4);
  ASSERT_EQ(g_record.prepared.size(), 2u);
  EXPECT_EQ(g_record.prepared[0]->dwBufferLength, 1470u * 4);
  ASSERT_EQ(g_record.written.size(), 2u);
  WaveLayout w;
  w.channels = 2;
  w.data = Samples16(Ramp(3000, 2));
  const std::vector<std::uint8_t> image = BuildWave(w);
  const int h = LoadSoundHandleFromMemImage(image.data(), static_cast<std::int64_t>(image.size()), 1, -1);
  PlaySoundHandle(h, DX_PLAYTYPE_BACK, 1);
  WAVEHDR* first = g_record.prepared[0];
  g_record.callback(nullptr, WOM_DONE, 0, reinterpret_cast<DWORD_PTR>(first), 0);
  ASSERT_EQ(g_record.written.size(), 3u);
  EXPECT_EQ(g_record.written[2], first);
  const std::vector<std::int16_t> ramp = Ramp(3000, 2);
  EXPECT_EQ(std::memcmp(first->lpData, ramp.data(), 1470 * 4), 0);
  // Other messages are ignored.
  g_record.callback(nullptr, WOM_DONE + 1, 0, reinterpret_cast<DWORD_PTR>(first), 0);
  EXPECT_EQ(g_record.written.size(), 3u);
  Stop();
  EXPECT_EQ(g_record.resets, 1);
  EXPECT_EQ(g_record.unprepared, 2);
  EXPECT_EQ(g_record.closes, 1);
}

// The output feeds the device from its first block on (the blocks written at start-up are
// mixed already), so the rate's limiter release and start-delay step are settled before it.
TEST_F(RouteTest, TheMixerHasTheRateSettingsBeforeTheFirstBlockIsMixed) {
  g_record = WaveOutRecord{};
  SetSlots(&RecOpen, &RecPrepare, &RecUnprepare, &RecWrite, &RecReset, &RecClose);
  g_soundOutput.waveOutRequest = 1;
  g_soundOutput.waveOutUserParam = 1;
  g_soundOutput.waveOutRate = 32000;
  g_soundOutput.waveOutBlock = 800;
  g_sound.halfOutputRate = 0;
  g_sound.startDelayStep = 0;
  Start(nullptr);
  EXPECT_EQ(g_sound.outputRate, 32000);
  EXPECT_EQ(g_record.releaseAtWrite, (std::vector<int>{16000, 16000}));
  EXPECT_EQ(g_record.delayStepAtWrite, (std::vector<int>{66, 66}));
}

TEST_F(RouteTest, WaveOutPlaysTheMixThroughTheDevice) {
  ASSERT_NE(WinApiTable.waveOutOpen, nullptr);
  g_soundOutput.waveOutRequest = 1;
  Start(nullptr);
  ASSERT_EQ(g_soundOutput.waveOutRequest, 1);
  EXPECT_EQ(g_soundOutput.audioClient, nullptr);
  EXPECT_EQ(g_soundOutput.directSound, nullptr);
  WaveLayout w;
  w.channels = 2;
  w.data = Samples16(Ramp(3000, 2));
  const std::vector<std::uint8_t> image = BuildWave(w);
  const int h = LoadSoundHandleFromMemImage(image.data(), static_cast<std::int64_t>(image.size()), 1, -1);
  PlaySoundHandle(h, DX_PLAYTYPE_BACK, 1);
  // The two blocks written at start-up held silence; the first one to come back took the sound.
  const std::vector<float> out = Pull(2 * 1470 + 3000 + 100);
  EXPECT_EQ(FirstSound(out), 2 * 1470);
  const std::vector<std::int16_t> ramp = Ramp(3000, 2);
  for (int i = 0; i < 3000 * 2; ++i) ASSERT_EQ(out[2 * 1470 * 2 + i], ramp[i] / 32768.0f) << i;
  for (int i = (2 * 1470 + 3000) * 2; i < static_cast<int>(out.size()); ++i) ASSERT_EQ(out[i], 0.0f) << i;
  Stop();
  EXPECT_FALSE(AudioDevice_IsOpen());
}

TEST_F(RouteTest, MissingRoutesFallThrough) {
  // waveOut without its functions, then ASIO without the registry's: both fail and WASAPI
  // takes over.
  SetSlots(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
  const FARPROC registryOpen = WinApiTable.RegOpenKeyW;
  WinApiTable.RegOpenKeyW = nullptr;
  g_soundOutput.waveOutRequest = 1;
  g_soundOutput.asioRequest = 1;
  Start(nullptr);
  WinApiTable.RegOpenKeyW = registryOpen;
  EXPECT_EQ(g_soundOutput.waveOutRequest, 0);
  EXPECT_EQ(g_soundOutput.asioRequest, 0);
  EXPECT_NE(g_soundOutput.audioClient, nullptr);
  EXPECT_EQ(g_sound.selfMixing, 1);
  Stop();
  // Without WASAPI and without XAudio2's module, an XAudio2 request fails too and DirectSound
  // plays.
  AudioStandIn_SetEnumeratorFails(1);
  Win32Loader_SetModuleHidden("XAudio2_8.dll", true);
  g_soundOutput.xaudio2Request = 1;
  Start(nullptr);
  EXPECT_EQ(g_soundOutput.xaudio2Request, 0);
  EXPECT_NE(g_soundOutput.directSound, nullptr);
  EXPECT_EQ(g_sound.selfMixing, 0);
  Win32Loader_SetModuleHidden("XAudio2_8.dll", false);
}

// The DirectSound route's start lists the device's capabilities, each format one line: none
// leaves an empty line in the log after it.
TEST_F(RouteTest, DirectSoundCapabilitiesLeaveNoEmptyLines) {
  Stop();
  Log_SetOutputEnabled(1);
  AudioStandIn_SetEnumeratorFails(1);
  Start(nullptr);
  ASSERT_NE(g_soundOutput.directSound, nullptr);
  const std::string log = plavo_test::ReadLibraryLog();
  Log_SetOutputEnabled(0);
  const size_t from = log.rfind("最大サンプリングレート");
  ASSERT_NE(from, std::string::npos) << log;
  const size_t last = log.find("Secondary  MONO", from);
  ASSERT_NE(last, std::string::npos) << log;
  const size_t end = log.find('\n', last);
  ASSERT_NE(end, std::string::npos);
  const std::string block = log.substr(from, end + 1 - from) + log.substr(end + 1, 2);
  EXPECT_EQ(block.find("\n\r\n"), std::string::npos) << block;
  EXPECT_EQ(block.find("\n\n"), std::string::npos) << block;
}

TEST_F(RouteTest, MusicModeOutsideTheRangeBringsNothingUpButTakesTheFinalStep) {
  for (const int mode : {3, -1}) {
    SCOPED_TRACE(mode);
    X3DAUDIO_LISTENER& listener = Sound_XAudio2_Listener();
    listener.OrientFront = {1.0f, 0.0f, 0.0f};
    listener.Position = {5.0f, 5.0f, 5.0f};
    listener.pCone = nullptr;
    g_soundOutput.musicMode = mode;
    ASSERT_EQ(Sound_Output_Initialize(), 0);
    EXPECT_EQ(Sound_Output_IsAvailable(), 0);
    // The listener and its cone take their start-up values, as after every route.
    EXPECT_EQ(listener.OrientFront.z, 1.0f);
    EXPECT_EQ(listener.OrientFront.x, 0.0f);
    EXPECT_EQ(listener.OrientTop.y, 1.0f);
    EXPECT_EQ(listener.Position.x, 0.0f);
    ASSERT_NE(listener.pCone, nullptr);
    EXPECT_FLOAT_EQ(listener.pCone->InnerAngle, 2.6179941f);
    EXPECT_FLOAT_EQ(listener.pCone->OuterAngle, 5.7595868f);
    EXPECT_FLOAT_EQ(listener.pCone->OuterVolume, 0.75f);
    EXPECT_FLOAT_EQ(listener.pCone->InnerReverb, 0.708f);
  }
  g_soundOutput.musicMode = 0;
}

}  // namespace
}  // namespace ZeRad
