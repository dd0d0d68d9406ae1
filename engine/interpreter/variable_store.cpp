// The variable store and the decoding of call IDs into its lists, the system values, the
// characters on the map and the database cells.
#include "engine/interpreter/variable_store.h"

#include <algorithm>
#include <cstdint>

#include "engine/core/common_event.h"
#include "engine/core/database.h"
#include "engine/core/database_access.h"
#include "engine/core/game_runtime.h"
#include "engine/core/random_source.h"
#include "engine/core/text_encoding.h"
#include "engine/core/message_format.h"
#include "engine/map/game_map_state.h"
#include "engine/map/game_player.h"
#include "engine/core/game_screen_state.h"
#include "engine/core/error_box.h"

// Built without sizing its tables: ResetVariableStore reads the common events and the system
// database, globals whose construction may not have run yet during static initialization.
// ResetVariableStore must be called once both are loaded; until then the tables are empty.
Game_VariableStore g_VariableStore{Game_VariableStore::Unfilled{}};

namespace {

// Returned as the text itself when an ID names no string, so a bad read shows up in whatever uses
// the result.
constexpr const char* kErrorText = "<<ERROR>>";

// Both ends are inclusive.
bool IdInRange(int32_t id, int32_t low, int32_t high) { return id >= low && id <= high; }

// A database cell named by a call ID of one of the three database ranges.
struct DatabaseCell {
  Database* database = nullptr;
  int type = 0, entry = 0, item = 0;
  // Picks the message in the setters' kMessages, so the order here and there must agree. It is -1
  // only until a decode succeeds.
  int kind = -1;  // 0 user, 1 changeable, 2 system
};

// Splits an ID by its decimal digits: 1103002045 is the changeable database, type 3, entry 20,
// item 45. Only the range is checked, not whether the type, entry or item exists. IDs from
// 1200000000 to 1299999999 belong to no database and fail.
bool DecodeDatabaseCell(int32_t id, Database* changeable, DatabaseCell& cell) {
  if (IdInRange(id, 1000000000, 1099999999)) {
    cell.database = &g_UserDatabase;
    cell.kind = 0;
    cell.type = (id % 1000000000) / 1000000;
  } else if (IdInRange(id, 1100000000, 1199999999)) {
    // A caller can put its own changeable database in place of the running game's; the user and
    // system databases have no such substitute.
    cell.database = changeable != nullptr ? changeable : &g_ChangeableDatabase;
    cell.kind = 1;
    cell.type = (id - 1100000000) / 1000000;
  } else if (IdInRange(id, 1300000000, 1399999999)) {
    cell.database = &g_SystemDatabase;
    cell.kind = 2;
    cell.type = (id - 1300000000) / 1000000;
  } else {
    return false;
  }
  cell.entry = (id % 1000000) / 100;
  cell.item = id % 100;
  return true;
}

// A read of the live changeable database first grows the type to the entry it names.
void GrowForRead(const DatabaseCell& cell, Database* given) {
  // Reading therefore has a side effect: entry 20 of a type with 5 entries leaves it with 21. A
  // database handed in by the caller is never grown by a read.
  if (cell.kind == 1 && given == nullptr &&
      cell.entry >= GetDatabaseEntryCount(*cell.database, cell.type)) {
    SetDatabaseEntryCount(*cell.database, cell.type, cell.entry + 1);
  }
}

// Whether a store may write the database a cell names. The running game's store writes all
// three; any other store (a save's) only the changeable database it was handed: a save holds
// no user or system database, and the running game's are no part of it. Its reads of those
// stay the running game's.
bool StoreWritesDatabase(bool liveStore, const DatabaseCell& cell, const Database* given) {
  // A decoded cell always has a database, so a store that is not live and was given none can write
  // nowhere.
  return liveStore || cell.database == given;
}

// A write grows the type to the entry; false when the type does not exist (reported by the
// growth itself).
bool GrowForWrite(const DatabaseCell& cell) {
  if (cell.entry < GetDatabaseEntryCount(*cell.database, cell.type)) return true;
  // Checked apart from the growth, which is attempted even for a missing type so that the error
  // gets reported.
  const bool typeExists = cell.type >= 0 && cell.type < GetDatabaseTypeCount(*cell.database);
  SetDatabaseEntryCount(*cell.database, cell.type, cell.entry + 1);
  return typeExists;
}

void ReportOldCommonSelfRead() {
  ErrorBox(true, LocalizeUtf8("読込先IDが1500000～1600000[旧ｺﾓﾝｲﾍﾞﾝﾄｾﾙﾌ変数]です、読み込めません"),
           GetErrorLocationText(), "");
}

// The last digit of the ID is the property and is ignored here: 9100123 is event 12, 9180000 the
// player, 9180021 the second follower. The ID must already be a character ID, since anything
// outside the event range is taken for the party. The party flag is set even when null is
// returned, and k is written only for the party.
Game_Character* FindCharacterByCallId(const Game_VariableStore& store, int32_t id, bool& isPlayerOrFollower, int& k) {
  if (IdInRange(id, 9100000, 9179999)) {
    isPlayerOrFollower = false;
    return store.AddressedMap().FindEvent((id - 9100000) / 10);
  }
  isPlayerOrFollower = true;
  k = (id - 9180000) / 10;
  Game_Player& player = store.AddressedPlayer();
  if (k == 0) return &player;
  // Followers count from 1 because 0 is the player, so k = 1 is followers[0].
  if (k < 1 || static_cast<size_t>(k) > player.followers.size()) return nullptr;
  return &player.followers[static_cast<size_t>(k - 1)];
}

bool IsCharacterCallId(int32_t id) { return IdInRange(id, 9100000, 9189999); }

// The pixel move that brings an offset to a value: their difference, held within 32 bits, so
// that a value far beyond a damaged offset still moves toward it.
int32_t PixelsToOffset(int32_t value, int32_t offset) {
  // Widening the value first makes the subtraction 64-bit: 2147483647 against an offset of -10
  // gives 2147483657, which is then held at 2147483647.
  return static_cast<int32_t>(std::clamp<int64_t>(int64_t{value} - offset, INT32_MIN, INT32_MAX));
}

}  // namespace

