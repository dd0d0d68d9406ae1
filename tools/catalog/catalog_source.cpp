// Reading the message catalog's source rows and writing them out as the engine's C++ table.
#include "tools/catalog/catalog_source.h"

#include <cstdint>
#include <cstdio>
#include <set>

namespace plavo::tools {
namespace {

// Parses rows of quoted texts and prints them as C++ source. ParseCatalogSource splits the text
// into lines and hands each row to ParseRow, which reads the quoted parts, resolves their escapes
// and checks the result. GenerateCatalogTable takes the parsed rows and escapes them again for C++
// literals. Parsing stops at the first bad row, with a message that carries its line number.
constexpr std::string_view kArrow = "→";

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view SkipBlanks(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) {
    text.remove_prefix(1);
  }
  return text;
}

// Reads a quoted text at the start of `text`, resolving escapes, and drops it from `text`.
bool ReadQuoted(std::string_view& text, std::string& out, std::string& error) {
  // `text` moves forward only on success, to just after the closing quote; on failure it is
  // unchanged, though `out` may hold part of the text.
  if (text.empty() || text.front() != '"') {
    error = "expected a quoted text";
    return false;
  }
  out.clear();
  size_t i = 1;
  while (i < text.size()) {
    const char c = text[i];
    if (c == '"') {
      text.remove_prefix(i + 1);
      return true;
    }
    if (c != '\\') {
      out.push_back(c);
      ++i;
      continue;
    }
    // A backslash as the last character has nothing to escape, so the text counts as unclosed.
    if (i + 1 >= text.size()) {
      break;
    }
    switch (text[i + 1]) {
      case 'r': out.push_back('\r'); break;
      case 'n': out.push_back('\n'); break;
      case 't': out.push_back('\t'); break;
      case '"': out.push_back('"'); break;
      case '\\': out.push_back('\\'); break;
      default:
        error = std::string("unknown escape \\") + text[i + 1];
        return false;
    }
    // Skipping both characters keeps an escaped quote from being taken for the closing one.
    i += 2;
  }
  error = "missing closing quote";
  return false;
}

// Well-formed UTF-8: no stray continuation bytes, no overlong forms, no surrogates, at most
// U+10FFFF.
bool IsValidUtf8(std::string_view text) {
  size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<uint8_t>(text[i]);
    // `extra` is the number of continuation bytes, `code` gathers the character's value, and
    // `least` is the smallest value that needs this length. E3 81 82 gives 3, then 0xC1, then
    // 0x3042, which is above 0x800 and passes; C0 80 gives 0, below 0x80, and is refused as
    // overlong.
    size_t extra = 0;
    uint32_t code = 0;
    uint32_t least = 0;
    if (lead < 0x80) {
      ++i;
      continue;
    } else if ((lead & 0xE0) == 0xC0) {
      extra = 1, code = lead & 0x1F, least = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
      extra = 2, code = lead & 0x0F, least = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
      extra = 3, code = lead & 0x07, least = 0x10000;
    } else {
      return false;
    }
    // `i + extra` is the index of the last byte of the character, so a character cut off by the
    // end of the text is refused before anything past the end is read.
    if (i + extra >= text.size()) {
      return false;
    }
    for (size_t k = 1; k <= extra; ++k) {
      const auto next = static_cast<uint8_t>(text[i + k]);
      if ((next & 0xC0) != 0x80) {
        return false;
      }
      code = (code << 6) | (next & 0x3F);
    }
    if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
      return false;
    }
    i += extra + 1;
  }
  return true;
}

// Escapes a text for a C++ string literal; bytes from 0x80 up stay as they are.
std::string CppLiteralBody(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 8);
  char previous = 0;
  for (const char c : text) {
    if (c == '?' && previous == '?') {
      out += "\\?";  // no "??" in the literal: no trigraph warnings
      continue;
    }
    previous = c;
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '"': out += "\\\""; break;
      case '\r': out += "\\r"; break;
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      default:
        if (static_cast<uint8_t>(c) < 0x20 || c == 0x7F) {
          char octal[8];
          // Always three digits, because an octal escape ends after three: byte 1 followed by the
          // character 2 becomes \0012 and still reads as two characters.
          std::snprintf(octal, sizeof octal, "\\%03o", static_cast<unsigned>(static_cast<uint8_t>(c)));
          out += octal;
        } else {
          out.push_back(c);
        }
    }
  }
  return out;
}

