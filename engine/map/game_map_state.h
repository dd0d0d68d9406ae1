// Game_MapState: the one live record of the map being played: the map file's layers and the
// copy of its tileset, the tile flags and tags, every map event as a Game_Event, the camera,
// the scroll, shake and zoom effects (map_scroll.cpp), and the map's block of a save file.
// Every character asks it whether a step is allowed.
//
// Tile values in the layers: below 100,000 a chip of the tileset image, 100,000 and above an
// autotile. The tile index for flags and tags is the autotile number (0..31) or chip + 32.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "engine/core/map_data.h"
#include "engine/interpreter/common_event_runner.h"
#include "engine/core/tileset.h"
#include "engine/map/game_event.h"

class SaveDataStream;

// Tile flag bits.
enum TileFlag : int32_t {
  kTileBlockDown = 0x1,
  kTileBlockLeft = 0x2,
  kTileBlockRight = 0x4,
  kTileBlockUp = 0x8,
  kTileBlockAll = 0xF,
  kTileFallThrough = 0x10,   // the point test looks at the next lower layer
  kTileQuarterMode = 0x20,   // the four low bits block quarters of the tile
  kTileTranslucent = 0x40,
  kTileCounter = 0x80,
  kTileSeeThrough = 0x200,   // the next lower non-empty layer is tested too
};

constexpr int32_t kFrameCounterModulus = 2400000;

class Game_MapState {
 public:
  Game_MapState();

  void ResetMapState();
  int32_t GetMapWidth() const { return map.width; }
  int32_t GetMapHeight() const { return map.height; }
  bool IsMapSetUp() const { return mapId != -1; }

  int32_t GetMapTileId(int32_t x, int32_t y, int layer) const;
  bool IsInsideMap(int32_t x, int32_t y) const;
  bool IsMapPassable(int32_t x, int32_t y, int direction, int32_t unit) const;
  bool IsMapPointPassable(int32_t x, int32_t y) const;
  bool IsTranslucentFooting(int32_t x, int32_t y) const;
  bool IsNearCounter(int32_t x, int32_t y) const;
  int32_t GetTerrainTag(int32_t x, int32_t y) const;

  // False (and the scene number -1) when the map file cannot be loaded.
  bool LoadCurrentMapFile(int32_t id);
  bool SetupMapEvents(int32_t id);
  void RefreshAllEventPages();
  void UpdateMapState();
  // Test play: reloads the common events, databases and tilesets the editor may have changed
  // and sets the current map up again, keeping the camera.
  void ReloadCommonEvents();

  // Camera, scroll, shake and zoom (map_scroll.cpp).
  void ScrollMapRight(int32_t d);
  void ScrollMapLeft(int32_t d);
  void ScrollMapDown(int32_t d);
  void ScrollMapUp(int32_t d);
  void StartMapScroll(int32_t dx, int32_t dy, int32_t speed);
  bool IsMapScrolling() const { return scrollDistanceX > 0 || scrollDistanceY > 0; }
  void StartMapShake(int32_t power, int32_t speed, int32_t axis, int32_t frames);
  void StopMapShake();
  void SetMapZoom(int32_t centreX, int32_t centreY, int32_t percentage, int32_t frames);
  void UpdateMapScroll();
  void UpdateMapShake();
  void UpdateMapZoom();

  // `mapSaveSetting` is system value 127 of the save being written (its own screen state's, not
  // the live game's): at 1 the layers are left to the map file. Layers this object does not
  // hold (a save read without them) are never written as tiles.
  bool WriteMapSaveBlock(SaveDataStream& save, int32_t mapSaveSetting) const;
  // Reads into this object; on failure the caller keeps its old state (see ReadMapSaveBlockInto).
  bool ReadMapSaveBlock(SaveDataStream& save, bool setUp);

  // Whether a map event other than `selfId` that is not through stands where a character
  // stepping onto cell (tx, ty) would meet it; a party mover passes graphic-less events.
  bool AnyEventBlocks(int32_t tx, int32_t ty, int32_t selfId, bool partyMover) const;
  // Keeps the cell index of the events current: a character of `events` moved to another
  // cell; any other change of event positions (a command, a save) calls the second.
  void NoteEventMoved(const Game_Character* character);
  void InvalidateEventCellIndex() { cellIndexValid_ = false; }

  // The event of an id, or null.
  Game_Event* FindEvent(int32_t id);
  const Game_Event* FindEvent(int32_t id) const;

