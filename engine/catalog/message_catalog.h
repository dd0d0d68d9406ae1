// The engine's message catalog: every user-visible message of the engine, keyed by the
// Japanese text that the code passes to the lookup, with its English text. The rows live in
// engine/catalog/message_catalog.txt; `plavo-tool catalog generate` turns them into the
// table in message_catalog_rows.cpp, which carries each text both as UTF-16 and as UTF-8 so
// that neither lookup converts anything at run time.
#pragma once

#include <span>
#include <string_view>

// One message. Every view points at a string literal, so `data()` is NUL-terminated and
// valid for the whole run. A message that reads the same in English has english == key.
struct MessageCatalogRow {
  std::u16string_view key;
  std::u16string_view english;
  std::string_view keyUtf8;
  std::string_view englishUtf8;
};

// Every row, in catalog order.
std::span<const MessageCatalogRow> MessageCatalog();
