// The message lookups over the catalog. The catalog is constant, so the key index is built
// once and never changes; the language is read on each call and picks the key or the English
// text of the row found. No lock is needed and nothing handed out is ever freed or reused.
#include "engine/catalog/localize_text.h"

#include <map>

#include "engine/catalog/interface_language.h"
#include "engine/catalog/message_catalog.h"

namespace {

constexpr char kMissingText[] = "<ERROR STRING>";
constexpr char16_t kMissingTextWide[] = u"<ERROR STRING>";

// Key -> row, filled in catalog order so that a key listed twice ends with its last row.
const std::map<std::u16string_view, const MessageCatalogRow*>& CatalogIndex() {
  static const auto index = [] {
    std::map<std::u16string_view, const MessageCatalogRow*> built;
    for (const MessageCatalogRow& row : MessageCatalog()) {
      built.insert_or_assign(row.key, &row);
    }
    return built;
  }();
  return index;
}

// The row of a key, or null when the key is missing or the language selects nothing.
const MessageCatalogRow* FindRow(std::u16string_view key, int32_t language) {
  if (language != 0 && language != 1) {
    return nullptr;
  }
  const auto& index = CatalogIndex();
  const auto found = index.find(key);
  return found == index.end() ? nullptr : found->second;
}

}  // namespace

const char* LocalizeText(std::u16string_view source) {
  const int32_t language = InterfaceLanguage.load(std::memory_order_relaxed);
  const MessageCatalogRow* row = FindRow(source, language);
  if (row == nullptr) {
    return kMissingText;
  }
  return language == 0 ? row->keyUtf8.data() : row->englishUtf8.data();
}

const char16_t* LocalizeTextWide(std::u16string_view key) {
  const int32_t language = InterfaceLanguage.load(std::memory_order_relaxed);
  const MessageCatalogRow* row = FindRow(key, language);
  if (row == nullptr) {
    return kMissingTextWide;
  }
  return language == 0 ? row->key.data() : row->english.data();
}
