// Formatting of the catalog's messages: the Japanese key is looked up first and the result is
// formatted afterwards, so an English row keeps the placeholders of its key.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

#include "engine/core/localized_text.h"

// printf-style formatting of an already looked-up text; any length.
template <typename... Args>
std::string FormatMessageText(const std::string& format, Args... args) {
  const int size = std::snprintf(nullptr, 0, format.c_str(), args...);
  if (size <= 0) return std::string();
  std::string text(static_cast<size_t>(size) + 1, '\0');
  std::snprintf(text.data(), text.size(), format.c_str(), args...);
  text.resize(static_cast<size_t>(size));
  return text;
}

// Looks the Japanese text up and formats the answer.
template <typename... Args>
std::string LocalizeFormat(std::string_view japanese, Args... args) {
  return FormatMessageText(LocalizeUtf8(japanese), args...);
}
