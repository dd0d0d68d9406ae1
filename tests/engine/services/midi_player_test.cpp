// The MIDI file reader, the binding to the MIDI player library with its "missing" path, and
// the built-in library over FluidSynth rendering a MIDI file made here into the game library's
// mixer through SDL's disk driver: audible, looping, of the length the run took.
#include <gtest/gtest.h>

#include "engine/catalog/interface_language.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <thread>

#include "engine/core/game_settings.h"
#include "engine/core/globals.h"
#include "engine/core/temp_folder.h"
#include "engine/services/midi_file.h"
#include "engine/services/midi_library.h"
#include "engine/services/midi_player.h"
#include "engine/services/midi_test_file.h"
#include "engine/top/program_main.h"
#include "library/core/threads.h"
#include "library/sound/sound.h"
#include "library/sound/sound_types.h"
#include "platform/audio/audio_device.h"

using namespace midi_test;

namespace {

TEST(MidiFileReader, ReadsTempoMapAndRefusesBrokenFiles) {
  // 1000 ticks a quarter; 120 beats a minute, then from tick 2000 (1000 ms) 60 beats a minute.
  std::vector<uint8_t> file = MakeMidiFile(1000,
                                           {{0, {0x90, 60, 100}},
                                            {10, {64, 100}},  // running status
                                            {2000, {0xFF, 0x51, 0x03, 0x0F, 0x42, 0x40}},
                                            {3000, {0x80, 60, 0}}},
                                           4000);
  MidiFileInfo info;
  ASSERT_TRUE(ReadMidiFileInfo(file.data(), file.size(), info));
  EXPECT_EQ(info.lastTick, 4000);
  EXPECT_EQ(info.trackCount, 1);
  EXPECT_EQ(MidiTickToMilliseconds(info, 2000), 1000);
  EXPECT_EQ(MidiTickToMilliseconds(info, 4000), 3000);
  EXPECT_EQ(MidiMillisecondsToTick(info, 2000), 3000);
  EXPECT_EQ(MidiMillisecondsToTick(info, 500), 1000);

  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
  } broken[] = {
      {"empty", {}},
      {"not MIDI", {'R', 'I', 'F', 'F', 0, 0, 0, 6, 0, 0, 0, 1, 0, 96}},
      {"track cut short", std::vector<uint8_t>(file.begin(), file.end() - 5)},
      {"data byte without status", MakeMidiFile(96, {{0, {0x40, 0x40}}}, 10)},
      {"length past the end", MakeMidiFile(96, {{0, {0xFF, 0x01, 0x7F, 'a'}}}, 10)},
      {"endless length", MakeMidiFile(96, {{0, {0xF0, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F}}}, 10)},
  };
  for (const Case& c : broken) EXPECT_FALSE(ReadMidiFileInfo(c.bytes.data(), c.bytes.size(), info)) << c.name;
}

class MidiBinding : public ::testing::Test {
 protected:
  void SetUp() override { ResetMidiPlayerBindingForTests(); }
  void TearDown() override {
    MidiLibrary_SetSoundFontPath("");
    ResetMidiPlayerBindingForTests();
  }
};

TEST_F(MidiBinding, WithoutTheLibraryEveryOperationIsInert) {
  MidiLibrary_SetSoundFontPath("/nonexistent/font.sf2");
  EXPECT_EQ(LoadMidiPlayerDll(), 1);
  MidiPlayer& player = GetMidiPlayer();
  const std::vector<uint8_t> song = LeadNote(100, 200);
  EXPECT_EQ(player.MidiPlay(1, 0, 0), 15);
  EXPECT_EQ(player.MidiAddListFromMemory(song.data(), static_cast<int>(song.size()), 1), 15);
  EXPECT_EQ(player.MidiOpenDevice(-1), 15);
  player.MidiStop();
  player.MidiSetMasterVolume(-12);
  EXPECT_EQ(MidiLibrary_Load("other.dll"), nullptr);
}