// Tells integers from strings by range alone, except for database cells. IDs that match no string
// range count as integers, including plain numbers and undecodable IDs.
bool IsIntCallId(int32_t id) {
  if (id > 16000000) {
    DatabaseCell cell;
    if (!DecodeDatabaseCell(id, nullptr, cell)) return true;
    // In a database the item's declared kind decides, whatever entry the ID names.
    return GetDatabaseItemKind(*cell.database, cell.type, cell.item) == 1;
  }
  // Must come before the next test, which would call these string slots integers because they lie
  // below 3000000.
  if (IdInRange(id, 1600005, 1600009)) return false;
  if (id < 3000000) return true;
  if (IdInRange(id, 15000000, 15999999)) {
    // Slots 5 to 9 of a common event hold strings, the others numbers. The getters and setters
    // below split them the same way.
    const int slot = id % 100;
    return slot < 5 || slot > 9;
  }
  if (IdInRange(id, 3000000, 3999999)) return false;
  // The last digit 9 is the graphic name, the only character property held as text.
  if (IdInRange(id, 9100000, 9199999)) return id % 10 != 9;
  if (IdInRange(id, 9900000, 9999999)) return false;
  return true;
}

// Sizes the tables at once, so the common events and the system database must be loaded before
// such a store is made.
Game_VariableStore::Game_VariableStore() : screenState(&g_ScreenState) { ResetVariableStore(); }

Game_VariableStore::Game_VariableStore(Unfilled) : screenState(&g_ScreenState) {}

// Empties the store and sizes it anew from the loaded data: a row of numbers and a row of strings
// for each common event, and ten variable tables whose lengths are the entry counts of system
// database types 14 to 23. Event self variables and string variables stay empty, since writes grow
// them on demand.
void Game_VariableStore::ResetVariableStore() {
  currentMapNumber = -1;
  DestroyVariableStore();
  const size_t commonCount = g_CommonEvents.size();
  commonSelfNumbers.assign(commonCount, std::vector<int32_t>(kCommonSelfNumberSlots, 0));
  commonSelfStrings.assign(commonCount, std::vector<std::string>(kCommonSelfStringSlots));
  variableTables.assign(10, {});
  // With 15 types or fewer all ten tables stay empty. With exactly 16, only tables 0 and 1 get a
  // size, from types 14 and 15.
  if (GetDatabaseTypeCount(g_SystemDatabase) > 15) {
    for (int i = 0; i < 10; ++i) {
      const int type = 14 + i;
      if (type >= GetDatabaseTypeCount(g_SystemDatabase)) continue;
      // A negative count would become an enormous size in the cast below.
      const int count = std::max(0, GetDatabaseEntryCount(g_SystemDatabase, type));
      variableTables[static_cast<size_t>(i)].assign(static_cast<size_t>(count), 0);
    }
  }
}

