// Database cell access, names, counts, loading and the save block, see database_access.h.
#include "engine/core/database_access.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <optional>

#include "engine/core/globals.h"
#include "engine/core/localized_text.h"
#include "engine/core/message_box.h"
#include "engine/core/error_box.h"

// Gives checked access to the databases' cells, names and sizes, and carries the changeable
// database to and from saves. A cell is found in two steps: the item's code tells number from text
// and names a slot, and the slot is looked up in the entry. Reads report a missing cell and set
// the shared error flag, while writes return false; an empty changeable database is reported by
// both. LoadDatabases replaces the global objects and so clears their links, which
// BuildDatabaseNameIndexes restores. Loading the changeable database also records its shape, used
// later to widen types read from saves with fewer items.
int32_t g_DatabaseErrorFlag = 0;
// Ordered changeable, system, user, as BuildDatabaseNameIndexes fills it. This is not the order of
// DatabaseKind, so a database's kind must not be used as the index.
DatabaseNameIndex g_DatabaseNameIndexes[3];
ChangeableDatabaseShape g_ChangeableDatabaseShape;
// The user database's seed, kept by LoadDatabases because ReadChangeableDatabaseSave unscrambles
// "CDataBase.project" with it without reading a ".dat" again.
uint8_t g_SavedProjectSeed = 0;

