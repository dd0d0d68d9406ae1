// Text conversions and coded-text operations, see text_encoding.h.
#include "engine/core/text_encoding.h"

#include <algorithm>
#include <cstdlib>

#include "engine/core/code_page_conversion.h"

namespace {

constexpr char16_t kReplacement = 0xFFFD;

// Picks one to four bytes by the size of cp: U+3042 becomes E3 81 82. The caller must pass no
// surrogates, as nothing is checked here.
void AppendUtf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

}  // namespace

std::u16string ConvertUtf8ToWide(std::string_view utf8) {
  std::u16string out;
  // No byte yields more than one UTF-16 unit (four bytes make two at most), so this reservation is
  // enough.
  out.reserve(utf8.size());
  size_t i = 0;
  const size_t n = utf8.size();
  while (i < n) {
    const uint8_t b = static_cast<uint8_t>(utf8[i]);
    if (b < 0x80) {
      out += static_cast<char16_t>(b);
      ++i;
      continue;
    }
    int extra = 0;
    uint32_t cp = 0;
    // The smallest code point that needs this sequence length. It exposes overlong forms: C0 80
    // decodes to 0, below 0x80, and becomes U+FFFD.
    uint32_t minimum = 0;
    if ((b & 0xE0) == 0xC0) { extra = 1; cp = b & 0x1F; minimum = 0x80; }
    else if ((b & 0xF0) == 0xE0) { extra = 2; cp = b & 0x0F; minimum = 0x800; }
    else if ((b & 0xF8) == 0xF0) { extra = 3; cp = b & 0x07; minimum = 0x10000; }
    else { out += kReplacement; ++i; continue; }
    // j counts the bytes used, lead byte included. The loop stops before the first byte that is no
    // continuation, so that byte is decoded afresh: E3 41 gives U+FFFD and then "A".
    size_t j = 1;
    for (; j <= static_cast<size_t>(extra); ++j) {
      if (i + j >= n || (static_cast<uint8_t>(utf8[i + j]) & 0xC0) != 0x80) break;
      cp = (cp << 6) | (static_cast<uint8_t>(utf8[i + j]) & 0x3F);
    }
    if (j <= static_cast<size_t>(extra) || cp < minimum || cp > 0x10FFFF ||
        (cp >= 0xD800 && cp <= 0xDFFF)) {
      out += kReplacement;
      i += j;
      continue;
    }
    if (cp >= 0x10000) {
      // Splits the 20 bits left after the subtraction into a surrogate pair: U+1F600 leaves F600,
      // which gives D83D DE00.
      cp -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (cp >> 10));
      out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    } else {
      out += static_cast<char16_t>(cp);
    }
    i += j;
  }
  return out;
}

std::string ConvertWideToUtf8(std::u16string_view wide) {
  std::string out;
  // Three bytes per unit covers the worst case, since a surrogate pair needs four bytes for its
  // two units.
  out.reserve(wide.size() * 3);
  for (size_t i = 0; i < wide.size(); ++i) {
    uint32_t cp = wide[i];
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < wide.size() && wide[i + 1] >= 0xDC00 &&
        wide[i + 1] <= 0xDFFF) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (wide[i + 1] - 0xDC00);
      // The low half was used up with the high one; without this step it would come round again as
      // a lone surrogate and add a U+FFFD.
      ++i;
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
      cp = kReplacement;
    }
    AppendUtf8(out, cp);
  }
  return out;
}

unsigned CodePageOfLocale(std::string_view localeName) {
  const size_t dot = localeName.find('.');
  // Takes what follows the first dot. strtoul stops at the first character that is no digit and
  // gives 0 when there is none.
  const std::string number(dot == std::string_view::npos ? localeName : localeName.substr(dot + 1));
  return static_cast<unsigned>(std::strtoul(number.c_str(), nullptr, 10));
}

std::string ConvertWideToLocaleText(std::string_view localeName, std::u16string_view wide) {
  // Accepts the mark in either byte order but only drops it; the units after it are not swapped.
  if (wide.size() >= 2 && (wide[0] == 0xFEFF || wide[0] == 0xFFFE)) wide.remove_prefix(1);
  return Utf16ToCodePageBytes(CodePageOfLocale(localeName), wide);
}

std::u16string ConvertLocaleTextToWide(std::string_view localeName, std::string_view text) {
  return CodePageBytesToUtf16(CodePageOfLocale(localeName), text);
}

