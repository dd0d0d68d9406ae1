// Fuzz target: a database pair, the ".dat" and the ".project" joined by the line
// "\n--project--\n", through the database readers; the values then go through the CSV export
// and import and the save block.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "engine/core/database_access.h"
#include "engine/core/database_csv.h"
#include "fuzz/engine_start.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view all(reinterpret_cast<const char*>(data), size);
  constexpr std::string_view kSeparator = "\n--project--\n";
  const size_t split = std::min(all.find(kSeparator), size);
  const std::span<const uint8_t> dat(data, split);
  const std::span<const uint8_t> project =
      split < size ? std::span<const uint8_t>(data + split + kSeparator.size(), size - split - kSeparator.size())
                   : std::span<const uint8_t>();
  Database db;
  db.kind = kUserDatabase;
  DatabaseDatInfo info;
  if (ParseDatabaseDat(db, dat, info) != DataParseResult::Ok) return 0;
  ParseDatabaseProject(db, project, info);
  if (GetDatabaseTypeCount(db) > 0 && GetDatabaseEntryCount(db, 0) > 0) {
    const int entries = std::min(GetDatabaseEntryCount(db, 0), 50);
    const std::string csv = BuildDatabaseCsvText(db, 0, 0, entries);
    ParseDatabaseCsv(db, csv, 0, 0, entries, true);
  }
  SaveDataStream save;
  save.BeginCountPass();
  WriteChangeableDatabaseSave(db, save);
  return 0;
}
