// What the sound-control suites share: the game library's sound calls and the MIDI player's
// entry points replaced by fakes that write one line per call into a log, sound files held in
// memory, and a System Database with a few BGM, BGS and SE entries and their ten spares.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "engine/core/database.h"
#include "engine/core/database_access.h"
#include "engine/core/game_runtime.h"
#include "engine/core/game_settings.h"
#include "engine/core/globals.h"
#include "engine/core/temp_folder.h"
#include "engine/core/game_screen_state.h"
#include "engine/core/error_box.h"
#include "engine/services/midi_player.h"
#include "engine/services/sound_control.h"

namespace sound_test {

// The fakes capture nothing and keep all their state here, so assigning a new FakeSound gives a
// test an empty log, no files and no handles.
struct FakeSound {
  std::vector<std::string> log;
  // Keyed by the exact path handed to ReadWholeFile, data folder prefix included, as in
  // "Data/Music/a.ogg".
  std::map<std::string, std::vector<uint8_t>> files;
  std::set<int> live;     // handles made and not yet deleted
  std::set<int> playing;  // handles that play
  // Counts up through loads and duplicates and is not wound back by a release or DeleteAll, so a
  // sound loaded again shows a new number: 100 first, then 101.
  int nextHandle = 100;
  bool failLoads = false;
};
inline FakeSound g_fake;

// Joins the arguments with commas, so Line("Play", 100, 3, 1) gives "Play(100,3,1)". The fold runs
// left to right, and first is cleared only after the first argument is added, which keeps a comma
// from leading. Tests compare these strings exactly.
template <typename... Args>
std::string Line(const char* name, Args... args) {
  std::string text = name;
  text += "(";
  bool first = true;
  ((text += (first ? "" : ","), text += std::to_string(args), first = false), ...);
  return text + ")";
}

// Returns the result it is given, so a fake can record its call and answer it in one expression.
inline int Log(const std::string& line, int result = 0) {
  g_fake.log.push_back(line);
  return result;
}

inline SoundLibraryCalls FakeCalls() {
  SoundLibraryCalls c{};
  c.SetSoundLoadDataType = [](int t) { return Log(Line("LoadType", t)); };
  c.SetSoundLoadIgnoreLoopTags = [](int f) { return Log(Line("IgnoreTags", f)); };
  // The log holds the size of the image, not its content, so tests tell files apart by size. A
  // good load of 40 bytes reads "Load(40)=100"; a failed one reads "Load(40)", returns -1 and uses
  // up no handle number.
  c.LoadSoundHandleFromMemImage = [](const void*, int64_t size, int, int) {
    if (g_fake.failLoads) return Log(Line("Load", size), -1);
    const int h = g_fake.nextHandle++;
    g_fake.live.insert(h);
    return Log(Line("Load", size) + "=" + std::to_string(h), h);
  };
  // A copy is a live handle of its own and needs its own release. Duplicating a handle that is not
  // live gives -1 and takes no number.
  c.DuplicateSoundHandle = [](int h, int n) {
    if (g_fake.live.count(h) == 0) return Log(Line("Duplicate", h, n) + "=-1", -1);
    const int d = g_fake.nextHandle++;
    g_fake.live.insert(d);
    return Log(Line("Duplicate", h, n) + "=" + std::to_string(d), d);
  };
  // A call on a dead handle is logged but marks nothing as playing. No time passes here: a sound
  // plays on until it is stopped, released or deleted with the rest.
  c.PlaySoundHandle = [](int h, int type, int restart) {
    if (g_fake.live.count(h) != 0) g_fake.playing.insert(h);
    return Log(Line("Play", h, type, restart));
  };
  c.StopSoundHandle = [](int h, int e) {
    g_fake.playing.erase(h);
    return Log(Line("Stop", h, e));
  };
  // Asked often; not logged.
  c.IsSoundHandlePlaying = [](int h) { return g_fake.live.count(h) == 0 ? -1 : g_fake.playing.count(h) != 0 ? 1 : 0; };
  c.SetSoundHandleVolume = [](int v, int h) { return Log(Line("Volume", v, h)); };
  c.GetSoundHandleFrequency = [](int) { return 44100; };
  c.SetSoundHandleFrequency = [](int f, int h) { return Log(Line("Frequency", f, h)); };
  c.SetSoundLoopPointTime = [](int64_t ms, int h) { return Log(Line("LoopTime", ms, h)); };
  c.SetSoundLoopPointSample = [](int64_t s, int h) { return Log(Line("LoopSample", s, h)); };
  c.SetSoundLoopEndSample = [](int64_t s, int h) { return Log(Line("LoopEnd", s, h)); };
  c.SetSoundPlayPositionTime = [](int64_t ms, int h) { return Log(Line("Position", ms, h)); };
  c.DeleteAllSoundHandles = [] {
    g_fake.live.clear();
    g_fake.playing.clear();
    return Log("DeleteAll()");
  };
  // Also takes the handle out of the playing set, and returns -1 when it was not live, as on a
  // second release.
  c.ReleaseHandle = [](int h) {
    const bool had = g_fake.live.erase(h) != 0;
    g_fake.playing.erase(h);
    return Log(Line("Release", h), had ? 0 : -1);
  };
  // Returns at once, so waits cost the tests no time, and leaves no log line.
  c.WaitMilliseconds = [](int) { return 0; };
  // For an unknown path it returns false and leaves bytes as they were.
  c.ReadWholeFile = [](const std::string& path, std::vector<uint8_t>& bytes) {
    const auto found = g_fake.files.find(path);
    if (found == g_fake.files.end()) return false;
    bytes = found->second;
    return true;
  };
  return c;
}

inline MidiEntryPoints FakeMidi() {
  MidiEntryPoints m;
  m.GGS4OpenDevice = [](int d, void*) { return Log(Line("MidiOpen", d)); };
  m.GGS4Play = [](int o, int l, int s, int f, int k) { return Log(Line("MidiPlay", o, l, s, f, k)); };
  m.GGS4Stop = [](int f) { Log(Line("MidiStop", f)); };
  m.GGS4Pause = [] { Log("MidiPause()"); };
  m.GGS4Restart = [] { Log("MidiRestart()"); };
  // Logged as a rounded whole percentage, since to_string on a float would print six decimals: 1.5
  // becomes 150.
  m.GGS4SetMasterTempo = [](float t) { Log(Line("MidiTempo", static_cast<int>(t * 100 + 0.5f))); };
  m.GGS4SetMasterVolume = [](int v) { Log(Line("MidiVolume", v)); };
  m.GGS4GetPlayerStatus = [](void*, int) {};
  m.GGS4AddListFromMemory = [](const void*, int size, int o, int l) { return Log(Line("MidiAdd", size, o, l)); };
  m.GGS4DeleteListItem = [](int l) { Log(Line("MidiDelete", l)); };
  m.GGS4ClearList = [] { Log("MidiClear()"); };
  m.GGS4GetSmfInformation = [](void*, int, int) { return 0; };
  return m;
}

// A sound entry: file name, volume, tempo, loop value (or key shift).
struct Entry {
  std::string name;
  int volume = 0, tempo = 0, loop = 0;
};

class SoundTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // getcwd returns its buffer on success. The old folder must be known before the chdir, because
    // TearDown goes back to it.
    ASSERT_EQ(getcwd(previousFolder_, sizeof previousFolder_), previousFolder_);
    ASSERT_EQ(chdir(folder_.path().c_str()), 0);
    g_fake = FakeSound();
    savedLibrary_ = g_SoundLibrary;
    g_SoundLibrary = FakeCalls();
    ResetMidiPlayerBindingForTests();
    g_MidiEntryPoints = FakeMidi();
    savedDatabase_ = g_SystemDatabase;
    savedSettings_ = g_GameSettings;
    g_GameSettings.values[kValueDataVersion] = 211;
    DataFolderPrefix = "Data/";
    SEandBGM = 3;
    MidiAvailable = 1;
    FrameStep = 1;
    // The box count is global and runs on from test to test, so ErrorBoxes() subtracts this
    // starting value.
    errorBoxes_ = g_ErrorBoxCount;
    AssignGameRuntime(g_GameRuntime, Game_Runtime());
    g_GameRuntime.sceneNumber = 1;  // the error box shows only while a game runs
    // Comes after the new runtime record, because SetEntries writes the spare counts into it.
    SetEntries({{"Music/a.ogg"}, {"Music/b.ogg", 80, 0, 0}, {"Music/c.ogg"}},
               {{"Sounds/rain.ogg"}, {"Sounds/wind.ogg"}},
               {{"Sounds/cursor.wav"}, {"Sounds/ok.wav", 50, 150, 0}, {"Sounds/bell.wav"}});
    // Each size is different, so a log line names its file: "Load(46)" can only be ok.wav.
    AddFile("Data/Music/a.ogg", 40);
    AddFile("Data/Music/b.ogg", 41);
    AddFile("Data/Music/c.ogg", 42);
    AddFile("Data/Sounds/rain.ogg", 43);
    AddFile("Data/Sounds/wind.ogg", 44);
    AddFile("Data/Sounds/cursor.wav", 45);
    AddFile("Data/Sounds/ok.wav", 46);
    AddFile("Data/Sounds/bell.wav", 47);
  }
  void TearDown() override {
    g_SoundControl = SoundControl();
    g_SoundLibrary = savedLibrary_;
    ResetMidiPlayerBindingForTests();
    g_SystemDatabase = savedDatabase_;
    g_GameSettings = savedSettings_;
    g_ScreenState = Game_ScreenState();
    AssignGameRuntime(g_GameRuntime, Game_Runtime());
    // Members are destroyed after TearDown, so the process has left folder_ by the time that goes
    // away.
    EXPECT_EQ(chdir(previousFolder_), 0);
  }

  // System Database types 1 (BGM), 2 (BGS) and 3 (SE) with these entries and ten spares each;
  // type 0 holds the map settings.
  void SetEntries(const std::vector<Entry>& bgm, const std::vector<Entry>& bgs, const std::vector<Entry>& se) {
    Database& db = g_SystemDatabase;
    // Starts from an empty database, so a test may call SetEntries again with other lists; nothing
    // of the earlier entries remains.
    db = Database();
    db.kind = kSystemDatabase;
    db.typeValues.resize(4);
    db.typeDefinitions.resize(4);
    const std::vector<Entry>* lists[3] = {&bgm, &bgs, &se};
    for (int kind = 0; kind < 3; ++kind) {
      DatabaseTypeValues& type = db.typeValues[static_cast<size_t>(kind + 1)];
      // Four item codes for the one string and three numbers of each entry; the names and defaults
      // below are sized to match.
      type.itemCodes = {2000, 1000, 1001, 1002};
      db.typeDefinitions[static_cast<size_t>(kind + 1)].itemNames.resize(4);
      db.typeDefinitions[static_cast<size_t>(kind + 1)].defaults.resize(4);
      type.entries.clear();
      for (const Entry& e : *lists[kind]) {
        DatabaseEntry entry;
        entry.stringValues = {e.name};
        entry.intValues = {e.volume, e.tempo, e.loop};
        type.entries.push_back(entry);
      }
      // Spares follow the real entries: with three BGM entries they take indexes 3 to 12.
      for (int i = 0; i < 10; ++i) {
        DatabaseEntry spare;
        spare.stringValues = {""};
        spare.intValues = {0, 0, 0};
        type.entries.push_back(spare);
      }
      db.typeDefinitions[static_cast<size_t>(kind + 1)].entryNames.resize(type.entries.size());
      // The number of real entries is also the index of the first spare.
      g_GameRuntime.spareSoundCounts[static_cast<size_t>(kind)] = static_cast<int>(lists[kind]->size());
      g_GameRuntime.spareSoundCounters[static_cast<size_t>(kind)] = 0;
    }
    g_ScreenState = Game_ScreenState();
    g_SoundControl = SoundControl();
    // Runs once the database is filled and on a new SoundControl, so no loaded sound is remembered
    // from before. The log, files and handles in g_fake stay.
    g_SoundControl.InitSoundControl();
  }

  // The text overwrites the start of the filler, so size must be at least the length of text. An
  // existing file at the path is replaced.
  void AddFile(const std::string& path, size_t size, const std::string& text = "") {
    std::vector<uint8_t> bytes(size, 'x');
    std::copy(text.begin(), text.end(), bytes.begin());
    g_fake.files[path] = bytes;
  }

  // The log since the last call, and a fresh log.
  std::vector<std::string> TakeLog() {
    std::vector<std::string> log = std::move(g_fake.log);
    // A moved-from vector has no guaranteed content, so the clear makes the fresh log certain.
    g_fake.log.clear();
    return log;
  }
  long ErrorBoxes() const { return g_ErrorBoxCount - errorBoxes_; }

  TempFolder folder_;
  char previousFolder_[4096] = {};
  SoundLibraryCalls savedLibrary_{};
  Database savedDatabase_;
  GameSettings savedSettings_;
  long errorBoxes_ = 0;
};

}  // namespace sound_test
