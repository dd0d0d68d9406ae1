// Coded-text operations and conversions of the engine's text utilities.
#include <gtest/gtest.h>

#include "engine/core/globals.h"
#include "engine/core/text_encoding.h"

namespace {

std::string Bytes(std::initializer_list<int> values) {
  std::string s;
  for (const int v : values) s += static_cast<char>(v);
  return s;
}

TEST(CodedText, FindSkipsCodeBlocks) {
  const std::string text = Bytes({0x01, 0x04, 0x0b, 'A', 'B'}) + "xAB";
  EXPECT_EQ(FindInCodedText(text, "AB", 0), 6);
  EXPECT_EQ(text.find("AB"), 3u);
  EXPECT_EQ(FindInCodedText(text, "\x01", 0), 0);
  EXPECT_EQ(FindInCodedText(text, "", 0), -1);
  EXPECT_EQ(FindInCodedText(text, "zz", 0), -1);
  EXPECT_EQ(FindInCodedText("abcdxabcd", "abcd", 1), 5);  // longer than three: plain search
  // A length byte of 0xFF is read unsigned: the walk jumps forwards and ends.
  EXPECT_EQ(FindInCodedText(Bytes({0x01, 0xFF, 'A', 'B'}), "AB", 0), -1);
}

TEST(CodedText, StripRemovesCodes) {
  EXPECT_EQ(StripTextCodes(Bytes({0x01, 0x02, 0x09}) + "base,ruby]tail"), "basetail");
  EXPECT_EQ(StripTextCodes(Bytes({0x01, 0x02, 0x01})), "\\");
  EXPECT_EQ(StripTextCodes(Bytes({0x01, 0x02, 23}) + "pic.png]x"), "x");
  EXPECT_EQ(StripTextCodes("a" + Bytes({0x01, 0x03, 0x05, 0x07}) + "b"), "ab");
  EXPECT_EQ(StripTextCodes("a" + Bytes({0x01})), "a");  // a cut block ends the text
}

TEST(CodedText, KeepCodesCopiesBlocksAndConvertsTheRest) {
  // "ア" in code page 932 is 0x83 0x41.
  const std::string sjis = Bytes({0x83, 0x41, 0x01, 0x03, 0x05, 0x83, 'z'});
  const std::string out = ConvertCodePageToUtf8KeepCodes(sjis, "jpn_jpn.932");
  EXPECT_EQ(out, "\xE3\x82\xA2" + Bytes({0x01, 0x03, 0x05, 0x83}) + "z");
  // A length byte of 16 or more converts the whole text in one piece.
  const std::string whole = Bytes({'a', 0x01, 0x10, 'b'});
  EXPECT_EQ(ConvertCodePageToUtf8KeepCodes(whole, "jpn_jpn.932"),
            ConvertCodePageToUtf8(whole, "jpn_jpn.932"));
  // A block running past the end is copied as far as it goes.
  EXPECT_EQ(ConvertCodePageToUtf8KeepCodes(Bytes({'a', 0x01, 0x08, 0x05}), "jpn_jpn.932"),
            Bytes({'a', 0x01, 0x08, 0x05}));
}

TEST(TextConversion, CodePagesRoundTrip) {
  EXPECT_EQ(ConvertCodePageToUtf8(Bytes({0x83, 0x41}), "jpn_jpn.932"), "\xE3\x82\xA2");
  EXPECT_EQ(ConvertUtf8ToCodePage("jpn_jpn.932", "\xE3\x82\xA2"), Bytes({0x83, 0x41}));
  EXPECT_EQ(ConvertCodePageToUtf8(Bytes({0xE9}), "ENU_USA.1252"), "\xC3\xA9");
  EXPECT_EQ(ConvertCodePageToUtf8("", "jpn_jpn.932"), "");
  EXPECT_EQ(CodePageOfLocale("KOR_KOR.949"), 949u);
  EXPECT_EQ(CodePageOfLocale(""), 0u);
  const std::u16string bom = u"\uFEFFab";
  EXPECT_EQ(ConvertWideToLocaleText("ENU_USA.1252", bom), "ab");
  EXPECT_EQ(ConvertWideToUtf8(ConvertUtf8ToWide("x\xF0\x9F\x98\x80y")), "x\xF0\x9F\x98\x80y");
  EXPECT_EQ(ConvertUtf8ToWide("\xC3"), std::u16string(1, char16_t(0xFFFD)));
}

TEST(TextUtilities, ValidUtf8ReplaceFormatUrl) {
  EXPECT_TRUE(IsValidUtf8Text("abc\xE3\x82\xA2"));
  EXPECT_FALSE(IsValidUtf8Text("\x83\x41"));
  EXPECT_FALSE(IsValidUtf8Text("\xE3\x82"));
  EXPECT_FALSE(IsValidUtf8Text(nullptr));
  EXPECT_EQ(ReplaceAllText("aaa", "a", "aa"), "aaaaaa");
  EXPECT_EQ(ReplaceAllText("abc", "", "x"), "abc");
  EXPECT_EQ(ReplaceAllTextWide(u"a-b-c", u"-", u"+"), u"a+b+c");
  EXPECT_EQ(FormatIntText(-42), "-42");
  EXPECT_EQ(EncodeUrlText("a b&c/\xC3\xA9"), "a+b&c%2F%C3%A9");
  const std::pair<std::string, std::string> base64[] = {
      {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foobar", "Zm9vYmFy"}, {"\xFF\xFE", "//4="}};
  for (const auto& [in, out] : base64) EXPECT_EQ(EncodeBase64Text(in.data(), in.size()), out);
}

// The data's code-page index picks the locale its texts are converted from: two Japanese
// slots, then Korean, the two Chinese, English and European; the last three name none.
TEST(TextConversion, LocaleByCodePageIndex) {
  const int saved = DataCodePageIndex;
  const char* expected[] = {"jpn_jpn.932", "jpn_jpn.932", "KOR_KOR.949", "cht_hkg.950", "chs_chn.936",
                            "ENU_USA.1252", "DEU_DEU.1252", "", "", ""};
  for (int i = 0; i < 10; ++i) {
    DataCodePageIndex = i;
    EXPECT_STREQ(CurrentDataLocaleName(), expected[i]) << i;
  }
  DataCodePageIndex = 5;
  EXPECT_EQ(ConvertCodePageToUtf8("caf\xE9", CurrentDataLocaleName()), "café");
  DataCodePageIndex = 4;
  EXPECT_EQ(ConvertCodePageToUtf8("\xD6\xD0", CurrentDataLocaleName()), "中");
  DataCodePageIndex = saved;
}

}  // namespace