void Game_VariableStore::DestroyVariableStore() {
  eventSelfVariables = {};
  variableTables = {};
  stringVariables = {};
  commonSelfNumbers = {};
  commonSelfStrings = {};
}

// The store is live only when all three parts are the running game's. Pointing even one elsewhere
// makes it count as a save's, which limits database writes and skips effects on the running map.
bool Game_VariableStore::IsLiveStore() const {
  return screenState == &g_ScreenState && mapState == nullptr && player == nullptr;
}

// Null stands for the running game's map, and likewise for the player below.
Game_MapState& Game_VariableStore::AddressedMap() const { return mapState != nullptr ? *mapState : g_MapState; }
Game_Player& Game_VariableStore::AddressedPlayer() const { return player != nullptr ? *player : g_Player; }

// The map number is a choice for one access: it is cleared as it is read, so a later access cannot
// inherit it. With 7 set while map 3 is loaded, the first call returns 7 and the next returns 3.
int32_t Game_VariableStore::TakeCurrentMap() {
  const int32_t map = currentMapNumber;
  currentMapNumber = -1;
  return map == -1 ? AddressedMap().mapId : map;
}

int32_t Game_VariableStore::GetIntByCallId(int32_t id, int, Database* database) {
  // Numbers below one million, negative ones included, are literal values: 42 reads as 42. The
  // pending map choice is dropped all the same.
  if (id < 1000000) {
    currentMapNumber = -1;
    return id;
  }
  // The normal and spare variables first: the commands address them most.
  if (id >= 2000000 && id <= 2999999) {
    currentMapNumber = -1;
    // 2100005 is table 1, index 5; table 0 holds the normal variables, 1 to 9 the spare ones. A
    // missing cell reads as 0 without a message, whereas a write to it reports.
    const size_t table = static_cast<size_t>((id - 2000000) / 100000);
    const size_t index = static_cast<size_t>(id % 100000);
    if (table >= variableTables.size() || index >= variableTables[table].size()) return 0;
    return variableTables[table][index];
  }
  if (id < 1000000000) {
    // Taken even for IDs that have no use for a map, so that the choice does not linger until an
    // unrelated self variable is read.
    const int32_t map = TakeCurrentMap();
    if (id <= 1499999) {
      // 1000123 is event 12, slot 3. Each level exists only as far as writes have grown it, so a
      // variable never written reads as 0.
      const int32_t event = (id % 100000) / 10, slot = id % 10;
      if (map < 0 || static_cast<size_t>(map) >= eventSelfVariables.size()) return 0;
      const auto& events = eventSelfVariables[static_cast<size_t>(map)];
      if (static_cast<size_t>(event) >= events.size()) return 0;
      const auto& slots = events[static_cast<size_t>(event)];
      return static_cast<size_t>(slot) < slots.size() ? slots[static_cast<size_t>(slot)] : 0;
    }
    if (id <= 1599999) {
      ReportOldCommonSelfRead();
      return 0;
    }
    // The range 1600000 to 1600099 needs a common event number to resolve; GetIntVariablePtr takes
    // one.
    if (id <= 1999999) return 0;
    if (id <= 2999999) {
      const size_t table = static_cast<size_t>((id - 2000000) / 100000);
      const size_t index = static_cast<size_t>(id % 100000);
      if (table >= variableTables.size() || index >= variableTables[table].size()) return 0;
      return variableTables[table][index];
    }
    // These IDs name string variables. Reading one as a number reports the mistake and gives -1.
    if (id <= 3999999) {
      ErrorBox(true, LocalizeFormat("「変数」呼び出し時の呼び出しIDが不適切です => ID %d", id),
               GetErrorLocationText(), "");
      return -1;
    }
    if (id <= 7999999) return 0;
    if (id <= 8999999) {
      const uint32_t n = static_cast<uint32_t>(id - 8000000);
      // The upper end is included: 8000006 draws from 0 to 6, and 8000000 always gives 0. The
      // divisor is at least 1.
      return static_cast<int32_t>(NextRandom(0, 0) % (n + 1));
    }
    if (id <= 9099999) return GetSystemValue(id - 9000000);
    if (id <= 9189999) return GetCharacterInt(id);
    if (IdInRange(id, 15000000, 15999999)) {
      // 15001203 is common event 12, slot 3. The string slots and unknown events read as 0.
      const size_t common = static_cast<size_t>((id % 1000000) / 100);
      const size_t slot = static_cast<size_t>(id % 100);
      if ((slot >= 5 && slot <= 9) || common >= commonSelfNumbers.size()) return 0;
      const auto& row = commonSelfNumbers[common];
      return slot < row.size() ? row[slot] : 0;
    }
    return 0;
  }
  DatabaseCell cell;
  if (!DecodeDatabaseCell(id, database, cell)) return 0;
  GrowForRead(cell, database);
  return GetDatabaseInt(*cell.database, cell.type, cell.entry, cell.item);
}