// Without its sound font the start-up of a game that uses MIDI shows a box that names the font
// and the package that brings it, in both languages, not a library file beside the program; the
// game goes on without MIDI. A game without MIDI shows nothing.
TEST_F(MidiBinding, TheStartUpNamesTheMissingSoundFont) {
  MidiLibrary_SetSoundFontPath("/nonexistent/font.sf2");
  const GameSettings settings = g_GameSettings;
  const int32_t language = InterfaceLanguage;
  const int available = MidiAvailable;
  if (g_GameSettings.settingBytes.size() <= kSettingUseMidi) g_GameSettings.settingBytes.resize(kSettingUseMidi + 1);
  auto startUp = [](int8_t useMidi) {
    ResetMidiPlayerBindingForTests();
    g_GameSettings.settingBytes[kSettingUseMidi] = useMidi;
    MidiAvailable = 1;
    testing::internal::CaptureStderr();
    StartMidiPlayer();
    return testing::internal::GetCapturedStderr();
  };
  for (int32_t lang : {0, 1}) {
    InterfaceLanguage = lang;
    const std::string shown = startUp(1);
    EXPECT_NE(shown.find("/nonexistent/font.sf2"), std::string::npos) << shown;
    EXPECT_NE(shown.find("fluid-soundfont-gm"), std::string::npos) << shown;
    EXPECT_NE(shown.find(lang == 1 ? "sound font" : "サウンドフォント"), std::string::npos) << shown;
    EXPECT_EQ(shown.find(".dll"), std::string::npos) << shown;
    EXPECT_EQ(MidiAvailable, 0);
  }
  EXPECT_EQ(startUp(0), "");
  EXPECT_EQ(MidiAvailable, 1);
  g_GameSettings = settings;
  InterfaceLanguage = language;
  MidiAvailable = available;
}

// The sound font loads beside the caller: the open answers at once, and a play waits for the
// load. A font that does not load leaves no device to play on, and no synthesizer to touch.
TEST_F(MidiBinding, ASoundFontThatDoesNotLoadLeavesNoDeviceToPlayOn) {
  TempFolder folder;
  const std::string font = folder.path() + "/broken.sf2";
  std::ofstream(font, std::ios::binary) << "not a sound font";
  MidiLibrary_SetSoundFontPath(font);
  ASSERT_EQ(LoadMidiPlayerDll(), 0);
  MidiPlayer& player = GetMidiPlayer();
  const std::vector<uint8_t> song = LeadNote(200, 1000);
  ASSERT_EQ(player.MidiAddListFromMemory(song.data(), static_cast<int>(song.size()), 1), kMidiOk);
  for (int open = 0; open < 2; ++open) {
    SCOPED_TRACE(open);
    EXPECT_EQ(player.MidiOpenDevice(-1), kMidiOk);
    EXPECT_EQ(player.MidiPlay(1, 0, 0), kMidiNoDevice);
    player.MidiStop();
    MidiPlayerStatus status{};
    player.MidiGetPlayerStatus(&status);
    EXPECT_EQ(status.state, 0);
  }
  player.MidiClearList();
  CloseMidiPlayerDll();
}

TEST_F(MidiBinding, LoadsOnceAndKeepsTheListByNumber) {
  if (MidiLibrary_Load("GuruGuruSMF4.dll") == nullptr) GTEST_SKIP() << "no General MIDI sound font";
  EXPECT_EQ(LoadMidiPlayerDll(), 0);
  EXPECT_EQ(LoadMidiPlayerDll(), 0);
  EXPECT_TRUE(IsMidiPlayerDllLoaded());
  MidiPlayer& player = GetMidiPlayer();
  const std::vector<uint8_t> song = LeadNote(200, 1000);  // 500 ms
  const std::vector<uint8_t> longer = LeadNote(200, 3000);
  const std::vector<uint8_t> junk(40, 7);
  EXPECT_EQ(player.MidiAddListFromMemory(song.data(), static_cast<int>(song.size()), 4), kMidiOk);
  EXPECT_EQ(player.MidiAddListFromMemory(junk.data(), static_cast<int>(junk.size()), 5), kMidiNotMidiData);
  MidiFileInformation info{};
  EXPECT_EQ(player.MidiGetSmfInformation(&info, 4), kMidiOk);
  EXPECT_EQ(info.length, 500);
  // Adding under a number that is there replaces the entry.
  EXPECT_EQ(player.MidiAddListFromMemory(longer.data(), static_cast<int>(longer.size()), 4), kMidiOk);
  EXPECT_EQ(player.MidiGetSmfInformation(&info, 4), kMidiOk);
  EXPECT_EQ(info.length, 1500);
  player.MidiDeleteListItem(4);
  EXPECT_EQ(player.MidiGetSmfInformation(&info, 4), kMidiNoListEntry);
  EXPECT_EQ(info.length, 0);
  player.MidiClearList();
}