namespace {

constexpr int kMaxInsertedEntryCount = 10000;
// Entry names can be borrowed from type to type, even across databases; this ends a chain that
// runs in a circle.
constexpr int kMaxNameDepth = 50;

std::string KindName(const Database& db) {
  switch (db.kind) {
    case kUserDatabase: return LocalizeUtf8("ユーザDB");
    case kChangeableDatabase: return LocalizeUtf8("可変DB");
    case kSystemDatabase: return LocalizeUtf8("システムDB");
    default: return "Error DB";
  }
}

// The result is cut at 2047 bytes. The format is only known at run time, so the arguments must be
// matched to its placeholders by hand, and a text must be passed as a C string, not as
// std::string.
template <typename... Args>
std::string Format(const std::string& format, Args... args) {
  char buffer[2048];
  std::snprintf(buffer, sizeof buffer, format.c_str(), args...);
  return buffer;
}

void ReportNoChangeableTypes() {
  ErrorBox(true, LocalizeUtf8("【DBアクセスエラー】 対象のセーブデータ内に可変DBが存在しません！"),
                  LocalizeUtf8("※Tips:「セーブデータへの書き込み」機能で無から作成したセーブデータには可変DBが保存されません"),
                  GetErrorLocationText());
  g_DatabaseErrorFlag = 1;
}

// The checks shared by the cell reads: true when the cell's entry exists; `fallback` receives
// what a refused read answers for an int (the item default for a missing entry).
bool CheckCellRead(const Database& db, int type, int entry, int item, int32_t& fallback) {
  // The checks run from type to entry to item, as each relies on the one before. Only a missing
  // entry can change this 0, because the type is then known and its definition may hold a default
  // for the item.
  fallback = 0;
  // Tested ahead of the type number, so a save without a changeable database gets its own
  // explanation and not a complaint about a type number.
  if (db.kind == kChangeableDatabase && db.typeValues.empty()) {
    ReportNoChangeableTypes();
    return false;
  }
  if (type < 0 || type >= GetDatabaseTypeCount(db)) {
    ErrorBox(true, Format(LocalizeUtf8("【%s】エラー：存在しないタイプ番号 %d を読みに行っています"),
                           KindName(db).c_str(), type),
                    GetErrorLocationText(), "");
    g_DatabaseErrorFlag = 1;
    return false;
  }
  const DatabaseTypeValues& values = db.typeValues[static_cast<size_t>(type)];
  if (entry < 0 || entry >= static_cast<int>(values.entries.size())) {
    ErrorBox(true, Format(LocalizeUtf8("【%s】エラー：タイプ %d に存在しないデータ番号 %d を読みに行っています"),
                           KindName(db).c_str(), type, entry),
                    GetErrorLocationText(), "");
    g_DatabaseErrorFlag = 1;
    // The definitions come from another file than the values and may be fewer, so the type is
    // checked against them separately. The item has not been checked yet at this point either.
    if (type < static_cast<int>(db.typeDefinitions.size()) && item >= 0) {
      const auto& defaults = db.typeDefinitions[static_cast<size_t>(type)].defaults;
      if (item < static_cast<int>(defaults.size())) fallback = defaults[static_cast<size_t>(item)];
    }
    return false;
  }
  if (item < 0 || item >= static_cast<int>(values.itemCodes.size())) {
    ErrorBox(true, LocalizeUtf8("エラー：存在しない内容番号を読みに行っています"),
                    Format(LocalizeUtf8("【%s】タイプ %d データ番号%d 項目%d(Max%d種)"), KindName(db).c_str(),
                           type, entry, item, static_cast<int>(values.itemCodes.size())),
                    GetErrorLocationText());
    g_DatabaseErrorFlag = 1;
    return false;
  }
  return true;
}

// Whether the cell addressed by type, entry and item exists (the writers' precondition).
bool CellExists(const Database& db, int type, int entry, int item) {
  if (type < 0 || type >= GetDatabaseTypeCount(db)) return false;
  const DatabaseTypeValues& values = db.typeValues[static_cast<size_t>(type)];
  return entry >= 0 && entry < static_cast<int>(values.entries.size()) && item >= 0 &&
         item < static_cast<int>(values.itemCodes.size());
}

// Where an existing cell keeps its value: the slot in its entry's numbers (item codes 1000 to
// 1999, `firstCode` 1000) or texts (2000 to 2999, `firstCode` 2000); none when the item holds
// the other kind.
std::optional<size_t> CellSlot(const Database& db, int type, int item, int32_t firstCode) {
  // Both indexes must already be known to exist. Code 2003 gives slot 3 when texts are asked for
  // and none when numbers are.
  const int32_t code = db.typeValues[static_cast<size_t>(type)].itemCodes[static_cast<size_t>(item)];
  if (code < firstCode || code > firstCode + 999) return std::nullopt;
  return static_cast<size_t>(code - firstCode);
}

// Written as a template so that a const database yields a const entry and a changeable one a
// writable entry. Nothing is checked here; the caller must have checked type and entry.
template <typename Db>
auto& EntryAt(Db& db, int type, int entry) {
  return db.typeValues[static_cast<size_t>(type)].entries[static_cast<size_t>(entry)];
}

// A definition may be missing or shorter than the item codes, in which case the default is 0.
int32_t DefaultOf(const Database& db, int type, size_t item) {
  if (type < 0 || type >= static_cast<int>(db.typeDefinitions.size())) return 0;
  const auto& defaults = db.typeDefinitions[static_cast<size_t>(type)].defaults;
  return item < defaults.size() ? defaults[item] : 0;
}

// Gives a new entry its shape and the int defaults of its type.
void ShapeNewEntry(Database& db, int type, int entry) {
  DatabaseTypeValues& values = db.typeValues[static_cast<size_t>(type)];
  size_t ints = 0, strings = 0;
  CountItemCodes(values.itemCodes, ints, strings);
  DatabaseEntry& e = values.entries[static_cast<size_t>(entry)];
  // A new DatabaseEntry starts with no numbers and one text, which rarely fits the type, so it is
  // resized before the defaults are written.
  e.intValues.resize(ints, 0);
  e.stringValues.resize(strings);
  for (size_t j = 0; j < values.itemCodes.size() && j < ints + strings; ++j) {
    const int32_t code = values.itemCodes[j];
    if (code >= 1000 && code <= 1999) SetDatabaseInt(db, type, entry, static_cast<int>(j), DefaultOf(db, type, j));
  }
}

}  // namespace

int GetDatabaseTypeCount(const Database& db) { return static_cast<int>(db.typeValues.size()); }

// A missing type gives -1 and not 0. A check of the form "entry >= count" therefore also refuses
// every entry of a type that does not exist.
int GetDatabaseEntryCount(const Database& db, int type) {
  if (type < 0 || type >= GetDatabaseTypeCount(db)) return -1;
  return static_cast<int>(db.typeValues[static_cast<size_t>(type)].entries.size());
}

int GetDatabaseItemCount(const Database& db, int type) {
  if (type < 0 || type >= GetDatabaseTypeCount(db)) return 0;
  return static_cast<int>(db.typeValues[static_cast<size_t>(type)].itemCodes.size());
}

