// Access to database cells with their range checks and messages, display names of entries and
// the name indexes built from them, changes of entry and type counts, the loading of all three
// databases and the changeable database's save block.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "engine/core/byte_stream.h"
#include "engine/core/database.h"

// Set by a refused cell read or write; the command runner reads and clears it.
extern int32_t g_DatabaseErrorFlag;

struct DatabaseNameIndex {
  std::map<std::string, int> typeNames;
  std::vector<std::map<std::string, int>> entryNames;  // per type
  std::vector<std::map<std::string, int>> itemNames;   // per type
};
// In the order changeable (0), system (1), user (2).
extern DatabaseNameIndex g_DatabaseNameIndexes[3];

// The changeable database as loaded: per type its item kinds, item defaults and entry count.
struct ChangeableDatabaseShape {
  std::vector<std::vector<int32_t>> kinds;
  std::vector<std::vector<int32_t>> defaults;
  std::vector<int32_t> entryCounts;
  bool utf8 = true;  // whether the changeable database's files hold UTF-8 text
};
extern ChangeableDatabaseShape g_ChangeableDatabaseShape;
extern uint8_t g_SavedProjectSeed;

int GetDatabaseTypeCount(const Database& db);
int GetDatabaseEntryCount(const Database& db, int type);
int GetDatabaseItemCount(const Database& db, int type);
int GetDatabaseItemKind(const Database& db, int type, int item);
int32_t* GetDatabaseIntCellPtr(Database& db, int type, int entry, int item);

int32_t GetDatabaseInt(const Database& db, int type, int entry, int item, int unused = 0);
std::string GetDatabaseString(const Database& db, int type, int entry, int item,
                              std::string* destination = nullptr);
bool SetDatabaseInt(Database& db, int type, int entry, int item, int32_t value);
bool SetDatabaseString(Database& db, int type, int entry, int item, const std::string& text);

std::string GetDatabaseTypeName(const Database& db, int type);
std::string GetDatabaseItemName(const Database& db, int type, int item);
std::string GetDatabaseEntryName(const Database& db, int type, int entry, int depth = 0);

void SetDatabaseEntryCount(Database& db, int type, int count);
void SetDatabaseTypeCount(Database& db, int count);
void ResetChangeableDbEntry(int type, int entry);
bool InsertChangeableDbEntries(int type, int position, int count);
bool DeleteChangeableDbEntries(int type, int first, int count);
bool CopyChangeableDbEntry(int type, int target, int source);
void WidenDatabaseType(Database& db, int type, const std::vector<int32_t>& kinds, int count,
                       const std::vector<int32_t>& defaults);

void LoadDatabases(bool systemAndUserOnly);
// A fresh changeable database from "BasicData/CDataBase", with the shape that resets go back to.
void ReloadChangeableDatabase();
// Points a database's system, user and changeable links (which the name modes 10000+, 20000+ and
// 30000+ follow) at the three live databases. A database built afresh has no links, so its
// borrowed entry names read "" until it is linked.
void LinkToDatabases(Database& db);
// Links each of the three live databases to all three.
void LinkDatabases();
// Links the databases, then maps their type, entry and item names to numbers.
void BuildDatabaseNameIndexes();
void ShiftEntryNameIndex(int databaseIndex, int type, int position, int shift);
// The entry counts of system-database types 1, 2 and 3 without their ten spare entries.
std::vector<int32_t> SystemListSizes();

void WriteChangeableDatabaseSave(const Database& db, SaveDataStream& save);
bool ReadChangeableDatabaseSave(Database& db, SaveDataStream& save);
