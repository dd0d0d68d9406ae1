// Game_MapState: tile look-ups and passability, the map set-up from the map file and the
// system database, the per-frame update, and the index of events by cell that keeps the step
// test independent of how many events the map holds.
#include "engine/map/game_map_state.h"

#include <algorithm>
#include <cstdlib>

#include "engine/core/common_event.h"
#include "engine/core/database.h"
#include "engine/core/database_access.h"
#include "engine/core/game_runtime.h"
#include "engine/core/game_screen_state.h"
#include "engine/core/globals.h"
#include "engine/interpreter/command_runner.h"
#include "engine/interpreter/interpreter_state.h"
#include "engine/interpreter/value_math.h"
#include "engine/interpreter/variable_store.h"
#include "engine/map/map_settings.h"
#include "engine/map/map_units.h"
#include "engine/picture/game_picture_list.h"
#include "engine/services/sound_control.h"

Game_MapState g_MapState;

PictureMapView LiveMapViewForPictures() {
  const Game_MapState& m = g_MapState;
  return PictureMapView{m.mapId, m.cameraX, m.cameraY, m.GetMapWidth(), m.GetMapHeight(), m.loopX != 0, m.loopY != 0};
}

int32_t ViewWidth() { return ScreenWidth / std::max(1, WindowScale); }
int32_t ViewHeight() { return ScreenHeight / std::max(1, WindowScale); }

Game_MapState::Game_MapState() { ResetMapState(); }

void Game_MapState::ResetMapState() {
  mapId = -1;
  cameraX = cameraY = 0;
  zoom.fill(0);
  zoom[kZoomTargetPct] = zoom[kZoomStartPct] = zoom[kZoomCurrentPct] = 100;
  refreshRequest = 0;
  frameCounter = 0;
  shake.fill(0);
  events.clear();
  commonRunners.clear();
  savedValues.clear();
  cellIndexValid_ = false;
}

// ---- tiles ----

int32_t Game_MapState::TileIndexAt(int layer, int32_t x, int32_t y) const {
  const int32_t w = map.width, h = map.height;
  if (w <= 0 || h <= 0) return 0;
  const auto& cells = map.layers[layer];
  if (cells.size() < static_cast<size_t>(w) * static_cast<size_t>(h)) return -1;
  const int32_t v = map.Tile(layer, WrapCell(x, 2 * w) / 2, WrapCell(y, 2 * h) / 2);
  return v >= kEmptyTileValue ? v / kEmptyTileValue - 1 : v + 32;
}

int32_t Game_MapState::GetMapTileId(int32_t x, int32_t y, int layer) const {
  if (layer < 0 || layer > 2) return 0;
  return TileIndexAt(layer, x, y);
}

bool Game_MapState::IsInsideMap(int32_t x, int32_t y) const {
  const bool insideX = loopX != 0 || (x >= 0 && x < 2 * map.width - 1);
  const bool insideY = loopY != 0 || (y >= 0 && y < 2 * map.height);
  return insideX && insideY;
}

namespace {

int32_t DirectionBit(int direction) {
  switch (direction) {
    case 2: return kTileBlockDown;
    case 4: return kTileBlockLeft;
    case 6: return kTileBlockRight;
    case 8: return kTileBlockUp;
    default: return 0;
  }
}

// The quarter of a tile that a cell covers.
int32_t QuarterBit(int32_t x, int32_t y) {
  const bool oddX = (x & 1) != 0, oddY = (y & 1) != 0;
  if (!oddX && !oddY) return 0x8;
  if (oddX && !oddY) return 0x4;
  if (!oddX) return 0x2;
  return 0x1;
}

}  // namespace

int Game_MapState::TopTileLayer(int fromLayer, int32_t x, int32_t y, int32_t& index) const {
  index = 0;
  for (int layer = fromLayer; layer >= 0; --layer) {
    index = TileIndexAt(layer, x, y);
    if (index != 0) return layer;
  }
  return 0;  // every layer empty: tile index 0 decides
}

