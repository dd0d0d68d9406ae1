// Database records and the readers of ".dat" and ".project", see database.h.
#include "engine/core/database.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "engine/core/globals.h"
#include "engine/core/localized_text.h"
#include "engine/core/message_box.h"
#include "engine/core/text_encoding.h"
#include "engine/core/text_codes.h"
#include "library/system/library_init.h"

// Turns a database's pair of files into records: the cell values from ".dat" and the type
// definitions from ".project". LoadDatabaseFiles drives the work and parses the ".dat" first,
// because the ".project" parse needs the text encoding, scramble seed and format version found
// there. One template reads a type's values from a data file or from a save, through two small
// adapters with the same three methods. Counts taken from the input are checked before room is
// made for them. The global databases are defined here, beside the format version that a later
// read of a save uses again.
Database g_SystemDatabase{true, kSystemDatabase};
Database g_UserDatabase{true, kUserDatabase};
Database g_ChangeableDatabase{true, kChangeableDatabase};
int32_t g_DatabaseFormatVersion = 0xC1;

namespace {

// A type whose items hold no cells could claim any number of entries; more than this is
// refused instead of allocated.
constexpr int64_t kMaxCelllessEntries = 100000;

bool IsDatabaseVersion(uint8_t v) { return v == 0xC0 || v == 0xC1 || v == 0xC2; }

// The two sources a type-values block is read from.
struct DataSource {
  // Held by reference, so each read moves the caller's buffer on and the next block starts where
  // this one ended.
  DataFileBuffer& data;
  // The value is stored even when the read overran; only the result tells a real value from one
  // taken past the end.
  bool Int(int32_t& v) { v = data.ReadDataInt(); return !data.overrun; }
  bool Text(std::string& s) { s = data.ReadDataString(); return !data.overrun; }
  bool Fits(int64_t count, size_t each) { return data.CountFits(count, each); }
};

struct SaveSource {
  SaveDataStream& save;
  bool Int(int32_t& v) { return save.ReadSaveInt(v); }
  bool Text(std::string& s) {
    if (!save.ReadSaveText(s)) return false;
    // The conversion comes first, so the code upgrade below gets UTF-8 text whichever encoding the
    // save used.
    if (!save.textsAreUtf8) s = ConvertCodePageToUtf8KeepCodes(s, CurrentDataLocaleName());
    if (save.formatVersion < 125) s = UpgradeOldTextCodes(s);
    return true;
  }
  bool Fits(int64_t count, size_t each) {
    // A position beyond the end would make the remainder negative, and huge once unsigned, so it
    // is held at 0. A refusal sets the overflow flag, which is how the save's reader learns of
    // damaged data.
    if (count < 0 || static_cast<uint64_t>(count) * each >
                         static_cast<uint64_t>(std::max(0, save.size - save.position))) {
      save.overflow = true;
      return false;
    }
    return true;
  }
};

// Reads one type block in the order item codes, entry count, cells. The first number decides the
// layout: 3 means three items with no marker and no name mode, -1 is a marker followed by the item
// count, and -2 or lower is a marker followed by the name mode and then the item count. On false
// the values may be partly filled.
template <typename Source>
bool ReadTypeValues(DatabaseTypeValues& values, Source& in) {
  int32_t a = 0;
  if (!in.Int(a)) return false;
  values.formatMarker = -2;
  values.nameMode = 0;
  int32_t itemCount = a;
  if (a < 0) {
    if (a < -1 && !in.Int(values.nameMode)) return false;
    values.formatMarker = a;
    if (!in.Int(itemCount)) return false;
  }
  if (!in.Fits(itemCount, 4)) return false;
  values.itemCodes.assign(static_cast<size_t>(itemCount), 0);
  for (int32_t& code : values.itemCodes) {
    if (!in.Int(code)) return false;
  }
  size_t ints = 0, strings = 0;
  CountItemCodes(values.itemCodes, ints, strings);
  int32_t entryCount = 0;
  if (!in.Int(entryCount)) return false;
  // The least an entry can take, at 4 bytes for a number and 4 for even an empty text. Codes 1000,
  // 2000 and 1001 give two numbers and one text, so 12 bytes an entry.
  const size_t perEntry = 4 * (ints + strings);
  if (perEntry == 0 ? (entryCount < 0 || entryCount > kMaxCelllessEntries)
                    : !in.Fits(entryCount, perEntry)) {
    return false;
  }
  values.entries.assign(static_cast<size_t>(entryCount), DatabaseEntry{});
  for (DatabaseEntry& entry : values.entries) {
    // An entry stores its numbers first and then its texts, whatever order the items have; the
    // item codes map an item to its slot.
    entry.intValues.assign(ints, 0);
    entry.stringValues.assign(strings, std::string());
    for (int32_t& v : entry.intValues) {
      if (!in.Int(v)) return false;
    }
    for (std::string& s : entry.stringValues) {
      if (!in.Text(s)) return false;
    }
  }
  return true;
}

// Reads a count and that many elements into a list that grows if needed but never shrinks. With a
// list of 5 and a stored count of 3, the last two elements keep the values they had.
template <typename T, typename ReadOne>
bool ReadCountedList(std::vector<T>& list, DataFileBuffer& data, size_t minBytes, ReadOne readOne) {
  const int32_t k = data.ReadDataInt();
  if (!data.CountFits(k, minBytes)) return false;
  if (list.size() < static_cast<size_t>(k)) list.resize(static_cast<size_t>(k));
  for (int32_t i = 0; i < k; ++i) readOne(list[static_cast<size_t>(i)]);
  return !data.overrun;
}

}  // namespace

