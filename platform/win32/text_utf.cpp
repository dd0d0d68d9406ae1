// UTF-8 and UTF-16 conversion for the platform stand-ins.
#include "platform/win32/text_utf.h"

#include <cstdint>

namespace {

// Converts text between UTF-8 and UTF-16 one code point at a time. Each direction decodes and
// checks a code point, swaps a malformed one for kReplacement, and hands the result to the append
// helper of the other encoding. The helpers check nothing themselves, so validation has to come
// first.
constexpr char32_t kReplacement = 0xFFFD;

void AppendUtf16(std::u16string& out, char32_t value) {
  if (value < 0x10000) {
    out.push_back(static_cast<char16_t>(value));
  } else {
    // U+1F600 leaves 0xF600 here, which splits into 0xD83D and 0xDE00.
    value -= 0x10000;
    out.push_back(static_cast<char16_t>(0xD800 | (value >> 10)));
    out.push_back(static_cast<char16_t>(0xDC00 | (value & 0x3FF)));
  }
}

void AppendUtf8(std::string& out, char32_t value) {
  if (value < 0x80) {
    out.push_back(static_cast<char>(value));
  } else if (value < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (value >> 6)));
    out.push_back(static_cast<char>(0x80 | (value & 0x3F)));
  } else if (value < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (value >> 12)));
    out.push_back(static_cast<char>(0x80 | ((value >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (value & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (value >> 18)));
    out.push_back(static_cast<char>(0x80 | ((value >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((value >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (value & 0x3F)));
  }
}

}  // namespace

std::u16string Win32Text_Utf8ToUtf16(std::string_view text) {
  std::u16string out;
  // Enough for any input, since no sequence yields more UTF-16 units than it has bytes.
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<std::uint8_t>(text[i]);
    int extra = 0;
    char32_t value = lead;
    char32_t minimum = 0;
    if (lead >= 0xF0 && lead <= 0xF4) {
      extra = 3, value = lead & 0x07, minimum = 0x10000;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      extra = 2, value = lead & 0x0F, minimum = 0x800;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
      // 0xC0 and 0xC1 could only start overlong forms, so they fall through to the replacement
      // branch.
      extra = 1, value = lead & 0x1F, minimum = 0x80;
    } else if (lead >= 0x80) {
      AppendUtf16(out, kReplacement);
      ++i;
      continue;
    }
    std::size_t j = 1;
    for (; j <= static_cast<std::size_t>(extra); ++j) {
      if (i + j >= text.size()) break;
      const auto next = static_cast<std::uint8_t>(text[i + j]);
      // The offending byte is not consumed: E2 82 41 gives one U+FFFD, then 'A'.
      if ((next & 0xC0) != 0x80) break;
      value = (value << 6) | (next & 0x3F);
    }
    // The minimum rejects overlong forms such as E0 80 80, which decodes to 0 but needs at least
    // 0x800.
    if (j <= static_cast<std::size_t>(extra) || value < minimum || value > 0x10FFFF ||
        (value >= 0xD800 && value <= 0xDFFF)) {
      AppendUtf16(out, kReplacement);
      i += j;
      continue;
    }
    AppendUtf16(out, value);
    i += j;
  }
  return out;
}

std::string Win32Text_Utf16ToUtf8(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char32_t value = text[i];
    // A high surrogate counts only with a low one right after it; an unpaired half is replaced
    // below.
    if (value >= 0xD800 && value <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      value = 0x10000 + ((value & 0x3FF) << 10) + (text[i + 1] & 0x3FF);
      ++i;
    } else if (value >= 0xD800 && value <= 0xDFFF) {
      value = kReplacement;
    }
    AppendUtf8(out, value);
  }
  return out;
}

std::string Win32Text_Utf16ToUtf8(const char16_t* text) {
  // The null test must come first, because a string view built from a null pointer is undefined.
  return text ? Win32Text_Utf16ToUtf8(std::u16string_view(text)) : std::string();
}
