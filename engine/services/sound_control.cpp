// The sound control record, the loading of sounds by database index and by file name, the
// loop tags, the MIDI preload and every release and reset (see sound_control.h).
#include "engine/services/sound_control.h"

#include <algorithm>
#include <cstdint>

#include "engine/core/database.h"
#include "engine/core/data_container.h"
#include "engine/core/database_access.h"
#include "engine/core/globals.h"
#include "engine/core/game_runtime.h"
#include "engine/core/message_format.h"
#include "engine/core/error_box.h"
#include "engine/services/midi_player.h"
#include "library/core/clock.h"
#include "library/core/handle_manager.h"
#include "library/files/file_handle.h"
#include "library/graphics/graph_handle.h"
#include "library/sound/sound.h"

namespace {

// Loads sounds into game-library handles and lets them go again, keeping maps that tell which
// handle belongs to which database entry or file. A database entry below the first spare one is
// read by LoadDatabaseSound. A file given by name goes through LoadSoundByFileName, whose result
// the caller looks up in the shared file-name maps. A handle of 0 in an index map means nothing is
// loaded, so releasing a sound zeroes its entry. MIDI music has no handle: its state is kept by
// music entry and must be filled by PreloadMidiFiles before the first play. Library calls made by
// SoundControl go through g_SoundLibrary.
bool ReadWholeFileThroughLibrary(const std::string& path, std::vector<uint8_t>& bytes) {
  const int handle = ZeRad::OpenFileHandle(path.c_str(), 0);
  if (handle <= 0) return false;
  const int64_t size = ZeRad::GetFileSizeByPath(path.c_str());
  // A negative size counts as 0. An empty file skips the read and still succeeds, with no bytes.
  bytes.assign(static_cast<size_t>(std::max<int64_t>(size, 0)), 0);
  const int64_t read = bytes.empty() ? 0 : ZeRad::ReadFromFileHandle(bytes.data(), bytes.size(), handle);
  ZeRad::Handle_Release(handle);
  if (read < 0) return false;
  // A read that brings fewer bytes than the reported size shortens the buffer, so no zero padding
  // is taken for sound data.
  bytes.resize(static_cast<size_t>(read));
  return true;
}

int DeleteAllSoundHandlesCall() { return ZeRad::DeleteAllSoundHandles(); }

bool ContainsText(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

// ".mid" or ".MID" at or after the fifth-last character, so one more character may follow.
bool HasMidiExtension(const std::string& path) {
  // For "Data/x.midi" (11 characters) the search starts at 6, where ".mid" stands. Mixed case such
  // as ".Mid" does not match.
  const size_t from = path.size() >= 5 ? path.size() - 5 : 0;
  return path.find(".mid", from) != std::string::npos || path.find(".MID", from) != std::string::npos;
}

void ReportLoadError(const std::string& heading, const std::string& message, bool withLocation) {
  ErrorBox(true, heading, message, withLocation ? GetErrorLocationText() : std::string());
}

// Decimal digits from at, stopping at the first other byte or the end; saturates instead of
// overflowing.
int64_t ReadDigits(const uint8_t* image, size_t size, size_t at) {
  int64_t value = 0;
  for (; at < size && image[at] >= '0' && image[at] <= '9'; ++at) {
    const int digit = image[at] - '0';
    // The test comes before the multiplication, so the value cannot overflow. Once at INT64_MAX it
    // stays there while the remaining digits are passed over.
    value = value > (INT64_MAX - digit) / 10 ? INT64_MAX : value * 10 + digit;
  }
  return value;
}

// With all false the search ends at the first name that maps to the handle; with all true every
// such name goes. erase returns the next position, so the iterator stays valid.
void EraseHandleFromMap(std::map<std::string, int>& names, int handle, bool all) {
  for (auto it = names.begin(); it != names.end();) {
    if (it->second == handle) {
      it = names.erase(it);
      if (!all) return;
    } else {
      ++it;
    }
  }
}

// Music and background sound share one map, so a file loaded by name for one is found again for
// the other.
std::map<std::string, int>& FileNameMap(int kind) { return kind == kSoundSe ? g_SeFileNames : g_BgmBgsFileNames; }

}  // namespace

// The table is filled by position, so the order here must follow the fields of SoundLibraryCalls.
// Several neighbours have the same signature, and swapping them would still compile.
SoundLibraryCalls DefaultSoundLibraryCalls() {
  return SoundLibraryCalls{
      &ZeRad::SetSoundLoadDataType,     &ZeRad::SetSoundLoadIgnoreLoopTags, &ZeRad::LoadSoundHandleFromMemImage,
      &ZeRad::DuplicateSoundHandle,     &ZeRad::PlaySoundHandle,            &ZeRad::StopSoundHandle,
      &ZeRad::IsSoundHandlePlaying,     &ZeRad::SetSoundHandleVolume,       &ZeRad::GetSoundHandleFrequency,
      &ZeRad::SetSoundHandleFrequency,  &ZeRad::SetSoundLoopPointTime,      &ZeRad::SetSoundLoopPointSample,
      &ZeRad::SetSoundLoopEndSample,    &ZeRad::SetSoundPlayPositionTime,   &DeleteAllSoundHandlesCall,
      &ZeRad::ReleaseHandle,            &ZeRad::WaitMilliseconds,           &ReadWholeFileThroughLibrary,
  };
}

SoundLibraryCalls g_SoundLibrary = DefaultSoundLibraryCalls();
SoundControl g_SoundControl;
std::map<std::string, int> g_BgmBgsFileNames;
std::map<std::string, int> g_SeFileNames;

SoundControl::SoundControl() {
  g_BgmBgsFileNames.clear();
  g_SeFileNames.clear();
}

// This is not a destructor and must be called explicitly. It deletes the library's sound handles,
// not just those of this record, and then empties the tables that name them. The current and
// previous handles, volumes and fade counters keep their values, so the record needs a reset or an
// assignment before further use.
void SoundControl::DestroySoundControl() {
  g_SoundLibrary.DeleteAllSoundHandles();
  seQueueHandles.clear();
  seQueueDelays.clear();
  seQueueIds.clear();
  g_BgmBgsFileNames.clear();
  g_SeFileNames.clear();
  for (auto& map : indexMaps) map.clear();
  baseFrequency.clear();
  loopStart.clear();
  loopEnd.clear();
  midiStates.clear();
  reusedSeHandles.clear();
}

// The copy is member by member: handles are copied as numbers, not duplicated, so both records
// then name the same sounds. The shared file-name maps are not touched.
SoundControl& SoundControl::CopyAssignSoundControl(const SoundControl& other) {
  *this = other;
  return *this;
}

bool SoundControl::InitSoundControl() {
  // There is one state for each music entry and 20 more: 30 entries give 50 states, all 0. A
  // negative entry count is taken as 0.
  midiStates.assign(static_cast<size_t>(std::max(0, GetDatabaseEntryCount(g_SystemDatabase, 1)) + 20), 0);
  volumeScale = 2.5;
  return true;
}

// An index outside the table answers 0, so it is treated as music that is not MIDI.
int SoundControl::MidiState(int index) const {
  return index >= 0 && static_cast<size_t>(index) < midiStates.size() ? midiStates[static_cast<size_t>(index)] : 0;
}

void SoundControl::SetMidiState(int index, int state) {
  if (index < 0) return;
  // The table grows as far as the index needs, and the entries in between become 0.
  if (static_cast<size_t>(index) >= midiStates.size()) midiStates.resize(static_cast<size_t>(index) + 1, 0);
  midiStates[static_cast<size_t>(index)] = state;
}

// The stored value is used as the index of the first spare entry, not as a number of entries.
// Entries from there on are filled by PlaySoundByFileName. kind must be 0 to 2.
int SoundControl::FirstSpare(int kind) const { return g_GameRuntime.spareSoundCounts[static_cast<size_t>(kind)]; }

// The result true does not prove that a sound is there: the stop index, a kind that is switched
// off and a spare entry also answer true. Callers must look in indexMaps for a handle other than
// 0.
bool SoundControl::LoadDatabaseSound(int kind, int index) {
  if (index == -1) return true;
  // SEandBGM lets music and background sound through at 2 or 3, and sound effects at 1 or 3.
  if ((kind == kSoundBgm || kind == kSoundBgs) && SEandBGM != 2 && SEandBGM != 3) return true;
  if (kind == kSoundSe && SEandBGM != 1 && SEandBGM != 3) return true;
  // MIDI music is held in the MIDI player's list, so there is no handle to make for it.
  if (kind == kSoundBgm && MidiState(index) == 1) return false;
  // A spare entry gets its handle from PlaySoundByFileName, so nothing is read from the database
  // for it here.
  if (index >= FirstSpare(kind)) return true;
  if (index < 0 || kind < 0 || kind > 2) return false;
  const bool music = kind != kSoundSe;
  // These two settings take no handle, so they are set for the kind at hand before a load; the
  // last load may have been of another kind.
  g_SoundLibrary.SetSoundLoadDataType(music ? 2 : 0);
  g_SoundLibrary.SetSoundLoadIgnoreLoopTags(music ? 0 : 1);
  auto& map = indexMaps[kind];
  // The lookup creates a missing entry with 0. A failure further down leaves that 0, so the next
  // call tries the load again.
  if (map[index] != 0) return true;
  const std::string name = GetDatabaseString(g_SystemDatabase, kind + 1, index, 0);
  const std::string path = DataFolderPrefix + name;
  std::vector<uint8_t> image;
  if (!g_SoundLibrary.ReadWholeFile(path, image)) {
    // With an empty name the path is the folder prefix alone, so the message names the database
    // field to fill in instead of a file that was not found.
    if (name.empty()) {
      ReportLoadError(LocalizeUtf8("音声ファイル読み込みエラー"),
                      LocalizeFormat("ｼｽﾃﾑDBﾀｲﾌﾟ%d-%d のファイル名を読み込もうとしましたが空欄です。ファイル名を設定してください。",
                                     kind + 1, index),
                      true);
    } else {
      LogDamagedArchiveEntry(path);
      ReportLoadError(LocalizeUtf8("音声ファイル読み込みエラー"),
                      LocalizeFormat("ｼｽﾃﾑDBﾀｲﾌﾟ%d-%d:%s が見つかりません", kind + 1, index, path.c_str()), true);
    }
    return false;
  }
  // MIDI is accepted for music alone. Here the text may stand anywhere in the name, not just at
  // its end as in HasMidiExtension.
  if (kind != kSoundBgm && (ContainsText(name, ".mid") || ContainsText(name, ".MID"))) {
    ReportLoadError(LocalizeUtf8(kind == kSoundBgs ? "音声ファイル読み込みエラー  BGSにMIDIが設定されています"
                                                   : "音声ファイル読み込みエラー　SEにMIDIが設定されています"),
                    name, true);
    return false;
  }
  const int handle = g_SoundLibrary.LoadSoundHandleFromMemImage(image.data(), static_cast<int64_t>(image.size()), 3, -1);
  if (handle == -1) return false;
  map[index] = handle;
  // The rate at load is the base from which a tempo percentage is worked out at play time.
  baseFrequency[handle] = g_SoundLibrary.GetSoundHandleFrequency(handle);
  if (kind == kSoundSe) {
    ++loadedSeCount;
  } else {
    ReadOggLoopTags(handle, image.data(), image.size());
  }
  return true;
}

// Runs before the first play and again after a reset, which clears midiPreloaded. Spare entries
// are left out, since LoadSoundByFileName sets their states.
void SoundControl::PreloadMidiFiles() {
  if (midiStates.empty()) InitSoundControl();
  for (int i = 0; i < FirstSpare(kSoundBgm); ++i) {
    const std::string name = GetDatabaseString(g_SystemDatabase, 1, i, 0);
    const std::string path = DataFolderPrefix + name;
    if (!HasMidiExtension(path)) continue;
    std::vector<uint8_t> image;
    if (!g_SoundLibrary.ReadWholeFile(path, image)) {
      LogDamagedArchiveEntry(path);
      ReportLoadError(LocalizeUtf8("MIDI読み込みエラー"),
                      LocalizeFormat("[初期化]MIDIファイル Type%d-%d:%s が見つかりません\n", 1, i, name.c_str()), false);
      // The state -1 makes PlayDatabaseSound return without playing, so the missing file is
      // reported here and not at each play.
      SetMidiState(i, -1);
      continue;
    }
    // List numbers are the entry index plus 1, so entry 0 is list item 1. PlayDatabaseSound uses
    // the same sum.
    if (MidiAvailable) GetMidiPlayer().MidiAddListFromMemory(image.data(), static_cast<int>(image.size()), i + 1);
    // The state is 1 even when no MIDI can be played, which keeps the file from being loaded as an
    // ordinary sound.
    SetMidiState(i, 1);
  }
  midiPreloaded = true;
}

// There is no result to return: the caller looks the full path up in the file-name map, and a path
// that is missing there means that no handle was made.
void SoundControl::LoadSoundByFileName(int kind, int index, std::string name) {
  const std::string path = DataFolderPrefix + name;
  const bool midi = kind != kSoundSe && HasMidiExtension(path);
  if (kind == kSoundBgm) {
    // This comes before the early return below, because the spare entry may have held a MIDI file
    // before and its old state would send an ordinary sound to the MIDI player.
    SetMidiState(index, midi ? 1 : 0);
    if (!midi && g_BgmBgsFileNames.count(path) != 0) return;
  } else if (kind == kSoundBgs) {
    // The MIDI states are the music's, by music entry; a background sound's spare entry
    // number names another list's entry, and writing its state there would make the music
    // of that number play, or fail to play, as what it is not. So they are left alone.
    // A MIDI file cannot play as background sound: it is reported as for a database entry.
    if (midi) {
      ReportLoadError(LocalizeUtf8("音声ファイル読み込みエラー  BGSにMIDIが設定されています"), name, true);
      return;
    }
    if (g_BgmBgsFileNames.count(path) != 0) return;
  } else if (g_SeFileNames.count(path) != 0) {
    return;
  }
  // This is a warning only; the load is still tried afterwards.
  if (ContainsText(path, ".png") || ContainsText(path, ".PNG") || ContainsText(path, ".jpg") || ContainsText(path, ".JPG")) {
    ReportLoadError(LocalizeUtf8("音声ファイル読み込みエラー　強制終了の可能性があります"),
                    LocalizeFormat("ｻｳﾝﾄﾞ:ﾌｧｲﾙ「%s」は画像ファイルの可能性があります", path.c_str()), true);
  }
  std::vector<uint8_t> image;
  if (!g_SoundLibrary.ReadWholeFile(path, image)) {
    if (!path.empty()) {
      LogDamagedArchiveEntry(path);
      ReportLoadError(LocalizeUtf8("音声ファイル読み込みエラー"),
                      LocalizeFormat("ｻｳﾝﾄﾞ:ﾌｧｲﾙ「%s」が見つかりません\n", path.c_str()), false);
    }
    return;
  }
  const bool music = kind != kSoundSe;
  g_SoundLibrary.SetSoundLoadDataType(music ? 2 : 0);
  g_SoundLibrary.SetSoundLoadIgnoreLoopTags(music ? 0 : 1);
  auto load = [&] {
    return g_SoundLibrary.LoadSoundHandleFromMemImage(image.data(), static_cast<int64_t>(image.size()), 3, -1);
  };
  if (kind == kSoundSe) {
    const int handle = load();
    if (handle != -1) {
      g_SeFileNames[path] = handle;
      baseFrequency[handle] = g_SoundLibrary.GetSoundHandleFrequency(handle);
    }
  } else if (kind == kSoundBgm && midi) {
    GetMidiPlayer().MidiAddListFromMemory(image.data(), static_cast<int>(image.size()), index + 1);
  } else {
    // A MIDI file that used this spare entry before is dropped from the player's list.
    if (kind == kSoundBgm) GetMidiPlayer().MidiDeleteListItem(index + 1);
    const int handle = load();
    if (handle != -1) {
      g_BgmBgsFileNames[path] = handle;
      baseFrequency[handle] = g_SoundLibrary.GetSoundHandleFrequency(handle);
      if (kind == kSoundBgm) ReadOggLoopTags(handle, image.data(), image.size());
    }
  }
}

// Looks for the tags as plain text in the first 1000 bytes, without parsing the file format.
// LOOPSTART=1000 with LOOPLENGTH=5000 records start 1000 and end 6000. If a tag occurs twice, the
// later one counts.
void SoundControl::ReadOggLoopTags(int handle, const uint8_t* image, size_t size) {
  if (image == nullptr) return;
  int64_t start = 0, length = 0;
  const size_t window = std::min<size_t>(size, 1000);
  static const char kStart[] = "LOOPSTART=";
  static const char kLength[] = "LOOPLENGTH=";
  for (size_t at = 0; at < window; ++at) {
    if (image[at] != 'L') continue;
    // The size test keeps the ten compared bytes inside the image. The digits themselves may run
    // on past the 1000-byte window.
    if (size - at >= 10 && std::equal(kStart, kStart + 10, image + at)) start = ReadDigits(image, size, at + 10);
    if (size - at >= 11 && std::equal(kLength, kLength + 11, image + at)) length = ReadDigits(image, size, at + 11);
  }
  if (start != 0) loopStart[handle] = start;
  // The tag gives a length but the library wants an end, so the start is added, limited to
  // INT64_MAX. Without a start tag the end equals the length.
  if (length != 0) loopEnd[handle] = start > INT64_MAX - length ? INT64_MAX : start + length;
}

// The music or background sound now playing is refused. The library handle is freed only when an
// index entry of this kind holds it; otherwise just its file name is forgotten. ForgetSeHandle
// covers sound effects that no entry holds.
void SoundControl::ReleaseSoundHandle(int kind, int handle) {
  if (handle == 0) return;
  if (kind == kSoundBgm && handle == currentBgm) return;
  if (kind == kSoundBgs && currentBgs != 0 && handle == currentBgs) return;
  if (kind < 0 || kind > 2) return;
  for (auto& [index, held] : indexMaps[kind]) {
    if (held != handle) continue;
    baseFrequency[handle] = 0;
    held = 0;
    g_SoundLibrary.StopSoundHandle(handle, 0);
    g_SoundLibrary.ReleaseHandle(handle);
    break;
  }
  EraseHandleFromMap(FileNameMap(kind), handle, false);
}

// Answers false when the entry holds no sound or its sound is the current music or background
// sound; nothing is changed then.
bool SoundControl::ReleaseDatabaseSound(int kind, int index) {
  if (index < 0 || kind < 0 || kind > 2) return false;
  auto& map = indexMaps[kind];
  const auto found = map.find(index);
  if (found == map.end() || found->second == 0) return false;
  const int handle = found->second;
  if (handle == currentBgm || handle == currentBgs) return false;
  g_SoundLibrary.StopSoundHandle(handle, 0);
  g_SoundLibrary.ReleaseHandle(handle);
  baseFrequency[handle] = 0;
  found->second = 0;
  // The file name must go as well. If it stayed, LoadSoundByFileName would skip the load and a
  // freed handle would be found under that path.
  if (index >= FirstSpare(kind)) {
    const std::string path = DataFolderPrefix + GetDatabaseString(g_SystemDatabase, kind + 1, index, 0);
    auto& names = FileNameMap(kind);
    const auto named = names.find(path);
    if (named != names.end()) {
      g_SoundLibrary.StopSoundHandle(named->second, 0);
      g_SoundLibrary.ReleaseHandle(named->second);
      names.erase(named);
    }
  }
  return true;
}

bool SoundControl::ResetSoundControl() {
  midiStates.assign(static_cast<size_t>(std::max(0, GetDatabaseEntryCount(g_SystemDatabase, 1)) + 20), 0);
  // This comes before the fields below are cleared and frees everything, including what is still
  // playing; after it the handle fields would name deleted sounds.
  ReleaseUnusedSounds(true);
  previousBgm = currentBgm = previousBgs = currentBgs = 0;
  // -1 marks a fade as idle, so UpdateSoundFades passes it over.
  bgmFadeLeft = bgsFadeLeft = bgmFadeLength = bgsFadeLength = -1;
  currentBgmVolume = currentBgsVolume = 100;
  bgmTempo = bgsTempo = 100;
  loadedSeCount = 0;
  midiPreloaded = false;
  currentBgmIsMidi = false;
  g_BgmBgsFileNames.clear();
  g_SeFileNames.clear();
  seQueueHandles.clear();
  seQueueDelays.clear();
  seQueueIds.clear();
  reusedSeHandles.clear();
  return true;
}

bool SoundControl::ReleaseUnusedSounds(bool all) {
  for (int kind = 0; kind < 3; ++kind) {
    auto& map = indexMaps[kind];
    for (auto& [index, handle] : map) {
      if (handle == 0) continue;
      if (!all) {
        if (g_SoundLibrary.IsSoundHandlePlaying(handle) != 0) continue;
        // A queued effect still waiting for its delay is not playing yet. Without this test it
        // would be released before it starts.
        if (kind == kSoundSe &&
            std::find(seQueueHandles.begin(), seQueueHandles.end(), handle) != seQueueHandles.end()) {
          continue;
        }
      }
      // handle refers into the map and is zeroed below, so its value is copied for the name lookup
      // that follows.
      const int released = handle;
      g_SoundLibrary.ReleaseHandle(released);
      baseFrequency[released] = 0;
      handle = 0;
      EraseHandleFromMap(FileNameMap(kind), released, true);
    }
  }
  if (all) {
    // This also removes sounds that no index entry holds, such as the duplicates made for sound
    // effects.
    g_SoundLibrary.DeleteAllSoundHandles();
    g_BgmBgsFileNames.clear();
    g_SeFileNames.clear();
  }
  return true;
}

// The keys are full paths, so the data folder prefix must be part of the argument. An unknown path
// does nothing.
void ReleaseSoundByName(std::string path) {
  for (auto* names : {&g_BgmBgsFileNames, &g_SeFileNames}) {
    const auto found = names->find(path);
    if (found == names->end()) continue;
    g_SoundLibrary.ReleaseHandle(found->second);
    names->erase(found);
  }
}

bool ClearSeQueue() {
  // The three vectors are parallel and must be cleared together. Sounds already started play on,
  // and their handles are not released here.
  g_SoundControl.seQueueHandles.clear();
  g_SoundControl.seQueueDelays.clear();
  g_SoundControl.seQueueIds.clear();
  return true;
}

int CountLoadedSounds() {
  int count = 0;
  for (const auto& map : g_SoundControl.indexMaps) {
    // Released entries stay in the map with 0 and are not counted. Duplicates in the sound-effect
    // queue are not counted either.
    for (const auto& [index, handle] : map) count += handle != 0 ? 1 : 0;
  }
  return count;
}