int GetDatabaseItemKind(const Database& db, int type, int item) {
  if (type < 0 || type >= GetDatabaseTypeCount(db)) return -1;
  const auto& codes = db.typeValues[static_cast<size_t>(type)].itemCodes;
  if (item < 0 || item >= static_cast<int>(codes.size())) return -1;
  // Code 1004 gives 1 for a number and 2004 gives 2 for a text; a code below 1000, which has no
  // cell, gives 0.
  return codes[static_cast<size_t>(item)] / 1000;
}

// Answers null for a missing cell or a text item, with no error box and no error flag. The pointer
// goes into the entry's vector, so it must not be kept across anything that resizes the entry or
// the type's entry list.
int32_t* GetDatabaseIntCellPtr(Database& db, int type, int entry, int item) {
  if (!CellExists(db, type, entry, item)) return nullptr;
  const auto slot = CellSlot(db, type, item, 1000);
  if (!slot) return nullptr;
  auto& ints = EntryAt(db, type, entry).intValues;
  return *slot < ints.size() ? &ints[*slot] : nullptr;
}

int32_t GetDatabaseInt(const Database& db, int type, int entry, int item, int) {
  int32_t fallback = 0;
  if (!CheckCellRead(db, type, entry, item, fallback)) return fallback;
  const auto slot = CellSlot(db, type, item, 1000);
  // A text item read as a number gives 0 without a report; only a missing cell raises an error.
  // The same holds for a slot the entry has not grown to.
  if (!slot) return 0;
  const auto& ints = EntryAt(db, type, entry).intValues;
  return *slot < ints.size() ? ints[*slot] : 0;
}

// Every failure answers the error text and leaves the destination untouched, so a caller that
// looks only at the destination sees its old content.
std::string GetDatabaseString(const Database& db, int type, int entry, int item, std::string* destination) {
  static const std::string kError = "<<ERROR>>";
  int32_t fallback = 0;
  if (!CheckCellRead(db, type, entry, item, fallback)) return kError;
  const auto slot = CellSlot(db, type, item, 2000);
  const auto& strings = EntryAt(db, type, entry).stringValues;
  if (!slot || *slot >= strings.size()) return kError;
  if (destination) *destination = strings[*slot];
  return strings[*slot];
}

bool SetDatabaseInt(Database& db, int type, int entry, int item, int32_t value) {
  if (db.kind == kChangeableDatabase && db.typeValues.empty()) {
    ReportNoChangeableTypes();
    // True here does not mean that a value was stored, only that the failure has already been
    // reported.
    return true;
  }
  // A missing cell is refused without effect.
  if (!CellExists(db, type, entry, item)) return false;
  const auto slot = CellSlot(db, type, item, 1000);
  if (!slot) return false;
  auto& ints = EntryAt(db, type, entry).intValues;
  // An entry can have fewer cells than its type's codes ask for, for instance after the type was
  // widened, so the first write to such a slot grows it.
  if (*slot >= ints.size()) ints.resize(*slot + 1, 0);
  ints[*slot] = value;
  return true;
}

bool SetDatabaseString(Database& db, int type, int entry, int item, const std::string& text) {
  if (db.kind == kChangeableDatabase && db.typeValues.empty()) {
    ReportNoChangeableTypes();
    return true;
  }
  if (!CellExists(db, type, entry, item)) return false;
  const auto slot = CellSlot(db, type, item, 2000);
  if (!slot) return false;
  auto& strings = EntryAt(db, type, entry).stringValues;
  if (*slot >= strings.size()) strings.resize(*slot + 1);
  strings[*slot] = text;
  return true;
}

std::string GetDatabaseTypeName(const Database& db, int type) {
  if (type < 0 || type >= static_cast<int>(db.typeDefinitions.size())) return LocalizeUtf8("×NoData");
  return db.typeDefinitions[static_cast<size_t>(type)].name;
}

std::string GetDatabaseItemName(const Database& db, int type, int item) {
  if (type < 0 || type >= static_cast<int>(db.typeDefinitions.size())) return LocalizeUtf8("×NoData");
  const auto& names = db.typeDefinitions[static_cast<size_t>(type)].itemNames;
  if (item < 0 || item >= static_cast<int>(names.size())) return LocalizeUtf8("×NoData");
  return names[static_cast<size_t>(item)];
}

