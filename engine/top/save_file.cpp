#include "engine/top/save_file.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include "engine/core/code_page_conversion.h"
#include "engine/core/common_event.h"
#include "engine/core/data_container.h"
#include "engine/core/database_access.h"
#include "engine/core/game_runtime.h"
#include "engine/core/game_settings.h"
#include "engine/core/globals.h"
#include "engine/core/localized_text.h"
#include "engine/core/path_utils.h"
#include "engine/core/player_input.h"
#include "engine/core/random_source.h"
#include "engine/core/text_encoding.h"
#include "engine/interpreter/command_runner.h"
#include "engine/interpreter/interpreter_state.h"
#include "engine/interpreter/top_hooks.h"
#include "engine/interpreter/variable_store.h"
#include "engine/map/map_settings.h"
#include "engine/picture/game_picture_list.h"
#include "engine/top/program_main.h"
#include "engine/core/error_box.h"
#include "engine/services/sound_control.h"
#include "engine/text/font_table.h"
#include "engine/text/graph_list.h"
#include "engine/top/main_loop.h"
#include "library/core/char_code.h"
#include "library/graphics/graph_handle.h"
#include "platform/win32/file_api.h"

SaveCache g_SaveCache;
long g_SaveFlushCount = 0;
long g_SaveWriteCount = 0;

namespace {

uint32_t SystemClockSeconds() { return static_cast<uint32_t>(std::time(nullptr)); }

// How many names a refused file is offered before the move aside is given up.
constexpr int kMoveAsideTries = 64;

// Paths whose failed write was logged; a later good write of the path forgets it.
std::set<std::string> g_loggedWriteFailures;

// A save that cannot be written (a full disk, a folder taken by a file, no permission) would
// otherwise be built, scrambled and refused at every map frame, several milliseconds each. The
// frames try it again after a wait that doubles with each failure, from one frame up to
// kLongestRetryWait frames (about four seconds at 60 frames a second), so that it still goes
// to disk soon after the way is free; every other write-back tries it at once.
constexpr int kLongestRetryWait = 256;
std::map<std::string, SaveRetryWait> g_retryWaits;

void StartLongerWait(const std::string& path) {
  SaveRetryWait& r = g_retryWaits[path];
  r.wait = std::clamp(r.wait * 2, 1, kLongestRetryWait);
  r.framesLeft = r.wait;
}

int GeneratorByte(PlatformRandom& random, int shift) { return (random.Next() >> shift) & 0xFF; }

}  // namespace

uint32_t (*g_SaveClockSeconds)() = SystemClockSeconds;

// ---- snapshot ----

SaveSnapshot::SaveSnapshot() {
  LinkVariables();
  SetFilledMark(0);
}

SaveSnapshot::SaveSnapshot(const SaveSnapshot& other)
    : mapState(other.mapState),
      screenState(other.screenState),
      variables(other.variables),
      player(other.player),
      pictures(other.pictures),
      changeableDatabase(other.changeableDatabase),
      replay(other.replay),
      randomState(other.randomState) {
  LinkVariables();
}

SaveSnapshot& SaveSnapshot::operator=(const SaveSnapshot& other) {
  if (this == &other) return *this;
  mapState = other.mapState;
  screenState = other.screenState;
  variables = other.variables;
  player = other.player;
  pictures = other.pictures;
  changeableDatabase = other.changeableDatabase;
  replay = other.replay;
  randomState = other.randomState;
  LinkVariables();
  return *this;
}

SaveSnapshot::SaveSnapshot(SaveSnapshot&& other) noexcept
    : mapState(std::move(other.mapState)),
      screenState(other.screenState),
      variables(std::move(other.variables)),
      player(std::move(other.player)),
      pictures(std::move(other.pictures)),
      changeableDatabase(std::move(other.changeableDatabase)),
      replay(std::move(other.replay)),
      randomState(other.randomState) {
  LinkVariables();
}

