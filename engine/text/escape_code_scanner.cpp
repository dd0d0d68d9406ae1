// The scan walks the text once, byte by byte: blocks are stepped over by their length, codes are compared
// with their written forms in a fixed order per letter, every other character is stepped over.
#include "engine/text/escape_code_scanner.h"

#include <array>

#include "engine/core/text_codes.h"

namespace {

struct CodeForm {
  std::string_view form;  // after the backslash
  int32_t id;
  bool needsOneMore;  // the text must hold one more byte after the form
};

// Per first letter, in the order they are tried.
constexpr std::array<CodeForm, 50> kForms{{
    {"v1[", 11, true},  {"v2[", 12, true},  {"v3[", 13, true},    {"v4[", 14, true},
    {"v5[", 15, true},  {"v6[", 16, true},  {"v7[", 17, true},    {"v8[", 18, true},
    {"v9[", 19, true},  {"v[", 10, true},   {"s[", 20, false},    {"sdb[", 52, false},
    {"self[", 30, false}, {"sh+", 148, false}, {"sh-", 149, false}, {"sp[", 114, false},
    {"space[", 122, false}, {"sys[", 40, false}, {"sysS[", 41, false}, {"bx[", 146, false},
    {"cself[", 31, false}, {"c[", 101, false}, {"cE[", 141, false}, {"cS[", 144, false},
    {"cdb[", 51, false}, {"udb[", 50, false}, {"f[", 103, false},   {"font[", 102, false},
    {"f+[", 147, false}, {"m[", 104, false},  {"mx[", 130, false},  {"my[", 131, false},
    {"wE[", 143, false}, {"E", 105, false},   {"N", 106, false},    {"-[", 107, false},
    {"r[", 108, false},  {"i[", 126, false},  {"img[", 127, false}, {"iS[", 137, false},
    {"imgS[", 142, false}, {"isize[", 145, false}, {"ax[", 135, false}, {"ay[", 136, false},
    {"A+", 132, false},  {"A-", 133, false},  {"pic[", 150, true},  {">", 112, false},
    {"<", 113, false},   {".", 116, false},
}};
// "\!" and "\^" are single forms too.
constexpr std::array<CodeForm, 2> kMoreForms{{{"!", 117, false}, {"^", 120, false}}};

bool BeginsACode(char c) {
  switch (c) {
    case 'v': case 's': case 'b': case 'c': case 'u': case 'f': case 'm': case 'w': case 'E':
    case 'N': case '-': case 'r': case 'i': case 'a': case 'A': case 'p': case '>': case '<':
    case '.': case '!': case '^':
      return true;
    default:
      return false;
  }
}

// The id of the code whose letters start at `at` (the byte after the backslash), 0 for none.
int32_t MatchCode(std::string_view text, size_t at) {
  auto matches = [&](const CodeForm& f) {
    if (text.compare(at, f.form.size(), f.form) != 0 || text.size() - at < f.form.size()) return false;
    return !f.needsOneMore || at + f.form.size() < text.size();
  };
  for (const CodeForm& f : kForms) {
    if (f.form[0] == text[at] && matches(f)) return f.id;
  }
  for (const CodeForm& f : kMoreForms) {
    if (f.form[0] == text[at] && matches(f)) return f.id;
  }
  return 0;
}

}  // namespace

bool IsValueCodeId(int32_t id) { return (id >= 10 && id <= 20) || id == 30 || id == 31 || id == 40 || id == 41 || (id >= 50 && id <= 52); }

std::string_view EscapeCodeForm(int32_t id) {
  for (const CodeForm& f : kForms) {
    if (f.id == id) return f.form;
  }
  for (const CodeForm& f : kMoreForms) {
    if (f.id == id) return f.form;
  }
  return {};
}

size_t Utf8CharBytes(std::string_view text, size_t at) {
  const uint8_t lead = static_cast<uint8_t>(text[at]);
  size_t n = 1;
  if (lead >= 0xC2 && lead <= 0xDF) {
    n = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    n = 3;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    n = 4;
  }
  return std::min(n, text.size() - at);
}

void EscapeCodeScanner(std::string_view text, std::vector<int32_t>& ids, std::vector<int32_t>& positions,
                       bool valueCodesOnly) {
  auto report = [&](int32_t id, size_t at) {
    if (valueCodesOnly && !IsValueCodeId(id)) return;
    ids.push_back(id);
    positions.push_back(static_cast<int32_t>(at));
  };
  size_t p = 0;
  while (p < text.size()) {
    const char c = text[p];
    if (c == kBlockStart) {
      // A block is stepped over by its length byte, the number of bytes after its start (the
      // text's end when the start is its last byte). A negative one would walk back over the
      // same bytes for ever: the scan ends there.
      const int8_t length = p + 1 < text.size() ? static_cast<int8_t>(text[p + 1]) : 0;
      if (length < 0) return;
      p += static_cast<size_t>(length) + 1;
      continue;
    }
    if (c == '\r') {
      report(kIdReturn, p);
    } else if (c == '<') {
      if (p + 2 < text.size() && text[p + 2] == '>' &&
          (text[p + 1] == 'L' || text[p + 1] == 'C' || text[p + 1] == 'R')) {
        report(text[p + 1] == 'L' ? kIdAlignLeft : text[p + 1] == 'C' ? kIdAlignCentre : kIdAlignRight, p);
        p += 2;
      }
    } else if (c == '\\') {
      const char next = p + 1 < text.size() ? text[p + 1] : '\0';
      if (next == '\\') {
        report(kIdBackslash, p);
        ++p;
      } else if (BeginsACode(next)) {
        if (const int32_t id = MatchCode(text, p + 1)) report(id, p);
      } else {
        report(kIdLoneBackslash, p);
      }
    } else {
      p += Utf8CharBytes(text, p);
      continue;
    }
    ++p;
  }
}

int32_t GetTextDisplayWidth(std::string_view text) {
  int32_t width = 0;
  size_t p = 0;
  while (p < text.size() && text[p] != '\0') {
    const uint8_t lead = static_cast<uint8_t>(text[p]);
    size_t n = 0;
    if (lead >= 0x20 && lead <= 0x7E) {
      n = 1;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
      n = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      n = 3;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      n = 4;
    }
    if (n == 0) {
      ++p;
      continue;
    }
    if (n == 1) {
      width += 1;
    } else if (p + n > text.size()) {
      return width + 2;
    } else {
      const uint8_t b1 = static_cast<uint8_t>(text[p + 1]);
      const uint8_t b2 = n >= 3 ? static_cast<uint8_t>(text[p + 2]) : 0;
      const bool halfWidth = n == 3 && lead == 0xEF &&
                             ((b1 == 0xBD && b2 >= 0xA6 && b2 <= 0xBF) || (b1 == 0xBE && b2 >= 0x80 && b2 <= 0xBF) ||
                              (b1 == 0xBF && b2 >= 0x80 && b2 <= 0x9F));
      width += halfWidth ? 1 : 2;
    }
    p += n;
  }
  return width;
}