// Resolves the name by the type's name mode: 0 takes the stored name, 1 the entry's first text, 2
// the names of an earlier type, and 10000 to 39999 a type in another database. Borrowed names are
// looked up by calling this again with a greater depth, as the source may borrow in turn.
std::string GetDatabaseEntryName(const Database& db, int type, int entry, int depth) {
  if (depth > kMaxNameDepth) return LocalizeUtf8("×LoopError");
  const std::string noData = LocalizeUtf8("×NoData");
  if (type < 0 || entry < 0 || type >= static_cast<int>(db.typeDefinitions.size())) return noData;
  const DatabaseType& def = db.typeDefinitions[static_cast<size_t>(type)];
  if (entry >= static_cast<int>(def.entryNames.size())) return noData;
  const int32_t mode = type < GetDatabaseTypeCount(db) ? db.typeValues[static_cast<size_t>(type)].nameMode : 0;
  if (mode == 0) return def.entryNames[static_cast<size_t>(entry)];
  if (mode == 1) {
    // The names come from the definitions and the texts from the values, and the two can differ in
    // length.
    if (entry >= GetDatabaseEntryCount(db, type)) return "";
    const auto& strings = db.typeValues[static_cast<size_t>(type)].entries[static_cast<size_t>(entry)].stringValues;
    return strings.empty() ? "" : strings[0];
  }
  if (mode == 2) {
    // Goes back over neighbours that also borrow from the type before them. If types 4 and 5 have
    // mode 2 and type 3 has mode 0, an entry of type 5 gets its name from type 3.
    int t = type - 1;
    while (t >= 0 && t < GetDatabaseTypeCount(db) && db.typeValues[static_cast<size_t>(t)].nameMode == 2) --t;
    if (t >= 0 && t < static_cast<int>(db.typeDefinitions.size()) &&
        entry < static_cast<int>(db.typeDefinitions[static_cast<size_t>(t)].entryNames.size())) {
      return GetDatabaseEntryName(db, t, entry, depth + 1);
    }
    return noData;
  }
  const Database* other = nullptr;
  if (mode >= 10000 && mode <= 19999) other = db.systemDatabase;
  else if (mode >= 20000 && mode <= 29999) other = db.userDatabase;
  else if (mode >= 30000 && mode <= 39999) other = db.changeableDatabase;
  // Until LinkDatabases has run these pointers are null, and names borrowed from another database
  // come out empty.
  if (other == nullptr) return "";
  // Mode 20005 means type 5 of the user database.
  const int u = mode % 10000;
  if (u < static_cast<int>(other->typeDefinitions.size()) &&
      entry < static_cast<int>(other->typeDefinitions[static_cast<size_t>(u)].entryNames.size())) {
    const int32_t otherMode = u < GetDatabaseTypeCount(*other) ? other->typeValues[static_cast<size_t>(u)].nameMode : 0;
    // An equal mode would point at the same type again, so it is refused at once; longer circles
    // are left to the depth limit.
    if (otherMode != mode) return GetDatabaseEntryName(*other, u, entry, depth + 1);
  }
  return noData;
}

void SetDatabaseEntryCount(Database& db, int type, int count) {
  if (type < 0 || type >= GetDatabaseTypeCount(db)) {
    ErrorBox(true, Format(LocalizeUtf8("このDBにタイプ%dは存在しません、対象DBを間違えていないかご確認下さい"), type),
                    GetErrorLocationText(), "");
    return;
  }
  if (count < 0) return;
  DatabaseTypeValues& values = db.typeValues[static_cast<size_t>(type)];
  // Taken before the resize, because only entries from this number on are given defaults.
  const int old = static_cast<int>(values.entries.size());
  DatabaseType* def = type < static_cast<int>(db.typeDefinitions.size()) ? &db.typeDefinitions[static_cast<size_t>(type)] : nullptr;
  values.entries.resize(static_cast<size_t>(count));
  if (db.keepEntryNames && def) {
    // Growth adds as many names as entries were added, while shrinking cuts the names to the new
    // count.
    if (old < count) {
      def->entryNames.resize(def->entryNames.size() + static_cast<size_t>(count - old));
    } else if (def->entryNames.size() > static_cast<size_t>(count)) {
      def->entryNames.resize(static_cast<size_t>(count));
    }
  }
  size_t ints = 0, strings = 0;
  CountItemCodes(values.itemCodes, ints, strings);
  for (DatabaseEntry& e : values.entries) {
    e.intValues.resize(ints, 0);
    e.stringValues.resize(strings);
  }
  // Existing entries keep their values. Going from 5 entries to 8 writes defaults to entries 5, 6
  // and 7 only.
  for (int e = old; e < count; ++e) {
    for (size_t j = 0; j < values.itemCodes.size() && j < ints + strings; ++j) {
      const int32_t code = values.itemCodes[j];
      if (code >= 1000 && code <= 1999) SetDatabaseInt(db, type, e, static_cast<int>(j), DefaultOf(db, type, j));
    }
  }
}