SaveSnapshot& SaveSnapshot::operator=(SaveSnapshot&& other) noexcept {
  if (this == &other) return *this;
  mapState = std::move(other.mapState);
  screenState = other.screenState;
  variables = std::move(other.variables);
  player = std::move(other.player);
  pictures = std::move(other.pictures);
  changeableDatabase = other.changeableDatabase;
  replay = std::move(other.replay);
  randomState = other.randomState;
  LinkVariables();
  return *this;
}

int32_t SaveSnapshot::FilledMark() const { return screenState.sysValue24; }
void SaveSnapshot::SetFilledMark(int32_t value) { screenState.sysValue24 = value; }

bool SaveSnapshot::WriteSnapshotSections(SaveDataStream& save) {
  // A rewrite of a save (a value written into it) keeps the save's own choice of layers.
  mapState.WriteMapSaveBlock(save, screenState.mapSaveSetting127);
  screenState.WriteScreenStateSection(save);
  WriteVariableStoreSaveBlock(variables, save, randomState);
  player.WritePlayerSaveBlock(save);
  pictures.WritePictureListSection(save);
  WriteChangeableDatabaseSave(changeableDatabase, save);
  WriteReplaySaveData(save);
  SetFilledMark(1);
  return true;
}

namespace {

// The live objects are rebuilt before the file is read into them; the caller has already read
// the same bytes into a scratch snapshot, so the sections are known to be sound.
void ApplySectionsToLiveGame(SaveDataStream& save) {
  g_SoundControl.PlayDatabaseSound(0, -1, 0, 0, 0);
  g_SoundControl.PlayDatabaseSound(1, -1, 0, 0, 0);
  ReleaseAllGraphics();
  // The live pictures and their cached graphs go with the other held graphs before the
  // delete, not after it, when new graphs may already carry their handle numbers.
  ReleaseHeldGraphsBeforeDeleteAll();
  ZeRad::DeleteAllGraphs();
  CreateScreenCaptureGraphs(g_GameRuntime);
  // The runners stop for the rest of this frame, and the next map frame resets the scene for the
  // replaced state (without that reset the frames after a load would stay stopped).
  g_StateLoadedFlag = 1;
  g_GameRuntime.stateReplaced = 1;
  g_MapState.ResetMapState();
  g_FontTable.SelectDefaultFonts();
  g_FontTable.ClearFontCache();
  g_FontTable.LoadIconImages();
  g_ScreenState = Game_ScreenState();
  ResetMainRunner();
  g_VariableStore = Game_VariableStore();
  g_Player = Game_Player();
  g_ChangeableDatabase = Database();
  if (TestPlayFlag == 1) {
    // Edits made in the editor during test play take effect on a load.
    CommonEventCallLookup.clear();
    CommonEventNameIndex.clear();
    EnsureCommonEventList(g_CommonEvents);
    LoadCommonEventFile("BasicData/CommonEvent.dat");
    IndexCommonEventNames();
  }
  SetFrameSkipMode(g_ScreenState.frameSkipMode);
  ClearSeQueue();
  LoadDatabases(false);
  BuildDatabaseNameIndexes();
  // After the databases: the compiled database commands look their types and names up there.
  g_VariableStore.PrecompileCommonEvents();

  g_MapState.ReadMapSaveBlock(save, true);
  g_ScreenState.ReadScreenStateSection(save, true);
  TakeLoadedParallaxDivisors();
  ReadVariableStoreSaveBlock(g_VariableStore, save, true);
  g_VariableStore.screenState = &g_ScreenState;
  g_Player.ReadPlayerSaveBlock(save);
  g_PictureList.ReadPictureListSection(save, true);
  ReadChangeableDatabaseSave(g_ChangeableDatabase, save);

  g_MapState.refreshRequest = 1;
  if (!g_Player.optionBytes.empty()) g_Player.optionBytes[0] = static_cast<uint8_t>(g_ScreenState.playerSetting36 & 0xFF);
  LoadTransitionRule(g_GameRuntime, g_ScreenState.transitionRule, g_ScreenState.transitionFrames,
                     g_ScreenState.transitionFlag);
  for (size_t slot = 0; slot < g_ScreenState.userFontNames.size(); ++slot) {
    g_FontTable.SetUserFont(static_cast<int>(slot), g_ScreenState.userFontNames[slot]);
  }
  if (TestPlayFlag != 1) g_GameRuntime.titleRefresh = -10;
  ReadReplaySaveData(save, g_ReplayRecorder);
}

}  // namespace