std::string ConvertCodePageToUtf8(std::string_view text, std::string_view localeName) {
  if (text.empty()) return std::string();
  bool ascii = true;
  for (const char c : text) {
    if (static_cast<uint8_t>(c) >= 0x80) { ascii = false; break; }
  }
  // Every code page the engine uses keeps ASCII as it is; skip the conversion for it.
  if (ascii) return std::string(text);
  return ConvertWideToUtf8(ConvertLocaleTextToWide(localeName, text));
}

std::string ConvertUtf8ToCodePage(std::string_view localeName, std::string_view utf8) {
  return ConvertWideToLocaleText(localeName, ConvertUtf8ToWide(utf8));
}

// Walks the text with pendingStart marking the plain text not yet converted. At each block that
// stretch is converted and the block appended raw, so parameter bytes can't be mistaken for
// characters of the code page.
std::string ConvertCodePageToUtf8KeepCodes(std::string_view text, std::string_view localeName) {
  if (text.find('\x01') == std::string_view::npos) return ConvertCodePageToUtf8(text, localeName);
  std::string out;
  size_t pendingStart = 0;
  size_t i = 0;
  while (i < text.size()) {
    if (text[i] != '\x01') { ++i; continue; }
    out += ConvertCodePageToUtf8(text.substr(pendingStart, i - pendingStart), localeName);
    // A byte 1 that ends the text has no length byte; n = 0 then copies just that one byte.
    const size_t n = i + 1 < text.size() ? static_cast<uint8_t>(text[i + 1]) : 0;
    // What was gathered in out is dropped here, and the whole text is converted from its start.
    if (n >= 16) return ConvertCodePageToUtf8(text, localeName);
    const size_t blockEnd = std::min(text.size(), i + n + 1);
    out.append(text.substr(i, blockEnd - i));
    i = blockEnd;
    pendingStart = i;
  }
  out += ConvertCodePageToUtf8(text.substr(std::min(pendingStart, text.size())), localeName);
  return out;
}

// Returns a byte offset, not a character count. The start must not lie inside a block, because the
// walk would compare the remaining parameter bytes as if they were text.
int FindInCodedText(std::string_view text, std::string_view pattern, int start) {
  if (pattern.empty() || start < 0) return -1;
  // This plain search knows nothing of blocks, so a longer pattern can also match bytes inside
  // one.
  if (pattern.size() > 3) {
    const size_t found = text.find(pattern, static_cast<size_t>(start));
    return found == std::string_view::npos ? -1 : static_cast<int>(found);
  }
  size_t i = static_cast<size_t>(start);
  while (i + pattern.size() <= text.size()) {
    if (text[i] == '\x01' && pattern[0] != '\x01') {
      // The length byte is read unsigned and the walk always moves forwards.
      const size_t n = i + 1 < text.size() ? static_cast<uint8_t>(text[i + 1]) : 0;
      // A block cut short may carry i past the end; the loop condition then ends the search with
      // -1.
      i += n + 1;
      continue;
    }
    if (text.compare(i, pattern.size(), pattern) == 0) return static_cast<int>(i);
    ++i;
  }
  return -1;
}

// Copies plain bytes and decides by the code what each block leaves behind. Ruby and image codes
// also consume plain text after their block, up to the closing "]".
std::string StripTextCodes(std::string_view text) {
  std::string out;
  size_t i = 0;
  while (i < text.size()) {
    if (text[i] != '\x01') { out += text[i++]; continue; }
    if (i + 2 >= text.size()) break;  // a cut block at the end holds nothing to show
    const size_t n = static_cast<uint8_t>(text[i + 1]);
    const uint8_t code = static_cast<uint8_t>(text[i + 2]);
    // At least three bytes are skipped, so a length byte of 0 or 1 still moves past the code.
    const size_t after = i + std::max<size_t>(n + 1, 3);
    if (code == 1) {
      out += '\\';
      i += 3;
    } else if (code == 9) {
      // The base text runs to the comma and the reading to "]": a ruby block followed by "ab,cd]e"
      // leaves "abe". Without a comma the rest is kept as base text; without "]" the rest after
      // the comma is dropped.
      i = after;
      while (i < text.size() && text[i] != ',') out += text[i++];
      if (i < text.size()) {
        const size_t close = text.find(']', i);
        i = close == std::string_view::npos ? text.size() : close + 1;
      }
    } else if (code == 23 || code == 34) {
      // The file name follows the block as plain text. If its "]" is missing, everything to the
      // end counts as the name and disappears.
      const size_t close = after < text.size() ? text.find(']', after) : std::string_view::npos;
      i = close == std::string_view::npos ? text.size() : close + 1;
    } else {
      i = after;
    }
  }
  return out;
}