void SetDatabaseTypeCount(Database& db, int count) {
  if (count < 0) return;
  if (GetDatabaseTypeCount(db) >= count) {
    db.typeValues.resize(static_cast<size_t>(count));
    if (db.keepEntryNames && db.typeDefinitions.size() > static_cast<size_t>(count)) {
      db.typeDefinitions.resize(static_cast<size_t>(count));
    }
    return;
  }
  // A new type starts with one text item and one entry. The call for an entry count of 1 leaves
  // that count alone and serves to fit the entry to the type's item codes.
  while (GetDatabaseTypeCount(db) < count) {
    db.typeValues.emplace_back();
    if (db.keepEntryNames) db.typeDefinitions.emplace_back();
    SetDatabaseEntryCount(db, GetDatabaseTypeCount(db) - 1, 1);
  }
}

void ResetChangeableDbEntry(int type, int entry) {
  Database& db = g_ChangeableDatabase;
  if (type >= GetDatabaseTypeCount(db)) {
    ErrorBox(true, Format(LocalizeUtf8("DB初期化:初期化しようとしたタイプ番号%dがありません"), type),
                    GetErrorLocationText(), "");
  }
  if (entry < 0) {
    ErrorBox(true, Format(LocalizeUtf8("DB初期化:初期化しようとしたデータ番号 %d はマイナスです"), entry),
                    GetErrorLocationText(), "");
  }
  // Stops the two reported cases as well as a negative type or an entry past the end, which get no
  // message.
  if (type < 0 || type >= GetDatabaseTypeCount(db) || entry < 0 || entry >= GetDatabaseEntryCount(db, type)) return;
  DatabaseTypeValues& values = db.typeValues[static_cast<size_t>(type)];
  DatabaseEntry& e = values.entries[static_cast<size_t>(entry)];
  // Everything is cleared first, so texts end up empty and numbers without a default end up 0; the
  // loop below then writes only the defaults.
  std::fill(e.intValues.begin(), e.intValues.end(), 0);
  std::fill(e.stringValues.begin(), e.stringValues.end(), std::string());
  const size_t cells = e.intValues.size() + e.stringValues.size();
  const size_t defaults = type < static_cast<int>(db.typeDefinitions.size())
                              ? db.typeDefinitions[static_cast<size_t>(type)].defaults.size() : 0;
  for (size_t i = 0; i < cells && i < values.itemCodes.size(); ++i) {
    const int32_t code = values.itemCodes[i];
    if (code >= 1000 && code <= 1999 && i < defaults) {
      SetDatabaseInt(db, type, entry, static_cast<int>(i), DefaultOf(db, type, i));
    }
  }
}

bool InsertChangeableDbEntries(int type, int position, int count) {
  Database& db = g_ChangeableDatabase;
  if (type < 0 || position < 0 || count < 0 || type >= GetDatabaseTypeCount(db)) return false;
  // Added in 64 bits, so a huge count cannot wrap round and slip under the limit.
  if (GetDatabaseEntryCount(db, type) + static_cast<int64_t>(count) > kMaxInsertedEntryCount) return false;
  // Inserting needs a position within the list. With 10 entries and position 12, entries 10 and 11
  // are made first and the new ones follow from 12.
  if (position >= GetDatabaseEntryCount(db, type)) SetDatabaseEntryCount(db, type, position);
  DatabaseTypeValues& values = db.typeValues[static_cast<size_t>(type)];
  values.entries.insert(values.entries.begin() + position, static_cast<size_t>(count), DatabaseEntry{});
  if (type < static_cast<int>(db.typeDefinitions.size())) {
    auto& names = db.typeDefinitions[static_cast<size_t>(type)].entryNames;
    if (names.size() < static_cast<size_t>(position)) names.resize(static_cast<size_t>(position));
    names.insert(names.begin() + position, static_cast<size_t>(count), std::string());
  }
  // The inserted entries are blank until this gives them the type's cells and defaults; it must
  // follow the insertion, as it looks them up by number.
  for (int e = position; e < position + count; ++e) ShapeNewEntry(db, type, e);
  return true;
}

