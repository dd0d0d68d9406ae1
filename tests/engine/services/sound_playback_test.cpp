// Sound playback as call-log timelines at frame step 1: the BGM cross-fade, the sound-effect
// queue with its delays and stop requests, sounds by file name through the spare entries, the
// loop tags reaching the library, MIDI music and the mended leaks.
#include <algorithm>
#include <cmath>

#include "engine/map/game_map_state.h"
#include "engine/map/map_settings.h"
#include "engine/core/game_screen_state.h"
#include "engine/services/sound_fixture.h"

using namespace sound_test;

namespace {

bool Has(const std::vector<std::string>& log, const std::string& line) {
  return std::find(log.begin(), log.end(), line) != log.end();
}

class SoundPlayback : public SoundTest {};

TEST_F(SoundPlayback, CrossFadeOverThirtyFramesTakesThirtyTwoUpdates) {
  SoundControl& s = g_SoundControl;
  s.PlayDatabaseSound(kSoundBgm, 0, 0, 0, -1);
  const int first = s.currentBgm;
  s.UpdateSoundFades();
  s.UpdateSoundFades();
  EXPECT_EQ(s.bgmFadeLeft, -1);
  EXPECT_EQ(TakeLog().back(), Line("Volume", 250, first));  // 100 % at the 2.5 scale

  s.PlayDatabaseSound(kSoundBgm, 1, 30, 0, -1);  // entry 1 plays at 80 %
  const int second = s.currentBgm;
  ASSERT_NE(second, first);
  EXPECT_TRUE(Has(TakeLog(), Line("Play", second, 3, 1)));
  EXPECT_EQ(s.bgmFadeLength, 31);
  for (int update = 1; update <= 32; ++update) {
    s.UpdateSoundFades();
    const int n = 32 - update;
    const std::vector<std::string> log = TakeLog();
    SCOPED_TRACE("update " + std::to_string(update));
    ASSERT_GE(log.size(), 2u);
    EXPECT_EQ(log[0], Line("Volume", static_cast<int>(static_cast<int>(n / 31.0 * 100) * 2.5), first));
    EXPECT_EQ(log[1], Line("Volume", static_cast<int>(static_cast<int>((31 - n) / 31.0 * 80) * 2.5), second));
    // The old track is deleted at n = 0, the thirty-second update, and not before.
    EXPECT_EQ(Has(log, Line("Release", first)), update == 32);
    EXPECT_EQ(s.bgmFadeLeft, update == 32 ? -1 : std::max(0, n - 1));
  }
  EXPECT_EQ(g_fake.live.count(first), 0u);
  EXPECT_EQ(g_ScreenState.currentBgm, 1);
  EXPECT_EQ(g_ScreenState.bgmFileName, "Music/b.ogg");
}

// The background sound at a 50 % master: a switch with fade 2 starts the new sound silent
// after its play, crosses over four updates and deletes the old one at n = 0; a stop with a
// fade lets the sound fade out and deletes it at the end; a master of 0 still gives volume 1.
TEST_F(SoundPlayback, BackgroundSoundCrossFadeAndStop) {
  SoundControl& s = g_SoundControl;
  g_ScreenState.bgsVolume = 50;
  s.PlayDatabaseSound(kSoundBgs, 0, 0, 0, -1);
  const int rain = s.currentBgs;
  s.UpdateSoundFades();
  s.UpdateSoundFades();
  TakeLog();
  s.PlayDatabaseSound(kSoundBgs, 1, 2, 0, -1);
  const int wind = s.currentBgs;
  ASSERT_NE(wind, rain);
  const std::vector<std::string> started = TakeLog();
  const auto play = std::find(started.begin(), started.end(), Line("Play", wind, 3, 1));
  ASSERT_NE(play, started.end());
  EXPECT_NE(std::find(play, started.end(), Line("Volume", 0, wind)), started.end());
  const struct {
    int oldVolume, newVolume;
  } steps[] = {{125, 0}, {82, 40}, {40, 82}, {0, 125}};
  for (size_t i = 0; i < std::size(steps); ++i) {
    s.UpdateSoundFades();
    const std::vector<std::string> log = TakeLog();
    SCOPED_TRACE("update " + std::to_string(i + 1));
    EXPECT_TRUE(Has(log, Line("Volume", steps[i].oldVolume, rain)));
    EXPECT_TRUE(Has(log, Line("Volume", steps[i].newVolume, wind)));
    EXPECT_EQ(g_fake.live.count(rain), i + 1 == std::size(steps) ? 0u : 1u);
  }
  EXPECT_EQ(s.bgsFadeLeft, -1);
  EXPECT_EQ(g_ScreenState.currentBgs, 1);

  s.PlayDatabaseSound(kSoundBgs, -1, 2, 0, -1);
  EXPECT_EQ(g_ScreenState.currentBgs, -1);
  EXPECT_EQ(g_ScreenState.bgsFileName, "");
  for (int update = 1; update <= 4; ++update) {
    s.UpdateSoundFades();
    EXPECT_EQ(g_fake.live.count(wind), update == 4 ? 0u : 1u) << update;
  }
  EXPECT_EQ(s.indexMaps[1][1], 0);

  g_ScreenState.bgsVolume = 0;
  s.PlayDatabaseSound(kSoundBgs, 0, 0, 0, -1);
  EXPECT_EQ(s.currentBgsVolume, 1);
}

TEST_F(SoundPlayback, FadesAndIndexesThatMeanTheSame) {
  SoundControl& s = g_SoundControl;
  // A fade below 0 is a fade of 0: one step.
  s.PlayDatabaseSound(kSoundBgm, 0, -5, 0, -1);
  EXPECT_EQ(s.bgmFadeLength, 1);
  const int h = s.currentBgm;
  // The music that plays already does not restart; with a start position it jumps there.
  TakeLog();
  s.PlayDatabaseSound(kSoundBgm, 0, 30, 0, -1);
  EXPECT_TRUE(TakeLog().empty());
  s.PlayDatabaseSound(kSoundBgm, 0, 0, 1500, -1);
  EXPECT_EQ(TakeLog(), (std::vector<std::string>{Line("Stop", h, 0), Line("Position", 1500, h), Line("Play", h, 3, 0)}));
  // 65535 stops like -1; a database track stopped without a fade is deleted at once.
  s.PlayDatabaseSound(kSoundBgm, 65535, 0, 0, -1);
  EXPECT_EQ(g_ScreenState.currentBgm, -1);
  EXPECT_EQ(g_fake.live.count(h), 0u);
  EXPECT_EQ(s.indexMaps[0][0], 0);
}

TEST_F(SoundPlayback, MusicOffRemembersTheIndexOnly) {
  SEandBGM = 1;
  g_SoundControl.PlayDatabaseSound(kSoundBgm, 5, 0, 0, -1);
  EXPECT_EQ(g_ScreenState.currentBgm, 5);
  EXPECT_TRUE(TakeLog().empty());
  EXPECT_TRUE(g_SoundControl.LoadDatabaseSound(kSoundBgm, 0));
  EXPECT_EQ(CountLoadedSounds(), 0);
  SEandBGM = 2;  // music only: sound effects do nothing
  g_SoundControl.PlayDatabaseSound(kSoundSe, 0, 0, 0, 0);
  EXPECT_TRUE(TakeLog().empty());
}

// One timeline of the SE queue: what is queued, then the update on which each handle starts.
TEST_F(SoundPlayback, SoundEffectQueueTimelines) {
  SoundControl& s = g_SoundControl;
  // Delay 10: started on the eleventh update.
  s.PlayDatabaseSound(kSoundSe, 0, 10, 0, 0);
  const int h = s.indexMaps[2][0];
  for (int update = 1; update <= 11; ++update) {
    TakeLog();
    s.UpdateSoundFades();
    EXPECT_EQ(Has(TakeLog(), Line("Play", h, 1, 1)), update == 11) << "update " << update;
  }
  EXPECT_EQ(s.seQueueDelays, std::vector<int>{-1});
  g_fake.playing.erase(h);  // it ends; the next update releases it (it was loaded by index)
  s.UpdateSoundFades();
  EXPECT_TRUE(s.seQueueHandles.empty());
  EXPECT_EQ(g_fake.live.count(h), 0u);
  EXPECT_EQ(s.indexMaps[2][0], 0);

  // A stop request with delay 0 and id 7 stops every effect of id 7 at once and deletes their
  // duplicates; the effect of id 3 goes on.
  s.PlayDatabaseSound(kSoundSe, 1, 0, 0, 7);
  s.PlayDatabaseSound(kSoundSe, 1, 0, 0, 7);
  s.PlayDatabaseSound(kSoundSe, 2, 0, 0, 3);
  s.UpdateSoundFades();
  const std::vector<int> queued = s.seQueueHandles;
  ASSERT_EQ(queued.size(), 3u);
  s.PlayDatabaseSound(kSoundSe, -1, 0, 0, 7);
  EXPECT_EQ(s.seQueueHandles, std::vector<int>{queued[2]});
  EXPECT_EQ(g_fake.live.count(queued[0]) + g_fake.live.count(queued[1]), 0u);
  EXPECT_EQ(g_fake.playing.count(queued[2]), 1u);

  // A negative delay is never started; the next update removes it. A finished effect removed
  // in an update leaves the one queued before it counted down once.
  s.StopSeById(-1);
  s.PlayDatabaseSound(kSoundSe, 1, 5, 0, 1);
  s.PlayDatabaseSound(kSoundSe, 2, -1, 0, 1);
  const int never = s.seQueueHandles[1];
  TakeLog();
  s.UpdateSoundFades();
  EXPECT_FALSE(Has(TakeLog(), Line("Play", never, 1, 1)));
  EXPECT_EQ(s.seQueueDelays, std::vector<int>{4});
  EXPECT_EQ(g_fake.live.count(never), 0u);
}

TEST_F(SoundPlayback, DelayedStopRequestAndVolumes) {
  SoundControl& s = g_SoundControl;
  s.PlayDatabaseSound(kSoundSe, 1, 0, 0, 4);  // 50 % at tempo 150
  const std::vector<std::string> log = TakeLog();
  const int dup = s.seQueueHandles[0];
  EXPECT_TRUE(Has(log, Line("Volume", 125, dup)));
  EXPECT_TRUE(Has(log, Line("Frequency", 66150, dup)));
  s.PlayDatabaseSound(kSoundSe, -1, 2, 0, 4);  // stops id 4 in two updates
  s.UpdateSoundFades();
  s.UpdateSoundFades();
  EXPECT_EQ(s.seQueueHandles.size(), 2u);
  s.UpdateSoundFades();
  EXPECT_TRUE(s.seQueueHandles.empty());
  EXPECT_EQ(g_fake.live.count(dup), 0u);
}

// Stop id 0 ends the effects queued with id 0 and every sound the database entries hold, but
// not the duplicates of other ids; -1 ends every queued effect. Leaving the map scene follows
// the stop of id 0 with the release of every handle, so nothing is heard after it.
TEST_F(SoundPlayback, StopOfIdZeroAndOfEveryId) {
  SoundControl& s = g_SoundControl;
  for (const int id : {0, -1}) {
    s.PlayDatabaseSound(kSoundSe, 2, 0, 0, 0);  // on the entry's own handle
    s.PlayDatabaseSound(kSoundSe, 1, 0, 0, 5);  // a duplicate of id 5
    PlaySeByIndex(0, 1, 0, 0);                  // a cursor sound: a duplicate of id -1
    s.UpdateSoundFades();
    const std::vector<int> queued = s.seQueueHandles;
    ASSERT_EQ(queued.size(), 3u) << id;
    s.PlayDatabaseSound(kSoundSe, -1, 0, 0, id);
    const std::vector<int> left = id == 0 ? std::vector<int>{queued[1], queued[2]} : std::vector<int>{};
    EXPECT_EQ(s.seQueueHandles, left) << id;
    EXPECT_EQ(g_fake.playing.count(queued[0]), 0u) << id;
    EXPECT_EQ(g_fake.playing.count(s.indexMaps[2][1]), 0u) << id;
    for (const int h : left) EXPECT_EQ(g_fake.playing.count(h), 1u) << id;
    if (id == 0) {
      s.ReleaseUnusedSounds(true);
      EXPECT_TRUE(g_fake.playing.empty());
      EXPECT_TRUE(g_fake.live.empty());
      s.StopSeById(-1);
    }
  }
}

TEST_F(SoundPlayback, MissingCursorSoundStopsNothingAndDuplicatesDoNotLeak) {
  SoundControl& s = g_SoundControl;
  s.PlayDatabaseSound(kSoundSe, 2, 0, 0, 5);
  s.UpdateSoundFades();
  const int bell = s.seQueueHandles[0];
  g_fake.files.erase("Data/Sounds/cursor.wav");
  PlaySeByIndex(0, 0, 0, 0);  // its file is missing: the duplicate fails
  EXPECT_EQ(ErrorBoxes(), 1);
  EXPECT_EQ(s.seQueueHandles, std::vector<int>{bell});
  s.UpdateSoundFades();
  EXPECT_EQ(g_fake.playing.count(bell), 1u);

  // Every cursor sound plays on its own duplicate; finished ones are all deleted.
  for (int i = 0; i < 3; ++i) PlaySeByIndex(0, 1, 0, 0);
  s.UpdateSoundFades();
  const int entry = s.indexMaps[2][1];
  EXPECT_EQ(g_fake.playing.size(), 4u);
  g_fake.playing.clear();
  s.UpdateSoundFades();
  s.UpdateSoundFades();
  EXPECT_TRUE(s.seQueueHandles.empty());
  // Only the cached entry sounds are left.
  EXPECT_EQ(g_fake.live, (std::set<int>{s.indexMaps[2][2], entry}));
}

TEST_F(SoundPlayback, ReleaseUnusedKeepsWhatPlaysOrWaits) {
  SoundControl& s = g_SoundControl;
  s.PlayDatabaseSound(kSoundBgm, 0, 0, 0, -1);
  s.PlayDatabaseSound(kSoundSe, 0, 0, 0, 0);
  s.PlayDatabaseSound(kSoundSe, 2, 20, 0, 0);  // waits in the queue
  ASSERT_TRUE(s.LoadDatabaseSound(kSoundSe, 1));
  s.UpdateSoundFades();
  const int bgm = s.currentBgm, playing = s.indexMaps[2][0], waiting = s.indexMaps[2][2], idle = s.indexMaps[2][1];
  EXPECT_FALSE(s.ReleaseDatabaseSound(kSoundBgm, 0));  // the current BGM stays
  s.ReleaseUnusedSounds(false);
  EXPECT_EQ(g_fake.live, (std::set<int>{bgm, playing, waiting}));
  EXPECT_EQ(s.indexMaps[2][1], 0);
  EXPECT_NE(idle, 0);
}

TEST_F(SoundPlayback, EleventhMusicByFileNameReusesTheFirstSpare) {
  SoundControl& s = g_SoundControl;
  for (int i = 0; i <= 10; ++i) AddFile("Data/Music/f" + std::to_string(i) + ".ogg", 50 + static_cast<size_t>(i));
  for (int i = 0; i <= 10; ++i) {
    const int spare = s.PlaySoundByFileName(kSoundBgm, 0, 0, 100, 100, 0, "Music/f" + std::to_string(i) + ".ogg");
    ASSERT_EQ(spare, 3 + i % 10) << i;
    s.PlayDatabaseSound(kSoundBgm, spare, 0, 0, -1);
    s.UpdateSoundFades();
    // The spare used just before is cleared whenever a new one is taken.
    EXPECT_EQ(GetDatabaseString(g_SystemDatabase, 1, 3 + (i + 9) % 10, 0), "");
    EXPECT_EQ(GetDatabaseString(g_SystemDatabase, 1, spare, 0), "Music/f" + std::to_string(i) + ".ogg");
  }
  EXPECT_EQ(g_GameRuntime.spareSoundCounters[0], 1);
  // The same file again only adjusts the music: -10, and the counter stays.
  EXPECT_EQ(s.PlaySoundByFileName(kSoundBgm, 0, 0, 60, 100, 0, "Music/f10.ogg"), -10);
  EXPECT_EQ(g_GameRuntime.spareSoundCounters[0], 1);
  EXPECT_EQ(s.currentBgmVolume, 60);
}

TEST_F(SoundPlayback, FileNameTextsAndStops) {
  SoundControl& s = g_SoundControl;
  AddFile("Data/Music/x.ogg", 30);
  // A name, a line feed and 80: volume 80.
  const int spare = s.PlaySoundByFileName(kSoundBgm, 0, 0, 100, 100, 0, "Music/x.ogg\r\n80");
  EXPECT_EQ(GetDatabaseInt(g_SystemDatabase, 1, spare, 1), 80);
  EXPECT_EQ(g_GameRuntime.lastFileSoundVolume, 80);
  EXPECT_EQ(s.PlaySoundByFileName(kSoundBgm, 0, 0, 100, 100, 0, "\nMusic/x.ogg"), -1);
  // Played and stopped without a fade: its handle is deleted and its name forgotten.
  s.PlayDatabaseSound(kSoundBgm, spare, 0, 0, -1);
  const int h = s.currentBgm;
  ASSERT_NE(h, 0);
  s.PlayDatabaseSound(kSoundBgm, -1, 0, 0, -1);
  s.UpdateSoundFades();
  EXPECT_EQ(g_fake.live.count(h), 0u);
  EXPECT_EQ(g_BgmBgsFileNames.count("Data/Music/x.ogg"), 0u);
  // "INITIALIZE" stops music and background sound and resets the record.
  s.PlayDatabaseSound(kSoundBgs, 0, 0, 0, -1);
  EXPECT_EQ(s.PlaySoundByFileName(kSoundBgm, 0, 0, 100, 100, 0, "INITIALIZE"), -10);
  EXPECT_EQ(g_ScreenState.currentBgs, -1);
  EXPECT_FALSE(s.midiPreloaded);
  EXPECT_TRUE(g_fake.live.empty());
}

TEST_F(SoundPlayback, LoopTagsReachTheLibrary) {
  AddFile("Data/Music/a.ogg", 600, "OggS....LOOPSTART=1000\x01LOOPLENGTH=500\x01");
  g_SoundControl.PlayDatabaseSound(kSoundBgm, 0, 0, 0, -1);
  const int h = g_SoundControl.currentBgm;
  const std::vector<std::string> log = TakeLog();
  EXPECT_TRUE(Has(log, Line("LoopSample", 1000, h)));
  EXPECT_TRUE(Has(log, Line("LoopEnd", 1500, h)));
  // The entry's own loop value wins over the tags.
  SetEntries({{"Music/a.ogg", 0, 0, 2500}}, {}, {});
  g_SoundControl.PlayDatabaseSound(kSoundBgm, 0, 0, 0, -1);
  EXPECT_TRUE(Has(TakeLog(), Line("LoopTime", 2500, g_SoundControl.currentBgm)));
}

TEST_F(SoundPlayback, MidiMusicThroughThePlayer) {
  SetEntries({{"Music/a.ogg"}, {"Music/theme.MID", 0, 0, 30}, {"Music/gone.mid"}}, {}, {});
  AddFile("Data/Music/theme.MID", 64);
  SoundControl& s = g_SoundControl;
  s.PlayDatabaseSound(kSoundBgm, 0, 0, 0, -1);
  const int ogg = s.currentBgm;
  std::vector<std::string> log = TakeLog();
  EXPECT_TRUE(Has(log, Line("MidiAdd", 64, 1, 2)));  // list number = index + 1
  EXPECT_EQ(ErrorBoxes(), 1);                       // the missing one, once
  EXPECT_EQ(s.MidiState(1), 1);
  EXPECT_EQ(s.MidiState(2), -1);
  EXPECT_FALSE(s.LoadDatabaseSound(kSoundBgm, 1));

  s.PlayDatabaseSound(kSoundBgm, 1, 0, 200, -1);
  log = TakeLog();
  EXPECT_EQ(log, (std::vector<std::string>{Line("MidiVolume", -127), Line("MidiTempo", 100), Line("MidiPlay", 1, 2, 200, 0, 24)}));
  s.UpdateSoundFades();
  s.UpdateSoundFades();
  log = TakeLog();
  EXPECT_TRUE(Has(log, Line("MidiVolume", -12)));  // full volume
  EXPECT_TRUE(Has(log, Line("Release", ogg)));     // the sound track faded out and went

  // The missing file plays nothing and shows nothing more.
  s.PlayDatabaseSound(kSoundBgm, 2, 0, 0, -1);
  EXPECT_TRUE(TakeLog().empty());
  EXPECT_EQ(ErrorBoxes(), 1);
}

TEST_F(SoundPlayback, MidiWithoutThePlayerKeepsTheMusic) {
  SetEntries({{"Music/a.ogg"}, {"Music/theme.mid"}}, {}, {});
  AddFile("Data/Music/theme.mid", 64);
  MidiAvailable = 0;
  SoundControl& s = g_SoundControl;
  s.PlayDatabaseSound(kSoundBgm, 0, 0, 0, -1);
  const int ogg = s.currentBgm;
  TakeLog();
  s.PlayDatabaseSound(kSoundBgm, 1, 0, 0, -1);
  for (int i = 0; i < 3; ++i) s.UpdateSoundFades();
  EXPECT_EQ(g_ScreenState.currentBgm, 1);
  EXPECT_EQ(s.currentBgm, ogg);
  EXPECT_EQ(g_fake.playing.count(ogg), 1u);
  for (const std::string& line : TakeLog()) EXPECT_EQ(line.rfind("Midi", 0), std::string::npos) << line;
}

TEST(MidiVolumeCurveTest, LevelsByDataVersion) {
  const GameSettings saved = g_GameSettings;
  struct Case {
    int version, level, expected;
  } cases[] = {
      {211, -12, -12}, {211, -110, -110}, {211, -139, -125}, {210, -12, -6}, {210, -139, -69}, {210, 5, 5},
  };
  for (const Case& c : cases) {
    g_GameSettings.values[kValueDataVersion] = static_cast<int16_t>(c.version);
    EXPECT_EQ(MidiVolumeCurve(c.level), c.expected) << c.version << " " << c.level;
  }
  g_GameSettings = saved;
}

}  // namespace