bool Game_MapState::CellBlocks(int32_t cx, int32_t footY, int32_t x, int32_t y, int dir, int32_t unit,
                               int i) const {
  const int32_t bit = DirectionBit(dir);
  int layer = 2;
  while (layer >= 0) {
    int32_t index = 0;
    const int found = TopTileLayer(layer, cx, footY, index);
    if (index < 0 || static_cast<size_t>(index) >= tileFlags.size()) return true;
    const int32_t f = tileFlags[static_cast<size_t>(index)];
    if ((f & kTileQuarterMode) != 0) {
      if (unit == 2 && (f & kTileBlockAll) != 0) return true;
      if ((f & QuarterBit(cx, footY)) != 0) return true;
    } else {
      const bool oddX = (x & 1) != 0;
      if (dir == 6 && i == 0 && (f & kTileBlockRight) != 0 && oddX) return true;
      if (dir == 4 && i == 1 && (f & kTileBlockLeft) != 0 && oddX) return true;
      if ((f & bit) != 0 && unit == 1) {
        if ((dir == 6 || dir == 4) && i == 0 && !oddX) return true;
        if (dir == 2 && (y & 1) == 0) return true;
        if (dir == 8 && (y & 1) != 0) return true;
      }
      if (unit == 2 && (f & bit) != 0) return true;
      if ((f & kTileBlockAll) == kTileBlockAll) return true;
    }
    if ((f & kTileSeeThrough) == 0) return false;
    layer = found - 1;
  }
  return false;
}

bool Game_MapState::IsMapPassable(int32_t x, int32_t y, int direction, int32_t unit) const {
  // A character's cells can be any 32-bit value on a looping map: the cell beside and the foot
  // row wrap as the game's 32-bit arithmetic does.
  const int32_t footY = WrapAdd(y, 1);
  if (!IsInsideMap(x, footY)) return false;
  for (int i = 0; i < 2; ++i) {
    if (CellBlocks(WrapAdd(x, i), footY, x, y, direction, unit, i)) return false;
  }
  return true;
}

bool Game_MapState::IsMapPointPassable(int32_t x, int32_t y) const {
  if (loopX == 0 && (x < 0 || x >= 2 * map.width)) return false;
  if (loopY == 0 && (y < 0 || y >= 2 * map.height)) return false;
  int layer = 2;
  while (layer >= 0) {
    int32_t index = 0;
    const int found = TopTileLayer(layer, x, y, index);
    if (index < 0 || static_cast<size_t>(index) >= tileFlags.size()) return false;
    const int32_t f = tileFlags[static_cast<size_t>(index)];
    if ((f & kTileBlockAll) == kTileBlockAll) return false;
    if ((f & kTileSeeThrough) == 0) {
      if ((f & kTileQuarterMode) != 0) return (f & QuarterBit(x, y)) == 0;
      if ((f & kTileFallThrough) == 0) return true;
    }
    layer = found - 1;
  }
  return true;
}

namespace {
// Flags and tags by tile index with a range check: anything outside counts as 0.
template <typename T>
int32_t EntryOrZero(const std::vector<T>& list, int32_t index) {
  return index >= 0 && static_cast<size_t>(index) < list.size() ? static_cast<int32_t>(list[static_cast<size_t>(index)]) : 0;
}
}  // namespace

bool Game_MapState::IsTranslucentFooting(int32_t x, int32_t y) const {
  if (!IsMapSetUp() || tileFlags.empty()) return false;
  const int32_t last = static_cast<int32_t>(tileFlags.size()) - 1;
  for (int layer = 2; layer >= 0; --layer) {
    const int32_t a = std::min(TileIndexAt(layer, x, WrapAdd(y, 1)), last);
    const int32_t b = std::min(TileIndexAt(layer, WrapAdd(x, 1), WrapAdd(y, 1)), last);
    if ((EntryOrZero(tileFlags, a) & kTileTranslucent) != 0 && (EntryOrZero(tileFlags, b) & kTileTranslucent) != 0) {
      return true;
    }
  }
  return false;
}