bool DeleteChangeableDbEntries(int type, int first, int count) {
  Database& db = g_ChangeableDatabase;
  // A type past the end is caught here too, since its entry count is -1 and any first entry is
  // above that.
  if (type < 0 || first < 0 || count < 0 || first >= GetDatabaseEntryCount(db, type)) return false;
  auto& entries = db.typeValues[static_cast<size_t>(type)].entries;
  // A range running past the end is clipped: with 10 entries, first 8 and count 5, entries 8 and 9
  // go.
  const size_t end = std::min(entries.size(), static_cast<size_t>(first) + static_cast<size_t>(count));
  entries.erase(entries.begin() + first, entries.begin() + static_cast<std::ptrdiff_t>(end));
  return true;
}

bool CopyChangeableDbEntry(int type, int target, int source) {
  Database& db = g_ChangeableDatabase;
  if (type < 0 || type >= GetDatabaseTypeCount(db) || target < 0 || target > 9999 || source < 0 ||
      source >= GetDatabaseEntryCount(db, type)) {
    return false;
  }
  // A target past the end grows the list first, and the entries between get the type's defaults.
  // The bound of 9999 above keeps such growth within 10000 entries.
  if (target >= GetDatabaseEntryCount(db, type)) SetDatabaseEntryCount(db, type, target + 1);
  auto& entries = db.typeValues[static_cast<size_t>(type)].entries;
  entries[static_cast<size_t>(target)] = entries[static_cast<size_t>(source)];
  return true;
}

// Sets the item count and numbers the item codes afresh, then adds cells to the entries for the
// new items. The stored cells stay where they are, so the kinds must agree with the old codes for
// the items already there, or old values would be read as other items.
void WidenDatabaseType(Database& db, int type, const std::vector<int32_t>& kinds, int count,
                       const std::vector<int32_t>& defaults) {
  if (type < 0 || type >= GetDatabaseTypeCount(db) || count < 0) return;
  DatabaseTypeValues& values = db.typeValues[static_cast<size_t>(type)];
  const size_t old = values.itemCodes.size();
  const size_t n = static_cast<size_t>(count);
  values.itemCodes.resize(n, 0);
  if (type < static_cast<int>(db.typeDefinitions.size())) {
    DatabaseType& def = db.typeDefinitions[static_cast<size_t>(type)];
    def.itemNames.resize(n);
    def.itemTextLists.resize(n);
    def.itemNumberLists.resize(n);
    def.itemTexts.resize(n);
    def.defaults.resize(n);
  }
  // With kinds 1, 2, 1 the codes become 1000, 2000 and 1001. An item of another kind keeps its
  // code and uses up no slot.
  int32_t nextInt = 1000, nextString = 2000;
  for (size_t i = 0; i < n; ++i) {
    const int32_t kind = i < kinds.size() ? kinds[i] : values.itemCodes[i] / 1000;
    if (kind == 1) values.itemCodes[i] = nextInt++;
    else if (kind == 2) values.itemCodes[i] = nextString++;
  }
  for (DatabaseEntry& e : values.entries) {
    // Only items from the old count on get a cell, added at the end of its list. An entry that was
    // complete before thus gets each new value at the slot its code names.
    for (size_t i = old; i < n; ++i) {
      const int32_t kind = i < kinds.size() ? kinds[i] : 0;
      if (kind == 1) e.intValues.push_back(i < defaults.size() ? defaults[i] : 0);
      else if (kind == 2) e.stringValues.emplace_back();
    }
  }
}

void LoadDatabases(bool systemAndUserOnly) {
  // The new objects have null links and the default kind, changeable, so the kinds are set before
  // anything is read or reported.
  g_SystemDatabase = Database{};
  g_UserDatabase = Database{};
  g_UserDatabase.kind = kUserDatabase;
  g_SystemDatabase.kind = kSystemDatabase;
  LoadDatabaseFiles(g_SystemDatabase, "BasicData/SysDataBase");
  LoadDatabaseFiles(g_UserDatabase, "BasicData/DataBase");
  // Must come after the user database is loaded, as that sets the seed.
  g_SavedProjectSeed = g_UserDatabase.projectSeed;
  for (int t = 1; t <= 3; ++t) {
    // These three system types get 10 entries beyond those in the file. SystemListSizes takes the
    // same 10 off again, so the two numbers must change together.
    SetDatabaseEntryCount(g_SystemDatabase, t, GetDatabaseEntryCount(g_SystemDatabase, t) + 10);
  }
  if (!systemAndUserOnly) ReloadChangeableDatabase();
}