bool SaveSnapshot::ReadSnapshotSections(SaveDataStream& save, bool apply) {
  if (apply) {
    ApplySectionsToLiveGame(save);
    return true;
  }
  // A section that refuses its data without running out of it (a count outside its limits)
  // marks the file as broken as well.
  mapState.ResetMapState();
  pictures.ClearPictureList(false);
  bool good = mapState.ReadMapSaveBlock(save, false);
  good = good && screenState.ReadScreenStateSection(save, false);
  good = good && ReadVariableStoreSaveBlock(variables, save, false, &randomState);
  good = good && player.ReadPlayerSaveBlock(save);
  good = good && pictures.ReadPictureListSection(save, false);
  good = good && ReadChangeableDatabaseSave(changeableDatabase, save);
  good = good && ReadReplaySaveData(save, replay) == 1;
  if (!good) save.overflow = true;
  return true;
}

// ---- cache ----

void SaveCache::ClearSaveCache() {
  snapshots.clear();
  loaded.clear();
  missing.clear();
}

void AssignSaveCache(SaveCache&& other) {
  g_SaveCache.snapshots = std::move(other.snapshots);
  g_SaveCache.loaded = std::move(other.loaded);
  g_SaveCache.missing = std::move(other.missing);
  g_SaveCache.lastPath = std::move(other.lastPath);
  g_SaveCache.dirty = std::move(other.dirty);
}

namespace {

// Writes back every dirty file; the frame's write-back skips those still waiting.
bool FlushDirty(bool frame) {
  ++g_SaveFlushCount;
  std::map<std::string, int32_t> kept;
  for (const auto& [path, mark] : g_SaveCache.dirty) {
    if (mark != 1) continue;
    // A mark kept by a failed write outlives its snapshot when a load into the game clears the
    // cache; the unwritten change went with it, and writing a blank snapshot would wipe the
    // save on disk.
    if (g_SaveCache.snapshots.find(path) == g_SaveCache.snapshots.end()) {
      g_loggedWriteFailures.erase(path);
      continue;
    }
    const auto waiting = g_retryWaits.find(path);
    if (frame && waiting != g_retryWaits.end() && waiting->second.framesLeft > 0) {
      --waiting->second.framesLeft;
      kept[path] = 1;
      continue;
    }
    if (WriteSaveFile(false, path)) {
      g_loggedWriteFailures.erase(path);
      continue;
    }
    // The change lives only in the cached snapshot: keep the mark so that a later write-back
    // tries again, and say so once rather than at every try.
    kept[path] = 1;
    StartLongerWait(path);
    if (g_loggedWriteFailures.insert(path).second) {
      AppendErrorLog("save file could not be written: " + path + " (" + std::strerror(errno) + ")");
    }
  }
  // A file written, or no longer dirty (a title restart dropped its mark), waits no more.
  std::erase_if(g_retryWaits, [&](const auto& entry) { return kept.find(entry.first) == kept.end(); });
  g_SaveCache.dirty = std::move(kept);
  return true;
}

}  // namespace

bool FlushDirtySaveFiles() { return FlushDirty(false); }

bool FlushDirtySaveFilesOfFrame() { return FlushDirty(true); }

// ---- file names ----

bool FormSavePath(int32_t slot, const std::string& stem, std::string& path) {
  if (slot == 0) {
    if (stem.find(':') != std::string::npos || stem.find("..") != std::string::npos) return false;
    path = Win32File_ResolvePath(GameFolder + stem);
    return true;
  }
  char number[32];
  std::snprintf(number, sizeof number, "%.2i", slot);
  path = Win32File_ResolvePath(GameFolder + stem + number + ".sav");
  return true;
}

