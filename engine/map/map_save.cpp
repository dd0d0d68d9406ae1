// The map's block of a save file: map id, camera, layers, image names, tile flags, every
// event's character record, the zoom block and the saved values. Written in the newest form;
// read by the save's version with every count checked against the bytes that remain.
#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/byte_stream.h"
#include "engine/core/data_container.h"
#include "engine/core/database.h"
#include "engine/core/database_access.h"
#include "engine/core/globals.h"
#include "engine/core/map_data.h"
#include "engine/core/message_format.h"
#include "engine/core/tileset.h"
#include "engine/map/game_map_state.h"
#include "engine/map/map_units.h"
#include "engine/map/save_fields.h"
#include "engine/core/error_box.h"

namespace {

// The tileset a map's file names, read without a word where the file does not read (the load
// of that save will say so); none then.
const Tileset* TilesetOfMapFile(int32_t id) {
  const std::string name = GetDatabaseString(g_SystemDatabase, 0, id, 0);
  std::vector<uint8_t> bytes;
  MapData data;
  if (name.empty() || !ReadDataFileBytes(DataFolderPath + name, bytes)) return nullptr;
  if (ParseMapFile(data, std::move(bytes)) != DataParseResult::Ok) return nullptr;
  const int32_t number = data.tilesetNumber;
  return number >= 0 && static_cast<size_t>(number) < g_Tilesets.size() ? &g_Tilesets[static_cast<size_t>(number)] : nullptr;
}

// The fewest bytes a character record can take (its fixed fields and two empty routes).
constexpr int32_t kMinCharacterRecordBytes = 40;
// The most cells a map whose layers are reloaded from its file may have (4096 x 4096).
constexpr int64_t kMaxReloadedCells = int64_t{1} << 24;

bool ReadText(SaveDataStream& save, std::string& text) {
  if (!save.ReadSaveText(text)) return false;
  if (save.textsAreUtf8 == 0) text = ConvertSaveText(text);
  return true;
}

void ShowFewerEventsWarning() {
  ErrorBox(true,
           LocalizeUtf8("【警告】エディットにより、これから表示しようとしているマップのイベント数が、セーブ時より少なくなっています！"),
           LocalizeUtf8("安全のため、この後、マップを再移動するなどして、マップの再読み込みを行ってください。"),
           LocalizeUtf8("このままイベントを起動させると、IDズレや強制終了エラーが発生する可能性があります"));
}

}  // namespace

bool Game_MapState::WriteMapSaveBlock(SaveDataStream& save, int32_t mapSaveSetting) const {
  save.WriteSaveInt(mapId);
  save.WriteSaveInt(cameraX);
  save.WriteSaveInt(cameraY);
  save.WriteSaveInt(map.width);
  save.WriteSaveInt(map.height);
  if (mapSaveSetting == 1 || reloadLayersAfterLoad != 0) {
    save.WriteSaveInt(-1);
  } else {
    const size_t cells = static_cast<size_t>(std::max(0, map.width)) * static_cast<size_t>(std::max(0, map.height));
    for (const auto& layer : map.layers) {
      for (size_t i = 0; i < cells; ++i) save.WriteSaveInt(i < layer.size() ? layer[i] : 0);
    }
  }
  save.WriteSaveText(tilesetImageName);
  for (size_t i = 1; i <= 31; ++i) save.WriteSaveText(autotileImageNames[i]);
  save.WriteSaveInt(static_cast<int32_t>(tileFlags.size()));
  for (const int32_t f : tileFlags) save.WriteSaveInt(f);
  save.WriteSaveInt(static_cast<int32_t>(events.size()));
  for (const Game_Event& e : events) e.WriteCharacterSaveBlock(save);
  for (const int32_t v : zoom) save.WriteSaveInt(v);
  save.WriteSaveInt(static_cast<int32_t>(savedValues.size()));
  for (const int32_t v : savedValues) save.WriteSaveInt(v);
  return !save.overflow;
}