// Read in one piece: a run on a slow machine leaves many megabytes, which a byte-by-byte read
// under a sanitizer takes minutes over.
std::vector<float> ReadFloats(const std::string& path) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  const std::streamoff size = in ? static_cast<std::streamoff>(in.tellg()) : 0;
  std::vector<float> out(static_cast<size_t>(size) / sizeof(float));
  in.seekg(0);
  in.read(reinterpret_cast<char*>(out.data()), static_cast<std::streamsize>(out.size() * sizeof(float)));
  out.resize(static_cast<size_t>(in.gcount()) / sizeof(float));
  return out;
}

// Root mean square of the left and right samples of frames [from, to).
double Rms(const std::vector<float>& stereo, size_t from, size_t to) {
  double sum = 0;
  size_t n = 0;
  for (size_t i = from * 2; i < to * 2 && i < stereo.size(); ++i, ++n) sum += stereo[i] * stereo[i];
  return n == 0 ? 0.0 : std::sqrt(sum / n);
}

constexpr size_t kFramesPerMs = 44100 / 1000;

// The loudest 40 ms stretch of frames [from, to), looked at every 10 ms.
double Loudest(const std::vector<float>& stereo, size_t from, size_t to) {
  double peak = 0;
  for (size_t at = from; at < to; at += 10 * kFramesPerMs) peak = std::max(peak, Rms(stereo, at, at + 40 * kFramesPerMs));
  return peak;
}

// The first frame heard in the output; its frame count when nothing is.
size_t FirstAudible(const std::vector<float>& stereo) {
  const size_t frames = stereo.size() / 2;
  size_t first = 0;
  while (first < frames && std::fabs(stereo[first * 2]) < 1e-4f) ++first;
  return first;
}

// Follows the output as it grows until it holds the song's note and, after the song started
// over, the note again; each look goes through the frames added since the one before.
class LoopListener {
 public:
  bool Heard(const std::vector<float>& stereo) {
    const size_t frames = stereo.size() / 2;
    if (first_ == kNone) {
      const size_t first = FirstAudible(stereo);
      if (first + 150 * kFramesPerMs >= frames) return false;
      first_ = first;
      note_ = Loudest(stereo, first_, first_ + 150 * kFramesPerMs);
      scanned_ = first_ + 500 * kFramesPerMs;
    }
    // A stretch is looked at once all its 40 ms are there.
    const size_t end = frames > 40 * kFramesPerMs ? frames - 40 * kFramesPerMs : 0;
    if (end > scanned_) {
      after_ = std::max(after_, Loudest(stereo, scanned_, end));
      scanned_ += (end - scanned_ + 10 * kFramesPerMs - 1) / (10 * kFramesPerMs) * (10 * kFramesPerMs);
    }
    return note_ > 0.02 && after_ > note_ * 0.3;
  }

 private:
  static constexpr size_t kNone = static_cast<size_t>(-1);
  size_t first_ = kNone;
  size_t scanned_ = 0;
  double note_ = 0;
  double after_ = 0;
};

