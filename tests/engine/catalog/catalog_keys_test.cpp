// Every message the engine looks up is in the catalog: a key the catalog lacks shows as
// "<ERROR STRING>" wherever it appears, a fault that no other test of the caller would notice.
// The engine's sources are read as they stand: the keys written at the lookups (each text
// of a choice between texts, and the rows of a table the lookup indexes), and every text with
// Japanese in it, which in this engine is a message unless it is one of the few names below.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "engine/catalog/message_catalog.h"

namespace {

namespace fs = std::filesystem;

// The functions whose first argument is a catalog key.
const std::set<std::string> kLookups = {"LocalizeUtf8", "LocalizeFormat", "LocalizeText",
                                        "LocalizeTextWide", "Localized", "LogInTestPlay"};

// Japanese texts that are not messages.
const std::set<std::string> kNotMessages = {
    // Font faces the font table falls back to.
    "微軟正黑體", "新細明體", "黑体", "楷体", "宋体", "中易宋体",
    // The names of the data languages, chosen by the interface language without a lookup.
    "日本語", "韓国語/ハングル文字", "中国語/繁体字", "中国語/簡体字", "英語", "西欧文字",
    // The debug window's dialog template.
    "デバッグウィンドウ", " F3:デバッグウィンドウ切換", "ログ保存",
    // A download's failed copy is reported as written, in every language.
    "[ダウンロード] ファイルがダウンロードできませんでした。以下のファイルが読み取り専用になって"
    "いないかご確認下さい。",
};

struct Token {
  enum Kind { kText, kName, kPunct } kind;
  std::string text;  // the decoded text, the name, or the one punctuation character
  int line;
};

void AppendUtf8(std::string& out, unsigned code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

// Reads the body of a quoted literal from `at` (just past the opening quote) and decodes its
// escapes; returns the position after the closing quote.
size_t ReadLiteral(const std::string& s, size_t at, char quote, std::string& out, int& line) {
  while (at < s.size() && s[at] != quote) {
    if (s[at] == '\n') ++line;
    if (s[at] != '\\' || at + 1 >= s.size()) {
      out += s[at++];
      continue;
    }
    const char e = s[at + 1];
    at += 2;
    switch (e) {
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
      case 't': out += '\t'; break;
      case 'x': {
        unsigned v = 0;
        while (at < s.size() && std::isxdigit(static_cast<unsigned char>(s[at]))) {
          v = v * 16 + static_cast<unsigned>(std::stoi(std::string(1, s[at++]), nullptr, 16));
        }
        out += static_cast<char>(v);
        break;
      }
      case 'u': {
        const unsigned v = static_cast<unsigned>(std::stoul(s.substr(at, 4), nullptr, 16));
        at += 4;
        AppendUtf8(out, v);
        break;
      }
      default:
        if (e >= '0' && e <= '7') {
          unsigned v = static_cast<unsigned>(e - '0');
          for (int n = 0; n < 2 && at < s.size() && s[at] >= '0' && s[at] <= '7'; ++n) v = v * 8 + (s[at++] - '0');
          out += static_cast<char>(v);
        } else {
          out += e;  // \" \' \\ \?
        }
    }
  }
  return at + 1;
}

// The source as texts (adjacent literals joined, as the compiler joins them), names and
// punctuation; comments, character literals and numbers are dropped.
std::vector<Token> Tokenize(const std::string& s) {
  std::vector<Token> tokens;
  int line = 1;
  size_t i = 0;
  auto isName = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; };
  while (i < s.size()) {
    const char c = s[i];
    if (c == '\n') {
      ++line;
      ++i;
    } else if (std::isspace(static_cast<unsigned char>(c))) {
      ++i;
    } else if (s.compare(i, 2, "//") == 0) {
      i = s.find('\n', i);
      if (i == std::string::npos) i = s.size();
    } else if (s.compare(i, 2, "/*") == 0) {
      const size_t end = s.find("*/", i + 2);
      const size_t stop = end == std::string::npos ? s.size() : end + 2;
      for (size_t k = i; k < stop; ++k) line += s[k] == '\n';
      i = stop;
    } else if (c == '"') {
      const int startLine = line;
      std::string text;
      i = ReadLiteral(s, i + 1, '"', text, line);
      if (!tokens.empty() && tokens.back().kind == Token::kText && tokens.back().line >= 0) {
        tokens.back().text += text;
      } else {
        tokens.push_back({Token::kText, text, startLine});
      }
    } else if (c == '\'') {
      std::string ignored;
      i = ReadLiteral(s, i + 1, '\'', ignored, line);
    } else if (isName(c)) {
      size_t end = i;
      while (end < s.size() && isName(s[end])) ++end;
      std::string name = s.substr(i, end - i);
      i = end;
      // A prefix of the literal that follows belongs to it.
      if (i < s.size() && s[i] == '"' && (name == "u" || name == "u8" || name == "U" || name == "L")) continue;
      if (!std::isdigit(static_cast<unsigned char>(name[0]))) tokens.push_back({Token::kName, name, line});
    } else {
      tokens.push_back({Token::kPunct, std::string(1, c), line});
      ++i;
    }
  }
  return tokens;
}

bool IsPunct(const Token& t, char c) { return t.kind == Token::kPunct && t.text[0] == c; }

// The texts of the first argument of the call whose "(" is at `open`, outside nested brackets;
// `table` receives the name of a table the argument indexes ("name[").
void FirstArgumentTexts(const std::vector<Token>& tokens, size_t open, std::vector<const Token*>& texts,
                        std::string& table) {
  int depth = 0;
  for (size_t k = open + 1; k < tokens.size(); ++k) {
    const Token& t = tokens[k];
    if (t.kind == Token::kPunct) {
      const char c = t.text[0];
      if (c == '(' || c == '[' || c == '{') ++depth;
      if (c == ')' || c == ']' || c == '}') {
        if (depth == 0) return;
        --depth;
      }
      if (c == ',' && depth == 0) return;
    } else if (t.kind == Token::kText && depth == 0) {
      texts.push_back(&t);
    } else if (t.kind == Token::kName && depth == 0 && k + 1 < tokens.size() && IsPunct(tokens[k + 1], '[')) {
      table = t.text;
    }
  }
}

// The texts between the braces of the table's definition ("name[...] = {" or "name = {").
void TableTexts(const std::vector<Token>& tokens, const std::string& table, std::vector<const Token*>& texts) {
  for (size_t k = 0; k + 1 < tokens.size(); ++k) {
    if (tokens[k].kind != Token::kName || tokens[k].text != table) continue;
    size_t at = k + 1;
    while (at < tokens.size() && !IsPunct(tokens[at], '=') && !IsPunct(tokens[at], ';') &&
           !IsPunct(tokens[at], '(') && !IsPunct(tokens[at], '{'))
      ++at;
    if (at + 1 >= tokens.size() || !IsPunct(tokens[at], '=') || !IsPunct(tokens[at + 1], '{')) continue;
    int depth = 0;
    for (size_t m = at + 1; m < tokens.size(); ++m) {
      if (IsPunct(tokens[m], '{')) ++depth;
      if (IsPunct(tokens[m], '}') && --depth == 0) return;
      if (tokens[m].kind == Token::kText && !tokens[m].text.empty()) texts.push_back(&tokens[m]);
    }
  }
}

std::string ReadWhole(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Kana, kanji and the full- and half-width forms: U+3000 to U+FFEF, three UTF-8 bytes each (the
// byte-order mark U+FEFF, which some texts begin with, is none of them).
bool HasJapanese(const std::string& text) {
  for (size_t i = 0; i + 2 < text.size(); ++i) {
    const auto b0 = static_cast<unsigned char>(text[i]);
    if (b0 < 0xE3 || b0 > 0xEF) continue;
    const unsigned code = (b0 & 0x0Fu) << 12 | (static_cast<unsigned char>(text[i + 1]) & 0x3Fu) << 6 |
                          (static_cast<unsigned char>(text[i + 2]) & 0x3Fu);
    if (code <= 0xFFEF && code != 0xFEFF) return true;
  }
  return false;
}

struct Finding {
  std::string where, text;
};

struct Scan {
  std::vector<Finding> lookedUp;  // texts written at a lookup
  std::vector<Finding> japanese;  // every text with Japanese in it
};

Scan ScanEngineSources() {
  Scan scan;
  const char* root = std::getenv("PLAVO_SOURCE_DIR");
  EXPECT_NE(root, nullptr);
  if (root == nullptr) return scan;
  for (const char* folder : {"engine", "app"}) {
    for (const auto& entry : fs::recursive_directory_iterator(fs::path(root) / folder)) {
      const fs::path& path = entry.path();
      if (!entry.is_regular_file() || (path.extension() != ".cpp" && path.extension() != ".h")) continue;
      if (path.filename() == "message_catalog_rows.cpp") continue;
      const std::vector<Token> tokens = Tokenize(ReadWhole(path));
      const std::string file = fs::relative(path, root).string();
      auto where = [&](const Token& t) { return file + ":" + std::to_string(t.line); };
      for (size_t k = 0; k + 1 < tokens.size(); ++k) {
        const Token& t = tokens[k];
        if (t.kind == Token::kText && HasJapanese(t.text)) scan.japanese.push_back({where(t), t.text});
        if (t.kind != Token::kName || kLookups.count(t.text) == 0 || !IsPunct(tokens[k + 1], '(')) continue;
        std::vector<const Token*> texts;
        std::string table;
        FirstArgumentTexts(tokens, k + 1, texts, table);
        if (texts.empty() && !table.empty()) TableTexts(tokens, table, texts);
        for (const Token* text : texts) scan.lookedUp.push_back({where(*text), text->text});
      }
    }
  }
  return scan;
}

std::set<std::string> CatalogKeys() {
  std::set<std::string> keys;
  for (const MessageCatalogRow& row : MessageCatalog()) keys.emplace(row.keyUtf8);
  return keys;
}

TEST(CatalogKeys, EveryKeyTheEngineLooksUpIsInTheCatalog) {
  const Scan scan = ScanEngineSources();
  const std::set<std::string> keys = CatalogKeys();
  // The scan must find the engine's lookups, or it proves nothing.
  EXPECT_GT(scan.lookedUp.size(), 300u);
  for (const Finding& f : scan.lookedUp) {
    EXPECT_TRUE(keys.count(f.text) != 0) << f.where << ": looks up \"" << f.text << "\", which the catalog lacks";
  }
}

TEST(CatalogKeys, EveryJapaneseTextOfTheEngineIsAMessageOfTheCatalog) {
  const Scan scan = ScanEngineSources();
  const std::set<std::string> keys = CatalogKeys();
  EXPECT_GT(scan.japanese.size(), 400u);
  for (const Finding& f : scan.japanese) {
    EXPECT_TRUE(keys.count(f.text) != 0 || kNotMessages.count(f.text) != 0)
        << f.where << ": \"" << f.text << "\" is neither in the catalog nor one of the texts that are no message";
  }
}

// The scanner itself: joined literals, escapes, choices, tables and comments.
TEST(CatalogKeys, ScannerReadsLookupsAsTheCompilerDoes) {
  const std::vector<Token> tokens = Tokenize(
      "// LocalizeUtf8(\"comment\")\n"
      "static const char* kNames[] = {\"一\", \"二\"};\n"
      "f(LocalizeUtf8(on ? \"a\\r\\n\" \"b\" : \"c\\\"\"), LocalizeFormat(\"%d件\", g(\"no\")),\n"
      "  LocalizeUtf8(kNames[i]), u'x', LocalizeTextWide(u\"ワイド\"));\n");
  std::vector<std::string> found;
  for (size_t k = 0; k + 1 < tokens.size(); ++k) {
    if (tokens[k].kind != Token::kName || kLookups.count(tokens[k].text) == 0) continue;
    std::vector<const Token*> texts;
    std::string table;
    FirstArgumentTexts(tokens, k + 1, texts, table);
    if (texts.empty() && !table.empty()) TableTexts(tokens, table, texts);
    for (const Token* t : texts) found.push_back(t->text);
  }
  EXPECT_EQ(found, (std::vector<std::string>{"a\r\nb", "c\"", "%d件", "一", "二", "ワイド"}));
}

}  // namespace