// Callers go on to use the bytes without another check, which holds only because this never
// returns. The log entry is written before the box, and the library is shut down before the exit.
void ReportMissingDatabaseFile(const std::string& path) {
  LogDamagedArchiveEntry(path);
  char message[4096];
  std::snprintf(message, sizeof message,
                LocalizeUtf8("データベースファイル読み込みに失敗、強制終了します。\n\r\n\r%s\r\n"
                             "のファイルがあるか確認してください")
                    .c_str(),
                path.c_str());
  ShowMessageBox(message, LocalizeUtf8("読み込みエラー"), kMessageBoxOk);
  ZeRad::TerminateLibrary();
  std::exit(1);
}


// Codes 1000, 1001, 2000 and 0 give two ints and one string; a code outside both ranges counts for
// neither.
void CountItemCodes(const std::vector<int32_t>& codes, size_t& ints, size_t& strings) {
  ints = strings = 0;
  for (const int32_t code : codes) {
    if (code >= 1000 && code <= 1999) ++ints;
    if (code >= 2000 && code <= 2999) ++strings;
  }
}

bool ReadDatabaseTypeValues(DatabaseTypeValues& values, DataFileBuffer& data) {
  DataSource in{data};
  return ReadTypeValues(values, in);
}

bool ReadDatabaseTypeValues(DatabaseTypeValues& values, SaveDataStream& save) {
  SaveSource in{save};
  return ReadTypeValues(values, in);
}

// The caller supplies the cell counts, since an entry on its own does not carry them. Overrun is
// tested once after all the cells, so on false the entry may hold values that were never in the
// file.
bool ReadDatabaseEntry(DatabaseEntry& entry, size_t intCount, size_t stringCount, DataFileBuffer& data) {
  if (!data.CountFits(static_cast<int64_t>(intCount + stringCount), 4)) return false;
  entry.intValues.assign(intCount, 0);
  entry.stringValues.assign(stringCount, std::string());
  for (int32_t& v : entry.intValues) v = data.ReadDataInt();
  for (std::string& s : entry.stringValues) s = data.ReadDataString();
  return !data.overrun;
}

bool ReadDatabaseType(DatabaseType& type, DataFileBuffer& data, int32_t formatVersion) {
  type.name = data.ReadDataString();
  const int32_t n = data.ReadDataInt();
  if (!data.CountFits(n, 4)) return false;
  type.itemNames.assign(static_cast<size_t>(n), std::string());
  for (std::string& s : type.itemNames) s = data.ReadDataString();
  const int32_t m = data.ReadDataInt();
  if (!data.CountFits(m, 4)) return false;
  type.entryNames.assign(static_cast<size_t>(m), std::string());
  for (std::string& s : type.entryNames) s = data.ReadDataString();
  // The lists per item get one element per item before their stored counts are read, so a file
  // that stores fewer still leaves each item with an element.
  type.itemTexts.resize(static_cast<size_t>(n));
  type.itemTextLists.resize(static_cast<size_t>(n));
  type.itemNumberLists.resize(static_cast<size_t>(n));
  type.defaults.resize(static_cast<size_t>(n));
  type.note = data.ReadDataString();
  // The 0xC0 layout ends after the note. Reading on would take the next type's bytes for this
  // type's lists.
  if (formatVersion == 0xC0) return !data.overrun;
  return ReadCountedList(type.itemSettingBytes, data, 1, [&](uint8_t& b) { b = data.ReadDataByte(); }) &&
         ReadCountedList(type.itemTexts, data, 4, [&](std::string& s) { s = data.ReadDataString(); }) &&
         ReadCountedList(type.itemTextLists, data, 4,
                         [&](std::vector<std::string>& list) {
                           const int32_t c = data.ReadDataInt();
                           if (!data.CountFits(c, 4)) return;
                           list.assign(static_cast<size_t>(c), std::string());
                           for (std::string& s : list) s = data.ReadDataString();
                         }) &&
         ReadCountedList(type.itemNumberLists, data, 4,
                         [&](std::vector<int32_t>& list) {
                           const int32_t c = data.ReadDataInt();
                           if (!data.CountFits(c, 4)) return;
                           list.assign(static_cast<size_t>(c), 0);
                           for (int32_t& v : list) v = data.ReadDataInt();
                         }) &&
         ReadCountedList(type.defaults, data, 4, [&](int32_t& v) { v = data.ReadDataInt(); });
}