// Parses one row line (not blank, not a comment).
bool ParseRow(std::string_view line, CatalogSourceRow& row, std::string& error) {
  // The quote must be the first character of the line, as leading blanks are not skipped here.
  if (!ReadQuoted(line, row.key, error)) {
    return false;
  }
  line = SkipBlanks(line);
  if (line.empty()) {
    // A row with just a key uses the key as its own English text.
    row.english = row.key;
  } else {
    if (!line.starts_with(kArrow)) {
      error = "expected \"→\" or the end of the line after the key";
      return false;
    }
    line = SkipBlanks(line.substr(kArrow.size()));
    if (!ReadQuoted(line, row.english, error)) {
      return false;
    }
    if (!SkipBlanks(line).empty()) {
      error = "unexpected text after the English text";
      return false;
    }
  }
  if (row.key.empty() || row.english.empty()) {
    error = "empty text";
    return false;
  }
  // Checked after the escapes are resolved, on the texts that go into the table.
  if (!IsValidUtf8(row.key) || !IsValidUtf8(row.english)) {
    error = "invalid UTF-8";
    return false;
  }
  // The lists are compared in order, so "%s %d" against "%d %s" is refused, while "%5d" against
  // "%d" passes because width is not part of the list.
  if (FormatPlaceholders(row.key) != FormatPlaceholders(row.english)) {
    error = "the English text's placeholders differ from the key's";
    return false;
  }
  return true;
}

}  // namespace

// Lists the arguments a printf-style text takes, each as length modifier plus conversion letter:
// "%-5.2f of %I64d" gives "f" and "I64d". Flags, width and precision are skipped, since they do
// not change the argument's type. A space is a flag, so "50% done" yields "d", as printf would
// read it.
std::vector<std::string> FormatPlaceholders(std::string_view text) {
  std::vector<std::string> found;
  constexpr std::string_view kFlags = "-+ #0";
  constexpr std::string_view kConversions = "diouxXeEfgGcsp";
  size_t i = 0;
  while ((i = text.find('%', i)) != std::string_view::npos) {
    size_t k = i + 1;
    // "%%" prints a percent sign and takes no argument; both characters are skipped so that the
    // second does not start a placeholder.
    if (k < text.size() && text[k] == '%') {
      i = k + 1;
      continue;
    }
    while (k < text.size() && kFlags.find(text[k]) != std::string_view::npos) ++k;
    while (k < text.size() && text[k] >= '0' && text[k] <= '9') ++k;
    if (k < text.size() && text[k] == '.') {
      ++k;
      while (k < text.size() && text[k] >= '0' && text[k] <= '9') ++k;
    }
    std::string length;
    // "ll" has to be tried before "l", or "%lld" would stop at the first l and not be recognised.
    for (const std::string_view modifier : {"I64", "ll", "l", "h"}) {
      if (text.substr(k).starts_with(modifier)) {
        length = modifier;
        k += modifier.size();
        break;
      }
    }
    if (k < text.size() && kConversions.find(text[k]) != std::string_view::npos) {
      found.push_back(length + text[k]);
      i = k + 1;
    } else {
      // Moves past this '%' alone, so a placeholder further on is still found: "100% %s" gives
      // "s".
      i += 1;  // a '%' of plain text
    }
  }
  return found;
}

// Clears `rows` first. On failure it holds the rows before the bad one, so callers should go by
// the return value.
bool ParseCatalogSource(std::string_view text, std::vector<CatalogSourceRow>& rows,
                        std::string& error) {
  rows.clear();
  std::set<std::string> keys;
  int number = 0;
  while (!text.empty()) {
    const size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // A last line without a newline takes all the remaining text, which also ends the loop.
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    // Blank and comment lines are counted too, so the number matches what an editor shows.
    ++number;
    if (line.ends_with('\r')) {
      line.remove_suffix(1);
    }
    if (SkipBlanks(line).empty() || line.front() == '#') {
      continue;
    }
    CatalogSourceRow row;
    row.line = number;
    std::string why;
    if (!ParseRow(line, row, why)) {
      error = "line " + std::to_string(number) + ": " + why;
      return false;
    }
    // Keys are compared with their escapes resolved, so two different spellings of the same text
    // count as duplicates.
    if (!keys.insert(row.key).second) {
      error = "line " + std::to_string(number) + ": the key is already in the catalog";
      return false;
    }
    rows.push_back(std::move(row));
  }
  return true;
}

// Writes the rows in the order given, each as four literals: key and English text as UTF-16, then
// both again as narrow strings. Bytes from 0x80 up are written unescaped, so the generated file
// has to be compiled as UTF-8.
std::string GenerateCatalogTable(std::span<const CatalogSourceRow> rows) {
  std::string out =
      "// The engine's message catalog as a table. Generated from message_catalog.txt by\n"
      "// `plavo-tool catalog generate`; edit the .txt file and regenerate, never this one.\n"
      "#include \"engine/catalog/message_catalog.h\"\n"
      "\n"
      "namespace {\n"
      "\n"
      "constexpr MessageCatalogRow kRows[] = {\n";
  for (const CatalogSourceRow& row : rows) {
    const std::string key = CppLiteralBody(row.key);
    const std::string english = CppLiteralBody(row.english);
    out += "    {u\"" + key + "\",\n";
    out += "     u\"" + english + "\",\n";
    out += "     \"" + key + "\",\n";
    out += "     \"" + english + "\"},\n";
  }
  out +=
      "};\n"
      "\n"
      "}  // namespace\n"
      "\n"
      "std::span<const MessageCatalogRow> MessageCatalog() { return kRows; }\n";
  return out;
}

}  // namespace plavo::tools
