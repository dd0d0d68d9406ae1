// The source of the engine's message catalog (engine/catalog/message_catalog.txt) and the
// C++ table generated from it. One row per line:
//   "KEY" → "ENGLISH"   a message with its English text
//   "KEY"                a message that reads the same in English
// Blank lines and lines starting with '#' are skipped. Inside the quotes \r, \n, \t, \" and
// \\ are escapes; every other character, spaces at either end included, stands for itself.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace plavo::tools {

struct CatalogSourceRow {
  std::string key;      // UTF-8, escapes resolved
  std::string english;  // equal to key for a message that reads the same in English
  int line = 0;         // line of the source file, from 1
};

// Reads the rows of a catalog source and checks them: valid UTF-8, no empty or repeated key,
// and an English text with the same placeholders as its key. On failure returns false and
// sets error to "line N: what is wrong".
bool ParseCatalogSource(std::string_view text, std::vector<CatalogSourceRow>& rows,
                        std::string& error);

// The printf placeholders of a format text, in order, each as its length modifier and
// conversion ("d", "s", "I64d", "2d" is "d"); flags, width and precision are left out because
// a translation may change them. "%%" and a '%' that starts no conversion (as in "[%]") are
// plain text.
std::vector<std::string> FormatPlaceholders(std::string_view text);

// The C++ source of the table that MessageCatalog() returns.
std::string GenerateCatalogTable(std::span<const CatalogSourceRow> rows);

}  // namespace plavo::tools
