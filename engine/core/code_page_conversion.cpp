// Code-page conversion over the system conversion calls, see code_page_conversion.h. Each
// conversion asks for the size first and allocates one buffer of that size.
#include "engine/core/code_page_conversion.h"

#include <climits>

#include "platform/win32/kernel32.h"

std::u16string CodePageBytesToUtf16(unsigned codePage, std::string_view bytes) {
  if (bytes.empty() || bytes.size() > INT_MAX) return std::u16string();
  const int units = MultiByteToWideChar(codePage, 0, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
  if (units <= 0) return std::u16string();
  std::u16string out(static_cast<size_t>(units), u'\0');
  MultiByteToWideChar(codePage, 0, bytes.data(), static_cast<int>(bytes.size()), out.data(), units);
  return out;
}

std::string Utf16ToCodePageBytes(unsigned codePage, std::u16string_view text) {
  if (text.empty() || text.size() > INT_MAX) return std::string();
  const int size = WideCharToMultiByte(codePage, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                       nullptr, nullptr);
  if (size <= 0) return std::string();
  std::string out(static_cast<size_t>(size), '\0');
  WideCharToMultiByte(codePage, 0, text.data(), static_cast<int>(text.size()), out.data(), size, nullptr, nullptr);
  return out;
}
