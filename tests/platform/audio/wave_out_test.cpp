// The wave-output functions over the pull device: blocks play in order at the device rate and
// come back through the callback once played; the calls refuse what the device cannot do.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "platform/audio/audio_device.h"
#include "platform/audio/wave_out.h"

namespace ZeRad {
namespace {

// These tests drive the wave-output calls by hand. The fixture puts the audio device in pull mode,
// so a test takes played frames with Pull and can then check which blocks finished. Each open that
// names a callback passes Record and the address of a Messages, through which the notifications
// reach the test body. A block goes through prepare, write, play or reset, and the return codes
// are checked at steps taken out of that order.
struct Messages {
  std::vector<UINT> kinds;
  std::vector<WAVEHDR*> done;
};

void Record(HWAVEOUT, UINT message, DWORD_PTR instance, DWORD_PTR param1, DWORD_PTR) {
  auto* m = reinterpret_cast<Messages*>(instance);
  m->kinds.push_back(message);
  if (message == WOM_DONE) m->done.push_back(reinterpret_cast<WAVEHDR*>(param1));
}

class WaveOutTest : public ::testing::Test {
 protected:
  void SetUp() override { AudioDevice_SetPullMode(1, nullptr); }
  void TearDown() override {
    // A test that ran to its end has closed the device already; this catches one that an ASSERT
    // ended early, so the next test starts with it free.
    if (AudioDevice_IsOpen()) AudioDevice_Close();
    AudioDevice_SetPullMode(0, nullptr);
  }
  std::vector<float> Pull(int frames) {
    // Two floats per frame, prefilled with 9.0, which no expected sample equals, so a slot the
    // device leaves unwritten fails the comparison.
    std::vector<float> out(static_cast<size_t>(frames) * 2, 9.0f);
    EXPECT_EQ(AudioDevice_Pull(reinterpret_cast<std::uint8_t*>(out.data()), frames), 0);
    return out;
  }
};

TEST_F(WaveOutTest, BlocksPlayInOrderAndComeBackDone) {
  Messages m;
  const WAVEFORMATEX f = {WAVE_FORMAT_PCM, 2, 44100, 44100 * 4, 4, 16, 0};
  HWAVEOUT device = nullptr;
  ASSERT_EQ(waveOutOpen(&device, WAVE_MAPPER, &f, reinterpret_cast<DWORD_PTR>(&Record), reinterpret_cast<DWORD_PTR>(&m),
                        CALLBACK_FUNCTION),
            MMSYSERR_NOERROR);
  ASSERT_EQ(m.kinds, std::vector<UINT>{WOM_OPEN});
  // Two blocks of a 441 Hz tone, 100 frames each.
  std::vector<std::int16_t> tone(400);
  for (int i = 0; i < 200; ++i) {
    // 441 Hz at 44100 frames a second repeats every 100 frames, so each block holds one full
    // cycle. The right channel is negated below to expose swapped channels.
    const auto s = static_cast<std::int16_t>(std::lrint(16000.0 * std::sin(2.0 * 3.14159265358979 * 441.0 * i / 44100.0)));
    tone[2 * i] = s;
    tone[2 * i + 1] = static_cast<std::int16_t>(-s);
  }
  WAVEHDR headers[2] = {};
  for (int i = 0; i < 2; ++i) {
    // 200 values are 100 stereo frames, or 400 bytes.
    headers[i].lpData = reinterpret_cast<char*>(tone.data() + 200 * i);
    headers[i].dwBufferLength = 400;
    EXPECT_EQ(waveOutWrite(device, &headers[i], sizeof(WAVEHDR)), WAVERR_UNPREPARED);
    ASSERT_EQ(waveOutPrepareHeader(device, &headers[i], sizeof(WAVEHDR)), MMSYSERR_NOERROR);
    ASSERT_EQ(waveOutWrite(device, &headers[i], sizeof(WAVEHDR)), MMSYSERR_NOERROR);
  }
  // Nothing has been pulled yet, so both blocks are still queued.
  EXPECT_EQ(waveOutUnprepareHeader(device, &headers[0], sizeof(WAVEHDR)), WAVERR_STILLPLAYING);
  EXPECT_EQ(waveOutClose(device), WAVERR_STILLPLAYING);
  // 150 frames finish the first block and stop 50 frames into the second, so one header comes
  // back. The next 100 frames take the remaining 50 and then 50 of silence.
  std::vector<float> out = Pull(150);
  ASSERT_EQ(m.done, std::vector<WAVEHDR*>{&headers[0]});
  EXPECT_NE(headers[0].dwFlags & WHDR_DONE, 0u);
  const std::vector<float> rest = Pull(100);
  out.insert(out.end(), rest.begin(), rest.end());
  ASSERT_EQ(m.done.size(), 2u);
  EXPECT_EQ(m.done[1], &headers[1]);
  for (int i = 0; i < 200; ++i) {
    // Exact equality holds because dividing a 16-bit value by 32768, a power of two, loses nothing
    // in a float.
    ASSERT_EQ(out[2 * i], tone[2 * i] / 32768.0f) << i;
    ASSERT_EQ(out[2 * i + 1], tone[2 * i + 1] / 32768.0f) << i;
  }
  // Past the last block: silence.
  for (int i = 400; i < 500; ++i) ASSERT_EQ(out[i], 0.0f);
  EXPECT_EQ(waveOutUnprepareHeader(device, &headers[0], sizeof(WAVEHDR)), MMSYSERR_NOERROR);
  EXPECT_EQ(waveOutClose(device), MMSYSERR_NOERROR);
  EXPECT_EQ(m.kinds.back(), WOM_CLOSE);
  EXPECT_FALSE(AudioDevice_IsOpen());
}

TEST_F(WaveOutTest, LowerRatesAreInterpolatedAndResetHandsEverythingBack) {
  Messages m;
  // 8-bit mono at half the device rate: each source frame becomes two device frames, the second
  // halfway to the next one.
  const WAVEFORMATEX f = {WAVE_FORMAT_PCM, 1, 22050, 22050, 1, 8, 0};
  HWAVEOUT device = nullptr;
  ASSERT_EQ(waveOutOpen(&device, 0, &f, reinterpret_cast<DWORD_PTR>(&Record), reinterpret_cast<DWORD_PTR>(&m), CALLBACK_FUNCTION),
            MMSYSERR_NOERROR);
  // Unsigned 8-bit samples are centred on 128: 192 gives (192 - 128) / 128 = 0.5 and 64 gives
  // -0.5.
  char samples[4] = {static_cast<char>(128), static_cast<char>(192), static_cast<char>(64), static_cast<char>(128)};
  WAVEHDR header = {};
  header.lpData = samples;
  header.dwBufferLength = 4;
  // Copied before preparing, so it starts with clear flags; both headers share the same samples.
  WAVEHDR later = header;
  ASSERT_EQ(waveOutPrepareHeader(device, &header, sizeof(WAVEHDR)), MMSYSERR_NOERROR);
  ASSERT_EQ(waveOutPrepareHeader(device, &later, sizeof(WAVEHDR)), MMSYSERR_NOERROR);
  ASSERT_EQ(waveOutWrite(device, &header, sizeof(WAVEHDR)), MMSYSERR_NOERROR);
  // Six device frames use three of the four source frames, so the header is still unfinished at
  // the reset. The last value, -0.25, lies halfway between -0.5 and the fourth sample, 0.
  const std::vector<float> out = Pull(6);
  const float expected[6] = {0.0f, 0.25f, 0.5f, 0.0f, -0.5f, -0.25f};
  for (int i = 0; i < 6; ++i) {
    EXPECT_FLOAT_EQ(out[2 * i], expected[i]) << i;
    EXPECT_FLOAT_EQ(out[2 * i + 1], expected[i]) << i;
  }
  ASSERT_EQ(waveOutWrite(device, &later, sizeof(WAVEHDR)), MMSYSERR_NOERROR);
  m.done.clear();
  ASSERT_EQ(waveOutReset(device), MMSYSERR_NOERROR);
  EXPECT_EQ(m.done, (std::vector<WAVEHDR*>{&header, &later}));
  EXPECT_EQ(Pull(2), std::vector<float>(4, 0.0f));
  EXPECT_EQ(waveOutClose(device), MMSYSERR_NOERROR);
}

TEST_F(WaveOutTest, RefusesWhatItCannotPlay) {
  const WAVEFORMATEX good = {WAVE_FORMAT_PCM, 2, 44100, 44100 * 4, 4, 16, 0};
  WAVEFORMATEX wide = good;
  wide.nChannels = 6;
  // 12 bytes match six 16-bit channels, so the block size does not contradict the channel count.
  wide.nBlockAlign = 12;
  WAVEFORMATEX floats = good;
  floats.wFormatTag = WAVE_FORMAT_IEEE_FLOAT;
  WAVEFORMATEX badAlign = good;
  badAlign.nBlockAlign = 3;
  HWAVEOUT device = nullptr;
  EXPECT_EQ(waveOutOpen(&device, WAVE_MAPPER, &wide, 0, 0, 0), WAVERR_BADFORMAT);
  EXPECT_EQ(waveOutOpen(&device, WAVE_MAPPER, &floats, 0, 0, 0), WAVERR_BADFORMAT);
  EXPECT_EQ(waveOutOpen(&device, WAVE_MAPPER, &badAlign, 0, 0, 0), WAVERR_BADFORMAT);
  EXPECT_EQ(waveOutOpen(&device, WAVE_MAPPER, nullptr, 0, 0, 0), WAVERR_BADFORMAT);
  EXPECT_EQ(waveOutOpen(&device, 7, &good, 0, 0, 0), MMSYSERR_BADDEVICEID);
  EXPECT_EQ(waveOutWrite(nullptr, nullptr, sizeof(WAVEHDR)), MMSYSERR_INVALHANDLE);
  // The device is taken by another output.
  ASSERT_EQ(AudioDevice_Open(nullptr, nullptr), 0);
  EXPECT_EQ(waveOutOpen(&device, WAVE_MAPPER, &good, 0, 0, 0), MMSYSERR_ALLOCATED);
  AudioDevice_Close();
  ASSERT_EQ(waveOutOpen(&device, WAVE_MAPPER, &good, 0, 0, 0), MMSYSERR_NOERROR);
  HWAVEOUT second = nullptr;
  EXPECT_EQ(waveOutOpen(&second, WAVE_MAPPER, &good, 0, 0, 0), MMSYSERR_ALLOCATED);
  EXPECT_EQ(waveOutClose(device), MMSYSERR_NOERROR);
  // The variable still holds the old handle value, which must be refused once closed.
  EXPECT_EQ(waveOutClose(device), MMSYSERR_INVALHANDLE);
}

}  // namespace
}  // namespace ZeRad