void Game_VariableStore::SetIntByCallId(int32_t id, int32_t value, Database* database) {
  if (id >= 2000000 && id <= 2999999) {
    const size_t table = static_cast<size_t>((id - 2000000) / 100000);
    const size_t index = static_cast<size_t>(id % 100000);
    // Only an existing cell is written here. A missing one falls through to the branch further
    // down that reports which table is too small.
    if (table < variableTables.size() && index < variableTables[table].size()) {
      currentMapNumber = -1;
      variableTables[table][index] = value;
      return;
    }
  }
  if (id < 1000000000) {
    const int32_t map = TakeCurrentMap();
    if (IdInRange(id, 1000000, 1499999)) {
      // A negative map would turn into a huge index in the casts below.
      if (map < 0) return;
      const size_t event = static_cast<size_t>((id % 100000) / 10);
      const size_t slot = static_cast<size_t>(id % 10);
      // Map, event and slot are each grown just far enough for this write; new slots start at 0.
      if (eventSelfVariables.size() <= static_cast<size_t>(map)) eventSelfVariables.resize(static_cast<size_t>(map) + 1);
      auto& events = eventSelfVariables[static_cast<size_t>(map)];
      if (events.size() <= event) events.resize(event + 1);
      auto& slots = events[event];
      if (slots.size() <= slot) slots.resize(slot + 1, 0);
      slots[slot] = value;
      return;
    }
    if (IdInRange(id, 15000000, 15999999)) {
      const size_t common = static_cast<size_t>((id % 1000000) / 100);
      const size_t slot = static_cast<size_t>(id % 100);
      if (slot >= 5 && slot <= 9) {
        ErrorBox(true, LocalizeUtf8("整数をコモンセルフの文字列域に代入しようとしました"),
                 GetErrorLocationText(), FormatIntText(id));
        return;
      }
      // The list of events keeps the size it got at the reset, so a write to an unknown common
      // event is dropped. Only the row inside it may grow.
      if (common >= commonSelfNumbers.size()) return;
      auto& row = commonSelfNumbers[common];
      if (row.size() <= slot) row.resize(slot + 1, 0);
      row[slot] = value;
      return;
    }
    if (IdInRange(id, 2000000, 2999999)) {
      const int table = (id - 2000000) / 100000;
      const int index = id % 100000;
      if (static_cast<size_t>(table) >= variableTables.size()) return;
      auto& cells = variableTables[static_cast<size_t>(table)];
      if (static_cast<size_t>(index) >= cells.size()) {
        // The size asked for is the index plus one: a write to index 1500 needs 1501 cells.
        const std::string message =
            table == 0
                ? LocalizeFormat("エラー：以下の変数の保存領域が確保されていません、通常変数のサイズを%d個に増やしてください",
                                 index + 1)
                : LocalizeFormat("エラー：以下の変数の保存領域が確保されていません、予備変数%dのサイズを%d個に増やしてください",
                                 table, index + 1);
        ErrorBox(true, GetErrorLocationText(), message, FormatIntText(id));
        return;
      }
      cells[static_cast<size_t>(index)] = value;
      return;
    }
    if (IdInRange(id, 9000000, 9099999)) {
      SetSystemValue(id - 9000000, value);
      return;
    }
    if (IsCharacterCallId(id)) SetCharacterInt(id, value);
    // Other IDs in this range, such as literal numbers and string variables, are ignored without a
    // message.
    return;
  }
  DatabaseCell cell;
  if (!DecodeDatabaseCell(id, database, cell)) {
    ErrorBox(true, LocalizeFormat("格納先 %d 代入値 %d  変数処理:エラー、代入できません", id, value),
             GetErrorLocationText(), "");
    return;
  }
  // The permission test comes first so that a save's store never grows the running game's
  // databases. A missing type has already been reported by the growth, so both refusals return
  // quietly.
  if (!StoreWritesDatabase(IsLiveStore(), cell, database) || !GrowForWrite(cell)) return;
  // A refused write is reported as a mismatch between the value and what the item holds, naming
  // the database by its kind.
  if (SetDatabaseInt(*cell.database, cell.type, cell.entry, cell.item, value)) return;
  static const char* const kMessages[3] = {
      "ユーザDBの「変数」を格納すべき場所に「文字列変数」を代入しようとしました",
      "可変DBの「変数」を格納すべき場所に「文字列変数」を代入しようとしました",
      "システムDBの「変数」を格納すべき場所に「文字列変数」を代入しようとしました"};
  ErrorBox(true, LocalizeUtf8(kMessages[cell.kind]), GetErrorLocationText(),
           LocalizeFormat("格納先 %d", id));
}