TEST_F(MidiBinding, RendersALoopingSongIntoTheMixer) {
  if (MidiLibrary_Load("GuruGuruSMF4.dll") == nullptr) GTEST_SKIP() << "no General MIDI sound font";
  TempFolder folder;
  const std::string output = folder.path() + "/out.raw";
  const char* savedDriver = std::getenv("SDL_AUDIODRIVER");
  const std::string driver = savedDriver != nullptr ? savedDriver : "";
  setenv("SDL_AUDIODRIVER", "disk", 1);
  setenv("SDL_DISKAUDIOFILE", output.c_str(), 1);
  const auto begin = std::chrono::steady_clock::now();
  ASSERT_EQ(ZeRad::SoundConvert_Initialize(), 0);
  ASSERT_EQ(ZeRad::Sound_Initialize(), 0);
  // The game library's periodic sound task, as its sound thread runs it: under the soft sound
  // handles' lock, which a handle's deletion on this thread takes too.
  std::atomic<bool> run{true};
  std::thread task([&run] {
    while (run) {
      ZeRad::TRACKED_LOCK* lock = ZeRad::Sound_SoftHandleLock();
      if (lock != nullptr) ZeRad::Lock_Enter(lock, __FILE__, __LINE__);
      ZeRad::Sound_UpdateSoftSoundPlayers();
      if (lock != nullptr) ZeRad::Lock_Leave(lock);
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  });

  ASSERT_EQ(LoadMidiPlayerDll(), 0);
  MidiPlayer& player = GetMidiPlayer();
  ASSERT_EQ(player.MidiOpenDevice(-1), kMidiOk);
  // A 100 ms note in a song of 600 ms that loops.
  const std::vector<uint8_t> song = LeadNote(200, 1200);
  ASSERT_EQ(player.MidiAddListFromMemory(song.data(), static_cast<int>(song.size()), 1), kMidiOk);
  player.MidiSetMasterVolume(0);
  ASSERT_EQ(player.MidiPlay(1, 0, 0), kMidiOk);
  // Until the song has started over (its position falls back), then long enough for the
  // output to take what was rendered; a loaded machine may take longer than the song.
  MidiPlayerStatus status{};
  int furthest = 0;
  bool looped = false;
  const auto limit = std::chrono::steady_clock::now() + std::chrono::minutes(2);
  while (!looped && std::chrono::steady_clock::now() < limit) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    player.MidiGetPlayerStatus(&status);
    EXPECT_EQ(status.state, 1);
    EXPECT_EQ(status.listNumber, 1);
    looped = furthest > 300 && status.position < furthest;
    furthest = std::max(furthest, status.position);
  }
  EXPECT_TRUE(looped);
  EXPECT_LT(furthest, 600);  // song time: never past the end of the song
  // The output runs behind the song by what is queued, and further on a loaded machine: the
  // disk driver writes at the device rate after each block it mixes, so it never catches up.
  LoopListener listener;
  while (!listener.Heard(ReadFloats(output)) && std::chrono::steady_clock::now() < limit) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  player.MidiStop();
  CloseMidiPlayerDll();
  run = false;
  task.join();
  ZeRad::Sound_Terminate();
  ZeRad::SoundConvert_Terminate();
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
  if (driver.empty()) unsetenv("SDL_AUDIODRIVER"); else setenv("SDL_AUDIODRIVER", driver.c_str(), 1);
  unsetenv("SDL_DISKAUDIOFILE");

  const std::vector<float> out = ReadFloats(output);
  const size_t frames = out.size() / 2;
  // The disk driver takes frames at the device rate, never ahead of it: at most as many as the
  // run lasted. (A loaded machine's driver falls behind by any amount, so there is no least.)
  EXPECT_LT(frames, static_cast<size_t>((seconds + 1.0) * 44100));
  const size_t first = FirstAudible(out);
  ASSERT_LT(first, frames) << "nothing audible";
  const size_t ms = kFramesPerMs;
  const double note = Loudest(out, first, first + 150 * ms);
  EXPECT_GT(note, 0.02);
  // Quiet between the note's end and the loop, loud again once the song starts over.
  EXPECT_LT(Loudest(out, first + 300 * ms, first + 500 * ms), note * 0.3);
  EXPECT_GT(Loudest(out, first + 500 * ms, frames), note * 0.3);
}

