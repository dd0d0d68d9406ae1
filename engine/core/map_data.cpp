// The map-file reader, see map_data.h.
#include "engine/core/map_data.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>

#include "engine/core/globals.h"
#include "engine/core/localized_text.h"
#include "engine/core/message_box.h"
#include "engine/core/path_utils.h"

namespace {

// Bytes every map event takes at least: markers, header fields and one page's fixed part.
constexpr size_t kMinMapEventBytes = 2 + 4 + 4 + 4 + 4 + 4 + 4;
// Cells per layer kept at most (2048 x 2048); a larger map is refused rather than allocated.
constexpr uint64_t kMaxMapCells = 1u << 22;

// Ascending ids; equal ids keep their order in the file. (The same order as moving each event,
// as it is read, forwards past every event of a larger id, without its quadratic cost.)
void SortMapEvents(MapData& map) {
  std::stable_sort(map.events.begin(), map.events.end(),
                   [](const MapEvent& a, const MapEvent& b) { return a.id < b.id; });
}

}  // namespace

void MapData::Reset() {
  headerText = LocalizeUtf8("なし");
  wideHeaderText.clear();
  tilesetNumber = 0;
  width = 20;
  height = 15;
  eventCount = 0;
  RebuildLayers();
  events.clear();
}

void MapData::RebuildLayers() {
  const size_t cells = width > 0 && height > 0
                           ? static_cast<size_t>(width) * static_cast<size_t>(height) : 0;
  for (auto& layer : layers) layer.assign(cells, kEmptyTileValue);
}

bool ReadMapHeader(MapData& map, DataFileBuffer& data) {
  map.headerText = data.ReadDataString();
  map.tilesetNumber = data.ReadDataInt();
  map.width = data.ReadDataInt();
  map.height = data.ReadDataInt();
  map.eventCount = data.ReadDataInt();
  return !data.overrun;
}

bool ReadMapEventHeader(MapEvent& event, DataFileBuffer& data) {
  event.id = data.ReadDataInt();
  event.name = data.ReadDataString();
  event.x = data.ReadDataInt();
  event.y = data.ReadDataInt();
  event.pageCount = data.ReadDataInt();
  const int32_t optionCount = data.ReadDataInt();
  if (!data.CountFits(optionCount, 1)) return false;
  if (event.options.size() < static_cast<size_t>(optionCount)) {
    event.options.resize(static_cast<size_t>(optionCount));
  }
  for (int32_t i = 0; i < optionCount; ++i) event.options[static_cast<size_t>(i)] = data.ReadDataByte();
  return !data.overrun;
}

bool ReadMapEvent(MapEvent& event, DataFileBuffer& data) {
  data.SkipData(1);
  if (!ReadMapEventHeader(event, data)) return false;
  // A page takes at least 60 bytes; a page count of 0 keeps the default page unread.
  if (event.pageCount > 0 && !data.CountFits(event.pageCount, 60)) return false;
  for (int32_t p = 0; p < event.pageCount; ++p) {
    if (p > 0) event.pages.emplace_back();
    if (!ReadEventPage(event.pages[static_cast<size_t>(p)], data)) return false;
  }
  data.SkipData(1);
  return !data.overrun;
}

DataParseResult ParseMapFile(MapData& map, std::vector<uint8_t> bytes) {
  DataFileBuffer data(std::move(bytes));
  data.localeName = CurrentDataLocaleName();
  map.Reset();
  DataFileHeader header;
  if (!OpenDataFileBody(data, DataFileKind::Map, header)) return DataParseResult::Corrupt;
  data.ReadDataInt();
  const uint8_t letter = data.ReadDataByte();
  if (data.overrun || (letter != 'e' && letter != 'f')) return DataParseResult::BadVersion;
  if (!ReadMapHeader(map, data)) return DataParseResult::Corrupt;
  if (map.width < 0 || map.height < 0 ||
      static_cast<uint64_t>(map.width) * static_cast<uint64_t>(map.height) > kMaxMapCells) {
    return DataParseResult::Corrupt;
  }
  map.RebuildLayers();
  if (data.PeekDataInt() == -1) {
    data.ReadDataInt();
  } else {
    const size_t cells = map.layers[0].size();
    if (!data.CountFits(static_cast<int64_t>(cells) * 3, 4)) return DataParseResult::Corrupt;
    // The file stores each layer column by column, which is the layout kept in memory, so
    // on a little-endian host the cells are copied as they stand.
    for (auto& layer : map.layers) {
      if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(layer.data(), data.buffer.data() + data.cursor, layer.size() * 4);
        data.cursor += static_cast<uint32_t>(layer.size() * 4);
      } else {
        for (int32_t& cell : layer) cell = data.ReadDataInt();
      }
    }
  }
  if (!data.CountFits(map.eventCount, kMinMapEventBytes)) return DataParseResult::Corrupt;
  map.events.reserve(static_cast<size_t>(map.eventCount));
  for (int32_t i = 0; i < map.eventCount; ++i) {
    map.events.emplace_back();
    if (!ReadMapEvent(map.events.back(), data)) {
      SortMapEvents(map);
      return DataParseResult::Corrupt;
    }
  }
  SortMapEvents(map);
  data.ReadDataByte();
  if (data.overrun) return DataParseResult::Corrupt;
  if (!CheckDataFileSum(data, DataFileKind::Map, header)) return DataParseResult::SumMismatch;
  return DataParseResult::Ok;
}

bool LoadMapFileAt(MapData& map, const std::string& path, const std::string& shownName) {
  std::vector<uint8_t> bytes;
  if (!ReadDataFileBytes(path, bytes)) {
    if (shownName.empty()) {
      ShowMessageBox(LocalizeUtf8("マップファイル名が設定されていないマップに移動しようとしました。"),
                            LocalizeUtf8("読み込みエラー"), kMessageBoxOkCancel);
    } else {
      char message[4096];
      if (DataFileListed(path)) {
        // The box says the map is not there; the log keeps what happened: the file, or the
        // archive's entry, is there and does not read (a damaged entry does not unpack).
        std::snprintf(message, sizeof message,
                      LocalizeUtf8("マップファイル %s はありますが、読み込めませんでした（破損しています）").c_str(),
                      path.c_str());
        AppendErrorLogAndSay(message);
      }
      std::snprintf(message, sizeof message, LocalizeUtf8("マップファイル %s がありません").c_str(),
                    path.c_str());
      ShowMessageBox(message, LocalizeUtf8("読み込みエラー"), kMessageBoxOkCancel);
    }
    return false;
  }
  const DataParseResult result = ParseMapFile(map, std::move(bytes));
  if (result == DataParseResult::SumMismatch) ReportBrokenDataFile(path);
  if (result != DataParseResult::Ok) {
    char message[4096];
    std::snprintf(message, sizeof message,
                  LocalizeUtf8("エラー：マップデータ %s が破損しているか、\r\nマップファイル形式ではありません。")
                      .c_str(),
                  shownName.c_str());
    ShowMessageBox(message, LocalizeUtf8("マップ移動エラー"), kMessageBoxOk);
    return false;
  }
  return true;
}

bool LoadMapFile(MapData& map, const std::string& name) {
  if (name.empty()) return LoadMapFileAt(map, DataFolderPath, name);
  return LoadMapFileAt(map, DataFolderPath + name, name);
}

int FindMapEventIndex(const MapData& map, int32_t id) {
  for (size_t i = 0; i < map.events.size(); ++i) {
    if (map.events[i].id == id) return static_cast<int>(i);
  }
  return -1;
}