bool Game_MapState::IsNearCounter(int32_t x, int32_t y) const {
  if (!IsMapSetUp()) return false;
  const auto counter = [&](int layer, int32_t cx, int32_t cy) {
    return (EntryOrZero(tileFlags, TileIndexAt(layer, cx, cy)) & kTileCounter) != 0;
  };
  if (SettingByteOr(kSettingWholeTileSteps, 0) != 0) {
    for (int layer = 2; layer >= 0; --layer) {
      if (counter(layer, x, y)) return true;
    }
    return false;
  }
  const auto inside = [&](int32_t cx, int32_t cy) {
    return (loopX != 0 || (cx >= 0 && cx < 2 * map.width)) && (loopY != 0 || (cy >= 0 && cy < 2 * map.height));
  };
  for (int layer = 2; layer >= 0; --layer) {
    bool allInside = true, any = false;
    // The six cells around wrap at the ends of the 32-bit range, as the step tests do.
    for (int32_t dy = 0; dy <= 1; ++dy) {
      for (int32_t dx = -1; dx <= 1; ++dx) {
        const int32_t cx = WrapAdd(x, dx), cy = WrapAdd(y, dy);
        if (!inside(cx, cy)) {
          allInside = false;
        } else if (counter(layer, cx, cy)) {
          any = true;
        }
      }
    }
    if (allInside && any) return true;
  }
  return false;
}

int32_t Game_MapState::GetTerrainTag(int32_t x, int32_t y) const {
  if (!IsMapSetUp()) return 0;
  for (int layer = 2; layer >= 0; --layer) {
    const int32_t a = EntryOrZero(tileTags, TileIndexAt(layer, x, WrapAdd(y, 1)));
    const int32_t b = EntryOrZero(tileTags, TileIndexAt(layer, WrapAdd(x, 1), WrapAdd(y, 1)));
    if (a != 0 || b != 0) return std::max(a, b);
  }
  return 0;
}

// ---- set-up ----

namespace {

bool LoadMapById(int32_t id, MapData& data) {
  const std::string name = GetDatabaseString(g_SystemDatabase, 0, id, 0);
  if (!LoadMapFile(data, name)) return false;
  // A map without width or height has no cells to stand on.
  if (data.width <= 0 || data.height <= 0) return false;
  const size_t cells = static_cast<size_t>(data.width) * static_cast<size_t>(data.height);
  for (const auto& layer : data.layers) {
    if (layer.size() < cells) return false;
  }
  return true;
}

}  // namespace

bool Game_MapState::LoadCurrentMapFile(int32_t id) {
  mapId = id;
  MapData loaded;
  if (!LoadMapById(id, loaded)) {
    g_GameRuntime.sceneNumber = -1;
    ProgramExitCode = 1;
    return false;
  }
  // The file's own size goes with its layers, so no look-up reads past them.
  map.width = loaded.width;
  map.height = loaded.height;
  for (int i = 0; i < 3; ++i) map.layers[i] = std::move(loaded.layers[i]);
  // The layers are held again: a later save writes them (or not) by its own setting.
  reloadLayersAfterLoad = 0;
  return true;
}

bool Game_MapState::SetupMapEvents(int32_t id) {
  mapId = id;
  MapData loaded;
  if (!LoadMapById(id, loaded)) {
    g_GameRuntime.sceneNumber = -1;
    ProgramExitCode = 1;
    return false;
  }
  map = std::move(loaded);
  reloadLayersAfterLoad = 0;
  const int32_t number = map.tilesetNumber;
  tileset = number >= 0 && static_cast<size_t>(number) < g_Tilesets.size() ? g_Tilesets[static_cast<size_t>(number)]
                                                                            : Tileset();
  tilesetImageName = tileset.imageFiles.empty() ? std::string() : tileset.imageFiles[0];
  for (size_t i = 1; i < 32; ++i) autotileImageNames[i] = i < tileset.imageFiles.size() ? tileset.imageFiles[i] : "";
  tileFlags = loadedTileFlags = tileset.tileFlags;
  tileTags = tileset.tileTags;
  cameraX = cameraY = 0;
  refreshRequest = 0;
  events.clear();
  cellIndexValid_ = false;
  events.reserve(map.events.size());
  for (const MapEvent& stored : map.events) events.emplace_back(id, stored);
  cellIndexValid_ = false;
  if (commonRunners.empty()) commonRunners = BuildCommonEventRunners();
  scrollDirectionX = scrollDirectionY = 0;
  scrollDistanceX = scrollDistanceY = 0;
  scrollStepX = scrollStepY = 4;
  ReadMapSettings();
  RebuildEventIndex();
  return true;
}