namespace {

std::string Localized(const char* japanese) { return LocalizeUtf8(japanese); }

std::string Formatted(const char* japanese, const std::string& value) {
  const std::string pattern = LocalizeUtf8(japanese);
  std::vector<char> out(pattern.size() + value.size() + 64);
  std::snprintf(out.data(), out.size(), pattern.c_str(), value.c_str());
  return out.data();
}

// Moves a refused file aside under path + suffix + "x"..., never over a file that is there.
// Answers the new path, or the empty text when no name could be taken (read-only folder, too
// many names in use); that is logged.
std::string MoveFileAside(const std::string& path, const std::string& suffix) {
  std::string target = path + suffix;
  for (int attempt = 0; attempt < kMoveAsideTries; ++attempt, target += 'x') {
    if (renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) return target;
    if (errno == EEXIST) continue;
    if (errno == EINVAL || errno == ENOSYS) {
      // A file system without the no-replace rename: a link never replaces either.
      if (link(path.c_str(), target.c_str()) == 0) {
        unlink(path.c_str());
        return target;
      }
      if (errno == EEXIST) continue;
    }
    break;
  }
  AppendErrorLog("save file could not be moved aside: " + path + " (" + std::strerror(errno) + ")");
  return std::string();
}

// The folder that keeps a save from being read or written: on the way from the game folder to
// the file, the first one the user may not enter, or, for a write, the one the file (or its
// first missing folder) is made in when the user may not write there. Empty when the folders
// are not in the way. Named without its last "/", so that the box shows the game folder whole
// and a folder inside it from the game folder on.
std::string FolderInTheWay(const std::string& path, bool write) {
  if (GameFolder.empty() || path.compare(0, GameFolder.size(), GameFolder) != 0) return std::string();
  std::string folder = GameFolder;
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  const std::string rest = path.substr(GameFolder.size());
  for (size_t from = 0, slash = rest.find('/'); slash != std::string::npos; from = slash + 1, slash = rest.find('/', from)) {
    if (slash == from) continue;
    const std::string next = folder + "/" + rest.substr(from, slash - from);
    struct stat status {};
    if (stat(next.c_str(), &status) != 0) break;
    // A file where a folder should be is no question of permissions.
    if (!S_ISDIR(status.st_mode)) return std::string();
    if (access(next.c_str(), X_OK) != 0) return next;
    folder = next;
  }
  if (write && access(folder.c_str(), W_OK | X_OK) != 0) return folder;
  return std::string();
}

// The process's file-creation mask, read without changing it: setting it to read it back would
// leave other threads' files open to everyone for that moment.
mode_t FileCreationMask() {
  std::FILE* status = std::fopen("/proc/self/status", "r");
  mode_t mask = 022;
  if (status == nullptr) return mask;
  char line[256];
  while (std::fgets(line, sizeof line, status) != nullptr) {
    unsigned value = 0;
    if (std::sscanf(line, "Umask: %o", &value) == 1) {
      mask = static_cast<mode_t>(value & 0777);
      break;
    }
  }
  std::fclose(status);
  return mask;
}

// Writes the bytes to a temporary file beside the target, flushes it to disk and renames it
// over the target; the folder entry is flushed as well. errno tells why on false.
bool WriteFileReplacing(const std::string& path, const uint8_t* data, size_t size) {
  RemoveStaleSaveTemporaries(path);
  std::string temp = path + ".tmpXXXXXX";
  const int fd = mkstemp(temp.data());
  if (fd < 0) return false;
  // mkstemp makes the file readable by its owner alone; the save that replaces the old one gets
  // what any new file of the user gets, as a save written in place did.
  fchmod(fd, 0666 & ~FileCreationMask());
  size_t done = 0;
  bool good = true;
  while (done < size) {
    const ssize_t n = write(fd, data + done, size - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      good = false;
      break;
    }
    done += static_cast<size_t>(n);
  }
  good = good && fsync(fd) == 0;
  const int savedErrno = errno;
  good = (close(fd) == 0) && good;
  if (good && rename(temp.c_str(), path.c_str()) != 0) good = false;
  if (!good) {
    const int e = errno != 0 ? errno : savedErrno;
    unlink(temp.c_str());
    errno = e;
    return false;
  }
  const size_t slash = path.find_last_of('/');
  const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
  const int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY);
  if (dir >= 0) {
    fsync(dir);
    close(dir);
  }
  return true;
}