  // ---- fields ----
  Tileset tileset;
  MapData map;
  int32_t mapId = -1;
  int32_t cameraX = 0, cameraY = 0;
  int32_t scrollDirectionX = 0, scrollDirectionY = 0;
  int32_t scrollDistanceX = 0, scrollDistanceY = 0;
  int32_t scrollStepX = 4, scrollStepY = 4;
  std::string tilesetImageName;
  std::array<std::string, 32> autotileImageNames;  // 31 used
  uint8_t refreshRequest = 0;
  std::vector<uint8_t> tileTags;
  std::vector<int32_t> tileFlags;
  std::vector<int32_t> loadedTileFlags;
  std::vector<Game_Event> events;
  std::vector<CommonEventRunner> commonRunners;
  int32_t frameCounter = 0;
  uint8_t loopX = 0, loopY = 0;
  int32_t shakePixelX = 0, shakePixelY = 0;
  // power x, speed x, power y, speed y, frames x, frames y, spare, offset x, offset y,
  // direction x, direction y
  std::array<int32_t, 11> shake{};
  std::vector<int32_t> savedValues;
  // target centre x, start centre x, target centre y, start centre y, target %, start %,
  // duration, frames left, current centre x, current centre y, current %
  std::array<int32_t, 11> zoom{};
  int32_t zoomSpare = 0;
  std::map<std::string, int32_t> eventIndexByName;
  // What the current map's settings do to the panorama when the map is entered: leave it as it
  // is (a script's choice stays), name a number (-1 none), or name a file with three values (a
  // text without a file name gives none, its values kept as the text gives them).
  enum class PanoramaChange : uint8_t { Unchanged, Index, File };
  PanoramaChange panoramaChange = PanoramaChange::Unchanged;
  int32_t panoramaIndex = -1;
  std::string panoramaFile;
  std::array<int32_t, 3> panoramaValues{};
  // Set by a save load whose layers must come from the map file again.
  uint8_t reloadLayersAfterLoad = 0;
  // Set while the first update after a save load runs: page refreshes keep the saved looks.
  uint8_t applyingLoadedSave = 0;

  // The state dump lists every field, private ones too.
  friend struct EngineStateFields;

 private:
  int32_t TileIndexAt(int layer, int32_t x, int32_t y) const;
  // The highest layer from `fromLayer` down whose tile at the cell is not 0, with that tile's
  // index; layer 0 and index 0 when every one of them is empty.
  int TopTileLayer(int fromLayer, int32_t x, int32_t y, int32_t& index) const;
  bool CellBlocks(int32_t cx, int32_t footY, int32_t x, int32_t y, int direction, int32_t unit, int i) const;
  void RebuildEventIndex();
  void ReadMapSettings();
  void RebuildEventCellIndex() const;
  int32_t CellBucket(int32_t x, int32_t y) const;

  // Map events by block of 4 x 4 cells: a chained list per block, so that a step test looks
  // only at the events near its target however many the map holds.
  mutable bool cellIndexValid_ = false;
  mutable int32_t bucketColumns_ = 0, bucketRows_ = 0;
  mutable std::vector<int32_t> bucketHead_, bucketNext_, bucketOf_;
};

// Zoom block indexes.
enum ZoomField : int {
  kZoomTargetX = 0, kZoomStartX, kZoomTargetY, kZoomStartY, kZoomTargetPct, kZoomStartPct,
  kZoomDuration, kZoomFramesLeft, kZoomCurrentX, kZoomCurrentY, kZoomCurrentPct,
};
// Shake block indexes.
enum ShakeField : int {
  kShakePowerX = 0, kShakeSpeedX, kShakePowerY, kShakeSpeedY, kShakeFramesX, kShakeFramesY,
  kShakeSpare, kShakeOffsetX, kShakeOffsetY, kShakeDirectionX, kShakeDirectionY,
};

extern Game_MapState g_MapState;

struct PictureMapView;
// The live map as the pictures see it (through their map-view hook): its number, scroll, size
// and loops; the pictures follow its scroll and loops.
PictureMapView LiveMapViewForPictures();

// Reads a map save block into a copy of `target` and takes it only when the whole block read:
// a broken block changes nothing.
bool ReadMapSaveBlockInto(Game_MapState& target, SaveDataStream& save, bool setUp);

// The view in pixels.
int32_t ViewWidth();
int32_t ViewHeight();