void Game_MapState::ReadMapSettings() {
  const Database& db = g_SystemDatabase;
  const int items = GetDatabaseItemCount(db, 0);
  // Each map says anew what it does to the panorama; nothing of the map before carries over.
  panoramaChange = PanoramaChange::Unchanged;
  if (items > 4) {
    const int32_t panorama = GetDatabaseInt(db, 0, mapId, 4);
    if (panorama >= -1) {
      panoramaIndex = panorama;
      panoramaChange = PanoramaChange::Index;
    } else if (panorama == -3 && items > 7) {
      std::string text = GetDatabaseString(db, 0, mapId, 7);
      text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
      std::vector<std::string> lines;
      size_t start = 0;
      while (start <= text.size() && !text.empty()) {
        const size_t end = text.find('\n', start);
        lines.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) break;
        start = end + 1;
      }
      panoramaFile = lines.empty() ? std::string() : lines[0];
      for (size_t i = 0; i < 3; ++i) panoramaValues[i] = i + 1 < lines.size() ? std::atoi(lines[i + 1].c_str()) : 0;
      panoramaChange = PanoramaChange::File;
    }
  }
  const int32_t loop = items > 3 ? GetDatabaseInt(db, 0, mapId, 3) : 0;
  loopX = (loop == 1 || loop == 3) ? 1 : 0;
  loopY = (loop == 2 || loop == 3) ? 1 : 0;
}

void Game_MapState::RebuildEventIndex() {
  eventIndexByName.clear();
  for (const MapEvent& e : map.events) eventIndexByName[e.name] = e.id;
}

void Game_MapState::RefreshAllEventPages() {
  if (IsMapSetUp()) {
    // The page conditions mean this map's self variables, whatever map a runner chose last.
    g_VariableStore.currentMapNumber = mapId;
    for (Game_Event& e : events) e.refresh();
    for (CommonEventRunner& r : commonRunners) r.RefreshCommonEventRunner();
  }
  refreshRequest = 0;
}

void Game_MapState::UpdateMapState() {
  g_GameRuntime.commandCounter = 0;
  if (refreshRequest != 0) RefreshAllEventPages();
  UpdateMapScroll();
  UpdateMapShake();
  UpdateMapZoom();
  for (size_t i = 0; i < events.size(); ++i) {
    events[i].UpdateMapEvent();
    if (g_StateLoadedFlag != 0) break;
  }
  frameCounter = (frameCounter + 1) % kFrameCounterModulus;
}

Game_Event* Game_MapState::FindEvent(int32_t id) {
  for (Game_Event& e : events) {
    if (e.id == id) return &e;
  }
  return nullptr;
}

const Game_Event* Game_MapState::FindEvent(int32_t id) const {
  return const_cast<Game_MapState*>(this)->FindEvent(id);
}

// ---- events by cell ----

int32_t Game_MapState::CellBucket(int32_t x, int32_t y) const {
  const int32_t wx = WrapCell(x, 2 * std::max(1, map.width)), wy = WrapCell(y, 2 * std::max(1, map.height));
  return (wx >> 2) + (wy >> 2) * bucketColumns_;
}

void Game_MapState::RebuildEventCellIndex() const {
  bucketColumns_ = (2 * std::max(1, map.width) + 3) / 4;
  bucketRows_ = (2 * std::max(1, map.height) + 3) / 4;
  bucketHead_.assign(static_cast<size_t>(bucketColumns_) * static_cast<size_t>(bucketRows_), -1);
  bucketNext_.assign(events.size(), -1);
  bucketOf_.assign(events.size(), -1);
  for (size_t i = 0; i < events.size(); ++i) {
    const int32_t b = CellBucket(events[i].cellX, events[i].cellY);
    bucketOf_[i] = b;
    bucketNext_[i] = bucketHead_[static_cast<size_t>(b)];
    bucketHead_[static_cast<size_t>(b)] = static_cast<int32_t>(i);
  }
  cellIndexValid_ = true;
}