DataParseResult ParseDatabaseDat(Database& db, std::vector<uint8_t> bytes, DatabaseDatInfo& info) {
  DataFileBuffer data(std::move(bytes));
  data.localeName = CurrentDataLocaleName();
  DataFileHeader header;
  info.projectSeed = 0;
  if (!OpenDataFileBody(data, DataFileKind::Database, header, &info.projectSeed)) {
    return DataParseResult::Corrupt;
  }
  info.utf8 = header.utf8;
  info.extraBlock = header.form == DataHeaderForm::ExtraBlock;
  // Set before the version byte is judged, so a file with a bad version leaves 0xC0 here and not
  // the version of the file read before it.
  g_DatabaseFormatVersion = 0xC0;
  info.formatVersion = 0xC0;
  const uint8_t version = data.ReadDataByte();
  if (!IsDatabaseVersion(version)) return DataParseResult::BadVersion;
  g_DatabaseFormatVersion = version;
  info.formatVersion = version;
  const int32_t typeCount = data.ReadDataInt();
  // The smallest type block is an item count and an entry count, 8 bytes.
  if (!data.CountFits(typeCount, 8)) return DataParseResult::Corrupt;
  db.typeValues.assign(static_cast<size_t>(typeCount), DatabaseTypeValues{});
  for (DatabaseTypeValues& values : db.typeValues) {
    if (!ReadDatabaseTypeValues(values, data)) return DataParseResult::Corrupt;
  }
  const uint8_t closing = data.ReadDataByte();
  // The closing byte shows that the blocks ended where they should. It must be one of the known
  // versions but is not compared with the opening one.
  if (data.overrun || !IsDatabaseVersion(closing)) return DataParseResult::Corrupt;
  // The sum is checked last, so on SumMismatch the type values are already filled.
  if (!CheckDataFileSum(data, DataFileKind::Database, header)) return DataParseResult::SumMismatch;
  return DataParseResult::Ok;
}

void UnscrambleDatabaseProject(std::span<uint8_t> bytes, uint8_t projectSeed) {
  // The sign matters to the generator: seed 0xF0 becomes -16 and then 0xFFFFFFF0, not 0x000000F0.
  // Each byte uses up one generator value, so the bytes must be taken from the start and in order.
  PlatformRandom random(static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(projectSeed))));
  for (uint8_t& b : bytes) b ^= static_cast<uint8_t>(random.Next() & 0xFF);
}

DataParseResult ParseDatabaseProject(Database& db, std::vector<uint8_t> bytes,
                                     const DatabaseDatInfo& info) {
  DataFileBuffer data(std::move(bytes));
  data.localeName = CurrentDataLocaleName();
  data.stringsAreUtf8 = info.utf8 ? 1 : 0;
  // Has to come before the first read, since the type count itself is scrambled.
  if (info.extraBlock) UnscrambleDatabaseProject(data.buffer, info.projectSeed);
  const int32_t typeCount = data.ReadDataInt();
  // A type has at least a name, an item count, an entry count and a note, 4 bytes each.
  if (!data.CountFits(typeCount, 16)) return DataParseResult::Corrupt;
  db.typeDefinitions.assign(static_cast<size_t>(typeCount), DatabaseType{});
  for (DatabaseType& type : db.typeDefinitions) {
    if (!ReadDatabaseType(type, data, info.formatVersion)) return DataParseResult::Corrupt;
  }
  return data.overrun ? DataParseResult::Corrupt : DataParseResult::Ok;
}

namespace {

// A database file that is damaged or too old for this player.
void ReportDamagedDatabase(const std::string& base) {
  char message[4096];
  std::snprintf(message, sizeof message,
                LocalizeUtf8("データベースファイル\n%sが\n破損しているか、バージョンが古い可能性があります。").c_str(),
                base.c_str());
  ShowMessageBox(message, "MsgBox", kMessageBoxOk);
}

}  // namespace

bool LoadDatabaseFiles(Database& db, const std::string& base, DatabaseDatInfo* infoOut) {
  const std::string datPath = DataFolderPrefix + base + ".dat";
  std::vector<uint8_t> bytes;
  if (!ReadDataFileBytes(datPath, bytes)) ReportMissingDatabaseFile(datPath);
  DatabaseDatInfo info;
  const DataParseResult result = ParseDatabaseDat(db, std::move(bytes), info);
  // Handed out before the result is judged, so the caller gets the info of a failed parse too.
  if (infoOut) *infoOut = info;
  if (result == DataParseResult::SumMismatch) ReportBrokenDataFile(datPath);
  // An unknown version fails without a message box, unlike the damaged files below.
  if (result == DataParseResult::BadVersion) return false;
  if (result == DataParseResult::Corrupt) {
    ReportDamagedDatabase(base);
    return false;
  }
  const std::string projectPath = DataFolderPrefix + base + ".project";
  if (!ReadDataFileBytes(projectPath, bytes)) ReportMissingDatabaseFile(projectPath);
  if (ParseDatabaseProject(db, std::move(bytes), info) != DataParseResult::Ok) {
    ReportDamagedDatabase(base);
    return false;
  }
  // Without an extra block the seed stays as it was, 0 in a new Database; the reader of a save
  // takes 0 to mean an unscrambled ".project".
  if (info.extraBlock) db.projectSeed = info.projectSeed;
  return true;
}