void ReloadChangeableDatabase() {
  g_ChangeableDatabase = Database{};
  g_ChangeableDatabase.kind = kChangeableDatabase;
  DatabaseDatInfo info;
  LoadDatabaseFiles(g_ChangeableDatabase, "BasicData/CDataBase", &info);
  // Started afresh so that a reload does not add to the lists of the previous one. Kinds and
  // defaults get one element per item, side by side, as WidenDatabaseType expects.
  g_ChangeableDatabaseShape = ChangeableDatabaseShape{};
  g_ChangeableDatabaseShape.utf8 = info.utf8;
  for (int t = 0; t < GetDatabaseTypeCount(g_ChangeableDatabase); ++t) {
    const DatabaseTypeValues& values = g_ChangeableDatabase.typeValues[static_cast<size_t>(t)];
    g_ChangeableDatabaseShape.entryCounts.push_back(static_cast<int32_t>(values.entries.size()));
    std::vector<int32_t> kinds, defaults;
    for (size_t i = 0; i < values.itemCodes.size(); ++i) {
      kinds.push_back(values.itemCodes[i] / 1000);
      defaults.push_back(DefaultOf(g_ChangeableDatabase, t, i));
    }
    g_ChangeableDatabaseShape.kinds.push_back(std::move(kinds));
    g_ChangeableDatabaseShape.defaults.push_back(std::move(defaults));
  }
}

void LinkToDatabases(Database& db) {
  db.systemDatabase = &g_SystemDatabase;
  db.userDatabase = &g_UserDatabase;
  db.changeableDatabase = &g_ChangeableDatabase;
}

void LinkDatabases() {
  LinkToDatabases(g_SystemDatabase);
  LinkToDatabases(g_UserDatabase);
  LinkToDatabases(g_ChangeableDatabase);
}

void BuildDatabaseNameIndexes() {
  // The links come first because an entry name may be borrowed from another database; without them
  // it would be indexed as empty.
  LinkDatabases();
  const Database* all[3] = {&g_ChangeableDatabase, &g_SystemDatabase, &g_UserDatabase};
  for (int d = 0; d < 3; ++d) {
    const Database& db = *all[d];
    DatabaseNameIndex& index = g_DatabaseNameIndexes[d];
    const int types = GetDatabaseTypeCount(db);
    index.typeNames.clear();
    index.entryNames.assign(static_cast<size_t>(types), {});
    index.itemNames.assign(static_cast<size_t>(types), {});
    // Counting down makes the lowest number win where a name occurs twice: if entries 2 and 7
    // share a name, 7 is stored first and 2 replaces it. The same goes for types and items.
    for (int t = types - 1; t >= 0; --t) {
      index.typeNames[GetDatabaseTypeName(db, t)] = t;
      for (int e = GetDatabaseEntryCount(db, t) - 1; e >= 0; --e) {
        index.entryNames[static_cast<size_t>(t)][GetDatabaseEntryName(db, t, e, 0)] = e;
      }
      for (int i = GetDatabaseItemCount(db, t) - 1; i >= 0; --i) {
        index.itemNames[static_cast<size_t>(t)][GetDatabaseItemName(db, t, i)] = i;
      }
    }
  }
}

// Keeps the name lookup in step after entries were inserted (positive shift) or deleted (negative
// shift) at a position, without building it again. With position 3 and shift -2, numbers 3 and 4
// become -1, 5 becomes 3, and 2 stays.
void ShiftEntryNameIndex(int databaseIndex, int type, int position, int shift) {
  if (databaseIndex < 0 || databaseIndex > 2 || shift == 0) return;
  auto& lists = g_DatabaseNameIndexes[databaseIndex].entryNames;
  if (type < 0 || type >= static_cast<int>(lists.size())) return;
  for (auto& [name, number] : lists[static_cast<size_t>(type)]) {
    if (number < position) continue;
    if (shift > 0) {
      number += shift;
    } else if (number < position - shift) {
      number = -1;
    } else {
      number += shift;
    }
  }
}

std::vector<int32_t> SystemListSizes() {
  std::vector<int32_t> sizes;
  for (int t = 1; t <= 3; ++t) sizes.push_back(GetDatabaseEntryCount(g_SystemDatabase, t) - 10);
  return sizes;
}