std::string Game_VariableStore::GetStringByCallId(int32_t id, int, Database* database) {
  if (IdInRange(id, 1500000, 1599999)) {
    ReportOldCommonSelfRead();
    return kErrorText;
  }
  if (IdInRange(id, 15000000, 15999999)) {
    const size_t common = static_cast<size_t>((id % 1000000) / 100);
    const size_t slot = static_cast<size_t>(id % 100);
    // A number slot gives the error text, while an event or slot with no string yet gives an empty
    // one.
    if (slot < 5 || slot > 9) return kErrorText;
    if (common >= commonSelfStrings.size()) return "";
    const auto& row = commonSelfStrings[common];
    // The string rows start at slot 5, so slot 7 is element 2.
    return slot - 5 < row.size() ? row[slot - 5] : "";
  }
  if (IdInRange(id, 3000000, 3999999)) {
    const size_t index = static_cast<size_t>(id % 1000000);
    return index < stringVariables.size() ? stringVariables[index] : "";
  }
  if (IdInRange(id, 9900000, 9999999)) return GetSystemString(id - 9900000);
  if (IsCharacterCallId(id)) return GetCharacterString(id);
  DatabaseCell cell;
  // Number variables such as 2000000 end here too: they are not converted to text but give the
  // error text.
  if (!DecodeDatabaseCell(id, database, cell)) return kErrorText;
  GrowForRead(cell, database);
  return GetDatabaseString(*cell.database, cell.type, cell.entry, cell.item);
}

