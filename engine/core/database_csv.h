// CSV export and import of one database type's entries, for the database CSV command.
#pragma once

#include <string>
#include <string_view>

#include "engine/core/database.h"

// The exported text: a UTF-8 byte-order mark, a header row of quoted item names, then one row
// per entry (ints as decimals, strings quoted with embedded quotes doubled); every field is
// followed by a comma and every row by CR LF.
std::string BuildDatabaseCsvText(const Database& db, int type, int firstEntry, int count);
bool ExportDatabaseCsv(const Database& db, const std::string& path, int type, int firstEntry, int count);

// Parses CSV text into entries firstEntry, firstEntry + 1, ... of the type; answers the number
// of rows. With store clear nothing is stored and rows are only counted.
int ParseDatabaseCsv(Database& db, std::string_view text, int type, int firstEntry, int maxRows, bool store);
// Reads the file and parses it; a missing file is reported and gives 0.
int ImportDatabaseCsv(Database& db, const std::string& path, int type, int firstEntry, int maxRows, bool store);