// The shared stream; one save or load runs at a time.
SaveDataStream g_saveStream;

}  // namespace

bool WriteSaveHeader(SaveDataStream& save) {
  const std::string& title = g_GameSettings.strings[kStringTitle];
  save.WriteSaveShort(static_cast<uint16_t>(title.size() + 1));
  for (const char c : title) save.WriteSaveByte(static_cast<uint8_t>(c));
  save.WriteSaveByte(0);
  save.WriteSaveShort(static_cast<uint16_t>(kSaveFormatVersion));
  save.formatVersion = kSaveFormatVersion;
  return true;
}

// ---- writing ----

bool WriteSaveFile(bool showBoxes, const std::string& path) {
  ++g_SaveWriteCount;
  SaveDataStream& save = g_saveStream;
  SaveSnapshot& snapshot = g_SaveCache.SnapshotOf(path);
  save.textsAreUtf8 = 1;
  auto pass = [&] {
    save.overflow = false;
    save.position = kSaveHeadSize;
    save.WriteSaveByte(kSaveMarker);
    WriteSaveHeader(save);
    snapshot.WriteSnapshotSections(save);
    save.WriteSaveByte(kSaveMarker);
  };
  save.BeginCountPass();
  pass();
  save.BeginWritePass();
  pass();
  const size_t size = static_cast<size_t>(save.position);
  std::vector<uint8_t> bytes(save.buffer.begin(), save.buffer.begin() + static_cast<std::ptrdiff_t>(size));
  save.buffer.clear();
  save.buffer.shrink_to_fit();

  // Keys: three generator draws seeded with the clock, drawn once more when all are 0.
  PlatformRandom random(g_SaveClockSeconds());
  std::array<uint8_t, 3> keys{};
  for (uint8_t& k : keys) k = static_cast<uint8_t>(GeneratorByte(random, 4));
  if (keys[0] == 0 && keys[1] == 0 && keys[2] == 0) {
    for (uint8_t& k : keys) k = static_cast<uint8_t>(GeneratorByte(random, 4));
  }
  uint8_t sum = 0;
  UnscrambleDataFile(std::span<uint8_t>(bytes), kSaveHeadSize, size, 3, keys, -1, sum);
  // The generator the scrambling shares goes on from the last pass (key 3, every fifth byte).
  if (keys[0] != 0 || keys[1] != 0 || keys[2] != 0) {
    random.Seed(keys[2]);
    for (size_t j = kSaveHeadSize; j < size; j += 5) random.Next();
  }
  for (int i = 0; i < kSaveHeadSize; ++i) bytes[static_cast<size_t>(i)] = static_cast<uint8_t>(GeneratorByte(random, 8));
  bytes[0] = keys[0];
  bytes[3] = keys[1];
  bytes[9] = keys[2];
  bytes[2] = sum;
  bytes[8] = 0;
  bytes[6] = kSaveUtf8Mark;

  const std::string relative = path.compare(0, GameFolder.size(), GameFolder) == 0 ? path.substr(GameFolder.size()) : path;
  if (!GameFolder.empty()) chdir(GameFolder.c_str());
  CreateFoldersForPath(relative, GameFolder);

  const size_t slash = path.find_last_of('/');
  const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
  struct statvfs fs {};
  if (statvfs(folder.c_str(), &fs) == 0 &&
      static_cast<int64_t>(fs.f_bavail) * static_cast<int64_t>(fs.f_frsize) < static_cast<int64_t>(size) - 200) {
    if (showBoxes) {
      ErrorBox(true, Localized("セーブ処理エラー：ハードディスク容量が足りませんでした"),
               Localized("不要なデータを削除して、ファイル容量を増やしてください"), GetErrorLocationText());
    }
    errno = ENOSPC;
    return false;
  }
  if (!WriteFileReplacing(path, bytes.data(), size)) {
    const int e = errno;
    if (showBoxes) {
      const std::string folder = FolderInTheWay(path, true);
      if (!folder.empty()) {
        ErrorBox(false, Localized("エラー：セーブデータが保存できませんでした、フォルダのアクセス権限を確認してください"),
                 folder, GetErrorLocationText());
      } else {
        ErrorBox(false, Localized("エラー：セーブデータが保存できませんでした、ファイルのアクセス権限を確認してください"),
                 path, GetErrorLocationText());
      }
    }
    errno = e;
    return false;
  }
  g_SaveCache.loaded[path] = 1;
  g_SaveCache.missing[path] = 0;
  g_SaveCache.ClearSaveDirty(path);
  return true;
}

