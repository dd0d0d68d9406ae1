// LocalizeUtf8 over the message catalog's lookup, see localized_text.h.
#include "engine/core/localized_text.h"

#include "engine/catalog/localize_text.h"
#include "engine/core/text_encoding.h"

std::string LocalizeUtf8(std::string_view japanese) {
  return LocalizeText(ConvertUtf8ToWide(japanese));
}