void WriteChangeableDatabaseSave(const Database& db, SaveDataStream& save) {
  save.WriteSaveByte(111);
  save.WriteSaveInt(GetDatabaseTypeCount(db));
  for (const DatabaseTypeValues& values : db.typeValues) {
    // This marker tells ReadTypeValues that a name mode comes before the item count. The order of
    // the writes below must match that reader.
    save.WriteSaveInt(-2);
    save.WriteSaveInt(values.nameMode);
    save.WriteSaveInt(static_cast<int32_t>(values.itemCodes.size()));
    for (const int32_t code : values.itemCodes) save.WriteSaveInt(code);
    save.WriteSaveInt(static_cast<int32_t>(values.entries.size()));
    // The reader works out the cells of an entry from the item codes alone, so exactly that many
    // must be written for each, whatever the entry holds.
    size_t ints = 0, strings = 0;
    CountItemCodes(values.itemCodes, ints, strings);
    for (const DatabaseEntry& e : values.entries) {
      // Entries short of the type's cells are written as if grown (0 and empty text).
      for (size_t i = 0; i < ints; ++i) save.WriteSaveInt(i < e.intValues.size() ? e.intValues[i] : 0);
      for (size_t i = 0; i < strings; ++i) save.WriteSaveText(i < e.stringValues.size() ? e.stringValues[i] : std::string());
    }
  }
}

bool ReadChangeableDatabaseSave(Database& db, SaveDataStream& save) {
  uint8_t skipped = 0;
  int32_t typeCount = 0;
  // The first byte is read only to step over it; its value is not checked.
  if (!save.ReadSaveByte(skipped) || !save.ReadSaveInt(typeCount)) return false;
  // Each type block takes at least 12 bytes: a count the rest of the buffer cannot hold is cut
  // or damaged data, refused as a buffer too short for the count itself, before the types are
  // made for it (a damaged count would ask for billions of them).
  if (typeCount < 0 || static_cast<int64_t>(typeCount) * 12 > save.size - save.position) {
    save.overflow = true;
    return false;
  }
  db.typeValues.assign(static_cast<size_t>(typeCount), DatabaseTypeValues{});
  for (DatabaseTypeValues& values : db.typeValues) {
    if (!ReadDatabaseTypeValues(values, save)) {
      save.overflow = true;
      // Types read before the cut keep their values, and those after it stay in the default shape.
      // The work below still runs, so they get their definitions.
      break;
    }
  }
  const std::string projectPath = DataFolderPrefix + "BasicData/CDataBase.project";
  std::vector<uint8_t> bytes;
  if (!ReadDataFileBytes(projectPath, bytes)) ReportMissingDatabaseFile(projectPath);
  DatabaseDatInfo info;
  info.utf8 = g_ChangeableDatabaseShape.utf8;
  // No ".dat" is read here, so the info is put together from what the earlier loads left behind:
  // encoding, seed and format version.
  info.extraBlock = g_SavedProjectSeed != 0;
  info.projectSeed = g_SavedProjectSeed;
  info.formatVersion = g_DatabaseFormatVersion;
  Database definitions;
  ParseDatabaseProject(definitions, std::move(bytes), info);
  db.typeDefinitions = std::move(definitions.typeDefinitions);
  const int definedTypes = static_cast<int>(db.typeDefinitions.size());
  // A save with no types stays empty, which is what lets the cell functions report that it has no
  // changeable database.
  if (GetDatabaseTypeCount(db) >= 1) {
    if (GetDatabaseTypeCount(db) < definedTypes) SetDatabaseTypeCount(db, definedTypes);
    for (int k = 0; k < definedTypes && k < static_cast<int>(g_ChangeableDatabaseShape.kinds.size()); ++k) {
      const auto& kinds = g_ChangeableDatabaseShape.kinds[static_cast<size_t>(k)];
      // Only types with fewer items than the game's data are widened; an item the save lacks then
      // starts with the game's default, and saved values are kept.
      if (GetDatabaseItemCount(db, k) < static_cast<int>(kinds.size())) {
        WidenDatabaseType(db, k, kinds, static_cast<int>(kinds.size()),
                          g_ChangeableDatabaseShape.defaults[static_cast<size_t>(k)]);
      }
    }
  }
  // A block cut short is reported through the overflow flag alone; the caller decides.
  return true;
}
