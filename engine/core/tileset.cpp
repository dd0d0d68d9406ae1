// The tileset reader and its format upgrades, see tileset.h.
#include "engine/core/tileset.h"

#include "engine/core/data_container.h"
#include "engine/core/globals.h"
#include "engine/core/localized_text.h"
#include "engine/core/message_box.h"

// Starts with one default tileset, so index 0 exists before a file is loaded.
std::vector<Tileset> g_Tilesets(1);
// The format (1..4) of the last tileset file whose version byte was accepted, even if its records
// then failed to read.
int g_TileFormat = 4;

// By default each of the 32 tags holds its own index.
Tileset::Tileset() {
  tileTags.resize(32);
  for (size_t i = 0; i < 32; ++i) tileTags[i] = static_cast<uint8_t>(i);
}

namespace {

// Inserts `count` zero tags and flags at `at`, padding shorter lists first so the insertion
// point exists.
void InsertZeros(Tileset& t, size_t at, size_t count) {
  if (t.tileTags.size() < at) t.tileTags.resize(at, 0);
  if (t.tileFlags.size() < at) t.tileFlags.resize(at, 0);
  t.tileTags.insert(t.tileTags.begin() + static_cast<std::ptrdiff_t>(at), count, 0);
  t.tileFlags.insert(t.tileFlags.begin() + static_cast<std::ptrdiff_t>(at), count, 0);
}

}  // namespace

// Reads one record in file order and brings older formats up to the 32-image layout, so later code
// sees a single form. On false, t may be partly filled.
bool ReadTileset(Tileset& t, DataFileBuffer& data, int format) {
  t.name = data.ReadDataString();
  const size_t images = format == 4 ? 32 : format == 3 ? 16 : 8;
  // All 32 slots are cleared first; those an older format lacks stay empty.
  t.imageFiles.assign(32, std::string());
  for (size_t i = 0; i < images; ++i) t.imageFiles[i] = data.ReadDataString();
  // A wrong separator is only counted and reading goes on. After an overrun it isn't counted,
  // since the record is rejected below anyway.
  if (data.ReadDataByte() != 0xFF && !data.overrun) ++data.markerWarnings;
  const int32_t tagCount = data.ReadDataInt();
  // The count is checked before the resize, so a damaged one can't ask for a huge list.
  if (!data.CountFits(tagCount, 1)) return false;
  t.tileTags.resize(static_cast<size_t>(tagCount));
  for (uint8_t& tag : t.tileTags) tag = data.ReadDataByte();
  data.SkipData(1);
  const int32_t flagCount = data.ReadDataInt();
  const size_t flagBytes = format == 1 ? 1 : 4;
  if (!data.CountFits(flagCount, flagBytes)) return false;
  t.tileFlags.resize(static_cast<size_t>(flagCount));
  for (int32_t& flag : t.tileFlags) flag = format == 1 ? data.ReadDataByte() : data.ReadDataInt();
  if (data.overrun) return false;
  if (format <= 2) {
    // The two insertions must run in this order. For formats 1 and 2, old entry 8 moves to 16 here
    // and to 32 below, while 0..7 stay; format 3 needs only the second step.
    InsertZeros(t, 8, 8);
    for (int32_t& flag : t.tileFlags) {
      // Either older bit also switches on 0x200: a flag of 0x10 becomes 0x210.
      if (flag & (0x10 | 0x100)) flag |= 0x200;
    }
  }
  if (format <= 3) InsertZeros(t, 16, 16);
  return true;
}

namespace {

// Declared ahead because ParseTilesetFile calls it before its definition.
DataParseResult ParseTilesets(std::vector<Tileset>& list, DataFileBuffer& data, int* format);

}  // namespace

// Takes over the bytes and parses them. Both pointers may be null; the warning count is written
// even when parsing fails.
DataParseResult ParseTilesetFile(std::vector<Tileset>& list, std::vector<uint8_t> bytes, int* format,
                                 int* markerWarnings) {
  DataFileBuffer data(std::move(bytes));
  const DataParseResult result = ParseTilesets(list, data, format);
  if (markerWarnings) *markerWarnings = data.markerWarnings;
  return result;
}

namespace {

DataParseResult ParseTilesets(std::vector<Tileset>& list, DataFileBuffer& data, int* format) {
  data.localeName = CurrentDataLocaleName();
  DataFileHeader header;
  if (!OpenDataFileBody(data, DataFileKind::Tilesets, header)) return DataParseResult::Corrupt;
  const uint8_t version = data.ReadDataByte();
  if (version < 207 || version > 210) return DataParseResult::BadVersion;
  // Versions 207..210 map to formats 1..4.
  const int tileFormat = version - 206;
  if (format) *format = tileFormat;
  const int32_t n = data.ReadDataInt();
  // A record takes at least 4 + 8 * 4 + 1 + 4 + 1 + 4 bytes.
  if (!data.CountFits(n, 46)) return DataParseResult::Corrupt;
  // The list is rebuilt one record at a time, so that a damaged count costs no more memory than
  // the records the file holds; a map naming a tileset past a damaged record gets a default one.
  list.clear();
  for (int32_t i = 0; i < n; ++i) {
    list.emplace_back();
    // On failure the partly read record stays at the end of the list.
    if (!ReadTileset(list.back(), data, tileFormat)) return DataParseResult::Corrupt;
  }
  // The closing byte is 207 for every format, not the file's own version.
  if (data.ReadDataByte() != 207 || data.overrun) return DataParseResult::Corrupt;
  // The sum is checked last, so on a mismatch the list already holds all the records read.
  if (!CheckDataFileSum(data, DataFileKind::Tilesets, header)) return DataParseResult::SumMismatch;
  return DataParseResult::Ok;
}

}  // namespace

// Returns true only for a clean parse. On false the list may still have been emptied or refilled,
// so its old content can't be relied on.
bool LoadTilesetFileAt(std::vector<Tileset>& list, const std::string& path) {
  std::vector<uint8_t> bytes;
  if (!ReadDataFileBytes(path, bytes)) {
    LogDamagedArchiveEntry(path);
    return false;
  }
  int warnings = 0;
  const DataParseResult result = ParseTilesetFile(list, std::move(bytes), &g_TileFormat, &warnings);
  // One box per wrong separator, shown even when the load succeeds.
  for (int i = 0; i < warnings; ++i) {
    ShowMessageBox(LocalizeUtf8("タイルセットのロードに失敗しました、ファイル破損の可能性があります"), "",
                   kMessageBoxOk);
  }
  if (result == DataParseResult::SumMismatch) ReportBrokenDataFile(path);
  if (result == DataParseResult::Corrupt) {
    ShowMessageBox(LocalizeUtf8("タイルセットデータの読み込みに失敗しました"),
                          LocalizeUtf8("ファイル読み込みエラー"), kMessageBoxOkCancel);
  }
  return result == DataParseResult::Ok;
}

bool LoadTilesetFile(std::vector<Tileset>& list) {
  return LoadTilesetFileAt(list, DataFolderPath + "BasicData/TileSetData.dat");
}