// A song played once ends: rendered through the pull device past its end, the player reports
// it stopped and its sound dies away; played with the loop option it starts over and is still
// playing. The pulls take output far faster than a device would, so on a busy machine the render
// thread falls behind them by any amount: each step waits for what the player reports, not for
// an amount of output.
TEST_F(MidiBinding, ASongPlayedOnceReportsItsEnd) {
  if (MidiLibrary_Load("GuruGuruSMF4.dll") == nullptr) GTEST_SKIP() << "no General MIDI sound font";
  ZeRad::AudioDevice_SetPullMode(1, nullptr);
  ASSERT_EQ(ZeRad::SoundConvert_Initialize(), 0);
  ASSERT_EQ(ZeRad::Sound_Initialize(), 0);
  ASSERT_EQ(LoadMidiPlayerDll(), 0);
  ASSERT_EQ(GetMidiPlayer().MidiOpenDevice(-1), kMidiOk);
  const std::vector<uint8_t> song = LeadNote(200, 600);  // a 100 ms note in a 300 ms song
  ASSERT_EQ(GetMidiPlayer().MidiAddListFromMemory(song.data(), static_cast<int>(song.size()), 1), kMidiOk);
  GetMidiPlayer().MidiSetMasterVolume(0);

  // Pulls one block of output, running the soft sound players as the sound thread would and
  // giving the render thread time to queue; the block's RMS.
  std::vector<float> block(1024 * 2);
  auto pull = [&block] {
    ZeRad::TRACKED_LOCK* lock = ZeRad::Sound_SoftHandleLock();
    if (lock != nullptr) ZeRad::Lock_Enter(lock, __FILE__, __LINE__);
    ZeRad::Sound_UpdateSoftSoundPlayers();
    if (lock != nullptr) ZeRad::Lock_Leave(lock);
    EXPECT_EQ(ZeRad::AudioDevice_Pull(reinterpret_cast<uint8_t*>(block.data()), 1024), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(3));
    return Rms(block, 0, 1024);
  };
  auto status = [] {
    MidiPlayerStatus s{};
    GetMidiPlayer().MidiGetPlayerStatus(&s);
    return s;
  };
  using Clock = std::chrono::steady_clock;
  for (const int option : {0, 1}) {
    const auto limit = Clock::now() + std::chrono::minutes(1);
    ASSERT_EQ(g_MidiEntryPoints.GGS4Play(option, 1, 0, 0, 0), kMidiOk);
    double loudest = 0;
    while (loudest <= 0.01 && Clock::now() < limit) loudest = std::max(loudest, pull());
    EXPECT_GT(loudest, 0.01) << "option " << option << ": never heard";
    if (option == 0) {
      while (status().state != 0 && Clock::now() < limit) pull();
      EXPECT_EQ(status().state, 0) << "still playing at " << status().position << " ms";
      // The render thread stops once nothing sounds; what it queued before then plays out.
      while (MidiLibrary_IsRendering() && Clock::now() < limit) pull();
      EXPECT_FALSE(MidiLibrary_IsRendering()) << "an ended song still sounds";
      for (int i = 0; i < 20; ++i) pull();
      double last = 0;
      for (int i = 0; i < 9; ++i) last = std::max(last, pull());
      EXPECT_LT(last, 1e-4) << "an ended song still sounds";
    } else {
      // Until the song has started over (its position falls back), playing all the while.
      int furthest = 0;
      bool looped = false;
      while (!looped && Clock::now() < limit) {
        pull();
        const MidiPlayerStatus now = status();
        EXPECT_EQ(now.state, 1) << "at " << now.position << " ms";
        looped = furthest > 200 && now.position < furthest;
        furthest = std::max(furthest, now.position);
      }
      EXPECT_TRUE(looped);
      EXPECT_EQ(status().state, 1);
    }
    GetMidiPlayer().MidiStop();
  }
  CloseMidiPlayerDll();
  ZeRad::Sound_Terminate();
  ZeRad::SoundConvert_Terminate();
  ZeRad::AudioDevice_SetPullMode(0, nullptr);
}