// ---- the map settings' sounds ----

class MapSounds : public SoundPlayback {
 protected:
  // System Database type 0, one entry per map: music index, background sound index, and the
  // two file texts the index -3 reads.
  struct MapSound {
    int bgm = -2, bgs = -2;
    std::string bgmFile, bgsFile;
  };
  void SetMaps(const std::vector<MapSound>& maps) {
    DatabaseTypeValues& type = g_SystemDatabase.typeValues[0];
    type.itemCodes = {2000, 1000, 1001, 1002, 1003, 2001, 2002};
    g_SystemDatabase.typeDefinitions[0].itemNames.resize(7);
    g_SystemDatabase.typeDefinitions[0].defaults.resize(7);
    type.entries.clear();
    for (const MapSound& m : maps) {
      DatabaseEntry entry;
      entry.stringValues = {"map", m.bgmFile, m.bgsFile};
      entry.intValues = {m.bgm, m.bgs, 0, -2};
      type.entries.push_back(entry);
    }
    g_SystemDatabase.typeDefinitions[0].entryNames.resize(maps.size());
  }
  void Enter(int map) {
    g_MapState.mapId = map;
    ApplyMapSettings();
  }
};

TEST_F(MapSounds, MusicThatPlaysOnChangesToTheMapsVolume) {
  SoundControl& s = g_SoundControl;
  SetMaps({{1, -2, "", ""}, {1, -2, "", ""}, {0, -2, "", ""}});
  Enter(0);
  const int h = s.currentBgm;
  for (int i = 0; i < 8; ++i) s.UpdateSoundFades();
  EXPECT_EQ(s.currentBgmVolume, 80);
  // A sound command turned the music down to 40 %; the next map with the same music brings it
  // back to its 80 % over five frames, without a restart.
  s.currentBgmVolume = 40;
  TakeLog();
  Enter(1);
  std::vector<int> steps;
  for (int i = 0; i < 7; ++i) {
    s.UpdateSoundFades();
    for (const std::string& line : TakeLog()) {
      EXPECT_EQ(line.find("Play("), std::string::npos) << line;
      if (line.rfind("Volume(", 0) == 0) steps.push_back(std::stoi(line.substr(7)));
    }
  }
  EXPECT_EQ(steps, (std::vector<int>{120, 140, 160, 180, 200}));  // 48 .. 80 % at the 2.5 scale
  EXPECT_EQ(s.currentBgm, h);
  // The music percentage of the screen state scales the target.
  g_ScreenState.bgmVolume = 50;
  Enter(0);
  for (int i = 0; i < 7; ++i) s.UpdateSoundFades();
  EXPECT_EQ(s.currentBgmVolume, 40);
  // A new music fades in to the map's volume.
  Enter(2);
  for (int i = 0; i < 8; ++i) s.UpdateSoundFades();
  EXPECT_EQ(g_ScreenState.currentBgm, 0);
  EXPECT_EQ(s.currentBgmVolume, 50);
}

