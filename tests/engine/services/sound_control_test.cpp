// Loading sounds by index and by file name, the loop-tag reader, the load reports, the reuse
// and release of handles, and the title restart.
#include <algorithm>

#include "engine/core/game_screen_state.h"
#include "engine/services/sound_fixture.h"

using namespace sound_test;

namespace {

class SoundLoading : public SoundTest {};

TEST_F(SoundLoading, DatabaseSoundsLoadOnceWithTheirOptions) {
  SoundControl& s = g_SoundControl;
  EXPECT_TRUE(s.LoadDatabaseSound(kSoundBgm, 0));
  EXPECT_EQ(TakeLog(), (std::vector<std::string>{"LoadType(2)", "IgnoreTags(0)", "Load(40)=100"}));
  EXPECT_TRUE(s.LoadDatabaseSound(kSoundBgm, 0));
  EXPECT_EQ(TakeLog(), (std::vector<std::string>{"LoadType(2)", "IgnoreTags(0)"}));
  EXPECT_TRUE(s.LoadDatabaseSound(kSoundSe, 1));
  EXPECT_EQ(TakeLog(), (std::vector<std::string>{"LoadType(0)", "IgnoreTags(1)", "Load(46)=101"}));
  EXPECT_EQ(s.loadedSeCount, 1);
  EXPECT_EQ(s.baseFrequency[101], 44100);
  // A spare entry loads only by file name; -1 is nothing to do.
  EXPECT_TRUE(s.LoadDatabaseSound(kSoundSe, 5));
  EXPECT_TRUE(s.LoadDatabaseSound(kSoundSe, -1));
  EXPECT_TRUE(TakeLog().empty());
  EXPECT_EQ(CountLoadedSounds(), 2);
}

TEST_F(SoundLoading, LoadFailuresAreReported) {
  SetEntries({{"Music/a.ogg"}}, {{"Sounds/x.mid"}}, {{""}, {"Sounds/none.wav"}, {"Sounds/y.MID"}});
  AddFile("Data/Sounds/x.mid", 10);
  AddFile("Data/Sounds/y.MID", 10);
  SoundControl& s = g_SoundControl;
  struct Case {
    int kind, index;
  } cases[] = {{kSoundBgs, 0}, {kSoundSe, 0}, {kSoundSe, 1}, {kSoundSe, 2}};
  for (const Case& c : cases) EXPECT_FALSE(s.LoadDatabaseSound(c.kind, c.index)) << c.kind << " " << c.index;
  EXPECT_EQ(ErrorBoxes(), 4);
  EXPECT_EQ(CountLoadedSounds(), 0);
  // A library load that fails is not reported; the entry stays unloaded.
  g_fake.failLoads = true;
  EXPECT_FALSE(s.LoadDatabaseSound(kSoundBgm, 0));
  EXPECT_EQ(ErrorBoxes(), 4);
}

TEST_F(SoundLoading, OggLoopTags) {
  struct Case {
    const char* name;
    std::string image;
    int64_t start, end;  // -1: not recorded
  } cases[] = {
      {"both", "xxLOOPSTART=1000\nLOOPLENGTH=500\n", 1000, 1500},
      {"later tag wins", "LOOPSTART=7 LOOPSTART=9", 9, -1},
      {"no digit", "LOOPSTART=x LOOPLENGTH=20", -1, 20},
      {"after byte 1000", std::string(1000, ' ') + "LOOPSTART=5", -1, -1},
      {"starts at byte 999", std::string(999, ' ') + "LOOPSTART=5", 5, -1},
      {"cut at the end", "LOOPSTAR", -1, -1},
      {"digits that overflow", "LOOPSTART=99999999999999999999999999 LOOPLENGTH=99999999999999999999", INT64_MAX,
       INT64_MAX},
  };
  int handle = 1;
  for (const Case& c : cases) {
    SoundControl s;
    s.ReadOggLoopTags(handle, reinterpret_cast<const uint8_t*>(c.image.data()), c.image.size());
    EXPECT_EQ(s.loopStart.count(handle) ? s.loopStart[handle] : -1, c.start) << c.name;
    EXPECT_EQ(s.loopEnd.count(handle) ? s.loopEnd[handle] : -1, c.end) << c.name;
  }
}

TEST_F(SoundLoading, FileNamesLoadOnceUntilReleasedByName) {
  SoundControl& s = g_SoundControl;
  AddFile("Data/Sounds/door.wav", 12);
  s.LoadSoundByFileName(kSoundSe, 3, "Sounds/door.wav");
  s.LoadSoundByFileName(kSoundSe, 4, "Sounds/door.wav");
  const int first = g_SeFileNames["Data/Sounds/door.wav"];
  EXPECT_EQ(g_fake.live.size(), 1u);
  ReleaseSoundByName("Data/Sounds/door.wav");
  s.LoadSoundByFileName(kSoundSe, 3, "Sounds/door.wav");
  EXPECT_NE(g_SeFileNames["Data/Sounds/door.wav"], first);
  EXPECT_EQ(g_fake.live.size(), 1u);
  // Missing files and image files are reported; an image name still loads.
  s.LoadSoundByFileName(kSoundSe, 3, "Sounds/gone.wav");
  AddFile("Data/Sounds/picture.png", 8);
  s.LoadSoundByFileName(kSoundSe, 3, "Sounds/picture.png");
  EXPECT_EQ(ErrorBoxes(), 2);
  EXPECT_EQ(g_SeFileNames.count("Data/Sounds/picture.png"), 1u);
  // A MIDI file by name for music goes to the MIDI player's list under spare index + 1.
  AddFile("Data/Music/song.mid", 20);
  s.LoadSoundByFileName(kSoundBgm, 4, "Music/song.mid");
  EXPECT_EQ(TakeLog().back(), Line("MidiAdd", 20, 1, 5));
  EXPECT_EQ(s.MidiState(4), 1);
  // The same spare taken by another file drops that MIDI entry first.
  s.LoadSoundByFileName(kSoundBgm, 4, "Music/a.ogg");
  EXPECT_EQ(s.MidiState(4), 0);
  const std::vector<std::string> log = TakeLog();
  EXPECT_NE(std::find(log.begin(), log.end(), Line("MidiDelete", 5)), log.end());
  // A BGS naming a MIDI file is reported and leaves the music's MIDI states alone; so does
  // one naming any other file, at the number of a MIDI music entry.
  s.LoadSoundByFileName(kSoundBgs, 7, "Music/song.mid");
  EXPECT_EQ(s.MidiState(7), 0);
  EXPECT_EQ(ErrorBoxes(), 3);
  s.LoadSoundByFileName(kSoundBgm, 6, "Music/song.mid");
  AddFile("Data/Sounds/rain.ogg", 12);
  s.LoadSoundByFileName(kSoundBgs, 6, "Sounds/rain.ogg");
  EXPECT_EQ(s.MidiState(6), 1);
}

TEST_F(SoundLoading, TitleRestartLeavesAFreshRecord) {
  SoundControl& s = g_SoundControl;
  s.PlayDatabaseSound(kSoundBgm, 0, 0, 0, -1);
  s.PlayDatabaseSound(kSoundBgs, 1, 0, 0, -1);
  s.PlayDatabaseSound(kSoundSe, 0, 3, 0, 2);
  ResetSoundForTitle();
  EXPECT_TRUE(g_fake.live.empty());
  EXPECT_EQ(CountLoadedSounds(), 0);
  EXPECT_TRUE(s.seQueueHandles.empty());
  EXPECT_FALSE(s.midiPreloaded);
  EXPECT_EQ(s.midiStates.size(), 3u + 10u + 20u);
  EXPECT_EQ(g_ScreenState.currentBgm, -1);
  EXPECT_EQ(g_ScreenState.currentBgs, -1);
  EXPECT_EQ(s.currentBgmVolume, 100);
}

}  // namespace