bool Game_MapState::ReadMapSaveBlock(SaveDataStream& save, bool setUp) {
  const int version = save.formatVersion;
  int32_t id = 0;
  if (!save.ReadSaveInt(id)) return false;
  mapId = id;
  if (setUp && !SetupMapEvents(id)) return false;
  if (!save.ReadSaveInt(cameraX) || !save.ReadSaveInt(cameraY)) return false;
  if (version < 105) {
    // No layers in the block: a set-up holds the map file's; a save's snapshot holds none, and
    // a rewrite of it leaves them to the map file again.
    reloadLayersAfterLoad = setUp ? 0 : 1;
  } else {
    int32_t w = 0, h = 0;
    if (!save.ReadSaveInt(w) || !save.ReadSaveInt(h)) return false;
    if (w <= 0 || h <= 0) {
      save.overflow = true;
      return false;
    }
    const int64_t cells = static_cast<int64_t>(w) * h;
    int32_t first = 0;
    if (!save.ReadSaveInt(first)) return false;
    if (first == -1) {
      // The layers come from the map file after the load; the zeros standing in for them are
      // sized from the saved size, which is bounded so a damaged block cannot ask for gigabytes.
      if (cells > kMaxReloadedCells) {
        save.overflow = true;
        return false;
      }
      for (auto& layer : map.layers) layer.assign(static_cast<size_t>(cells), 0);
      reloadLayersAfterLoad = 1;
    } else {
      // Three layers of 4-byte cells, the first word already read.
      if (cells > (static_cast<int64_t>(save.size) - save.position + 4) / 12) {
        save.overflow = true;
        return false;
      }
      for (int i = 0; i < 3; ++i) {
        auto& layer = map.layers[i];
        layer.assign(static_cast<size_t>(cells), 0);
        for (int64_t k = 0; k < cells; ++k) {
          if (i == 0 && k == 0) {
            layer[0] = first;
          } else if (!save.ReadSaveInt(layer[static_cast<size_t>(k)])) {
            return false;
          }
        }
      }
      reloadLayersAfterLoad = 0;
    }
    // The layers come with their own size.
    map.width = w;
    map.height = h;
  }
  if (!ReadText(save, tilesetImageName)) return false;
  const size_t autotiles = version < 115 ? 7 : version < 138 ? 15 : 31;
  // A save from before the slots grew holds fewer names. Loaded, the map keeps its tileset's
  // names above them, which the set-up has just copied. A save's snapshot takes them from the
  // tileset its map names as well: a value written into the save writes it again in the larger
  // form, whose load reads all 31 names from the save.
  if (!setUp) {
    const Tileset* tiles = autotiles < 31 ? TilesetOfMapFile(id) : nullptr;
    for (size_t i = 1; i <= 31; ++i) {
      autotileImageNames[i] = tiles != nullptr && i < tiles->imageFiles.size() ? tiles->imageFiles[i] : "";
    }
  }
  for (size_t i = 1; i <= autotiles; ++i) {
    if (!ReadText(save, autotileImageNames[i])) return false;
  }
  int32_t flagCount = 0;
  if (!ReadSaveCount(save, flagCount, version < 100 ? 1 : 4)) return false;
  tileFlags.assign(static_cast<size_t>(flagCount), 0);
  for (int32_t& f : tileFlags) {
    if (version < 100) {
      uint8_t b = 0;
      if (!save.ReadSaveByte(b)) return false;
      f = b;
    } else if (!save.ReadSaveInt(f)) {
      return false;
    }
  }
  // The autotile slots grew from 16 to 32.
  if (flagCount >= 17 && version < 138) tileFlags.insert(tileFlags.begin() + 16, 16, 0);
  int32_t eventCount = 0;
  if (!ReadSaveCount(save, eventCount, kMinCharacterRecordBytes)) return false;
  if (events.size() < static_cast<size_t>(eventCount)) {
    events.resize(static_cast<size_t>(eventCount));
    if (setUp) ShowFewerEventsWarning();
  }
  for (size_t i = 0; i < static_cast<size_t>(eventCount); ++i) {
    if (!events[i].ReadCharacterSaveBlock(save)) return false;
  }
  cellIndexValid_ = false;
  if (version >= 114) {
    for (int32_t& v : zoom) {
      if (!save.ReadSaveInt(v)) return false;
    }
    // A zoom still running needs a duration to divide by.
    if (zoom[kZoomFramesLeft] > 0 && zoom[kZoomDuration] < 1) zoom[kZoomDuration] = std::max(1, zoom[kZoomFramesLeft]);
  }
  int32_t valueCount = 0;
  if (!ReadSaveCount(save, valueCount, 4)) return false;
  savedValues.assign(static_cast<size_t>(valueCount), 0);
  for (int32_t& v : savedValues) {
    if (!save.ReadSaveInt(v)) return false;
  }
  if (version < 115) {
    const int32_t number = map.tilesetNumber;
    if (number >= 0 && static_cast<size_t>(number) < g_Tilesets.size()) tileset = g_Tilesets[static_cast<size_t>(number)];
    tileFlags = tileset.tileFlags;
  }
  return true;
}

bool ReadMapSaveBlockInto(Game_MapState& target, SaveDataStream& save, bool setUp) {
  Game_MapState backup = target;
  if (target.ReadMapSaveBlock(save, setUp)) return true;
  target = std::move(backup);
  target.InvalidateEventCellIndex();
  return false;
}
