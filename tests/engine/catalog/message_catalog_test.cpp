// The catalog table: generated from its source rows without drift, complete, and every
// English text usable with the arguments its key's callers pass.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include <unistd.h>

#include "engine/catalog/message_catalog.h"
#include "tools/catalog/catalog_source.h"

namespace {

// Reads in binary, so line endings reach the comparison unchanged. The expectations here are not
// fatal: a file that can't be opened fails the test but still returns an empty string to the
// caller.
std::string ReadSourceFile(const std::string& relative) {
  const char* root = std::getenv("PLAVO_SOURCE_DIR");
  EXPECT_NE(root, nullptr);
  std::ifstream in(std::string(root ? root : ".") + "/" + relative, std::ios::binary);
  EXPECT_TRUE(in) << relative;
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// UTF-8 to UTF-16 for valid input, enough to compare the table's two forms of a text.
std::u16string Utf16Of(std::string_view text) {
  std::u16string out;
  for (size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    // The lead byte tells how many bytes follow, and the mask keeps its payload bits. For "一" (E4
    // B8 80) two follow: 0xE4 & 0x0F is 4, then 4 << 6 | 0x38 is 0x138, then 0x138 << 6 | 0 is
    // 0x4E00.
    const int extra = lead < 0x80 ? 0 : lead < 0xE0 ? 1 : lead < 0xF0 ? 2 : 3;
    char32_t code = extra == 0 ? lead : lead & (0x3F >> extra);
    for (int k = 1; k <= extra; ++k) {
      code = (code << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    }
    i += extra + 1;
    // Codes above U+FFFF take a surrogate pair: U+1F600 less 0x10000 is 0xF600, whose upper ten
    // bits (0x3D) give D83D and lower ten (0x200) give DE00.
    if (code >= 0x10000) {
      out.push_back(static_cast<char16_t>(0xD800 + ((code - 0x10000) >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + ((code - 0x10000) & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(code));
    }
  }
  return out;
}

// Two checks in a row: the generator's output must equal the checked-in file byte for byte, and
// the table linked into this test must hold the same rows in the same order.
TEST(MessageCatalog, CheckedInTableMatchesItsSourceRows) {
  std::vector<plavo::tools::CatalogSourceRow> rows;
  std::string error;
  ASSERT_TRUE(plavo::tools::ParseCatalogSource(
      ReadSourceFile("engine/catalog/message_catalog.txt"), rows, error))
      << error;
  EXPECT_EQ(plavo::tools::GenerateCatalogTable(rows),
            ReadSourceFile("engine/catalog/message_catalog_rows.cpp"))
      << "regenerate: plavo-tool catalog generate engine/catalog/message_catalog.txt "
         "engine/catalog/message_catalog_rows.cpp";
  // Fatal on purpose, since the loop uses one index for both lists.
  ASSERT_EQ(rows.size(), MessageCatalog().size());
  for (size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(rows[i].key, MessageCatalog()[i].keyUtf8) << "line " << rows[i].line;
    EXPECT_EQ(rows[i].english, MessageCatalog()[i].englishUtf8) << "line " << rows[i].line;
  }
}

// The count is pinned, so adding or removing a message means changing the number here as well as
// the source rows and the generated table.
TEST(MessageCatalog, HoldsEveryMessageOnceWithEnglishKeepingItsPlaceholders) {
  const auto rows = MessageCatalog();
  EXPECT_EQ(rows.size(), 727u);
  std::set<std::u16string_view> keys;
  for (const MessageCatalogRow& row : rows) {
    // insert reports false for a key already seen, which names the duplicate.
    EXPECT_TRUE(keys.insert(row.key).second) << row.keyUtf8;
    EXPECT_FALSE(row.english.empty()) << row.keyUtf8;
    EXPECT_FALSE(row.englishUtf8.empty()) << row.keyUtf8;
    // Both lookups must show the same message.
    EXPECT_EQ(Utf16Of(row.keyUtf8), row.key) << row.keyUtf8;
    EXPECT_EQ(Utf16Of(row.englishUtf8), row.english) << row.englishUtf8;
    // The English text is formatted with the same arguments as the key, so its placeholders must
    // agree in kind and order. Otherwise a "%s" could be handed a number.
    EXPECT_EQ(plavo::tools::FormatPlaceholders(row.keyUtf8),
              plavo::tools::FormatPlaceholders(row.englishUtf8))
        << row.keyUtf8 << "\n" << row.englishUtf8;
  }
}

TEST(MessageCatalog, PlaceholdersAreReadAsTheFormatterReadsThem) {
  using plavo::tools::FormatPlaceholders;
  using List = std::vector<std::string>;
  // A placeholder is kept as its conversion with the length prefix, while flags, width and
  // precision are dropped: "%-.2i" reads as "i" and "%5d" as "d".
  EXPECT_EQ(FormatPlaceholders("FPS[%d=%I64d.%I64dms<%s>]"), (List{"d", "I64d", "I64d", "s"}));
  EXPECT_EQ(FormatPlaceholders("V%d-%.2i:%5d(% s) %.2f"), (List{"d", "i", "d", "s", "f"}));
  // A percent sign without a conversion, a doubled one and one at the very end all count as no
  // placeholder.
  EXPECT_EQ(FormatPlaceholders("BGM[%] 100%% done %"), List{});
}

// The text is a whole source, and the error is the complete message with its line prefix.
struct BadSource {
  const char* text;
  const char* error;
};

TEST(MessageCatalog, SourceErrorsNameTheirLine) {
  const BadSource cases[] = {
      {"# c\n\"a\" → \"b\"\n\"x\\q\"\n", "line 3: unknown escape \\q"},
      {"\"open\n", "line 1: missing closing quote"},
      {"\"a\" -> \"b\"\n", "line 1: expected \"→\" or the end of the line after the key"},
      {"\"a\" → \"b\" c\n", "line 1: unexpected text after the English text"},
      {"\"a\"\n\"a\" → \"b\"\n", "line 2: the key is already in the catalog"},
      {"\"%d件\" → \"%s items\"\n", "line 1: the English text's placeholders differ from the key's"},
      {"\"%d %s\" → \"%s %d\"\n", "line 1: the English text's placeholders differ from the key's"},
      {"\"\xE3\x81\" → \"b\"\n", "line 1: invalid UTF-8"},
      {"\"\xED\xA0\x80\"\n", "line 1: invalid UTF-8"},
      {"\"\" → \"b\"\n", "line 1: empty text"},
      {"key\n", "line 1: expected a quoted text"},
  };
  for (const BadSource& bad : cases) {
    std::vector<plavo::tools::CatalogSourceRow> rows;
    std::string error;
    EXPECT_FALSE(plavo::tools::ParseCatalogSource(bad.text, rows, error)) << bad.text;
    EXPECT_EQ(error, bad.error) << bad.text;
  }
}

TEST(MessageCatalog, SourceRowsResolveEscapesAndKeepOuterSpaces) {
  std::vector<plavo::tools::CatalogSourceRow> rows;
  std::string error;
  ASSERT_TRUE(plavo::tools::ParseCatalogSource(
      "\r\n\"行 \"\r\n\"a\\r\\n\\\"b\\\"\\\\c\\t\" → \" x \"\n", rows, error))
      << error;
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].key, "行 ");
  // A row without an arrow uses its key as the English text.
  EXPECT_EQ(rows[0].english, "行 ");
  EXPECT_EQ(rows[1].key, "a\r\n\"b\"\\c\t");
  EXPECT_EQ(rows[1].english, " x ");
  // The empty first line yields no row but is counted, and the "\r\n" and "\n" endings may be
  // mixed.
  EXPECT_EQ(rows[1].line, 3);
  const std::string table = plavo::tools::GenerateCatalogTable(rows);
  // The generator has to write the escapes back, so that the compiled literal gives the same text
  // as the source row.
  EXPECT_NE(table.find("{u\"a\\r\\n\\\"b\\\"\\\\c\\t\",\n     u\" x \","), std::string::npos)
      << table;
}

TEST(MessageCatalog, GenerateCommandWritesTheTableOrRefusesBadRows) {
  const char* tool = std::getenv("PLAVO_TOOL");
  ASSERT_NE(tool, nullptr);
  // The process id keeps test runs at the same time out of each other's folder.
  const std::filesystem::path folder =
      std::filesystem::path(::testing::TempDir()) /
      ("catalog_generate." + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  // The stream is a temporary that closes at the end of its statement, so the rows are on disk
  // before the tool starts. The result is the tool's exit code, or -1 if it did not exit normally.
  const auto run = [&](const char* rows) {
    std::ofstream(folder / "rows.txt", std::ios::binary) << rows;
    const std::string command = std::string(tool) + " catalog generate '" +
                                (folder / "rows.txt").string() + "' '" +
                                (folder / "out.cpp").string() + "' >/dev/null 2>&1";
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  };
  ASSERT_EQ(run("\"キー %d\" → \"key %d\"\n"), 0);
  std::ifstream written(folder / "out.cpp", std::ios::binary);
  const std::string table{std::istreambuf_iterator<char>(written), {}};
  EXPECT_NE(table.find("u\"key %d\""), std::string::npos) << table;
  // The English text has lost its "%d", so the tool must refuse: exit code 1, the earlier table
  // left as it was, and no temporary file beside it.
  EXPECT_EQ(run("\"キー %d\" → \"key\"\n"), 1);
  std::ifstream kept(folder / "out.cpp", std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), table);
  EXPECT_FALSE(std::filesystem::exists(folder / "out.cpp.tmp"));
  std::filesystem::remove_all(folder);
}

}  // namespace