// The MIDI device closed and opened again plays as one opened for the first time: the list
// and the volume and tempo the game set stay, the synthesizer, its gain and the sound player
// are new, and the same song with the same key shift renders the same frames. Each pull waits
// for the render thread to have queued ahead, so that the ring never plays a gap.
TEST_F(MidiBinding, ADeviceOpenedAgainPlaysAsAFreshOne) {
  if (MidiLibrary_Load("GuruGuruSMF4.dll") == nullptr) GTEST_SKIP() << "no General MIDI sound font";
  ZeRad::AudioDevice_SetPullMode(1, nullptr);
  ASSERT_EQ(ZeRad::SoundConvert_Initialize(), 0);
  ASSERT_EQ(ZeRad::Sound_Initialize(), 0);
  ASSERT_EQ(LoadMidiPlayerDll(), 0);
  MidiPlayer& player = GetMidiPlayer();
  ASSERT_EQ(player.MidiOpenDevice(-1), kMidiOk);
  const std::vector<uint8_t> song = LeadNote(200, 600, 70);
  ASSERT_EQ(player.MidiAddListFromMemory(song.data(), static_cast<int>(song.size()), 3), kMidiOk);
  player.MidiSetMasterVolume(-6);
  g_MidiEntryPoints.GGS4SetMasterTempo(1.25f);
  constexpr int kFrames = 44100 / 2;
  const auto render = [] {
    std::vector<float> out;
    EXPECT_EQ(g_MidiEntryPoints.GGS4Play(0, 3, 0, 0, 3), kMidiOk);
    const ZeRad::HANDLELINK* node = ZeRad::g_sound.playerHead.next;
    const int soundPlayer = node != &ZeRad::g_sound.playerTail ? node->handle : -1;
    EXPECT_NE(soundPlayer, -1);
    std::vector<float> block(256 * 2);
    const auto limit = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (out.size() < static_cast<size_t>(kFrames) * 2 && std::chrono::steady_clock::now() < limit) {
      while (ZeRad::GetSoftSoundPlayerQueuedFrames(soundPlayer) < 2048 && MidiLibrary_IsRendering() &&
             std::chrono::steady_clock::now() < limit) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      ZeRad::TRACKED_LOCK* lock = ZeRad::Sound_SoftHandleLock();
      ZeRad::Lock_Enter(lock, __FILE__, __LINE__);
      ZeRad::Sound_UpdateSoftSoundPlayers();
      ZeRad::Lock_Leave(lock);
      EXPECT_EQ(ZeRad::AudioDevice_Pull(reinterpret_cast<uint8_t*>(block.data()), 256), 0);
      out.insert(out.end(), block.begin(), block.end());
    }
    const size_t first = FirstAudible(out);
    return std::vector<float>(out.begin() + static_cast<std::ptrdiff_t>(std::min(first * 2, out.size())), out.end());
  };
  const std::vector<float> fresh = render();
  CloseMidiPlayerDll();
  ASSERT_EQ(player.MidiOpenDevice(-1), kMidiOk);
  MidiFileInformation info{};
  EXPECT_EQ(player.MidiGetSmfInformation(&info, 3), kMidiOk);
  const std::vector<float> again = render();
  const size_t compared = std::min(fresh.size(), again.size()) / 2;
  ASSERT_GT(compared, static_cast<size_t>(44100 / 10));
  EXPECT_GT(Loudest(fresh, 0, compared), 0.02);
  size_t differing = 0;
  size_t first = 0;
  for (size_t i = 0; i < compared * 2; ++i) {
    if (fresh[i] != again[i] && differing++ == 0) first = i / 2;
  }
  EXPECT_EQ(differing, 0u) << "first at frame " << first << " of " << compared;
  player.MidiStop();
  CloseMidiPlayerDll();
  g_MidiEntryPoints.GGS4SetMasterTempo(1.0f);
  ZeRad::Sound_Terminate();
  ZeRad::SoundConvert_Terminate();
  ZeRad::AudioDevice_SetPullMode(0, nullptr);
}

}  // namespace
