// Stand-in for the character codes and the formatted-output engine until those areas land
// (see stubs_text.h). Each conversion specification is handed to the C library on its own, with
// the argument pulled by its conversion letter.
#include "library/core/stubs_text.h"

#include <cstdint>
#include <cstdio>

namespace ZeRad::pending {

size_t Utf16Length(const char16_t* text) {
  size_t n = 0;
  while (text[n] != 0) ++n;
  return n;
}

void Utf16ToUtf8(const char16_t* text, std::string* out) {
  out->clear();
  for (size_t i = 0; text[i] != 0; ++i) {
    uint32_t c = text[i];
    if (c >= 0xD800 && c < 0xDC00 && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000) {
      c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    }
    if (c < 0x80) {
      out->push_back(static_cast<char>(c));
    } else if (c < 0x800) {
      out->push_back(static_cast<char>(0xC0 | (c >> 6)));
      out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
      out->push_back(static_cast<char>(0xE0 | (c >> 12)));
      out->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
      out->push_back(static_cast<char>(0xF0 | (c >> 18)));
      out->push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
      out->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
}

void Utf8ToUtf16(const char* text, std::u16string* out) {
  out->clear();
  const auto* p = reinterpret_cast<const unsigned char*>(text);
  while (*p != 0) {
    uint32_t c = *p++;
    int extra = 0;
    if (c >= 0xF0) {
      c &= 0x07;
      extra = 3;
    } else if (c >= 0xE0) {
      c &= 0x0F;
      extra = 2;
    } else if (c >= 0xC0) {
      c &= 0x1F;
      extra = 1;
    }
    for (; extra > 0 && (*p & 0xC0) == 0x80; --extra) c = (c << 6) | (*p++ & 0x3F);
    if (c >= 0x10000) {
      c -= 0x10000;
      out->push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
      out->push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
    } else {
      out->push_back(static_cast<char16_t>(c));
    }
  }
}

namespace {

// Formats into a std::string; `wideStrings` says whether %s takes UTF-16 text.
template <typename Unit>
std::string FormatToUtf8(const Unit* format, va_list args, bool wideStrings) {
  std::string out;
  for (size_t i = 0; format[i] != 0;) {
    if (format[i] != '%') {
      if constexpr (sizeof(Unit) == 2) {
        size_t j = i;
        std::u16string run;
        while (format[j] != 0 && format[j] != '%') run.push_back(format[j++]);
        std::string utf8;
        Utf16ToUtf8(run.c_str(), &utf8);
        out += utf8;
        i = j;
      } else {
        out.push_back(static_cast<char>(format[i++]));
      }
      continue;
    }
    std::string spec = "%";
    ++i;
    while (format[i] != 0 && std::string("-+ #0123456789.*").find(static_cast<char>(format[i])) != std::string::npos) {
      spec.push_back(static_cast<char>(format[i++]));
    }
    int longs = 0;
    while (format[i] == 'l' || format[i] == 'h' || format[i] == 'I' || format[i] == '6' || format[i] == '4') {
      if (format[i] == 'l') ++longs;
      ++i;
    }
    const char conv = static_cast<char>(format[i]);
    if (conv == 0) break;
    ++i;
    char buf[512];
    buf[0] = 0;
    switch (conv) {
      case 'd':
      case 'i':
        if (longs >= 2) {
          std::snprintf(buf, sizeof buf, (spec + "lld").c_str(), va_arg(args, long long));
        } else {
          std::snprintf(buf, sizeof buf, (spec + "d").c_str(), va_arg(args, int));
        }
        break;
      case 'u':
      case 'x':
      case 'X':
      case 'o':
        if (longs >= 2) {
          std::snprintf(buf, sizeof buf, (spec + "ll" + conv).c_str(), va_arg(args, unsigned long long));
        } else {
          std::snprintf(buf, sizeof buf, (spec + conv).c_str(), va_arg(args, unsigned));
        }
        break;
      case 'c':
        std::snprintf(buf, sizeof buf, (spec + "c").c_str(), va_arg(args, int));
        break;
      case 'f':
      case 'e':
      case 'g':
      case 'E':
      case 'G':
        std::snprintf(buf, sizeof buf, (spec + conv).c_str(), va_arg(args, double));
        break;
      case 'p':
        std::snprintf(buf, sizeof buf, "%p", va_arg(args, void*));
        break;
      case 's':
      case 'S': {
        std::string text;
        if (wideStrings == (conv == 's')) {
          const char16_t* s = va_arg(args, const char16_t*);
          Utf16ToUtf8(s != nullptr ? s : u"(null)", &text);
        } else {
          const char* s = va_arg(args, const char*);
          text = s != nullptr ? s : "(null)";
        }
        std::snprintf(buf, sizeof buf, (spec + "s").c_str(), text.c_str());
        break;
      }
      case '%':
        buf[0] = '%';
        buf[1] = 0;
        break;
      default:
        break;
    }
    out += buf;
  }
  return out;
}

}  // namespace

int FormatNarrowV(char* out, size_t outBytes, const char* format, va_list args) {
  const std::string text = FormatToUtf8(format, args, false);
  if (outBytes == 0) return static_cast<int>(text.size());
  const size_t n = text.size() < outBytes - 1 ? text.size() : outBytes - 1;
  text.copy(out, n);
  out[n] = 0;
  return static_cast<int>(n);
}

int FormatNarrowN(char* out, size_t outBytes, const char* format, ...) {
  va_list args;
  va_start(args, format);
  const int n = FormatNarrowV(out, outBytes, format, args);
  va_end(args);
  return n;
}

int FormatWideV(char16_t* out, size_t outUnits, const char16_t* format, va_list args) {
  std::u16string wide;
  Utf8ToUtf16(FormatToUtf8(format, args, true).c_str(), &wide);
  if (outUnits == 0) return static_cast<int>(wide.size());
  const size_t n = wide.size() < outUnits - 1 ? wide.size() : outUnits - 1;
  wide.copy(out, n);
  out[n] = 0;
  return static_cast<int>(n);
}

}  // namespace ZeRad::pending
