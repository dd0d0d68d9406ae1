// Save files: the in-memory copy of one save (SaveSnapshot), the cache of every save file
// touched in this run (SaveCache) with its dirty marks and once-per-frame write-back, the file
// format with its writing and loading, and the single values a game reads from and writes into
// a save file without loading it.
//
// A save is written to a temporary file beside the target, flushed to disk and renamed over
// it, so a crash leaves either the old or the new complete file. A load reads the whole file
// into a scratch snapshot and checks all of it before the live game is touched.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>

#include "engine/core/byte_stream.h"
#include "engine/core/database.h"
#include "engine/core/input_replay.h"
#include "engine/interpreter/variable_store.h"
#include "engine/map/game_map_state.h"
#include "engine/map/game_player.h"
#include "engine/picture/game_picture_list.h"
#include "engine/core/game_screen_state.h"

// The format version this player writes and the newest it reads.
constexpr int16_t kSaveFormatVersion = 140;
// The marker byte before the title and after the last section.
constexpr uint8_t kSaveMarker = 0x19;
// Byte 6 of a file whose texts are UTF-8.
constexpr uint8_t kSaveUtf8Mark = 0x55;
// Offset of the start marker; the head before it holds the keys and the byte sum.
constexpr int32_t kSaveHeadSize = 20;
// A file with this many bytes or more after its last section is refused as broken.
constexpr int32_t kSaveTrailLimit = 200;

// One copy of each state object a save carries.
struct SaveSnapshot {
  Game_MapState mapState;
  Game_ScreenState screenState;
  Game_VariableStore variables;
  Game_Player player;
  Game_PictureList pictures;
  Database changeableDatabase;
  ReplayRecorder replay;
  // The random state the save holds: the source's when the live game was copied in, the file's
  // when it was read (0 for a snapshot started from nothing, which reseeds the source at a load).
  // A rewrite writes it back rather than the running game's.
  uint32_t randomState = 0;

  SaveSnapshot();
  SaveSnapshot(const SaveSnapshot& other);
  SaveSnapshot& operator=(const SaveSnapshot& other);
  SaveSnapshot(SaveSnapshot&& other) noexcept;
  SaveSnapshot& operator=(SaveSnapshot&& other) noexcept;

  // The variables read system values, characters and "the map's" self variables through this
  // snapshot's own screen state, map state, player and random state.
  void LinkVariables() {
    variables.screenState = &screenState;
    variables.mapState = &mapState;
    variables.player = &player;
    variables.savedRandomState = &randomState;
  }
  // System value 24: 0 when built, 1 once written to a file or read from one.
  int32_t FilledMark() const;
  void SetFilledMark(int32_t value);

  // The seven sections in file order; sets the filled mark. Always true.
  bool WriteSnapshotSections(SaveDataStream& save);
  // Reads the sections into this snapshot (apply false) or, with apply, tears the live game
  // down and reads them straight into the live objects. Failures only set the stream's
  // overflow flag. Always true.
  bool ReadSnapshotSections(SaveDataStream& save, bool apply);
};

struct SaveCache {
  std::map<std::string, SaveSnapshot> snapshots;
  std::map<std::string, uint8_t> loaded;
  std::map<std::string, uint8_t> missing;
  std::string lastPath;
  std::map<std::string, int32_t> dirty;

  SaveCache() { ClearSaveCache(); }
  // Empties snapshots, loaded and missing; the dirty set and the last path stay.
  void ClearSaveCache();
  void MarkSaveDirty(const std::string& path) { dirty[path] = 1; }
  void ClearSaveDirty(const std::string& path) { dirty[path] = 0; }
  SaveSnapshot& SnapshotOf(const std::string& path) { return snapshots[path]; }
};

extern SaveCache g_SaveCache;
// Moves every field of `other` into the global cache (the title restart drops the old game's).
void AssignSaveCache(SaveCache&& other);

// Writes back every dirty file without error boxes. A file that cannot be written keeps its
// dirty mark and is tried again by a later write-back; the failure is logged once per file
// until a write of it succeeds. Always true.
bool FlushDirtySaveFiles();
// The map frame's write-back, once a frame: as FlushDirtySaveFiles, but a file whose write
// failed is tried again only after a wait that doubles with each failure (1 to 256 frames).
bool FlushDirtySaveFilesOfFrame();
// Flushes since start (tests count them).
extern long g_SaveFlushCount;
// Save file writes tried since start (tests and benchmarks count them).
extern long g_SaveWriteCount;

// The save generator's clock (seconds); tests replace it to get fixed keys and filler.
extern uint32_t (*g_SaveClockSeconds)();

// The full path of a save: the game folder, then the stem with the slot as "%.2i" and ".sav"
// (slot 0: the stem itself). False for a slot-0 stem with ":" or "..", which would leave the
// game folder.
bool FormSavePath(int32_t slot, const std::string& stem, std::string& path);

// Saves the live game to the slot's file.
bool SaveGame(int32_t slot, const std::string& stem);
// Writes the cached snapshot of the path to its file.
bool WriteSaveFile(bool showBoxes, const std::string& path);
// Reads a file into its snapshot, or (apply) continues the game from it, or (replay) restarts
// from the title with its replay. Nothing is applied from a file that fails any check.
bool LoadSaveFile(int32_t slot, bool apply, bool replay, const std::string& stem);
// The player pressed something in play: what the game reads of the saves from now on belongs to
// a new ask of the player's, whose first save that may not be read is said so in a box.
void BeginSaveAsk();

// A file whose write-back failed waits this many frames before the frame's write-back tries it
// again: `wait` frames the last time, `framesLeft` still to go.
struct SaveRetryWait {
  int wait = 0;
  int framesLeft = 0;
};
// The save files' own bookkeeping (the whole-state dump reads it): the waits of the files whose
// write failed, the files whose failure is in the error log already, and whether the player's
// present ask has been told of a save that could not be read.
const std::map<std::string, SaveRetryWait>& SaveRetryWaits();
const std::set<std::string>& LoggedSaveWriteFailures();
bool UnreadableSaveSaid();

// Removes the temporary files that earlier writes of this save, killed half-way, left beside
// it (every write of a save calls it first). Answers how many were removed.
int RemoveStaleSaveTemporaries(const std::string& path);

// The title and version fields after the start marker.
bool WriteSaveHeader(SaveDataStream& save);

// Single values of a save file, addressed by call ID as if the file were the running game.
int32_t ReadSlotInt(int32_t slot, int32_t callId, const std::string& stem);
std::string ReadSlotString(int32_t slot, int32_t callId, const std::string& stem);
void WriteSlotInt(int32_t slot, int32_t callId, int32_t value, const std::string& stem);
void WriteSlotString(int32_t slot, int32_t callId, const std::string& value, const std::string& stem);
