// Database CSV export and import.
#include <gtest/gtest.h>

#include "engine/core/database_access.h"
#include "engine/core/database_csv.h"
#include "engine/core/text_encoding.h"

namespace {

// One type with an int item HP and a string item Name, and `entries` entries.
Database HpNameDatabase(int entries) {
  Database db;
  db.kind = kUserDatabase;
  db.typeValues.resize(1);
  db.typeValues[0].itemCodes = {1000, 2000};
  db.typeDefinitions.resize(1);
  db.typeDefinitions[0].itemNames = {"HP", "Name"};
  db.typeDefinitions[0].defaults = {0, 0};
  db.typeValues[0].entries.clear();
  SetDatabaseEntryCount(db, 0, entries);
  return db;
}

TEST(DatabaseCsv, ExportExample) {
  Database db = HpNameDatabase(1);
  SetDatabaseInt(db, 0, 0, 0, 5);
  SetDatabaseString(db, 0, 0, 1, "Bob");
  EXPECT_EQ(BuildDatabaseCsvText(db, 0, 0, 1), "\xEF\xBB\xBF\"HP\",\"Name\",\r\n5,\"Bob\",\r\n");
}

TEST(DatabaseCsv, ExportedQuotesAndCommasComeBack) {
  Database db = HpNameDatabase(2);
  SetDatabaseString(db, 0, 0, 1, "say \"hi\", then go");
  SetDatabaseInt(db, 0, 1, 0, -12);
  SetDatabaseString(db, 0, 1, 1, "two\r\nlines");
  const std::string text = BuildDatabaseCsvText(db, 0, 0, 2);
  Database back = HpNameDatabase(2);
  EXPECT_EQ(ParseDatabaseCsv(back, text, 0, 0, 100, true), 2);
  EXPECT_EQ(GetDatabaseString(back, 0, 0, 1), "say \"hi\", then go");
  EXPECT_EQ(GetDatabaseInt(back, 0, 1, 0), -12);
  EXPECT_EQ(GetDatabaseString(back, 0, 1, 1), "two\r\nlines");
}

TEST(DatabaseCsv, ImportCases) {
  struct Case { const char* text; int rows; int hp; const char* name; };
  const Case cases[] = {
      {"h\n1,\"a\"\"b\",\n", 1, 1, "a\"b"},
      {"h\n2,\"x\ny\",\n", 1, 2, "x\r\ny"},
      {"h\r\n3,\"x\r\ny\",\r\n", 1, 3, "x\r\ny"},
      {"h\n 4,ab\"c,\n", 1, 4, "abc"},
      {"h\n5,\"last\",", 1, 5, "last"},
      {"h\n6,tail", 1, 6, "tail"},
      {"no line feed", 1, 0, ""},
  };
  for (const Case& c : cases) {
    Database db = HpNameDatabase(1);
    EXPECT_EQ(ParseDatabaseCsv(db, c.text, 0, 0, 100, true), c.rows) << c.text;
    EXPECT_EQ(GetDatabaseInt(db, 0, 0, 0), c.hp) << c.text;
    EXPECT_EQ(GetDatabaseString(db, 0, 0, 1), c.name) << c.text;
  }
}

TEST(DatabaseCsv, CountingMatchesStoringAndMaxRows) {
  const std::string text = "h\n1,\"a\",\n2,\"b\",\n3,\"c\",\n4,\"d\",";
  Database db = HpNameDatabase(4);
  EXPECT_EQ(ParseDatabaseCsv(db, text, 0, 0, 100, false), 4);
  EXPECT_EQ(GetDatabaseInt(db, 0, 0, 0), 0);  // nothing stored
  EXPECT_EQ(ParseDatabaseCsv(db, text, 0, 0, 100, true), 4);
  EXPECT_EQ(ParseDatabaseCsv(db, "h\n9,\"z\",\n8,\"y\",\n", 0, 1, 1, true), 1);
  EXPECT_EQ(GetDatabaseInt(db, 0, 1, 0), 9);
  EXPECT_EQ(GetDatabaseInt(db, 0, 2, 0), 3);
  // A last row of bare bytes without a comma counts only when storing.
  EXPECT_EQ(ParseDatabaseCsv(db, "h\n7", 0, 0, 100, false), 0);
  EXPECT_EQ(ParseDatabaseCsv(db, "h\n7", 0, 0, 100, true), 1);
}

TEST(DatabaseCsv, CodePageAndTextCodes) {
  Database db = HpNameDatabase(1);
  const std::string sjis = "h\n1,\"" + ConvertUtf8ToCodePage("jpn_jpn.932", "テスト") + "\",\n";
  ASSERT_EQ(ParseDatabaseCsv(db, sjis, 0, 0, 100, true), 1);
  EXPECT_EQ(GetDatabaseString(db, 0, 0, 1), "テスト");
  // With a byte-order mark the text is always UTF-8.
  const std::string bom = "\xEF\xBB\xBFh\n1,\"\xE3\x83\x86\",\n";
  ASSERT_EQ(ParseDatabaseCsv(db, bom, 0, 0, 100, true), 1);
  EXPECT_EQ(GetDatabaseString(db, 0, 0, 1), "\xE3\x83\x86");
  // A text-code block is copied whole, even when it holds a comma or a quote.
  const std::string coded = std::string("h\n1,\"a\x01\x03,\"b\",\n");
  ASSERT_EQ(ParseDatabaseCsv(db, coded, 0, 0, 100, true), 1);
  EXPECT_EQ(GetDatabaseString(db, 0, 0, 1), std::string("a\x01\x03,\"b"));
  // A length byte of 0xFF runs to the end without moving backwards.
  EXPECT_EQ(ParseDatabaseCsv(db, std::string("h\n1,\x01\xFF"), 0, 0, 100, true), 1);
}

}  // namespace