void Game_VariableStore::SetStringByCallId(int32_t id, Database* database, std::string text) {
  // No string target depends on the map, so a pending map choice is simply dropped.
  currentMapNumber = -1;
  if (IdInRange(id, 1500000, 1599999)) {
    ErrorBox(true, LocalizeUtf8("格納先IDが1500000～1600000[旧ｺﾓﾝｲﾍﾞﾝﾄｾﾙﾌ変数指定]です､格納できません"),
             GetErrorLocationText(), "");
    return;
  }
  if (IdInRange(id, 15000000, 15999999)) {
    const size_t common = static_cast<size_t>((id % 1000000) / 100);
    const size_t slot = static_cast<size_t>(id % 100);
    if (slot < 5 || slot > 9) {
      ErrorBox(true, LocalizeUtf8("文字列をコモンセルフの整数域に代入しようとしました"),
               GetErrorLocationText(), LocalizeFormat("格納先 %d", id));
      return;
    }
    // Unlike the numbers, the list of string rows grows to reach an unknown common event.
    if (commonSelfStrings.size() <= common) commonSelfStrings.resize(common + 1);
    auto& row = commonSelfStrings[common];
    // Slot 7 is element 2 and needs a row of 3, hence slot minus 4.
    if (row.size() < slot - 4) row.resize(slot - 4);
    row[slot - 5] = std::move(text);
    return;
  }
  if (IdInRange(id, 3000000, 3999999)) {
    const size_t index = static_cast<size_t>(id % 1000000);
    // Strings are stored densely, so a write to 3000500 makes room for all 501 up to it.
    if (stringVariables.size() <= index) stringVariables.resize(index + 1);
    stringVariables[index] = std::move(text);
    return;
  }
  if (IdInRange(id, 9900000, 9999999)) {
    SetSystemString(id - 9900000, text);
    return;
  }
  if (IsCharacterCallId(id)) {
    SetCharacterString(id, text);
    return;
  }
  DatabaseCell cell;
  if (!DecodeDatabaseCell(id, database, cell)) {
    ErrorBox(true,
             LocalizeFormat("格納先 %d 代入値「%s」  文字列操作：「文字列」を格納すべき場所に「変数」を代入しようとしました",
                            id, text.c_str()),
             GetErrorLocationText(), "");
    return;
  }
  // As with integers, permission is tested before growth, so a refused write changes nothing.
  if (!StoreWritesDatabase(IsLiveStore(), cell, database) || !GrowForWrite(cell)) return;
  if (SetDatabaseString(*cell.database, cell.type, cell.entry, cell.item, text)) return;
  static const char* const kMessages[3] = {
      "ユーザDBの「変数」を格納すべき場所に「文字列」を代入しようとしました",
      "可変DBの「変数」を格納すべき場所に「文字列」を代入しようとしました",
      "システムDBの「変数」を格納すべき場所に「文字列」を代入しようとしました"};
  ErrorBox(true, LocalizeUtf8(kMessages[cell.kind]), GetErrorLocationText(),
           LocalizeFormat("格納先 %d", id));
}

// Gives direct access to a stored number, or null where there is no such cell. It grows no table
// of the store, and leaves out event self variables, system values and characters. A pointer into
// the store's tables is valid only until the table is resized or reset.
int32_t* Game_VariableStore::GetIntVariablePtr(int32_t id, int commonEventId, int) {
  if (id > 16000000) {
    DatabaseCell cell;
    // With no database handed in, a changeable ID always means the running game's, even when
    // called on a save's store.
    if (!DecodeDatabaseCell(id, nullptr, cell)) return nullptr;
    return GetDatabaseIntCellPtr(*cell.database, cell.type, cell.entry, cell.item);
  }
  if (IdInRange(id, 2000000, 2999999)) {
    const size_t table = static_cast<size_t>((id - 2000000) / 100000);
    const size_t index = static_cast<size_t>(id % 100000);
    if (table >= variableTables.size() || index >= variableTables[table].size()) return nullptr;
    return &variableTables[table][index];
  }
  // From here on a negative event number fails for both forms, including the 15000000 range, which
  // names its own event.
  if (commonEventId < 0) return nullptr;
  size_t common = 0, slot = 0;
  // With common event 7, 1600012 is the same cell as 15000712.
  if (IdInRange(id, 1600000, 1600099)) {
    common = static_cast<size_t>(commonEventId);
    slot = static_cast<size_t>(id % 100);
  } else if (IdInRange(id, 15000000, 15999999)) {
    common = static_cast<size_t>((id % 1000000) / 100);
    slot = static_cast<size_t>(id % 100);
  } else {
    return nullptr;
  }
  if ((slot >= 5 && slot <= 9) || common >= commonSelfNumbers.size()) return nullptr;
  auto& row = commonSelfNumbers[common];
  return slot < row.size() ? &row[slot] : nullptr;
}

// The system values and strings are in system_values.cpp.

// ---- character properties ----

int32_t Game_VariableStore::GetCharacterInt(int32_t id) {
  bool party = false;
  int k = 0;
  const Game_Character* c = FindCharacterByCallId(*this, id, party, k);
  // A missing party member reads as -1 but a missing event as 0, so callers can tell an empty
  // party place from a position of 0.
  if (c == nullptr) return party ? -1 : 0;
  switch (id % 10) {
    // Cells are stored in half steps, so properties 0 and 1 give whole cells and 2 and 3 the
    // stored value: a cellX of 7 reads as 3 or 7.
    case 0: return c->cellX / 2;
    case 1: return c->cellY / 2;
    case 2: return c->cellX;
    case 3: return c->cellY;
    case 4: return c->height;
    case 5: return c->optionBytes.empty() ? 0 : c->optionBytes[0];
    case 6: return c->direction;
    case 7: return c->pixelOffsetX;
    case 8: return c->pixelOffsetY;
    default: return 0;
  }
}

