// MIDI through the platform's players, rendered through the pull device: the DirectMusic route
// of music modes 1 and 2 plays its segments on the software synthesizer beside the DirectSound
// buffers, and music mode 0's MCI sequencer plays a file, tells the main window when it ends,
// plays again when looping and closes otherwise; the temporary MIDI file goes at the end.
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>

#include "engine/services/midi_test_file.h"
#include "library/window/window.h"
#include "platform/audio/dmusic.h"
#include "platform/audio/mci.h"
#include "platform/audio/midi_synth.h"
#include "platform/win32/user32.h"
#include "sound_fixture.h"

namespace ZeRad {
namespace {

constexpr int kRate = 44100;

// Two square-wave notes, 0-250 ms and 1000-1250 ms, in a song of 1500 ms (2 ticks a millisecond).
std::vector<std::uint8_t> TwoNotes() {
  using midi_test::MidiEvent;
  const std::vector<MidiEvent> events = {{0, {0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20}},
                                         {0, {0xC0, 80}},
                                         {0, {0xB0, 91, 0}},
                                         {0, {0xB0, 93, 0}},
                                         {0, {0xB0, 7, 127}},
                                         {0, {0x90, 72, 110}},
                                         {500, {0x80, 72, 0}},
                                         {2000, {0x90, 72, 110}},
                                         {2500, {0x80, 72, 0}}};
  return midi_test::MakeMidiFile(1000, events, 3000);
}

// The largest left or right value over frames [from, to) of float stereo.
float Peak(const std::vector<float>& stereo, int from, int to) {
  float peak = 0.0f;
  for (int i = from * 2; i < to * 2 && i < static_cast<int>(stereo.size()); ++i) peak = std::max(peak, std::fabs(stereo[i]));
  return peak;
}

// The first frame at or after from whose value passes the threshold, or -1.
int Onset(const std::vector<float>& stereo, int from, float threshold) {
  for (size_t i = static_cast<size_t>(from) * 2; i < stereo.size(); ++i) {
    if (std::fabs(stereo[i]) > threshold) return static_cast<int>(i / 2);
  }
  return -1;
}

int Ms(int ms) { return kRate / 1000 * ms; }

class MidiOutputTest : public SoundSystemTest {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() / ("plavo-midi-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override {
    Stop();
    g_soundOutput.musicMode = 0;
    g_soundOutput.midiLoop = 0;
    g_soundOutput.midiPlaying = 0;
    g_soundOutput.mciDevice = 0;
    g_soundOutput.midiTempPath[0] = 0;
    g_soundOutput.midiTempDeleteOnStop = 0;
    MidiSynth_SetSoundFont("");
    std::filesystem::remove_all(dir_);
  }
  std::u16string Write(const char* name, const std::vector<std::uint8_t>& bytes) {
    const std::filesystem::path path = dir_ / name;
    std::ofstream(path.string(), std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    const std::string narrow = path.string();
    return std::u16string(narrow.begin(), narrow.end());
  }
  std::filesystem::path dir_;
};

TEST_F(MidiOutputTest, DirectMusicSegmentsPlayTheirNotesBesideTheSounds) {
  ASSERT_FALSE(MidiSynth_SoundFont().empty());
  const std::u16string song = Write("two.mid", TwoNotes());
  for (int mode : {2, 1}) {
    SCOPED_TRACE(mode);
    g_soundOutput.musicMode = mode;
    Start(nullptr);
    ASSERT_EQ(g_soundOutput.musicMode, mode);
    ASSERT_NE(g_soundOutput.performance, nullptr);
    ASSERT_NE(g_soundOutput.directSound, nullptr);
    // Sounds play through DirectSound as on any native route, sample for sample while no
    // segment plays (the reverb of mode 1 adds a hiss far below the last bit).
    WaveLayout w;
    w.channels = 2;
    const std::vector<std::int16_t> ramp = Ramp(2000, 2);
    w.data = Samples16(ramp);
    const std::vector<std::uint8_t> image = BuildWave(w);
    const int sound = LoadSoundHandleFromMemImage(image.data(), static_cast<std::int64_t>(image.size()), 1, -1);
    ASSERT_EQ(PlaySoundHandle(sound, DX_PLAYTYPE_BACK, 1), 0);
    const std::vector<float> first = Pull(2000);
    for (int i = 0; i < 2000 * 2; ++i) ASSERT_NEAR(first[i], ramp[i] / 32768.0f, mode == 2 ? 0.0f : 1e-6f) << i;

    void* object = nullptr;
    ASSERT_EQ(g_soundOutput.musicLoader->LoadObjectFromFile(CLSID_DirectMusicSegment, IID_IDirectMusicSegment8, song.c_str(), &object), S_OK);
    auto* segment = static_cast<IDirectMusicSegment8*>(object);
    MUSIC_HANDLE_DATA music{};
    music.outputObject = segment;
    music.playing = 1;
    ASSERT_EQ(g_soundOutput.performance->PlaySegmentEx(segment, nullptr, nullptr, 0, 0, nullptr, nullptr, nullptr), S_OK);
    std::vector<float> out = Pull(Ms(1400));
    Sound_Output_MusicUpdate(&music);
    EXPECT_EQ(music.started, 1);
    EXPECT_EQ(music.playing, 1);
    const std::vector<float> rest = Pull(Ms(200));
    out.insert(out.end(), rest.begin(), rest.end());
    Sound_Output_MusicUpdate(&music);
    EXPECT_EQ(music.playing, 0);  // the song is 1.5 s long
    const float note = Peak(out, 0, Ms(200));
    EXPECT_GT(note, 0.05f);
    EXPECT_LE(Onset(out, 0, 0.01f), Ms(10));
    EXPECT_GT(Peak(out, Ms(1000), Ms(1200)), note * 0.5f);
    if (mode == 2) {
      // Dry: the first note has died away long before the second begins on time.
      EXPECT_LT(Peak(out, Ms(700), Ms(990)), note * 0.05f);
      const int second = Onset(out, Ms(700), note * 0.2f);
      EXPECT_GE(second, Ms(1000));
      EXPECT_LE(second, Ms(1010));
    }
    // A stop silences the segment's voices at once.
    ASSERT_EQ(g_soundOutput.performance->PlaySegmentEx(segment, nullptr, nullptr, 0, 0, nullptr, nullptr, nullptr), S_OK);
    EXPECT_GT(Peak(Pull(Ms(100)), 0, Ms(100)), 0.05f);
    Sound_Output_MusicStop(&music);
    EXPECT_EQ(g_soundOutput.performance->IsPlaying(segment, nullptr), S_FALSE);
    // Dry, nothing is left; the reverb of mode 1 rings on quietly once the voices have faded.
    const std::vector<float> after = Pull(Ms(50));
    EXPECT_LE(Peak(after, Ms(25), Ms(50)), mode == 2 ? 0.0f : note * 0.1f);
    Sound_Output_MusicTerminate(&music);
    EXPECT_EQ(music.outputObject, nullptr);
    DeleteSoundHandle(sound);
    Stop();
    EXPECT_FALSE(AudioDevice_IsOpen());
  }
  // A file that is no MIDI file is refused.
  const std::u16string text = Write("not.mid", std::vector<std::uint8_t>(64, 'x'));
  g_soundOutput.musicMode = 2;
  Start(nullptr);
  void* object = nullptr;
  EXPECT_EQ(g_soundOutput.musicLoader->LoadObjectFromFile(CLSID_DirectMusicSegment, IID_IDirectMusicSegment8, text.c_str(), &object),
            DMUS_E_UNSUPPORTED_STREAM);
  EXPECT_EQ(g_soundOutput.musicLoader->LoadObjectFromFile(CLSID_DirectMusicSegment, IID_IDirectMusicSegment8, u"/none/x.mid", &object),
            DMUS_E_LOADER_FAILEDOPEN);
  EXPECT_EQ(object, nullptr);
}

// Music mode 0's sequencer plays on the device's own frames beside the output, so the output's
// restart at a default device change leaves its song where it was: the second note begins on
// time in the frames the device takes, across the two devices.
TEST_F(MidiOutputTest, TheSequencersSongGoesOnThroughTheOutputsRestart) {
  ASSERT_FALSE(MidiSynth_SoundFont().empty());
  Start(nullptr);
  const std::u16string song = Write("two.mid", TwoNotes());
  MCI_OPEN_PARMSW open{};
  open.lpstrDeviceType = u"Sequencer";
  open.lpstrElementName = song.c_str();
  ASSERT_EQ(mciSendCommandW(0, MCI_OPEN, MCI_OPEN_TYPE | MCI_OPEN_ELEMENT, reinterpret_cast<DWORD_PTR>(&open)), 0u);
  MCI_PLAY_PARMS play{};
  ASSERT_EQ(mciSendCommandW(open.wDeviceID, MCI_PLAY, 0, reinterpret_cast<DWORD_PTR>(&play)), 0u);
  std::vector<float> out = Pull(Ms(600));
  AudioDevice_ReportDeviceChange();
  Sound_Output_CheckDeviceChange();
  ASSERT_NE(g_soundOutput.audioClient, nullptr);
  const std::vector<float> rest = Pull(Ms(600));
  out.insert(out.end(), rest.begin(), rest.end());
  const float note = Peak(out, 0, Ms(200));
  EXPECT_GT(note, 0.05f);
  const int second = Onset(out, Ms(700), note * 0.2f);
  EXPECT_GE(second, Ms(1000));
  EXPECT_LE(second, Ms(1010));
  mciSendCommandW(open.wDeviceID, MCI_CLOSE, 0, 0);
}

TEST_F(MidiOutputTest, WithoutASoundFontDirectMusicFallsBackToModeZero) {
  MidiSynth_SetSoundFont("/nonexistent/font.sf2");
  g_soundOutput.musicMode = 1;
  Start(nullptr);
  EXPECT_EQ(g_soundOutput.musicMode, 0);
  EXPECT_EQ(g_soundOutput.performance, nullptr);
  EXPECT_NE(g_soundOutput.audioClient, nullptr);
}

TEST_F(MidiOutputTest, TheSequencerNotifiesLoopsClosesAndTheTemporaryFileGoes) {
  Start(nullptr);
  WNDCLASSEXW cls{};
  cls.cbSize = sizeof cls;
  cls.lpfnWndProc = DefWindowProcW;
  cls.lpszClassName = u"MidiOutputTest";
  RegisterClassExW(&cls);
  HWND window = CreateWindowExW(0, u"MidiOutputTest", u"", 0, 0, 0, 64, 64, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(window, nullptr);
  const HWND savedMain = GetWindowState().mainWindow;
  GetWindowState().mainWindow = window;
  auto notices = [&] {
    std::vector<MSG> got;
    MSG m;
    while (PeekMessageW(&m, window, MM_MCINOTIFY, MM_MCINOTIFY, PM_REMOVE)) got.push_back(m);
    return got;
  };

  // One note of 100 ms in a song of 200 ms.
  const std::u16string song = Write("song.mid", midi_test::LeadNote(200, 400));
  MCI_OPEN_PARMSW open{};
  open.lpstrDeviceType = u"Sequencer";
  open.lpstrElementName = song.c_str();
  ASSERT_EQ(mciSendCommandW(0, MCI_OPEN, MCI_OPEN_TYPE | MCI_OPEN_ELEMENT, reinterpret_cast<DWORD_PTR>(&open)), 0u);
  ASSERT_NE(open.wDeviceID, 0u);
  g_soundOutput.mciDevice = static_cast<int>(open.wDeviceID);
  g_soundOutput.midiLoop = 1;
  g_soundOutput.midiPlaying = 1;
  const std::u16string temporary = Write("temporary.mid", midi_test::LeadNote(200, 400));
  std::copy(temporary.begin(), temporary.end(), g_soundOutput.midiTempPath);
  g_soundOutput.midiTempPath[temporary.size()] = 0;

  EXPECT_LT(Peak(Pull(Ms(20)), 0, Ms(20)), 1e-6f);  // opened, not playing
  // A looping song: the notice plays it again from the top.
  ASSERT_EQ(Sound_Output_MidiNotify(), 0);
  for (int pass = 0; pass < 2; ++pass) {
    SCOPED_TRACE(pass);
    const std::vector<float> played = Pull(Ms(150));
    EXPECT_GT(Peak(played, 0, Ms(90)), 0.05f);
    EXPECT_LE(Onset(played, 0, 0.01f), Ms(10));
    EXPECT_TRUE(notices().empty());
    Pull(Ms(100));
    const std::vector<MSG> got = notices();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].wParam, MCI_NOTIFY_SUCCESSFUL);
    EXPECT_EQ(got[0].lParam, static_cast<LPARAM>(open.wDeviceID));
    if (pass == 1) g_soundOutput.midiLoop = 0;
    Midi_OnNotify(got[0].hwnd, got[0].wParam, got[0].lParam);
    EXPECT_EQ(g_soundOutput.midiPlaying, pass == 0 ? 1 : 0);
  }
  // Not looping: the notice closed the device, and nothing sounds.
  EXPECT_EQ(mciSendCommandW(open.wDeviceID, MCI_STOP, 0, 0), MCIERR_INVALID_DEVICE_ID);
  EXPECT_EQ(Peak(Pull(Ms(50)), 0, Ms(50)), 0.0f);

