// The three databases' records (Database, DatabaseType, DatabaseTypeValues, DatabaseEntry) and
// the readers of a database's pair of files: ".dat" with the values and ".project" with the
// type definitions.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "engine/core/byte_stream.h"
#include "engine/core/data_container.h"

struct DatabaseEntry {
  std::vector<int32_t> intValues;
  std::vector<std::string> stringValues = std::vector<std::string>(1);
};

struct DatabaseTypeValues {
  // 1000 + n: int slot n; 2000 + n: string slot n; other codes have no cell.
  std::vector<int32_t> itemCodes = {2000};
  std::vector<DatabaseEntry> entries = std::vector<DatabaseEntry>(1);
  int32_t formatMarker = -2;
  int32_t nameMode = 0;
};

struct DatabaseType {
  std::string name;
  std::string note;
  std::vector<std::string> entryNames = std::vector<std::string>(1);
  std::vector<std::string> itemNames = std::vector<std::string>(1);
  std::vector<uint8_t> itemSettingBytes = std::vector<uint8_t>(100);
  std::vector<std::string> itemTexts = std::vector<std::string>(1);
  std::vector<std::vector<std::string>> itemTextLists = std::vector<std::vector<std::string>>(1);
  std::vector<std::vector<int32_t>> itemNumberLists = std::vector<std::vector<int32_t>>(1);
  std::vector<int32_t> defaults = {0};
};

enum DatabaseKind : int32_t { kUserDatabase = 0, kChangeableDatabase = 1, kSystemDatabase = 2 };

class Database {
 public:
  bool keepEntryNames = true;
  int32_t kind = kChangeableDatabase;
  Database* systemDatabase = nullptr;
  Database* userDatabase = nullptr;
  Database* changeableDatabase = nullptr;
  std::vector<DatabaseTypeValues> typeValues{};
  std::vector<DatabaseType> typeDefinitions{};
  uint8_t projectSeed = 0;
};

extern Database g_SystemDatabase;
extern Database g_UserDatabase;
extern Database g_ChangeableDatabase;
// The format version of the ".dat" last read (0xC0, 0xC1 or 0xC2). Making a Database does not
// set it back to 0xC1: a save's changeable database is a new Database whose definitions are
// read from "CDataBase.project" in this version, and a game made with 0xC0 files has its
// ".project" in the 0xC0 layout, which a reset would have read in the longer one.
extern int32_t g_DatabaseFormatVersion;

// Counts the item codes of each kind.
void CountItemCodes(const std::vector<int32_t>& codes, size_t& ints, size_t& strings);

// One type-values block, from a data file or from a save block (converting code-page texts
// as the save's flag says). False on a short buffer.
bool ReadDatabaseTypeValues(DatabaseTypeValues& values, DataFileBuffer& data);
bool ReadDatabaseTypeValues(DatabaseTypeValues& values, SaveDataStream& save);
bool ReadDatabaseEntry(DatabaseEntry& entry, size_t intCount, size_t stringCount, DataFileBuffer& data);
// One type-definition block in the given format version.
bool ReadDatabaseType(DatabaseType& type, DataFileBuffer& data, int32_t formatVersion);

struct DatabaseDatInfo {
  bool utf8 = false;
  bool extraBlock = false;
  uint8_t projectSeed = 0;
  int32_t formatVersion = 0xC1;
};

// Parses a ".dat" into the database's type values.
DataParseResult ParseDatabaseDat(Database& db, std::vector<uint8_t> bytes, DatabaseDatInfo& info);
inline DataParseResult ParseDatabaseDat(Database& db, std::span<const uint8_t> bytes, DatabaseDatInfo& info) {
  return ParseDatabaseDat(db, std::vector<uint8_t>(bytes.begin(), bytes.end()), info);
}
// Parses a ".project" into the definitions (unscrambled first when the ".dat" had the extra
// block); Corrupt on a short file.
DataParseResult ParseDatabaseProject(Database& db, std::vector<uint8_t> bytes,
                                     const DatabaseDatInfo& info);
inline DataParseResult ParseDatabaseProject(Database& db, std::span<const uint8_t> bytes,
                                     const DatabaseDatInfo& info) {
  return ParseDatabaseProject(db, std::vector<uint8_t>(bytes.begin(), bytes.end()), info);
}
// Undoes the ".project" scrambling: each byte XOR the low 8 bits of the next generator value,
// seeded with the project seed taken as a signed byte.
void UnscrambleDatabaseProject(std::span<uint8_t> bytes, uint8_t projectSeed);

// Reports a database file that cannot be opened and ends the program.
[[noreturn]] void ReportMissingDatabaseFile(const std::string& path);

// Fills the database from DataFolderPrefix + base + ".dat" / ".project". A missing file is
// reported and ends the program; false for a bad version or closing marker.
bool LoadDatabaseFiles(Database& db, const std::string& base, DatabaseDatInfo* infoOut = nullptr);