// Checks only lead bytes and their continuation counts up to the terminating zero. Overlong forms
// and encoded surrogates pass here, though ConvertUtf8ToWide turns them into U+FFFD.
bool IsValidUtf8Text(const char* text) {
  if (text == nullptr) return false;
  const auto* p = reinterpret_cast<const uint8_t*>(text);
  while (*p != 0) {
    int extra;
    if (*p < 0x80) extra = 0;
    else if ((*p & 0xE0) == 0xC0) extra = 1;
    else if ((*p & 0xF0) == 0xE0) extra = 2;
    else if ((*p & 0xF8) == 0xF0) extra = 3;
    else return false;
    ++p;
    for (int k = 0; k < extra; ++k, ++p) {
      // The zero test stops at the terminator, so a sequence cut off by the end of the text is
      // rejected without reading on.
      if (*p == 0 || (*p & 0xC0) != 0x80) return false;
    }
  }
  return true;
}

namespace {

// One body for both string types. The work is done on a copy, so from and to may be views into the
// text itself.
template <typename Text, typename View>
Text ReplaceAllImpl(View text, View from, View to) {
  Text out(text);
  // An empty pattern matches at every position, so the loop below would not end.
  if (from.empty()) return out;
  size_t pos = 0;
  while ((pos = out.find(from, pos)) != Text::npos) {
    out.replace(pos, from.size(), to);
    // Stepping over the inserted text keeps it from being searched again: "a" to "aa" turns "aa"
    // into "aaaa" and stops.
    pos += to.size();
  }
  return out;
}

}  // namespace

std::string ReplaceAllText(std::string_view text, std::string_view from, std::string_view to) {
  return ReplaceAllImpl<std::string>(text, from, to);
}

std::u16string ReplaceAllTextWide(std::u16string_view text, std::u16string_view from,
                                  std::u16string_view to) {
  return ReplaceAllImpl<std::u16string>(text, from, to);
}

std::string FormatIntText(int32_t value) { return std::to_string(value); }

// Turns each three bytes into four characters, missing bytes counting as zero: the single byte 41
// hex gives "QQ==". With a count of 0 the pointer isn't read and the result is empty.
std::string EncodeBase64Text(const void* bytes, size_t count) {
  static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  const auto* p = static_cast<const uint8_t*>(bytes);
  std::string out;
  // Rounds up to whole groups: 4 bytes need 8 characters.
  out.reserve((count + 2) / 3 * 4);
  for (size_t i = 0; i < count; i += 3) {
    const uint32_t b0 = p[i];
    const uint32_t b1 = i + 1 < count ? p[i + 1] : 0;
    const uint32_t b2 = i + 2 < count ? p[i + 2] : 0;
    const uint32_t triple = (b0 << 16) | (b1 << 8) | b2;
    out += kAlphabet[(triple >> 18) & 63];
    out += kAlphabet[(triple >> 12) & 63];
    out += i + 1 < count ? kAlphabet[(triple >> 6) & 63] : '=';
    out += i + 2 < count ? kAlphabet[triple & 63] : '=';
  }
  return out;
}

// "&" and "=" pass through, so a whole "a=1&b=2" keeps its separators. Encoding is per byte: the
// UTF-8 bytes C3 A9 become "%C3%A9".
std::string EncodeUrlText(std::string_view text) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const char c : text) {
    // Without the unsigned cast, a byte from 0x80 up could be negative and index outside kHex.
    const uint8_t b = static_cast<uint8_t>(c);
    const bool alnum = (b >= '0' && b <= '9') || (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z');
    if (alnum || b == '&' || b == '*' || b == '-' || b == '.' || b == '=' || b == '_') {
      out += c;
    } else if (b == ' ') {
      out += '+';
    } else {
      out += '%';
      out += kHex[b >> 4];
      out += kHex[b & 15];
    }
  }
  return out;
}