void Game_MapState::NoteEventMoved(const Game_Character* character) {
  if (!cellIndexValid_ || events.empty() || character->id < 0) return;
  const auto* event = dynamic_cast<const Game_Event*>(character);
  if (event == nullptr || event < events.data() || event >= events.data() + events.size()) return;
  const size_t i = static_cast<size_t>(event - events.data());
  if (bucketOf_.size() != events.size()) {
    cellIndexValid_ = false;
    return;
  }
  const int32_t b = CellBucket(event->cellX, event->cellY);
  const int32_t old = bucketOf_[i];
  if (b == old) return;
  int32_t* link = &bucketHead_[static_cast<size_t>(old)];
  while (*link != -1 && *link != static_cast<int32_t>(i)) link = &bucketNext_[static_cast<size_t>(*link)];
  if (*link == static_cast<int32_t>(i)) *link = bucketNext_[i];
  bucketOf_[i] = b;
  bucketNext_[i] = bucketHead_[static_cast<size_t>(b)];
  bucketHead_[static_cast<size_t>(b)] = static_cast<int32_t>(i);
}

bool Game_MapState::AnyEventBlocks(int32_t tx, int32_t ty, int32_t selfId, bool partyMover) const {
  if (events.empty()) return false;
  if (!cellIndexValid_ || bucketOf_.size() != events.size()) RebuildEventCellIndex();
  const int32_t w2 = 2 * std::max(1, map.width), h2 = 2 * std::max(1, map.height);
  const int32_t wtx = WrapCell(tx, w2), wty = WrapCell(ty, h2);
  // The cells an event may stand on to meet the target: columns tx - 1 .. tx + 1, rows ty and
  // (tall events) ty + 1.
  int32_t buckets[6];
  int count = 0;
  for (int32_t cy = ty; cy <= ty + 1; ++cy) {
    for (int32_t cx = tx - 1; cx <= tx + 1; ++cx) {
      const int32_t b = CellBucket(cx, cy);
      if (std::find(buckets, buckets + count, b) == buckets + count) buckets[count++] = b;
    }
  }
  for (int k = 0; k < count; ++k) {
    for (int32_t i = bucketHead_[static_cast<size_t>(buckets[k])]; i != -1; i = bucketNext_[static_cast<size_t>(i)]) {
      const Game_Event& e = events[static_cast<size_t>(i)];
      if (e.id == selfId || e.through != 0) continue;
      const int32_t ey = WrapCell(e.cellY, h2);
      const int32_t dx = WrapCell(WrapCell(e.cellX, w2) - wtx, w2);
      const bool row = ey == wty || (e.tallCollision != 0 && ey == WrapCell(ty + 1, h2));
      const bool col = dx == 0 || dx == 1 || dx == w2 - 1;
      if (!row || !col) continue;
      if (partyMover && e.graphicName.empty() && e.tileGraphic < 0) continue;
      return true;
    }
  }
  return false;
}

// ---- test-play reload ----

void Game_MapState::ReloadCommonEvents() {
  const int32_t keptX = cameraX, keptY = cameraY;
  CommonEventCallLookup.clear();
  CommonEventNameIndex.clear();
  g_CommonEvents.clear();
  LoadCommonEventFile("BasicData/CommonEvent.dat");
  IndexCommonEventNames();
  g_ScreenState.panoramaSetting66 = -1;
  // The changeable database holds the game's state and is not read again; the user and system
  // databases are, with their name indexes and links. The compiled database commands look
  // their types and names up there, so they are compiled after.
  LoadDatabases(true);
  BuildDatabaseNameIndexes();
  g_VariableStore.PrecompileCommonEvents();
  LoadTilesetFile(g_Tilesets);
  g_SoundControl.ResetSoundControl();
  // The runners ran the old lists: they start again from the reloaded ones.
  commonRunners.clear();
  // The main runner's own string input box closes first, as the stop request closes it: its
  // set-up lets go of the box's handle without closing it, which left the box the library's
  // active input and its target without its earlier text.
  if (g_MainRunner.textInputHandle != 0) g_MainRunner.CloseTextInput();
  g_MainRunner.SetupCommandRunner(true);
  // The map's music, background sound and panorama as edited, as a transfer would apply them.
  if (SetupMapEvents(mapId)) {
    ApplyMapSettings();
    ApplyMapPanorama();
  }
  cameraX = keptX;
  cameraY = keptY;
}