bool SaveGame(int32_t slot, const std::string& stem) {
  if (ReplayPlaying != 0) return true;
  std::string path;
  if (!FormSavePath(slot, stem, path)) {
    if (TestPlayFlag == 1) {
      ErrorBox(true, Localized("[セーブ処理] ﾃｽﾄ専用ｴﾗｰ:絶対ｱﾄﾞﾚｽ指定か上位ﾌｫﾙﾀﾞ指定(..)が行われています。"),
               Localized("ゲームフォルダ外部にはファイル出力できません。"), GetErrorLocationText());
    }
    return false;
  }
  SaveSnapshot& snapshot = g_SaveCache.SnapshotOf(path);
  snapshot.variables = g_VariableStore;
  snapshot.screenState = g_ScreenState;
  snapshot.mapState = g_MapState;
  snapshot.player = g_Player;
  snapshot.pictures = g_PictureList;
  snapshot.changeableDatabase = g_ChangeableDatabase;
  snapshot.randomState = NextRandom(1, 0);
  snapshot.LinkVariables();
  // After the copy: the file keeps the slot of the save before it.
  g_ScreenState.lastSaveSlot = slot;
  return WriteSaveFile(true, path);
}

// ---- loading ----

namespace {

enum class SaveCheck { Good, Short, Broken, BrokenShowPath, OtherGame, Newer, SumMismatch };

// The checks after the start marker: title and version.
SaveCheck CheckSaveHeaderFields(SaveDataStream& save, std::string& title) {
  uint16_t n = 0;
  if (!save.ReadSaveShort(n)) return SaveCheck::Short;
  if (save.size - save.position < n) {
    save.overflow = true;
    return SaveCheck::Short;
  }
  std::string raw(reinterpret_cast<const char*>(save.buffer.data() + save.position), n);
  save.position += n;
  raw = raw.substr(0, raw.find('\0'));
  title = save.textsAreUtf8 != 0 ? raw : ConvertCodePageToUtf8KeepCodes(raw, CurrentDataLocaleName());
  uint16_t version = 0;
  if (!save.ReadSaveShort(version)) return SaveCheck::Short;
  save.formatVersion = static_cast<int16_t>(version);
  if (title != g_GameSettings.strings[kStringTitle]) return SaveCheck::OtherGame;
  if (save.formatVersion > kSaveFormatVersion) return SaveCheck::Newer;
  return SaveCheck::Good;
}

// Reads the whole file into the scratch snapshot and checks every part of it. The stream is
// left at the first section (in *sectionStart) for a second read into the live game.
SaveCheck ReadAndCheckSaveFile(SaveDataStream& save, std::vector<uint8_t> bytes, SaveSnapshot& scratch,
                               std::string& title, int32_t& sectionStart) {
  save.BeginRead(std::move(bytes));
  scratch.SetFilledMark(0);
  std::array<uint8_t, 3> keys{};
  uint8_t storedSum = 0;
  if (save.size > 9) {
    keys = {save.buffer[0], save.buffer[3], save.buffer[9]};
    storedSum = save.buffer[2];
  }
  save.textsAreUtf8 = save.size > 6 && save.buffer[6] == kSaveUtf8Mark ? 1 : 0;
  uint8_t ignored = 0;
  if (save.size > kSaveHeadSize) {
    UnscrambleDataFile(std::span<uint8_t>(save.buffer), kSaveHeadSize, static_cast<size_t>(save.size), 3, keys, 0, ignored);
  }
  save.position = kSaveHeadSize;
  uint8_t marker = 0;
  if (!save.ReadSaveByte(marker)) return SaveCheck::Short;
  if (marker != kSaveMarker) return SaveCheck::Broken;
  const SaveCheck header = CheckSaveHeaderFields(save, title);
  if (header != SaveCheck::Good) return header;
  sectionStart = save.position;
  g_GameRuntime.runningRunner = 0;
  scratch.ReadSnapshotSections(save, false);
  if (save.overflow || save.size - kSaveTrailLimit > save.position) return SaveCheck::BrokenShowPath;
  if (!save.ReadSaveByte(marker)) return SaveCheck::Short;
  if (marker != kSaveMarker) return SaveCheck::Broken;
  if (keys[0] != 0 || keys[1] != 0 || keys[2] != 0) {
    uint32_t sum = 0;
    for (int32_t i = kSaveHeadSize; i < save.position; ++i) sum += save.buffer[static_cast<size_t>(i)];
    if (static_cast<uint8_t>(sum) != storedSum) return SaveCheck::SumMismatch;
  }
  scratch.LinkVariables();
  scratch.SetFilledMark(1);
  return SaveCheck::Good;
}

// Why a save did not read: it is not there (no file, or no folder on its way), the user may
// not read it, or something else kept it from reading.
enum class UnreadSave { Absent, NotAllowed, Other };

UnreadSave WhyUnread(const std::string& path) {
  const int file = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (file >= 0) {
    close(file);
    return UnreadSave::Other;
  }
  if (errno == ENOENT || errno == ENOTDIR) return UnreadSave::Absent;
  if (errno == EACCES || errno == EPERM) return UnreadSave::NotAllowed;
  return UnreadSave::Other;
}

// Whether a save that may not be read was said so in this ask of the player's. One ask (a
// Continue, one showing of a list of saves) reads several values of several files, each of
// which would otherwise stand between the player and the game with a box of its own.
bool g_unreadableSaveSaid = false;

// A save that is there but may not be read is said so, as one that cannot be written is, once
// per ask; a save that is not there is no error.
void ReportUnreadableSaveFile(const std::string& path) {
  if (std::exchange(g_unreadableSaveSaid, true)) return;
  const std::string folder = FolderInTheWay(path, false);
  if (!folder.empty()) {
    ErrorBox(false, Localized("エラー：セーブデータが読み込めませんでした、フォルダのアクセス権限を確認してください"), folder,
             GetErrorLocationText());
  } else {
    ErrorBox(false, Localized("エラー：セーブデータが読み込めませんでした、ファイルのアクセス権限を確認してください"), path,
             GetErrorLocationText());
  }
}

void ReportRefusedSaveFile(SaveCheck check, const std::string& path, const std::string& title) {
  if (check == SaveCheck::SumMismatch) {
    // A file whose byte sum does not match may have been edited: it is moved aside, said so,
    // and the program ends with code 1, through its one exit like every other end.
    MoveFileAside(path, ".broken");
    ErrorBoxBeforeTheEnd(true, Formatted("ファイル %s が改竄されたか、破損している可能性があります。\nファイル名を変更しました。", path));
    ProgramExitCode = 1;
    ShutdownAndExit();
  }
  if (check == SaveCheck::Broken || check == SaveCheck::BrokenShowPath) {
    MoveFileAside(path, ".broken");
    ErrorBox(true, Localized("セーブデータが破損しています、.brokenファイルに置き換えました"),
             check == SaveCheck::BrokenShowPath ? path : std::string(), "");
    return;
  }
  const std::string moved = MoveFileAside(path, ".anotherGame");
  const std::string line2 =
      check == SaveCheck::OtherGame
          ? Formatted("異なるゲーム「%s」のセーブデータをロードしようとしました。セーブファイル名を変更します", title)
          : Localized("新しい実行ファイルで生成されたセーブデータをロードしようとしました。\n読み込めないためセーブファイル名を変更します。");
  ErrorBox(true, Localized("【セーブエラー】"), line2,
           Formatted("ファイル 「%s」 を削除して下さい", moved.empty() ? path : moved));
}

}  // namespace