void Game_VariableStore::SetCharacterInt(int32_t id, int32_t value) {
  bool party = false;
  int k = 0;
  Game_Character* c = FindCharacterByCallId(*this, id, party, k);
  if (c == nullptr) return;
  const int property = id % 10;
  // A save's characters take the values as they are: a page refresh, a pixel move's steps and
  // the map's cell index belong to the running game's map.
  const bool live = IsLiveStore();
  if (!live && (property == 7 || property == 8)) return;
  // The refresh runs before the value is stored, so nothing it sets can overwrite the new value.
  // It applies to events only, not to the party.
  if (live && !party && (property == 5 || property == 6)) c->refresh();
  switch (property) {
    // The doubling is done in 64 bits because a large value would overflow a signed 32-bit
    // product; the cast then keeps the low 32 bits.
    case 0: c->cellX = static_cast<int32_t>(2LL * value); break;
    case 1: c->cellY = static_cast<int32_t>(2LL * value); break;
    case 2: c->cellX = value; break;
    case 3: c->cellY = value; break;
    case 4: c->height = value; break;
    case 5:
      if (c->optionBytes.empty()) c->optionBytes.resize(1);
      // Only the low 8 bits are kept, so 256 is stored as 0.
      c->optionBytes[0] = static_cast<uint8_t>(value & 0xFF);
      // Party members also keep this value in the screen state, cut to 16 bits for the player and
      // whole for a follower. The two copies can differ: 256 gives 0 in the option byte but 256
      // here.
      if (party && screenState != nullptr) {
        if (k == 0) {
          screenState->playerSetting36 = static_cast<int16_t>(value & 0xFFFF);
        } else if (static_cast<size_t>(k - 1) < screenState->extraValues.size()) {
          screenState->extraValues[static_cast<size_t>(k - 1)] = value;
        }
      }
      break;
    case 6: {
      // Out-of-range values are held at 1 or 9. The odd directions need an eight-direction
      // graphic, and 5 is never stored.
      int direction = std::clamp(value, 1, 9);
      const bool odd = (direction & 1) != 0;
      if (party) {
        if (!c->eightDirectionGraphic && odd) {
          // For the party without such a graphic, 7 and 9 become 8, while 1, 3 and 5 become 2. An
          // event in the same case always gets 2.
          direction = (direction == 7 || direction == 9) ? 8 : 2;
        } else if (direction == 5) {
          direction = 2;
        }
      } else if (!c->eightDirectionGraphic) {
        if (odd) direction = 2;
      } else if (direction == 5) {
        direction = 2;
      }
      c->direction = static_cast<int16_t>(direction);
      break;
    }
    // The move takes a distance, not a target: from offset 4 to value 10 it is told to move 6.
    case 7: c->MoveCharacterByPixels(PixelsToOffset(value, c->pixelOffsetX), 0); break;
    case 8: c->MoveCharacterByPixels(0, PixelsToOffset(value, c->pixelOffsetY)); break;
    default: break;
  }
  // The map finds events by their cell.
  if (live && property <= 3) c->NoteCellChanged();
}

std::string Game_VariableStore::GetCharacterString(int32_t id) {
  // Only property 9 is text; the number properties give the error text, as does a character that
  // is not there.
  if (id % 10 != 9) return kErrorText;
  bool party = false;
  int k = 0;
  const Game_Character* c = FindCharacterByCallId(*this, id, party, k);
  return c != nullptr ? c->graphicName : kErrorText;
}

void Game_VariableStore::SetCharacterString(int32_t id, const std::string& text) {
  if (id % 10 != 9) return;
  bool party = false;
  int k = 0;
  Game_Character* c = FindCharacterByCallId(*this, id, party, k);
  if (c == nullptr) return;
  c->SetCharacterGraphic(text);
  // Raised only for the running game, since a graphic changed in a save is not one it is showing.
  if (IsLiveStore()) g_GameRuntime.graphicChanged = 1;
}