TEST_F(MapSounds, BackgroundSoundFromAFileIsKeptWhenTheNextMapNamesItAgain) {
  SoundControl& s = g_SoundControl;
  SetMaps({{-2, -3, "", "Sounds/rain.ogg\n60\n100\n0"},
           {-2, -3, "", "Sounds/rain.ogg\n60\n100\n0"},
           {-2, -3, "", "Sounds/missing.ogg"}});
  Enter(0);
  const int h = s.currentBgs;
  ASSERT_NE(h, 0) << "the map's file is played";
  EXPECT_EQ(g_ScreenState.bgsFileName, "Sounds/rain.ogg");
  for (int i = 0; i < 8; ++i) s.UpdateSoundFades();
  EXPECT_EQ(s.currentBgsVolume, 60);
  TakeLog();
  Enter(1);
  for (int i = 0; i < 8; ++i) s.UpdateSoundFades();
  EXPECT_EQ(s.currentBgs, h) << "the same file plays on";
  EXPECT_EQ(g_fake.playing.count(h), 1u);
  EXPECT_EQ(s.currentBgsVolume, 60);
  // A file that cannot be loaded ends the background sound, and nothing is left playing.
  Enter(2);
  for (int i = 0; i < 8; ++i) s.UpdateSoundFades();
  Enter(2);
  EXPECT_EQ(g_ScreenState.currentBgs, -1);
  EXPECT_EQ(s.currentBgs, 0);
}