  // A stop with delete-on-stop takes its temporary file at once; the end of sound takes the other.
  const std::u16string stopped = Write("stopped.mid", midi_test::LeadNote(200, 400));
  char16_t kept[1024];
  std::copy(std::begin(g_soundOutput.midiTempPath), std::end(g_soundOutput.midiTempPath), kept);
  std::copy(stopped.begin(), stopped.end(), g_soundOutput.midiTempPath);
  g_soundOutput.midiTempPath[stopped.size()] = 0;
  g_soundOutput.midiTempDeleteOnStop = 1;
  MUSIC_HANDLE_DATA music{};
  Sound_Output_MusicStop(&music);
  EXPECT_FALSE(std::filesystem::exists(dir_ / "stopped.mid"));
  EXPECT_EQ(g_soundOutput.midiTempDeleteOnStop, 0);
  std::copy(std::begin(kept), std::end(kept), g_soundOutput.midiTempPath);
  EXPECT_TRUE(std::filesystem::exists(dir_ / "temporary.mid"));
  Stop();
  EXPECT_FALSE(std::filesystem::exists(dir_ / "temporary.mid"));
  EXPECT_TRUE(std::filesystem::exists(dir_ / "song.mid"));

  // What the sequencer refuses.
  const std::u16string text = Write("text.mid", std::vector<std::uint8_t>(64, 'x'));
  struct Case {
    DWORD flags;
    const char16_t* type;
    const char16_t* path;
    MCIERROR expected;
  };
  const Case cases[] = {{MCI_OPEN_ELEMENT, nullptr, u"/none/x.mid", MCIERR_FILE_NOT_FOUND},
                        {MCI_OPEN_ELEMENT, nullptr, text.c_str(), MCIERR_INVALID_FILE},
                        {MCI_OPEN_TYPE | MCI_OPEN_ELEMENT, u"waveaudio", song.c_str(), MCIERR_INVALID_DEVICE_NAME},
                        {MCI_OPEN_TYPE, u"sequencer", nullptr, MCIERR_MISSING_PARAMETER}};
  for (const Case& c : cases) {
    MCI_OPEN_PARMSW p{};
    p.lpstrDeviceType = c.type;
    p.lpstrElementName = c.path;
    EXPECT_EQ(mciSendCommandW(0, MCI_OPEN, c.flags, reinterpret_cast<DWORD_PTR>(&p)), c.expected);
    EXPECT_EQ(p.wDeviceID, 0u);
  }
  GetWindowState().mainWindow = savedMain;
  DestroyWindow(window);
}

}  // namespace
}  // namespace ZeRad