bool LoadSaveFile(int32_t slot, bool apply, bool replay, const std::string& stem) {
  std::string path;
  if (!FormSavePath(slot, stem, path)) return false;
  if (!apply && !replay) {
    if (g_SaveCache.loaded[path] == 1) return true;
    if (g_SaveCache.missing[path] == 1) return false;
  }
  g_SaveCache.lastPath = path;
  SaveDataStream& save = g_saveStream;
  save.overflow = false;
  std::vector<uint8_t> bytes;
  if (!ReadDataFileBytes(path, bytes)) {
    // Only a file that is not there is taken as missing until it is written: one that may not
    // be read now may be at the next ask (its permissions put right while the game runs), and
    // it is said so once in each ask.
    const UnreadSave why = WhyUnread(path);
    if (why == UnreadSave::Absent) g_SaveCache.missing[path] = 1;
    if (why == UnreadSave::NotAllowed) ReportUnreadableSaveFile(path);
    return false;
  }
  g_SaveCache.missing[path] = 0;

  SaveSnapshot scratch;
  std::string title;
  int32_t sectionStart = 0;
  const SaveCheck check = ReadAndCheckSaveFile(save, std::move(bytes), scratch, title, sectionStart);
  if (check != SaveCheck::Good) {
    // Nothing of a refused file reaches the live game; its cached snapshot is blank.
    g_SaveCache.snapshots[path] = SaveSnapshot();
    if (check != SaveCheck::Short) ReportRefusedSaveFile(check, path, title);
    save.buffer.clear();
    return false;
  }
  g_SaveCache.loaded[path] = 1;
  if (apply) {
    g_MapState.events.clear();
    g_MapState.commonRunners.clear();
    save.position = sectionStart;
    save.overflow = false;
    scratch.ReadSnapshotSections(save, true);
    if (scratch.changeableDatabase.typeValues.empty()) {
      // A file started by slot writes holds no map or changeable database: the game cannot go
      // on from it and ends in order, the box shown although the state was just replaced.
      g_GameRuntime.stateReplaced = 0;
      g_GameRuntime.sceneNumber = 1;
      ErrorBox(true, Localized("マップならびに可変DB情報が保存されていないセーブデータをロードしました、ゲームを終了します"),
               GetErrorLocationText(), "");
      g_GameRuntime.sceneNumber = -1;
      save.buffer.clear();
      ShutdownAndExit();
    }
  }
  g_SaveCache.snapshots[path] = std::move(scratch);
  save.buffer.clear();
  if (replay) {
    g_GameRuntime.sceneNumber = 0;
    ReplayPlaying = 1;
    // A stream that ended earlier in this frame must not end the new one before it plays.
    ReplayEnded = 0;
    g_ReplayRecorder = g_SaveCache.snapshots[path].replay;
    return true;
  }
  if (apply) {
    g_ScreenState.lastSaveSlot = slot;
    g_SaveCache.ClearSaveCache();
  }
  return true;
}

void BeginSaveAsk() { g_unreadableSaveSaid = false; }

const std::map<std::string, SaveRetryWait>& SaveRetryWaits() { return g_retryWaits; }
const std::set<std::string>& LoggedSaveWriteFailures() { return g_loggedWriteFailures; }
bool UnreadableSaveSaid() { return g_unreadableSaveSaid; }

int RemoveStaleSaveTemporaries(const std::string& path) {
  namespace fs = std::filesystem;
  const size_t slash = path.find_last_of('/');
  const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
  const std::string prefix = (slash == std::string::npos ? path : path.substr(slash + 1)) + ".tmp";
  int removed = 0;
  std::error_code error;
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    const std::string name = it->path().filename().string();
    // Exactly the names mkstemp gives this save's temporaries: the prefix and six characters.
    if (name.size() != prefix.size() + 6 || name.compare(0, prefix.size(), prefix) != 0) continue;
    std::error_code ignored;
    if (it->is_regular_file(ignored) && fs::remove(it->path(), ignored)) ++removed;
  }
  return removed;
}
