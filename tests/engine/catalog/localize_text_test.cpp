// The message lookups: the interface language picks the text, misses read "<ERROR STRING>",
// and what they hand out stays valid across languages, further lookups and threads.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "engine/catalog/interface_language.h"
#include "engine/catalog/localize_text.h"
#include "engine/catalog/message_catalog.h"

namespace {

// Every test leaves the language as it found it.
class LocalizeTextTest : public ::testing::Test {
 protected:
  // TearDown runs even when a test stops at a fatal assertion, so a language set midway can't leak
  // into the next test. InterfaceLanguage is shared by the whole process, which is why it has to
  // be put back.
  void SetUp() override { saved_ = InterfaceLanguage.load(); }
  void TearDown() override { InterfaceLanguage = saved_; }

 private:
  int32_t saved_ = 0;
};

// Language 0 answers with the key itself. The narrow lookup gives its UTF-8 form and the wide one
// its UTF-16 form. The row's data() is compared as a C string, so the texts in the table have to
// end in a zero.
TEST_F(LocalizeTextTest, JapaneseReturnsEveryKeyItself) {
  InterfaceLanguage = 0;
  for (const MessageCatalogRow& row : MessageCatalog()) {
    EXPECT_STREQ(LocalizeText(row.key), row.keyUtf8.data());
    EXPECT_EQ(std::u16string_view(LocalizeTextWide(row.key)), row.key) << row.keyUtf8;
  }
}

// Language 1 answers with the English column. That column may repeat the key, so an answer in
// Japanese is right for such a row.
TEST_F(LocalizeTextTest, EnglishReturnsEveryRowsEnglishText) {
  InterfaceLanguage = 1;
  for (const MessageCatalogRow& row : MessageCatalog()) {
    EXPECT_STREQ(LocalizeText(row.key), row.englishUtf8.data());
    EXPECT_EQ(std::u16string_view(LocalizeTextWide(row.key)), row.english) << row.keyUtf8;
  }
}

// The key is UTF-16, as the lookups take it; both expected texts are UTF-8, as LocalizeText
// returns them.
struct Case {
  std::u16string_view key;
  const char* japanese;
  const char* english;
};

// These texts are written out by hand, so a wrong table shows here even though the two loops
// above, which compare the table with itself, would pass. Placeholders come back unfilled ("%d行]"
// gives "%dline]"), and outer spaces belong to the key.
TEST_F(LocalizeTextTest, KnownMessagesInBothLanguages) {
  const Case cases[] = {
      {u"エラー", "エラー", "Error"},
      {u"読み込みエラー", "読み込みエラー", "Read Error"},
      {u"□ ", "□ ", "|"},
      {u"■ ", "■ ", "/"},
      {u"←", "←", "←"},
      {u"↑", "↑", "↑"},
      {u"→", "→", "→"},
      {u"↓", "↓", "↓"},
      {u";", ";", ";"},
      {u"左Shift", "左Shift", "Left Shift"},
      {u"New", "New", "New"},
      {u"Delete", "Delete", "Delete"},
      {u"Delay Reset", "Delay Reset", "Reset Delay"},
      {u"ｺﾓﾝ%d/", "ｺﾓﾝ%d/", "Common%d/"},
      {u"%d行]", "%d行]", "%dline]"},
      {u"確認", "確認", "Confirmation"},
      {u"Meiryo", "Meiryo", "MS Gothic"},
      {u"(ﾏｯﾌﾟ)", "(ﾏｯﾌﾟ)", "(Map)"},
      {u"シード読込 %d", "シード読込 %d", "Seed Load  %d"},
      {u"エラー：\\v[の「]」が見つかりません", "エラー：\\v[の「]」が見つかりません",
       "ERROR: Cannot find \\v[ of ]"},
      {u"【アクセスエラー】ファイルにアクセスできませんでした。 ",
       "【アクセスエラー】ファイルにアクセスできませんでした。 ", "[Access Error] Cannot access file."},
      {u"【画像エラー】画像を読み込めませんでした。壊れているか、画像ではありません。",
       "【画像エラー】画像を読み込めませんでした。壊れているか、画像ではありません。",
       "[Image Error] The image could not be read: it is damaged or is not an image."},
      {u"[ダウンロード] ﾃｽﾄ専用ｴﾗｰ:絶対ｱﾄﾞﾚｽ指定か上位ﾌｫﾙﾀﾞ指定(..)が行われています。",
       "[ダウンロード] ﾃｽﾄ専用ｴﾗｰ:絶対ｱﾄﾞﾚｽ指定か上位ﾌｫﾙﾀﾞ指定(..)が行われています。",
       "[ダウンロード] ﾃｽﾄ専用ｴﾗｰ:絶対ｱﾄﾞﾚｽ指定か上位ﾌｫﾙﾀﾞ指定(..)が行われています。"},
      {u"以下のゲームデータのフォルダが見つかりませんでした、起動を中止します。\r\n\r\n %s",
       "以下のゲームデータのフォルダが見つかりませんでした、起動を中止します。\r\n\r\n %s",
       "The following game data folder could not be found, abort startup.\r\n\r\n %s"},
  };
  // Both languages are asked in turn for each key, so a switch has to show at the very next
  // lookup.
  for (const Case& c : cases) {
    InterfaceLanguage = 0;
    EXPECT_STREQ(LocalizeText(c.key), c.japanese);
    InterfaceLanguage = 1;
    EXPECT_STREQ(LocalizeText(c.key), c.english);
  }
  InterfaceLanguage = 1;
  EXPECT_EQ(std::u16string_view(LocalizeTextWide(u"エラー")), u"Error");
  EXPECT_EQ(std::u16string_view(LocalizeTextWide(u"→")), u"→");
}

// A key matches only as a whole: one more space, a line feed or another line ending is a miss, and
// so is the empty key.
TEST_F(LocalizeTextTest, NearMissesAndOtherLanguagesReadErrorString) {
  const std::u16string_view misses[] = {
      u"",
      u"エラー ",
      u"エラー\n",
      u"error",
      // "\n" in place of "\r\n"
      u"以下のゲームデータのフォルダが見つかりませんでした、起動を中止します。\n\n %s",
  };
  // Language 0 is tried too, because there a miss must not simply echo the key it was given.
  for (const int32_t language : {0, 1}) {
    InterfaceLanguage = language;
    for (const std::u16string_view miss : misses) {
      EXPECT_STREQ(LocalizeText(miss), "<ERROR STRING>");
      EXPECT_EQ(std::u16string_view(LocalizeTextWide(miss)), u"<ERROR STRING>");
    }
  }
  // Only 0 and 1 have texts. Any other number gives the error string even for a key the catalog
  // holds, and a negative one is no exception.
  for (const int32_t language : {2, -1, 141}) {
    InterfaceLanguage = language;
    EXPECT_STREQ(LocalizeText(u"エラー"), "<ERROR STRING>");
    EXPECT_EQ(std::u16string_view(LocalizeTextWide(u"エラー")), u"<ERROR STRING>");
  }
  InterfaceLanguage = 1;
  EXPECT_STREQ(LocalizeText(u"エラー"), "Error");
}

TEST_F(LocalizeTextTest, AnswersStayValidAcrossLanguagesAndManyLookups) {
  InterfaceLanguage = 0;
  const char* japanese = LocalizeText(u"エラー");
  const char16_t* japaneseWide = LocalizeTextWide(u"エラー");
  InterfaceLanguage = 1;
  // 40 rounds over 3 rows keep 120 pointers before the first is checked, so a lookup that reused a
  // buffer would show up as a changed text.
  std::vector<const char*> answers;
  for (int i = 0; i < 40; ++i) {
    for (const MessageCatalogRow& row : MessageCatalog().first(3)) {
      answers.push_back(LocalizeText(row.key));
    }
  }
  // A miss between the lookups must not disturb the answers already handed out.
  LocalizeText(u"no such message");
  EXPECT_STREQ(LocalizeText(u"エラー"), "Error");
  EXPECT_STREQ(japanese, "エラー");
  EXPECT_EQ(std::u16string_view(japaneseWide), u"エラー");
  // Answers were stored row by row, so the remainder finds the row: answer 4 is from round 1, row
  // 1 (4 = 1 * 3 + 1).
  for (size_t i = 0; i < answers.size(); ++i) {
    EXPECT_STREQ(answers[i], MessageCatalog()[i % 3].englishUtf8.data());
  }
}

TEST_F(LocalizeTextTest, WorkerThreadsLookUpWhileTheLanguageChanges) {
  std::atomic<bool> stop{false};
  std::atomic<int> wrong{0};
  // A worker can't know which language was set at the moment of its lookup, so it accepts the
  // answer of any of the three languages the main thread sets.
  auto worker = [&] {
    while (!stop.load()) {
      for (const MessageCatalogRow& row : MessageCatalog()) {
        const char* text = LocalizeText(row.key);
        // Pointers are compared, not characters: the answer has to be the row's own text, and even
        // an equal copy counts as wrong. Only the error string is compared by content.
        if (text != row.keyUtf8.data() && text != row.englishUtf8.data() &&
            std::strcmp(text, "<ERROR STRING>") != 0) {
          ++wrong;
        }
        const char16_t* wide = LocalizeTextWide(row.key);
        if (wide != row.key.data() && wide != row.english.data() &&
            std::u16string_view(wide) != u"<ERROR STRING>") {
          ++wrong;
        }
      }
    }
  };
  std::vector<std::thread> workers;
  for (int i = 0; i < 3; ++i) {
    workers.emplace_back(worker);
  }
  // The remainder runs through 0, 1 and 2, so the workers also meet the language without texts.
  for (int i = 0; i < 300; ++i) {
    InterfaceLanguage = i % 3;
    std::this_thread::yield();
  }
  // The workers use stop and wrong by reference, so they have to be joined before the count is
  // read and before these locals go away.
  stop = true;
  for (std::thread& t : workers) {
    t.join();
  }
  EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
