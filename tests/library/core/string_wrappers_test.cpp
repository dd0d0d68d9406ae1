// The narrow and wide string functions pass the library's current codes on.
#include <gtest/gtest.h>

#include <string>

#include "library/core/char_code.h"
#include "library/core/string_wrappers.h"

namespace {

using namespace ZeRad;

TEST(StringWrappers, NarrowFunctionsUseTheNarrowCode) {
  // The code is library-wide state that the narrow functions read on each call, so it has to be
  // set before the first of them.
  SetNarrowCharCode(65001);
  // The literal is split so that 'a' is not read as part of the hex escape. Three bytes and one
  // make 4.
  EXPECT_EQ(NarrowStr_Length("\xE3\x81\x82" "a"), 4);  // units, not characters
  char buffer[8];
  // Eight bytes hold seven characters and the terminator, so "hij" is cut.
  NarrowStr_CopySafe(buffer, sizeof(buffer), "abcdefghij");
  EXPECT_EQ(std::string(buffer), "abcdefg");
  NarrowStr_Copy(buffer, "ab");
  NarrowStr_AppendSafe(buffer, sizeof(buffer), "cd");
  EXPECT_EQ(std::string(buffer), "abcd");
  EXPECT_EQ(NarrowStr_Compare("abc", "abd"), -1);
  char formatted[32];
  // The result counts the characters written without the terminator: "42-x" is 4.
  EXPECT_EQ(FormatNarrowStringN(formatted, 32, "%d-%s", 42, "x"), 4);
  EXPECT_EQ(std::string(formatted), "42-x");
}

TEST(StringWrappers, WideFunctionsUseTheWideCode) {
  char16_t buffer[16];
  WideStr_Copy(buffer, u"Hello");
  WideStr_Append(buffer, u" you");
  EXPECT_EQ(std::u16string(buffer), u"Hello you");
  EXPECT_EQ(WideStr_CompareNoCase(u"HELLO", u"hello"), 0);
  EXPECT_EQ(WideStr_FindChar(buffer, u'y'), buffer + 6);
  // A value above 0xFFFF searches for its low 16 bits.
  const char16_t text[] = u"a\x3042";
  // 0x13042 is cut to 0x3042, found at index 1, and 0x10061 to 0x61, the 'a' at index 0.
  EXPECT_EQ(WideStr_FindChar(text, 0x13042), text + 1);
  EXPECT_EQ(WideStr_FindChar(text, 0x10061), text);
  EXPECT_EQ(WideStr_FindString(buffer, u"you"), buffer + 6);
  EXPECT_EQ(std::u16string(WideStr_ToUpper(buffer)), u"HELLO YOU");
  EXPECT_EQ(std::u16string(WideStr_FromInt(-255, buffer, 16)), u"-ff");
  EXPECT_EQ(WideStr_FormatN(buffer, 16, u"%d/%d", 3, 4), 3);
  EXPECT_EQ(std::u16string(buffer), u"3/4");
  EXPECT_EQ(WideStr_Format(buffer, u"<%s>", u"w"), 3);
  EXPECT_EQ(std::u16string(buffer), u"<w>");
}

}  // namespace
